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
class DesktopConversationTranscript;
class DirectPaneComposerArea;
class DirectPaneDeletion;
class DirectPaneMessagesAlert;
class DirectPaneSendSheet;
class DirectPaneStickers;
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
    // Under the transcript: the composer or the notice of a stopped contact, who types and the
    // meeting notes' links; the header's actions follow it.
    Q_PROPERTY(zelvo::DirectPaneComposerArea* area READ area CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/DirectScreen/DirectPaneComposerArea.h")
    // False while a side panel or the preferences cover the pane.
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    // The composer's voice recording, one for the pane's life.
    Q_PROPERTY(zelvo::VoiceRecorder* recorder READ recorder CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/VoiceRecorder.h")
    // The « Messages » alert: the last failure of a timer change, a lifetime change or a deletion,
    // until the user acknowledges it.
    Q_PROPERTY(zelvo::DirectPaneMessagesAlert* messagesAlert READ messagesAlert CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/DirectScreen/DirectPaneMessagesAlert.h")
    // The confirmation of a deletion for everyone, while messages wait for it.
    Q_PROPERTY(zelvo::DirectPaneDeletion* deletion READ deletion CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/DirectScreen/DirectPaneDeletion.h")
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
    // The files dropped on the field, and the sheet of several dropped at once.
    Q_PROPERTY(zelvo::DirectPaneSendSheet* sendSheet READ sendSheet CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/DirectScreen/DirectPaneSendSheet.h")
    // The emoji and sticker drawer of the composer's emoji button.
    Q_PROPERTY(zelvo::ComposerMediaDrawer* drawer READ drawer CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/ComposerMediaDrawer.h")
    Q_MOC_INCLUDE("ZelvoChat/Composer/AttachmentSendSheetModel.h")
    // The stickers of the drawer, the composer and the bubbles.
    Q_PROPERTY(zelvo::DirectPaneStickers* stickers READ stickers CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/DirectScreen/DirectPaneStickers.h")

public:
    static inline const QString ownAuthorText = QStringLiteral("Moi");
    static inline const QString unavailableText = QStringLiteral("Cette conversation n’est pas disponible.");
    // The reply strip's author for one of this user's messages, and its excerpt when the answered
    // message is gone.
    static inline const QString ownReplyAuthorText = QStringLiteral("Toi");
    static inline const QString unavailableReplyText = QStringLiteral("Message indisponible");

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
    DirectPaneComposerArea* area() const { return area_; }
    bool enabled() const { return enabled_; }
    // Disabling reports that this user stopped typing and holds a running recording, which the
    // user finds as it was once the pane is enabled again.
    void setEnabled(bool enabled);
    VoiceRecorder* recorder() const { return recorder_; }
    DirectPaneMessagesAlert* messagesAlert() const { return messagesAlert_; }
    DirectPaneDeletion* deletion() const { return deletion_; }
    ConversationTranscript* transcript() const;
    TranscriptPaneModel* content() const { return content_; }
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
    // The recording ends and goes out as a voice message; one without audio shows the
    // invalid-file error.
    Q_INVOKABLE void sendVoiceRecording();
    DirectPaneSendSheet* sendSheet() const { return sendSheet_; }

    // The emoji and sticker drawer, and the pane's stickers.
    ComposerMediaDrawer* drawer() const { return drawer_; }
    DirectPaneStickers* stickers() const { return stickers_; }

Q_SIGNALS:
    void conversationChanged();
    void messagesChanged();
    void draftChanged();
    void sendingChanged();
    void errorChanged();
    void showsErrorChanged();
    void lockedChanged();
    void pollingChanged();
    void enabledChanged();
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
    // Hands the composer area the open conversation's state.
    void updateComposerArea();
    // Hands the composer bar the open conversation's state.
    void updateComposer();
    std::optional<ComposerReplyPreview> replyPreview() const;
    // The answered photo's thumbnail for the composer's strip, while a photo is answered.
    void updateReplyPhoto();
    QuotedPhotoPreviewModel* replyPhoto_ = nullptr;
    // Lends the picture of the composer's image draft to the views, and takes back the last one.
    void showDraftPicture(const std::optional<DraftAttachment>& draft);
    // The stickers and the send sheet read the open conversation and the composer's state.
    friend class DirectPaneStickers;
    friend class DirectPaneSendSheet;

    ConversationDirectory& directory_;
    ComposerMediaDrawer* drawer_ = nullptr;
    DirectPaneStickers* stickers_ = nullptr;
    TranscriptPaneModel* content_;
    DesktopConversationTranscript* host_;
    VoiceRecorder* recorder_;
    DirectPaneComposerArea* area_;
    ChatComposerBarModel* composer_;
    InlineMessageEditor* editor_ = nullptr;
    DirectPaneSendSheet* sendSheet_ = nullptr;
    // The draft whose picture the views may show, and its address.
    std::optional<std::pair<QUuid, QUrl>> draftPicture_;
    std::shared_ptr<ConversationModel> model_;
    std::optional<QUuid> peer_;
    std::unique_ptr<parlume::CancellationSource> polling_;
    QString error_;
    bool showsError_ = false;
    bool locked_ = false;
    bool foreground_ = true;
    bool enabled_ = true;
    DirectPaneMessagesAlert* messagesAlert_;
    DirectPaneDeletion* deletion_;
    // The error shown is the failure of a send that waits for the relay: it goes when the send does.
    bool errorWaitsForSend_ = false;
    // Every coroutine of the object takes its token; the destructor cancels it first.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
