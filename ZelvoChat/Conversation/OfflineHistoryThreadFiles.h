#pragma once

// The records of an offline history's threads on disk: each thread's whole record and the journal
// of what was written since (OfflineHistoryJournal.h). It reads a thread with its journal applied,
// writes what changed since the copy last written as the journal's next entry, folds the journal
// into a whole record once it grew long or a change is large, and removes a thread with its
// entries. It knows where each journal stands and, for the threads kept warm, the text of each row
// as last written, so that a store adding one message to a long conversation encodes that message
// alone. Works on the history's worker thread, inside the history's operations; read() touches no
// state and may run for several threads side by side.

#include "ParlumeCore/Archive/OfflineArchive.h"
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"

#include <QByteArray>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zelvo {

class OfflineHistoryThreadFiles {
public:
    using Thread = OfflineHistoryThread;
    using SharedThread = std::shared_ptr<const Thread>;

    // A thread's journal is folded into its whole record once it holds this many entries, and a
    // change of more than a quarter of its rows (at least this many entries) is written whole.
    static constexpr std::int64_t journalLimit = 64;
    static constexpr std::size_t journalMinimum = 16;

    // Where a thread's journal stands on disk: the last entry folded into the whole record and the
    // last one written. Unknown (no entry in the table) until the thread was read or written here.
    struct JournalState {
        std::int64_t folded = 0;
        std::int64_t last = 0;
        // An entry did not open: the next write folds everything and clears the entries it finds.
        bool broken = false;
    };
    // A thread's record as read and opened, before anything is settled.
    struct Read {
        std::optional<Thread> thread;
        // The record does not open or decode.
        bool invalid = false;
        std::exception_ptr failure;
        std::optional<JournalState> journal;
    };
    // What a store changed in the copy it loaded: only those entries are compared with what
    // lies on disk.
    struct Touched {
        // The copy the change was made from.
        const Thread* from = nullptr;
        std::set<QUuid> messages;
        bool decorationsReplaced = false;
    };

    explicit OfflineHistoryThreadFiles(parlume::OfflineArchive& archive) : archive_(archive) {}
    OfflineHistoryThreadFiles(const OfflineHistoryThreadFiles&) = delete;
    OfflineHistoryThreadFiles& operator=(const OfflineHistoryThreadFiles&) = delete;

    Read read(const QUuid& id) const;
    // The journal of a thread stands as `read` found it.
    void noteRead(const QUuid& id, const JournalState& journal) { journals_[id] = journal; }
    // `thread` is what lies on disk, unchanged since it was read: the next write sends only what
    // changes.
    void noteOnDisk(const QUuid& id, SharedThread thread) { encodedRows_.try_emplace(id, EncodedRows{thread, {}}); }
    // Writes `thread`; `keeps`: the thread stays warm, and its texts with it. Throws what the
    // archive throws, and then has changed nothing.
    void write(SharedThread thread, const QUuid& id, bool keeps, const Touched* touched);
    // Removes the thread's record and its journal; a failure is logged.
    void remove(const QUuid& id);
    // The thread left the warm cache.
    void forgetTexts(const QUuid& id) { encodedRows_.erase(id); }
    // The history was erased.
    void clear();

private:
    // The journal entries of a thread on disk, found by listing the folder.
    std::vector<std::int64_t> listJournalEntries(const QUuid& id) const;
    // Removes the journal entries of a thread after `journal` folded them (all of them, found by
    // listing the folder, when its state is unknown or broken).
    void removeJournalEntries(const QUuid& id, const std::optional<JournalState>& journal);

    parlume::OfflineArchive& archive_;
    // The text of each row of a warm thread as last written, and the thread it was written from.
    struct EncodedRows {
        SharedThread source;
        std::map<QUuid, QByteArray> texts;
    };
    std::map<QUuid, EncodedRows> encodedRows_;
    std::map<QUuid, JournalState> journals_;
};

} // namespace zelvo
