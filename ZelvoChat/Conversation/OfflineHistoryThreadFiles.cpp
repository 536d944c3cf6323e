#include "ZelvoChat/Conversation/OfflineHistoryThreadFiles.h"

#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Conversation/OfflineHistoryJournal.h"
#include "ZelvoChat/Conversation/OfflineHistoryStorage.h"

#include <QStringList>

#include <algorithm>

namespace zelvo {

using parlume::OfflineArchive;

namespace {

// A thread's whole record is named by its id in upper-case UUID text.
QString recordName(const QUuid& id)
{
    return parlume::uuidText(id);
}

} // namespace

OfflineHistoryThreadFiles::Read OfflineHistoryThreadFiles::read(const QUuid& id) const
{
    Read read;
    const QString name = recordName(id);
    try {
        auto stored = readJournaledThread(archive_, name);
        if (!stored) return read;
        read.thread = std::move(stored->thread);
        read.journal = JournalState{.folded = stored->folded, .last = stored->last, .broken = stored->broken};
    } catch (const OfflineArchive::InvalidRecord&) {
        read.invalid = true;
    } catch (...) {
        read.failure = std::current_exception();
    }
    return read;
}

void OfflineHistoryThreadFiles::write(SharedThread thread, const QUuid& id, bool keeps, const Touched* touched)
{
    const QString name = recordName(id);
    const auto known = encodedRows_.find(id);
    const auto journal = journals_.find(id);
    // What is on disk is known (the copy last written, and where its journal stands): only what
    // changed since goes out, as the journal's next entry.
    if (known != encodedRows_.end() && journal != journals_.end() && !journal->second.broken &&
        journal->second.last - journal->second.folded < journalLimit) {
        // A store that names what it touched in the very copy on disk is compared on those alone.
        const Thread& onDisk = *known->second.source;
        OfflineHistoryThreadDelta delta =
            touched && touched->from == &onDisk
                ? OfflineHistoryThreadDelta::between(onDisk, *thread, touched->messages, touched->decorationsReplaced)
                : OfflineHistoryThreadDelta::between(onDisk, *thread);
        if (delta.entryCount() <= std::max(journalMinimum, thread->rows.size() / 4)) {
            archive_.write(delta, journalRecord(name, journal->second.last + 1));
            ++journal->second.last;
            // The texts of the rows it changed are encoded afresh when the journal is folded.
            auto& texts = known->second.texts;
            for (const auto& [message, row] : delta.rows)
                texts.erase(message);
            for (const QUuid& message : delta.removedRows)
                texts.erase(message);
            if (keeps)
                known->second.source = std::move(thread);
            else
                encodedRows_.erase(known);
            return;
        }
    }

    // The rows come in key order, which the earlier copy and its texts keep too: one walk through
    // each finds a row's earlier text, without a lookup per row.
    const bool reuse = known != encodedRows_.end();
    std::map<QUuid, OfflineHistoryRow>::const_iterator before, beforeEnd;
    std::map<QUuid, QByteArray>::const_iterator written, writtenEnd;
    if (reuse) {
        before = known->second.source->rows.begin();
        beforeEnd = known->second.source->rows.end();
        written = known->second.texts.begin();
        writtenEnd = known->second.texts.end();
    }
    const auto precedes = thread->rows.key_comp();
    std::map<QUuid, QByteArray> texts;
    // The whole record folds every entry written so far; those it finds on disk beside a journal
    // it does not know of too.
    std::optional<JournalState> folding;
    std::int64_t folded = 0;
    if (journal != journals_.end() && !journal->second.broken) {
        folding = journal->second;
        folded = journal->second.last;
    } else {
        for (const std::int64_t entry : listJournalEntries(id))
            folded = std::max(folded, entry);
    }
    const QByteArray json = encodeThread(
        *thread,
        [&](const QUuid& message, const OfflineHistoryRow& row) {
            QByteArray text;
            if (reuse) {
                while (before != beforeEnd && precedes(before->first, message))
                    ++before;
                while (written != writtenEnd && precedes(written->first, message))
                    ++written;
                if (before != beforeEnd && before->first == message && written != writtenEnd &&
                    written->first == message && before->second == row)
                    text = written->second;
            }
            if (text.isNull()) text = parlume::encodeJson(row);
            texts.emplace_hint(texts.end(), message, text);
            return text;
        },
        folded);
    archive_.writeJson(json, name);
    journals_[id] = JournalState{.folded = folded, .last = folded};
    removeJournalEntries(id, folding);
    if (keeps) encodedRows_.insert_or_assign(id, EncodedRows{std::move(thread), std::move(texts)});
}

void OfflineHistoryThreadFiles::remove(const QUuid& id)
{
    try {
        archive_.remove(recordName(id));
    } catch (const std::exception& error) {
        logOfflineHistoryFailure("Removing a thread", error);
    }
    const auto journal = journals_.find(id);
    std::optional<JournalState> known;
    if (journal != journals_.end() && !journal->second.broken) known = journal->second;
    journals_.erase(id);
    // Without the whole record its entries are leftovers; a thread stored again starts afresh.
    removeJournalEntries(id, known);
    encodedRows_.erase(id);
}

void OfflineHistoryThreadFiles::clear()
{
    encodedRows_.clear();
    journals_.clear();
}

std::vector<std::int64_t> OfflineHistoryThreadFiles::listJournalEntries(const QUuid& id) const
{
    std::vector<std::int64_t> entries;
    const QString name = recordName(id);
    try {
        for (const QString& record : archive_.recordNames())
            if (const auto entry = journalEntry(name, record)) entries.push_back(*entry);
    } catch (const std::exception& error) {
        logOfflineHistoryFailure("Listing a journal", error);
    }
    return entries;
}

void OfflineHistoryThreadFiles::removeJournalEntries(const QUuid& id, const std::optional<JournalState>& journal)
{
    const QString name = recordName(id);
    std::vector<std::int64_t> entries;
    if (journal) {
        for (std::int64_t entry = journal->folded + 1; entry <= journal->last; ++entry)
            entries.push_back(entry);
    } else {
        entries = listJournalEntries(id);
    }
    try {
        for (const std::int64_t entry : entries)
            archive_.remove(journalRecord(name, entry));
    } catch (const std::exception& error) {
        // Folded already, a leftover entry counts for nothing; a later folding clears it.
        logOfflineHistoryFailure("Removing a journal entry", error);
        if (const auto state = journals_.find(id); state != journals_.end()) state->second.broken = true;
    }
}

} // namespace zelvo
