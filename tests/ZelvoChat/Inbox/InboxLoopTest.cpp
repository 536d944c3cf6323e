// The inbox synchronisation loop on the loopback relay, its waits on the manual clock: the first
// cycle, the back-off after failures, the relay refusing the request options, long polls while
// the event stream is down, full pages, and idle time with the stream connected.

#include "InboxLoopFixture.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::InboxNotifications;

namespace {

class InboxLoopTest : public ::testing::Test, public InboxLoopFixture {
protected:
    const TestDevice a = alice();
    const TestDevice c = carol();

    InboxLoopTest() : InboxLoopFixture(bob(), {alice(), carol()}) {}

    // Moves the clock by `seconds` less one second and checks that no request came, then by the
    // last second; the number of page requests once the loop settled again.
    std::size_t afterWaitOf(int seconds, std::size_t before)
    {
        idle(std::chrono::seconds(seconds - 1));
        EXPECT_TRUE(staysAt(before)) << "a request came before " << seconds << " s";
        idle(std::chrono::seconds(1));
        return settleAfterMore(before);
    }

    // Delivery receipts are refused, so they are never announced back and wake no cycle.
    void refuseReceipts() { relay.failNext("POST", "/v1/receipt", 500, 100000); }
};

} // namespace

TEST_F(InboxLoopTest, TheFirstCycleSnapshotsQuietlyThenAsksFromItsCursorsAndIdlesWhileTheStreamIsUp)
{
    refuseReceipts();
    const QUuid earlier = sends(a, QStringLiteral("Déjà là"));
    connectStream();
    startLoop();
    const std::size_t settled = settle();

    const auto requests = pageRequests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_FALSE(item(requests[0], "after")) << "the first request is a snapshot";
    EXPECT_EQ(requests[0].header("X-Zelvochat-Reaction-Cursor"), "");
    EXPECT_EQ(item(requests[1], "after"), std::to_string(inbox->unreadState().state()->cursor));
    EXPECT_EQ(item(requests[1], "wait"), "0");
    EXPECT_EQ(item(requests[1], "unreadRevision"), "");
    EXPECT_EQ(requests[1].header("X-Zelvochat-Reaction-Cursor"), "start");
    EXPECT_EQ(requests[1].header("X-ZelvoChat-Group-Revision"), "start");
    EXPECT_EQ(requests[1].header("X-ZelvoChat-Preview-Edits"), "1");

    // The snapshot's message is previewed but not announced (the relay's unread list counts it).
    ASSERT_TRUE(inbox->previewList().previews().contains(a.id));
    EXPECT_EQ(inbox->previewList().previews().at(a.id).id, earlier);
    EXPECT_TRUE(center.posted.isEmpty());

    // Ten idle minutes with the stream connected cost no request.
    idle(std::chrono::minutes(10));
    EXPECT_TRUE(events().connected());
    EXPECT_TRUE(staysAt(settled));

    // A new message is announced on the stream and fetched by the next cycle.
    const QUuid later = sends(a, QStringLiteral("Tu es là ?"));
    const std::size_t next = settleAfterMore(settled);
    EXPECT_EQ(inbox->unreadState().counts().at(a.id), 2);
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted[0].identifier, uuidText(later));
    EXPECT_NE(pageRequests()[next - 1].header("X-Zelvochat-Reaction-Cursor"), "start");
}

TEST_F(InboxLoopTest, FailuresWaitFifteenTwentyFortySixtySixtyAndASuccessStartsOver)
{
    connectStream();
    startLoop();
    std::size_t made = settle();

    relay.failNext("GET", "/v1/inbox", 500, 5, {{"wait", "0"}});
    sends(a, QStringLiteral("Un"));
    made = settleAfterMore(made);
    for (const int seconds : {15, 20, 40, 60}) {
        const std::size_t next = afterWaitOf(seconds, made);
        EXPECT_EQ(next, made + 1) << "one failed attempt after " << seconds << " s";
        made = next;
    }
    EXPECT_FALSE(inbox->unreadState().counts().contains(a.id));
    made = afterWaitOf(60, made);
    EXPECT_EQ(inbox->unreadState().counts().at(a.id), 1) << "the sixth attempt took the message in";

    // After a success the stream's signals drive the loop again, and a new failure waits 15 s.
    relay.failNext("GET", "/v1/inbox", 500, 1, {{"wait", "0"}});
    sends(a, QStringLiteral("Deux"));
    made = settleAfterMore(made);
    EXPECT_EQ(inbox->unreadState().counts().at(a.id), 1);
    afterWaitOf(15, made);
    EXPECT_EQ(inbox->unreadState().counts().at(a.id), 2);
}

TEST_F(InboxLoopTest, RefusedOptionsDropTheUnreadRevisionThenTheWaitForTheRestOfTheRun)
{
    connectStream();
    startLoop();
    const std::size_t first = settle();

    relay.failNext("GET", "/v1/inbox", 400, 2, {{"wait", "0"}});
    sends(a, QStringLiteral("Un"));
    std::size_t made = settleAfterMore(first);
    EXPECT_EQ(made, first + 1);
    made = afterWaitOf(15, made);
    EXPECT_EQ(made, first + 2) << "no back-off after a refused option";
    made = afterWaitOf(15, made);

    auto requests = pageRequests();
    EXPECT_EQ(item(requests[first], "wait"), "0");
    EXPECT_TRUE(item(requests[first], "unreadRevision"));
    EXPECT_EQ(item(requests[first + 1], "wait"), "0");
    EXPECT_FALSE(item(requests[first + 1], "unreadRevision"));
    EXPECT_FALSE(item(requests[first + 2], "wait"));
    EXPECT_FALSE(item(requests[first + 2], "unreadRevision"));
    EXPECT_EQ(inbox->unreadState().counts().at(a.id), 1);

    // Without the wait item cycles follow each other every 15 s, and further refusals are
    // ordinary failures with the growing back-off.
    made = afterWaitOf(15, made);
    relay.failNext("GET", "/v1/inbox", 400, 2);
    made = afterWaitOf(15, made);
    made = afterWaitOf(15, made);
    made = afterWaitOf(20, made);
    requests = pageRequests();
    for (std::size_t i = first + 2; i < requests.size(); ++i)
        EXPECT_FALSE(item(requests[i], "wait")) << "request " << i;
}

TEST_F(InboxLoopTest, WhileTheStreamIsDownTheHeldAnswersFollowEachOtherWithoutATimer)
{
    relay.setWaitLimit(std::chrono::milliseconds(20));
    startLoop();
    ASSERT_TRUE(processEventsUntil([&] { return pageRequests().size() >= 6; }));
    const auto requests = pageRequests();
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(item(requests[i], "wait"), "1") << "request " << i;
    EXPECT_TRUE(item(requests[1], "unreadRevision")) << "allowed before the first completed cycle";
}

TEST_F(InboxLoopTest, AFullPageRunsTheNextCycleAtOnce)
{
    const auto messagesRevision = [&] {
        return events().revisions({zelvo::RelayEvents::Topic::messages}).at(zelvo::RelayEvents::Topic::messages);
    };
    refuseReceipts();
    connectStream();
    std::int64_t cursor = 0;
    for (const int count : {99, 100}) {
        SCOPED_TRACE(count);
        // The stored cursor comes before the new messages, so the first regular request gets them.
        inbox->unreadState().load(account());
        inbox->unreadState().state() = InboxNotifications::State{.cursor = cursor};
        inbox->commitState();
        const auto revisionBefore = messagesRevision();
        for (int i = 0; i < count; ++i)
            sends(a, QStringLiteral("Message %1").arg(i));
        // Every announcement of the sends (one each to this device) reaches the stream first, so
        // none wakes the loop for a cycle of its own once it runs.
        EXPECT_TRUE(processEventsUntil([&] { return messagesRevision() - revisionBefore >= count; }));
        const std::size_t before = pageRequests().size();
        startLoop();
        // The snapshot, the regular request, and for a full page one more at once.
        EXPECT_EQ(settle() - before, count == 100 ? 3u : 2u);
        EXPECT_EQ(inbox->previewList().previews().at(a.id).text, QStringLiteral("Message %1").arg(count - 1));
        cursor = inbox->unreadState().state()->cursor;
        stopLoop();
    }
}

TEST_F(InboxLoopTest, TheStartRebuildsThePreviewsOfKnownConversationsFromTheHistory)
{
    const auto stored = [&](const QUuid& chat, std::int64_t sequence, const QString& text) {
        zelvo::OfflineHistoryRow row;
        row.message.id = QUuid::createUuid();
        row.message.sequence = sequence;
        row.message.author = chat;
        row.message.content = MessageContent::make(text);
        row.message.sentAt = now();
        runTask(threads->store(chat, {row}, {}, {}));
    };
    stored(a.id, 3, QStringLiteral("Gardé"));
    stored(c.id, 5, QStringLiteral("Effacé"));
    stored(QUuid::createUuid(), 4, QStringLiteral("Inconnu"));
    directory->presentations().markRemoved(c.id, 5, now());

    connectStream();
    startLoop();
    settle();
    EXPECT_EQ(inbox->previewList().previews().size(), 1u);
    ASSERT_TRUE(inbox->previewList().previews().contains(a.id));
    EXPECT_EQ(inbox->previewList().previews().at(a.id).text, QStringLiteral("Gardé"));
}

TEST_F(InboxLoopTest, AnInboxEntryIsTitledByItsCustomTitleFirst)
{
    GroupChat unnamed;
    unnamed.id = QUuid::createUuid();
    unnamed.owner = me.id;
    const zelvo::InboxConversation contact{a.contact()};
    const zelvo::InboxConversation group{unnamed};
    EXPECT_EQ(contact.title(*directory), QStringLiteral("Alice"));
    EXPECT_EQ(group.title(*directory), QString()) << "an empty group title stays empty";

    directory->presentations().setCustomTitle(QStringLiteral("Ma sœur"), a.id);
    directory->presentations().setCustomTitle(QString(), unnamed.id);
    EXPECT_EQ(contact.title(*directory), QStringLiteral("Ma sœur"));
    EXPECT_EQ(group.title(*directory), QString());
    directory->presentations().setCustomTitle(QStringLiteral("Les copains"), unnamed.id);
    EXPECT_EQ(group.title(*directory), QStringLiteral("Les copains"));
}
