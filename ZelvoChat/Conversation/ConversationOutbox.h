#pragma once

// The send of one conversation that has not settled yet, kept in the offline history from before
// its request leaves until the relay answered for good, so a send cut short by a crash or a kill is
// finished on the next run under the same id (the relay files a resent id once).

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "ParlumeCore/Messages/MessageLifetime.h"

#include <QDateTime>

#include <optional>

namespace zelvo {

struct ConversationOutbox {
    // Posted again unchanged.
    parlume::MessageEnvelope envelope;
    // A scheduled send: the date the relay delivers it.
    std::optional<QDateTime> scheduledAt;
    bool silent = false;
    // The lifetime the relay is told.
    std::optional<parlume::MessageLifetime> lifetime;

    bool operator==(const ConversationOutbox&) const = default;
};

void to_json(parlume::Json& j, const ConversationOutbox& outbox);
void from_json(const parlume::Json& j, ConversationOutbox& outbox);

} // namespace zelvo
