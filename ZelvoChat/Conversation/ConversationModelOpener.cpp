// Opening what the relay stores with this conversation's keys: a copy of the keys that opens
// envelopes and extras on any thread.

#include "ZelvoChat/Conversation/ConversationModel.h"

namespace zelvo {

using parlume::MessageExtra;
using parlume::StoredMessage;

ConversationModel::Opener ConversationModel::opener() const
{
    return Opener{removedThrough_, client_.door.device(), identity_, client_.peer, client_.peerKey, now()};
}

ConversationModel::DecodedMessage ConversationModel::Opener::decode(const StoredMessage& stored) const
{
    using Kind = DecodedMessage::Kind;
    std::optional<QDateTime> expiresAt;
    if (stored.expiresAt) expiresAt = QDateTime::fromSecsSinceEpoch(*stored.expiresAt, Qt::UTC);
    if (removedThrough >= stored.sequence) return {Kind::expired, std::nullopt};
    if (expiresAt && *expiresAt <= now) return {Kind::expired, std::nullopt};
    try {
        Message message;
        message.content = stored.envelope.open(device, identity, peer, peerKey);
        message.id = stored.envelope.id;
        message.sequence = stored.sequence;
        message.replyTo = stored.envelope.replyTo;
        message.author = stored.envelope.sender;
        message.outgoing = stored.envelope.sender == device;
        message.sentAt = stored.sentAt;
        message.expiresAt = expiresAt;
        return {Kind::message, std::move(message)};
    } catch (...) {
        return {Kind::invalid, std::nullopt};
    }
}

std::optional<QString> ConversationModel::Opener::openExtra(const MessageExtra& extra) const
{
    // Only this device's own extras and the peer's count; any other sender is refused before a key
    // is chosen.
    try {
        return extra.openInDirectConversation(device, identity, peer, peerKey);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace zelvo
