// What a conversation sends besides the composer's messages: the wizz and the extras (edits,
// reactions, sticker placements). Each asks the identity reviews before anything is sealed, seals
// for the peer and this device, and hands its failures to the caller; none changes the send state.

#include "ZelvoChat/Conversation/ConversationModel.h"

#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ZelvoChat/Build/Logging.h"

namespace zelvo {

using parlume::MessageContent;
using parlume::MessageEnvelope;

QCoro::Task<void> ConversationModel::sendWizz()
{
    checkIdentity();
    MessageEnvelope::TextOptions sealing;
    sealing.sendDate = now();
    const MessageEnvelope envelope = MessageEnvelope::fromTextContent(
        MessageContent::wizzText(), client_.door.device(), identity_, client_.peer, client_.peerKey, sealing);
    // The wizz lasts a minute whatever the conversation's timer or the composer's lifetime.
    parlume::DirectSendOptions post;
    post.lifetime = parlume::MessageLifetime::oneMinute;
    post.wizz = true;
    const parlume::RelayClient client = client_;
    co_await client.send(envelope, post);
}

QCoro::Task<void> ConversationModel::sendExtra(QUuid message, parlume::MessageExtra::Kind kind, QString payload)
{
    checkIdentity();
    const parlume::MessageExtrasClient extras(configuration_);
    const std::vector<parlume::GroupChat::Member> recipients{
        {client_.door.device(), QString(), identity_.publicKeyText()},
        {client_.peer, QString(), client_.peerKey},
    };
    const parlume::DeviceIdentity identity = identity_;
    const parlume::CancellationToken lifetime = lifetime_.token();
    co_await extras.send(payload, kind, message, recipients, identity);
    lifetime.throwIfCancelled();
    if (kind == parlume::MessageExtra::Kind::sticker) co_return;

    // Shows the edit or reaction now rather than at the next poll; a failed refresh only waits.
    std::vector<parlume::MessageExtra> fresh;
    try {
        fresh = co_await extras.extras(state_.extraCursor);
    } catch (...) {
        qCDebug(lcConversation) << "The extras could not be refreshed after a send; the next poll reads them:"
                                << failureSummary(std::current_exception());
        co_return;
    }
    lifetime.throwIfCancelled();
    co_await pages_.applyExtras(std::move(fresh));
}

} // namespace zelvo
