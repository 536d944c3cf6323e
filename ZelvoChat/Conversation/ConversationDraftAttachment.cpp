// The composer's attachment and its advance upload. The model's identity check and its send state
// decide; the part keeps the draft, the album and the upload.

#include "ZelvoChat/Conversation/ConversationDraftAttachment.h"

#include "ZelvoChat/Conversation/ConversationModel.h"

namespace zelvo {

void ConversationDraftAttachment::setDraft(std::optional<DraftAttachment> draft)
{
    draft_ = std::move(draft);
    Q_EMIT model_.draftAttachmentChanged();
    model_.canSendMayHaveChanged();
}

void ConversationDraftAttachment::set(std::optional<DraftAttachment> draft, std::optional<parlume::PhotoAlbum> album,
                                      std::shared_ptr<DraftPhotoUpload> upload)
{
    if (model_.hasPending() || model_.sending()) {
        // The upload was started for a draft that cannot take it now.
        if (upload != upload_) discardDraftPhotoUpload(upload);
        return;
    }
    const std::optional<QUuid> oldID = draft_ ? std::optional(draft_->stickerID) : std::nullopt;
    const std::optional<QUuid> newID = draft ? std::optional(draft->stickerID) : std::nullopt;
    // Handing back the upload already held keeps it: discarding it first would leave the send a
    // cancelled upload.
    const bool keep = (oldID == newID && !upload) || (upload && upload == upload_);
    if (!keep) {
        discardDraftPhotoUpload(upload_);
        upload_ = std::move(upload);
    }
    revision_ = nextRevision(revision_);
    setDraft(std::move(draft));
    album_ = std::move(album);
    prepareUpload();
    model_.setSendError(std::nullopt);
}

void ConversationDraftAttachment::prepareUpload()
{
    if (model_.hasPending() || upload_ || !draft_) return;
    upload_ = makeUpload(*draft_, nullptr);
}

void ConversationDraftAttachment::discardUpload()
{
    if (model_.hasPending() || model_.sending()) return;
    discardDraftPhotoUpload(upload_);
    upload_.reset();
}

std::shared_ptr<DraftPhotoUpload> ConversationDraftAttachment::makeUpload(const DraftAttachment& draft,
                                                                          std::shared_ptr<DraftPhotoUpload> after)
{
    if (draft.kind != parlume::MessageFile::Kind::image || draft.isSticker) return nullptr;
    // Nothing goes up towards a peer whose key is in doubt.
    if (model_.identityRejected()) return nullptr;
    const QUuid id = QUuid::createUuid();
    parlume::AttachmentDraftTransport transport{model_.client_.door, model_.client_.attachmentRequest(id)};
    auto upload = std::make_shared<DraftPhotoUpload>(id, std::move(transport), model_.clock_);
    DraftPhotoUpload::start(upload, draft, std::move(after));
    return upload;
}

void ConversationDraftAttachment::forget()
{
    upload_.reset();
    if (draft_) setDraft(std::nullopt);
}

} // namespace zelvo
