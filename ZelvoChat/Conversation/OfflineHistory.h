#pragma once

// The account's offline history: an encrypted copy, on this device, of the conversations kept
// here (direct and group threads), of the account's own directory entry and of the names of the
// people met, so that a conversation shows at once on the next run and the inbox can preview the
// conversations whose pane is closed.
//
// One object per account configuration. Everything it keeps lies in one folder, the XDG data
// folder + "fr.parlume.zelvochat/OfflineHistory/" + the account's key name, one record per file,
// each sealed with AES-256-GCM under the account's archive key by OfflineArchive: "directory",
// "profile-identities", the older "display-names", and one record per conversation named by its
// id in upper-case UUID text. Record names never come from relay text.
//
// A serialised object: its public operations run one at a time, in the order they were called,
// on its own executor, and their file and crypto work runs on one worker thread, so the GUI thread
// only waits. The in-memory tables (warm cache, revision tokens, expiry table, pending changes,
// identities) are touched only inside those operations. The previews and the sweeps give way to
// other requests between two conversations. No operation fails: archive failures are absorbed
// (nothing, false or an unchanged value comes back), and once the history has been invalidated
// every operation does nothing.
//
// Kept only through std::shared_ptr (create()): a running operation keeps the object alive, the
// expiry task holds it weakly and never does.
//
// The history runs the operations and keeps the tables; parts do the work of a job on its worker
// thread: where the folder lies (OfflineHistoryStorage), the threads' records and journals on disk
// (OfflineHistoryThreadFiles) and the records beside the threads (OfflineHistoryAccountRecords).

#include "ParlumeCore/Archive/OfflineArchive.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/SerialExecutor.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Friends/FriendStatus.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Conversation/ConversationMessage.h"
#include "ZelvoChat/Conversation/ConversationOutbox.h"
#include "ZelvoChat/Conversation/OfflineHistoryAccountRecords.h"
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"
#include "ZelvoChat/Conversation/OfflineHistoryStorage.h"
#include "ZelvoChat/Conversation/OfflineHistoryThreadFiles.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

namespace zelvo {

// What an offline history depends on besides its folder. Empty parts take the machine's.
struct OfflineHistoryEnvironment {
    // The clock the expiry task sleeps on.
    parlume::ContinuousClock* clock = nullptr;
    // The current date, for expiries and access periods.
    std::function<QDateTime()> currentDate;
};

class OfflineHistory : public std::enable_shared_from_this<OfflineHistory> {
public:
    using Row = OfflineHistoryRow;
    using Change = OfflineHistoryChange;
    using Thread = OfflineHistoryThread;
    using Checkpoint = OfflineHistoryCheckpoint;
    using ProfileIdentity = zelvo::ProfileIdentity;
    using ProfileIdentities = zelvo::ProfileIdentities;
    using Directory = OfflineHistoryDirectory;
    using Clock = parlume::ContinuousClock;
    using Rows = std::map<QUuid, Row>;

    // One conversation as restored: the stored thread (none when no record exists), its revision
    // token, and its messages ascending by sequence.
    struct RestoredThread {
        std::shared_ptr<const Thread> thread;
        QUuid revision;
        std::vector<ConversationMessage> orderedMessages;
    };

    // What the inbox shows of a stored conversation: its last message, that message's last edit
    // by its author, and, when the last message is a wizz or shows no text, the last earlier
    // message that shows text, with its last edit.
    struct InboxPreview {
        ConversationMessage message;
        std::optional<QString> editedText;
        std::optional<ConversationMessage> earlierText;
        std::optional<QString> earlierEdit;

        bool operator==(const InboxPreview&) const = default;
    };

    // What a caller hands over with new rows and changes.
    struct StoreOptions {
        // The conversation's history cut-off as the caller knows it.
        std::int64_t cutoff = 0;
        // The end of this account's access to the conversation; none when unlimited.
        std::optional<QDateTime> accessUntil;
        // The caller's polling position and decorations, when it has one.
        std::optional<Checkpoint> checkpoint;
    };

    using Environment = OfflineHistoryEnvironment;

    // The in-memory tables, copied inside an operation (diagnostics and tests).
    struct State {
        bool invalidated = false;
        std::vector<QUuid> warmOrder;
        std::map<QUuid, QUuid> threadRevisions;
        std::map<QUuid, QDateTime> expiries;
        std::map<QUuid, Change> pendingDirectChanges;
        std::set<QUuid> revokedGroups;
        std::optional<ProfileIdentities> cachedIdentities;
    };

    // The warm cache holds at most this many threads.
    static constexpr std::size_t warmLimit = 6;
    // A thread's journal is folded into its whole record once it holds this many entries, and a
    // change of more than a quarter of its rows (at least this many entries) is written whole.
    static constexpr std::int64_t journalLimit = OfflineHistoryThreadFiles::journalLimit;
    static constexpr std::size_t journalMinimum = OfflineHistoryThreadFiles::journalMinimum;
    // How many conversations the inbox previews read in one turn.
    static constexpr std::size_t previewBatch = 16;
    // The expiry task never wakes sooner than this after being scheduled.
    static constexpr std::chrono::milliseconds minimumExpiryDelay{1000};

    // Record names besides the threads.
    static QString directoryRecord() { return OfflineHistoryAccountRecords::directoryRecord(); }
    static QString identitiesRecord() { return OfflineHistoryAccountRecords::identitiesRecord(); }
    static QString displayNamesRecord() { return OfflineHistoryAccountRecords::displayNamesRecord(); }
    // The unsettled send of the direct conversation with `peer`: "outbox-" and the peer's id in
    // upper-case UUID text. Never listed, swept or previewed as a thread.
    static QString outboxRecord(const QUuid& peer) { return OfflineHistoryAccountRecords::outboxRecord(peer); }

    // ----- Storage ----------------------------------------------------------------------------

    // Where a history lies and how its folder goes (OfflineHistoryStorage).
    static QString keyName(const parlume::RelayConfiguration& account, const parlume::DeviceIdentity& identity)
    {
        return OfflineHistoryStorage::keyName(account, identity);
    }
    static bool isKeyName(const QString& name) { return OfflineHistoryStorage::isKeyName(name); }
    static QString storageFolder(const QString& keyName) { return OfflineHistoryStorage::folder(keyName); }
    static void removeStorage(const QString& keyName) { OfflineHistoryStorage::remove(keyName); }
    // The message of every row, in the map's order.
    static std::vector<ConversationMessage> messages(const Rows& rows);

    // Throws OfflineArchive::FileError when the folder cannot be determined (none given) or the
    // key is not 32 bytes long. Touches no disk.
    static std::shared_ptr<OfflineHistory> create(const parlume::RelayConfiguration& account, const QString& keyName,
                                                  const QByteArray& key,
                                                  const std::optional<QString>& folder = std::nullopt,
                                                  Environment environment = {});
    ~OfflineHistory();
    OfflineHistory(const OfflineHistory&) = delete;
    OfflineHistory& operator=(const OfflineHistory&) = delete;

    // The account configuration the history belongs to (no peer).
    const parlume::RelayConfiguration& account() const { return account_; }
    const QString& keyName() const { return keyName_; }
    const QString& folder() const { return archive_.folder(); }

    // Takes a new account configuration that keeps this history's key name (another address of
    // the same relay): the folder and key stay, nothing on disk is touched. Returns false and
    // changes nothing when the key name would differ. GUI thread.
    bool adoptAccount(const parlume::RelayConfiguration& account, const parlume::DeviceIdentity& identity);

    // ----- Threads ----------------------------------------------------------------------------

    // The stored conversation after the cut-off, or nothing when invalidated, when the group is
    // revoked, on a read failure, or when `knownRevision` is the current token (the caller
    // already shows this state).
    QCoro::Task<std::optional<RestoredThread>> restoreThread(QUuid id, std::int64_t cutoff,
                                                             std::optional<QUuid> knownRevision = std::nullopt);

    // Merges fetched rows and versioned changes into the stored thread and writes it when anything
    // changed. True when the stored thread reflects the call afterwards; false when refused
    // (invalidated, revoked group, access over) or when loading or writing failed, in which case
    // nothing in memory changed and pending direct changes stay.
    QCoro::Task<bool> store(QUuid thread, std::vector<Row> rows, std::vector<Change> changes, StoreOptions options);

    // Changes of direct messages seen by the inbox: kept pending by message, newest version
    // first, and applied to every stored thread (but revoked groups) holding their message.
    QCoro::Task<void> applyDirectChanges(std::vector<Change> changes);
    // Takes messages out of one thread for good (those with a row get the deletion mark).
    QCoro::Task<void> removeMessages(std::set<QUuid> messages, QUuid thread);
    // The user deleted a message: its row goes and the deletion mark keeps any later copy out.
    QCoro::Task<void> deleteMessage(QUuid message, QUuid thread);
    // The user removed a conversation through a sequence number.
    QCoro::Task<void> clearThread(QUuid thread, std::int64_t through);

    // A preview per stored conversation that has rows (revoked groups left out); refills the free
    // places of the warm cache with the most recently active ones. Empty when invalidated or when
    // `cancellation` fires while it runs.
    QCoro::Task<std::map<QUuid, InboxPreview>> inboxPreviews(parlume::CancellationToken cancellation = {});

    // The ids of the stored threads; empty when the folder cannot be listed.
    QCoro::Task<std::vector<QUuid>> storedThreadIDs();

    // ----- Outbox ------------------------------------------------------------------------------

    // Writes the unsettled send of the conversation with `peer`; whether it was written.
    QCoro::Task<bool> writeOutbox(QUuid peer, ConversationOutbox outbox);
    // The unsettled send of the conversation with `peer`; none when there is none or it does not
    // read (an unreadable one is removed).
    QCoro::Task<std::optional<ConversationOutbox>> readOutbox(QUuid peer);
    QCoro::Task<void> removeOutbox(QUuid peer);
    // The peers whose conversation has an outbox record; empty when the folder cannot be listed.
    QCoro::Task<std::vector<QUuid>> outboxPeers();

    // ----- Directory, identities, revoked groups ----------------------------------------------

    // Writes the snapshot unless the stored one is equal.
    QCoro::Task<void> saveDirectory(QString pseudo, std::vector<parlume::FriendStatus::Stopped> stopped,
                                    std::vector<VerifiedGroup> groups);
    QCoro::Task<std::optional<Directory>> loadDirectory();
    QCoro::Task<std::optional<ProfileIdentities>> currentProfileIdentities();
    // Keeps the identities of the `keeping` set, updates them from the profiles (an absent
    // profile, or one with neither pseudonym nor display name, drops the person) and writes them
    // when they changed. Nothing when the stored identities could not be read or the write fails.
    QCoro::Task<std::optional<ProfileIdentities>>
    updateProfileIdentities(std::map<QUuid, std::optional<parlume::DeviceProfile>> profiles, std::set<QUuid> keeping);
    // Active groups leave the revoked set, revoked ones join it and lose their stored thread.
    QCoro::Task<void> updateRevokedGroups(std::set<QUuid> active, std::set<QUuid> revoked);

    // ----- Expiry and invalidation ------------------------------------------------------------

    // Loads each thread once (deleting it when its access ended, pruning expired rows), giving way
    // to other requests before each, then schedules the next wake-up. The directory runs it once
    // over storedThreadIDs() after opening the history.
    QCoro::Task<void> sweepThreads(std::vector<QUuid> ids);
    // Sweeps the threads whose date in the expiry table has come. Run by the expiry task.
    QCoro::Task<void> sweepDueThreads();
    // Erases the history: tables emptied, expiry task cancelled, folder deleted (only a key-named
    // folder directly under ".../OfflineHistory/"). Every later operation does nothing.
    QCoro::Task<void> invalidate();

    QCoro::Task<State> state();
    // Ends once every operation asked before it has ended. Whoever is about to let the history go
    // waits for it: operations still waiting their turn then would never run.
    QCoro::Task<void> settle();
    // Whether an operation runs or waits for its turn. GUI thread.
    bool isBusy() const { return executor_.isBusy(); }

private:
    using SharedThread = std::shared_ptr<const Thread>;
    struct PreviewCandidate;

    OfflineHistory(const parlume::RelayConfiguration& account, const QString& keyName, const QByteArray& key,
                   const QString& folder, Environment environment);

    // Runs `work(now)` on the worker thread, then starts or cancels the expiry task when the work
    // asked for it. Must run inside an operation of the executor.
    template <typename F>
    auto step(F work) -> QCoro::Task<std::invoke_result_t<F&, const QDateTime&>>;
    // One whole operation: `work` as one step, in its turn on the executor.
    template <typename F>
    auto perform(F work) -> QCoro::Task<std::invoke_result_t<F&, const QDateTime&>>;
    // Runs `job` on the worker thread; resumes from the event loop once it is done.
    QCoro::Task<void> onWorker(std::function<void()> job);
    void applyExpirySchedule();
    static QCoro::Task<void> runExpiryTask(std::weak_ptr<OfflineHistory> history, Clock& clock, Clock::Duration delay,
                                           parlume::CancellationToken cancellation);

    // A thread's record as read and opened, before anything is settled: reading touches no state
    // of the history, so the records of many threads can be read side by side within one turn.
    using ThreadRead = OfflineHistoryThreadFiles::Read;
    ThreadRead readThread(const QUuid& id) const { return threadFiles_.read(id); }

    // The synchronous operations below run on the worker thread, one at a time. `read`, when
    // given, is the thread's record read in this same turn.
    SharedThread loadThread(const QUuid& id, std::int64_t cutoff, bool warm, const QDateTime& now,
                            ThreadRead* read = nullptr);
    // The end of a load: an ended access period deletes the thread, expired rows go, and the
    // thread is written when that or a higher cut-off changed it.
    SharedThread settleLoaded(Thread thread, const QUuid& id, bool cutoffRose, bool warm, const QDateTime& now);
    // loadThread with its failure logged and dropped: none on a failure, null when nothing is stored.
    std::optional<SharedThread> tryLoadThread(const QUuid& id, std::int64_t cutoff, bool warm, const QDateTime& now,
                                              const char* purpose, ThreadRead* read = nullptr);
    using Touched = OfflineHistoryThreadFiles::Touched;
    void saveThread(SharedThread thread, const QUuid& id, bool warm, const Touched* touched = nullptr);
    // saveThread with the keep-warm flag, a failure dropped; whether it wrote.
    bool trySaveThread(Thread thread, const QUuid& id);
    void removeThread(const QUuid& id);
    std::vector<QUuid> listStoredThreads() const;
    void keepWarm(SharedThread thread, const QUuid& id);
    QUuid currentRevision(const QUuid& id);
    void noteExpiry(const Thread& thread, const QUuid& id);
    void scheduleExpiryTask() { expiryScheduleWanted_ = true; }

    std::optional<RestoredThread> restoreNow(const QUuid& id, std::int64_t cutoff,
                                             const std::optional<QUuid>& knownRevision, const QDateTime& now);
    // Whether storing could change the thread: false only when no row, change, access limit or
    // checkpoint would.
    bool mayChange(const Thread& thread, const std::vector<Row>& rows, const std::vector<Change>& changes,
                   const StoreOptions& options, const QDateTime& now) const;
    bool storeNow(const QUuid& id, const std::vector<Row>& rows, const std::vector<Change>& changes,
                  const StoreOptions& options, const QDateTime& now);
    void applyDirectChangesNow(const std::vector<Change>& changes, const QDateTime& now);
    void removeMessagesNow(const std::set<QUuid>& messages, const QUuid& id, const QDateTime& now);
    void deleteMessageNow(const QUuid& message, const QUuid& id, const QDateTime& now);
    void clearThreadNow(const QUuid& id, std::int64_t through, const QDateTime& now);
    bool sweepOne(const QUuid& id, const QDateTime& now);
    void invalidateNow();
    // Builds the preview of one conversation and records it as a warm candidate.
    void previewOne(const QUuid& id, const QDateTime& now, std::map<QUuid, InboxPreview>& previews,
                    std::vector<PreviewCandidate>& candidates, ThreadRead* read);
    void refillWarmCache(const std::vector<PreviewCandidate>& candidates);

    // GUI thread only.
    parlume::RelayConfiguration account_;
    QString keyName_;
    Clock* clock_;
    std::function<QDateTime()> currentDate_;
    parlume::SerialExecutor executor_;
    std::shared_ptr<parlume::CancellationSource> expiryTask_;

    // Worker side, inside operations only.
    parlume::OfflineArchive archive_;
    std::map<QUuid, SharedThread> warmThreads_;
    std::vector<QUuid> warmOrder_;
    OfflineHistoryThreadFiles threadFiles_{archive_};
    std::map<QUuid, QUuid> threadRevisions_;
    bool invalidated_ = false;
    std::set<QUuid> revokedGroups_;
    std::map<QUuid, QDateTime> expiries_;
    std::map<QUuid, Change> pendingDirectChanges_;
    OfflineHistoryAccountRecords accountRecords_{archive_};
    bool expiryScheduleWanted_ = false;

    // Declared last: destroyed first, so it waits for a running job while the tables still exist.
    QThreadPool worker_;
};

// ----- Running operations ---------------------------------------------------------------------

template <typename F>
auto OfflineHistory::step(F work) -> QCoro::Task<std::invoke_result_t<F&, const QDateTime&>>
{
    using Result = std::invoke_result_t<F&, const QDateTime&>;
    // The date is read here, on the GUI thread, where the injected clock lives.
    const QDateTime now = currentDate_();
    if constexpr (std::is_void_v<Result>) {
        co_await onWorker([&work, &now] { work(now); });
        applyExpirySchedule();
    } else {
        // Handed back through the frame rather than a future, so a large result is never copied.
        Result result{};
        co_await onWorker([&work, &now, &result] { result = work(now); });
        applyExpirySchedule();
        co_return result;
    }
}

template <typename F>
auto OfflineHistory::perform(F work) -> QCoro::Task<std::invoke_result_t<F&, const QDateTime&>>
{
    using Result = std::invoke_result_t<F&, const QDateTime&>;
    const auto self = shared_from_this();
    if constexpr (std::is_void_v<Result>) {
        co_await executor_.run([this, &work] { return step(std::ref(work)); });
    } else {
        Result result = co_await executor_.run([this, &work] { return step(std::ref(work)); });
        co_return result;
    }
}

} // namespace zelvo
