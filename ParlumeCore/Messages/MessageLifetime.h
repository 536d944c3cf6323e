#pragma once

// How long an ephemeral message lives. A message carries a MessageLifetime; a conversation
// carries a ConversationTimer, the lifetime it gives its new messages. Both travel as their
// number of seconds and share the same seven values; only the first case is named for what it
// means there (a message kept, a timer off).

#include "ParlumeCore/Codec/Json.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace parlume {

enum class MessageLifetime : std::int64_t {
    permanent = 0,
    oneMinute = 60,
    fiveMinutes = 300,
    oneHour = 3600,
    oneDay = 86400,
    thirtyHours = 108000,
    oneWeek = 604800,
};

enum class ConversationTimer : std::int64_t {
    off = 0,
    oneMinute = 60,
    fiveMinutes = 300,
    oneHour = 3600,
    oneDay = 86400,
    thirtyHours = 108000,
    oneWeek = 604800,
};

// Every case in declaration order.
inline constexpr std::array<MessageLifetime, 7> allMessageLifetimes{
    MessageLifetime::permanent, MessageLifetime::oneMinute,   MessageLifetime::fiveMinutes, MessageLifetime::oneHour,
    MessageLifetime::oneDay,    MessageLifetime::thirtyHours, MessageLifetime::oneWeek,
};
inline constexpr std::array<ConversationTimer, 7> allConversationTimers{
    ConversationTimer::off,     ConversationTimer::oneMinute, ConversationTimer::fiveMinutes,
    ConversationTimer::oneHour, ConversationTimer::oneDay,    ConversationTimer::thirtyHours,
    ConversationTimer::oneWeek,
};

// The number of seconds.
constexpr std::int64_t rawValue(MessageLifetime lifetime)
{
    return static_cast<std::int64_t>(lifetime);
}
constexpr std::int64_t rawValue(ConversationTimer timer)
{
    return static_cast<std::int64_t>(timer);
}

// Exactly the seven numbers of seconds above; any other number gives none.
std::optional<MessageLifetime> messageLifetimeFromRawValue(std::int64_t seconds);
std::optional<ConversationTimer> conversationTimerFromRawValue(std::int64_t seconds);

// The French label of a value, the same for both enumerations ("Conserver", "1 minute", ...).
QString label(MessageLifetime lifetime);
QString label(ConversationTimer timer);

// The five choices of the menus, in menu order. fiveMinutes and oneDay come only from the relay.
QList<MessageLifetime> messageLifetimePickerOptions();
QList<ConversationTimer> conversationTimerPickerOptions();

// The index in the menu of the choice that stands for a value; the two values never offered go
// to their neighbour (fiveMinutes to oneMinute, oneDay to thirtyHours).
int pickerPosition(MessageLifetime lifetime);
int pickerPosition(ConversationTimer timer);

// The JSON form is the number of seconds; any other number makes the enclosing record unreadable.
template <>
struct Codec<MessageLifetime> {
    static MessageLifetime decode(const Json& j);
    static Json encode(MessageLifetime value) { return Json(rawValue(value)); }
};

template <>
struct Codec<ConversationTimer> {
    static ConversationTimer decode(const Json& j);
    static Json encode(ConversationTimer value) { return Json(rawValue(value)); }
};

} // namespace parlume
