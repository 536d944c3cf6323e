/*
 * Records changes to a history thread as deltas and rebuilds the thread from a whole record and
 * the numbered deltas that follow it. A delta holds the entries set and removed between two states
 * plus the thread's scalar fields, and applying it to the first state gives the second. Because
 * each delta builds on the one before, they are replayed in order and the replay stops at a gap. A
 * whole record is decoded from parse events, with its decorations going straight to a typed reader
 * while the rest builds a JSON tree.
 */
#include "ZelvoChat/Conversation/OfflineHistoryJournal.h"

#include "ParlumeCore/Codec/JsonEventReader.h"
#include "ZelvoChat/Conversation/MessageDecorationsEvents.h"

#include <algorithm>

namespace zelvo {

using namespace parlume;

namespace {

// Walks two maps in key order: what `after` sets that `before` lacks or holds otherwise, and
// what `before` holds that `after` lacks.
template <typename Value>
void compare(const std::map<QUuid, Value>& before, const std::map<QUuid, Value>& after, std::map<QUuid, Value>& set,
             std::vector<QUuid>& removed)
{
    // The map's own ordering decides which side is behind, so the walk agrees with the iteration
    // order. For ids 1, 2 before and 2, 3 after: 1 is removed, 2 is compared by value and 3 is
    // set.
    const auto precedes = before.key_comp();
    auto b = before.begin();
    auto a = after.begin();
    while (b != before.end() || a != after.end()) {
        if (a == after.end() || (b != before.end() && precedes(b->first, a->first))) {
            removed.push_back(b->first);
            ++b;
        } else if (b == before.end() || precedes(a->first, b->first)) {
            // Ids arrive in ascending order, so the end is the right hint and the insertion needs
            // no search.
            set.emplace_hint(set.end(), a->first, a->second);
            ++a;
        } else {
            if (!(b->second == a->second)) set.emplace_hint(set.end(), a->first, a->second);
            ++a;
            ++b;
        }
    }
}

// The entry of each touched id, compared alone.
template <typename Value>
void compareTouched(const std::map<QUuid, Value>& before, const std::map<QUuid, Value>& after,
                    const std::set<QUuid>& touched, std::map<QUuid, Value>& set, std::vector<QUuid>& removed)
{
    // The cost follows the number of touched ids, not the size of the maps. A changed id that is
    // missing from `touched` does not reach the delta, so the caller has to name each one. An id
    // found in neither map adds nothing.
    for (const QUuid& id : touched) {
        const auto b = before.find(id);
        const auto a = after.find(id);
        if (a == after.end()) {
            if (b != before.end()) removed.push_back(id);
        } else if (b == before.end() || !(b->second == a->second)) {
            set.emplace(id, a->second);
        }
    }
}

template <typename Value>
void applyEntries(std::map<QUuid, Value>& map, const std::map<QUuid, Value>& set, const std::vector<QUuid>& removed)
{
    // Removals run first, so an id listed in both places ends up set. Deltas made by the
    // comparisons above never list one twice.
    for (const QUuid& id : removed)
        map.erase(id);
    for (const auto& [id, value] : set)
        map.insert_or_assign(id, value);
}

// The fields a delta carries as they are after it.
void takeScalars(const OfflineHistoryThread& after, OfflineHistoryThreadDelta& delta)
{
    // These are copied even when unchanged, which lets applyTo() assign them without a test. A
    // field added here needs its counterpart in applyTo() and in both JSON functions.
    delta.sequence = after.sequence;
    delta.changed = after.changed;
    delta.extraCursor = after.extraCursor;
    delta.cutoff = after.cutoff;
    delta.accessUntil = after.accessUntil;
}

} // namespace

OfflineHistoryThreadDelta OfflineHistoryThreadDelta::between(const OfflineHistoryThread& before,
                                                             const OfflineHistoryThread& after)
{
    OfflineHistoryThreadDelta delta;
    compare(before.rows, after.rows, delta.rows, delta.removedRows);
    compare(before.decorations, after.decorations, delta.decorations, delta.removedDecorations);
    compare(before.versions, after.versions, delta.versions, delta.removedVersions);
    takeScalars(after, delta);
    return delta;
}

OfflineHistoryThreadDelta OfflineHistoryThreadDelta::between(const OfflineHistoryThread& before,
                                                             const OfflineHistoryThread& after,
                                                             const std::set<QUuid>& touched, bool decorationsReplaced)
{
    OfflineHistoryThreadDelta delta;
    compareTouched(before.rows, after.rows, touched, delta.rows, delta.removedRows);
    // When the decorations were replaced as a whole, `touched` need not cover them, so they get
    // the full walk; rows and versions still rely on `touched`.
    if (decorationsReplaced)
        compare(before.decorations, after.decorations, delta.decorations, delta.removedDecorations);
    else
        compareTouched(before.decorations, after.decorations, touched, delta.decorations, delta.removedDecorations);
    compareTouched(before.versions, after.versions, touched, delta.versions, delta.removedVersions);
    takeScalars(after, delta);
    return delta;
}

std::size_t OfflineHistoryThreadDelta::entryCount() const
{
    // The scalar fields are not counted: a delta with 0 entries can still move the sequence or the
    // cutoff.
    return rows.size() + removedRows.size() + decorations.size() + removedDecorations.size() + versions.size() +
           removedVersions.size();
}

// The thread has to be in the state the delta was taken from, or entries that differed beforehand
// stay wrong. Entries carry whole values, so applying the same delta twice in a row changes
// nothing more.
void OfflineHistoryThreadDelta::applyTo(OfflineHistoryThread& thread) const
{
    applyEntries(thread.rows, rows, removedRows);
    applyEntries(thread.decorations, decorations, removedDecorations);
    applyEntries(thread.versions, versions, removedVersions);
    thread.sequence = sequence;
    thread.changed = changed;
    thread.extraCursor = extraCursor;
    thread.cutoff = cutoff;
    thread.accessUntil = accessUntil;
}

void to_json(Json& j, const OfflineHistoryThreadDelta& delta)
{
    put(j, "rows", delta.rows);
    put(j, "removedRows", delta.removedRows);
    put(j, "decorations", delta.decorations);
    put(j, "removedDecorations", delta.removedDecorations);
    put(j, "versions", delta.versions);
    put(j, "removedVersions", delta.removedVersions);
    put(j, "sequence", delta.sequence);
    put(j, "changed", delta.changed);
    put(j, "extraCursor", delta.extraCursor);
    put(j, "cutoff", delta.cutoff);
    writeOptionalReferenceDate(j, "accessUntil", delta.accessUntil);
}

// The keys must match those of to_json. All but "accessUntil" are read as required, so a field
// added later needs an optional read if stored entries without it are still to decode.
void from_json(const Json& j, OfflineHistoryThreadDelta& delta)
{
    delta.rows = required<std::map<QUuid, OfflineHistoryRow>>(j, "rows");
    delta.removedRows = required<std::vector<QUuid>>(j, "removedRows");
    delta.decorations = required<std::map<QUuid, MessageDecorations>>(j, "decorations");
    delta.removedDecorations = required<std::vector<QUuid>>(j, "removedDecorations");
    delta.versions = required<std::map<QUuid, std::int64_t>>(j, "versions");
    delta.removedVersions = required<std::vector<QUuid>>(j, "removedVersions");
    delta.sequence = required<std::int64_t>(j, "sequence");
    delta.changed = required<std::int64_t>(j, "changed");
    delta.extraCursor = required<std::int64_t>(j, "extraCursor");
    delta.cutoff = required<std::int64_t>(j, "cutoff");
    delta.accessUntil = readOptionalReferenceDate(j, "accessUntil");
}

void from_json(const Json& j, OfflineHistoryStoredThread& stored)
{
    from_json(j, stored.thread);
    // A record without a journal number counts as 0, so its first entry is number 1.
    // readJournaledThread() counts up from this value, hence the refusal of negative ones.
    stored.journal = optional<std::int64_t>(j, "journal").value_or(0);
    if (stored.journal < 0) throw DecodingError::invalid("a negative journal entry");
}

namespace {

// The events of a whole record: those of its "decorations" go to their own reader, every other
// one into the document tree of the rest.
class StoredThreadEvents {
public:
    // The tree builder writes into document_ and keeps pointers into it, so this object must stay
    // where it was built. With false it reports a parse error by its return value instead of
    // throwing.
    StoredThreadEvents() : tree_(document_, false) {}

    // The record, once the text was read to its end.
    OfflineHistoryStoredThread take()
    {
        // A fault in the decorations waits until here, so malformed text further on is reported
        // first and a later "decorations" key can still replace the faulty value.
        if (fault_) throw fault_->underKey("decorations");
        // The tree never received this value, so an empty array stands in for it while the rest is
        // decoded, and the map read separately is moved in afterwards. If the key was absent or
        // null nothing is added, and the decoder finds it missing.
        if (decorationsPresent_ && document_.is_object()) document_["decorations"] = Json::array();
        OfflineHistoryStoredThread stored = Codec<OfflineHistoryStoredThread>::decode(document_);
        stored.thread.decorations = std::move(decorations_);
        return stored;
    }

    bool null()
    {
        if (awaitingDecorations_) {
            // A null required key counts as missing.
            awaitingDecorations_ = false;
            // Clears what an earlier "decorations" key in the same object left, its fault
            // included, since the later key stands.
            decorationsPresent_ = false;
            fault_.reset();
            decorations_.clear();
            return true;
        }
        return forward([](auto& to) { return to.null(); });
    }
    bool boolean(bool v)
    {
        return forward([v](auto& to) { return to.boolean(v); });
    }
    bool number_integer(std::int64_t v)
    {
        return forward([v](auto& to) { return to.number_integer(v); });
    }
    bool number_unsigned(std::uint64_t v)
    {
        return forward([v](auto& to) { return to.number_unsigned(v); });
    }
    bool number_float(double v, const std::string& text)
    {
        return forward([v, &text](auto& to) { return to.number_float(v, text); });
    }
    bool string(std::string& v)
    {
        return forward([&v](auto& to) { return to.string(v); });
    }
    // JSON text has no binary values, so this event needs no routing.
    bool binary(Json::binary_t& v) { return tree_.binary(v); }
    bool start_object(std::size_t n)
    {
        return forward([n](auto& to) { return to.start_object(n); }, 1);
    }
    bool key(std::string& v)
    {
        // Depth 1 is directly inside the root object; a "decorations" key further down belongs to
        // the tree. The depth stands still while the decorations are read, so without the test of
        // reading_ a key of that name inside them would be taken for a new start.
        if (!reading_ && depth_ == 1 && v == "decorations") {
            awaitingDecorations_ = true;
            return true;
        }
        return forward([&v](auto& to) { return to.key(v); });
    }
    bool end_object()
    {
        return forward([](auto& to) { return to.end_object(); }, -1);
    }
    bool start_array(std::size_t n)
    {
        return forward([n](auto& to) { return to.start_array(n); }, 1);
    }
    bool end_array()
    {
        return forward([](auto& to) { return to.end_array(); }, -1);
    }

private:
    // Hands one event to whichever reader owns the current value. The first event after the
    // "decorations" key creates the typed reader and is also passed to it, so an opening bracket
    // is not lost.
    template <typename Event>
    bool forward(Event event, int step = 0)
    {
        if (awaitingDecorations_) {
            // The later of two "decorations" keys stands, as in the document tree.
            awaitingDecorations_ = false;
            reading_.emplace(MessageDecorationsEvents::Shape::map);
        }
        if (reading_) {
            // The result is ignored and true returned, so the text is read on to its end even
            // after a fault in the decorations.
            event(*reading_);
            if (reading_->complete()) {
                decorationsPresent_ = true;
                // The fault and the map have to be taken out before the reset destroys the reader.
                fault_ = reading_->fault();
                decorations_ = fault_ ? std::map<QUuid, MessageDecorations>{} : reading_->takeMap();
                reading_.reset();
            }
            return true;
        }
        // Only events bound for the tree change the depth, so it is 1 again when the decorations
        // end.
        depth_ += step;
        return event(tree_);
    }

    // Must be declared before tree_, which is constructed with a reference to it.
    Json document_;
    nlohmann::detail::json_sax_dom_parser<Json> tree_;
    int depth_ = 0;
    bool awaitingDecorations_ = false;
    std::optional<MessageDecorationsEvents> reading_;
    bool decorationsPresent_ = false;
    std::optional<DecodingError> fault_;
    std::map<QUuid, MessageDecorations> decorations_;
};

} // namespace

std::optional<OfflineHistoryJournaledThread> readJournaledThread(const OfflineArchive& archive,
                                                                 const QString& threadRecord)
{
    auto stored = archive.read<OfflineHistoryStoredThread>(threadRecord);
    if (!stored) return std::nullopt;
    // Both numbers start at the whole record's entry, so they stay equal when no entry follows.
    // With 4 stored and entries 5 and 6 present, the loop ends at the missing 7 with `last` at 6.
    OfflineHistoryJournaledThread read{std::move(stored->thread), stored->journal, stored->journal, false};
    // The entries written after the whole record, in order, up to the first missing one.
    for (std::int64_t entry = read.folded + 1;; ++entry) {
        std::optional<OfflineHistoryThreadDelta> delta;
        try {
            delta = archive.read<OfflineHistoryThreadDelta>(journalRecord(threadRecord, entry));
        } catch (const OfflineArchive::InvalidRecord&) {
            // An invalid entry ends the replay like a missing one, but the flag tells them apart:
            // if 6 is invalid, `last` stays 5 and an existing 7 is not applied. Other exceptions
            // leave the function.
            read.broken = true;
        }
        if (!delta) break;
        delta->applyTo(read.thread);
        read.last = entry;
    }
    return read;
}

QString journalRecord(const QString& threadRecord, std::int64_t entry)
{
    return threadRecord + QLatin1Char('.') + QString::number(entry);
}

// The inverse of journalRecord(): for the record "a", "a.12" gives 12, while "a.", "ab.5" and
// "a.1x" give nothing. The length test comes first, so the index of the dot is in range and at
// least one character follows it.
std::optional<std::int64_t> journalEntry(const QString& threadRecord, const QString& name)
{
    if (name.size() <= threadRecord.size() + 1 || !name.startsWith(threadRecord) ||
        name[threadRecord.size()] != QLatin1Char('.'))
        return std::nullopt;
    const QStringView digits = QStringView(name).mid(threadRecord.size() + 1);
    // toLongLong() alone would accept a sign, and isDigit() alone would accept digits of other
    // scripts.
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return std::nullopt;
    bool ok = false;
    const std::int64_t entry = digits.toLongLong(&ok);
    // A number too large for 64 bits clears `ok` and counts as no entry.
    return ok ? std::optional(entry) : std::nullopt;
}

} // namespace zelvo

zelvo::OfflineHistoryStoredThread parlume::JsonText<zelvo::OfflineHistoryStoredThread>::decode(QByteArrayView text)
{
    zelvo::StoredThreadEvents events;
    // take() may run only after a complete read. On failure the text is parsed a second time just
    // for the error's position; the throw after it covers text that this second parse accepts.
    if (!JsonEventReader(text, events).read()) {
        parseJson(text); // throws the malformed-text error with its position
        throw DecodingError(DecodingError::Kind::malformed, {}, "malformed JSON");
    }
    return events.take();
}
