/*
 * Exercises the group panel through its model: a test fills the directory of a test installation
 * with an account, friends and a verified group, then reads the texts, rows and flags that the
 * model and its parts expose. Several tests change the directory or the store after the model is
 * built, to see that it follows. What the panel asks of its surroundings goes through Host
 * callbacks, which the tests replace by counters, lists or a task they finish themselves. Lists
 * are compared as short texts, which keeps the expected rows readable in the tables.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/GroupViews/GroupAddParticipant.h"
#include "ZelvoChat/GroupViews/GroupLifetimeChoice.h"
#include "ZelvoChat/GroupViews/GroupManagementModel.h"
#include "ZelvoChat/GroupViews/GroupMembersSecurity.h"
#include "ZelvoChat/GroupViews/GroupOrganisation.h"
#include "ZelvoChat/GroupViews/GroupParticipants.h"

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendStatus.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QFile>
#include <QTemporaryDir>

using namespace parlume;
using namespace parlume::testing;
using zelvo::GroupLifetimeChoice;
using zelvo::GroupManagementModel;
using zelvo::GroupMemberRow;
using zelvo::VerifiedGroup;
using Contact = ConversationSettings::Contact;

namespace {

const QUuid groupId = QUuid::fromString(u"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161");

GroupChat::Member memberOf(const TestDevice& device)
{
    return {device.id, device.name, device.key()};
}

// A group of the test devices given, the first one its administrator; `temporary` ones end on
// 1 July 2030 at noon (UTC).
VerifiedGroup groupOf(std::vector<TestDevice> devices, std::vector<TestDevice> temporary = {})
{
    VerifiedGroup group;
    // The panel treats a group that is not accepted as absent, so without this flag it would have
    // nothing to show.
    group.accepted = true;
    group.details.group.id = groupId;
    // `devices` must not be empty: its first entry becomes owner here and administrator below.
    group.details.group.owner = devices.front().id;
    group.details.group.title = QStringLiteral("Les Cousins");
    for (const auto& device : devices) {
        // Each member starts out active as well. Tests that need the two lists to differ change
        // the result afterwards.
        group.details.group.members.push_back(memberOf(device));
        group.details.active.push_back(device.id);
    }
    group.details.admin = devices.front().id;
    // Adds an end date and no member, so a temporary device has to be in `devices` too:
    // groupOf({a, b, c}, {c}) has three members.
    for (const auto& device : temporary)
        group.details.temporaryMembers[device.id] = QDateTime(QDate(2030, 7, 1), QTime(12, 0), Qt::UTC);
    return group;
}

// Holds one installation at a time. panel() replaces it, and the tests reach the directory and the
// store behind the latest model through it. Each test gets a fixture of its own, so `closed`
// starts at 0.
class GroupManagementModelTest : public ::testing::Test {
public:
    TestRelay relay;
    std::unique_ptr<TestInstallation> installation;
    int closed = 0;

    // `self`'s installation, with these friends, showing `group`.
    std::unique_ptr<GroupManagementModel> panel(const TestDevice& self, std::vector<TestDevice> friends,
                                                std::optional<VerifiedGroup> group, bool withSettings = true,
                                                GroupManagementModel::Host host = {})
    {
        std::vector<Contact> contacts;
        for (const auto& device : friends)
            contacts.push_back(device.contact());
        std::optional<ConversationSettings> settings;
        // The friends reach the directory by way of the account settings, so `friends` has no
        // effect when `withSettings` is false.
        if (withSettings) settings = accountOf(self, relay.address(), contacts);
        installation = std::make_unique<TestInstallation>(self.identity, settings);
        // Set before the model is built, so that its first state already includes the group. With
        // nullopt the directory has none.
        if (group) installation->directory->context().setGroups({*group}, true);
        // Replaces whatever closePanel the caller put into `host`; closing is counted in one place
        // for the tests that use panel().
        host.closePanel = [this] { ++closed; };
        return std::make_unique<GroupManagementModel>(*installation->directory, groupId, std::move(host));
    }

    static std::vector<GroupMemberRow> rowsOf(const zelvo::KeyedListModel& list)
    {
        // The rows are copied out of the list, so they stay as they were when the model changes
        // later.
        std::vector<GroupMemberRow> rows;
        for (const auto& entry : list.entries())
            rows.push_back(entry.row.value<GroupMemberRow>());
        return rows;
    }
};

// One line per row: the name, the role text, "N" for "Nommer admin" and "R" for the removal.
QStringList summary(const std::vector<GroupMemberRow>& rows)
{
    QStringList lines;
    for (const auto& row : rows) {
        QString line = row.name;
        // Eight characters keep "Jusqu’au" and drop the date behind it, which is checked
        // separately; the shorter "Admin" stays whole.
        if (!row.roleText.isEmpty()) line += QStringLiteral(" | ") + row.roleText.left(8);
        if (row.offersAdmin) line += QStringLiteral(" N");
        if (row.offersRemoval) line += QStringLiteral(" R");
        lines.push_back(line);
    }
    return lines;
}

TEST_F(GroupManagementModelTest, MemberRowsAndTheirActions)
{
    const TestDevice a = alice(), b = bob(), c = carol(), d = dave();
    VerifiedGroup withoutAdmin = groupOf({a, b, c});
    // `admin` still names Alice, but the rows are drawn from the active ids, so she must not
    // appear.
    withoutAdmin.details.active = {b.id, c.id};
    VerifiedGroup unknownActive = groupOf({a, b});
    // A random id that matches nobody in the member list: there is no name to show for it.
    unknownActive.details.active.push_back(QUuid::createUuid());
    struct Row {
        const char* name;
        TestDevice self;
        VerifiedGroup group;
        QStringList rows;
        bool offersAdd;
        bool offersImage;
    };
    // The administrator may act on the others but not on the own row, and a temporary member can
    // be removed but not named administrator. A permanent member who is not administrator may add
    // people, yet may not choose the picture.
    const Row rows[] = {
        {"the administrator's view",
         a,
         groupOf({a, b, c}, {c}),
         {"Alice | Admin", "Bob N R", "Carol | Jusqu’au R"},
         true,
         true},
        {"a member's view: no action",
         b,
         groupOf({a, b, c}, {c}),
         {"Alice | Admin", "Bob", "Carol | Jusqu’au"},
         true,
         false},
        {"a temporary member cannot add",
         c,
         groupOf({a, b, c}, {c}),
         {"Alice | Admin", "Bob", "Carol | Jusqu’au"},
         false,
         false},
        {"an administrator out of the active list is not shown", b, withoutAdmin, {"Bob", "Carol"}, true, false},
        {"an active id without a member has no row", a, unknownActive, {"Alice | Admin", "Bob N R"}, true, true},
        {"administrator first, then the relay's order",
         a,
         groupOf({a, d, c, b}),
         {"Alice | Admin", "Dave N R", "Carol N R", "Bob N R"},
         true,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto model = panel(row.self, {}, row.group);
        EXPECT_EQ(summary(rowsOf(*model->participants()->rows())), row.rows);
        EXPECT_EQ(model->adding()->offered(), row.offersAdd);
        EXPECT_EQ(model->offersImageChoice(), row.offersImage);
        // None of these groups has a picture, so there is nothing to remove, even for the
        // administrator.
        EXPECT_FALSE(model->offersImageRemoval());
    }
    // The end of a temporary membership in French, the abbreviated date and the short time.
    auto model = panel(a, {}, groupOf({a, b, c}, {c}));
    // Carol comes third: Alice as administrator, then Bob and Carol in the order of the group.
    const auto carolRow = rowsOf(*model->participants()->rows())[2];
    EXPECT_TRUE(carolRow.roleText.startsWith(QStringLiteral("Jusqu’au ")));
    EXPECT_TRUE(carolRow.roleText.contains(QStringLiteral("juil.")));
    EXPECT_EQ(rowsOf(*model->participants()->rows())[1].adminLabel, QStringLiteral("Nommer Bob administrateur"));
    EXPECT_EQ(model->memberCountText(), QStringLiteral("3 membres"));

    // With a picture the administrator may go back to the members' avatars.
    VerifiedGroup pictured = groupOf({a, b});
    // Just the opening bytes of a JPEG, no picture that could be drawn: having an avatar is enough
    // for its removal to be offered.
    pictured.details.avatar = QByteArray("\xFF\xD8\xFF", 3);
    model = panel(a, {}, pictured);
    EXPECT_TRUE(model->offersImageRemoval());
    // The group picture is not shown stacked for the user: the members are.
    EXPECT_EQ(model->avatar().form, zelvo::GroupAvatarPicture::Form::stacked);

    // Without account settings there is no own id: no action, no add button, no stack.
    model = panel(a, {}, groupOf({a, b}), false);
    EXPECT_EQ(summary(rowsOf(*model->participants()->rows())), (QStringList{"Alice | Admin", "Bob"}));
    EXPECT_FALSE(model->adding()->offered());
    EXPECT_FALSE(model->isAdministrator());
    EXPECT_NE(model->avatar().form, zelvo::GroupAvatarPicture::Form::stacked);
}

TEST_F(GroupManagementModelTest, FriendsOfferedForAdding)
{
    const TestDevice a = alice(), b = bob(), c = carol(), d = dave();
    std::vector<TestDevice> seven{a, b, c, d, odile(), bastien(), capucine()};
    // Eight members make a group full, so these two lists lie on either side of the limit.
    std::vector<TestDevice> eight = seven;
    eight.push_back(damien());
    VerifiedGroup eightWithTemporary = groupOf(eight, {damien()});
    struct Row {
        const char* name;
        std::vector<TestDevice> friends;
        VerifiedGroup group;
        QString message;
        QStringList offered;
    };
    // A friend is offered when not yet a member, sorted by name: Dave, Carol and Bob for a group
    // with Bob give Carol, then Dave. A temporary member takes up a place like the others, so with
    // Damien as the eighth the message for a full group appears and nobody is offered.
    const Row rows[] = {
        {"every friend a member", {b, c}, groupOf({a, b, c}), zelvo::GroupAddParticipant::noCandidateText, {}},
        {"by name", {d, c, b}, groupOf({a, b}), "", {"Carol", "Dave"}},
        {"seven members: room for one", {b, c, d, damien()}, groupOf(seven), "", {"Damien"}},
        {"eight members, a temporary one counted",
         {b, c, d, dave()},
         eightWithTemporary,
         zelvo::GroupAddParticipant::fullGroupText,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto model = panel(a, row.friends, row.group);
        EXPECT_EQ(model->adding()->candidatesMessage(), row.message);
        QStringList offered;
        for (const auto& candidate : rowsOf(*model->adding()->candidates()))
            offered.push_back(candidate.name);
        EXPECT_EQ(offered, row.offered);
    }
    // A blocked friend is never offered.
    auto model = panel(a, {c, d}, groupOf({a, b}));
    FriendStatus status;
    status.stopped = {{d.id, true}};
    // The status arrives after the model was built with two candidates, and the list has to drop
    // Dave by itself.
    installation->directory->context().setFriendStatus(status);
    // Row 0 is read next, so an empty list must stop the test here.
    ASSERT_EQ(model->adding()->candidates()->count(), 1);
    EXPECT_EQ(rowsOf(*model->adding()->candidates())[0].addLabel, QStringLiteral("Ajouter Carol"));

    // Page 2 resets its choices; a friend without a stored name is titled by its id.
    Contact nameless = c.contact();
    nameless.name.clear();
    // These settings take the place of the earlier ones, so the friends are now Carol alone,
    // without a name.
    auto settings = accountOf(a, relay.address(), {nameless});
    installation->directory->context().setSettings(settings);
    model->adding()->open();
    // Both choices are switched on before the pick; the false values read after it then come from
    // the reset and not from the defaults.
    model->adding()->setTemporary(true);
    model->adding()->setShareHistory(true);
    model->adding()->pick(parlume::uuidText(c.id));
    EXPECT_TRUE(model->adding()->chosen());
    EXPECT_FALSE(model->adding()->temporary());
    EXPECT_FALSE(model->adding()->shareHistory());
    EXPECT_EQ(model->adding()->title(),
              QStringLiteral("Ajouter ") + parlume::uuidText(c.id) + QStringLiteral(" au groupe"));
    model->adding()->backToCandidates();
    EXPECT_FALSE(model->adding()->chosen());
}

TEST_F(GroupManagementModelTest, DialogsNameTheMemberAsTheyShould)
{
    const TestDevice a = alice(), b = bob(), c = carol();
    auto model = panel(a, {b, c}, groupOf({a, b, c}));
    // Bob now has three different names: "Bob" in the group, "Bobby" as custom title and "Robert
    // B." in the profile. A text that used the wrong source would show it.
    installation->directory->presentations().setCustomTitle(QStringLiteral("Bobby"), b.id);
    DeviceProfile profile;
    profile.displayName = QStringLiteral("Robert B.");
    installation->directory->profiles().setContactProfile(b.id, profile);
    installation->directory->profiles().setContactProfile(c.id, DeviceProfile{.displayName = QStringLiteral("Caro")});

    // The row shows the custom title; the removal names the member as the group stores it.
    EXPECT_EQ(rowsOf(*model->participants()->rows())[1].name, QStringLiteral("Bobby"));
    // Asking only opens the dialog, which cancelRemoval closes again. The member is passed as the
    // text of the id.
    model->participants()->askRemoval(parlume::uuidText(b.id));
    EXPECT_TRUE(model->participants()->showsRemoval());
    EXPECT_EQ(model->participants()->removalButtonText(), QStringLiteral("Retirer Bob"));
    model->participants()->cancelRemoval();
    EXPECT_FALSE(model->participants()->showsRemoval());

    // The transfer names the member by its profile's display name, or the stored name once stopped.
    model->participants()->proposeAdmin(parlume::uuidText(b.id));
    EXPECT_EQ(model->participants()->transferMessage(),
              QStringLiteral("Robert B. deviendra administrateur du groupe. Tu redeviendras membre."));
    FriendStatus status;
    // Carol's profile says "Caro", so "Carol" in the message below shows that the stored name was
    // used.
    status.stopped = {{c.id, false}};
    installation->directory->context().setFriendStatus(status);
    // A second proposal replaces the first, with no cancel in between.
    model->participants()->proposeAdmin(parlume::uuidText(c.id));
    EXPECT_EQ(model->participants()->transferMessage(),
              QStringLiteral("Carol deviendra administrateur du groupe. Tu redeviendras membre."));
    model->participants()->cancelTransfer();
    EXPECT_FALSE(model->participants()->showsTransfer());
}

TEST_F(GroupManagementModelTest, ThePanelClosesWhenItsGroupGoes)
{
    const TestDevice a = alice(), b = bob();
    // Opened for a group that is not there: it stays, empty, until the group's presence changes.
    auto model = panel(a, {}, std::nullopt);
    EXPECT_FALSE(model->hasGroup());
    // The group was absent and still is, so this update must not ask for closing.
    installation->directory->context().setGroups({}, true);
    EXPECT_EQ(closed, 0);
    installation->directory->context().setGroups({groupOf({a, b})}, true);
    EXPECT_TRUE(model->hasGroup());
    // Going from absent to present is no reason to close either.
    EXPECT_EQ(closed, 0);
    // No longer accepted: gone for the panel.
    VerifiedGroup declined = groupOf({a, b});
    declined.accepted = false;
    // The group is still in the list: the change of its accepted flag alone takes it from present
    // to absent, and that step asks for closing once.
    installation->directory->context().setGroups({declined}, true);
    EXPECT_FALSE(model->hasGroup());
    EXPECT_EQ(closed, 1);
}

// The organisation rows read the conversation's marks on this device; pinning flips the mark in
// the directory and archiving unpins.
TEST_F(GroupManagementModelTest, TheOrganisationRowsFollowThePresentationMarks)
{
    auto model = panel(alice(), {}, groupOf({alice(), bob()}));
    // The text names what pressing the row will do, not the current state: "Épingler" means that
    // the conversation is not pinned.
    EXPECT_EQ(model->organisation()->pinText(), QStringLiteral("Épingler"));
    EXPECT_EQ(model->organisation()->archiveText(), QStringLiteral("Archiver"));
    model->organisation()->togglePinned();
    EXPECT_TRUE(installation->directory->presentations().presentation(groupId).pinned);
    EXPECT_EQ(model->organisation()->pinText(), QStringLiteral("Désépingler"));
    // Done in the directory and not through the rows, so the texts have to follow a change made
    // elsewhere.
    installation->directory->presentations().setArchived(true, std::nullopt, groupId);
    EXPECT_EQ(model->organisation()->archiveText(), QStringLiteral("Désarchiver"));
    EXPECT_EQ(model->organisation()->pinText(), QStringLiteral("Épingler"));
    // The pin that archiving cleared can be set again afterwards.
    model->organisation()->togglePinned();
    EXPECT_EQ(model->organisation()->pinText(), QStringLiteral("Désépingler"));
}

TEST_F(GroupManagementModelTest, NotificationsAreSilencedThroughTheHost)
{
    installation = std::make_unique<TestInstallation>(alice().identity, accountOf(alice(), relay.address()));
    installation->directory->context().setGroups({groupOf({alice(), bob()})}, true);
    // A number records a mute with its seconds and nullopt records an unmute, so one list keeps
    // the order of both kinds of call.
    std::vector<std::optional<std::int64_t>> asked;
    GroupManagementModel model(
        *installation->directory, groupId,
        {.muteDurations = {{QStringLiteral("1 heure"), 3600}, {QStringLiteral("Indéfiniment"), 0}},
         .mute = [&](std::int64_t seconds) { asked.push_back(seconds); },
         .unmute = [&] { asked.push_back(std::nullopt); }});
    EXPECT_EQ(model.organisation()->muteChoices(), (QStringList{"1 heure", "Indéfiniment"}));
    EXPECT_FALSE(model.organisation()->muted());
    // The argument is a position in the choices, not a number of seconds: 1 picks "Indéfiniment",
    // whose 0 is handed to the host as it is.
    model.organisation()->mute(1);
    // Past the end of the two choices. The host must not be called, which is why `asked` holds two
    // entries after three calls.
    model.organisation()->mute(2);
    model.organisation()->unmute();
    EXPECT_EQ(asked, (std::vector<std::optional<std::int64_t>>{0, std::nullopt}));
}

TEST_F(GroupManagementModelTest, AnUnknownLifetimeIsShownAsUnknown)
{
    auto model = panel(alice(), {}, groupOf({alice(), bob()}));
    GroupLifetimeChoice& duration = *model->duration();
    // No lifetime has been set yet, so the model starts in the unknown state.
    EXPECT_EQ(duration.text(), GroupLifetimeChoice::unknownText);
    EXPECT_FALSE(duration.canChange());
    // Even a host that would allow a change cannot make an unknown lifetime editable.
    duration.set(std::nullopt, true);
    EXPECT_FALSE(duration.canChange());
    // The permission is the same as in the call before; now that the lifetime is known, it takes
    // effect.
    duration.set(MessageLifetime::oneHour, true);
    EXPECT_EQ(duration.text(), QStringLiteral("1 heure"));
    // index() has to point at the lifetime on display, or a selector would open on another entry
    // than the text beside it.
    EXPECT_EQ(duration.choices()[duration.index()], QStringLiteral("1 heure"));
    EXPECT_TRUE(duration.canChange());
}

TEST_F(GroupManagementModelTest, TheSecurityLevelIsTheWeakestOfTheMembers)
{
    using zelvo::ConversationIdentityReview::Identity;
    const TestDevice a = alice(), b = bob(), c = carol();
    auto model = panel(a, {b, c}, groupOf({a, b, c}));
    // The user is left out; names as the directory shows them.
    const auto members = model->security()->members();
    // Both entries are read by index below.
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, QStringLiteral("Bob"));
    EXPECT_EQ(members[1].key, c.key());

    // Builds one stored review. Its name joins the fingerprint of the user's own key and the
    // member's id; its value holds the fingerprint of the key that was reviewed. Passing another
    // device's key for `key` therefore describes a member whose key has changed since the review.
    const auto review = [&](const TestDevice& member, const QString& key, bool compromised) {
        return std::pair{
            *zelvo::keyFingerprint(a.key()) + QLatin1Char('/') + uuidText(member.id),
            Json{{"fingerprint", zelvo::keyFingerprint(key)->toStdString()}, {"compromised", compromised}}};
    };
    struct Row {
        const char* name;
        std::vector<std::pair<QString, Json>> reviews;
        Identity level;
        QString text;
        // The security sheet's lines, Bob's then Carol's.
        QStringList sheet;
    };
    const QString unverified = zelvo::GroupMembersSecurity::memberUnverifiedText;
    const QString verified = zelvo::GroupMembersSecurity::memberVerifiedText;
    // One member without a review is enough to keep the group unverified. In the last row Bob's
    // key matches his review but is marked compromised, and Carol's has changed: the group shows
    // the compromised level, while each line of the sheet keeps its member's own state.
    const Row rows[] = {
        {"nothing reviewed",
         {},
         Identity::unverified,
         zelvo::GroupMembersSecurity::unverifiedText,
         {"Bob: " + unverified, "Carol: " + unverified}},
        {"one verified, one not",
         {review(b, b.key(), false)},
         Identity::unverified,
         zelvo::GroupMembersSecurity::unverifiedText,
         {"Bob: " + verified, "Carol: " + unverified}},
        {"both verified",
         {review(b, b.key(), false), review(c, c.key(), false)},
         Identity::verified,
         zelvo::GroupMembersSecurity::verifiedText,
         {"Bob: " + verified, "Carol: " + verified}},
        {"a key changed since",
         {review(b, b.key(), false), review(c, dave().key(), false)},
         Identity::changed,
         zelvo::GroupMembersSecurity::changedText,
         {"Bob: " + verified, "Carol: " + zelvo::GroupMembersSecurity::changedText + " !"}},
        {"a key marked compromised",
         {review(b, b.key(), true), review(c, dave().key(), false)},
         Identity::compromised,
         zelvo::GroupMembersSecurity::compromisedText,
         {"Bob: " + zelvo::GroupMembersSecurity::compromisedText + " !",
          "Carol: " + zelvo::GroupMembersSecurity::changedText + " !"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts empty for each row, so that the reviews of the row before are replaced and not
        // added to.
        Json stored = Json::object();
        for (const auto& [key, value] : row.reviews)
            stored[key.toStdString()] = value;
        // Written to the store directly, with the model built once before the loop: it has to give
        // the level of the reviews stored now, not of those it found at first.
        installation->store.setValue(zelvo::ConversationIdentityReview::storageKey,
                                     QByteArray::fromStdString(stored.dump()));
        EXPECT_EQ(model->security()->level(), row.level);
        EXPECT_EQ(model->security()->levelText(), row.text);
        // An unverified group is no alarm; the flag is kept for a key that changed or was marked
        // compromised.
        EXPECT_EQ(model->security()->alert(), row.level == Identity::changed || row.level == Identity::compromised);
        QStringList sheet;
        for (const auto& line : model->security()->rows())
            sheet.push_back(line.name + ": " + line.identityText + (line.alert ? " !" : ""));
        EXPECT_EQ(sheet, row.sheet);
    }
}

TEST_F(GroupManagementModelTest, TheAvatarNamesTheUserByPseudonymWhenTheGroupStoresNoName)
{
    const TestDevice a = alice(), b = bob();
    VerifiedGroup group = groupOf({a, b});
    // The first member is Alice, so the group has no name to offer for the user.
    group.details.group.members.front().name.clear();
    auto model = panel(a, {b}, group);
    DeviceProfile own;
    own.pseudo = QStringLiteral("alice_a");
    installation->directory->context().setOwnProfile(own);
    // Called directly, and not through the model: panel() serves here to fill the directory that
    // people() reads. The id passed tells it which member is the user.
    const auto people = zelvo::GroupAvatarLayout::people(group, a.id, *installation->directory);
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people[0].name, QStringLiteral("alice_a"));
    EXPECT_EQ(people[1].name, QStringLiteral("Bob"));

    // A member's absences come from the profile, its saved presence speaking for them when it
    // names any (even none).
    using Absence = ProfilePresence::Absence;
    // Two lists that cannot be mistaken for each other: {1, 2} stands in the profile itself, {3,
    // 4} in its saved presence.
    const std::vector<Absence> older{{1, 2}}, saved{{3, 4}};
    struct Row {
        const char* name;
        std::optional<std::vector<Absence>> presence;
        std::optional<std::vector<Absence>> expected;
    };
    // An unset list and an empty one mean different things. Without a saved presence the profile's
    // {1, 2} applies; a saved list with nothing in it says that there is no absence, and the older
    // one must not come back.
    const Row rows[] = {
        {"no saved presence", std::nullopt, older},
        {"a saved presence with its own", saved, saved},
        {"a saved presence with none", std::vector<Absence>{}, std::vector<Absence>{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeviceProfile bobs;
        bobs.absences = older;
        if (row.presence) bobs.presence = ProfilePresence{.absences = row.presence};
        installation->directory->profiles().setContactProfile(b.id, bobs);
        EXPECT_EQ(zelvo::GroupAvatarLayout::people(group, a.id, *installation->directory)[1].vacationPeriods,
                  row.expected);
    }
}

TEST_F(GroupManagementModelTest, TheConversationIsDeletedOnlyOnceConfirmedAndBehindTheBusyFlag)
{
    const TestDevice a = alice(), b = bob();
    // Stays pending until the test finishes it, which keeps the deletion under way while the busy
    // state is examined.
    Completion<> removal;
    int removals = 0;
    GroupManagementModel::Host host;
    // A coroutine lambda reaches its captures through the lambda object, so the callback handed
    // over with the host has to live until the coroutine has ended.
    host.deleteHistory = [&]() -> QCoro::Task<void> {
        ++removals;
        co_await removal;
    };
    auto model = panel(a, {b}, groupOf({a, b}), true, std::move(host));

    // Without the confirmation nothing is removed.
    model->deleteHistory();
    // Lets pending events run before the count is read, so that a removal started with a delay
    // would be noticed too.
    drainEvents(5);
    EXPECT_EQ(removals, 0);
    EXPECT_FALSE(model->deleting());

    // Confirmed: one removal, behind the busy flag, and the dialog goes.
    model->setDeleting(true);
    model->deleteHistory();
    // No events are processed in between, so the host must have been called before deleteHistory
    // returned.
    EXPECT_EQ(removals, 1);
    EXPECT_TRUE(model->busy());
    EXPECT_FALSE(model->deleting());
    // Even a renewed confirmation starts nothing while the first removal is pending: the count
    // stays at 1.
    model->setDeleting(true);
    model->deleteHistory();
    EXPECT_EQ(removals, 1);

    // A failure is shown and the panel is usable again.
    removal.fail(std::make_exception_ptr(MessagingError(MessagingError::Case::invalidGroup)));
    // Waits for the flag to fall before the error is read, as the failure has to travel back
    // through the awaiting coroutine first.
    ASSERT_TRUE(processEventsUntil([&] { return !model->busy(); }));
    EXPECT_EQ(model->error(), MessagingError(MessagingError::Case::invalidGroup).description());
}

TEST_F(GroupManagementModelTest, TheImageIsMadeBehindTheBusyFlag)
{
    const TestDevice a = alice(), b = bob();
    auto model = panel(a, {b}, groupOf({a, b}));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("not-an-image.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain text");
    // Closes the file so that its content is written out before the panel opens the same path;
    // `file` itself lives until the end of the test.
    file.close();

    // One sample of busy() for each changed signal. The flag has fallen again by the time runTask
    // returns, so its rise can be seen only along the way.
    std::vector<bool> busy;
    QObject::connect(model.get(), &GroupManagementModel::changed, [&] { busy.push_back(model->busy()); });
    runTask(model->chooseImageNow(path));
    // Busy while the thumbnail was made, then free with the invalid-file text.
    ASSERT_FALSE(busy.empty());
    // The first signal must already find the flag set, so that a view is blocked from the start of
    // the work.
    EXPECT_TRUE(busy.front());
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->error(), MessagingError(MessagingError::Case::invalidFile).description());
}

} // namespace
