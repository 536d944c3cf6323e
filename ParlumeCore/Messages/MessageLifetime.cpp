/*
 * Turns the seconds that messages and conversations carry into the two lifetime enumerations, and
 * gives their labels and menu positions. Lookup, labels and positions are worked out on
 * MessageLifetime alone; the ConversationTimer overloads cast through the shared number of seconds
 * and reuse them. JSON decoding goes through the same lookups, and a number without a case ends in
 * a DecodingError.
 */
#include "ParlumeCore/Messages/MessageLifetime.h"

#include <string>

namespace parlume {

std::optional<MessageLifetime> messageLifetimeFromRawValue(std::int64_t seconds)
{
    for (MessageLifetime lifetime : allMessageLifetimes) {
        if (rawValue(lifetime) == seconds) return lifetime;
    }
    return std::nullopt;
}

std::optional<ConversationTimer> conversationTimerFromRawValue(std::int64_t seconds)
{
    // The cast relies on both enumerations using the same seconds: 3600 is found as
    // MessageLifetime::oneHour and becomes ConversationTimer::oneHour. A value added to
    // MessageLifetime alone would come out as a timer without a name.
    if (const auto lifetime = messageLifetimeFromRawValue(seconds))
        return static_cast<ConversationTimer>(rawValue(*lifetime));
    return std::nullopt;
}

QString label(MessageLifetime lifetime)
{
    switch (lifetime) {
    case MessageLifetime::permanent:
        return QStringLiteral("Conserver");
    case MessageLifetime::oneMinute:
        return QStringLiteral("1 minute");
    case MessageLifetime::fiveMinutes:
        return QStringLiteral("5 minutes");
    case MessageLifetime::oneHour:
        return QStringLiteral("1 heure");
    case MessageLifetime::oneDay:
        return QStringLiteral("1 jour");
    case MessageLifetime::thirtyHours:
        return QStringLiteral("30 heures");
    case MessageLifetime::oneWeek:
        return QStringLiteral("7 jours");
    }
    // Reached only by a value outside the enumeration, which a cast can produce; the label is then
    // a null string.
    return {};
}

QString label(ConversationTimer timer)
{
    return label(static_cast<MessageLifetime>(rawValue(timer)));
}

QList<MessageLifetime> messageLifetimePickerOptions()
{
    // The order is tied to pickerPosition(): oneWeek is at index 1 here and gets 1 there. Moving
    // or adding a choice means changing both, and the timer list below.
    return {MessageLifetime::permanent, MessageLifetime::oneWeek, MessageLifetime::thirtyHours,
            MessageLifetime::oneHour, MessageLifetime::oneMinute};
}

QList<ConversationTimer> conversationTimerPickerOptions()
{
    return {ConversationTimer::off, ConversationTimer::oneWeek, ConversationTimer::thirtyHours,
            ConversationTimer::oneHour, ConversationTimer::oneMinute};
}

int pickerPosition(MessageLifetime lifetime)
{
    switch (lifetime) {
    case MessageLifetime::permanent:
        return 0;
    case MessageLifetime::oneWeek:
        return 1;
    case MessageLifetime::thirtyHours:
    case MessageLifetime::oneDay:
        return 2;
    case MessageLifetime::oneHour:
        return 3;
    case MessageLifetime::oneMinute:
    case MessageLifetime::fiveMinutes:
        return 4;
    }
    return 0;
}

int pickerPosition(ConversationTimer timer)
{
    return pickerPosition(static_cast<MessageLifetime>(rawValue(timer)));
}

namespace {

[[noreturn]] void throwUnknownSeconds(std::int64_t seconds)
{
    throw DecodingError::invalid("no lifetime of " + std::to_string(seconds) + " seconds");
}

} // namespace

MessageLifetime Codec<MessageLifetime>::decode(const Json& j)
{
    const auto seconds = Codec<std::int64_t>::decode(j);
    if (const auto lifetime = messageLifetimeFromRawValue(seconds)) return *lifetime;
    throwUnknownSeconds(seconds);
}

ConversationTimer Codec<ConversationTimer>::decode(const Json& j)
{
    const auto seconds = Codec<std::int64_t>::decode(j);
    if (const auto timer = conversationTimerFromRawValue(seconds)) return *timer;
    throwUnknownSeconds(seconds);
}

} // namespace parlume
