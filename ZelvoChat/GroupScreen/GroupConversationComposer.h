#pragma once

// The composer part of the group screen: the composer bar and the objects around it (the drawer,
// the recorder, the editor, the wizz, who types, the meeting notes' links) made and filled from the
// screen's state, the reply and the mentions, the attachment and its advance upload, the send
// sheet, and the composer's sticker (dropped on the composer, stuck onto a message, its size and
// turn). It works on the screen's composer state, which the screen owns and shows, and hands the
// sends to the sender part; made with the screen and gone with it.

#include "ParlumeCore/Messages/StickerPosition.h"
#include "ZelvoChat/Composer/ChatComposerBarModel.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace zelvo {

class GroupConversationViewModel;
class StickerPlacementEditor;

class GroupConversationComposer {
public:
    explicit GroupConversationComposer(GroupConversationViewModel& screen) : screen_(screen) {}

    // Made once, from the screen's constructor.
    void setupComposer();
    void setupStickers();
    // The composer bar, the drawer and the stickers shown again from the screen's state.
    void updateComposer();
    void updateStickers();

    bool canSend() const;
    void reportTyping(bool active);
    void recordMention(ComposerMention mention);
    void setReply(std::optional<QUuid> message, std::optional<QString> excerpt = std::nullopt);
    // The only way the composer's attachment changes; nothing while a message is pending.
    void setAttachment(std::optional<DraftAttachment> draft, std::optional<parlume::PhotoAlbum> album = std::nullopt,
                       std::shared_ptr<DraftPhotoUpload> upload = nullptr);
    void sheetClosed();
    void openSendSheet(std::vector<DraftAttachment> files);
    void closeSendSheet();

    std::optional<DraftAttachment> stickerTargetDraft() const;
    bool canSendSticker() const;
    void setChoosingStickerTarget(bool choosing);
    void placeSticker(const QUuid& draft, parlume::StickerPosition position, const QUuid& message);
    void removeDraft(const DraftAttachment& draft);
    bool showsStickerAppearance() const;
    bool takeStickerDraft(const QString& id, bool startedHere);
    StickerPlacementEditor* editStickerDraft();
    bool rowOffersStickerDraft(int row) const;
    void placeStickerDraftOnRow(int row);

private:
    std::optional<ComposerReplyPreview> replyPreview() const;
    std::vector<ComposerMention> mentionMembers() const;

    GroupConversationViewModel& screen_;
};

} // namespace zelvo
