// Receipts in both directions and the missed calls of a conversation model. The receipts this
// device sends go to a scripted relay path that records them. Bob's model of his conversation
// with Alice.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationModel.h"

#include "ParlumeCore/Codec/Json.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QSignalSpy>

#include <atomic>
#include <mutex>
#include <numeric>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationModel;

namespace {

// The model's current date, the date of the incoming messages and the expiry of the missed calls
// all build on this one value, so whether a call has expired never depends on the real time.
constexpr std::int64_t start = 1'780'000'000;

// Only Bob's device is registered with the relay: messages, receipts and missed calls from Alice
// are handed straight to the model, and the one route scripted here is the one that takes Bob's
// outgoing receipts.
class ConversationReceiptsTest : public ::testing::Test {
protected:
    ConversationReceiptsTest()
    {
        relay.addDevice(b.configuration(relay.address()));
        relay.on("POST", "/v1/receipt", [this](const HttpRequest& req, HttpResponse& res) {
            // The handler runs on the relay's threads while the test reads the same list, hence
            // the lock. The sequences are recorded before the status is chosen, so a refused
            // request counts in `sent` too.
            std::lock_guard lock(mutex);
            sent.push_back(Json::parse(req.body).at("sequences").get<std::vector<std::int64_t>>());
            res.status = failing ? 500 : 204;
        });
    }

    // Events still queued are handled while the fixture's members exist, since the handlers may
    // use them.
    void TearDown() override { drainEvents(); }

    // Each call gives a fresh model with no history behind it, so nothing carries over from one
    // case to the next. `removedAt` is the instant up to which missed calls stay hidden.
    std::unique_ptr<ConversationModel> make(std::optional<std::int64_t> removedAt = std::nullopt)
    {
        const RelayConfiguration configuration = b.configurationWith(a, relay.address());
        ConversationModel::Environment environment;
        environment.clock = &clock;
        environment.currentDate = [] { return QDateTime::fromSecsSinceEpoch(start, Qt::UTC); };
        return std::make_unique<ConversationModel>(configuration, RelayClient(configuration, clock), b.identity, 0,
                                                   removedAt, nullptr, environment);
    }

    // `count` incoming messages from sequence `first` on, each waiting for its delivery receipt.
    void receive(ConversationModel& model, std::int64_t first, std::int64_t count)
    {
        std::vector<StoredMessage> page;
        for (std::int64_t s = first; s < first + count; ++s)
            page.push_back({s, a.text(b, QStringLiteral("Coucou")), std::nullopt, start});
        // The page goes in as if a poll had brought it, without a request; this is what fills
        // pendingReceipts.
        runTask(model.pages().applyNewMessages(std::move(page), {}, true));
    }

    // Each call gets a new identifier, so two calls made with the same times are still different.
    // The default expiry is an hour after the model's current date, which keeps a call from being
    // pruned.
    static MissedCall call(std::int64_t missedAt, std::int64_t expiresAt = start + 3600)
    {
        return {QUuid::createUuid(), std::nullopt, missedAt, expiresAt};
    }

    TestDevice a = alice();
    TestDevice b = bob();
    ManualClock clock;
    // What the relay's route uses goes first, so it outlives the relay's threads.
    std::mutex mutex;
    std::vector<std::vector<std::int64_t>> sent;
    // Switched by the test's thread and read by the relay's, so that one route can refuse first
    // and accept later.
    std::atomic<bool> failing = false;
    TestRelay relay;
};

} // namespace

// A receipt is written as serial, then sequence: {7, 70} moves the cursor to 7 and adds 70 to the
// set. The cursor and the set are separate results, and each of the two kinds has its own pair.
TEST_F(ConversationReceiptsTest, ThePeersReceiptsOnlyAddAndTheirCursorNeverGoesBack)
{
    struct Case {
        const char* name;
        std::vector<DeliveryReceipt> receipts;
        bool read;
        std::int64_t serial;
        std::set<std::int64_t> sequences;
        int signals;
    };
    const std::vector<Case> cases = {
        {"listed out of order: the cursor keeps the largest serial", {{7, 70}, {5, 50}}, false, 7, {50, 70}, 1},
        {"two receipts of one sequence", {{1, 10}, {2, 10}}, false, 2, {10}, 1},
        {"read receipts keep their own cursor", {{3, 30}}, true, 3, {30}, 1},
        {"an empty list changes nothing", {}, true, 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = make();
        // The spy must exist before the receipts are applied. One signal is expected for a whole
        // list, however many receipts it holds, and none for an empty one.
        QSignalSpy changed(model.get(),
                           c.read ? &ConversationModel::readChanged : &ConversationModel::deliveredChanged);
        model->receipts().applyReceipts(c.receipts, c.read);
        EXPECT_EQ(c.read ? model->receipts().readSerial() : model->receipts().receiptSerial(), c.serial);
        EXPECT_EQ(c.read ? model->receipts().read() : model->receipts().delivered(), c.sequences);
        EXPECT_EQ(changed.count(), c.signals);
        EXPECT_EQ(c.read ? model->receipts().receiptSerial() : model->receipts().readSerial(), 0)
            << "the other kind is untouched";
    }

    // A later page listing an older serial never lowers the cursor.
    auto model = make();
    model->receipts().applyReceipts({{7, 70}}, false);
    // Serial 5 is below the cursor, which stays at 7, yet its sequence 50 is still added: an old
    // serial is no reason to skip the receipt.
    model->receipts().applyReceipts({{5, 50}}, false);
    EXPECT_EQ(model->receipts().receiptSerial(), 7);
    EXPECT_EQ(model->receipts().delivered(), (std::set<std::int64_t>{50, 70}));
}

// With 250 pending, the successful sends take 1 to 100, 101 to 200 and 201 to 250. A sequence
// leaves the pending set only once the relay has accepted it.
TEST_F(ConversationReceiptsTest, PendingReceiptsLeaveAHundredAtATimeLowestFirstAndStayOnFailure)
{
    auto model = make();
    receive(*model, 1, 250);
    ASSERT_EQ(model->state().pendingReceipts.size(), 250u);

    failing = true;
    runTask(model->receipts().sendPendingReceipts());
    EXPECT_EQ(model->state().pendingReceipts.size(), 250u) << "a failed send keeps them all";

    failing = false;
    runTask(model->receipts().sendPendingReceipts());
    EXPECT_EQ(model->state().pendingReceipts.size(), 150u);
    // The set is ordered, so 101 at its start shows that exactly the hundred lowest have gone.
    EXPECT_EQ(*model->state().pendingReceipts.begin(), 101);
    runTask(model->receipts().sendPendingReceipts());
    runTask(model->receipts().sendPendingReceipts());
    EXPECT_TRUE(model->state().pendingReceipts.empty());

    CancellationSource cancelled;
    // Cancelled before the send begins: sequence 251 stays pending, and the count of four requests
    // below shows that the relay was not asked.
    cancelled.cancel();
    receive(*model, 251, 1);
    runTask(model->receipts().sendPendingReceipts(cancelled.token()));
    EXPECT_EQ(model->state().pendingReceipts.size(), 1u) << "a cancelled poll sends nothing";

    std::lock_guard lock(mutex);
    // The four are the refused request, its repeat and the two that follow; the repeat carries the
    // same hundred because the failure removed nothing.
    ASSERT_EQ(sent.size(), 4u);
    std::vector<std::int64_t> first(100);
    std::iota(first.begin(), first.end(), 1);
    EXPECT_EQ(sent[0], first);
    EXPECT_EQ(sent[1], first) << "sent again after the failure";
    EXPECT_EQ(sent[3].size(), 50u);
    EXPECT_EQ(sent[3].back(), 250);
}

// A call shows only when it was missed strictly after the removal: with a removal at 1000, the
// calls at 900 and 1000 are hidden and 1001 is shown.
TEST_F(ConversationReceiptsTest, MissedCallsFollowTheRelaysListWithoutThoseUpToTheRemoval)
{
    struct Case {
        const char* name;
        std::optional<std::int64_t> removedAt;
        std::vector<std::int64_t> missedAt;
        std::vector<std::int64_t> shown;
    };
    const std::vector<Case> cases = {
        {"no removal: every call", std::nullopt, {900, 1000, 1001}, {900, 1000, 1001}},
        {"a call at the removal instant stays hidden", 1000, {900, 1000, 1001}, {1001}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = make(c.removedAt);
        std::vector<MissedCall> calls;
        for (const auto at : c.missedAt)
            calls.push_back(call(at));
        model->applyMissedCalls(calls);
        std::vector<std::int64_t> shown;
        for (const auto& shownCall : model->state().missedCalls)
            shown.push_back(shownCall.missedAt);
        EXPECT_EQ(shown, c.shown);
    }

    auto model = make();
    // The list is kept in a variable because it must be applied twice with the same identifiers;
    // building the calls anew would make a different list.
    const std::vector<MissedCall> calls = {call(900), call(950)};
    model->applyMissedCalls(calls);
    // Taken after the first list was applied, as is the spy below, so that only the effect of the
    // second one is measured.
    const auto revision = model->state().transcriptEventsRevision;
    QSignalSpy changed(model.get(), &ConversationModel::missedCallsChanged);
    model->applyMissedCalls(calls);
    EXPECT_EQ(changed.count(), 0) << "an equal list publishes nothing";
    EXPECT_EQ(model->state().transcriptEventsRevision, revision);

    // A call whose record already expired is assigned, then pruned in the same call.
    model->applyMissedCalls({call(900), call(960, start - 1)});
    // The call missed at 960 expired one second before the model's current date and is gone; the
    // one at 900 stays, because pruning looks at the expiry and not at when the call was missed.
    ASSERT_EQ(model->state().missedCalls.size(), 1u);
    EXPECT_EQ(model->state().missedCalls[0].missedAt, 900);
}
