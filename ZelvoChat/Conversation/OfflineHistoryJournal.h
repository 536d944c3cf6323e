#pragma once

// A stored thread kept as one whole record and a journal of the changes written since: a poll that
// adds one message to a long conversation writes that message, not the conversation again.
//
// The whole record is the thread's JSON (OfflineHistoryRecords.h) with one more key, "journal":
// the number of the last journal entry folded into it (absent: 0). Entry n is the record named
// after the thread, a dot and n in decimal, and holds what entry n changed:
//     {"rows": [ID, row, ...], "removedRows": [ID, ...],
//      "decorations": [ID, decorations, ...], "removedDecorations": [ID, ...],
//      "versions": [ID, n, ...], "removedVersions": [ID, ...],
//      "sequence": n, "changed": n, "extraCursor": n, "cutoff": n, "accessUntil": date}
// "accessUntil" is left out when absent. A reader applies the entries that follow the folded one,
// in order, up to the first that is missing; entries at or below the folded number are leftovers
// of a folding cut short and count for nothing.

#include "ParlumeCore/Archive/OfflineArchive.h"
#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace zelvo {

// What one journal entry changes in a thread: entries set or removed in each map, and the scalar
// fields as they are after it.
struct OfflineHistoryThreadDelta {
    std::map<QUuid, OfflineHistoryRow> rows;
    std::vector<QUuid> removedRows;
    std::map<QUuid, MessageDecorations> decorations;
    std::vector<QUuid> removedDecorations;
    std::map<QUuid, std::int64_t> versions;
    std::vector<QUuid> removedVersions;
    std::int64_t sequence = 0;
    std::int64_t changed = 0;
    std::int64_t extraCursor = 0;
    std::int64_t cutoff = 0;
    std::optional<QDateTime> accessUntil;

    bool operator==(const OfflineHistoryThreadDelta&) const = default;

    // What turns `before` into `after`. One walk through each map, in key order.
    static OfflineHistoryThreadDelta between(const OfflineHistoryThread& before, const OfflineHistoryThread& after);
    // The same when `after` differs from `before` only in the entries of the messages `touched`
    // (and in its decorations as a whole when `decorationsReplaced`): only those are compared.
    static OfflineHistoryThreadDelta between(const OfflineHistoryThread& before, const OfflineHistoryThread& after,
                                             const std::set<QUuid>& touched, bool decorationsReplaced);
    // How many map entries it sets or removes.
    std::size_t entryCount() const;
    void applyTo(OfflineHistoryThread& thread) const;
};

void to_json(parlume::Json& j, const OfflineHistoryThreadDelta& delta);
void from_json(const parlume::Json& j, OfflineHistoryThreadDelta& delta);

// The whole record of a thread as read: the thread and the last journal entry folded into it.
struct OfflineHistoryStoredThread {
    OfflineHistoryThread thread;
    std::int64_t journal = 0;
};

void from_json(const parlume::Json& j, OfflineHistoryStoredThread& stored);

// The record of journal entry `entry` of the thread whose whole record is `threadRecord`.
QString journalRecord(const QString& threadRecord, std::int64_t entry);
// The entry number of `name` when it is a journal record of `threadRecord`.
std::optional<std::int64_t> journalEntry(const QString& threadRecord, const QString& name);

// A thread as it lies on disk: its whole record with the journal entries after it applied, the
// last entry folded into the record, the last one applied, and whether an entry did not open (what
// came before it stands). None when no record exists; throws what the archive throws for the
// whole record (OfflineArchive::InvalidRecord when it does not open).
struct OfflineHistoryJournaledThread {
    OfflineHistoryThread thread;
    std::int64_t folded = 0;
    std::int64_t last = 0;
    bool broken = false;
};
std::optional<OfflineHistoryJournaledThread> readJournaledThread(const parlume::OfflineArchive& archive,
                                                                 const QString& threadRecord);

} // namespace zelvo

// A whole record is read at every start and most of it may be decorations: they are read as the
// parser walks them, the rest of the record through the document tree.
template <>
struct parlume::JsonText<zelvo::OfflineHistoryStoredThread> {
    static zelvo::OfflineHistoryStoredThread decode(QByteArrayView text);
};
