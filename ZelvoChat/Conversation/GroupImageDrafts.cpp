#include "ZelvoChat/Conversation/GroupImageDrafts.h"

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/StickerPosition.h"

namespace zelvo {

QCoro::Task<void> sendGroupAttachmentDrafts(DraftAttachment draft, VerifiedGroup group, parlume::GroupClient client,
                                            parlume::DeviceIdentity identity, GroupImageDraftOptions options)
{
    // Nothing goes to members while one of their keys is in doubt.
    if (options.identityRejected && options.identityRejected())
        throw parlume::MessagingError(parlume::MessagingError::Case::conversationIdentityRejected);
    std::vector<QUuid> members;
    if (options.members) {
        members = *options.members;
    } else {
        // Named before it is awaited (GCC 12 loses the temporaries of an awaited expression).
        QCoro::Task<parlume::GroupThread> fetching = client.thread(group.id(), 0, 0);
        members = (co_await std::move(fetching)).members;
    }
    // A position only goes with the message it refers to.
    const std::optional<parlume::StickerPosition> position =
        options.target ? draft.stickerPosition : std::optional<parlume::StickerPosition>();
    const QUuid id = QUuid::createUuid();
    if (draft.stickerCatalogID) {
        if (auto reference = parlume::CatalogStickerReference::make(*draft.stickerCatalogID, position)) {
            const parlume::GroupPost post =
                parlume::GroupPost::make(reference->messageText(), {.replyTo = options.target});
            QCoro::Task<void> sending = client.send(post, id, group.details.group, members, identity);
            co_await std::move(sending);
            if (options.playSound) options.playSound(QStringLiteral("sent"));
            co_return;
        }
    }
    // Whatever its own kind, the draft is described as a picture.
    parlume::SealedMessageFile sealed =
        parlume::sealed(draft.data.toByteArray(), draft.name, parlume::MessageFile::Kind::image, draft.isSticker,
                        position, options.album);
    const parlume::GroupPost post =
        parlume::GroupPost::make(QString(), {.replyTo = options.target, .file = std::move(sealed.file)});
    QCoro::Task<void> sending =
        client.send(post, id, group.details.group, members, identity, {.sealedFile = std::move(sealed.body)});
    co_await std::move(sending);
    if (!options.album && options.playSound) options.playSound(QStringLiteral("upload"));
}

} // namespace zelvo
