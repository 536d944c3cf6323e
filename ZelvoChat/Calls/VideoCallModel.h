#pragma once

// The call model of the application: one for the whole run, on the main thread. Its coordinator
// follows the relay's view of this account's direct calls through the call watch, places and
// answers calls, rings, joins the media room once a call is accepted and ends every call on this
// device through the one teardown.
//
// The workspace compares calls through `State`, a summary recomputed after every change and
// announced by `stateChanged` with the summary before it.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Calls/CallGuestClient.h"
#include "ParlumeCore/Calls/VideoCall.h"
#include "ParlumeCore/Calls/VideoCallClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Calls/CallSharedNotes.h"
#include "ZelvoChat/Calls/CameraPreview.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"
#include "ZelvoChat/Notifications/NotificationDelivery.h"

namespace zelvo {

class CallSoundOutput;
class ConversationDirectory;
class PlayingSound;

// A background task of the call model: cancelling it only asks it to stop; others may wait for
// its end (the disconnection of a media room).
class CallTask {
public:
    using Body = std::function<QCoro::Task<void>(parlume::CancellationToken)>;
    // Runs `body` at once until its first suspension.
    static std::shared_ptr<CallTask> start(Body body, parlume::CancellationToken lifetime);
    void cancel() { source_.cancel(); }
    bool finished() const { return progress_->finished; }
    // Suspends until the task has ended.
    QCoro::Task<void> waitForEnd() const;

private:
    struct Progress {
        bool finished = false;
        std::vector<parlume::Completion<>> waiters;
    };
    static QCoro::Task<void> run(Body body, parlume::CancellationToken token, std::shared_ptr<Progress> progress);

    parlume::CancellationSource source_;
    std::shared_ptr<Progress> progress_ = std::make_shared<Progress>();
};

// The voice effects of this device's microphone during a call; `natural` is none.
enum class CallMicrophoneEffect {
    natural,
    radio,
    robot,
    dub,
    lowPitch,
    highPitch,
};

// The text a user reads for a failure of a call request, never an English message.
QString descriptionOf(std::exception_ptr failure);

class VideoCallModel : public QObject {
    Q_OBJECT

public:
    using Contact = parlume::ConversationSettings::Contact;
    using Instant = parlume::ContinuousClock::Instant;

    struct State {
        // The call the model is busy with, and its conversation.
        std::optional<QUuid> activeCallID;
        std::optional<QUuid> activeCallConversationID;
        // "ringing" or "accepted".
        std::optional<QString> activeCallState;
        std::optional<QDateTime> startedAt;
        std::optional<QUuid> heldCallID;
        bool offeredOnOtherDevice = false;
        // The identity of the media room while connected to it; the shared notes need one.
        std::optional<QUuid> room;
        // The group call ringing, and the call waiting behind the active one.
        std::optional<QUuid> groupRing;
        std::optional<QUuid> waitingCall;
        bool connecting = false;
        bool working = false;
        // Whether the relay offers calls, and while the model asks it; the call buttons stay
        // disabled until it answers yes.
        bool checkingAvailability = false;
        bool available = false;
        // An error to show once no call is in progress.
        std::optional<QString> error;

        bool operator==(const State&) const = default;
    };

    // What the model runs over; each part left empty is the application's own: the machine's
    // clock, the in-process media room, no sound, no notification, the machine's cameras.
    struct Environment {
        parlume::ContinuousClock* clock = nullptr;
        MediaRoomClient* media = nullptr;
        CallSoundOutput* sounds = nullptr;
        // Where the notification of a group ring goes; none posts nothing.
        NotificationDelivery notifications;
        CameraSource* camera = nullptr;
    };

    struct Consent {
        QUuid callID;
        bool cameraEnabled = false;
        bool operator==(const Consent&) const = default;
    };
    struct Ending {
        QUuid id;
        parlume::VideoCallClient client;
    };
    // A call put on hold while another one is taken: its three operations come from the code
    // that holds it.
    struct HeldCall {
        QUuid id;
        QUuid notificationID;
        QString title;
        std::function<QCoro::Task<void>()> maintain;
        std::function<QCoro::Task<void>()> end;
        std::function<QCoro::Task<bool>(VideoCallModel&)> resume;
    };

    // A second call on offer while this device is in a call.
    struct WaitingCall {
        enum class Source {
            direct,
            group,
            guest,
        };
        QUuid id;
        QString title;
        bool camera = false;
        Source source = Source::direct;
        std::optional<QUuid> caller; // the caller's account, for a direct call

        bool operator==(const WaitingCall&) const = default;
    };
    enum class WaitingAction {
        invite,
        merge,
        decline,
        hold,
        replace,
    };
    // This device taking part, as a guest, in another account's call.
    struct GuestSession {
        parlume::CallGuestInvitation invitation;
        parlume::CallGuestClient client;
    };

    static inline const QString relaySilentText = QStringLiteral("Le relais ne répond plus. L’appel a été coupé.");
    static inline const QString ongoingCallTitle = QStringLiteral("Appel en cours");
    static inline const QString resumeFailedText = QStringLiteral("Impossible de reprendre l’appel en attente.");
    static inline const QString audioGroupRingTitle = QStringLiteral("Appel audio de groupe");
    static inline const QString videoGroupRingTitle = QStringLiteral("Appel vidéo de groupe");
    static inline const QString unknownGroupRingBody = QStringLiteral("Une conversation de groupe t’appelle.");
    static inline const QString previewRefusedText =
        QStringLiteral("Autorise la caméra dans les réglages système pour afficher l’aperçu.");
    static inline const QString previewAskedLaterText =
        QStringLiteral("L’accès à la caméra sera demandé si tu réponds avec caméra.");
    static inline const QString identityRejectedText =
        QStringLiteral("Vérifie les clés dans le panneau de sécurité avant de reprendre l’échange.");

    explicit VideoCallModel(QObject* parent = nullptr);
    explicit VideoCallModel(Environment environment, QObject* parent = nullptr);
    ~VideoCallModel() override;

    // ----- The summary ---------------------------------------------------------------------

    const State& state() const { return state_; }
    const std::optional<QUuid>& room() const { return state_.room; }
    // Puts a summary in place as if the coordinator had reached it: the workspace's own tests
    // drive calls this way. The coordinator's next change replaces it.
    void setState(State state);
    void setError(std::optional<QString> error);
    // The notes the people of the call share; empty and closed until the call fills them.
    CallSharedNotes& notes() { return notes_; }

    // The conversation on screen, where in-call screenshots go; none without a selection.
    const std::optional<QUuid>& selectedScreenshotConversation() const { return selectedScreenshotConversation_; }
    void setSelectedScreenshotConversation(std::optional<QUuid> chat) { selectedScreenshotConversation_ = chat; }
    // Moves the call offered on another device of the account to this one; recorded until joining
    // another device's call is built.
    void requestTakeOver() { ++takeOverRequests_; }
    int takeOverRequests() const { return takeOverRequests_; }

    // ----- Coordinator state ---------------------------------------------------------------

    const std::optional<parlume::VideoCall>& call() const { return call_; }
    const std::optional<parlume::VideoCallClient>& client() const { return client_; }
    const std::optional<QByteArray>& key() const { return key_; }
    const std::optional<Consent>& consent() const { return consent_; }
    bool incoming() const { return incoming_; }
    const QString& contactName() const { return contactName_; }
    const std::optional<bool>& cameraChoice() const { return cameraChoice_; }
    bool offeredOnOtherDevice() const { return offeredOnOtherDevice_; }
    bool available() const { return available_; }
    bool checkingAvailability() const { return checkingAvailability_; }
    bool working() const { return working_; }
    bool connecting() const { return connecting_; }
    bool recovering() const { return recovering_; }
    bool startingOutgoingVideo() const { return startingOutgoingVideo_; }
    const std::optional<QString>& error() const { return error_; }
    std::int64_t revision() const { return revision_; }
    const std::optional<Instant>& lastVerified() const { return lastVerified_; }
    const std::optional<Instant>& relayMissingSince() const { return relayMissingSince_; }
    const std::optional<Ending>& ending() const { return ending_; }
    const std::shared_ptr<MediaRoom>& mediaRoom() const { return room_; }
    const std::optional<HeldCall>& heldCall() const { return heldCall_; }
    bool handlingWaitingCall() const { return handlingWaitingCall_; }
    const std::optional<QString>& waitingCallFeedback() const { return waitingCallFeedback_; }
    bool wakingHeldCall() const { return wakingHeldCall_; }
    const std::set<QUuid>& declinedInvitations() const { return declinedInvitations_; }
    const std::map<QString, QUuid>& nativeMemberIDs() const { return nativeMemberIDs_; }
    const std::map<QString, QString>& screenOwnerNames() const { return screenOwnerNames_; }
    const std::optional<QUuid>& ringtoneID() const { return ringtoneID_; }
    bool ringing() const { return ringtone_ != nullptr; }
    bool ringingBack() const { return ringback_ != nullptr; }
    bool endSoundPlayed() const { return endSoundPlayed_; }
    const std::shared_ptr<CallTask>& roomDisconnect() const { return roomDisconnect_; }
    const std::shared_ptr<CallTask>& joinTask() const { return joinTask_; }
    const std::shared_ptr<CallTask>& incomingWatch() const { return incomingWatch_; }
    const std::optional<QDateTime>& startedAt() const { return startedAt_; }
    const std::optional<QString>& serverAdministrator() const { return serverAdministrator_; }
    // Attention requests made for a ring (the window asks the desktop).
    int attentionRequests() const { return attentionRequests_; }

    // The user's marks of work under way, for the code of waiting and held calls.
    void setHandlingWaitingCall(bool handling);
    void setWorking(bool working);
    void setCameraChoice(std::optional<bool> choice);
    void setHeldCall(std::optional<HeldCall> held);
    void setGroupCall(std::optional<QUuid> call, std::optional<QUuid> starter);

    // ----- Derived facts -------------------------------------------------------------------

    std::optional<QUuid> activeCallID() const;
    std::optional<QUuid> activeCallConversationID() const;
    std::optional<QUuid> heldCallID() const;
    std::optional<parlume::VideoCall::State> activeCallState() const;
    std::optional<QString> heldCallTitle() const;
    QString callTitle() const;
    std::optional<QDateTime> callStartDate() const;
    // (present, extra, expected) while a room exists for the call.
    struct Attendance {
        int present = 0;
        int extra = 0;
        int expected = 0;
        bool operator==(const Attendance&) const = default;
    };
    std::optional<Attendance> memberAttendance() const;
    std::optional<bool> localCallIsVideo() const;
    std::optional<QUuid> relayCallID() const;
    bool answersWithCamera() const;
    bool hasMediaConnection() const;
    bool isCallAdministrator(const MediaParticipant& participant) const;

    // ----- Operations ----------------------------------------------------------------------

    // The watch of the account's calls, until `cancellation` fires; ends with finishWatching.
    QCoro::Task<void> watchCalls(std::optional<parlume::RelayConfiguration> configuration,
                                 ConversationDirectory& directory, parlume::CancellationToken cancellation);
    // One status poll and its reconciliation; the guest invitations of an answer that says
    // "waiting", none otherwise. Never fails.
    QCoro::Task<std::optional<std::vector<parlume::CallGuestInvitation>>>
    pollDirectCallStatus(parlume::VideoCallClient client, parlume::RelayConfiguration configuration,
                         ConversationDirectory& directory, bool wait, bool guests,
                         parlume::CancellationToken cancellation);
    // The end of the watch: tells the relay in the background that this device leaves its call,
    // ends a held call, tears down and forgets what the watch learnt.
    void finishWatching(const parlume::VideoCallClient& client);
    QCoro::Task<void> resumeHeldCall();
    // The one place where a call ends on this device; tells the relay nothing.
    void tearDownCall(bool keepingMeetingLink = false, bool silently = false);
    // Makes a direct call the current one; throws what opening its key throws, before any change.
    void applyDirectCall(const parlume::VideoCall& call, const parlume::VideoCallClient& client, const Contact& contact,
                         const parlume::DeviceIdentity& identity, ConversationDirectory& directory);
    void joinAcceptedCallIfNeeded();
    void watchIncomingCall(QUuid id, parlume::VideoCallClient client);
    // Whether a call the relay no longer reports may be treated as gone: at once without media
    // or once everyone else has left the room, else once the report has held for 5 seconds.
    bool confirmCallMissing(const char* reason);

    // The call buttons: places a direct call; failures end in error().
    QCoro::Task<void> startDirectCall(Contact to, bool camera, ConversationDirectory& directory);
    // Answers the current call (or joins an accepted one), with or without the camera.
    QCoro::Task<void> answerCall(bool camera);
    // The user's hang-up: declines a call that rings here, cancels an outgoing one, ends a
    // running one; the relay is told in the background.
    QCoro::Task<void> endCall();

    // ----- Group calls and their rings ----------------------------------------------------------

    // The one group ring presented, and the rings already taken from the relay's answers.
    const std::optional<parlume::GroupRing>& groupRing() const { return groupRing_; }
    const std::set<QUuid>& seenGroupRings() const { return seenGroupRings_; }
    // The rings of one status answer: the pending ring kept in step, else the first new one
    // announced with a notification under its id. Never suspends.
    void applyGroupRings(const std::vector<parlume::GroupRing>& rings, ConversationDirectory& directory);
    // Withdraws the pending ring, its notification and its preview; its id stays seen.
    void clearGroupRing();
    // The invitation's answer: joins the ringing call unless the ring changed, a call runs or
    // another operation is under way. Never fails.
    QCoro::Task<void> joinGroupRing(parlume::GroupRing ring, bool camera, ConversationDirectory& directory);
    // Starts or joins the call of a group (`ring`: the ringing call being answered). Reports its
    // own failures in error().
    QCoro::Task<void> startGroupCall(VerifiedGroup group, parlume::GroupClient client, std::int64_t threadSequence,
                                     std::int64_t threadChange, parlume::DeviceIdentity identity, bool camera,
                                     std::optional<QUuid> ring);
    const std::optional<QUuid>& groupCallGroup() const { return groupCallGroup_; }

    // ----- In-call captures ---------------------------------------------------------------

    // Where an in-call screenshot of a direct call or guest session goes: the conversation with
    // the person on the other side. None without such a call.
    using CaptureDestination = std::function<QCoro::Task<void>(DraftAttachment)>;
    const CaptureDestination& captureDestination() const { return captureDestination_; }
    void setCaptureDestination(CaptureDestination destination) { captureDestination_ = std::move(destination); }
    // Sends `attachment` as one file into the conversation with `contact`. MessagingError
    // invalidConfiguration, sending nothing, when the directory is gone, the contact was removed or
    // blocked, or no conversation can be made; the send's own failure otherwise.
    static QCoro::Task<void> sendCapture(DraftAttachment attachment, QPointer<ConversationDirectory> directory,
                                         Contact contact);
    static CaptureDestination captureInto(ConversationDirectory& directory, const Contact& contact);

    // ----- Camera preview ------------------------------------------------------------------

    std::optional<QUuid> directPreviewCallID() const;
    std::optional<QUuid> groupRingPreviewID() const;
    bool wantsCameraPreview(const QUuid& id) const;
    // Switches the preview to `id` (none stops it); the same id again changes nothing.
    void updateCameraPreview(std::optional<QUuid> id);
    // Stops the preview only when it was asked for `id`.
    void stopCameraPreview(const QUuid& id);
    const std::optional<QUuid>& previewRequest() const { return previewRequest_; }
    const std::shared_ptr<CameraPreviewTrack>& previewTrack() const { return previewTrack_; }
    const std::optional<QString>& previewError() const { return previewError_; }
    const std::shared_ptr<CallTask>& previewTask() const { return previewTask_; }
    // The connection options every media room of the run is joined with.
    static const MediaRoomClient::Options& roomConnectOptions();

    // ----- Sounds --------------------------------------------------------------------------

    void updateRingtone();
    void stopRingtone();
    void updateRingback();
    void playEndSound();
    // A short sound of the call ("joined", "left", "sharing", "stoppedSharing"), once.
    void playEffect(const QString& sound);
    void stopEffects();

    // This device's microphone no longer reaches the call (raised only while the microphone is on
    // and someone of another account is or was in the room), with its sound.
    void setMicrophoneInterrupted(bool interrupted, const MediaRoom* room, bool playSound);
    bool microphoneInterrupted() const { return microphoneInterrupted_; }
    // The voice effect and its intensity (0 to 1), taken only during a call.
    void setMicrophoneEffect(CallMicrophoneEffect effect);
    void setMicrophoneEffectIntensity(double intensity);
    CallMicrophoneEffect microphoneEffect() const { return microphoneEffect_; }
    double microphoneEffectIntensity() const { return microphoneEffectIntensity_; }
    bool isMicrophoneEffectActive() const
    {
        return microphoneEffect_ != CallMicrophoneEffect::natural && microphoneEffectIntensity_ > 0;
    }
    // For the media side and its tests: the microphone is published.
    void setMicrophoneEnabled(bool enabled) { microphoneEnabled_ = enabled; }

    // ----- Guests, waiting calls, requests and meeting links -------------------------------

    static inline const QString notAContactText =
        QStringLiteral("Il faut que cette personne soit dans tes contacts pour l’inviter.");
    static inline const QString addAsContactText =
        QStringLiteral("Ajoute cette personne à tes contacts pour pouvoir l’inviter.");
    static inline const QString temporaryGuestName = QStringLiteral("Intervenant temporaire");
    static constexpr std::chrono::seconds guestHeartbeatInterval{5};

    const std::optional<WaitingCall>& waitingCall() const { return waitingCall_; }
    const std::vector<parlume::CallMergeProposal>& mergeProposals() const { return mergeProposals_; }
    const std::vector<parlume::CallJoinRequest>& joinRequests() const { return joinRequests_; }
    const std::set<QUuid>& proposedCalls() const { return proposedCalls_; }
    const std::optional<GuestSession>& guestSession() const { return guestSession_; }
    const std::optional<Instant>& lastGuestCheck() const { return lastGuestCheck_; }
    const std::optional<parlume::CallGuestRoster>& guestRoster() const { return guestRoster_; }
    const std::vector<Contact>& guestContacts() const { return guestContacts_; }
    const std::vector<QUuid>& cameraInvitationOrder() const { return cameraInvitationOrder_; }
    const std::optional<QUuid>& guestDevice() const { return guestDevice_; }
    const std::optional<QUrl>& meetingLink() const { return meetingLink_; }
    const std::optional<QUuid>& meetingLinkID() const { return meetingLinkID_; }
    bool creatingMeetingLink() const { return creatingMeetingLink_; }

    // Picks the second call of a status answer and publishes it with the answer's proposals and
    // join requests; runs while a media room is up.
    void updateWaitingCall(const parlume::VideoCallStatus& status, ConversationDirectory& directory);
    std::optional<WaitingCall> waitingCallFor(const parlume::VideoCall& incoming,
                                              ConversationDirectory& directory) const;
    std::optional<WaitingCall> waitingCallFor(const parlume::GroupRing& ring, ConversationDirectory& directory) const;
    std::optional<WaitingCall> waitingCallFor(const parlume::CallGuestInvitation& invitation,
                                              ConversationDirectory& directory) const;
    // The name of an account as the call views show it: the conversation's title, else the
    // contact's profile name; none for an account that is not a contact.
    std::optional<QString> contactDisplayName(const QUuid& account) const;
    // A guest's name: a contact's, else "Intervenant temporaire".
    QString guestDisplayName(const QUuid& account) const;

    // Takes in the roster of the active call `call`, read by this device `device`.
    void applyGuestRoster(const parlume::CallGuestRoster& roster, const QUuid& call, const QUuid& device,
                          ConversationDirectory& directory);
    // Invites `contact` into the active call; throws VideoCallError::ended when no call of this
    // device's own runs with its room, the relay's errors otherwise.
    QCoro::Task<void> inviteGuest(Contact contact, std::optional<QUuid> waiting = std::nullopt,
                                  std::optional<QUuid> joinRequest = std::nullopt);
    QCoro::Task<void> removeGuest(QUuid entry);
    bool canExclude(const MediaParticipant& participant) const;
    QCoro::Task<void> excludeParticipant(MediaParticipant participant);
    // The guests in the order they came, the contacts who may still be invited, and whether a
    // guest was invited from this device.
    std::vector<parlume::CallGuest> orderedGuests() const;
    std::vector<Contact> invitableGuestContacts() const;
    bool invitedByThisDevice(const parlume::CallGuest& guest) const;

    // The guest step of each watch pass: a joined guest's heartbeat (at most every 5 s on the
    // continuous clock), the roster of an own call with its room, or the invitations to offer.
    QCoro::Task<void> guestHeartbeat(parlume::CallGuestClient client, parlume::RelayConfiguration configuration,
                                     ConversationDirectory& directory,
                                     std::optional<std::vector<parlume::CallGuestInvitation>> invitations,
                                     parlume::CancellationToken cancellation);

    // The waiting-call bar's answers; never fail, report through waitingCallFeedback.
    QCoro::Task<void> answerJoinRequest(parlume::CallJoinRequest request, bool accept);
    QCoro::Task<void> answerMergeProposal(parlume::CallMergeProposal proposal, bool accept);
    // The user's choice for the waiting call; never fails, reports through waitingCallFeedback.
    QCoro::Task<void> performWaitingAction(WaitingAction action, WaitingCall call, bool camera);

    // What the guests panel shows beside a contact who may be invited.
    enum class GuestAvailability {
        none,
        away,
        vacation,
        audio,
        video,
    };
    // Refreshes the account, then the availability of each invitable contact at `at`: in a call
    // (with or without camera) first, else its presence; an empty map on any failure.
    QCoro::Task<std::map<QUuid, GuestAvailability>> refreshGuestCandidates(QDateTime at);

    // The meeting link of the active call: one creation at a time, the link it replaces withdrawn.
    QCoro::Task<void> createMeetingLink();
    QCoro::Task<void> revokeMeetingLink();

    static constexpr std::chrono::seconds missingCallConfirmation{5};
    static constexpr std::chrono::seconds relaySilenceLimit{20};

Q_SIGNALS:
    void stateChanged(const zelvo::VideoCallModel::State& previous);
    // Any change of the coordinator; the view-models compare what they show.
    void changed();

private:
    struct Watch;
    QCoro::Task<void> runWatch(parlume::RelayConfiguration configuration, QPointer<ConversationDirectory> directory,
                               parlume::CancellationToken token);
    QCoro::Task<void> idlePass(Watch& watch, parlume::CancellationToken token);
    QCoro::Task<void> inCallPass(Watch& watch, QUuid id, parlume::CancellationToken token);
    QCoro::Task<std::optional<std::vector<parlume::CallGuestInvitation>>>
    applyStatus(const parlume::VideoCallStatus& status, const parlume::VideoCallClient& client,
                const parlume::RelayConfiguration& configuration, ConversationDirectory& directory, bool sentCurrent,
                std::int64_t revision);
    void handlePollFailure(std::exception_ptr failure, const parlume::VideoCallClient& client, std::int64_t revision,
                           const parlume::CancellationToken& token);
    QCoro::Task<void> joinCall(parlume::VideoCall call, Consent consent, QByteArray key,
                               parlume::VideoCallClient client, parlume::CancellationToken token);
    void startHeartbeat(QUuid id, parlume::VideoCallClient client);
    void startGroupHeartbeat(QUuid group, QUuid id, parlume::GroupClient client);
    QCoro::Task<void> runCameraPreview(std::shared_ptr<CallTask> previous, std::shared_ptr<CameraPreviewTrack> track,
                                       std::optional<QUuid> id, parlume::CancellationToken token);
    CameraSource& camera() const;
    // The room a join connected becomes the call's.
    void adoptRoom(std::shared_ptr<MediaRoom> room, bool camera);
    QCoro::Task<void> answerGuestInvitation(bool camera);
    // One answer's relay work: on success its entry leaves its list (`forget`), on failure the
    // reason shows in waitingCallFeedback. Then the finish every answer ends with.
    QCoro::Task<void> runAnswer(std::function<QCoro::Task<void>()> work, std::function<void()> forget,
                                parlume::CancellationToken token);
    void finishAnswer(ConversationDirectory* directory);
    // Accepts the waiting direct call `id` in place of `previous` and joins it.
    QCoro::Task<void> takeWaitingCall(QUuid id, QUuid previous, bool camera, parlume::RelayConfiguration configuration,
                                      QPointer<ConversationDirectory> directory, parlume::CancellationToken token);
    // Puts the current direct call on hold: kept alive on the relay, resumed once the call that
    // replaces it ends.
    void holdCurrentCall();
    QCoro::Task<void> joinGuestCall(GuestSession session, bool camera, parlume::CancellationToken token);
    void leaveGuestSession();
    void offerGuestInvitation(const parlume::CallGuestInvitation& invitation, const Contact& contact, QByteArray key,
                              const parlume::CallGuestClient& client, const parlume::RelayConfiguration& configuration,
                              ConversationDirectory& directory);
    void clearGuests(bool keepingMeetingLink);
    // The directory's current settings' relay configuration, for an action's fresh client.
    std::optional<parlume::RelayConfiguration> actionConfiguration() const;
    QCoro::Task<void> reloadRoster(parlume::CallGuestClient client, QUuid call, parlume::CancellationToken token);
    void roomParticipantsChanged();
    void waitingCallFeedbackReset() { waitingCallFeedback_.reset(); }
    Instant now() const { return clock_->now(); }
    std::shared_ptr<CallTask> launch(CallTask::Body body);
    // Recomputes the summary and tells the observers.
    void publish();
    State summary() const;

    Environment environment_;
    parlume::ContinuousClock* clock_;
    MediaRoomClient* media_;
    parlume::CancellationSource lifetime_;

    // Direct call.
    std::optional<parlume::VideoCall> call_;
    std::optional<parlume::VideoCallClient> client_;
    std::optional<QByteArray> key_;
    std::optional<Consent> consent_;
    bool incoming_ = false;
    QString contactName_;
    std::optional<bool> cameraChoice_;
    std::shared_ptr<CallTask> joinTask_;
    std::shared_ptr<CallTask> incomingWatch_;
    std::optional<QDateTime> startedAt_;
    // Group call and calls of the account on other devices.
    std::optional<QUuid> groupCallID_;
    std::optional<QUuid> groupCallStarter_;
    std::optional<parlume::GroupRing> otherDeviceGroup_;
    bool offeredOnOtherDevice_ = false;
    bool additionalDevice_ = false;
    // Participants known from the call itself.
    QPointer<ConversationDirectory> guestDirectory_;
    std::map<QString, QUuid> nativeMemberIDs_;
    std::map<QString, QString> nativeScreenOwnerNames_;
    std::map<QString, QString> screenOwnerNames_;
    std::optional<QString> serverAdministrator_;
    // Second and held calls.
    std::optional<HeldCall> heldCall_;
    bool handlingWaitingCall_ = false;
    bool wakingHeldCall_ = false;
    std::shared_ptr<CallTask> holdHeartbeat_;
    std::shared_ptr<CallTask> roomDisconnect_;
    std::set<QUuid> declinedInvitations_;
    std::optional<QString> waitingCallFeedback_;
    // Guests, waiting calls, requests and meeting links.
    std::optional<WaitingCall> waitingCall_;
    std::vector<parlume::CallMergeProposal> mergeProposals_;
    std::vector<parlume::CallJoinRequest> joinRequests_;
    std::set<QUuid> proposedCalls_;
    std::optional<GuestSession> guestSession_;
    // On the continuous clock, so that a wall clock set back never stops the heartbeats.
    std::optional<Instant> lastGuestCheck_;
    std::optional<parlume::CallGuestRoster> guestRoster_;
    std::vector<Contact> guestContacts_;
    std::vector<QUuid> cameraInvitationOrder_;
    std::optional<QUuid> guestDevice_;
    std::optional<QUrl> meetingLink_;
    std::optional<QUuid> meetingLinkID_;
    bool creatingMeetingLink_ = false;
    // Availability and the watch's bookkeeping.
    bool available_ = false;
    bool checkingAvailability_ = true;
    std::int64_t revision_ = 0;
    // On the continuous clock, so that a step of the wall clock neither cuts nor keeps a call.
    std::optional<Instant> lastVerified_;
    std::optional<Instant> relayMissingSince_;
    std::optional<Ending> ending_;
    // Media side.
    std::shared_ptr<MediaRoom> room_;
    bool connecting_ = false;
    bool recovering_ = false;
    bool working_ = false;
    bool startingOutgoingVideo_ = false;
    std::optional<QString> error_;
    std::shared_ptr<CallTask> heartbeat_;
    bool microphoneEnabled_ = false;
    bool cameraEnabled_ = false;
    bool hadCallPeer_ = false;
    // Sounds.
    std::optional<QUuid> ringtoneID_;
    std::shared_ptr<PlayingSound> ringtone_;
    std::shared_ptr<PlayingSound> ringback_;
    bool endSoundPlayed_ = false;
    std::map<QString, std::shared_ptr<PlayingSound>> effectSounds_;
    bool microphoneInterrupted_ = false;
    std::shared_ptr<PlayingSound> microphoneInterruptionSound_;
    CallMicrophoneEffect microphoneEffect_ = CallMicrophoneEffect::natural;
    double microphoneEffectIntensity_ = 0.8;
    std::shared_ptr<CallTask> endSoundTask_;
    CaptureDestination captureDestination_;
    // Group calls.
    std::optional<parlume::GroupRing> groupRing_;
    std::set<QUuid> seenGroupRings_;
    std::optional<QUuid> groupCallGroup_;
    std::optional<parlume::GroupClient> groupClient_;
    // Camera preview.
    std::optional<QUuid> previewRequest_;
    std::shared_ptr<CallTask> previewTask_;
    std::shared_ptr<CameraPreviewTrack> previewTrack_;
    std::optional<QString> previewError_;
    int attentionRequests_ = 0;

    State state_;
    CallSharedNotes notes_;
    int takeOverRequests_ = 0;
    std::optional<QUuid> selectedScreenshotConversation_;
};

} // namespace zelvo
