// The composer's attachment and its advance upload: a draft photo goes up to the relay while the
// user writes, under the id of the message that will carry it. An upload no longer wanted is
// cancelled and its file withdrawn from the relay, once. The draft is frozen while a send runs or
// a failed one waits for its retry.

#include "ZelvoChat/Conversation/ConversationModel.h"

#include "ParlumeCore/Errors/MessagingError.h"

namespace zelvo {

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

void ConversationModel::discardUpload(const std::shared_ptr<DraftPhotoUpload>& upload)
{
    discardDraftPhotoUpload(upload);
}

void ConversationModel::setDraftAttachmentValue(std::optional<DraftAttachment> draft)
{
    draftAttachment_ = std::move(draft);
    Q_EMIT draftAttachmentChanged();
    canSendMayHaveChanged();
}

void ConversationModel::setDraftAttachment(std::optional<DraftAttachment> draft,
                                           std::optional<parlume::PhotoAlbum> album,
                                           std::shared_ptr<DraftPhotoUpload> upload)
{
    if (hasPending() || sending()) {
        // The upload was started for a draft that cannot take it now.
        if (upload != draftPhotoUpload_) discardUpload(upload);
        return;
    }
    const std::optional<QUuid> oldID = draftAttachment_ ? std::optional(draftAttachment_->stickerID) : std::nullopt;
    const std::optional<QUuid> newID = draft ? std::optional(draft->stickerID) : std::nullopt;
    // Handing back the upload already held keeps it: discarding it first would leave the send a
    // cancelled upload.
    const bool keep = (oldID == newID && !upload) || (upload && upload == draftPhotoUpload_);
    if (!keep) {
        discardUpload(draftPhotoUpload_);
        draftPhotoUpload_ = std::move(upload);
    }
    attachmentRevision_ = nextRevision(attachmentRevision_);
    setDraftAttachmentValue(std::move(draft));
    draftAlbum_ = std::move(album);
    prepareDraftUpload();
    setSendError(std::nullopt);
}

void ConversationModel::prepareDraftUpload()
{
    if (hasPending() || draftPhotoUpload_ || !draftAttachment_) return;
    draftPhotoUpload_ = makeDraftPhotoUpload(*draftAttachment_);
}

void ConversationModel::discardDraftUpload()
{
    if (hasPending() || sending()) return;
    discardUpload(draftPhotoUpload_);
    draftPhotoUpload_.reset();
}

std::shared_ptr<DraftPhotoUpload> ConversationModel::makeDraftPhotoUpload(const DraftAttachment& draft,
                                                                          std::shared_ptr<DraftPhotoUpload> after)
{
    if (draft.kind != parlume::MessageFile::Kind::image || draft.isSticker) return nullptr;
    // Nothing goes up towards a peer whose key is in doubt.
    if (identityRejected()) return nullptr;
    const QUuid id = QUuid::createUuid();
    parlume::AttachmentDraftTransport transport{client_.door, client_.attachmentRequest(id)};
    auto upload = std::make_shared<DraftPhotoUpload>(id, std::move(transport), clock_);
    DraftPhotoUpload::start(upload, draft, std::move(after));
    return upload;
}

} // namespace zelvo
