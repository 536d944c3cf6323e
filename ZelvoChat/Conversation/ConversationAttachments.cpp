// Images and stickers sent outside the composer's send, sticker placements on messages, and the
// download of a received file. A catalogue sticker travels as a reference in a text message; any
// other file is sealed, uploaded under a fresh message id and only then posted. A download hands
// out the bytes only while the message is still in the transcript and not expired.

#include "ZelvoChat/Conversation/ConversationAttachments.h"

#include "ZelvoChat/Conversation/ConversationModel.h"

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Conversation/AutomaticDownloads.h"
#include "ZelvoChat/Stickers/OptionalArtwork.h"

#include <algorithm>

namespace zelvo {

using parlume::MessagingError;
using Message = ConversationMessage;

namespace {

[[noreturn]] void invalidFile()
{
    throw MessagingError(MessagingError::Case::invalidFile);
}

} // namespace

QCoro::Task<void> ConversationAttachments::placeSticker(DraftAttachment draft, QUuid message)
{
    const QDateTime current = model_.now();
    const bool live = std::any_of(model_.state_.messages.begin(), model_.state_.messages.end(), [&](const Message& m) {
        return m.id == message && (!m.expiresAt || *m.expiresAt > current);
    });
    if (model_.sending() || model_.hasPending() || !draft.isSticker || !draft.stickerPosition || !live) invalidFile();
    model_.setSending(true);
    model_.setSendError(std::nullopt);
    const parlume::CancellationToken lifetime = model_.lifetime_.token();
    std::exception_ptr failure;
    try {
        co_await sendAttachment(std::move(draft), std::nullopt, message);
    } catch (...) {
        failure = std::current_exception();
    }
    lifetime.throwIfCancelled();
    model_.setSending(false);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> ConversationAttachments::sendAttachment(DraftAttachment draft,
                                                          std::optional<parlume::PhotoAlbum> album,
                                                          std::optional<QUuid> onMessage)
{
    model_.checkIdentity();
    const std::optional<parlume::StickerPosition> position =
        onMessage ? draft.stickerPosition : std::optional<parlume::StickerPosition>();
    const parlume::RelayClient client = model_.client_;
    const QUuid device = model_.client_.door.device();
    const parlume::CancellationToken lifetime = model_.lifetime_.token();

    if (draft.stickerCatalogID) {
        if (const auto reference = parlume::CatalogStickerReference::make(*draft.stickerCatalogID, position)) {
            parlume::MessageEnvelope::TextOptions sealing;
            sealing.replyTo = onMessage;
            sealing.sendDate = model_.now();
            const parlume::MessageEnvelope envelope = parlume::MessageEnvelope::fromTextContent(
                reference->messageText(), device, model_.identity_, client.peer, client.peerKey, sealing);
            co_await client.send(envelope);
            lifetime.throwIfCancelled();
            if (!position) model_.setTranscriptLocalSend(envelope.id);
            model_.playSound(QStringLiteral("sent"));
            co_return;
        }
    }

    // The file path always sends an image; the draft's own kind is not consulted.
    const parlume::SealedMessageFile sealed = parlume::sealed(
        draft.data.toByteArray(), draft.name, parlume::MessageFile::Kind::image, draft.isSticker, position, album);
    parlume::MessageContentOptions contentOptions;
    contentOptions.file = sealed.file;
    const parlume::MessageContent content = parlume::MessageContent::make(QString(), contentOptions);
    parlume::MessageEnvelope::AttachmentOptions sealing;
    sealing.replyTo = onMessage;
    const QUuid id = QUuid::createUuid();
    const parlume::MessageEnvelope envelope = parlume::MessageEnvelope::fromAttachmentContent(
        content, device, model_.identity_, client.peer, client.peerKey, id, sealing);
    co_await client.uploadAttachmentData(sealed.body, id);
    co_await client.send(envelope);
    lifetime.throwIfCancelled();
    if (!position) model_.setTranscriptLocalSend(id);
    if (!album) model_.playSound(QStringLiteral("upload"));
}

QCoro::Task<parlume::AttachmentBytes> ConversationAttachments::downloadAttachment(parlume::MessageFile file,
                                                                                  QUuid message)
{
    // The message must still be shown, unexpired, and carry this very file.
    const auto live = [this, &message]() -> const Message* {
        const auto found = std::find_if(model_.state_.messages.begin(), model_.state_.messages.end(),
                                        [&](const Message& m) { return m.id == message; });
        if (found == model_.state_.messages.end()) return nullptr;
        if (found->expiresAt && *found->expiresAt <= model_.now()) return nullptr;
        return &*found;
    };
    const Message* held = live();
    if (!held || held->content.file != file) invalidFile();
    // A description from a peer is used only once it passed the checks.
    if (!file.isValid()) invalidFile();
    const std::optional<QDateTime> expiresAt = held->expiresAt;
    const parlume::CancellationToken lifetime = model_.lifetime_.token();

    parlume::AttachmentBytes bytes;
    if (file.catalogStickerID) {
        OptionalArtwork* artwork =
            model_.environment_.artwork ? model_.environment_.artwork : OptionalArtwork::shared();
        if (!artwork) invalidFile();
        bytes = co_await artwork->stickerData(*file.catalogStickerID);
    } else {
        const bool automatic =
            shouldDownloadAutomatically(file, expiresAt, model_.now(),
                                        model_.environment_.automaticDownloads
                                            ? model_.environment_.automaticDownloads()
                                            : automaticAttachmentDownloadsEnabled(parlume::SettingsStore::standard()));
        const parlume::RelayClient client = model_.client_;
        bytes = co_await client.downloadAttachment(file, message, expiresAt, automatic);
    }
    // The message may have gone or expired while the bytes travelled.
    lifetime.throwIfCancelled();
    if (!live()) invalidFile();
    co_return bytes;
}

} // namespace zelvo
