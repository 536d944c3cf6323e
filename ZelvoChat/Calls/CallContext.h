#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Calls/VideoCall.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Calls/CallVocabulary.h"

namespace zelvo {

class CallActiveSpeaker;
class CallAudioSelection;
class CallCameraPreview;
class CallCapture;
class CallCaptureMonitor;
class CallMicrophoneTest;
class CallGuests;
class CallHeartbeats;
class CallJoin;
class CallLinkQuality;
class CallRecovery;
class CallRoomEvents;
class CallSounds;
class CallVoiceVolumes;
class CallWatch;
class ConversationDirectory;
class DirectCallSession;
class GroupCalls;
class NotesRoom;
class PlayingSound;
class VideoCallModel;
class WaitingCalls;

// What every part of the call model shares: the coordinator's stored properties (the current
// direct, group or guest call, the calls around it, the watch's bookkeeping, the media side, the
// sounds and the preview), the services it runs over, the facts derived from that state, and the
// parts themselves, so that one part hands over to another where a call moves on.
//
// The model owns the one context and its parts; a part holds a reference to the context and
// reads and writes its state directly, then publishes through it.
class CallContext : public CallVocabulary {
public:
    CallContext(VideoCallModel& model, Environment environment);
    ~CallContext();
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;

    // ----- Services -------------------------------------------------------------------------

    // The model the parts belong to: a held call resumes on it.
    VideoCallModel& model;
    Instant now() const { return clock->now(); }
    // A task of the model: cancelled when the model goes.
    std::shared_ptr<CallTask> launch(CallTask::Body body);
    // Recomputes the model's summary and tells its observers.
    void publish();
    // Tells the observers of any change without a new summary.
    void announce();
    void waitingCallFeedbackReset() { waitingCallFeedback.reset(); }

    // ----- Derived facts ----------------------------------------------------------------------

    std::optional<QUuid> activeCallID() const;
    std::optional<QUuid> activeCallConversationID() const;
    std::optional<QUuid> heldCallID() const;
    std::optional<parlume::VideoCall::State> activeCallState() const;
    std::optional<QString> heldCallTitle() const;
    QString callTitle() const;
    std::optional<QDateTime> callStartDate() const;
    std::optional<Attendance> memberAttendance() const;
    std::optional<bool> localCallIsVideo() const;
    std::optional<QUuid> relayCallID() const;
    bool answersWithCamera() const;
    bool hasMediaConnection() const;
    // Whether the call involves more than this account and one other party: a group or guest
    // call, an expanded call, guests on the roster, a meeting link, or more than one other in
    // the room.
    bool isMultipartyCall() const;
    bool isCallAdministrator(const MediaParticipant& participant) const;

    // ----- State ------------------------------------------------------------------------------

    // The parts, set once by the model that owns them.
    CallSounds* sounds = nullptr;
    CallCameraPreview* preview = nullptr;
    GroupCalls* groups = nullptr;
    CallGuests* guests = nullptr;
    WaitingCalls* waiting = nullptr;
    DirectCallSession* session = nullptr;
    CallWatch* watch = nullptr;
    CallJoin* joins = nullptr;
    // The parts the context owns itself: what a room's loss does, and its arrivals and departures.
    std::unique_ptr<CallRecovery> recovery;
    std::unique_ptr<CallRoomEvents> roomEvents;
    // Who speaks on the stage, and the video given up on a weak link.
    std::unique_ptr<CallActiveSpeaker> activeSpeaker;
    std::unique_ptr<CallLinkQuality> linkQuality;
    CallHeartbeats* heartbeats = nullptr;
    CallCapture* capture = nullptr;
    // The stored call microphone and output, put on each call.
    std::unique_ptr<CallAudioSelection> audioSelection;
    // The microphone's capture watched and restarted, and remote sound checked to play.
    std::unique_ptr<CallCaptureMonitor> captureMonitor;
    // The microphone's level test of the preferences.
    std::unique_ptr<CallMicrophoneTest> microphoneTest;
    // Each remote voice's volume, following the call's room.
    std::unique_ptr<CallVoiceVolumes> voiceVolumes;

    Environment environment;
    parlume::ContinuousClock* clock;
    // The media server's client on the machine's devices, where the environment gives none.
    std::unique_ptr<MediaRoomClient> ownMedia;
    MediaRoomClient* media;
    parlume::CancellationSource lifetime;

    // Direct call.
    std::optional<parlume::VideoCall> call;
    std::optional<parlume::VideoCallClient> client;
    std::optional<QByteArray> key;
    std::optional<Consent> consent;
    bool incoming = false;
    QString contactName;
    std::optional<bool> cameraChoice;
    std::shared_ptr<CallTask> joinTask;
    std::shared_ptr<CallTask> incomingWatch;
    std::optional<QDateTime> startedAt;
    // Group call and calls of the account on other devices.
    std::optional<QUuid> groupCallID;
    std::optional<QUuid> groupCallStarter;
    std::optional<parlume::GroupRing> otherDeviceGroup;
    bool offeredOnOtherDevice = false;
    bool additionalDevice = false;
    // Join with the microphone off; move the call here from the other device once connected.
    bool muteOnJoin = false;
    bool transferOnConnect = false;
    // This device started the group call and no member answered yet: the ringback plays.
    bool awaitingFirstGroupAnswer = false;
    // The call has had more than two people in it.
    bool callWasExpanded = false;
    // Participants known from the call itself.
    QPointer<ConversationDirectory> guestDirectory;
    // The account's directory, as the call watch last polled with it: a group call's, too.
    QPointer<ConversationDirectory> accountDirectory;
    std::map<QString, QUuid> nativeMemberIDs;
    std::map<QString, QString> nativeScreenOwnerNames;
    std::map<QString, QString> screenOwnerNames;
    std::optional<QString> serverAdministrator;
    // Second and held calls.
    std::optional<HeldCall> heldCall;
    bool handlingWaitingCall = false;
    bool wakingHeldCall = false;
    std::shared_ptr<CallTask> holdHeartbeat;
    std::shared_ptr<CallTask> roomDisconnect;
    std::set<QUuid> declinedInvitations;
    std::optional<QString> waitingCallFeedback;
    // Guests, waiting calls, requests and meeting links.
    std::optional<WaitingCall> waitingCall;
    std::vector<parlume::CallMergeProposal> mergeProposals;
    std::vector<parlume::CallJoinRequest> joinRequests;
    std::set<QUuid> proposedCalls;
    std::optional<GuestSession> guestSession;
    // On the continuous clock, so that a wall clock set back never stops the heartbeats.
    std::optional<Instant> lastGuestCheck;
    std::optional<parlume::CallGuestRoster> guestRoster;
    std::vector<Contact> guestContacts;
    std::vector<QUuid> cameraInvitationOrder;
    std::optional<QUuid> guestDevice;
    std::optional<QUrl> meetingLink;
    std::optional<QUuid> meetingLinkID;
    bool creatingMeetingLink = false;
    // Availability and the watch's bookkeeping.
    bool available = false;
    bool checkingAvailability = true;
    std::int64_t revision = 0;
    // On the continuous clock, so that a step of the wall clock neither cuts nor keeps a call.
    std::optional<Instant> lastVerified;
    std::optional<Instant> relayMissingSince;
    std::optional<Ending> ending;
    // Media side.
    std::shared_ptr<MediaRoom> room;
    // The same room as the shared notes see it, while it is the call's.
    std::shared_ptr<NotesRoom> notesRoom;
    bool connecting = false;
    bool recovering = false;
    // The recovery of the media connection under way; a newer one replaces it.
    std::optional<QUuid> recoveryID;
    // The room access that connected the current room, for a reconnection or a return from hold.
    RoomAccessRequest resumeGrant;
    // Keeps the display and the system awake from the call's first connected room to its end.
    std::shared_ptr<void> callActivity;
    MicrophoneNoiseReduction noiseReduction = MicrophoneNoiseReduction::normal;
    // The application's processor of the microphone, for the whole life of the model; shared with
    // the media layer's streaming thread while it is the installed capture hook.
    std::shared_ptr<MicrophoneNoiseProcessor> microphoneNoise = std::make_shared<MicrophoneNoiseProcessor>();
    bool working = false;
    bool startingOutgoingVideo = false;
    std::optional<QString> error;
    std::shared_ptr<CallTask> heartbeat;
    bool microphoneEnabled = false;
    bool cameraEnabled = false;
    // What is wrong with the microphone or the camera, in French; none when nothing is.
    std::optional<QString> microphoneIssue;
    std::optional<QString> cameraIssue;
    bool hadCallPeer = false;
    // Asks the relay whether the others are still in a call this device is alone in.
    std::shared_ptr<CallTask> soloCallTask;
    // Sounds.
    std::optional<QUuid> ringtoneID;
    std::shared_ptr<PlayingSound> ringtone;
    std::shared_ptr<PlayingSound> ringback;
    bool endSoundPlayed = false;
    std::map<QString, std::shared_ptr<PlayingSound>> effectSounds;
    bool microphoneInterrupted = false;
    std::shared_ptr<PlayingSound> microphoneInterruptionSound;
    CallMicrophoneEffect microphoneEffect = CallMicrophoneEffect::natural;
    double microphoneEffectIntensity = 0.8;
    std::shared_ptr<CallTask> endSoundTask;
    CaptureDestination captureDestination;
    // Group calls.
    std::optional<parlume::GroupRing> groupRing;
    std::set<QUuid> seenGroupRings;
    std::optional<QUuid> groupCallGroup;
    std::optional<parlume::GroupClient> groupClient;
    // Camera preview.
    std::optional<QUuid> previewRequest;
    std::shared_ptr<CallTask> previewTask;
    std::shared_ptr<CameraPreviewTrack> previewTrack;
    std::optional<QString> previewError;
    int attentionRequests = 0;
};

} // namespace zelvo
