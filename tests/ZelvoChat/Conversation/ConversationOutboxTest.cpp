// The durable send: a conversation model keeps its unsettled send in the offline history's outbox,
// and a later model of the same conversation takes it back and settles it by its id, through the
// loopback relay.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"

#include "relay/DirectRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationModel;
using zelvo::ConversationOutbox;
using zelvo::OfflineHistory;

namespace {

class ConversationOutboxTest : public ::testing::Test {
protected:
    ConversationOutboxTest()
    {
        relay.addDevice(a.configuration(relay.address()));
        relay.addDevice(b.configuration(relay.address()));
    }

    // Alice's model of her conversation with Bob, over the history of this test (a new object each
    // time, as a new run opens it).
    std::unique_ptr<ConversationModel> make()
    {
        const RelayConfiguration configuration = a.configurationWith(b, relay.address());
        ConversationModel::Environment environment;
        environment.clock = &clock;
        environment.currentDate = [this] { return QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC); };
        return std::make_unique<ConversationModel>(
            configuration, RelayClient(configuration, clock), a.identity, 0, std::nullopt, [this] { return history; },
            environment);
    }

    void reopenHistory() { history = OfflineHistory::create({}, QStringLiteral("outbox-test"), key, folder()); }
    QString folder() const { return root.path() + QStringLiteral("/OfflineHistory/outbox-test"); }
    bool outboxOnDisk() const { return QFileInfo::exists(folder() + QLatin1Char('/') + outboxName()); }
    QString outboxName() const { return OfflineHistory::outboxRecord(b.id); }

    // What a run killed after sealing left behind: the envelope in the outbox, and on the relay
    // when `stored`.
    MessageEnvelope leaveUnsettled(bool stored)
    {
        const MessageEnvelope envelope = a.text(b, QStringLiteral("Survivant"));
        EXPECT_TRUE(runTask(history->writeOutbox(b.id, ConversationOutbox{envelope, std::nullopt, false, {}})));
        if (stored) {
            RelayClient sender(a.configurationWith(b, relay.address()), clock);
            runTask(sender.send(envelope));
        }
        reopenHistory();
        return envelope;
    }

    static void poll(ConversationModel& model)
    {
        ThreadPage page = runTask(model.client().threadPage(model.state().threadCursors()));
        runTask(model.pages().applyThreadPage(std::move(page), true));
    }

    std::size_t posts() const { return relay.hits("POST", "/v1/messages"); }

    QTemporaryDir root;
    QByteArray key = QByteArray(32, 'o');
    std::shared_ptr<OfflineHistory> history = OfflineHistory::create({}, QStringLiteral("outbox-test"), key, folder());
    ManualClock clock;
    TestRelay relay;
    TestDevice a = alice();
    TestDevice b = bob();
};

} // namespace

// The record is on disk when the request reaches the relay, stays while the send may still
// succeed and goes with a final answer.
TEST_F(ConversationOutboxTest, TheOutboxIsWrittenBeforeThePostAndRemovedOnceSettled)
{
    std::atomic<bool> onDiskAtPost = false;
    std::atomic<int> status = 503;
    relay.on("POST", "/v1/messages", [&](const HttpRequest&, HttpResponse& res) {
        onDiskAtPost = outboxOnDisk();
        res.status = status;
        res.set_content("{}", "application/json");
    });
    auto alices = make();
    alices->composerDraft().setText(QStringLiteral("Bonjour"));
    runOnClock(alices->composerSender().send(), clock); // through the resend pause
    EXPECT_TRUE(onDiskAtPost);
    ASSERT_TRUE(alices->composerSender().pending());
    const auto kept = runTask(history->readOutbox(b.id));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->envelope, *alices->composerSender().pending());

    status = 410;
    runOnClock(alices->composerSender().send(), clock); // through the resend pause
    EXPECT_FALSE(alices->composerSender().pending());
    runTask(history->state()); // the removal ran
    EXPECT_FALSE(outboxOnDisk());
}

// A restored send is ended by a stored copy, whether the transcript already shows it or a poll
// brings it; else the first poll that caught up posts it once, under its id.
TEST_F(ConversationOutboxTest, ARestoredSendSettlesByItsId)
{
    struct Case {
        const char* name;
        bool storedBeforeTheKill;
        bool pollBeforeRestore;
    };
    const std::vector<Case> cases{
        {"stored, shown by the restore", true, true},
        {"stored, brought by a poll", true, false},
        {"never stored", false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const MessageEnvelope envelope = leaveUnsettled(test.storedBeforeTheKill);
        const std::size_t before = posts();

        auto alices = make();
        if (test.pollBeforeRestore) poll(*alices);
        runTask(alices->composerSender().restoreOutbox());
        if (!test.pollBeforeRestore) {
            ASSERT_TRUE(alices->composerSender().pending());
            EXPECT_EQ(alices->composerSender().pending()->id, envelope.id);
            EXPECT_TRUE(alices->composerSender().awaitsOutboxSettlement());
            poll(*alices);
        }
        runTask(alices->composerSender().pollCaughtUp());
        runTask(alices->composerSender().pollCaughtUp()); // once only

        EXPECT_FALSE(alices->composerSender().pending());
        EXPECT_FALSE(alices->composerSender().awaitsOutboxSettlement());
        EXPECT_EQ(posts() - before, test.storedBeforeTheKill ? 0u : 1u);
        runTask(history->state());
        EXPECT_FALSE(outboxOnDisk());
        std::size_t copies = 0;
        for (const auto& stored : relay.seeding().storedMessages(a.id, b.id))
            if (stored.envelope.id == envelope.id) ++copies;
        EXPECT_EQ(copies, 1u);
    }
}

// An outbox record lives beside the threads but is never taken for one.
TEST_F(ConversationOutboxTest, AnOutboxIsNeverAThread)
{
    const QUuid thread = b.id;
    std::vector<OfflineHistory::Row> rows;
    rows.push_back(
        {zelvo::ConversationMessage{QUuid::createUuid(), 1, std::nullopt, b.id,
                                    MessageContent::make(QStringLiteral("Salut")), false, relay.now(), std::nullopt},
         std::nullopt, false});
    ASSERT_TRUE(runTask(history->store(thread, std::move(rows), {}, {})));
    const MessageEnvelope envelope = leaveUnsettled(false);

    const std::vector<QUuid> threads = runTask(history->storedThreadIDs());
    EXPECT_EQ(threads, std::vector<QUuid>{thread});
    runTask(history->sweepThreads(threads));
    const auto previews = runTask(history->inboxPreviews());
    EXPECT_EQ(previews.size(), 1u);
    EXPECT_TRUE(previews.contains(thread));
    const auto kept = runTask(history->readOutbox(b.id));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->envelope, envelope);
}
