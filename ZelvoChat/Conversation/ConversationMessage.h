#pragma once

// One message of a conversation's transcript, as the conversation model shows it and the offline
// history keeps it: the relay's stored message once opened with this device's key.
//
// Its JSON is the form the offline history stores inside each row: "id", "sequence", "author",
// "content" and "outgoing" are required (a missing or mistyped one makes the record unreadable),
// "replyTo", "sentAt" and "expiresAt" are written only when present; other keys are ignored.
// `expiresAt` is a date in seconds since 2001-01-01 with fraction, `sentAt` the relay's Unix
// seconds as it gave them.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Messages/MessageContent.h"

#include <QDateTime>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace zelvo {

struct ConversationMessage {
    // The envelope's id on the relay.
    QUuid id;
    // The relay's sequence number of the stored message.
    std::int64_t sequence = 0;
    std::optional<QUuid> replyTo;
    // The sender's id as the envelope carries it.
    QUuid author;
    parlume::MessageContent content;
    // Sent by this device.
    bool outgoing = false;
    // The relay's send time, Unix seconds.
    std::optional<std::int64_t> sentAt;
    // None for a permanent message.
    std::optional<QDateTime> expiresAt;

    bool operator==(const ConversationMessage&) const = default;
};

void to_json(parlume::Json& j, const ConversationMessage& message);
void from_json(const parlume::Json& j, ConversationMessage& message);

} // namespace zelvo
