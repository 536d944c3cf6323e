/*
 * Checks how a new chat is named, chosen and created. The first tests call the static rules
 * directly, with tables of cases and no relay; the others build a panel over Alice's directory,
 * whose callbacks record in the fixture the ids handed over and the times it was closed. A test
 * installs the account first, then makes the panel. Creation is run to its end with createNow, or
 * started with create while the relay holds the answer, so that the state in between can be
 * examined.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/GroupViews/NewChatModel.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Friends/FriendStatus.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::NewChatContact;
using zelvo::NewChatModel;
using Contact = ConversationSettings::Contact;

namespace {

// ----- The rules on their own ---------------------------------------------------------------------

TEST(NewChatRulesTest, DefaultNameAndItsLimit)
{
    // 118 ASCII bytes then "é" (2 bytes) ends exactly at 120; one more letter before it pushes the
    // accent across the limit, where it is left out whole.
    const QString at120 = QString(118, u'a') + QStringLiteral("é");
    // 119 + 2 = 121 bytes: the accent would straddle the limit, so the default name keeps only the
    // 119 letters.
    const QString across = QString(119, u'a') + QStringLiteral("é");
    // A family emoji is one character of 25 bytes: it goes whole or not at all.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    struct Row {
        const char* name;
        std::vector<QString> names;
        QString title;
    };
    // The separator takes 4 bytes, as its dot takes 2. In the last case 117 + 4 + 3 = 124 bytes,
    // and the first 120 end right after the dot: 117 + 1 + 2. In the emoji case 100 + 25 = 125, so
    // the whole emoji goes and 100 bytes remain.
    const Row rows[] = {
        {"sorted, joined by a middle dot", {"Zoé", "bob", "Alice"}, "Alice · bob · Zoé"},
        {"numbers by value", {"Amie 10", "Amie 2"}, "Amie 2 · Amie 10"},
        {"trimmed, empty ones dropped", {"  Bob \n", "   ", ""}, "Bob"},
        {"white space only", {"  ", "\n\t"}, "Chat Fresh"},
        {"nothing", {}, "Chat Fresh"},
        {"exactly 120 bytes", {at120}, at120},
        {"cut before a two-byte letter", {across}, QString(119, u'a')},
        {"cut before a whole emoji", {QString(100, u'b') + family}, QString(100, u'b')},
        {"the separator's trailing space trimmed", {QString(117, u'a'), "Zed"}, QString(117, u'a') + " ·"},
    };
    for (const Row& row : rows) {
        // Names the case in a failure message, since the checks below are the same lines for the
        // whole table.
        SCOPED_TRACE(row.name);
        const QString title = NewChatModel::defaultTitle(row.names);
        EXPECT_EQ(title, row.title);
        EXPECT_LE(NewChatModel::utf8Size(title), NewChatModel::maximumTitleBytes);
    }
    // A typed name wins, trimmed; it is never cut.
    EXPECT_EQ(NewChatModel::effectiveTitle(QStringLiteral("  Famille \n"), {"Bob"}), QStringLiteral("Famille"));
    // White space alone counts as nothing typed, so the name comes from the contacts.
    EXPECT_EQ(NewChatModel::effectiveTitle(QStringLiteral(" \n "), {"Bob"}), QStringLiteral("Bob"));
    // The 121 bytes come back whole. A typed name that is too long is refused by the panel, not
    // shortened, as the name field's test shows.
    EXPECT_EQ(NewChatModel::effectiveTitle(across, {"Bob"}), across);
}

TEST(NewChatRulesTest, ARetryKeepsItsGroupIdUntilTheChoiceChanges)
{
    const QUuid b = QUuid::createUuid();
    const QUuid c = QUuid::createUuid();
    // The earlier attempt that the cases are compared with. Its members are a set, so the order of
    // choosing cannot make two attempts differ.
    const NewChatModel::Creation last{QUuid::createUuid(), QStringLiteral("Famille"), {b, c}};
    struct Row {
        const char* name;
        std::optional<NewChatModel::Creation> last;
        QString title;
        std::set<QUuid> members;
        bool sameId;
    };
    // The id is kept only when both the title and the members are the same; one difference in
    // either is enough for a new one. The first case passes no earlier attempt, and its id must
    // differ from that of last.
    const Row rows[] = {
        {"first attempt", std::nullopt, "Famille", {b, c}, false},
        {"unchanged", last, "Famille", {b, c}, true},
        {"renamed", last, "Famille !", {b, c}, false},
        {"a member less", last, "Famille", {b}, false},
        {"a member more", last, "Famille", {b, c, QUuid::createUuid()}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QUuid id = NewChatModel::attemptId(row.last, row.title, row.members);
        // A new id must also be a usable one: a null id would differ from last.id and pass the
        // next check.
        EXPECT_FALSE(id.isNull());
        EXPECT_EQ(id == last.id, row.sameId);
    }
}

// ----- The panel over a directory -------------------------------------------------------------

class NewChatModelTest : public ::testing::Test {
public:
    // Declared before the installation, so it is destroyed after the directory that uses it.
    TestRelay relay;
    const TestDevice a = alice();
    // Filled by install() in a fixed order, the test devices first and then the numbered friends.
    // The tests pick contacts by index: after install(9), contacts[8] is "Ami 9".
    std::vector<Contact> contacts;
    std::unique_ptr<TestInstallation> installation;
    std::vector<QUuid> created;
    int closed = 0;

    // Alice's account with `count` friends named "Ami 1" … and the test devices after them.
    void install(int count, std::vector<TestDevice> devices = {})
    {
        relay.addDevice(a.configuration(relay.address()));
        for (const auto& device : devices) {
            relay.addDevice(device.configuration(relay.address()));
            contacts.push_back(device.contact());
        }
        // These friends exist only in the account, with a fresh key and no device on the relay.
        // They serve for choosing; the tests that create a group use the devices passed in.
        for (int i = 1; i <= count; ++i)
            contacts.push_back(Contact{
                QUuid::createUuid(), DeviceIdentity().publicKeyText(), QStringLiteral("Ami %1").arg(i), {}, {}});
        // Comes last, since the account is made from the contacts gathered above.
        installation = std::make_unique<TestInstallation>(a.identity, accountOf(a, relay.address(), contacts));
    }

    std::unique_ptr<NewChatModel> panel()
    {
        // Needs install() first, as it dereferences the installation. The callbacks capture the
        // fixture and not the model, so they still work after a panel is destroyed.
        return std::make_unique<NewChatModel>(
            *installation->directory, NewChatModel::Host{.onCreate = [this](QUuid id) { created.push_back(id); },
                                                         .closePanel = [this] { ++closed; },
                                                         .dismiss = {}});
    }

    // Bob chosen and "Chat Fresh !" pressed, with the relay holding the group's creation.
    void startHeldCreation(NewChatModel& model)
    {
        // The hold is set before create(), so that it catches the creation's request. create()
        // returns without waiting: the caller processes events until the relay holds one request,
        // then releases it.
        model.toggle(parlume::uuidText(bob().id));
        relay.holdNext("POST", "/v1/groups", TestRelay::HoldPoint::storedUnanswered);
        model.create();
    }

    static std::vector<NewChatContact> rows(const zelvo::KeyedListModel& list)
    {
        // Copies the rows out as they are now; after a change to the model they have to be read
        // again.
        std::vector<NewChatContact> rows;
        for (const auto& entry : list.entries())
            rows.push_back(entry.row.value<NewChatContact>());
        return rows;
    }
    static std::vector<QString> names(const zelvo::KeyedListModel& list)
    {
        std::vector<QString> names;
        for (const auto& row : rows(list))
            names.push_back(row.name);
        return names;
    }
};

TEST_F(NewChatModelTest, ChoosingUpToSevenContacts)
{
    // Nine friends, two more than can be chosen, so that some rows are left to be disabled.
    install(9);
    auto model = panel();
    EXPECT_EQ(model->countText(), QStringLiteral("0 sélectionnés"));
    EXPECT_FALSE(model->showsChosen());
    EXPECT_FALSE(model->canCreate());
    // Sorted by name, numbers by value.
    EXPECT_EQ(names(*model->contacts()).front(), QStringLiteral("Ami 1"));
    EXPECT_EQ(names(*model->contacts()).back(), QStringLiteral("Ami 9"));

    // "Ami 9" is chosen first on purpose: the sorted placeholder must still end with it. A single
    // contact is also the case in which the existing one-to-one chat is offered.
    model->toggle(parlume::uuidText(contacts[8].id));
    EXPECT_EQ(model->countText(), QStringLiteral("1 sélectionné"));
    EXPECT_TRUE(model->showsExistingChat());
    EXPECT_TRUE(model->canCreate());
    // Seven more after "Ami 9". The first six bring the choice to seven, and the last, contacts[6]
    // or "Ami 7", is the one refused.
    for (int i = 0; i < 7; ++i)
        model->toggle(parlume::uuidText(contacts[i].id));
    // The eighth is refused: seven contacts and this account make a full group.
    EXPECT_EQ(model->members().size(), 7u);
    EXPECT_FALSE(model->members().contains(contacts[6].id));
    EXPECT_EQ(model->countText(), QStringLiteral("7 sélectionnés"));
    EXPECT_FALSE(model->showsExistingChat());
    // In a full choice the chosen rows stay enabled, since they must still respond to be taken
    // out; the others are disabled.
    for (const auto& row : rows(*model->contacts()))
        EXPECT_EQ(row.enabled, row.chosen) << row.name.toStdString();
    // One chip less frees the rows again.
    model->toggle(parlume::uuidText(contacts[0].id));
    for (const auto& row : rows(*model->contacts()))
        EXPECT_TRUE(row.enabled);
    // Seven less "Ami 1" leaves six: "Ami 2" to "Ami 6", and "Ami 9".
    EXPECT_EQ(model->chosen()->count(), 6);
    // The placeholder follows the chosen contacts, sorted whatever the order they were chosen in.
    EXPECT_TRUE(model->titlePlaceholder().startsWith(QStringLiteral("Ami 2 · Ami 3 · ")));
    EXPECT_TRUE(model->titlePlaceholder().endsWith(QStringLiteral("Ami 9")));
}

TEST_F(NewChatModelTest, SearchIgnoresCaseAndAccents)
{
    // Starts with an empty account; the named contacts are put in below through the directory's
    // settings, before the panel is made.
    install(0);
    const auto named = [](const QString& name) {
        return Contact{QUuid::createUuid(), DeviceIdentity().publicKeyText(), name, {}, {}};
    };
    contacts = {named(QStringLiteral("Élodie Martin")), named(QStringLiteral("Bruno")), named(QStringLiteral("Zoë"))};
    auto settings = accountOf(a, relay.address(), contacts);
    installation->directory->context().setSettings(settings);
    DeviceProfile profile;
    profile.pseudo = QStringLiteral("brunolabulle");
    installation->directory->profiles().setContactProfile(contacts[1].id, profile);
    // The panel is open before the custom title is set, so the title has to reach a model that
    // already exists.
    auto model = panel();
    // A custom title is the shown name; the profile name still finds the contact.
    installation->directory->presentations().setCustomTitle(QStringLiteral("Mon frère"), contacts[1].id);
    struct Row {
        const char* name;
        QString search;
        std::vector<QString> shown;
        QString empty;
    };
    // "@brunol" can match only the pseudonym, typed here with a leading @, because "Bruno" is
    // shorter than that. The order expected with no search places É with E, ahead of M.
    const Row rows[] = {
        {"nothing typed", "", {"Élodie Martin", "Mon frère", "Zoë"}, ""},
        {"spaces only", "   ", {"Élodie Martin", "Mon frère", "Zoë"}, ""},
        {"without the accent", "elodie", {"Élodie Martin"}, ""},
        {"upper case, with an accent", "ZOË", {"Zoë"}, ""},
        {"the diaeresis ignored", "zoe", {"Zoë"}, ""},
        {"by the profile name", "brun", {"Mon frère"}, ""},
        {"by the pseudonym", "@brunol", {"Mon frère"}, ""},
        {"nothing found", "xyz", {}, NewChatModel::noMatchText},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model->setContactSearch(row.search);
        EXPECT_EQ(names(*model->contacts()), row.shown);
        EXPECT_EQ(model->emptyText(), row.empty);
        // The button follows the raw text: three spaces filter nothing, yet there is something to
        // clear.
        EXPECT_EQ(model->showsClearSearch(), !row.search.isEmpty());
    }
    model->clearSearch();
    EXPECT_EQ(model->contacts()->count(), 3);
}

TEST_F(NewChatModelTest, ABlockedContactLeavesTheChoice)
{
    install(3);
    auto model = panel();
    model->toggle(parlume::uuidText(contacts[0].id));
    model->toggle(parlume::uuidText(contacts[1].id));
    FriendStatus status;
    // The test sets the flag to true here and mixes both values below; a contact leaves the list
    // with either one, so being present in the map is what counts.
    status.stopped = {{contacts[0].id, true}};
    installation->directory->context().setFriendStatus(status);
    // The model was not called in between: it follows the directory's friend status and drops the
    // contact from the choice by itself.
    EXPECT_EQ(model->members(), (std::set<QUuid>{contacts[1].id}));
    EXPECT_EQ(model->contacts()->count(), 2);
    EXPECT_EQ(model->chosen()->count(), 1);

    // Everyone stopped: nothing to choose from.
    status.stopped = {{contacts[0].id, true}, {contacts[1].id, false}, {contacts[2].id, true}};
    installation->directory->context().setFriendStatus(status);
    // An empty list has two texts: this one when no friend is left to choose, and noMatchText when
    // a search finds nobody.
    EXPECT_EQ(model->emptyText(), NewChatModel::noFriendText);
    EXPECT_TRUE(model->members().empty());
    EXPECT_FALSE(model->canCreate());
}

TEST_F(NewChatModelTest, TheNameFieldAndTheButtons)
{
    install(1);
    auto model = panel();
    // With a contact chosen, only the name can still prevent creation in the cases below.
    model->toggle(parlume::uuidText(contacts[0].id));
    struct Row {
        const char* name;
        QString typed;
        bool canCreate;
        QString footer;
    };
    // The limit counts UTF-8 bytes, not letters: 118 + 2 = 120 passes and 119 + 2 = 121 does not.
    // The last case has 124 bytes as typed and 121 once trimmed, still one too many.
    const Row rows[] = {
        {"empty: the default name", "", true, ""},
        {"120 bytes", QString(118, u'x') + QStringLiteral("é"), true, ""},
        {"121 bytes", QString(119, u'x') + QStringLiteral("é"), false, NewChatModel::tooLongText},
        {"121 bytes around spaces", QStringLiteral("  ") + QString(119, u'x') + QStringLiteral("é "), false,
         NewChatModel::tooLongText},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model->setTitle(row.typed);
        EXPECT_EQ(model->canCreate(), row.canCreate);
        EXPECT_EQ(model->footerMessage(), row.footer);
    }
    // "Chat déjà utilisé" opens the one-to-one conversation and creates nothing.
    const auto posts = relay.hits("POST", "/v1/groups");
    model->openExisting();
    // The same callback serves both uses: for an existing chat it receives the contact's id, where
    // a creation hands over the group's.
    EXPECT_EQ(created, (std::vector<QUuid>{contacts[0].id}));
    EXPECT_EQ(relay.hits("POST", "/v1/groups"), posts);
    // In the side panel, the host closes it on receiving the conversation.
    EXPECT_EQ(closed, 0);
    model->close();
    EXPECT_EQ(closed, 1);
}

TEST_F(NewChatModelTest, AFailedCreationIsRetriedUnderTheSameId)
{
    install(0, {bob(), carol()});
    auto model = panel();
    model->toggle(parlume::uuidText(bob().id));
    model->toggle(parlume::uuidText(carol().id));

    // Fails one request only, so the retry below reaches a relay that answers normally.
    relay.failNext("POST", "/v1/groups", 500);
    runTask(model->createNow());
    // The attempt outlives the failure, with its id, name and members; the retry compares itself
    // with it.
    ASSERT_TRUE(model->attempt());
    const QUuid first = model->attempt()->id;
    EXPECT_EQ(model->attempt()->name, QStringLiteral("Bob · Carol"));
    ASSERT_TRUE(model->error());
    EXPECT_FALSE(model->error()->isEmpty());
    EXPECT_TRUE(model->footerIsError());
    // Busy must end on failure too, or the retry could not start.
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(created.empty());

    // Unchanged, the retry sends the same id and succeeds.
    runTask(model->createNow());
    EXPECT_FALSE(model->error());
    EXPECT_EQ(created, (std::vector<QUuid>{first}));
    // Exactly one group with the first id: the two tries did not make two groups.
    const auto& groups = installation->directory->context().groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.front().id(), first);
    EXPECT_EQ(groups.front().details.group.title, QStringLiteral("Bob · Carol"));
    // Alice, Bob and Carol. Nobody has answered an invitation in this test, so active already
    // includes the invited members.
    EXPECT_EQ(groups.front().details.active.size(), 3u);

    // A changed name is another group.
    relay.failNext("POST", "/v1/groups", 500);
    model->setTitle(QStringLiteral("Les Voisins"));
    runTask(model->createNow());
    // The third try is made to fail as well, and the attempt it leaves behind shows the new id.
    EXPECT_NE(model->attempt()->id, first);
}

TEST_F(NewChatModelTest, OneAttemptAtATime)
{
    install(0, {bob()});
    auto model = panel();
    startHeldCreation(*model);
    // Busy as soon as create() returns, before events are processed, so there is no gap in which a
    // second press could start another creation.
    EXPECT_TRUE(model->busy());
    EXPECT_FALSE(model->canCreate());
    model->create();
    // Would take Bob out if it were accepted. The choice is frozen while the creation runs, so one
    // member remains.
    model->toggle(parlume::uuidText(bob().id));
    EXPECT_EQ(model->members().size(), 1u);
    ASSERT_TRUE(processEventsUntil([&] { return relay.heldRequests() == 1; }));
    relay.release();
    ASSERT_TRUE(processEventsUntil([&] { return !model->busy(); }));
    // Counted after the creation has ended, so a request from the second create() would show up
    // here.
    EXPECT_EQ(relay.hits("POST", "/v1/groups"), 1u);
    ASSERT_EQ(created.size(), 1u);
    // A group of two: this account and the contact.
    ASSERT_EQ(installation->directory->context().groups().size(), 1u);
    EXPECT_EQ(installation->directory->context().groups().front().details.active.size(), 2u);
}

TEST_F(NewChatModelTest, ACreationThatEndsAfterThePanelClosedStillOpensTheGroup)
{
    install(0, {bob()});
    auto model = panel();
    startHeldCreation(*model);
    // The panel is closed only once the relay holds the request; otherwise the test might destroy
    // it before the creation had been sent.
    ASSERT_TRUE(processEventsUntil([&] { return relay.heldRequests() == 1; }));
    model.reset();
    relay.release();
    // The model is gone, so the running creation must keep what it needs for itself, the host's
    // callback included. The group must also be in the directory, since the host is about to open
    // it by this id.
    ASSERT_TRUE(processEventsUntil([&] { return created.size() == 1; }));
    ASSERT_EQ(installation->directory->context().groups().size(), 1u);
    EXPECT_EQ(installation->directory->context().groups().front().id(), created.front());
}

} // namespace
