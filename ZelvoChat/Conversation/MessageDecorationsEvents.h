#pragma once

// The decorations' JSON form read and written straight from and to text. A thread keeps the
// decorations of every message it holds and is read whole at every start, so they are read as
// the parser walks them, without a document tree, and written in place. The rules and the bytes
// are those of to_json / from_json (MessageDecorations.h): the same keys required, null counting
// as absent, integers only, participants as UUID texts with none twice, unknown keys passed over,
// keys written sorted; a record with two faults reports the one of the earlier key in the order
// editHistory, reactionSelections, reactionTimes, reactionOccurrences, stickerPositions,
// reactions.

#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Conversation/MessageDecorations.h"

#include <QByteArray>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

void appendDecorationsJson(QByteArray& out, const MessageDecorations& decorations);
void appendDecorationsJson(QByteArray& out, const std::vector<MessageDecorations>& list);
void appendDecorationsJson(QByteArray& out, const std::map<QUuid, MessageDecorations>& byMessage);

// Takes the events of parlume::JsonEventReader for one value: a record, a list of records or a
// UUID-keyed map of records. The value's events end when depth() is back where it began; the
// enclosing reader may go on with the events that follow. Every event is accepted (a fault is
// kept and the rest of the value passed over), so the reader still finds any syntax error after it.
class MessageDecorationsEvents {
public:
    enum class Shape {
        record,
        list,
        map
    };
    explicit MessageDecorationsEvents(Shape shape);
    ~MessageDecorationsEvents();
    MessageDecorationsEvents(const MessageDecorationsEvents&) = delete;
    MessageDecorationsEvents& operator=(const MessageDecorationsEvents&) = delete;

    // Whether the value has ended.
    bool complete() const;
    // The first fault of the value, its path from the value.
    const std::optional<parlume::DecodingError>& fault() const;
    // What was read; empty until complete without fault.
    MessageDecorations takeRecord();
    std::vector<MessageDecorations> takeList();
    std::map<QUuid, MessageDecorations> takeMap();

    bool null();
    bool boolean(bool value);
    bool number_integer(std::int64_t value);
    bool number_unsigned(std::uint64_t value);
    bool number_float(double value, const std::string& text);
    bool string(std::string& value);
    bool start_object(std::size_t elements);
    bool key(std::string& value);
    bool end_object();
    bool start_array(std::size_t elements);
    bool end_array();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace zelvo
