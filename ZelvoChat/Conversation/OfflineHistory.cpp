/*
 * Stores conversation threads on disk, keeps the recently used ones in memory, and drops rows and
 * whole threads when their time or access runs out. The public coroutines pass a job to perform(),
 * which hands it the current time; the functions ending in Now do the work inside that turn. Work
 * on a thread begins with loadThread, which applies cut-off and expiry, and a changed thread goes
 * out through saveThread, which also renews its revision, expiry date and warm copy. Threads are
 * shared as const objects, so a change is made on a copy and then saved. After invalidateNow the
 * jobs that read or write records return empty-handed.
 */
#include "ZelvoChat/Conversation/OfflineHistory.h"

#include "ParlumeCore/Async/Completion.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Conversation/OfflineHistoryStorage.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>

namespace zelvo {

using namespace parlume;

// ----- Storage --------------------------------------------------------------------------------

std::vector<ConversationMessage> OfflineHistory::messages(const Rows& rows)
{
    // The messages come in the order in which the rows container iterates; nothing here sorts them
    // by sequence.
    std::vector<ConversationMessage> out;
    out.reserve(rows.size());
    for (const auto& [id, row] : rows)
        out.push_back(row.message);
    return out;
}

// The object must be owned by a shared_ptr from the start: the expiry task takes weak_from_this()
// and the sweeps take shared_from_this().
std::shared_ptr<OfflineHistory> OfflineHistory::create(const RelayConfiguration& account, const QString& keyName,
                                                       const QByteArray& key, const std::optional<QString>& folder,
                                                       Environment environment)
{
    // A folder that is given is used as it stands, even an empty string; the one derived from the
    // key name serves for nullopt alone.
    const QString resolved = folder ? *folder : OfflineHistoryStorage::folder(keyName);
    return std::shared_ptr<OfflineHistory>(new OfflineHistory(account, keyName, key, resolved, std::move(environment)));
}

// The two time sources work together in applyExpirySchedule: currentDate_ tells how far off an
// expiry is, clock_ sleeps for that long. Whoever replaces one in the environment usually has to
// replace the other to match.
OfflineHistory::OfflineHistory(const RelayConfiguration& account, const QString& keyName, const QByteArray& key,
                               const QString& folder, Environment environment)
    : account_(account), keyName_(keyName), clock_(environment.clock ? environment.clock : &ContinuousClock::system()),
      currentDate_(environment.currentDate ? std::move(environment.currentDate)
                                           : [] { return QDateTime::currentDateTimeUtc(); }),
      archive_(folder, key)
{
    // With a single thread the jobs given to the pool run one after another, in the order they
    // were queued.
    worker_.setMaxThreadCount(1);
}

OfflineHistory::~OfflineHistory()
{
    // The expiry task holds a weak pointer, so it may still be asleep when the history goes;
    // cancelling ends its sleep now instead of at the expiry date.
    if (expiryTask_) expiryTask_->cancel();
}

// Accepts new account data for the same stored history. If the key name derived from it differs
// from the one in use, the answer is false and account_ stays as it was; otherwise account_ is
// replaced, with its three peer fields left blank.
bool OfflineHistory::adoptAccount(const RelayConfiguration& account, const DeviceIdentity& identity)
{
    if (keyName(account, identity) != keyName_) return false;
    account_ = account;
    account_.peerID.clear();
    account_.peerKey.clear();
    account_.peerName.clear();
    return true;
}

// ----- Running operations ---------------------------------------------------------------------

QCoro::Task<void> OfflineHistory::onWorker(std::function<void()> job)
{
    // Always resumed from the event loop, also when the worker is done before the wait begins, so
    // the order in which queued requests take their turns never depends on the worker's speed.
    QFutureWatcher<void> watcher;
    // What a job throws is not rethrown by this wait, so a job has to carry its failure out
    // itself, as ThreadRead does with its failure field.
    Completion<> finished;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, [finished]() mutable { finished.resolve(); });
    // The signal is connected before the future is set; in the other order a job that ends quickly
    // could finish before anyone listens, and the wait would not end.
    watcher.setFuture(QtConcurrent::run(&worker_, std::move(job)));
    co_await finished;
}

// Replaces the pending expiry task by one for the earliest date in expiries_. The flag is cleared
// on entry, so several requests made before this call cost one restart.
void OfflineHistory::applyExpirySchedule()
{
    if (!expiryScheduleWanted_) return;
    expiryScheduleWanted_ = false;
    // The old task is cancelled before the table is looked at, so an emptied table leaves no task
    // behind and two tasks never wait side by side.
    if (expiryTask_) {
        expiryTask_->cancel();
        expiryTask_.reset();
    }
    if (expiries_.empty()) return;
    const auto earliest = std::min_element(expiries_.begin(), expiries_.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
    // A date already past gives a negative duration, which is raised to minimumExpiryDelay; a date
    // further off than that minimum is slept out in full.
    const Clock::Duration delay =
        std::max<Clock::Duration>(Clock::durationUntil(currentDate_(), earliest->second), minimumExpiryDelay);
    expiryTask_ = std::make_shared<CancellationSource>();
    // The returned task is dropped on purpose of the flow: a QCoro task starts at once and runs on
    // without its handle. It gets a weak pointer, so waiting does not keep the history alive.
    runExpiryTask(weak_from_this(), *clock_, delay, expiryTask_->token());
}

// The arguments other than the clock are taken by value because the coroutine outlives the call
// that started it. The clock is a reference and has to live as long as the sleep.
QCoro::Task<void> OfflineHistory::runExpiryTask(std::weak_ptr<OfflineHistory> history, Clock& clock,
                                                Clock::Duration delay, CancellationToken cancellation)
{
    try {
        co_await clock.sleep(delay, cancellation);
    } catch (const CancelledError&) {
        co_return;
    }
    // A cancellation can come after the sleep has ended but before this coroutine resumes, so the
    // token is asked once more.
    if (cancellation.isCancelled()) co_return;
    // From here on the token is not looked at. The sweep reschedules the expiry, which cancels
    // this very task's source, and the sweep must still run to its end.
    if (const auto alive = history.lock()) {
        co_await alive->sweepDueThreads();
    }
}

QCoro::Task<void> OfflineHistory::settle()
{
    // An empty job is queued like any other; once it has had its turn, the turns ahead of it are
    // over.
    const auto nothing = []() -> QCoro::Task<void> { co_return; };
    auto turn = executor_.run(nothing);
    co_await std::move(turn);
}

// ----- Loading and saving threads -------------------------------------------------------------

OfflineHistory::SharedThread OfflineHistory::loadThread(const QUuid& id, std::int64_t cutoff, bool warm,
                                                        const QDateTime& now, ThreadRead* read)
{
    // Gives the thread with its cut-off raised to at least the one asked for and expired content
    // pruned. Null means that nothing is stored, the record was invalid or access has ended; a
    // failed read or write throws. The cut-off moves upwards only: with 40 stored, asking for 30
    // leaves 40 and asks for no write, while asking for 55 sets 55 and saves it.
    const auto warmEntry = warmThreads_.find(id);
    if (warmEntry == warmThreads_.end()) {
        ThreadRead ownRead;
        // A record the caller has already read is used as passed in; without one it is read here.
        if (!read) {
            ownRead = readThread(id);
            read = &ownRead;
        }
        // Failure is tested before invalidity because the outcomes differ: a read that failed
        // leaves the record on disk for a later try, whereas an invalid record is removed.
        if (read->failure) std::rethrow_exception(read->failure);
        if (read->invalid) {
            removeThread(id);
            return nullptr;
        }
        if (read->journal) threadFiles_.noteRead(id, *read->journal);
        if (!read->thread) return nullptr;
        // A copy read from disk belongs to this call alone: it is cut and pruned in place.
        Thread& thread = *read->thread;
        // The old value has to be taken before the next line overwrites it, since the comparison
        // below decides whether the thread is saved.
        const std::int64_t oldCutoff = thread.cutoff;
        thread.cutoff = std::max(cutoff, oldCutoff);
        return settleLoaded(std::move(thread), id, oldCutoff < cutoff, warm, now);
    }

    // This refers to the entry inside warmThreads_, so it must not be used after removeThread or
    // keepWarm has touched that table.
    const SharedThread& loaded = warmEntry->second;
    if (loaded->accessUntil && *loaded->accessUntil <= now) {
        removeThread(id);
        return nullptr;
    }
    // The shared copy can be handed out as it is if its cut-off already reaches far enough and no
    // expiry is due. With a warm cut-off of 50, asking for 40 passes this test and asking for 60
    // goes on to the copy below.
    if (loaded->cutoff >= cutoff) {
        const auto due = expiries_.find(id);
        if (due == expiries_.end() || due->second > now) {
            // The warm copy is current.
            SharedThread current = loaded;
            // keepWarm moves the thread to the recent end of the order. Without warm the order
            // stays untouched, so a sweep does not count as use.
            if (warm) keepWarm(current, id);
            return current;
        }
    }
    // The warm object may be in the hands of earlier callers, so the cut is made on a copy.
    Thread thread = *loaded;
    const bool cutoffRose = thread.cutoff < cutoff;
    thread.cutoff = std::max(cutoff, thread.cutoff);
    return settleLoaded(std::move(thread), id, cutoffRose, warm, now);
}

// Finishes a load whose cut-off has already been raised: ends it if access is over, prunes, and
// writes back if something differs from the stored state. An exception from that write reaches the
// caller of loadThread.
OfflineHistory::SharedThread OfflineHistory::settleLoaded(Thread thread, const QUuid& id, bool cutoffRose, bool warm,
                                                          const QDateTime& now)
{
    if (thread.accessUntil && *thread.accessUntil <= now) {
        removeThread(id);
        return nullptr;
    }
    // A risen cut-off is counted apart from the pruning because it must be saved even if it
    // removed no row; otherwise the next read from disk would bring back the lower one.
    const bool pruned = thread.prune(now);
    auto result = std::make_shared<const Thread>(std::move(thread));
    if (pruned || cutoffRose) {
        saveThread(result, id, warm);
    } else {
        noteExpiry(*result, id);
        if (warm) {
            keepWarm(result, id);
            // It is what lies on disk: the next write sends only what changes.
            threadFiles_.noteOnDisk(id, result);
        }
    }
    return result;
}

// The result has two levels: nullopt says that loading failed, a null pointer inside says that
// there is no thread. Callers that start a new thread when none exists must stop at nullopt, or
// they would write an empty one over a record that merely could not be read.
std::optional<OfflineHistory::SharedThread> OfflineHistory::tryLoadThread(const QUuid& id, std::int64_t cutoff,
                                                                          bool warm, const QDateTime& now,
                                                                          const char* purpose, ThreadRead* read)
{
    try {
        return loadThread(id, cutoff, warm, now, read);
    } catch (const std::exception& error) {
        logOfflineHistoryFailure(purpose, error);
        return std::nullopt;
    }
}

// The write comes first and may throw; revision, expiry and warm copy are then left as they were.
void OfflineHistory::saveThread(SharedThread thread, const QUuid& id, bool warm, const Touched* touched)
{
    // A thread that is already warm stays so even if warm is false, since the old copy would
    // otherwise go on being served after the disk has moved on.
    const bool keeps = warm || warmThreads_.contains(id);
    threadFiles_.write(thread, id, keeps, touched);
    threadRevisions_[id] = QUuid::createUuid();
    // This has to come before keepWarm, which may take the pointer away.
    noteExpiry(*thread, id);
    if (keeps) keepWarm(std::move(thread), id);
}

bool OfflineHistory::trySaveThread(Thread thread, const QUuid& id)
{
    try {
        saveThread(std::make_shared<const Thread>(std::move(thread)), id, true);
        return true;
    } catch (const std::exception& error) {
        logOfflineHistoryFailure("Writing a thread", error);
        return false;
    }
}

// The revision is replaced rather than erased, so a caller of restoreNow that still knows the old
// one is told that the thread is gone.
void OfflineHistory::removeThread(const QUuid& id)
{
    threadFiles_.remove(id);
    warmThreads_.erase(id);
    std::erase(warmOrder_, id);
    threadRevisions_[id] = QUuid::createUuid();
    expiries_.erase(id);
    scheduleExpiryTask();
}

// A failed listing is logged and looks to the caller like an empty history. Records whose names
// are not strict UUIDs are passed over.
std::vector<QUuid> OfflineHistory::listStoredThreads() const
{
    QStringList names;
    try {
        names = archive_.recordNames();
    } catch (const std::exception& error) {
        logOfflineHistoryFailure("Listing the threads", error);
    }
    std::vector<QUuid> ids;
    for (const QString& name : names) {
        if (const auto id = parseUuidStrict(QStringView(name))) ids.push_back(*id);
    }
    return ids;
}

// warmOrder_ holds each warm id once, the least recently used in front. If warmLimit were 3 and
// the order A B C, keeping D would drop A, while keeping A would give B C A and drop nothing.
void OfflineHistory::keepWarm(SharedThread thread, const QUuid& id)
{
    warmThreads_[id] = std::move(thread);
    std::erase(warmOrder_, id);
    warmOrder_.push_back(id);
    if (warmOrder_.size() > warmLimit) {
        // The front of warmOrder_ names the thread for both calls, so it is erased last. The
        // stored record is not affected.
        warmThreads_.erase(warmOrder_.front());
        threadFiles_.forgetTexts(warmOrder_.front());
        warmOrder_.erase(warmOrder_.begin());
    }
}

// A revision is made up at the first question and stays until the thread is saved or removed. It
// is random and held in memory, so one known from an earlier instance does not match and leads to
// a full restore.
QUuid OfflineHistory::currentRevision(const QUuid& id)
{
    auto [entry, created] = threadRevisions_.try_emplace(id);
    if (created) entry->second = QUuid::createUuid();
    return entry->second;
}

void OfflineHistory::noteExpiry(const Thread& thread, const QUuid& id)
{
    const std::optional<QDateTime> next = thread.nextExpiry();
    const auto entry = expiries_.find(id);
    const std::optional<QDateTime> recorded =
        entry == expiries_.end() ? std::nullopt : std::optional<QDateTime>(entry->second);
    // An unchanged date, or none before and after, leaves the running task alone; otherwise each
    // load would restart it.
    if (next == recorded) return;
    if (next)
        expiries_[id] = *next;
    else
        expiries_.erase(id);
    scheduleExpiryTask();
}

// Nullopt tells the caller to keep what it has: the history is closed to this thread, loading
// failed, or the known revision is current. A result with a null thread says that nothing is
// stored.
std::optional<OfflineHistory::RestoredThread> OfflineHistory::restoreNow(const QUuid& id, std::int64_t cutoff,
                                                                         const std::optional<QUuid>& knownRevision,
                                                                         const QDateTime& now)
{
    if (invalidated_ || revokedGroups_.contains(id)) return std::nullopt;
    const std::optional<SharedThread> threadResult = tryLoadThread(id, cutoff, true, now, "Restoring a thread");
    if (!threadResult) return std::nullopt;
    const SharedThread& thread = *threadResult;
    // The revision is read after loading, because a load that prunes also saves and so changes it.
    // Read earlier, it would not belong to the thread returned.
    const QUuid revision = currentRevision(id);
    if (knownRevision && *knownRevision == revision) return std::nullopt;
    RestoredThread restored{thread, revision, {}};
    if (thread) restored.orderedMessages = thread->orderedMessages();
    return restored;
}

QCoro::Task<std::optional<OfflineHistory::RestoredThread>>
OfflineHistory::restoreThread(QUuid id, std::int64_t cutoff, std::optional<QUuid> knownRevision)
{
    // The parameters are coroutine copies and the job is awaited here, so capturing them by
    // reference holds; the other operations in this file rely on the same.
    auto result = co_await perform([&](const QDateTime& now) { return restoreNow(id, cutoff, knownRevision, now); });
    co_return result;
}

QCoro::Task<std::vector<QUuid>> OfflineHistory::storedThreadIDs()
{
    auto result = co_await perform(
        [this](const QDateTime&) { return invalidated_ ? std::vector<QUuid>{} : listStoredThreads(); });
    co_return result;
}

// ----- Storing rows and changes ---------------------------------------------------------------

bool OfflineHistory::mayChange(const Thread& thread, const std::vector<Row>& rows, const std::vector<Change>& changes,
                               const StoreOptions& options, const QDateTime& now) const
{
    // Tells beforehand whether storeNow could change anything. It must cover every condition under
    // which storeNow does: one added there and not here would be answered as already stored and
    // lost. A needless true merely costs a copy.
    if (thread.accessUntil != options.accessUntil) return true;
    // Newest first: what a poll brings is at the end of its rows, so the answer is usually found at
    // once rather than after a lookup of every row already stored.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const Row& row = *it;
        const QUuid& id = row.message.id;
        // A waiting change counts even if the row itself is long stored, since storeNow applies it
        // when the row comes by.
        if (pendingDirectChanges_.contains(id)) return true;
        const bool expired = row.message.expiresAt && *row.message.expiresAt <= now;
        if (!thread.rows.contains(id) && !thread.versions.contains(id) && row.message.sequence > thread.cutoff &&
            !expired)
            return true;
    }
    for (const Change& change : changes) {
        const auto recorded = thread.versions.find(change.id);
        // An id without a recorded version counts as 0. With 5 recorded, a change of version 5
        // brings nothing and one of version 6 does.
        if (change.version > (recorded == thread.versions.end() ? 0 : recorded->second)) return true;
    }
    const auto& checkpoint = options.checkpoint;
    return checkpoint && (checkpoint->sequence > thread.sequence || checkpoint->changed > thread.changed ||
                          checkpoint->extraCursor > thread.extraCursor);
}

// True means stored or nothing new to store; false means refused, or that loading or writing
// failed.
bool OfflineHistory::storeNow(const QUuid& id, const std::vector<Row>& rows, const std::vector<Change>& changes,
                              const StoreOptions& options, const QDateTime& now)
{
    if (invalidated_ || revokedGroups_.contains(id) || (options.accessUntil && *options.accessUntil <= now))
        return false;
    const std::optional<SharedThread> loadedResult =
        tryLoadThread(id, options.cutoff, true, now, "Loading a thread to store");
    if (!loadedResult) return false;
    // loadedResult keeps its share of the thread to the end of the function, so the raw pointer in
    // touched.from stays valid even when saving replaces the warm entry.
    const SharedThread& loaded = *loadedResult;
    // A poll that brings nothing new is answered from the loaded copy, without copying it.
    if (loaded && !mayChange(*loaded, rows, changes, options, now)) return true;
    Thread thread;
    // What this store changes, so that only that is compared with the copy on disk.
    Touched touched{.from = loaded.get()};
    // A loaded thread has already taken options.cutoff during the load; a new one has to be given
    // it here, before the rows are tested against it.
    if (loaded)
        thread = *loaded;
    else
        thread.cutoff = options.cutoff;

    bool changed = thread.accessUntil != options.accessUntil;
    thread.accessUntil = options.accessUntil;

    std::vector<QUuid> applied;
    for (const Row& row : rows) {
        const QUuid& messageID = row.message.id;
        const bool expired = row.message.expiresAt && *row.message.expiresAt <= now;
        // An id found in versions is refused although no row exists: that is how a deletion mark
        // keeps a deleted message from returning. A row already held is not replaced. With a
        // cut-off of 100, sequence 100 is refused and 101 taken.
        if (!thread.rows.contains(messageID) && !thread.versions.contains(messageID) &&
            row.message.sequence > thread.cutoff && !expired) {
            thread.rows.emplace(messageID, row);
            touched.messages.insert(messageID);
            changed = true;
        }
        // A direct change can arrive before its message. It is applied right after the row has
        // been added and noted in applied, to be forgotten once the store has succeeded.
        if (const auto pending = pendingDirectChanges_.find(messageID); pending != pendingDirectChanges_.end()) {
            if (thread.apply(pending->second, now)) changed = true;
            touched.messages.insert(messageID);
            applied.push_back(messageID);
        }
    }
    // The changes follow the rows, so that one meant for a row of this same call finds it.
    for (const Change& change : changes) {
        if (thread.apply(change, now)) changed = true;
        touched.messages.insert(change.id);
    }

    if (const auto& checkpoint = options.checkpoint) {
        // Replaces the decorations as a whole instead of merging them. Those of messages without a
        // row are left out, which is why this runs after rows and changes are in place.
        const auto takeDecorations = [&] {
            touched.decorationsReplaced = true;
            thread.extraCursor = checkpoint->extraCursor;
            thread.decorations.clear();
            for (const auto& [messageID, decorations] : checkpoint->decorations) {
                if (thread.rows.contains(messageID)) thread.decorations.emplace(messageID, decorations);
            }
        };
        // Each position moves forward on its own: a thread at sequence 10 and changed 7 meeting a
        // checkpoint of 12 and 5 ends at 12 and 7. Decorations are taken over only with a higher
        // extraCursor.
        if (checkpoint->sequence > thread.sequence || checkpoint->changed > thread.changed) {
            thread.sequence = std::max(thread.sequence, checkpoint->sequence);
            thread.changed = std::max(thread.changed, checkpoint->changed);
            if (checkpoint->extraCursor > thread.extraCursor) takeDecorations();
            changed = true;
        } else if (checkpoint->extraCursor > thread.extraCursor) {
            takeDecorations();
            changed = true;
        }
    }

    if (changed) {
        try {
            saveThread(std::make_shared<const Thread>(std::move(thread)), id, true, &touched);
        } catch (const std::exception& error) {
            // The old record stays, and so do the pending changes: the next call redoes the work.
            logOfflineHistoryFailure("Storing a thread", error);
            return false;
        }
    }
    // This is reached after a successful save or when nothing changed, so a waiting change that
    // brought nothing new is dropped here too.
    for (const QUuid& messageID : applied)
        pendingDirectChanges_.erase(messageID);
    return true;
}

QCoro::Task<bool> OfflineHistory::store(QUuid thread, std::vector<Row> rows, std::vector<Change> changes,
                                        StoreOptions options)
{
    auto result = co_await perform([&](const QDateTime& now) { return storeNow(thread, rows, changes, options, now); });
    co_return result;
}

// ----- Direct changes, deletions and cut-offs -------------------------------------------------

void OfflineHistory::applyDirectChangesNow(const std::vector<Change>& changes, const QDateTime& now)
{
    // Records each change as pending first, then applies it to the stored threads that hold its
    // message. What finds no row stays pending until storeNow brings that row.
    if (invalidated_ || changes.empty()) return;
    for (const Change& change : changes) {
        const auto pending = pendingDirectChanges_.find(change.id);
        const std::int64_t known = pending == pendingDirectChanges_.end() ? 0 : pending->second.version;
        // The higher version wins: with 3 pending, a 2 is ignored and a 4 takes its place.
        if (change.version > known) pendingDirectChanges_.insert_or_assign(change.id, change);
    }
    // The threads are loaded without being kept warm, as a walk through all of them would push out
    // the ones in use. A cut-off of 0 asks for no cut beyond the stored one.
    for (const QUuid& id : listStoredThreads()) {
        if (revokedGroups_.contains(id)) continue;
        const SharedThread loaded = tryLoadThread(id, 0, false, now, "Loading a thread for changes").value_or(nullptr);
        if (!loaded) continue;
        std::vector<const Change*> selected;
        for (const Change& change : changes) {
            if (loaded->rows.contains(change.id)) selected.push_back(&change);
        }
        if (selected.empty()) continue;
        Thread thread = *loaded;
        bool applied = false;
        // apply stands on the left of the || so that it runs for each change; the other way round,
        // the first success would skip the rest.
        for (const Change* change : selected)
            applied = thread.apply(*change, now) || applied;
        if (!applied) continue;
        try {
            saveThread(std::make_shared<const Thread>(std::move(thread)), id, false);
        } catch (const std::exception& error) {
            logOfflineHistoryFailure("Writing changes", error);
            continue;
        }
        // The pending entries go after the write, so a failed write leaves them for a later
        // storeNow.
        for (const Change* change : selected)
            pendingDirectChanges_.erase(change->id);
    }
}

QCoro::Task<void> OfflineHistory::applyDirectChanges(std::vector<Change> changes)
{
    co_await perform([&](const QDateTime& now) { applyDirectChangesNow(changes, now); });
}

void OfflineHistory::removeMessagesNow(const std::set<QUuid>& messages, const QUuid& id, const QDateTime& now)
{
    if (messages.empty() || invalidated_ || revokedGroups_.contains(id)) return;
    const SharedThread loaded = tryLoadThread(id, 0, true, now, "Loading a thread for removals").value_or(nullptr);
    if (!loaded) return;
    Thread thread = *loaded;
    for (const QUuid& message : messages) {
        // A message the thread does not hold is skipped without a mark, unlike in
        // deleteMessageNow, which marks it in any case.
        if (thread.rows.erase(message) == 0) continue;
        thread.decorations.erase(message);
        // The mark stays in versions after the row is gone, and storeNow refuses rows whose id is
        // found there.
        thread.versions[message] = Thread::deletionMark;
    }
    trySaveThread(std::move(thread), id);
}

QCoro::Task<void> OfflineHistory::removeMessages(std::set<QUuid> messages, QUuid thread)
{
    co_await perform([&](const QDateTime& now) { removeMessagesNow(messages, thread, now); });
}

void OfflineHistory::deleteMessageNow(const QUuid& message, const QUuid& id, const QDateTime& now)
{
    if (invalidated_ || revokedGroups_.contains(id)) return;
    const std::optional<SharedThread> loadedResult = tryLoadThread(id, 0, true, now, "Loading a thread for a deletion");
    if (!loadedResult) return;
    const SharedThread& loaded = *loadedResult;
    // If nothing is stored, a new thread is written just to hold the mark, so the message is
    // refused should it arrive later.
    Thread thread = loaded ? *loaded : Thread{};
    thread.rows.erase(message);
    thread.decorations.erase(message);
    thread.versions[message] = Thread::deletionMark;
    trySaveThread(std::move(thread), id);
}

QCoro::Task<void> OfflineHistory::deleteMessage(QUuid message, QUuid thread)
{
    co_await perform([&](const QDateTime& now) { deleteMessageNow(message, thread, now); });
}

void OfflineHistory::clearThreadNow(const QUuid& id, std::int64_t through, const QDateTime& now)
{
    if (invalidated_) return;
    // Passing through as the cut-off makes the load itself do the clearing and the saving.
    const std::optional<SharedThread> loadedResult = tryLoadThread(id, through, true, now, "Loading a thread to clear");
    if (!loadedResult) return;
    const SharedThread& loaded = *loadedResult;
    // A stored thread took the cut-off while loading.
    if (loaded) return;
    // Without a stored thread the cut-off still has to be remembered. After clearing through 80, a
    // later store refuses sequence 75 and takes 81.
    Thread empty;
    empty.cutoff = through;
    trySaveThread(std::move(empty), id);
}

QCoro::Task<void> OfflineHistory::clearThread(QUuid thread, std::int64_t through)
{
    co_await perform([&](const QDateTime& now) { clearThreadNow(thread, through, now); });
}

// ----- Outbox, directory, identities ---------------------------------------------------------

QCoro::Task<bool> OfflineHistory::writeOutbox(QUuid peer, ConversationOutbox outbox)
{
    // invalidated_ is tested inside the turn, not before it, because an invalidation may be
    // waiting ahead in the queue. The other account records are handled the same way.
    auto result =
        co_await perform([&](const QDateTime&) { return !invalidated_ && accountRecords_.writeOutbox(peer, outbox); });
    co_return result;
}

QCoro::Task<std::optional<ConversationOutbox>> OfflineHistory::readOutbox(QUuid peer)
{
    auto result = co_await perform([&](const QDateTime&) -> std::optional<ConversationOutbox> {
        return invalidated_ ? std::nullopt : accountRecords_.readOutbox(peer);
    });
    co_return result;
}

QCoro::Task<void> OfflineHistory::removeOutbox(QUuid peer)
{
    co_await perform([&](const QDateTime&) {
        if (!invalidated_) accountRecords_.removeOutbox(peer);
    });
}

QCoro::Task<std::vector<QUuid>> OfflineHistory::outboxPeers()
{
    auto result = co_await perform(
        [this](const QDateTime&) { return invalidated_ ? std::vector<QUuid>{} : accountRecords_.outboxPeers(); });
    co_return result;
}

QCoro::Task<void> OfflineHistory::saveDirectory(QString pseudo, std::vector<FriendStatus::Stopped> stopped,
                                                std::vector<VerifiedGroup> groups)
{
    co_await perform([&](const QDateTime&) {
        if (!invalidated_) accountRecords_.saveDirectory(Directory{pseudo, stopped, groups});
    });
}

QCoro::Task<std::optional<OfflineHistory::Directory>> OfflineHistory::loadDirectory()
{
    auto result = co_await perform([this](const QDateTime&) -> std::optional<Directory> {
        return invalidated_ ? std::nullopt : accountRecords_.loadDirectory();
    });
    co_return result;
}

QCoro::Task<std::optional<OfflineHistory::ProfileIdentities>> OfflineHistory::currentProfileIdentities()
{
    auto result = co_await perform([this](const QDateTime&) -> std::optional<ProfileIdentities> {
        return invalidated_ ? std::nullopt : accountRecords_.currentIdentities();
    });
    co_return result;
}

QCoro::Task<std::optional<OfflineHistory::ProfileIdentities>>
OfflineHistory::updateProfileIdentities(std::map<QUuid, std::optional<DeviceProfile>> profiles, std::set<QUuid> keeping)
{
    auto result = co_await perform([&](const QDateTime&) -> std::optional<ProfileIdentities> {
        return invalidated_ ? std::nullopt : accountRecords_.updateIdentities(profiles, keeping);
    });
    co_return result;
}

QCoro::Task<void> OfflineHistory::updateRevokedGroups(std::set<QUuid> active, std::set<QUuid> revoked)
{
    co_await perform([&](const QDateTime&) {
        if (invalidated_) return;
        // Active groups are taken out first, so a group named in both sets ends up revoked. Groups
        // named in neither keep their earlier state.
        for (const QUuid& group : active)
            revokedGroups_.erase(group);
        revokedGroups_.insert(revoked.begin(), revoked.end());
        // The stored thread goes as well, and storeNow refuses the group until it is named active
        // again.
        for (const QUuid& group : revoked)
            removeThread(group);
    });
}

// ----- Expiry and invalidation ----------------------------------------------------------------

bool OfflineHistory::sweepOne(const QUuid& id, const QDateTime& now)
{
    // False tells sweepThreads to stop, as there is nothing left to sweep.
    if (invalidated_) return false;
    // Loading is the sweep: it prunes what is due, saves and notes the next date. If no thread
    // comes back, or loading failed, the entry is dropped, since its overdue date would otherwise
    // start the expiry task again and again.
    if (!tryLoadThread(id, 0, false, now, "Sweeping a thread").value_or(nullptr)) expiries_.erase(id);
    return true;
}

QCoro::Task<void> OfflineHistory::sweepThreads(std::vector<QUuid> ids)
{
    // Holds the object across the waits below, in case the last outside owner lets go meanwhile.
    const auto self = shared_from_this();
    for (const QUuid& id : ids) {
        // Each thread is its own turn on the executor: requests that came meanwhile go first.
        const bool goOn = co_await perform([&](const QDateTime& now) { return sweepOne(id, now); });
        if (!goOn) co_return;
    }
    // sweepOne can erase an entry without asking for a new schedule, so one is requested at the
    // end for the dates that remain.
    co_await perform([this](const QDateTime&) {
        if (!invalidated_) scheduleExpiryTask();
    });
}

QCoro::Task<void> OfflineHistory::sweepDueThreads()
{
    const auto self = shared_from_this();
    // The due ids are copied out in one turn because the sweep changes expiries_ as it goes. A
    // date equal to now is due, as it is in loadThread.
    std::vector<QUuid> due = co_await perform([this](const QDateTime& now) {
        std::vector<QUuid> ids;
        if (invalidated_) return ids;
        for (const auto& [id, date] : expiries_) {
            if (date <= now) ids.push_back(id);
        }
        return ids;
    });
    co_await sweepThreads(std::move(due));
}

void OfflineHistory::invalidateNow()
{
    // Nothing in these functions resets the flag, so the object stays closed even if erasing the
    // files fails below.
    invalidated_ = true;
    accountRecords_.forget();
    warmThreads_.clear();
    warmOrder_.clear();
    threadFiles_.clear();
    threadRevisions_.clear();
    // With the table empty the schedule cancels the pending task and starts none.
    expiries_.clear();
    scheduleExpiryTask();
    pendingDirectChanges_.clear();
    // The folder can come from the caller of create, and removeAll is meant for a whole history,
    // so the folder is checked first. If it is refused, the files stay, but the tables in memory
    // are already empty.
    if (!OfflineHistoryStorage::isErasableFolder(archive_.folder())) {
        qCWarning(lcOfflineHistory, "Refused to erase a folder that is not an offline history folder");
        return;
    }
    try {
        archive_.removeAll();
    } catch (const std::exception& error) {
        logOfflineHistoryFailure("Erasing the offline history", error);
    }
}

QCoro::Task<void> OfflineHistory::invalidate()
{
    co_await perform([this](const QDateTime&) { invalidateNow(); });
}

QCoro::Task<OfflineHistory::State> OfflineHistory::state()
{
    auto result = co_await perform([this](const QDateTime&) {
        // The tables are gathered within one turn, so they belong to the same moment and no
        // operation is half done between them.
        return State{invalidated_,
                     warmOrder_,
                     threadRevisions_,
                     expiries_,
                     pendingDirectChanges_,
                     revokedGroups_,
                     accountRecords_.cachedIdentities()};
    });
    co_return result;
}

} // namespace zelvo
