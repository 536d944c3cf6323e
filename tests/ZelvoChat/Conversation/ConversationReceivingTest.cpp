// Two devices whose conversation models poll the loopback relay, each woken by the relay's own event
// stream: a message reaches the other model, its delivery receipt comes back, a deletion removes
// it on both sides and from the archive, and a new model shows the archived transcript before the
// relay answers. Also the poll through separate requests against a relay without the thread poll.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "relay/DirectRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::ConversationModel;
using zelvo::OfflineHistory;
using zelvo::RelayEvents;

namespace {

// One device: its event stream, its offline history and its model of the conversation with the
// other device, with the model's poll running once started.
struct Side {
    std::unique_ptr<RelayEvents> events;
    std::unique_ptr<CancellationSource> streamRun;
    std::unique_ptr<Started<void>> stream;
    std::shared_ptr<OfflineHistory> history;
    std::unique_ptr<ConversationModel> model;
    std::unique_ptr<CancellationSource> pollRun;
    std::unique_ptr<Started<void>> poll;

    void stopPoll()
    {
        if (!poll) return;
        pollRun->cancel();
        EXPECT_TRUE(processEventsUntil([&] { return poll->done(); })) << "the poll did not end when cancelled";
        poll.reset();
    }
};

class ConversationReceivingTest : public ::testing::Test {
protected:
    ConversationReceivingTest()
    {
        relay.addDevice(a.configuration(relay.address()));
        relay.addDevice(b.configuration(relay.address()));
    }

    ~ConversationReceivingTest() override
    {
        for (Side* side : {&alices, &bobs}) {
            side->stopPoll();
            if (side->stream) {
                side->streamRun->cancel();
                EXPECT_TRUE(processEventsUntil([&] { return side->stream->done(); }));
            }
            side->model.reset();
        }
        drainEvents();
        for (Side* side : {&alices, &bobs})
            if (side->history) processEventsUntil([&] { return !side->history->isBusy(); });
    }

    QDateTime date() const { return QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC); }

    std::shared_ptr<OfflineHistory> openHistory(const TestDevice& device)
    {
        const RelayConfiguration account = device.configuration(relay.address());
        const QString name = OfflineHistory::keyName(account, device.identity);
        return OfflineHistory::create(account, name, QByteArray(32, 'k'),
                                      root.path() + QStringLiteral("/OfflineHistory/") + name,
                                      {&clock, [this] { return date(); }});
    }

    std::unique_ptr<ConversationModel> makeModel(const TestDevice& self, const TestDevice& peer,
                                                 std::shared_ptr<OfflineHistory> history)
    {
        const RelayConfiguration configuration = self.configurationWith(peer, relay.address());
        ConversationModel::Environment environment;
        environment.clock = &clock;
        environment.currentDate = [this] { return date(); };
        return std::make_unique<ConversationModel>(
            configuration, RelayClient(configuration, clock), self.identity, 0, std::nullopt,
            [history] { return history; }, environment);
    }

    // The device's stream is connected to the relay and its model exists.
    void prepare(Side& side, const TestDevice& self, const TestDevice& peer, bool connect = true)
    {
        RelayEvents::Environment environment;
        environment.clock = &clock;
        environment.settings = &settings;
        side.events = std::make_unique<RelayEvents>(environment);
        if (connect) {
            side.streamRun = std::make_unique<CancellationSource>();
            side.stream = std::make_unique<Started<void>>(
                side.events->run(self.configuration(relay.address()), true, side.streamRun->token()));
            ASSERT_TRUE(processEventsUntil([&] { return side.events->connected(); }));
        }
        side.history = openHistory(self);
        side.model = makeModel(self, peer, side.history);
    }

    static void startPoll(Side& side)
    {
        side.pollRun = std::make_unique<CancellationSource>();
        side.poll = std::make_unique<Started<void>>(side.model->poll().runPolling(*side.events, side.pollRun->token()));
    }

    // Lets both polls run until `condition` holds, moving the clock only as far as a resend pause.
    template <typename Condition>
    bool until(Condition condition)
    {
        return processEventsUntil([&] {
            const auto deadline = clock.nextDeadline();
            if (deadline && *deadline - clock.now() <= std::chrono::milliseconds(400)) clock.advanceTo(*deadline);
            return condition();
        });
    }

    static bool holds(const ConversationModel& model, const QUuid& id)
    {
        const auto& messages = model.state().messages;
        return std::any_of(messages.begin(), messages.end(), [&](const auto& message) { return message.id == id; });
    }

    QUuid send(const QString& text)
    {
        alices.model->composerDraft().setText(text);
        ConversationModel::SendOptions options;
        options.events = alices.events.get();
        Started<void> sending(alices.model->composerSender().send(options));
        EXPECT_TRUE(until([&] { return sending.done(); }));
        sending.finish();
        const auto stored = relay.seeding().storedMessages(a.id, b.id);
        return stored.empty() ? QUuid() : stored.back().envelope.id;
    }

    ManualClock clock;
    QTemporaryDir root;
    SettingsStore settings{root.filePath(QStringLiteral("settings.json"))};
    TestDevice a = alice();
    TestDevice b = bob();
    TestRelay relay;
    Side alices;
    Side bobs;
};

} // namespace

TEST_F(ConversationReceivingTest, AMessageItsReceiptAndItsDeletionTravelBetweenTwoPollingModels)
{
    prepare(alices, a, b);
    prepare(bobs, b, a);
    startPoll(alices);
    startPoll(bobs);
    ASSERT_TRUE(until([&] { return alices.model->state().receiving && bobs.model->state().receiving; }));

    const QUuid kept = send(QStringLiteral("Bonjour Bob"));
    const QUuid deleted = send(QStringLiteral("Oublie ça"));
    ASSERT_TRUE(until([&] { return holds(*bobs.model, kept) && holds(*bobs.model, deleted); }))
        << "the stream's messages topic wakes Bob's poll";
    const auto& first = bobs.model->state().messages.front();
    EXPECT_EQ(first.content.text, QStringLiteral("Bonjour Bob"));
    EXPECT_FALSE(first.outgoing);

    // Bob's poll acknowledges both; Alice's poll takes the receipts in.
    ASSERT_TRUE(until([&] { return alices.model->receipts().delivered().size() == 2; }));
    // The relay tells Alice as it stores Bob's receipts, which can be before Bob has its answer.
    EXPECT_TRUE(until([&] { return bobs.model->state().pendingReceipts.empty(); }));
    for (const auto& message : relay.seeding().storedMessages(a.id, b.id))
        EXPECT_TRUE(alices.model->receipts().delivered().contains(message.sequence));

    // Both sides archived the transcript.
    ASSERT_TRUE(until([&] { return bobs.model->historyBridge().lastHistoryCheckpoint().has_value(); }));

    runTask(alices.model->lifetimes().deleteMessage(deleted, std::nullopt, alices.events.get()));
    EXPECT_FALSE(holds(*alices.model, deleted)) << "the sender's own transcript drops it at once";
    ASSERT_TRUE(until([&] { return !holds(*bobs.model, deleted); }));
    ASSERT_TRUE(until([&] { return !bobs.history->isBusy(); }));
    const auto archived = runTask(bobs.history->restoreThread(a.id, 0));
    ASSERT_TRUE(archived && archived->thread);
    ASSERT_EQ(archived->orderedMessages.size(), 1u) << "the deletion reached Bob's archive";
    EXPECT_EQ(archived->orderedMessages[0].id, kept);

    // With the stream up and nothing new, the polls rest: no request, no archive write.
    drainEvents();
    const auto revisionBefore = runTask(bobs.history->state()).threadRevisions;
    const std::size_t pollsBefore = relay.hits("/v1/thread-poll");
    clock.advance(30s);
    drainEvents(20);
    EXPECT_EQ(relay.hits("/v1/thread-poll"), pollsBefore);
    EXPECT_EQ(runTask(bobs.history->state()).threadRevisions, revisionBefore);

    // A new model of Bob's on the same archive shows the transcript before the relay answers.
    bobs.stopPoll();
    // The stopped poll's last request may still be on its way to a loaded relay: the hold waits
    // for it as well as for the new model's, so that neither is answered.
    relay.holdNext("GET", "/v1/thread-poll", TestRelay::HoldPoint::unstored);
    relay.holdNext("GET", "/v1/thread-poll", TestRelay::HoldPoint::unstored);
    bobs.model = makeModel(b, a, bobs.history);
    startPoll(bobs);
    ASSERT_TRUE(until([&] { return holds(*bobs.model, kept); }));
    EXPECT_FALSE(holds(*bobs.model, deleted));
    EXPECT_FALSE(bobs.model->state().receiving) << "the relay has not answered yet";
    relay.release();
}

TEST_F(ConversationReceivingTest, ARelayWithoutTheThreadPollIsPolledThroughSeparateRequests)
{
    relay.on("GET", "/v1/thread-poll", TestRelay::respond(404));
    relay.on("GET", "/v1/message-changes", TestRelay::respond(404));
    prepare(alices, a, b, false);
    prepare(bobs, b, a, false);
    const QUuid id = send(QStringLiteral("Tu m’entends ?"));
    relay.seeding().addMissedCall(b.id, MissedCall{QUuid::createUuid(), a.id, relay.now() - 10, relay.now() + 3600});

    startPoll(bobs);
    ASSERT_TRUE(until([&] { return holds(*bobs.model, id) && bobs.model->state().receiving; }));
    EXPECT_EQ(bobs.model->state().missedCalls.size(), 1u);
    EXPECT_FALSE(bobs.model->pollingError()) << "a 404 on the thread poll or on the changes is no error";
    ASSERT_TRUE(until([&] { return bobs.model->state().pendingReceipts.empty(); }));
    ASSERT_TRUE(until([&] { return bobs.model->historyBridge().lastHistoryCheckpoint().has_value(); }))
        << "recorded with an empty change list";
    EXPECT_GE(relay.hits("GET", "/v1/messages"), 1u);

    // Alice's separate poll takes Bob's receipt in.
    startPoll(alices);
    ASSERT_TRUE(until([&] { return !alices.model->receipts().delivered().empty(); }));
    EXPECT_EQ(alices.model->receipts().receiptSerial(), 1);
}
