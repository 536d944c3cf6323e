// The model as the context of its sender: the composer's choices, the previews of texts being
// sent, the transcript's stored copies the send looks for, the identity check and the sounds.

#include "ZelvoChat/Conversation/ConversationModel.h"

#include "ParlumeCore/Errors/MessagingError.h"

#include <algorithm>

namespace zelvo {

std::optional<parlume::MessageLifetime> ConversationModel::envelopeLifetime() const
{
    if (state_.draftLifetime) return state_.draftLifetime;
    if (state_.timer) return static_cast<parlume::MessageLifetime>(parlume::rawValue(*state_.timer));
    return std::nullopt;
}

ConversationSendContext::Composition ConversationModel::composition() const
{
    return {.replyTo = state_.replyTo,
            .replyExcerpt = state_.replyExcerpt,
            .draftLifetime = state_.draftLifetime,
            .lifetime = envelopeLifetime(),
            .attachment = draftAttachment_.draft(),
            .album = draftAttachment_.album(),
            .upload = draftAttachment_.upload()};
}

void ConversationModel::forgetDraftAttachment()
{
    draftAttachment_.forget();
}

bool ConversationModel::holds(const QUuid& message) const
{
    return std::any_of(state_.messages.begin(), state_.messages.end(),
                       [&](const Message& held) { return held.id == message; });
}

std::set<QUuid> ConversationModel::heldMessages() const
{
    std::set<QUuid> held;
    for (const Message& message : state_.messages)
        held.insert(message.id);
    return held;
}

void ConversationModel::showPreview(ConversationMessage message, const QDateTime& started)
{
    std::vector<OutgoingTextPreview> previews = state_.outgoingText;
    previews.push_back({std::move(message), started, false});
    setOutgoingText(std::move(previews));
}

void ConversationModel::removePreview(const QUuid& message)
{
    std::vector<OutgoingTextPreview> kept;
    for (const auto& preview : state_.outgoingText)
        if (preview.message.id != message) kept.push_back(preview);
    setOutgoingText(std::move(kept));
}

void ConversationModel::withdrawPreview(const std::optional<QUuid>& message, const QString& text)
{
    std::vector<OutgoingTextPreview> kept;
    for (const auto& preview : state_.outgoingText)
        if (!message || preview.message.id != *message) kept.push_back(preview);
    setOutgoingText(std::move(kept));
    // Give the text back only to an empty composer: what the user typed during the send stays.
    if (composerDraft_->text().isEmpty()) composerDraft_->setText(text);
}

bool ConversationModel::identityRejected() const
{
    return environment_.identityRejected && environment_.identityRejected(client_.peer, client_.peerKey);
}

void ConversationModel::checkIdentity() const
{
    if (identityRejected()) throw parlume::MessagingError(parlume::MessagingError::Case::conversationIdentityRejected);
}

void ConversationModel::playSound(const QString& slot) const
{
    if (environment_.playSound) environment_.playSound(slot);
}

QCoro::Task<std::optional<QString>> ConversationModel::transcribeVoice(DraftAttachment draft, QString text) const
{
    if (!environment_.transcribeVoice) co_return std::nullopt;
    QCoro::Task<std::optional<QString>> transcribing = environment_.transcribeVoice(std::move(draft), std::move(text));
    std::optional<QString> excerpt = co_await std::move(transcribing);
    co_return excerpt;
}

} // namespace zelvo
