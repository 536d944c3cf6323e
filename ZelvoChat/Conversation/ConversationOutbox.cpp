#include "ZelvoChat/Conversation/ConversationOutbox.h"

namespace zelvo {

using namespace parlume;

void to_json(Json& j, const ConversationOutbox& outbox)
{
    put(j, "envelope", outbox.envelope);
    std::optional<std::int64_t> scheduled;
    if (outbox.scheduledAt) scheduled = outbox.scheduledAt->toMSecsSinceEpoch();
    putOptional(j, "scheduledAtMilliseconds", scheduled);
    put(j, "silent", outbox.silent);
    putOptional(j, "lifetime", outbox.lifetime);
}

void from_json(const Json& j, ConversationOutbox& outbox)
{
    outbox.envelope = required<MessageEnvelope>(j, "envelope");
    outbox.scheduledAt.reset();
    if (const auto scheduled = optional<std::int64_t>(j, "scheduledAtMilliseconds"))
        outbox.scheduledAt = QDateTime::fromMSecsSinceEpoch(*scheduled, Qt::UTC);
    outbox.silent = required<bool>(j, "silent");
    outbox.lifetime = optional<MessageLifetime>(j, "lifetime");
}

} // namespace zelvo
