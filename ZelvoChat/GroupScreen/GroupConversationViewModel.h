#pragma once

// The screen of one shown group: its thread restored at once from the offline history, kept in
// step with the relay by one sync task (the page opened off the GUI thread, the rows and a
// checkpoint written back, receipts reported and merged), messages the relay no longer holds
// purged by a reconciliation beside it, and the transcript drawn with each author's name and
// colour. A refusal of access (403) empties the screen and removes the group. Made afresh for each
// group the detail host shows, so another group starts with fresh state.
//
// The screen holds the state and hands out its parts, which the view and the callers reach
// directly: the thread kept in step (GroupConversationThread), the header (GroupConversationHeader),
// the invitation of a group not accepted yet (GroupConversationInvitation), the composer and its
// drafts (GroupConversationComposer), the sender (GroupConversationSender), whose composer send goes
// through the stages of every conversation's send, and the rows' menus (GroupConversationRowMenu).

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Messages/MessageExtra.h"
#include "ParlumeCore/Messages/StickerPosition.h"
#include "ZelvoChat/Composer/ChatComposerBarModel.h"
#include "ZelvoChat/Conversation/ConversationDraft.h"
#include "ZelvoChat/Conversation/ExpiryWake.h"
#include "ZelvoChat/Conversation/TranscriptMessageCache.h"
#include "ZelvoChat/GroupScreen/GroupComposerState.h"
#include "ZelvoChat/GroupScreen/GroupConversationComposer.h"
#include "ZelvoChat/GroupScreen/GroupConversationHeader.h"
#include "ZelvoChat/GroupScreen/GroupConversationInvitation.h"
#include "ZelvoChat/GroupScreen/GroupConversationRowMenu.h"
#include "ZelvoChat/GroupScreen/GroupConversationSender.h"
#include "ZelvoChat/GroupScreen/GroupConversationThread.h"
#include "ZelvoChat/GroupScreen/GroupThreadState.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include "ZelvoChat/Security/ConversationSecurity.h"
#include "ZelvoChat/Transcript/MessageSheets.h"
#include "ZelvoChat/Transcript/TranscriptViewportSource.h"

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class AppearanceEnv;
class AttachmentSendSheetModel;
class AudioCapture;
class BubbleReactionStore;
class BubbleStateStore;
class PlacedStickerStore;
class InboxNotifications;
class MessageLifetimeChooser;
class ChatComposerBarModel;
class ComposerMediaDrawer;
class InlineMessageEditor;
struct GroupAvatarPicture;
class ConversationTyping;
class PrivateMeetingNotesLinksModel;
class VideoCallModel;
class VoiceRecorder;
class WizzButtonModel;
class ConversationSecurityControl;
class ConversationSecurityWatch;
class ConversationDirectory;
class ConversationWindowFocus;
class ReadAcknowledgement;
class MessageTimeText;
class OfflineHistory;
class TranscriptRowsModel;
class AttachmentBubbleStore;
class StickerPlacementEditor;
class DesktopConversationTranscript;

class GroupConversationViewModel : public zelvo::TranscriptViewportSource {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the detail host")
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    // The user has accepted the group; until then the screen shows only the relay-update notice
    // with the invitation's answers, and asks the relay nothing. A screen is made afresh when
    // the group's acceptance changes.
    Q_PROPERTY(bool accepted READ accepted CONSTANT)
    // The notice and the invitation's answers.
    Q_PROPERTY(zelvo::GroupConversationInvitation* invitation READ invitation CONSTANT)
    // The thread kept in step with the relay, whether access was refused, and what shows in place
    // of the rows while there are none.
    Q_PROPERTY(zelvo::GroupConversationThread* groupThread READ groupThread CONSTANT)
    // The header floats over the top of the transcript: the height it covers follows the text size.
    Q_PROPERTY(zelvo::DesktopConversationTranscript* host READ host CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Transcript/DesktopConversationTranscript.h")
    // The height of the end marker below the last row.
    Q_PROPERTY(int endMarkerHeight READ endMarkerHeight CONSTANT)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY stateChanged)
    // The transcript's stores and sheets are properties of the base; « Modifier la durée… » of
    // this account's own messages offers the group's five lifetimes.
    // Older rows wait before the first one shown.
    Q_PROPERTY(bool hasEarlier READ hasEarlier NOTIFY stateChanged)
    // How many incoming messages the relay took as read from this screen.
    Q_PROPERTY(int acknowledged READ acknowledged NOTIFY acknowledgedChanged)
    // Changes when a quote asks the list to bring a row into view.
    Q_PROPERTY(int jumpRow READ jumpRow NOTIFY jumpRequested)
    // The composer under the transcript and what surrounds it: the drawer, the recorder, the
    // editor, the send sheet, who types, the meeting notes' links and the composer's sticker.
    Q_PROPERTY(zelvo::GroupConversationComposer* composerArea READ composerArea CONSTANT)
    // The header: the group's picture, the call buttons and their line, the wizz, the problem
    // report and the members' level.
    Q_PROPERTY(zelvo::GroupConversationHeader* header READ header CONSTANT)
    // Nothing covers the screen: a side panel or the preferences over it make it false.
    Q_PROPERTY(bool conversationEnabled READ conversationEnabled NOTIFY composerStateChanged)
    // The alert "Groupe" while an error waits for the user's "OK".
    Q_PROPERTY(bool showsError READ showsError NOTIFY composerStateChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY composerStateChanged)
    Q_PROPERTY(QString errorTitle READ errorTitle CONSTANT)
    // The rows' menus, and the confirmation of a deletion for the whole group.
    Q_PROPERTY(zelvo::GroupConversationRowMenu* rowMenu READ rowMenu CONSTANT)

public:
    static inline const QString loadingText = QStringLiteral("Chargement des messages…");
    static inline const QString emptyText = QStringLiteral("Aucun message");
    static inline const QString emptySymbol = QStringLiteral("bubble.left");
    static inline const QString revokedText = QStringLiteral("Tu n’as plus accès à ce groupe");
    // The reconciliation runs this long after the last one, and again this long after a failure.
    static constexpr std::chrono::seconds reconciliationPeriod{600};
    static constexpr std::chrono::seconds reconciliationRetry{30};
    // The pause between two validity requests of one reconciliation.
    static constexpr std::chrono::milliseconds validityPause{35};
    // A page naming a sender the group record lacks refreshes the groups and is asked for again
    // until the record holds them, waiting 1, 2, then 4 s between refreshes.
    static constexpr int unknownSenderPauseDoublings = 2;
    static inline const QString relayUpdateTitle = QStringLiteral("Relais à mettre à jour");
    static inline const QString relayUpdateSymbol = QStringLiteral("person.2");
    static inline const QString relayUpdateDescription =
        QStringLiteral("Ce relais doit être mis à jour pour l’ajout direct aux groupes.");
    // Under the notice, the invitation the user answers.
    static inline const QString invitationPrefix = QStringLiteral("Invitation au groupe « ");
    static inline const QString invitationSuffix = QStringLiteral(" »");
    static inline const QString acceptInvitationText = QStringLiteral("Accepter");
    static inline const QString declineInvitationText = QStringLiteral("Refuser");
    static inline const QString errorAlertTitle = QStringLiteral("Groupe");
    static inline const QString deletionConfirmationTitle =
        QStringLiteral("Supprimer ce message pour tout le groupe ?");
    static inline const QString deletionConfirmationAction = QStringLiteral("Supprimer pour tout le monde");
    static inline const QString ownReplyAuthorText = QStringLiteral("Toi");
    static inline const QString unavailableReplyText = QStringLiteral("Message indisponible");

    struct Environment {
        ConversationDirectory* directory = nullptr;
        parlume::ContinuousClock* clock = nullptr;
        std::function<QDateTime()> currentDate;
        // The bubbles' surroundings; none: a default one.
        AppearanceEnv* appearance = nullptr;
        // Whether the window is focused with no sheet over it; none: never, so nothing is read.
        ConversationWindowFocus* focus = nullptr;
        // Announces other members' reactions; none: they are not stamped.
        InboxNotifications* inbox = nullptr;
        // The call model whose state the call buttons follow; none: calls are unavailable.
        VideoCallModel* video = nullptr;
        // Plays a sound slot ("sent", "upload"); none plays nothing.
        std::function<void(const QString& slot)> playSound;
        // Starts or joins the group's call; the call model shows its own errors. None: the call
        // model is told that group calls cannot start here.
        std::function<QCoro::Task<void>(VerifiedGroup, GroupCallStart)> startGroupCall;
        // The transcript of a voice draft sent without text; none: no transcript.
        std::function<QCoro::Task<std::optional<QString>>(DraftAttachment, QString)> transcribeVoice;
        // The microphone of the composer's voice recorder; none: the desktop's.
        AudioCapture* audio = nullptr;
        // The advisory catalogue of the header's level; none: the protocol library's own.
        const std::optional<parlume::ConversationSecurity::Catalog>* advisoryCatalog = nullptr;
        // Shows the members' identities and their keys (the group's security sheet); none: the
        // header has no security menu.
        std::function<void()> openSecurity;
        // Opens the problem report with the composer's timings; none: the host offers none.
        std::function<void()> reportProblem;
        // Called with the group's id once the user declined its invitation and the relay took
        // the answer, even when the screen has gone meanwhile; none: nothing more happens.
        std::function<void(QUuid)> declined;
    };

    GroupConversationViewModel(VerifiedGroup entry, Environment environment, QObject* parent = nullptr);
    ~GroupConversationViewModel() override;

    const QUuid& group() const { return entry_.id(); }
    QString title() const;
    TranscriptRowsModel* rows() const override { return rows_; }
    BubbleReactionStore* reactions() const override { return reactions_; }
    BubbleStateStore* bubbles() const override { return bubbles_; }
    AttachmentBubbleStore* attachments() const override { return attachments_; }
    // The desktop's wish for less motion keeps GIFs still.
    AppearanceEnv* appearance() const override { return environment_.appearance; }
    bool accepted() const { return entry_.accepted; }
    DesktopConversationTranscript* host() const { return host_; }
    int endMarkerHeight() const { return 5; }
    int rowCount() const;
    int jumpRow() const { return jumpRow_; }
    int acknowledged() const;
    // The group's unread incoming messages the inbox knows of, among those shown.
    std::set<std::int64_t> readAtEnd() const override;
    // Nothing is read while the group waits for its answer or refused this account.
    bool readEnabled() const override { return entry_.accepted && !state_.groupAccessRevoked; }
    bool focused() const override;
    parlume::ContinuousClock& clock() const override { return *environment_.clock; }
    const GroupThreadState& state() const { return state_; }

    // Starts the sync task and the reconciliation beside it; they end with the screen.
    void start();
    ReadAcknowledgement* reads() const override { return reads_.get(); }

    // The name a quote gives the author of `message`: the title of the author's conversation, the
    // profile's name (this account's own for an outgoing message), the name stored with the row,
    // else "Ancien membre"; none when the screen does not hold the message.
    std::optional<QString> quoteAuthor(const QUuid& message) const;
    // The file of a message the screen shows, fetched and opened; MessagingError::invalidFile when
    // the message is not (or no longer) shown, expired or carries another file.
    QCoro::Task<parlume::AttachmentBytes> downloadFile(parlume::MessageFile file, QUuid message,
                                                       parlume::CancellationToken cancellation = {});

    bool conversationEnabled() const { return conversationEnabled_; }
    // Covered by a side panel or the preferences, the screen stops saying the user types and holds
    // a running recording (paused, not thrown away: the user comes back to what was said so far).
    void setConversationEnabled(bool enabled);
    bool showsError() const { return send_.error.has_value(); }
    QString errorText() const { return send_.error.value_or(QString()); }
    QString errorTitle() const { return errorAlertTitle; }

    PlacedStickerStore* stickers() const override { return stickers_; }
    // The screen leaves: typing ends, an unused advance upload is withdrawn, the recorder reset.
    void leave();

    Q_INVOKABLE void acknowledgeError();
    MessageSheets* sheets() const override { return sheets_; }
    MessageLifetimeChooser* lifetimeChooser() const override { return lifetimeChooser_; }

    // ----- The parts ----------------------------------------------------------------------------
    // The thread kept in step with the relay: its sync task and the reconciliation beside it.
    GroupConversationThread* groupThread() { return &thread_; }
    // Every send of the screen, the composer's first.
    GroupConversationSender& groupSender() { return sender_; }
    GroupConversationHeader* header() { return &header_; }
    GroupConversationInvitation* invitation() { return &invitation_; }
    GroupConversationComposer* composerArea() { return &composerPart_; }
    GroupConversationRowMenu* rowMenu() { return &rowMenu_; }

Q_SIGNALS:
    void jumpRequested();
    void acknowledgedChanged();
    void groupCallChanged();
    void headerChanged();
    void composerStateChanged();
    void sendSheetChanged();
    void invitationChanged();

protected:
    void refreshRows() override;
    // A quoted message already among the rows: the list brings its row into view.
    void quoteShown(const TranscriptItem::ID& target) override;

private:
    // The parts work on the screen's state, rows and composer.
    friend class GroupConversationThread;
    friend class GroupConversationSender;
    friend class GroupConversationComposer;
    friend class GroupConversationRowMenu;
    friend class GroupConversationInvitation;

    // Takes out the messages whose time has come, and waits for the next one to come.
    void expireMessages();
    void followExpiry();
    // The image of a message that went: out of the previews and of an open viewer.
    static void forgetAttachment(const QUuid& id);
    parlume::GroupClient client() const;
    // The group as the directory holds it now (the entry first given when it is gone).
    VerifiedGroup currentGroup() const;
    std::int64_t removedThrough() const;
    QDateTime now() const;
    void updateBubbleContext();
    // Read receipts for these incoming messages; throws what the relay answered.
    QCoro::Task<void> acknowledgeRead(std::vector<std::int64_t> sequences);
    QString participantLabel(const ConversationMessage& message) const;

    VerifiedGroup entry_;
    Environment environment_;
    TranscriptRowsModel* rows_;
    MessageSheets* sheets_ = nullptr;
    MessageLifetimeChooser* lifetimeChooser_ = nullptr;
    BubbleReactionStore* reactions_;
    BubbleStateStore* bubbles_;
    AttachmentBubbleStore* attachments_;
    std::unique_ptr<MessageTimeText> times_;
    GroupThreadState state_;
    TranscriptMessageCache cache_;
    int jumpRow_ = -1;
    DesktopConversationTranscript* host_;
    ExpiryWake expiry_;
    std::unique_ptr<ReadAcknowledgement> reads_;
    // The composer's side.
    void updateComposer() { composerPart_.updateComposer(); }
    void updateHeader();
    void setError(std::optional<QString> error);
    QUuid device() const;
    void playSound(const QString& slot) const;

    GroupConversationHeader header_;
    GroupConversationThread thread_;
    GroupConversationSender sender_;
    GroupConversationComposer composerPart_;
    GroupConversationRowMenu rowMenu_;
    GroupConversationInvitation invitation_;
    GroupComposerState send_;
    ConversationDraft draft_;
    ChatComposerBarModel* composer_ = nullptr;
    ComposerMediaDrawer* drawer_ = nullptr;
    WizzButtonModel* wizz_ = nullptr;
    ConversationSecurityControl* security_ = nullptr;
    std::unique_ptr<ConversationSecurityWatch> securityWatch_;
    InlineMessageEditor* editor_ = nullptr;
    VoiceRecorder* recorder_ = nullptr;
    AttachmentSendSheetModel* sendSheet_ = nullptr;
    PlacedStickerStore* stickers_ = nullptr;
    ConversationTyping* typing_ = nullptr;
    PrivateMeetingNotesLinksModel* meetingNotes_ = nullptr;
    bool conversationEnabled_ = true;
    // Cancelled first when the screen goes.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
