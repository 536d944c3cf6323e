// The conversation model and the offline history: each poll recorded with a checkpoint, and the
// transcript restored from the archive before the relay answers. Real archives in temporary
// folders; pages handed to the model as the poll would. Bob's model of his conversation with Alice.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"

#include "ParlumeCore/Messages/GroupPacket.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationMessage;
using zelvo::ConversationModel;
using zelvo::OfflineHistory;
using Row = OfflineHistory::Row;

namespace {

// Seconds since the epoch, given to every message as its time. The fixture's date stands 60
// seconds later, so an expiry at start + 3600 is still 3540 seconds ahead.
constexpr std::int64_t start = 1'780'000'000;

// Tests hand pages to the model, then call recordRound or restoreFromHistory on its bridge. The
// archive they fill and inspect is `history`, while `current` is what the model gets each time it
// asks for the history in force. Replacing or resetting `current` therefore switches archives
// under a living model.
class ConversationHistoryBridgeTest : public ::testing::Test {
public:
    // The model is built before this body runs, while `current` is still null. That works because
    // the model is given a function that reads `current`, not its value.
    ConversationHistoryBridgeTest() : history(open(QStringLiteral("first"))) { current = history; }

    ~ConversationHistoryBridgeTest() override
    {
        // The model goes first because its work may still use the archives. They are then waited
        // for while the temporary folder exists, since members are destroyed only after this body.
        model.reset();
        drainEvents();
        // Both names often hold the same archive, and the second wait then ends at once. `current`
        // may also be null, as a test can reset it.
        for (const auto& h : {history, current})
            if (h) processEventsUntil([&] { return !h->isBusy(); });
    }

    std::shared_ptr<OfflineHistory> open(const QString& folder)
    {
        const RelayConfiguration account = b.configuration(QStringLiteral("http://127.0.0.1:9"));
        // Account and key are the same for every archive opened here, so the folder alone tells
        // one from another.
        return OfflineHistory::create(account, OfflineHistory::keyName(account, b.identity), QByteArray(32, 'k'),
                                      root.path() + QLatin1Char('/') + folder + QStringLiteral("/OfflineHistory/x"),
                                      {&clock, [this] { return date; }});
    }

    std::unique_ptr<ConversationModel> make()
    {
        const RelayConfiguration configuration = b.configurationWith(a, QStringLiteral("http://127.0.0.1:9"));
        ConversationModel::Environment environment;
        environment.clock = &clock;
        // Read anew at each call through the fixture, so the model must not outlive it. Being the
        // last member, it is destroyed first.
        environment.currentDate = [this] { return date; };
        return std::make_unique<ConversationModel>(
            configuration, RelayClient(configuration, clock), b.identity, 0, std::nullopt, [this] { return current; },
            environment);
    }

    StoredMessage stored(std::int64_t sequence, const QString& text = QStringLiteral("Salut")) const
    {
        return {sequence, a.text(b, text), std::nullopt, start};
    }

    ConversationMessage message(std::int64_t sequence, const QString& text = QStringLiteral("Archivé"),
                                std::optional<QDateTime> expiresAt = std::nullopt) const
    {
        // Each call draws a new id, so two calls with one sequence give two different messages. A
        // test that wants the same message on both sides has to copy it, as with message 10 below.
        return {QUuid::createUuid(),        sequence, std::nullopt, a.id,
                MessageContent::make(text), false,    start,        std::move(expiresAt)};
    }

    // Writes a thread as an earlier run would have left it.
    void archive(const std::vector<ConversationMessage>& messages, std::int64_t sequence, std::int64_t changed = 0,
                 std::int64_t extraCursor = 0, std::map<QUuid, zelvo::MessageDecorations> decorations = {})
    {
        std::vector<Row> rows;
        for (const auto& m : messages)
            rows.push_back(Row{m, std::nullopt, false});
        OfflineHistory::StoreOptions options;
        // The checkpoint says how far the archived thread reaches: its last message, its last
        // change and its last extra. A restore weighs these against the model's own cursors.
        options.checkpoint = zelvo::OfflineHistoryCheckpoint{sequence, changed, extraCursor, std::move(decorations)};
        // A refused write must be noticed, or a test expecting an empty transcript would pass for
        // the wrong reason. In a helper, ASSERT leaves only the helper, and the test itself goes
        // on.
        ASSERT_TRUE(runTask(history->store(a.id, std::move(rows), {}, std::move(options))));
    }

    MessageExtra edit(std::int64_t sequence, const QUuid& message, const QString& text) const
    {
        // A real packet, sealed by Alice for Bob and bound to the message id and the purpose of an
        // edit, so that applyExtras has something it can open.
        return {sequence, message, MessageExtra::Kind::edit,
                GroupPacket::seal(text.toUtf8(), message, QUuid::createUuid(), a.id, b.id, b.key(),
                                  groupPacketPurpose(MessageExtra::Kind::edit), a.identity)};
    }

    // The thread's revision tells whether a write took place: tests compare it before and after,
    // without reading the rows. It is empty as long as the archive knows no thread with Alice.
    std::optional<QUuid> token() { return revisionOf(history); }
    std::optional<QUuid> revisionOf(const std::shared_ptr<OfflineHistory>& h)
    {
        const auto revisions = runTask(h->state()).threadRevisions;
        const auto found = revisions.find(a.id);
        return found == revisions.end() ? std::nullopt : std::optional(found->second);
    }

    std::vector<std::int64_t> sequences() const
    {
        // Keeps the transcript's order, so comparing the result checks the sorting as well as the
        // content.
        std::vector<std::int64_t> result;
        for (const auto& m : model->state().messages)
            result.push_back(m.sequence);
        return result;
    }

    // The order of these members matters: opening `history` uses the device, the clock and the
    // folder declared above it, and make() needs the devices and the clock.
    TestDevice a = alice();
    TestDevice b = bob();
    ManualClock clock;
    QDateTime date = QDateTime::fromSecsSinceEpoch(start + 60, Qt::UTC);
    QTemporaryDir root;
    std::shared_ptr<OfflineHistory> history;
    std::shared_ptr<OfflineHistory> current;
    std::unique_ptr<ConversationModel> model = make();
};

} // namespace

// ----- Recording ------------------------------------------------------------------------------

TEST_F(ConversationHistoryBridgeTest, APollIsWrittenOnlyWhenOneOfItsCursorsMoved)
{
    // Pages are applied before the round is recorded, because recording works from the model's
    // cursors. Here the sequence reaches 2 and no checkpoint exists yet, so the round is written.
    runTask(model->pages().applyNewMessages({stored(1), stored(2)}, {}, true));
    runTask(model->historyBridge().recordRound({}));
    const auto written = token();
    ASSERT_TRUE(written);
    ASSERT_TRUE(model->historyBridge().lastHistoryCheckpoint());
    EXPECT_EQ(model->historyBridge().lastHistoryCheckpoint()->sequence, 2);
    const auto restored = runTask(history->restoreThread(a.id, 0));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->orderedMessages.size(), 2u);

    runTask(model->historyBridge().recordRound({}));
    // An equal revision proves that nothing was written, as the write further down does change it.
    EXPECT_EQ(token(), written) << "a quiet poll writes nothing";

    // An extra alone moves its cursor: written, with the decorations in the checkpoint.
    const QUuid first = model->state().messages[0].id;
    // No message arrives, so the sequence stays at 2 and only the extra cursor moves, from 0 to 1.
    runTask(model->pages().applyExtras({edit(1, first, QStringLiteral("Salut !"))}));
    runTask(model->historyBridge().recordRound({}));
    EXPECT_NE(token(), written);
    EXPECT_EQ(model->historyBridge().lastHistoryCheckpoint()->extraCursor, 1);
    EXPECT_TRUE(model->historyBridge().lastHistoryCheckpoint()->decorations.contains(first));
}

TEST_F(ConversationHistoryBridgeTest, ChangesBecomePendingHistoryChangesUntilAWriteIsAccepted)
{
    // The page is kept because the changes below must name the ids of its envelopes.
    const std::vector<StoredMessage> page = {stored(1), stored(2), stored(3)};
    runTask(model->pages().applyNewMessages(page, {}, true));
    const QUuid removed = page[0].envelope.id;
    const QUuid limited = page[1].envelope.id;
    // A new lifetime: the same envelope with an expiry.
    StoredMessage replacement = page[1];
    replacement.expiresAt = start + 3600;
    // A change without a replacement is a removal; one with a replacement puts it in place of the
    // old message. The leading number orders the changes and becomes the version of the pending
    // entry.
    const std::vector<MessageChange> changes = {{1, removed, std::nullopt}, {2, limited, replacement}};

    // No history in force: the changes wait.
    current.reset();
    runTask(model->pages().applyChanges(changes));
    // The same changes go to both calls: the first updates the transcript, the second notes what
    // the archive still has to learn.
    runTask(model->historyBridge().recordRound(changes));
    ASSERT_EQ(model->historyBridge().pendingHistoryChanges().size(), 2u);
    EXPECT_TRUE(model->historyBridge().pendingHistoryChanges().at(removed).removed);
    EXPECT_FALSE(model->historyBridge().pendingHistoryChanges().at(removed).row);
    const auto& kept = model->historyBridge().pendingHistoryChanges().at(limited);
    EXPECT_FALSE(kept.removed);
    ASSERT_TRUE(kept.row);
    EXPECT_EQ(kept.row->message.expiresAt, QDateTime::fromSecsSinceEpoch(start + 3600, Qt::UTC));
    // This is the number of the change, against which later changes to the same message are
    // weighed.
    EXPECT_EQ(kept.version, 2);
    // No archive took the write, so there is no checkpoint. One set here would make the next round
    // look quiet, and the changes would never be written.
    EXPECT_FALSE(model->historyBridge().lastHistoryCheckpoint());

    // A change no newer than the pending one leaves it alone.
    runTask(model->historyBridge().recordRound({{2, limited, std::nullopt}, {0, QUuid::createUuid(), std::nullopt}}));
    // Change 2 equals the pending version 2, so its removal is ignored and the row stays. Change
    // 0, for an unknown id, adds no entry either.
    EXPECT_EQ(model->historyBridge().pendingHistoryChanges().size(), 2u);
    EXPECT_FALSE(model->historyBridge().pendingHistoryChanges().at(limited).removed);

    // A history that refuses the write keeps both the checkpoint and the pending changes.
    auto refusing = open(QStringLiteral("refusing"));
    // Invalidated before it is put in force, so the model meets an archive that is present but
    // accepts nothing, unlike the null one above.
    runTask(refusing->invalidate());
    current = refusing;
    runTask(model->historyBridge().recordRound({}));
    EXPECT_FALSE(model->historyBridge().lastHistoryCheckpoint());
    EXPECT_EQ(model->historyBridge().pendingHistoryChanges().size(), 2u);

    // The first accepted write hands everything over.
    current = history;
    // The round brings no changes of its own: what is written comes from the transcript and the
    // pending entries gathered so far.
    runTask(model->historyBridge().recordRound({}));
    ASSERT_TRUE(model->historyBridge().lastHistoryCheckpoint());
    EXPECT_EQ(model->historyBridge().lastHistoryCheckpoint()->changed, 2);
    EXPECT_TRUE(model->historyBridge().pendingHistoryChanges().empty());
    const auto restored = runTask(history->restoreThread(a.id, 0));
    ASSERT_TRUE(restored);
    // Three messages came in and one was removed, which leaves 2 and 3; the first of them carries
    // the new expiry.
    ASSERT_EQ(restored->orderedMessages.size(), 2u) << "the removal reached the archive";
    EXPECT_EQ(restored->orderedMessages[0].id, limited);
    EXPECT_TRUE(restored->orderedMessages[0].expiresAt);
}

// ----- Restoring ------------------------------------------------------------------------------

TEST_F(ConversationHistoryBridgeTest, AFirstRestoreAddsTheArchivedMessagesAroundTheModelsOwn)
{
    // The model already holds 10 and 11 from the relay; the archive 5 to 10.
    runTask(model->pages().applyNewMessages({stored(10, QStringLiteral("Du relais")), stored(11)}, {}, true));
    const QUuid ten = model->state().messages[0].id;
    std::vector<ConversationMessage> archived;
    for (std::int64_t s = 5; s <= 9; ++s)
        archived.push_back(message(s));
    // A copy keeps the id, and only the text differs, so the text shows afterwards which side won.
    ConversationMessage tenArchived = model->state().messages[0];
    tenArchived.content = MessageContent::make(QStringLiteral("Archivé"));
    archived.push_back(tenArchived);
    archive(archived, 10);

    runTask(model->historyBridge().restoreFromHistory(true));
    // Messages 5 to 9 go in front, 10 appears once although both sides hold it, and 11 stays
    // behind the archive's end.
    EXPECT_EQ(sequences(), (std::vector<std::int64_t>{5, 6, 7, 8, 9, 10, 11}));
    // Index 5, because the five archived messages 5 to 9 now come before it.
    EXPECT_EQ(model->state().messages[5].id, ten);
    EXPECT_EQ(model->state().messages[5].content.text, QStringLiteral("Du relais")) << "the model's copy stays";
    EXPECT_EQ(model->state().sequence, 11) << "a restore never moves a cursor back";

    // Unchanged archive: nothing is rebuilt, forced or not.
    const auto revision = model->state().messageRevision;
    runTask(model->historyBridge().restoreFromHistory(true));
    runTask(model->historyBridge().restoreFromHistory(false));
    EXPECT_EQ(model->state().messageRevision, revision);
}

TEST_F(ConversationHistoryBridgeTest, RestoringFollowsTheArchivesState)
{
    // act fills the archive and restores, check reads the model afterwards. Both receive the
    // fixture because the loop below replaces its model and archives for each case.
    struct Case {
        const char* name;
        std::function<void(ConversationHistoryBridgeTest&)> act;
        std::function<void(ConversationHistoryBridgeTest&)> check;
    };
    const std::vector<Case> cases = {
        {"no history in force: nothing",
         [](auto& t) {
             // The archive is filled before `current` is reset, so there is something that a wrong
             // restore could show.
             t.archive({t.message(1)}, 1);
             t.current.reset();
             runTask(t.model->historyBridge().restoreFromHistory(true));
         },
         [](auto& t) { EXPECT_TRUE(t.model->state().messages.empty()); }},
        {"expiring now is left out, a second later is taken",
         [](auto& t) {
             // The first message expires exactly at the current date, the second one second later:
             // an expiry equal to now already counts as past.
             t.archive(
                 {t.message(1, QStringLiteral("a"), t.date), t.message(2, QStringLiteral("b"), t.date.addSecs(1))}, 2);
             runTask(t.model->historyBridge().restoreFromHistory(true));
         },
         [](auto& t) { EXPECT_EQ(t.sequences(), std::vector<std::int64_t>{2}); }},
        {"a message deleted here never comes back",
         [](auto& t) {
             const auto m = t.message(1);
             t.archive({m, t.message(2)}, 2);
             // This new model has never held the message, so it must remember the deletion by id
             // alone for the restore to leave it out.
             runTask(t.model->pages().applyChanges({{1, m.id, std::nullopt}}));
             runTask(t.model->historyBridge().restoreFromHistory(true));
         },
         [](auto& t) { EXPECT_EQ(t.sequences(), std::vector<std::int64_t>{2}); }},
        {"a thread ahead on extras brings its decorations whole",
         [](auto& t) {
             const auto m = t.message(1);
             zelvo::MessageDecorations decorations;
             decorations.apply(t.edit(8, m.id, QStringLiteral("modifié")), QStringLiteral("modifié"));
             // The archived extra cursor is 8 and the new model's is still behind it, so the
             // archive's decorations are taken along with the cursor.
             t.archive({m}, 1, 0, 8, {{m.id, decorations}});
             runTask(t.model->historyBridge().restoreFromHistory(true));
         },
         [](auto& t) {
             EXPECT_EQ(t.model->state().extraCursor, 8);
             EXPECT_EQ(t.model->state().decorations.size(), 1u);
         }},
        {"the answer comes after the history changed: dropped",
         [](auto& t) {
             t.archive({t.message(1)}, 1);
             // The restore has started on the first archive when `current` is swapped. Its answer
             // then belongs to an archive no longer in force, and its message must not appear.
             Started<void> restoring(t.model->historyBridge().restoreFromHistory(true));
             t.current = t.open(QStringLiteral("other"));
             restoring.finish();
         },
         [](auto& t) { EXPECT_TRUE(t.model->state().messages.empty()); }},
        {"no thread: nothing shown, the revision noted",
         [](auto& t) { runTask(t.model->historyBridge().restoreFromHistory(true)); },
         [](auto& t) {
             EXPECT_EQ(t.model->state().messageRevision, 0);
             runTask(t.model->historyBridge().restoreFromHistory(false));
             EXPECT_EQ(t.model->state().messageRevision, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationHistoryBridgeTest& t = *this;
        // The model is dropped before the archives it reads are replaced, then made again, so no
        // cursor or deletion passes from one case to the next.
        t.model.reset();
        // The folder is the first twelve characters of the name, so "no history in force" gives
        // "no-history-i". A new case must differ within those characters, or it would share
        // another case's archive.
        t.history = t.open(QString::fromLatin1(c.name).left(12).replace(QLatin1Char(' '), QLatin1Char('-')));
        t.current = t.history;
        t.model = t.make();
        c.act(t);
        c.check(t);
    }
}

TEST_F(ConversationHistoryBridgeTest, AnIncrementalRestoreTakesTheArchivesCopiesUpToItsSequence)
{
    const auto eight = message(8);
    archive({eight, message(9), message(10)}, 10, 3);
    runTask(model->historyBridge().restoreFromHistory(true));
    ASSERT_EQ(sequences(), (std::vector<std::int64_t>{8, 9, 10}));
    auto held = model->state().messages;
    // Message 12 lies beyond the archive's sequence of 10, like one that came from the relay after
    // the last write.
    held.push_back(message(12, QStringLiteral("Du relais")));
    model->setMessages(held);

    // Another device removed 8 from the archive meanwhile.
    runTask(history->removeMessages({eight.id}, a.id));
    runTask(model->historyBridge().restoreFromHistory(true));
    // Up to 10 the archive decides, so 8 disappears with its removal. 12 lies above that and
    // stays, although the archive has never seen it.
    EXPECT_EQ(sequences(), (std::vector<std::int64_t>{9, 10, 12}));

    // A history of another account: a first restore keeps the whole transcript.
    current = open(QStringLiteral("second"));
    runTask(model->historyBridge().recordRound({})); // written into the new archive, with a checkpoint
    runTask(model->historyBridge().restoreFromHistory(false));
    // Coming from another archive, the restore adds to the transcript instead of replacing it, so
    // nothing is lost.
    EXPECT_EQ(sequences(), (std::vector<std::int64_t>{9, 10, 12}));
    EXPECT_FALSE(model->historyBridge().lastHistoryCheckpoint())
        << "cleared by the first restore from another instance";
}
