// Deleting messages for both sides and the conversation timer, through the loopback relay. Alice's
// model of her conversation with Bob; her messages are posted with her relay client.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "relay/DirectRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationModel;
using zelvo::OfflineHistory;
using zelvo::RelayEvents;

namespace {

class ConversationDeletionTest : public ::testing::Test {
protected:
    // Both devices have to be known to the relay before a message can pass between them. The
    // archive is opened for Alice's account, the model for her conversation with Bob, and the
    // model reaches the archive through a callback that shares its ownership.
    ConversationDeletionTest()
    {
        relay.addDevice(a.configuration(relay.address()));
        relay.addDevice(b.configuration(relay.address()));
        const RelayConfiguration account = a.configuration(relay.address());
        history = OfflineHistory::create(account, OfflineHistory::keyName(account, a.identity), QByteArray(32, 'k'),
                                         root.path() + QStringLiteral("/OfflineHistory/x"),
                                         {&clock, [this] { return date(); }});
        const RelayConfiguration configuration = a.configurationWith(b, relay.address());
        ConversationModel::Environment environment;
        environment.clock = &clock;
        environment.currentDate = [this] { return date(); };
        // Records the ids in place of removing files, so a test can check which attachments the
        // model gave up.
        environment.discardAttachment = [this](const QUuid& id) { discarded.push_back(id); };
        model = std::make_unique<ConversationModel>(
            configuration, RelayClient(configuration, clock), a.identity, 0, std::nullopt, [this] { return history; },
            environment);
    }

    ~ConversationDeletionTest() override
    {
        // The order matters. The model goes first because its callbacks use this fixture; the
        // events then let its cancelled work end, and the wait lets the archive finish before the
        // temporary folder it writes to is removed.
        model.reset();
        drainEvents();
        processEventsUntil([&] { return !history->isBusy(); });
    }

    // The model and the archive take their date from the relay's time, so both sides agree on when
    // a message expires.
    QDateTime date() const { return QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC); }

    // A message of Alice's, stored on the relay and polled into her model and archive.
    QUuid posted(const QString& text)
    {
        const MessageEnvelope envelope = a.text(b, text);
        runTask(model->client().send(envelope));
        ThreadPage page = runTask(model->client().threadPage(model->state().threadCursors()));
        // Copied before the page is moved into the model, since the archive needs the same changes
        // afterwards.
        const auto changes = page.changes;
        runTask(model->pages().applyThreadPage(std::move(page), true));
        runTask(model->historyBridge().recordRound(changes));
        return envelope.id;
    }

    bool holds(const QUuid& id) const
    {
        const auto& messages = model->state().messages;
        return std::any_of(messages.begin(), messages.end(), [&](const auto& message) { return message.id == id; });
    }

    ManualClock clock;
    QTemporaryDir root;
    TestDevice a = alice();
    TestDevice b = bob();
    TestRelay relay;
    std::shared_ptr<OfflineHistory> history;
    std::unique_ptr<ConversationModel> model;
    std::vector<QUuid> discarded;
};

} // namespace

TEST_F(ConversationDeletionTest, ADeletedMessageLeavesTheModelTheArchiveAndTheRelay)
{
    const QUuid kept = posted(QStringLiteral("Je reste"));
    const QUuid gone = posted(QStringLiteral("Je pars"));
    ASSERT_TRUE(holds(gone));

    // Without a lifetime the call deletes the message for both sides; with one it gives the
    // message a new expiry.
    runTask(model->lifetimes().deleteMessage(gone, std::nullopt));
    EXPECT_FALSE(holds(gone));
    EXPECT_TRUE(holds(kept));
    EXPECT_TRUE(model->state().deletedMessages.contains(gone));
    EXPECT_EQ(discarded, std::vector<QUuid>{gone});
    EXPECT_FALSE(model->lifetimes().timerError());
    // Two messages were posted, so one left on the relay means that the deletion removed its
    // target and nothing else.
    EXPECT_EQ(relay.seeding().storedMessages(a.id, b.id).size(), 1u);
    const auto archived = runTask(history->restoreThread(b.id, 0));
    ASSERT_TRUE(archived);
    ASSERT_EQ(archived->orderedMessages.size(), 1u);
    EXPECT_EQ(archived->orderedMessages[0].id, kept);

    // A forced restore does not bring it back.
    runTask(model->historyBridge().restoreFromHistory(true));
    EXPECT_FALSE(holds(gone));
}

TEST_F(ConversationDeletionTest, DeletionOutcomes)
{
    // A message the transcript no longer holds: the list is still published once.
    const QUuid absent = posted(QStringLiteral("Déjà parti"));
    // Empties the transcript alone; the relay still has the message. The revision and the spy are
    // taken after this step, so that they count the deletion's own publication and not this one.
    model->setMessages({});
    const auto revision = model->state().messageRevision;
    QSignalSpy published(model.get(), &ConversationModel::messagesChanged);
    runTask(model->lifetimes().deleteMessage(absent, std::nullopt));
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(model->state().messageRevision, revision + 1);

    // Expired on the relay meanwhile: the notice, and the transcript unchanged.
    const QUuid expired = posted(QStringLiteral("Expiré"));
    // The refused change leaves the message in the transcript, which is why the same id can be
    // used again for the new lifetime below.
    relay.failNext("POST", "/v1/message-changes", 410);
    runTask(model->lifetimes().deleteMessage(expired, std::nullopt));
    EXPECT_EQ(model->lifetimes().timerError(), ConversationModel::expiredText);
    EXPECT_TRUE(holds(expired));

    // A new lifetime: the poll is woken to fetch the changed message, which stays for now.
    RelayEvents events;
    // The revision is read before the call, as the wake-up shows just as a difference between the
    // two readings.
    const auto before = events.revisions({RelayEvents::Topic::messages});
    runTask(model->lifetimes().deleteMessage(expired, MessageLifetime::oneHour, &events));
    EXPECT_NE(events.revisions({RelayEvents::Topic::messages}), before);
    EXPECT_TRUE(holds(expired));
}

TEST_F(ConversationDeletionTest, TheTimerSetOnThisDeviceWins)
{
    // Set up before the first change, so the count of 1 further down covers both the change, which
    // publishes, and the refresh, which does not.
    QSignalSpy timerChanged(model.get(), &ConversationModel::timerChanged);
    runTask(model->lifetimes().changeTimer(ConversationTimer::oneHour));
    EXPECT_EQ(model->state().timer, ConversationTimer::oneHour);
    EXPECT_FALSE(model->lifetimes().updatingTimer());

    // A refresh answering what the model holds publishes nothing.
    runTask(model->lifetimes().refreshTimer());
    EXPECT_EQ(timerChanged.count(), 1);

    // A second change while one is on its way does nothing; a refresh neither.
    relay.failNext("PUT", "/v1/conversation", 500);
    runTask(model->lifetimes().changeTimer(ConversationTimer::oneDay));
    ASSERT_TRUE(model->lifetimes().timerError());
    // The relay stores the week but keeps its answer back, which holds the first change open for
    // as long as the test needs.
    relay.holdNext("PUT", "/v1/conversation", TestRelay::HoldPoint::storedUnanswered);
    Started<void> first(model->lifetimes().changeTimer(ConversationTimer::oneWeek));
    EXPECT_TRUE(model->lifetimes().updatingTimer());
    EXPECT_FALSE(model->lifetimes().timerError()) << "a new change clears the old error";
    // Both calls return without waiting for the held answer. The model still shows one hour,
    // neither the minute asked for here nor the week already under way.
    runTask(model->lifetimes().changeTimer(ConversationTimer::oneMinute));
    runTask(model->lifetimes().refreshTimer());
    EXPECT_EQ(model->state().timer, ConversationTimer::oneHour);
    // Ensures that the request has reached the relay before it is let go; releasing earlier would
    // find nothing held.
    ASSERT_TRUE(processEventsUntil([&] { return relay.heldRequests() == 1; }));
    relay.release();
    first.finish();
    EXPECT_EQ(model->state().timer, ConversationTimer::oneWeek);
    EXPECT_FALSE(model->lifetimes().updatingTimer());

    // A relay without the conversation timer: the update notice, the timer kept.
    relay.failNext("PUT", "/v1/conversation", 404);
    runTask(model->lifetimes().changeTimer(ConversationTimer::oneDay));
    EXPECT_EQ(model->lifetimes().timerError(), ConversationModel::timerUnsupportedText);
    EXPECT_EQ(model->state().timer, ConversationTimer::oneWeek);
}
