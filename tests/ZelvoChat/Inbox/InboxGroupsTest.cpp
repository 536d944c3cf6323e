// Three devices in groups on the loopback relay: Odile writes, Capucine writes, and Bastien's
// inbox catches up through its group pass (snapshots, thread pages, cursors, unread entries,
// notifications, calls, receipts), loses a group the relay refuses him, is not held back by a
// stranger's message, and marks a long conversation read in batches.

#include "InboxLoopFixture.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Groups/GroupClient.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::InboxGroupPassResult;
using zelvo::InboxNotifications;

namespace {

class InboxGroupsTest : public ::testing::Test, public InboxLoopFixture {
protected:
    const TestDevice o = odile();
    const TestDevice c = capucine();
    std::set<QUuid> checked;
    std::map<QUuid, QString> revisions;
    // The message ids the relay lists as unread; none: the unread lookup fails.
    std::optional<std::vector<QUuid>> unreadMarkers;
    int refreshes = 0;

    InboxGroupsTest() : InboxLoopFixture(bastien(), {odile(), capucine()})
    {
        inbox->fetchUnread = [this](RelayConfiguration,
                                    CancellationToken) -> QCoro::Task<std::vector<InboxPage::Unread>> {
            if (!unreadMarkers) throw MessagingError::relayStatus(404);
            std::vector<InboxPage::Unread> markers;
            for (const auto& id : *unreadMarkers)
                markers.push_back({QUuid(), id, 0, std::nullopt});
            co_return markers;
        };
        inbox->refreshGroups = [this](zelvo::ConversationDirectory& directory, CancellationToken token) {
            ++refreshes;
            return directory.groupSync().refreshGroups(token);
        };
        inbox->unreadState().load(account());
        inbox->unreadState().state() = InboxNotifications::State{};
    }

    // A group of Odile's with Bastien and Capucine, accepted by both and known to Bastien.
    QUuid createGroup(const QString& title)
    {
        const QUuid id = QUuid::createUuid();
        runTask(GroupClient(o.configuration(relay.address()))
                    .create(GroupChat::make(id, o.id, title, {o.member(), me.member(), c.member()}), o.identity));
        runTask(GroupClient(me.configuration(relay.address())).respondToInvitation(id, true));
        runTask(GroupClient(c.configuration(relay.address())).respondToInvitation(id, true));
        runTask(directory->groupSync().refreshGroups());
        return id;
    }

    QUuid post(const TestDevice& from, const QUuid& group, const QString& text)
    {
        const GroupClient client(from.configuration(relay.address()));
        const std::vector<ConversationSettings::Contact> known =
            from.id == o.id ? std::vector{me.contact(), c.contact()} : std::vector{o.contact(), me.contact()};
        GroupDirectoryEntry::Details details;
        for (const auto& entry : runTask(client.directory()))
            if (entry.id == group) details = entry.details(from.id, from.identity, known);
        const QUuid id = QUuid::createUuid();
        runTask(client.send(GroupPost::make(text), id, details.group, details.active, from.identity));
        return id;
    }

    InboxGroupPassResult pass(std::optional<std::map<QString, QString>> sync = std::nullopt)
    {
        auto result = runTask(inbox->groupSync().sync(GroupClient(account(), clock), account(), *directory, checked,
                                                      std::move(sync), revisions, {}));
        inbox->commitState();
        return result;
    }

    std::optional<InboxNotifications::GroupCursor> cursor(const QUuid& group) const
    {
        const auto& groups = inbox->unreadState().state()->groups;
        if (!groups || !groups->contains(group)) return std::nullopt;
        return groups->at(group);
    }

    // The sequences of every receipt request Bastien sent for the group, request by request.
    std::vector<std::vector<std::int64_t>> receipts(bool read = false) const
    {
        std::vector<std::vector<std::int64_t>> sent;
        for (const auto& request : relay.requests())
            if (request.method == "POST" && request.path == "/v1/group-receipt" &&
                request.header("Authorization").find(me.configuration(relay.address()).token.toStdString()) !=
                    std::string::npos &&
                request.query.find("read")->second == (read ? "1" : "0"))
                sent.push_back(nlohmann::json::parse(request.body).at("sequences").get<std::vector<std::int64_t>>());
        return sent;
    }

    std::int64_t sequenceOf(const QUuid& group, const QUuid& message) const
    {
        // Page after page, as the relay answers a group's thread.
        std::int64_t after = 0;
        for (;;) {
            const auto page = runTask(GroupClient(account()).thread(group, after, 0));
            if (page.messages.empty()) break;
            for (const auto& m : page.messages)
                if (m.id == message) return m.sequence;
            after = page.messages.back().sequence;
        }
        ADD_FAILURE() << "no such message";
        return 0;
    }
};

} // namespace

TEST_F(InboxGroupsTest, TheFirstPassSnapshotsQuietlyAndThreadPagesCountAndNotify)
{
    const QUuid group = createGroup(QStringLiteral("Sortie du samedi"));
    const QUuid before = post(o, group, QStringLiteral("Avant"));

    EXPECT_EQ(pass(), InboxGroupPassResult{});
    const auto first = cursor(group);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sequence, sequenceOf(group, before));
    EXPECT_EQ(inbox->previewList().previews().at(group).text, QStringLiteral("Avant"));
    EXPECT_EQ(inbox->totalUnread(), 0);
    EXPECT_TRUE(center.posted.isEmpty());
    EXPECT_EQ(receipts(), (std::vector<std::vector<std::int64_t>>{{first->sequence}}));

    // What comes after the cursor is counted and announced, unless the relay says it was read.
    const QUuid after = post(o, group, QStringLiteral("Après"));
    const QUuid reply = post(c, group, QStringLiteral("Moi aussi"));
    const QUuid seen = post(c, group, QStringLiteral("Déjà lu ailleurs"));
    unreadMarkers = std::vector{after, reply};
    EXPECT_EQ(pass(), InboxGroupPassResult{});
    EXPECT_EQ(inbox->unreadState().counts().at(group), 2);
    ASSERT_EQ(center.posted.size(), 2);
    EXPECT_EQ(center.posted[0].identifier, uuidText(after));
    EXPECT_EQ(center.posted[0].title, QStringLiteral("Odile"));
    EXPECT_EQ(center.posted[1].title, QStringLiteral("Capucine"));
    EXPECT_EQ(center.posted[1].threadIdentifier, uuidText(group));
    EXPECT_EQ(inbox->previewList().previews().at(group).text, QStringLiteral("Déjà lu ailleurs"));
    EXPECT_EQ(cursor(group)->sequence, sequenceOf(group, seen));
    EXPECT_EQ(receipts().size(), 2u);
    EXPECT_EQ(receipts().back(),
              (std::vector{sequenceOf(group, after), sequenceOf(group, reply), sequenceOf(group, seen)}));

    // A group whose revision did not move costs no request.
    const std::map<QString, QString> sync{{group.toString(QUuid::WithoutBraces).toLower(), QStringLiteral("r1")}};
    pass(sync);
    relay.clearRecords();
    pass(sync);
    EXPECT_EQ(relay.hits("/v1/group-thread"), 0u);
}

TEST_F(InboxGroupsTest, AThreadPageReportsTheCallInProgressAndItsEnd)
{
    const QUuid group = createGroup(QStringLiteral("Appels"));
    pass();
    const GroupClient odiles(o.configuration(relay.address()));
    GroupDirectoryEntry::Details details;
    for (const auto& entry : runTask(odiles.directory()))
        details = entry.details(o.id, o.identity, {me.contact(), c.contact()});
    const auto call = runTask(odiles.startCall(details.group, details.active, o.identity, false));
    pass();
    EXPECT_EQ(inbox->calls().activeGroupCalls(), (std::map<QUuid, QUuid>{{group, call.id}}));

    runTask(odiles.endCall(group, call.id));
    pass();
    EXPECT_TRUE(inbox->calls().activeGroupCalls().empty());
}

TEST_F(InboxGroupsTest, FullPagesPromptTheNextCycleAndReceiptsGoAHundredLowestFirst)
{
    const QUuid group = createGroup(QStringLiteral("Bavards"));
    pass();
    // The relay's pages hold 100 messages: 140 take a full page and a short one.
    for (const int count : {49, 140}) {
        SCOPED_TRACE(count);
        const std::size_t before = receipts().size();
        std::vector<QUuid> posted;
        for (int i = 0; i < count; ++i)
            posted.push_back(post(o, group, QStringLiteral("Message %1").arg(i)));
        EXPECT_EQ(pass().prompt, count >= 50);
        const auto sent = receipts();
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().size(), std::min(count, 100));
        EXPECT_EQ(sent.back().front(), sequenceOf(group, posted.front()));
        if (count < 100) continue;
        // The rest goes with the next pass.
        EXPECT_FALSE(pass().prompt);
        ASSERT_EQ(receipts().size(), before + 2);
        EXPECT_EQ(receipts().back().size(), std::size_t(count - 100));
        EXPECT_EQ(receipts().back().back(), sequenceOf(group, posted.back()));
    }
}

TEST_F(InboxGroupsTest, AGroupTheRelayRefusesIsRemovedAndTheOthersAreStillHandled)
{
    const QUuid refused = createGroup(QStringLiteral("A refusé"));
    const QUuid kept = createGroup(QStringLiteral("B gardé"));
    post(o, kept, QStringLiteral("Bonjour"));
    relay.failNext("GET", "/v1/group-thread", 403, 1, {{"group", uuidText(refused).toStdString()}});

    EXPECT_EQ(pass(), InboxGroupPassResult{});
    ASSERT_EQ(directory->context().groups().size(), 1u);
    EXPECT_EQ(directory->context().groups()[0].id(), kept);
    EXPECT_TRUE(cursor(kept));
    EXPECT_EQ(inbox->previewList().previews().at(kept).text, QStringLiteral("Bonjour"));

    // Any other failure keeps the group for the next pass and forces the timer.
    relay.failNext("GET", "/v1/group-thread", 500, 1);
    EXPECT_TRUE(pass().forceTimer);
    EXPECT_EQ(directory->context().groups().size(), 1u);
}

TEST_F(InboxGroupsTest, AStrangersMessageDoesNotHoldTheGroupBackForEver)
{
    const QUuid group = createGroup(QStringLiteral("Intrus"));
    pass();
    const QUuid forged = post(o, group, QStringLiteral("Signé par personne"));
    // The relay hands Bastien a packet from a device the group never had.
    relay.tamperNextAnswer("/v1/group-thread", [](nlohmann::json& page) {
        page["messages"][0]["packet"]["sender"] = "5E1F0000-0000-4000-8000-000000000001";
    });

    // The group list is asked once more; still unknown, the message is dropped and the cursor
    // moves past it.
    EXPECT_EQ(pass(), InboxGroupPassResult{});
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(cursor(group)->sequence, sequenceOf(group, forged));
    EXPECT_FALSE(inbox->unreadState().counts().contains(group));

    post(o, group, QStringLiteral("Suite"));
    EXPECT_EQ(pass(), InboxGroupPassResult{});
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(inbox->unreadState().counts().at(group), 1);
    EXPECT_EQ(inbox->previewList().previews().at(group).text, QStringLiteral("Suite"));
}

TEST_F(InboxGroupsTest, MarkingAConversationReadSendsItsReceiptsAHundredAtATime)
{
    const QUuid group = createGroup(QStringLiteral("Lecture"));
    pass();
    for (int i = 0; i < 250; ++i)
        post(o, group, QStringLiteral("Message %1").arg(i));
    // A page of the relay at a time, each full one prompting the next pass.
    for (int i = 0; i < 5 && pass().prompt; ++i) {
    }
    ASSERT_EQ(inbox->unreadState().counts().at(group), 250);

    runTask(inbox->readMarking().markConversationRead(group, *directory));
    const auto sent = receipts(true);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].size(), 100u);
    EXPECT_EQ(sent[1].size(), 100u);
    EXPECT_EQ(sent[2].size(), 50u);
    EXPECT_TRUE(std::ranges::is_sorted(sent[0]));
    EXPECT_LT(sent[0].back(), sent[1].front());
    EXPECT_FALSE(inbox->unreadState().counts().contains(group));
    EXPECT_TRUE(inbox->readMarking().markingRead().empty());
}
