// A call's meeting notes, posted into the conversation as an HTML document. The file goes up
// first and the message is posted only once it is there; the stored message arrives with a later
// poll like any other, so nothing of the model changes here.

#include "ZelvoChat/Conversation/ConversationModel.h"

#include "ParlumeCore/Attachments/AttachmentCrypto.h"

namespace zelvo {

QCoro::Task<void> ConversationModel::sendMeetingNotes(QByteArray notes,
                                                      std::optional<parlume::MessageLifetime> lifetime)
{
    checkIdentity();
    // Checks the description: an empty document or one over 24 MiB is an invalid file.
    const parlume::SealedMessageFile sealed =
        parlume::sealed(notes, meetingNotesName, parlume::MessageFile::Kind::document, false, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, /*temporaryMeetingNotes=*/true);
    parlume::MessageContentOptions contentOptions;
    contentOptions.file = sealed.file;
    const parlume::MessageContent content = parlume::MessageContent::make(QString(), contentOptions);
    const QUuid id = QUuid::createUuid();
    const parlume::MessageEnvelope envelope = parlume::MessageEnvelope::fromAttachmentContent(
        content, client_.door.device(), identity_, client_.peer, client_.peerKey, id);

    const parlume::RelayClient client = client_;
    co_await client.uploadAttachmentData(sealed.body, id);
    parlume::DirectSendOptions post;
    post.lifetime = lifetime;
    co_await client.send(envelope, post);
}

} // namespace zelvo
