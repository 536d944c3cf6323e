#pragma once

// The part of a conversation model that keeps the composer's attachment and its advance upload: a
// draft photo goes up to the relay while the user writes, under the id of the message that will
// carry it. An upload no longer wanted is cancelled and its file withdrawn from the relay, once.
// The draft is frozen while a send runs or a failed one waits for its retry. It reads the model it
// belongs to, which owns it.

#include "ParlumeCore/Messages/MessageContent.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace zelvo {

class ConversationModel;

class ConversationDraftAttachment {
public:
    explicit ConversationDraftAttachment(ConversationModel& model) : model_(model) {}
    ConversationDraftAttachment(const ConversationDraftAttachment&) = delete;
    ConversationDraftAttachment& operator=(const ConversationDraftAttachment&) = delete;

    const std::optional<DraftAttachment>& draft() const { return draft_; }
    std::int64_t revision() const { return revision_; }
    const std::optional<parlume::PhotoAlbum>& album() const { return album_; }
    const std::shared_ptr<DraftPhotoUpload>& upload() const { return upload_; }

    // Replaces the draft; `upload` is one the caller already started for it. The same draft
    // (same id) without an upload keeps the running advance upload; anything else abandons it.
    void set(std::optional<DraftAttachment> draft, std::optional<parlume::PhotoAlbum> album = {},
             std::shared_ptr<DraftPhotoUpload> upload = nullptr);
    // Starts the advance upload of the draft photo when there is none yet.
    void prepareUpload();
    // Abandons the advance upload and withdraws its file from the relay.
    void discardUpload();
    // A started advance upload of `draft`, prepared after `after`; none for anything but a photo
    // that is no sticker, or towards a peer whose key the identity reviews reject.
    std::shared_ptr<DraftPhotoUpload> makeUpload(const DraftAttachment& draft,
                                                 std::shared_ptr<DraftPhotoUpload> after = nullptr);
    // The message sent uses the advance upload's file: the draft and its upload are forgotten,
    // never withdrawn.
    void forget();

private:
    void setDraft(std::optional<DraftAttachment> draft);

    ConversationModel& model_;
    std::optional<DraftAttachment> draft_;
    std::int64_t revision_ = 0;
    std::optional<parlume::PhotoAlbum> album_;
    std::shared_ptr<DraftPhotoUpload> upload_;
};

} // namespace zelvo
