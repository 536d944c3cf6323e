/*
 * Writes decorations as JSON straight into a byte array and reads them back from a stream of
 * parser events. Each event handler first offers its event to State::passOver, then hands it to
 * value(), key() or closed(), which tell from the number of open containers what the event means.
 * A finished record is checked in endRecord() and moved into the list or map being built. Faults
 * of form are stored rather than thrown while events arrive; readDocument() throws them once the
 * text has been read, and otherwise takes the result.
 */
#include "ZelvoChat/Conversation/MessageDecorationsEvents.h"

#include "ParlumeCore/Codec/JsonEventReader.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <utility>

namespace zelvo {

using parlume::DecodingError;

namespace {

// ----- Writing --------------------------------------------------------------------------------

// An object keyed by emoji: keys in the order of their UTF-8 bytes, as the document tree sorts
// them; two texts with the same UTF-8 (unpaired surrogates) keep the later one, as it does.
template <typename Value, typename Write>
void appendEmojiObject(QByteArray& out, const std::map<QString, Value>& values, Write write)
{
    // Holds pointers into `values` instead of copies. The sort is needed because QString orders by
    // UTF-16 units: U+1F44D (D83D DC4D) comes before U+FE0F there, but after it in UTF-8 (F0...
    // against EF...).
    std::vector<std::pair<QByteArray, const Value*>> keyed;
    keyed.reserve(values.size());
    for (const auto& [emoji, value] : values)
        keyed.emplace_back(emoji.toUtf8(), &value);
    // Stable, so that among equal keys the map's order remains and "the later one" is well
    // defined.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out += '{';
    bool first = true;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        // Skips an entry when the next has the same key, which leaves the last of a run. `first`
        // is tracked apart from `i` because entry 0 may be the one skipped.
        if (i + 1 < keyed.size() && keyed[i + 1].first == keyed[i].first) continue;
        if (!first) out += ',';
        first = false;
        parlume::appendJsonString(out, QString::fromUtf8(keyed[i].first));
        out += ':';
        write(out, *keyed[i].second);
    }
    out += '}';
}

// Keys and values alternate in one flat array: two participants give [P1, v1, P2, v2], and an
// empty map gives []. `write` must append exactly one JSON value, or the pairs no longer line up
// for the reader.
template <typename Value, typename Write>
void appendParticipantMap(QByteArray& out, const std::map<QUuid, Value>& values, Write write)
{
    out += '[';
    bool first = true;
    for (const auto& [participant, value] : values) {
        if (!first) out += ',';
        first = false;
        parlume::appendJsonUuid(out, participant);
        out += ',';
        write(out, value);
    }
    out += ']';
}

void appendStrings(QByteArray& out, const std::vector<QString>& texts)
{
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i != 0) out += ',';
        parlume::appendJsonString(out, texts[i]);
    }
    out += ']';
}

void appendTimes(QByteArray& out, const std::vector<MessageDecorations::Time>& times)
{
    out += '[';
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (i != 0) out += ',';
        if (times[i])
            parlume::appendJsonInteger(out, *times[i]);
        else
            out += "null";
    }
    out += ']';
}

void appendPosition(QByteArray& out, const parlume::StickerPosition& position)
{
    out += '{';
    // The optional keys come first, each bringing its own trailing comma; that works because
    // "size" is always written after them. The order is also the alphabetical one.
    if (position.displaySize) {
        out += "\"displaySize\":";
        parlume::appendJsonInteger(out, *position.displaySize);
        out += ',';
    }
    if (position.rotation) {
        out += "\"rotation\":";
        parlume::appendJsonInteger(out, *position.rotation);
        out += ',';
    }
    out += "\"size\":";
    parlume::appendJsonInteger(out, position.legacySize);
    out += ",\"x\":";
    parlume::appendJsonInteger(out, position.x);
    out += ",\"y\":";
    parlume::appendJsonInteger(out, position.y);
    out += '}';
}

// ----- Reading --------------------------------------------------------------------------------

// The record's keys in the order a fault is reported.
enum Field {
    editHistory,
    reactionSelections,
    reactionTimes,
    reactionOccurrences,
    stickerPositions,
    reactions
};
// Both tables are indexed by Field, as are `fieldFaults` and `present` in State, so a change to
// the enum's order has to be made here too. For example stickerPositions is 4, and entry 4 of the
// second table makes it required.
constexpr std::array<std::string_view, 6> fieldNames = {"editHistory",         "reactionSelections", "reactionTimes",
                                                        "reactionOccurrences", "stickerPositions",   "reactions"};
constexpr std::array<bool, 6> fieldRequired = {true, false, false, false, true, true};

// Takes the fault from the shared integer helper by letting it throw and catching the error, so
// the wording here stays the same as there. The last return is reached only if that helper returns
// normally.
DecodingError notAnInteger()
{
    try {
        parlume::detail::throwIntegerRange(std::numeric_limits<std::int64_t>::min(),
                                           std::uint64_t(std::numeric_limits<std::int64_t>::max()));
    } catch (const DecodingError& e) {
        return e;
    }
    return DecodingError::invalid("expected a 64-bit integer");
}

const DecodingError& integerFault()
{
    // Built once and shared; callers add the path to the error they get from underKey() or
    // underIndex(), not to this one.
    static const DecodingError fault = notAnInteger();
    return fault;
}

const DecodingError& mapFault()
{
    static const DecodingError fault = DecodingError::invalid("expected an array alternating UUID keys and values");
    return fault;
}

// For an array that closes after a participant with no value, as in [P]; mapFault() is for a value
// that is not an array at all.
const DecodingError& oddMapFault()
{
    static const DecodingError fault = DecodingError::invalid("a UUID-keyed map needs an even number of elements");
    return fault;
}

// The keys of a sticker position; `other` for any other key.
enum PositionKey {
    // The order carries meaning: the required keys come before `displaySize` and index `seen_`,
    // and the keys before `other` index the names in keyName().
    x,
    y,
    size,
    displaySize,
    rotation,
    other
};

PositionKey positionKey(std::string_view name)
{
    if (name == "x") return x;
    if (name == "y") return y;
    if (name == "size") return size;
    if (name == "displaySize") return displaySize;
    if (name == "rotation") return rotation;
    return other;
}

// One participant's sticker position, read key by key: x, y and size required, displaySize and
// rotation null or absent for none, other keys passed over, a later key standing over an earlier.
class StickerPositionReading {
public:
    // Starts a position (its object is open).
    void begin()
    {
        // Both optional numbers are cleared explicitly, so a key absent from the text reads as
        // none whatever a new StickerPosition holds.
        position_ = parlume::StickerPosition();
        position_.displaySize.reset();
        position_.rotation.reset();
        seen_ = {};
    }
    void key(std::string_view name) { at_ = positionKey(name); }
    // Whether the value that comes is passed over.
    bool passesOver() const { return at_ == other; }
    // The current key's value: null, an integer (`integer`) or another kind; the fault, if any,
    // under the key's name.
    std::optional<DecodingError> value(bool null, std::optional<std::int64_t> integer)
    {
        // Cleared before the value is looked at, so a later null undoes an earlier number: {"x":
        // 5, "x": null} ends with x missing.
        if (at_ < displaySize) seen_[at_] = false;
        if (null) {
            if (at_ == displaySize) position_.displaySize.reset();
            if (at_ == rotation) position_.rotation.reset();
            return std::nullopt;
        }
        if (!integer) return integerFault().underKey(keyName());
        switch (at_) {
        case x:
            position_.x = *integer;
            break;
        case y:
            position_.y = *integer;
            break;
        case size:
            position_.legacySize = *integer;
            break;
        case displaySize:
            position_.displaySize = *integer;
            break;
        case rotation:
            position_.rotation = *integer;
            break;
        case other:
            break;
        }
        if (at_ < displaySize) seen_[at_] = true;
        return std::nullopt;
    }
    // Once the object closed: the fault of the first required key missing, if any.
    std::optional<DecodingError> missing() const
    {
        static constexpr std::array<std::string_view, 3> names = {"x", "y", "size"};
        // Checked in the order x, y, size, whatever the order in the text; an empty object reports
        // x.
        for (int k = 0; k < 3; ++k)
            if (!seen_[k]) return DecodingError::missingKey(names[k]);
        return std::nullopt;
    }
    const parlume::StickerPosition& position() const { return position_; }

private:
    // Must not be called while the key is `other`, which has no name in the table; inEntry() sees
    // to that by testing passesOver() before it calls value().
    std::string_view keyName() const
    {
        static constexpr std::array<std::string_view, 5> names = {"x", "y", "size", "displaySize", "rotation"};
        return names[at_];
    }

    parlume::StickerPosition position_;
    std::array<bool, 3> seen_{};
    PositionKey at_ = other;
};

} // namespace

// Keys go out in byte order, the capital T of "reactionTimes" putting it before "reactions". The
// first key is always present, so each later one can start with its comma. An absent optional map
// writes nothing, while a present but empty one writes [], and reading keeps the two apart.
void appendDecorationsJson(QByteArray& out, const MessageDecorations& d)
{
    out += "{\"editHistory\":";
    appendParticipantMap(out, d.editHistory, appendStrings);
    if (d.reactionOccurrences) {
        out += ",\"reactionOccurrences\":";
        appendParticipantMap(out, *d.reactionOccurrences, [](QByteArray& o, const MessageDecorations::Occurrences& e) {
            appendEmojiObject(o, e, appendTimes);
        });
    }
    if (d.reactionSelections) {
        out += ",\"reactionSelections\":";
        appendParticipantMap(out, *d.reactionSelections, appendStrings);
    }
    if (d.reactionTimes) {
        out += ",\"reactionTimes\":";
        appendParticipantMap(out, *d.reactionTimes, [](QByteArray& o, const std::map<QString, std::int64_t>& e) {
            appendEmojiObject(o, e, parlume::appendJsonInteger);
        });
    }
    out += ",\"reactions\":";
    appendParticipantMap(out, d.legacyReactions, parlume::appendJsonString);
    out += ",\"stickerPositions\":";
    appendParticipantMap(out, d.stickerPositions, appendPosition);
    out += '}';
}

void appendDecorationsJson(QByteArray& out, const std::vector<MessageDecorations>& list)
{
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0) out += ',';
        appendDecorationsJson(out, list[i]);
    }
    out += ']';
}

void appendDecorationsJson(QByteArray& out, const std::map<QUuid, MessageDecorations>& byMessage)
{
    // The outer map has the same alternating form as the participant maps, with the message id in
    // the participant's place.
    appendParticipantMap(out, byMessage,
                         [](QByteArray& o, const MessageDecorations& d) { appendDecorationsJson(o, d); });
}

// Depths count the containers open within the value: the record's object is at `record`
// (1 alone, 2 inside a list or map), a key's UUID-keyed array one deeper (`field`), a
// participant's value one more (`entry`), an emoji's list of times one more again.
struct MessageDecorationsEvents::State {
    Shape shape;
    int record;
    int depth = 0;
    bool done = false;
    // The first fault of the whole value; once it is set the result is not to be taken.
    std::optional<DecodingError> fault;
    // While not negative, events only count depth until it comes back to this.
    int skipTo = -1;

    std::vector<MessageDecorations> list;
    std::map<QUuid, MessageDecorations> map;
    // Position in the outer list or map, and the key of the map's next record.
    std::size_t index = 0;
    QUuid recordKey;

    // The record being read.
    MessageDecorations current;
    // One fault per key, held until the record closes, because a later occurrence of the same key
    // replaces the earlier one together with its fault.
    std::array<std::optional<DecodingError>, 6> fieldFaults;
    std::array<bool, 6> present{};
    // The key whose value comes next or is being read; -1 for a key passed over.
    int field = -1;
    // Elements finished in the key's array: even means a participant comes next, odd means their
    // value does. It also gives the index in a fault's path.
    std::size_t fieldIndex = 0;
    QUuid participant;
    std::size_t entryIndex = 0;
    QString emoji;
    // This and `strings` point into maps of `current`. Nodes of a std::map stay in place, so the
    // pointers hold while the list they were set for is being read.
    std::vector<MessageDecorations::Time>* times = nullptr;
    std::vector<QString>* strings = nullptr;
    StickerPositionReading position;

    explicit State(Shape s) : shape(s), record(s == Shape::record ? 1 : 2) {}

    // While a value is passed over only the depth counts: true when the event was taken so, the
    // pass ending when the event brings the depth back to where it began.
    bool passOver(bool opening, bool closing)
    {
        // With `skipTo` 1 and depth 2, an inner array takes the depth to 3 and back to 2, and the
        // next close brings it to 1 and ends the pass. That last close is consumed here too, so
        // closed() does not run for it.
        if (skipTo < 0) return false;
        if (opening) ++depth;
        if (closing) --depth;
        if (depth == skipTo) {
            skipTo = -1;
            if (depth == 0) done = true;
        }
        return true;
    }

    // For a single record the record, field and entry depths are 1, 2 and 3; inside a list or map
    // they are 2, 3 and 4.
    int fieldDepth() const { return record + 1; }
    int entryDepth() const { return record + 2; }

    // Starts a record at the current depth (its object is open).
    void beginRecord()
    {
        current = MessageDecorations();
        fieldFaults = {};
        present = {};
        field = -1;
    }

    // A fault of the whole value: kept (the first only), and everything after passed over.
    void failValue(DecodingError error)
    {
        if (!fault) fault = std::move(error);
        // With a container still open, the rest is passed over until depth 0, where passOver()
        // sets `done`; with none open, no further event would do so.
        if (depth > 0)
            skipTo = 0;
        else
            done = true;
    }
    // A record on its own has no index to add. In a map the index counts keys as well: in [P1,
    // {...}, P2, {...}] a fault of the second record is under 3.
    DecodingError atRecord(DecodingError error) const
    {
        return shape == Shape::record ? std::move(error) : error.underIndex(index);
    }

    // A fault inside the current key's value: kept for the record, the rest of the key passed over.
    void failField(const DecodingError& error)
    {
        // The path grows from the inside out. A bad first text of the second participant's edits,
        // in the third record of a list, gets 0, then 3, then "editHistory", and 2 in atRecord().
        if (!fieldFaults[field]) fieldFaults[field] = error.underKey(fieldNames[field]);
        // Depth equals `record` when the value was a scalar or its array has just closed; nothing
        // is left to pass over then, and a skip set here would swallow the next key.
        if (depth > record) skipTo = record;
    }
    void failEntry(const DecodingError& error) { failField(error.underIndex(fieldIndex)); }
    void failInEntry(const DecodingError& error, std::size_t at) { failEntry(error.underIndex(at)); }
    void failUnderEmoji(const DecodingError& error) { failEntry(error.underKey(emoji.toStdString())); }

    void endRecord()
    {
        // Goes by the order of Field, not of the text, so a record with several faults reports the
        // same one however its keys are arranged. One bad record fails the whole list or map.
        for (int f = 0; f < 6; ++f) {
            if (fieldFaults[f]) return failValue(atRecord(*fieldFaults[f]));
            if (fieldRequired[f] && !present[f]) return failValue(atRecord(DecodingError::missingKey(fieldNames[f])));
        }
        switch (shape) {
        case Shape::record:
            // A lone record stays in `current`, where takeRecord() finds it.
            done = true;
            return;
        case Shape::list:
            list.push_back(std::move(current));
            ++index;
            return;
        case Shape::map:
            // Cannot meet an existing key: value() refuses a repeated id before its record is
            // read.
            map.emplace(recordKey, std::move(current));
            ++index;
            return;
        }
    }

    // A key of the record: which one, and its earlier value forgotten (the later one stands).
    void recordKeyEvent(std::string_view name)
    {
        const auto found = std::find(fieldNames.begin(), fieldNames.end(), name);
        field = found == fieldNames.end() ? -1 : int(found - fieldNames.begin());
        if (field < 0) return;
        // The earlier fault goes with the earlier value, so {"reactions": 5, "reactions": []}
        // gives no fault for that key.
        fieldFaults[field].reset();
        present[field] = false;
        switch (Field(field)) {
        case editHistory:
            current.editHistory.clear();
            break;
        case reactionSelections:
            current.reactionSelections.reset();
            break;
        case reactionTimes:
            current.reactionTimes.reset();
            break;
        case reactionOccurrences:
            current.reactionOccurrences.reset();
            break;
        case stickerPositions:
            current.stickerPositions.clear();
            break;
        case reactions:
            current.legacyReactions.clear();
            break;
        }
    }

    // The kinds of event, for the value-level dispatch.
    enum class Event {
        // `scalar` covers what no place accepts as a value: booleans, floats and integers beyond
        // 64-bit signed range. It still has an event, because under an unknown key it has to pass
        // without a fault.
        null,
        scalar,
        string,
        integer,
        object,
        array
    };

    // Dereferencing the optional maps relies on value() having created them when the key's array
    // opened.
    bool participantKnown() const
    {
        switch (Field(field)) {
        case editHistory:
            return current.editHistory.contains(participant);
        case reactionSelections:
            return current.reactionSelections->contains(participant);
        case reactionTimes:
            return current.reactionTimes->contains(participant);
        case reactionOccurrences:
            return current.reactionOccurrences->contains(participant);
        case stickerPositions:
            return current.stickerPositions.contains(participant);
        case reactions:
            return current.legacyReactions.contains(participant);
        }
        return false;
    }

    // One value event at the current depth (before a container's opening counts).
    void value(Event event, const std::string* text, std::optional<std::int64_t> integer)
    {
        const bool opens = event == Event::object || event == Event::array;
        // The opening is counted before anything is decided, since the fail functions compare
        // `depth` to set a skip; `at` is where the value itself sits. For a lone record, the [ of
        // "editHistory" raises the depth to 2 and has `at` 1, which equals `record`.
        if (opens) ++depth;
        const int at = opens ? depth - 1 : depth;
        if (at == 0) {
            if (shape == Shape::record) {
                if (event == Event::object) return beginRecord();
                return failValue(DecodingError::invalid("expected an object"));
            }
            if (event == Event::array) return;
            return failValue(shape == Shape::map ? mapFault() : DecodingError::invalid("expected an array"));
        }
        if (at == 1 && shape != Shape::record) {
            // In a map an even index expects a message id and an odd one its record; both advance
            // the index. A repeated id is a fault, unlike a repeated key inside a record, where
            // the later one stands.
            if (shape == Shape::map && index % 2 == 0) {
                std::optional<QUuid> key;
                if (event == Event::string) key = parlume::parseUuidStrict(std::string_view(*text));
                if (!key) return failValue(DecodingError::invalid("expected UUID text").underIndex(index));
                if (map.contains(*key)) return failValue(DecodingError::invalid("duplicate key").underIndex(index));
                recordKey = *key;
                ++index;
                return;
            }
            if (event == Event::object) return beginRecord();
            return failValue(DecodingError::invalid("expected an object").underIndex(index));
        }
        if (at == record) {
            // The value of an unknown key: a scalar is already over, a container is passed over up
            // to its close.
            if (field < 0) {
                if (opens) skipTo = record;
                return;
            }
            // Null leaves `present` false, so it counts as absent: accepted for an optional key,
            // reported as missing in endRecord() for a required one.
            if (event == Event::null) return;
            if (event != Event::array) return failField(mapFault());
            present[field] = true;
            fieldIndex = 0;
            // The optional maps are created on opening, so that [] reads as present and empty. The
            // plain maps were already emptied by recordKeyEvent().
            switch (Field(field)) {
            case reactionSelections:
                current.reactionSelections.emplace();
                break;
            case reactionTimes:
                current.reactionTimes.emplace();
                break;
            case reactionOccurrences:
                current.reactionOccurrences.emplace();
                break;
            default:
                break;
            }
            return;
        }
        // Beyond these two depths only "reactionOccurrences" is left, because a container nested
        // that deep under another key is refused or passed over as it opens.
        if (at == fieldDepth()) return entry(event, text);
        if (at == entryDepth()) return inEntry(event, text, integer);
        // An emoji's list of times.
        if (event == Event::integer)
            times->push_back(*integer);
        else if (event == Event::null)
            times->push_back(std::nullopt);
        else
            return failUnderEmoji(integerFault().underIndex(times->size()));
    }

    // An element of a key's UUID-keyed array: a participant, then their value.
    void entry(Event event, const std::string* text)
    {
        if (fieldIndex % 2 == 0) {
            std::optional<QUuid> key;
            if (event == Event::string) key = parlume::parseUuidStrict(std::string_view(*text));
            if (!key) return failEntry(DecodingError::invalid("expected UUID text"));
            participant = *key;
            // The check comes before the value is read, since the code below adds to an existing
            // entry instead of refusing it.
            if (participantKnown()) return failEntry(DecodingError::invalid("duplicate key"));
            ++fieldIndex;
            return;
        }
        entryIndex = 0;
        switch (Field(field)) {
        case editHistory:
        case reactionSelections:
            if (event != Event::array) return failEntry(DecodingError::invalid("expected an array"));
            // The subscript creates the participant's entry at once, so an empty list is kept as
            // such.
            strings =
                field == editHistory ? &current.editHistory[participant] : &(*current.reactionSelections)[participant];
            return;
        case reactions:
            if (event != Event::string) return failEntry(DecodingError::invalid("expected a string"));
            current.legacyReactions.emplace(participant, QString::fromStdString(*text));
            // A string is complete in one event, so the index advances here; for values that are
            // containers closed() advances it.
            ++fieldIndex;
            return;
        // Creating the entry as the object opens keeps a participant whose object is empty, here
        // and for the occurrences below.
        case reactionTimes:
            if (event != Event::object) return failEntry(DecodingError::invalid("expected an object"));
            (*current.reactionTimes)[participant];
            return;
        case reactionOccurrences:
            if (event != Event::object) return failEntry(DecodingError::invalid("expected an object"));
            (*current.reactionOccurrences)[participant];
            return;
        case stickerPositions:
            if (event != Event::object) return failEntry(DecodingError::invalid("expected an object"));
            position.begin();
            return;
        }
    }

    // A value inside a participant's value: a text of a list, or the value of an emoji or of a
    // position's key.
    void inEntry(Event event, const std::string* text, std::optional<std::int64_t> integer)
    {
        switch (Field(field)) {
        case editHistory:
        case reactionSelections:
            if (event != Event::string) return failInEntry(DecodingError::invalid("expected a string"), entryIndex);
            strings->push_back(QString::fromStdString(*text));
            ++entryIndex;
            return;
        // A null time is refused in this older form, while a list of occurrences accepts it. An
        // emoji repeated in the object takes the later time.
        case reactionTimes:
            if (event != Event::integer) return failUnderEmoji(integerFault());
            (*current.reactionTimes)[participant].insert_or_assign(emoji, *integer);
            return;
        case reactionOccurrences:
            if (event != Event::array) return failUnderEmoji(DecodingError::invalid("expected an array"));
            // Replaces the list when the emoji occurs twice in the object, so the times of the
            // first do not mix with those of the second.
            times = &(*current.reactionOccurrences)[participant]
                         .insert_or_assign(emoji, std::vector<MessageDecorations::Time>{})
                         .first->second;
            return;
        case stickerPositions:
            if (position.passesOver()) {
                // The container's opening is already counted, so the pass ends when its close
                // returns to the position object, whose next key is then read as usual.
                if (opens(event)) skipTo = entryDepth();
                return;
            }
            if (const auto error =
                    position.value(event == Event::null, event == Event::integer ? integer : std::nullopt))
                return failEntry(*error);
            return;
        // Not reached: entry() accepts only strings for this key, and a string has nothing inside.
        case reactions:
            return;
        }
    }

    static bool opens(Event event) { return event == Event::object || event == Event::array; }

    void key(const std::string& name)
    {
        // Keys occur at two depths only, the record's object and a participant's object, since
        // everything between and around them is an array.
        if (depth == record) return recordKeyEvent(name);
        if (depth == entryDepth()) {
            if (field == stickerPositions)
                position.key(name);
            else
                emoji = QString::fromStdString(name);
        }
    }

    // A container closed; depth already counts it out.
    void closed()
    {
        // Tested before depth 0, because for a lone record both are true and the record must go
        // through its checks. For a list or map this is depth 1, and the outer array's close comes
        // later.
        if (depth == record - 1) return endRecord();
        if (depth == 0) {
            // An odd index means the last message id had no record after it.
            if (shape == Shape::map && index % 2 != 0) return failValue(oddMapFault());
            done = true;
            return;
        }
        if (depth == record) {
            // A key's UUID-keyed array.
            if (fieldIndex % 2 != 0) failField(oddMapFault());
            return;
        }
        // A participant's value has closed. The close of an emoji's list of times ends one level
        // deeper and needs nothing done, as the list was filled in place.
        if (depth == fieldDepth()) {
            if (field == stickerPositions) {
                if (const auto error = position.missing()) return failEntry(*error);
                // Stored only once x, y and size were all read, so an incomplete position never
                // enters the map.
                current.stickerPositions.emplace(participant, position.position());
            }
            ++fieldIndex;
        }
    }
};

MessageDecorationsEvents::MessageDecorationsEvents(Shape shape) : state_(std::make_unique<State>(shape)) {}
// Defined here, where State is complete, as its unique_ptr needs for the deletion.
MessageDecorationsEvents::~MessageDecorationsEvents() = default;

// True after a failed value as well, so fault() has to be looked at before anything is taken.
bool MessageDecorationsEvents::complete() const
{
    return state_->done;
}

const std::optional<DecodingError>& MessageDecorationsEvents::fault() const
{
    return state_->fault;
}

// Moves the record out, as the two functions below do with their containers; call it once, after
// the value is complete and without a fault.
MessageDecorations MessageDecorationsEvents::takeRecord()
{
    return std::move(state_->current);
}

std::vector<MessageDecorations> MessageDecorationsEvents::takeList()
{
    return std::move(state_->list);
}

std::map<QUuid, MessageDecorations> MessageDecorationsEvents::takeMap()
{
    return std::move(state_->map);
}

// Returns true even after a fault, like the other handlers, so that the reader goes on to the end
// and malformed text further on is still found.
bool MessageDecorationsEvents::null()
{
    if (state_->passOver(false, false)) return true;
    state_->value(State::Event::null, nullptr, std::nullopt);
    return true;
}

bool MessageDecorationsEvents::boolean(bool)
{
    if (state_->passOver(false, false)) return true;
    state_->value(State::Event::scalar, nullptr, std::nullopt);
    return true;
}

bool MessageDecorationsEvents::number_integer(std::int64_t value)
{
    if (state_->passOver(false, false)) return true;
    state_->value(State::Event::integer, nullptr, value);
    return true;
}

bool MessageDecorationsEvents::number_unsigned(std::uint64_t value)
{
    if (state_->passOver(false, false)) return true;
    // 9223372036854775807 is the largest value taken; one more becomes a `scalar` and is refused
    // as a number instead of wrapping to a negative one.
    if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        state_->value(State::Event::scalar, nullptr, std::nullopt);
    else
        state_->value(State::Event::integer, nullptr, std::int64_t(value));
    return true;
}

// A number reported as a float is no integer here, even when its value is whole.
bool MessageDecorationsEvents::number_float(double, const std::string&)
{
    if (state_->passOver(false, false)) return true;
    state_->value(State::Event::scalar, nullptr, std::nullopt);
    return true;
}

bool MessageDecorationsEvents::string(std::string& value)
{
    if (state_->passOver(false, false)) return true;
    state_->value(State::Event::string, &value, std::nullopt);
    return true;
}

bool MessageDecorationsEvents::start_object(std::size_t)
{
    // Only a skipped opening is counted by passOver(); otherwise value() counts it. A close that
    // is not skipped is counted in the end handlers, before closed() looks at the depth.
    if (state_->passOver(true, false)) return true;
    state_->value(State::Event::object, nullptr, std::nullopt);
    return true;
}

bool MessageDecorationsEvents::key(std::string& value)
{
    if (state_->passOver(false, false)) return true;
    state_->key(value);
    return true;
}

bool MessageDecorationsEvents::end_object()
{
    if (state_->passOver(false, true)) return true;
    --state_->depth;
    state_->closed();
    return true;
}

bool MessageDecorationsEvents::start_array(std::size_t)
{
    if (state_->passOver(true, false)) return true;
    state_->value(State::Event::array, nullptr, std::nullopt);
    return true;
}

bool MessageDecorationsEvents::end_array()
{
    if (state_->passOver(false, true)) return true;
    --state_->depth;
    state_->closed();
    return true;
}

namespace {

// Reads a whole document. Text the grammar refuses is reported as the document tree reports it
// (its position), before any fault of the record's form.
template <typename Take>
auto readDocument(QByteArrayView text, MessageDecorationsEvents::Shape shape, Take take)
{
    MessageDecorationsEvents events(shape);
    // The text's grammar is judged first, so a document with both a fault of form and broken
    // syntax reports the syntax. The second parse runs only on this failure path, and the throw
    // after it covers text that parseJson() accepts.
    if (!parlume::JsonEventReader(text, events).read()) {
        parlume::parseJson(text); // throws the malformed-text error with its position
        throw DecodingError(DecodingError::Kind::malformed, {}, "malformed JSON");
    }
    if (events.fault()) throw *events.fault();
    // `take` moves the result out of `events` before it is destroyed, so it has to return by
    // value.
    return take(events);
}

} // namespace

} // namespace zelvo

namespace parlume {

using zelvo::MessageDecorations;
using zelvo::MessageDecorationsEvents;

MessageDecorations JsonText<MessageDecorations>::decode(QByteArrayView text)
{
    return zelvo::readDocument(text, MessageDecorationsEvents::Shape::record,
                               [](MessageDecorationsEvents& e) { return e.takeRecord(); });
}

QByteArray JsonText<MessageDecorations>::encode(const MessageDecorations& decorations)
{
    QByteArray out;
    zelvo::appendDecorationsJson(out, decorations);
    return out;
}

std::vector<MessageDecorations> JsonText<std::vector<MessageDecorations>>::decode(QByteArrayView text)
{
    return zelvo::readDocument(text, MessageDecorationsEvents::Shape::list,
                               [](MessageDecorationsEvents& e) { return e.takeList(); });
}

QByteArray JsonText<std::vector<MessageDecorations>>::encode(const std::vector<MessageDecorations>& list)
{
    QByteArray out;
    // A record with nothing in it takes 55 bytes, so 64 each covers empty ones with their commas;
    // fuller records just make the array grow.
    out.reserve(qsizetype(list.size()) * 64 + 2);
    zelvo::appendDecorationsJson(out, list);
    return out;
}

std::map<QUuid, MessageDecorations> JsonText<std::map<QUuid, MessageDecorations>>::decode(QByteArrayView text)
{
    return zelvo::readDocument(text, MessageDecorationsEvents::Shape::map,
                               [](MessageDecorationsEvents& e) { return e.takeMap(); });
}

QByteArray JsonText<std::map<QUuid, MessageDecorations>>::encode(const std::map<QUuid, MessageDecorations>& byMessage)
{
    QByteArray out;
    // The 40 bytes more than in a list leave room for the quoted message id and the commas around
    // it.
    out.reserve(qsizetype(byMessage.size()) * 104 + 2);
    zelvo::appendDecorationsJson(out, byMessage);
    return out;
}

} // namespace parlume
