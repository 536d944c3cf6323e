/*
 * Turns a transcript message into JSON and back under the same eight keys, so a key or date format
 * changed in one direction must change in the other.
 */
#include "ZelvoChat/Conversation/ConversationMessage.h"

namespace zelvo {

using namespace parlume;

void to_json(Json& j, const ConversationMessage& message)
{
    put(j, "id", message.id);
    put(j, "sequence", message.sequence);
    putOptional(j, "replyTo", message.replyTo);
    put(j, "author", message.author);
    put(j, "content", message.content);
    put(j, "outgoing", message.outgoing);
    putOptional(j, "sentAt", message.sentAt);
    writeOptionalReferenceDate(j, "expiresAt", message.expiresAt);
}

// Assigns every member, the optional ones included, so a message object that is reused keeps none
// of its earlier values.
void from_json(const Json& j, ConversationMessage& message)
{
    message.id = required<QUuid>(j, "id");
    message.sequence = required<std::int64_t>(j, "sequence");
    message.replyTo = optional<QUuid>(j, "replyTo");
    message.author = required<QUuid>(j, "author");
    message.content = required<MessageContent>(j, "content");
    message.outgoing = required<bool>(j, "outgoing");
    message.sentAt = optional<std::int64_t>(j, "sentAt");
    message.expiresAt = readOptionalReferenceDate(j, "expiresAt");
}

} // namespace zelvo
