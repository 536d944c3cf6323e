#pragma once

// The composer part of the group screen: the composer bar and the objects around it (the drawer,
// the recorder, the editor, who types, the meeting notes' links) made and filled from the screen's
// state, the reply and the mentions, the attachment and its advance upload, the send sheet, the
// group's lifetime of new messages, and the composer's sticker (dropped on the composer, stuck onto
// a message, its size and turn). It works on the screen's composer state, which the screen owns
// and shows, and hands the sends to the sender part; made with the screen and gone with it, and
// handed to the view as the screen's `composerArea`.

#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ParlumeCore/Messages/StickerPosition.h"
#include "ZelvoChat/Composer/ChatComposerBarModel.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"
#include "ZelvoChat/GroupScreen/GroupComposerState.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace zelvo {

class AttachmentSendSheetModel;
class ComposerMediaDrawer;
class ConversationDraft;
class ConversationTyping;
class GroupConversationViewModel;
class InlineMessageEditor;
class PrivateMeetingNotesLinksModel;
class StickerPlacementEditor;
class VoiceRecorder;

class GroupConversationComposer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the group screen")
    // The composer under the transcript: the draft, its reply and mentions, the send options and
    // the group's scheduled sends.
    Q_PROPERTY(zelvo::ChatComposerBarModel* composer READ composer CONSTANT)
    // The composer's emoji and sticker drawer: a sticker chosen there goes to the group on its own.
    Q_PROPERTY(zelvo::ComposerMediaDrawer* drawer READ drawer CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/ComposerMediaDrawer.h")
    // The edit of one of this account's messages, shown in place of the composer while open.
    Q_PROPERTY(zelvo::InlineMessageEditor* editor READ editor CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/InlineMessageEditor.h")
    Q_PROPERTY(zelvo::VoiceRecorder* recorder READ recorder CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/VoiceRecorder.h")
    // The sheet of several files dropped at once, until it closes; null otherwise.
    Q_PROPERTY(zelvo::AttachmentSendSheetModel* sendSheet READ sendSheet NOTIFY sendSheetChanged)
    Q_MOC_INCLUDE("ZelvoChat/Composer/AttachmentSendSheetModel.h")
    // Over the composer: who types in the group, and the links to its private meeting notes.
    Q_PROPERTY(zelvo::ConversationTyping* typing READ typing CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Inbox/ConversationTyping.h")
    Q_PROPERTY(zelvo::PrivateMeetingNotesLinksModel* meetingNotes READ meetingNotes CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Transcript/PrivateMeetingNotesLinksModel.h")
    // The stickers placed on the shown messages (the screen's `stickers`) take the drop of a new
    // one and the composer's sticker stuck onto one, as the direct pane has them.
    Q_PROPERTY(bool stickerDraftPlaceable READ stickerDraftPlaceable NOTIFY changed)
    Q_PROPERTY(bool choosingStickerTarget READ choosingStickerTarget WRITE setChoosingStickerTarget NOTIFY changed)
    Q_PROPERTY(bool showsStickerAppearance READ showsStickerAppearance NOTIFY changed)
    Q_PROPERTY(bool acceptsComposerSticker READ canSendSticker NOTIFY changed)
    Q_MOC_INCLUDE("ZelvoChat/Stickers/StickerPlacementEditor.h")

public:
    explicit GroupConversationComposer(GroupConversationViewModel& screen) : screen_(screen) {}

    // Made once, from the screen's constructor.
    void setupComposer();
    void setupStickers();
    // The composer bar, the drawer and the stickers shown again from the screen's state.
    void updateComposer();
    void updateStickers();

    ChatComposerBarModel* composer() const;
    ComposerMediaDrawer* drawer() const;
    InlineMessageEditor* editor() const;
    VoiceRecorder* recorder() const;
    ConversationTyping* typing() const;
    PrivateMeetingNotesLinksModel* meetingNotes() const;
    // What the composer holds and sends, and its draft's text.
    const GroupComposerState& state() const;
    ConversationDraft& draft();

    // Whether the composer may send now.
    bool canSend() const;
    void reportTyping(bool active);
    void recordMention(ComposerMention mention);
    void setReply(std::optional<QUuid> message, std::optional<QString> excerpt = std::nullopt);
    // The only way the composer's attachment changes; nothing while a message is pending.
    void setAttachment(std::optional<DraftAttachment> draft, std::optional<parlume::PhotoAlbum> album = std::nullopt,
                       std::shared_ptr<DraftPhotoUpload> upload = nullptr);
    // The recording ends and goes out as a voice message through the composer's send; one
    // without audio shows in the alert.
    Q_INVOKABLE void sendVoiceRecording();
    // The group's lifetime of new messages; a page asked for before or meanwhile leaves it. The
    // failure's description, none on success (and when a change already runs: it is dropped).
    QCoro::Task<std::optional<QString>> setTimer(parlume::MessageLifetime lifetime);

    AttachmentSendSheetModel* sendSheet() const;
    // The sheet went away.
    void sheetClosed();
    // Shows the send sheet for these drafts, the draft's text as its caption; a sheet already
    // shown goes.
    void openSendSheet(std::vector<DraftAttachment> files);
    // The sheet went away: its send stops and its advance uploads are withdrawn.
    Q_INVOKABLE void closeSendSheet();

    // The composer's sticker that may be stuck onto a message now, and whether a sticker may go
    // out on its own.
    std::optional<DraftAttachment> stickerTargetDraft() const;
    bool canSendSticker() const;
    bool stickerDraftPlaceable() const { return stickerTargetDraft().has_value(); }
    bool choosingStickerTarget() const;
    void setChoosingStickerTarget(bool choosing);
    // Sticks the composer's sticker onto a message: the next send answers it with the sticker
    // there. MessagingError::invalidFile for any other draft.
    void placeSticker(const QUuid& draft, parlume::StickerPosition position, const QUuid& message);
    // The draft row's removal: a sticker stuck onto a message takes the reply with it.
    void removeDraft(const DraftAttachment& draft);
    bool showsStickerAppearance() const;
    // A built-in sticker of the drawer dropped on the composer becomes its draft; false when the
    // drag is refused (another program's, an unknown id) or the composer is busy.
    Q_INVOKABLE bool takeStickerDraft(const QString& id, bool startedHere);
    // The editor of the composer sticker's size and turn, on no message; null without a sticker
    // draft. The caller owns it.
    Q_INVOKABLE zelvo::StickerPlacementEditor* editStickerDraft();
    // « Poser l’autocollant ici… » of a row's menu: offered, and asked of the row's bubble.
    Q_INVOKABLE bool rowOffersStickerDraft(int row) const;
    Q_INVOKABLE void placeStickerDraftOnRow(int row);

Q_SIGNALS:
    void changed();
    void sendSheetChanged();

private:
    std::optional<ComposerReplyPreview> replyPreview() const;
    std::vector<ComposerMention> mentionMembers() const;

    GroupConversationViewModel& screen_;
};

} // namespace zelvo
