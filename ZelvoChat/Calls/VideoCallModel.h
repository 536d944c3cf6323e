#pragma once

// The call model of the application: one for the whole run, on the main thread. Its coordinator
// follows the relay's view of this account's direct calls through the call watch, places and
// answers calls, rings, joins the media room once a call is accepted and ends every call on this
// device through the one teardown.
//
// The model is a façade over one context (the coordinator's state) and a part per job (the call
// watch, the direct call, waiting and held calls, guests, group calls, sounds, the preview, the
// join, heartbeats and capture).
//
// The workspace compares calls through `State`, a summary recomputed after every change and
// announced by `stateChanged` with the summary before it.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Calls/VideoCall.h"
#include "ParlumeCore/Calls/VideoCallClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/CallSharedNotes/CallSharedNotes.h"
#include "ZelvoChat/Calls/CallCameraPreview.h"
#include "ZelvoChat/Calls/CallCapture.h"
#include "ZelvoChat/Calls/CallContext.h"
#include "ZelvoChat/Calls/CallGuests.h"
#include "ZelvoChat/Calls/CallHangUp.h"
#include "ZelvoChat/Calls/CallHeartbeats.h"
#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/CallSounds.h"
#include "ZelvoChat/Calls/CallVocabulary.h"
#include "ZelvoChat/Calls/CallWatch.h"
#include "ZelvoChat/Calls/DirectCallSession.h"
#include "ZelvoChat/Calls/GroupCalls.h"
#include "ZelvoChat/Calls/WaitingCalls.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"

namespace zelvo {

class ConversationDirectory;

class VideoCallModel : public QObject, public CallVocabulary {
    Q_OBJECT

public:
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
    // The call's shared notes: attached to each connected room, reset at the end of each call.
    CallSharedNotes& notes() { return notes_; }

    // The conversation on screen, where in-call screenshots go; none without a selection.
    const std::optional<QUuid>& selectedScreenshotConversation() const { return selectedScreenshotConversation_; }
    void setSelectedScreenshotConversation(std::optional<QUuid> chat) { selectedScreenshotConversation_ = chat; }
    // The parts of the media side (join, heartbeats, microphone and camera) and of the hang-up.
    CallJoin& joins() { return joins_; }
    CallHeartbeats& heartbeats() { return heartbeats_; }
    CallCapture& capture() { return capture_; }
    CallHangUp& hangUps() { return hangUps_; }

    // ----- Coordinator state (CallContext) -------------------------------------------------

    const std::optional<parlume::VideoCall>& call() const { return context_.call; }
    const std::optional<parlume::VideoCallClient>& client() const { return context_.client; }
    const std::optional<QByteArray>& key() const { return context_.key; }
    const std::optional<Consent>& consent() const { return context_.consent; }
    bool incoming() const { return context_.incoming; }
    const QString& contactName() const { return context_.contactName; }
    const std::optional<bool>& cameraChoice() const { return context_.cameraChoice; }
    bool offeredOnOtherDevice() const { return context_.offeredOnOtherDevice; }
    bool available() const { return context_.available; }
    bool checkingAvailability() const { return context_.checkingAvailability; }
    bool working() const { return context_.working; }
    bool connecting() const { return context_.connecting; }
    bool recovering() const { return context_.recovering; }
    bool startingOutgoingVideo() const { return context_.startingOutgoingVideo; }
    const std::optional<QString>& error() const { return context_.error; }
    std::int64_t revision() const { return context_.revision; }
    const std::optional<Instant>& lastVerified() const { return context_.lastVerified; }
    const std::optional<Instant>& relayMissingSince() const { return context_.relayMissingSince; }
    const std::optional<Ending>& ending() const { return context_.ending; }
    const std::shared_ptr<MediaRoom>& mediaRoom() const { return context_.room; }
    const std::optional<HeldCall>& heldCall() const { return context_.heldCall; }
    bool handlingWaitingCall() const { return context_.handlingWaitingCall; }
    const std::optional<QString>& waitingCallFeedback() const { return context_.waitingCallFeedback; }
    bool wakingHeldCall() const { return context_.wakingHeldCall; }
    const std::set<QUuid>& declinedInvitations() const { return context_.declinedInvitations; }
    const std::map<QString, QUuid>& nativeMemberIDs() const { return context_.nativeMemberIDs; }
    const std::map<QString, QString>& screenOwnerNames() const { return context_.screenOwnerNames; }
    const std::optional<QUuid>& ringtoneID() const { return context_.ringtoneID; }
    bool ringing() const { return context_.ringtone != nullptr; }
    bool ringingBack() const { return context_.ringback != nullptr; }
    bool endSoundPlayed() const { return context_.endSoundPlayed; }
    const std::shared_ptr<CallTask>& roomDisconnect() const { return context_.roomDisconnect; }
    const std::shared_ptr<CallTask>& joinTask() const { return context_.joinTask; }
    const std::shared_ptr<CallTask>& incomingWatch() const { return context_.incomingWatch; }
    const std::optional<QDateTime>& startedAt() const { return context_.startedAt; }
    const std::optional<QString>& serverAdministrator() const { return context_.serverAdministrator; }
    // Attention requests made for a ring (the window asks the desktop).
    int attentionRequests() const { return context_.attentionRequests; }

    // The user's marks of work under way, for the code of waiting and held calls.
    void setHandlingWaitingCall(bool handling);
    void setWorking(bool working);
    void setCameraChoice(std::optional<bool> choice);
    void setHeldCall(std::optional<HeldCall> held);
    void setGroupCall(std::optional<QUuid> call, std::optional<QUuid> starter);

    // ----- Derived facts (CallContext) -----------------------------------------------------

    std::optional<QUuid> activeCallID() const { return context_.activeCallID(); }
    std::optional<QUuid> activeCallConversationID() const { return context_.activeCallConversationID(); }
    std::optional<QUuid> heldCallID() const { return context_.heldCallID(); }
    std::optional<parlume::VideoCall::State> activeCallState() const { return context_.activeCallState(); }
    std::optional<QString> heldCallTitle() const { return context_.heldCallTitle(); }
    QString callTitle() const { return context_.callTitle(); }
    std::optional<QDateTime> callStartDate() const { return context_.callStartDate(); }
    std::optional<Attendance> memberAttendance() const { return context_.memberAttendance(); }
    std::optional<bool> localCallIsVideo() const { return context_.localCallIsVideo(); }
    std::optional<QUuid> relayCallID() const { return context_.relayCallID(); }
    bool answersWithCamera() const { return context_.answersWithCamera(); }
    bool hasMediaConnection() const { return context_.hasMediaConnection(); }
    bool isMultipartyCall() const { return context_.isMultipartyCall(); }
    bool isCallAdministrator(const MediaParticipant& who) const { return context_.isCallAdministrator(who); }

    // ----- The call watch (CallWatch) ------------------------------------------------------

    QCoro::Task<void> watchCalls(std::optional<parlume::RelayConfiguration> configuration,
                                 ConversationDirectory& directory, parlume::CancellationToken cancellation)
    {
        return watch_.watchCalls(std::move(configuration), directory, std::move(cancellation));
    }
    QCoro::Task<std::optional<std::vector<parlume::CallGuestInvitation>>>
    pollDirectCallStatus(parlume::VideoCallClient client, parlume::RelayConfiguration configuration,
                         ConversationDirectory& directory, bool wait, bool guests,
                         parlume::CancellationToken cancellation)
    {
        return watch_.pollDirectCallStatus(std::move(client), std::move(configuration), directory, wait, guests,
                                           std::move(cancellation));
    }
    void finishWatching(const parlume::VideoCallClient& client) { watch_.finishWatching(client); }
    QCoro::Task<void> resumeHeldCall() { return watch_.resumeHeldCall(); }
    bool confirmCallMissing(const char* reason) { return watch_.confirmCallMissing(reason); }

    // ----- The direct call (DirectCallSession) ---------------------------------------------

    void tearDownCall(bool keepingMeetingLink = false, bool silently = false)
    {
        session_.tearDownCall(keepingMeetingLink, silently);
    }
    void applyDirectCall(const parlume::VideoCall& call, const parlume::VideoCallClient& client, const Contact& contact,
                         const parlume::DeviceIdentity& identity, ConversationDirectory& directory)
    {
        session_.applyDirectCall(call, client, contact, identity, directory);
    }
    void joinAcceptedCallIfNeeded() { session_.joinAcceptedCallIfNeeded(); }
    void watchIncomingCall(QUuid id, parlume::VideoCallClient client)
    {
        session_.watchIncomingCall(id, std::move(client));
    }
    QCoro::Task<void> startDirectCall(Contact to, bool camera, ConversationDirectory& directory)
    {
        return session_.startDirectCall(std::move(to), camera, directory);
    }
    QCoro::Task<void> answerCall(bool camera) { return session_.answerCall(camera); }
    QCoro::Task<void> endCall() { return session_.endCall(); }

    // ----- Group calls and their rings (GroupCalls) ----------------------------------------

    // The one group ring presented, and the rings already taken from the relay's answers.
    const std::optional<parlume::GroupRing>& groupRing() const { return context_.groupRing; }
    const std::set<QUuid>& seenGroupRings() const { return context_.seenGroupRings; }
    void applyGroupRings(const std::vector<parlume::GroupRing>& rings, ConversationDirectory& directory)
    {
        groups_.applyGroupRings(rings, directory);
    }
    void clearGroupRing() { groups_.clearGroupRing(); }
    QCoro::Task<void> joinGroupRing(parlume::GroupRing ring, bool camera, ConversationDirectory& directory)
    {
        return groups_.joinGroupRing(std::move(ring), camera, directory);
    }
    QCoro::Task<void> startGroupCall(VerifiedGroup group, parlume::GroupClient client, std::int64_t threadSequence,
                                     std::int64_t threadChange, parlume::DeviceIdentity identity, bool camera,
                                     std::optional<QUuid> ring)
    {
        return groups_.startGroupCall(std::move(group), std::move(client), threadSequence, threadChange,
                                      std::move(identity), camera, ring);
    }
    const std::optional<QUuid>& groupCallGroup() const { return context_.groupCallGroup; }

    // ----- In-call captures ---------------------------------------------------------------

    const CaptureDestination& captureDestination() const { return context_.captureDestination; }
    // The directory of the call's account, its contacts and conversations; none without a call.
    ConversationDirectory* guestDirectory() const;
    void setCaptureDestination(CaptureDestination destination) { context_.captureDestination = std::move(destination); }
    // Sends `attachment` as one file into the conversation with `contact`. MessagingError
    // invalidConfiguration, sending nothing, when the directory is gone, the contact was removed or
    // blocked, or no conversation can be made; the send's own failure otherwise.
    static QCoro::Task<void> sendCapture(DraftAttachment attachment, QPointer<ConversationDirectory> directory,
                                         Contact contact);
    static CaptureDestination captureInto(ConversationDirectory& directory, const Contact& contact);

    // ----- Camera preview (CallCameraPreview) ----------------------------------------------

    std::optional<QUuid> directPreviewCallID() const { return preview_.directPreviewCallID(); }
    std::optional<QUuid> groupRingPreviewID() const { return preview_.groupRingPreviewID(); }
    bool wantsCameraPreview(const QUuid& id) const { return preview_.wantsCameraPreview(id); }
    void updateCameraPreview(std::optional<QUuid> id) { preview_.updateCameraPreview(id); }
    void stopCameraPreview(const QUuid& id) { preview_.stopCameraPreview(id); }
    const std::optional<QUuid>& previewRequest() const { return context_.previewRequest; }
    const std::shared_ptr<CameraPreviewTrack>& previewTrack() const { return context_.previewTrack; }
    const std::optional<QString>& previewError() const { return context_.previewError; }
    const std::shared_ptr<CallTask>& previewTask() const { return context_.previewTask; }

    // ----- Sounds (CallSounds) -------------------------------------------------------------

    void updateRingtone() { sounds_.updateRingtone(); }
    void stopRingtone() { sounds_.stopRingtone(); }
    void updateRingback() { sounds_.updateRingback(); }
    void playEndSound() { sounds_.playEndSound(); }
    void playEffect(const QString& sound) { sounds_.playEffect(sound); }
    void stopEffects() { sounds_.stopEffects(); }
    void setMicrophoneInterrupted(bool interrupted, const MediaRoom* room, bool playSound)
    {
        sounds_.setMicrophoneInterrupted(interrupted, room, playSound);
    }
    bool microphoneInterrupted() const { return context_.microphoneInterrupted; }
    void setMicrophoneEffect(CallMicrophoneEffect effect) { sounds_.setMicrophoneEffect(effect); }
    void setMicrophoneEffectIntensity(double intensity) { sounds_.setMicrophoneEffectIntensity(intensity); }
    CallMicrophoneEffect microphoneEffect() const { return context_.microphoneEffect; }
    double microphoneEffectIntensity() const { return context_.microphoneEffectIntensity; }
    bool isMicrophoneEffectActive() const
    {
        return context_.microphoneEffect != CallMicrophoneEffect::natural && context_.microphoneEffectIntensity > 0;
    }

    // ----- Waiting calls, requests and proposals (WaitingCalls) ----------------------------

    const std::optional<WaitingCall>& waitingCall() const { return context_.waitingCall; }
    const std::vector<parlume::CallMergeProposal>& mergeProposals() const { return context_.mergeProposals; }
    const std::vector<parlume::CallJoinRequest>& joinRequests() const { return context_.joinRequests; }
    const std::set<QUuid>& proposedCalls() const { return context_.proposedCalls; }
    void updateWaitingCall(const parlume::VideoCallStatus& status, ConversationDirectory& directory)
    {
        waiting_.updateWaitingCall(status, directory);
    }
    // The second call's answers and the held call.
    WaitingCalls& waitingCalls() { return waiting_; }
    QCoro::Task<void> answerJoinRequest(parlume::CallJoinRequest request, bool accept)
    {
        return waiting_.answerJoinRequest(std::move(request), accept);
    }
    QCoro::Task<void> answerMergeProposal(parlume::CallMergeProposal proposal, bool accept)
    {
        return waiting_.answerMergeProposal(std::move(proposal), accept);
    }
    QCoro::Task<void> performWaitingAction(WaitingAction action, WaitingCall call, bool camera)
    {
        return waiting_.performWaitingAction(action, std::move(call), camera);
    }

    // ----- Guests and meeting links (CallGuests) -------------------------------------------

    const std::optional<GuestSession>& guestSession() const { return context_.guestSession; }
    const std::optional<Instant>& lastGuestCheck() const { return context_.lastGuestCheck; }
    const std::optional<parlume::CallGuestRoster>& guestRoster() const { return context_.guestRoster; }
    const std::vector<Contact>& guestContacts() const { return context_.guestContacts; }
    const std::optional<QUrl>& meetingLink() const { return context_.meetingLink; }
    const std::optional<QUuid>& meetingLinkID() const { return context_.meetingLinkID; }
    bool creatingMeetingLink() const { return context_.creatingMeetingLink; }
    std::optional<QString> contactDisplayName(const QUuid& account) const
    {
        return guests_.contactDisplayName(account);
    }
    QString guestDisplayName(const QUuid& account) const { return guests_.guestDisplayName(account); }
    void applyGuestRoster(const parlume::CallGuestRoster& roster, const QUuid& call, const QUuid& device,
                          ConversationDirectory& directory)
    {
        guests_.applyGuestRoster(roster, call, device, directory);
    }
    QCoro::Task<void> inviteGuest(Contact contact, std::optional<QUuid> waiting = std::nullopt,
                                  std::optional<QUuid> joinRequest = std::nullopt)
    {
        return guests_.inviteGuest(std::move(contact), waiting, joinRequest);
    }
    QCoro::Task<void> removeGuest(QUuid entry) { return guests_.removeGuest(entry); }
    bool canExclude(const MediaParticipant& participant) const { return guests_.canExclude(participant); }
    QCoro::Task<void> excludeParticipant(MediaParticipant participant)
    {
        return guests_.excludeParticipant(std::move(participant));
    }
    std::vector<parlume::CallGuest> orderedGuests() const { return guests_.orderedGuests(); }
    std::vector<Contact> invitableGuestContacts() const { return guests_.invitableGuestContacts(); }
    bool invitedByThisDevice(const parlume::CallGuest& guest) const { return guests_.invitedByThisDevice(guest); }
    QCoro::Task<void> guestHeartbeat(parlume::CallGuestClient client, parlume::RelayConfiguration configuration,
                                     ConversationDirectory& directory,
                                     std::optional<std::vector<parlume::CallGuestInvitation>> invitations,
                                     parlume::CancellationToken cancellation)
    {
        return guests_.guestHeartbeat(std::move(client), std::move(configuration), directory, std::move(invitations),
                                      std::move(cancellation));
    }
    QCoro::Task<std::map<QUuid, GuestAvailability>> refreshGuestCandidates(QDateTime at)
    {
        return guests_.refreshGuestCandidates(std::move(at));
    }
    QCoro::Task<void> createMeetingLink() { return guests_.createMeetingLink(); }
    QCoro::Task<void> revokeMeetingLink() { return guests_.revokeMeetingLink(); }

Q_SIGNALS:
    void stateChanged(const zelvo::VideoCallModel::State& previous);
    // Any change of the coordinator; the view-models compare what they show.
    void changed();

private:
    friend class CallContext;
    void publish(); // recomputes the summary and tells the observers
    State summary() const;

    CallContext context_;
    CallSounds sounds_{context_};
    CallCameraPreview preview_{context_};
    GroupCalls groups_{context_};
    CallGuests guests_{context_};
    WaitingCalls waiting_{context_};
    DirectCallSession session_{context_};
    CallWatch watch_{context_};
    CallJoin joins_{context_};
    CallHeartbeats heartbeats_{context_};
    CallCapture capture_{context_};
    CallHangUp hangUps_{context_};

    State state_;
    CallSharedNotes notes_{*context_.clock};
    std::optional<QUuid> selectedScreenshotConversation_;
};

} // namespace zelvo
