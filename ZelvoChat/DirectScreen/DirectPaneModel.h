#pragma once

// The pane of a direct conversation: the transcript of the contact's conversation model, each row
// named by its author, and a field whose text goes out on Return. While a conversation is open its
// model follows the relay. The field edits the open conversation's own draft, so each conversation
// keeps its text and switching never carries it to another contact. A contact whose relationship
// was ended or blocked keeps its history on show, read-only: a notice stands where the composer
// was. The pane also holds what waits for the user's word: the failure of a change to the
// conversation's messages (the « Messages » alert) and the messages chosen for deletion for
// everyone (its confirmation).

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Composer/ChatComposerBarModel.h"
#include "ZelvoChat/Conversation/ConversationSender.h"
#include "ZelvoChat/DirectScreen/TranscriptPaneModel.h"

namespace zelvo {

class QuotedPhotoPreviewModel;

class AttachmentSendSheetModel;
class InlineMessageEditor;
class AudioCapture;
class ComposerMediaDrawer;
class ChatComposerBarModel;
class ConversationDirectory;
class ConversationModel;
class ConversationTyping;
class DesktopConversationTranscript;
class PrivateMeetingNotesLinksModel;
class StickerPlacementEditor;
class VoiceRecorder;
class ConversationTranscript;
struct ConversationMessage;

class DirectPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application object")
    Q_PROPERTY(bool open READ isOpen NOTIFY conversationChanged)
    // The open conversation's offline history holds all it showed; read when asked, no signal.
    Q_PROPERTY(bool historyCurrent READ historyCurrent)
    Q_PROPERTY(QString title READ title NOTIFY conversationChanged)
    // The relationship with the contact was ended or blocked: the history stays, read-only.
    Q_PROPERTY(bool stopped READ stopped NOTIFY stoppedChanged)
    Q_PROPERTY(QString stoppedText READ stoppedText CONSTANT)
    // The composer shows for an open conversation that is not stopped.
    Q_PROPERTY(bool showsComposer READ showsComposer NOTIFY stoppedChanged)
    // The header's wizz: none for a stopped contact.
    Q_PROPERTY(bool showsConversationActions READ showsComposer NOTIFY stoppedChanged)
    // Who types shows above the composer when the contact's id is one the relay names typing by.
    Q_PROPERTY(bool showsTyping READ showsTyping NOTIFY stoppedChanged)
    // The links to the conversation's private meeting notes, above the typing line.
    Q_PROPERTY(zelvo::PrivateMeetingNotesLinksModel* meetingNotes READ meetingNotes CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Transcript/PrivateMeetingNotesLinksModel.h")
    // False while a side panel or the preferences cover the pane.
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    // The composer's voice recording, one for the pane's life.
    Q_PROPERTY(zelvo::VoiceRecorder* recorder READ recorder CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/VoiceRecorder.h")
    // The « Messages » alert: the last failure of a timer change, a lifetime change or a deletion,
    // until the user acknowledges it.
    Q_PROPERTY(bool showsTimerError READ showsTimerError NOTIFY timerErrorChanged)
    Q_PROPERTY(QString timerError READ timerError NOTIFY timerErrorChanged)
    Q_PROPERTY(QString timerErrorTitle READ timerErrorTitle CONSTANT)
    // The confirmation of a deletion for everyone, while messages wait for it.
    Q_PROPERTY(bool showsDeletion READ showsDeletion NOTIFY deletionChanged)
    Q_PROPERTY(QString deletionTitle READ deletionTitle CONSTANT)
    Q_PROPERTY(QString deletionAction READ deletionAction CONSTANT)
    // The header's avatar: the title's first letter.
    Q_PROPERTY(QString initial READ initial NOTIFY conversationChanged)
    // The open conversation's rows; null while none is open.
    Q_PROPERTY(zelvo::ConversationTranscript* transcript READ transcript NOTIFY conversationChanged)
    // The open conversation's transcript as the pane shows it: its page of rows, its end, its
    // read acknowledgement.
    Q_PROPERTY(zelvo::TranscriptPaneModel* content READ content CONSTANT)
    // The same messages as lines of text, for the end-to-end tests' control channel.
    Q_PROPERTY(QStringList messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // The error shows under an open conversation only.
    Q_PROPERTY(bool showsError READ showsError NOTIFY showsErrorChanged)
    // A text the relay could not take waits to go out again: the field shows it read-only, and
    // sending tries it again (« Réessayer »); it also goes out by itself once the relay answers.
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
    // The open conversation follows the relay: while it is open and the application is not in the
    // background (its workspace window hidden or minimised).
    Q_PROPERTY(bool polling READ polling NOTIFY pollingChanged)
    Q_MOC_INCLUDE("ZelvoChat/Conversation/ConversationTranscript.h")
    // Who types in the open conversation, under its transcript.
    Q_PROPERTY(zelvo::ConversationTyping* typing READ typing CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Inbox/ConversationTyping.h")
    // The header bar over the transcript, whose height follows the text size.
    Q_PROPERTY(zelvo::DesktopConversationTranscript* host READ host CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Transcript/DesktopConversationTranscript.h")
    // The composer bar under the transcript: the open conversation's draft, reply, lifetime of
    // the next message and scheduled sends.
    Q_PROPERTY(zelvo::ChatComposerBarModel* composer READ composer CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/ChatComposerBarModel.h")
    // The edit of one of this account's messages, shown in place of the composer while open.
    Q_PROPERTY(zelvo::InlineMessageEditor* editor READ editor CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/InlineMessageEditor.h")
    // The sheet of several files dropped at once, until it closes; null otherwise.
    Q_PROPERTY(zelvo::AttachmentSendSheetModel* sendSheet READ sendSheet NOTIFY sendSheetChanged)
    // The emoji and sticker drawer of the composer's emoji button.
    Q_PROPERTY(zelvo::ComposerMediaDrawer* drawer READ drawer CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/ComposerMediaDrawer.h")
    Q_MOC_INCLUDE("ZelvoChat/Composer/AttachmentSendSheetModel.h")
    // The composer holds a sticker that may be stuck onto a message now: its « coller » button.
    Q_PROPERTY(bool stickerDraftPlaceable READ stickerDraftPlaceable NOTIFY stickerDraftChanged)
    // The bubbles wait for the click that chooses the sticker's message.
    Q_PROPERTY(
        bool choosingStickerTarget READ choosingStickerTarget WRITE setChoosingStickerTarget NOTIFY stickerDraftChanged)
    // The composer holds a sticker draft: its size and turn may be set.
    Q_PROPERTY(bool showsStickerAppearance READ showsStickerAppearance NOTIFY stickerDraftChanged)
    // A built-in sticker from the drawer may be dropped on the composer now.
    Q_PROPERTY(bool acceptsComposerSticker READ acceptsStickerDrop NOTIFY stickerDraftChanged)
    Q_MOC_INCLUDE("ZelvoChat/Stickers/StickerPlacementEditor.h")

public:
    static inline const QString ownAuthorText = QStringLiteral("Moi");
    static inline const QString unavailableText = QStringLiteral("Cette conversation n’est pas disponible.");
    static inline const QString stoppedNotice = QStringLiteral("Conversation archivée. L’historique reste disponible.");
    static inline const QString timerErrorAlertTitle = QStringLiteral("Messages");
    static inline const QString deletionConfirmationTitle = QStringLiteral("Supprimer ce message pour tout le monde ?");
    static inline const QString deletionConfirmationAction = QStringLiteral("Supprimer pour tout le monde");
    // The reply strip's author for one of this user's messages, and its excerpt when the answered
    // message is gone.
    static inline const QString ownReplyAuthorText = QStringLiteral("Toi");
    static inline const QString unavailableReplyText = QStringLiteral("Message indisponible");
    // The sheet's send while an earlier message still waits to go out.
    static inline const QString pendingMessageText =
        QStringLiteral("Un message précédent attend encore d’être envoyé : réessaie-le avant d’envoyer ces fichiers.");

    // `transcript` gives the pane's transcript its clock, date, window focus and inbox; `audio`
    // is the microphone of its voice recorder (the desktop's when none).
    explicit DirectPaneModel(ConversationDirectory& directory, TranscriptPaneModel::Environment transcript = {},
                             AudioCapture* audio = nullptr, QObject* parent = nullptr);
    ~DirectPaneModel() override;

    bool isOpen() const { return model_ != nullptr; }
    bool historyCurrent() const;
    const std::optional<QUuid>& peer() const { return peer_; }
    QString title() const;
    QString initial() const;
    bool stopped() const { return stopped_; }
    QString stoppedText() const { return stoppedNotice; }
    bool showsComposer() const { return isOpen() && !stopped_; }
    bool showsTyping() const;
    bool enabled() const { return enabled_; }
    // Disabling reports that this user stopped typing and holds a running recording, which the
    // user finds as it was once the pane is enabled again.
    void setEnabled(bool enabled);
    VoiceRecorder* recorder() const { return recorder_; }
    PrivateMeetingNotesLinksModel* meetingNotes() const { return meetingNotes_; }
    bool showsTimerError() const { return !timerError().isEmpty(); }
    QString timerError() const;
    QString timerErrorTitle() const { return timerErrorAlertTitle; }
    // The alert's « OK », or the alert dismissed any other way.
    Q_INVOKABLE void acknowledgeTimerError();
    bool showsDeletion() const { return deletion_.has_value(); }
    QString deletionTitle() const { return deletionConfirmationTitle; }
    QString deletionAction() const { return deletionConfirmationAction; }
    const std::optional<std::vector<QUuid>>& deletion() const { return deletion_; }
    // The message actions ask the confirmation for these messages of the open conversation.
    void askDeletion(std::vector<QUuid> messages);
    // The same for the messages a transcript row shows (an album's photos together), when the
    // row offers deletion: this account's own messages only.
    Q_INVOKABLE void askRowDeletion(int row);
    // The confirmation's action deletes what it presented; dismissing it deletes nothing.
    Q_INVOKABLE void confirmDeletion();
    Q_INVOKABLE void cancelDeletion();
    // Deletes the messages for both sides, one after the other in their order; a failure shows in
    // the « Messages » alert and the next one goes on.
    QCoro::Task<void> deleteForEveryone(std::vector<QUuid> messages);
    ConversationTranscript* transcript() const;
    TranscriptPaneModel* content() const { return content_; }
    ConversationTyping* typing() const { return typing_; }
    DesktopConversationTranscript* host() const { return host_; }
    ChatComposerBarModel* composer() const { return composer_; }
    InlineMessageEditor* editor() const { return editor_; }
    // Tells the contact that this user types (or stopped) in the open conversation. A start is
    // dropped while a message is being sent; a stop always goes to the event stream's typing
    // state, which decides what reaches the relay.
    void reportTyping(bool active);
    // A row's author as the pane names it: "Moi" for this account, else the directory's name.
    QString authorName(const ConversationMessage& message) const;
    // One line per message, oldest first: "<author> : <text>".
    QStringList messages() const;
    // The open conversation's draft; empty with none open, where setting it does nothing.
    QString draft() const;
    void setDraft(const QString& draft);
    // The open conversation's send is running.
    bool sending() const;
    QString error() const { return error_; }
    bool showsError() const { return showsError_; }
    bool locked() const { return locked_; }
    bool polling() const { return polling_ != nullptr; }
    // Whether the application is in front of the user; the poll stops in the background and
    // starts again when it comes back.
    void setForeground(bool foreground);

    // Opens the conversation of the active contact at this index (in the order of the directory's
    // active contacts); none out of range closes the pane.
    Q_INVOKABLE void openContact(int index);
    // Whether `id` is a contact, active or stopped, whose conversation this pane can show.
    bool showsContact(const QUuid& id) const;
    // Opens the conversation with this contact, read-only when stopped; an unknown one closes the
    // pane with an error.
    void openPeer(const QUuid& peer);
    Q_INVOKABLE void close();
    // The header's avatar and title open the conversation's settings.
    Q_INVOKABLE void openSettings();

    // Sends the open conversation's draft, trimmed; an empty draft sends nothing. The draft empties
    // once the text is on its way; a failure shows in `error` and the text comes back to the draft
    // of the conversation it was written in. While `locked`, sends the waiting text again instead.
    // `options` say when it goes (a scheduled send) and whether silently.
    QCoro::Task<void> sendNow(ConversationSendOptions options = {});
    Q_INVOKABLE void send() { parlume::detach(sendNow()); }
    // Files dropped on the field: read off the GUI thread; one becomes the draft attachment,
    // several open the send sheet with the draft's text as caption; a file too large or
    // unreadable shows the invalid-file error.
    QCoro::Task<void> attachDroppedFiles(QList<QUrl> urls);
    // The recording ends and goes out as a voice message; one without audio shows the
    // invalid-file error.
    Q_INVOKABLE void sendVoiceRecording();
    AttachmentSendSheetModel* sendSheet() const { return sendSheet_; }
    // Shows the send sheet for these drafts; a sheet already shown goes.
    void openSendSheet(std::vector<DraftAttachment> files);
    // The sheet went away: its send stops and its advance uploads are withdrawn.
    Q_INVOKABLE void closeSendSheet();

    // Stickers. The composer's sticker draft when it may be stuck onto a message now; whether a new
    // sticker may be dropped on a bubble now (the composer holds no attachment, nothing runs).
    ComposerMediaDrawer* drawer() const { return drawer_; }
    std::optional<DraftAttachment> placeableStickerDraft() const;
    bool acceptsStickerDrop() const;
    // A sticker dropped on `target`, with the draft revision its row was built at: placed there
    // at once; a drop that is no longer allowed, or that started before the composer's draft
    // changed, does nothing. Failures go to the caller.
    QCoro::Task<void> dropSticker(QUuid target, DraftAttachment draft, parlume::StickerPosition position,
                                  std::int64_t revision);
    // One of this account's placed stickers moved: a sticker extra on its message.
    QCoro::Task<void> movePlacedSticker(QUuid sticker, parlume::StickerPosition position);
    // A built-in sticker chosen in the drawer, sent on its own; a failure shows in `error`.
    QCoro::Task<void> sendCatalogSticker(QString id);
    // A built-in sticker of the drawer dropped on the composer becomes its draft attachment,
    // while the composer holds none and nothing runs; only a drag begun in this window counts.
    Q_INVOKABLE bool takeStickerDraft(const QString& id, bool startedHere);
    bool stickerDraftPlaceable() const { return placeableStickerDraft().has_value(); }
    bool choosingStickerTarget() const { return choosingStickerTarget_; }
    // Choosing starts only while the draft may be placed.
    void setChoosingStickerTarget(bool choosing);
    bool showsStickerAppearance() const;
    // The composer's sticker draft stuck onto `target` at `position`: it then goes out, as the
    // answer to that message, with the composer's send. Throws the invalid-file error, changing
    // nothing, when `sticker` is not the draft that may be placed now.
    void placeStickerDraft(QUuid sticker, parlume::StickerPosition position, QUuid target);
    // The editor of the composer sticker's size and turn, without a message; null without a
    // sticker draft. The caller owns it.
    Q_INVOKABLE zelvo::StickerPlacementEditor* editStickerDraft();

Q_SIGNALS:
    void conversationChanged();
    void messagesChanged();
    void draftChanged();
    void sendingChanged();
    void errorChanged();
    void showsErrorChanged();
    void lockedChanged();
    void pollingChanged();
    void stoppedChanged();
    void enabledChanged();
    void timerErrorChanged();
    void deletionChanged();
    void sendSheetChanged();
    void stickerDraftChanged();
    void settingsRequested(const QUuid& peer);

private:
    void setModel(std::shared_ptr<ConversationModel> model, std::optional<QUuid> peer);
    void setError(const QString& error);
    void updateShowsError();
    // Hands the transcript the open conversation and how its quotes name the two sides.
    void showContent();
    // The conversation's colours and wallpaper reach its bubbles.
    void showPresentation();
    // Follows the open conversation's waiting send: locked while it waits, its failure over once
    // it went out.
    void followPending();
    // Starts or stops the poll of the open conversation as the pane's state asks.
    void updatePolling();
    // Follows the friend status: the open contact stopped or active again.
    void updateStopped();
    // The parts of the composer area that need the contact's id: none when stopped.
    void updateComposerArea();
    // Hands the composer bar the open conversation's state.
    void updateComposer();
    std::optional<ComposerReplyPreview> replyPreview() const;
    // The answered photo's thumbnail for the composer's strip, while a photo is answered.
    void updateReplyPhoto();
    QuotedPhotoPreviewModel* replyPhoto_ = nullptr;
    // Lends the picture of the composer's image draft to the views, and takes back the last one.
    void showDraftPicture(const std::optional<DraftAttachment>& draft);
    // The sheet's send of one draft into `model`'s conversation.
    QCoro::Task<void> sendSheetDraft(std::shared_ptr<ConversationModel> model, DraftAttachment draft, QString text,
                                     std::optional<parlume::PhotoAlbum> album, bool photoBatch,
                                     std::shared_ptr<DraftPhotoUpload> upload);

    // The drop state the bubbles read, and the drawer's inputs, from the pane's state.
    void updateStickers();
    // The address of the composer's sticker of the user's own picture; empty without one.
    QString stickerDraftPicture() const;
    // The account's recent catalogue stickers, with this one first.
    void recordRecentSticker(const DraftAttachment& draft);

    ConversationDirectory& directory_;
    ComposerMediaDrawer* drawer_ = nullptr;
    // The composer asks the user to choose the message its sticker goes on.
    bool choosingStickerTarget_ = false;
    TranscriptPaneModel* content_;
    ConversationTyping* typing_;
    DesktopConversationTranscript* host_;
    VoiceRecorder* recorder_;
    PrivateMeetingNotesLinksModel* meetingNotes_;
    ChatComposerBarModel* composer_;
    InlineMessageEditor* editor_ = nullptr;
    AttachmentSendSheetModel* sendSheet_ = nullptr;
    // The draft whose picture the views may show, and its address.
    std::optional<std::pair<QUuid, QUrl>> draftPicture_;
    std::shared_ptr<ConversationModel> model_;
    std::optional<QUuid> peer_;
    std::unique_ptr<parlume::CancellationSource> polling_;
    QString error_;
    bool showsError_ = false;
    bool locked_ = false;
    bool foreground_ = true;
    bool stopped_ = false;
    bool enabled_ = true;
    std::optional<std::vector<QUuid>> deletion_;
    // The error shown is the failure of a send that waits for the relay: it goes when the send does.
    bool errorWaitsForSend_ = false;
    // Every coroutine of the object takes its token; the destructor cancels it first.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
