/*
 * Runs the background tasks of a call and answers questions about its present state. launch() ties
 * a task to the context's lifetime token; CallTask keeps the cancellation source and the progress
 * on which others can wait. The constructor builds the parts that work on this shared context. The
 * query methods store nothing: they derive ID, state, title, date and attendance from the fields
 * at each call, and where several kinds of call could answer, the first test that holds wins.
 */
#include "ZelvoChat/Calls/CallContext.h"

#include "ZelvoChat/Calls/CallActiveSpeaker.h"
#include "ZelvoChat/Calls/CallAudioSelection.h"
#include "ZelvoChat/Calls/CallCaptureMonitor.h"
#include "ZelvoChat/Calls/CallLinkQuality.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/CallRecovery.h"
#include "ZelvoChat/Calls/CallRoomEvents.h"
#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

#include <set>

namespace zelvo {

using parlume::CancellationToken;
using parlume::VideoCall;

// ----- Tasks ------------------------------------------------------------------------------------

std::shared_ptr<CallTask> CallTask::start(Body body, CancellationToken lifetime)
{
    auto task = std::make_shared<CallTask>();
    task->source_ = parlume::CancellationSource(lifetime);
    // The body begins inside this call, so source_ has to be set before it, and the caller has no
    // task pointer yet: in startCaptureMonitor(), monitor_ is still null at that moment.
    run(std::move(body), task->source_.token(), task->progress_); // eager: runs to its first suspension
    return task;
}

// Body and progress are taken by value and live in the coroutine's frame: the captures stay valid
// while the body is suspended, and the progress can be completed after the CallTask itself is
// gone.
QCoro::Task<void> CallTask::run(Body body, CancellationToken token, std::shared_ptr<Progress> progress)
{
    try {
        auto running = body(token);
        co_await std::move(running);
    } catch (...) {
        // A task of the call model reports its own failures; an end by cancellation is its way out.
    }
    // Set before the waiters resume, so one that calls waitForEnd() again returns at once. The
    // list is emptied first, so a resumed waiter cannot alter the vector being walked.
    progress->finished = true;
    for (parlume::Completion<>& waiter : std::exchange(progress->waiters, {}))
        waiter.resolve();
}

QCoro::Task<void> CallTask::waitForEnd() const
{
    // A task that has ended resolves nobody any more; without this check, waiting on it would
    // never finish.
    if (progress_->finished) co_return;
    parlume::Completion<> done;
    progress_->waiters.push_back(done);
    co_await done;
}

const MediaRoomClient::Options& CallVocabulary::roomConnectOptions()
{
    static const MediaRoomClient::Options options;
    return options;
}

// ----- The context ------------------------------------------------------------------------------

CallContext::CallContext(VideoCallModel& model, Environment environment)
    : model(model), environment(environment),
      clock(environment.clock ? environment.clock : &parlume::ContinuousClock::system()),
      ownMedia(environment.media ? nullptr : std::make_unique<JanusMediaRoomClient>()),
      media(environment.media ? environment.media : ownMedia.get())
{
    if (environment.settings)
        noiseReduction = noiseReductionFrom(environment.settings->value(noiseReductionKey, QString()));
    // The parts get a context still being built: those created further down are null while an
    // earlier constructor runs.
    recovery = std::make_unique<CallRecovery>(*this);
    roomEvents = std::make_unique<CallRoomEvents>(*this);
    activeSpeaker = std::make_unique<CallActiveSpeaker>(*this);
    linkQuality = std::make_unique<CallLinkQuality>(*this);
    audioSelection = std::make_unique<CallAudioSelection>(*this);
    captureMonitor = std::make_unique<CallCaptureMonitor>(*this);
    microphoneTest = std::make_unique<CallMicrophoneTest>(*this);
    voiceVolumes = std::make_unique<CallVoiceVolumes>(environment.settings);
    QObject::connect(&model, &VideoCallModel::changed, voiceVolumes.get(), [this] { voiceVolumes->follow(room); });
}

CallContext::~CallContext() = default;

MicrophoneNoiseReduction noiseReductionFrom(const QString& text)
{
    if (text == u"off") return MicrophoneNoiseReduction::off;
    if (text == u"low") return MicrophoneNoiseReduction::low;
    if (text == u"high") return MicrophoneNoiseReduction::high;
    // Missing, unknown and differently cased texts, such as "Off", all give normal.
    return MicrophoneNoiseReduction::normal;
}

QString textOf(MicrophoneNoiseReduction level)
{
    switch (level) {
    case MicrophoneNoiseReduction::off:
        return QStringLiteral("off");
    case MicrophoneNoiseReduction::low:
        return QStringLiteral("low");
    case MicrophoneNoiseReduction::normal:
        return QStringLiteral("normal");
    case MicrophoneNoiseReduction::high:
        return QStringLiteral("high");
    }
    return QStringLiteral("normal");
}

void CallContext::publish()
{
    model.publish();
}

void CallContext::announce()
{
    Q_EMIT model.changed();
}

std::shared_ptr<CallTask> CallContext::launch(CallTask::Body body)
{
    return CallTask::start(std::move(body), lifetime.token());
}

std::optional<QUuid> CallContext::activeCallID() const
{
    if (groupCallID) return groupCallID;
    if (call) return call->id;
    if (guestSession) return guestSession->invitation.call;
    if (otherDeviceGroup) return otherDeviceGroup->id;
    return std::nullopt;
}

std::optional<QUuid> CallContext::activeCallConversationID() const
{
    if (!activeCallID()) return std::nullopt;
    // A group call belongs to its group, whether it runs here or on another device.
    if (groupCallID && groupCallGroup) return groupCallGroup;
    if (otherDeviceGroup) return otherDeviceGroup->group;
    // A guest's call is the one of the account that invited this device.
    if (guestSession) return guestSession->invitation.packet.sender;
    if (call) {
        if (!client) return std::nullopt;
        // The party at the other end: for caller A and callee B, A's device gets B and B's gets A.
        // Without a client this side is unknown, hence no answer above.
        return client->device() == call->caller ? call->callee : call->caller;
    }
    return std::nullopt;
}

std::optional<QUuid> CallContext::heldCallID() const
{
    return heldCall ? std::optional(heldCall->notificationID) : std::nullopt;
}

std::optional<VideoCall::State> CallContext::activeCallState() const
{
    if (otherDeviceGroup || groupCallID) return VideoCall::State::accepted;
    if (call) return call->state;
    // An invitation rings until it is answered.
    if (guestSession)
        return lastGuestCheck || connecting || room ? VideoCall::State::accepted : VideoCall::State::ringing;
    return std::nullopt;
}

std::optional<QString> CallContext::heldCallTitle() const
{
    return heldCall ? std::optional(heldCall->title) : std::nullopt;
}

QString CallContext::callTitle() const
{
    // The answer when there is no conversation, directory or settings, or when the conversation is
    // not among the contacts.
    const QString fallback = contactName.isEmpty() ? ongoingCallTitle : contactName;
    const auto conversation = activeCallConversationID();
    ConversationDirectory* directory = guestDirectory.data();
    if (!conversation || !directory) return fallback;
    if (const auto& settings = directory->context().settings()) {
        for (const Contact& contact : settings->contacts) {
            if (contact.id != *conversation) continue;
            // The inbox title: the custom title of the conversation, else the contact's name.
            if (const auto custom = directory->presentations().presentation(contact.id).customTitle) return *custom;
            return directory->names().profileName(contact);
        }
    }
    return fallback;
}

std::optional<QDateTime> CallContext::callStartDate() const
{
    // A start of 0 or less is no real date and would read as 1970 or earlier, so the local
    // startedAt answers instead, without a look at the other device's group.
    if (call && call->startedAt)
        return *call->startedAt > 0 ? std::optional(parlume::dateFromUnixSeconds(*call->startedAt)) : startedAt;
    if (otherDeviceGroup && otherDeviceGroup->startedAt && *otherDeviceGroup->startedAt > 0)
        return parlume::dateFromUnixSeconds(*otherDeviceGroup->startedAt);
    return startedAt;
}

std::optional<VideoCallModel::Attendance> CallContext::memberAttendance() const
{
    const auto active = activeCallID();
    if (!room || !active) return std::nullopt;
    std::set<QUuid> accounts;
    if (call) {
        accounts = {call->caller, call->callee};
    } else {
        for (const auto& [identity, account] : nativeMemberIDs)
            accounts.insert(account);
    }
    std::set<QString> expected;
    for (const QUuid& account : accounts)
        expected.insert(mediaParticipantIdentity(*active, account));
    // No known member gives an empty count, while a missing room or call above gives no answer at
    // all.
    if (expected.empty()) return Attendance{};
    std::set<QString> present;
    for (QString& key : remoteParticipantAccountIDs(room->remoteParticipants()))
        present.insert(std::move(key));
    // This device counts only once its room is connected.
    if (room->connected()) {
        if (auto key = participantAccountID(room->localParticipant())) present.insert(*key);
    }
    int inside = 0;
    for (const QString& key : present)
        inside += expected.contains(key) ? 1 : 0;
    // Members inside, others inside, members expected: a call between A and B with both present
    // and one guest gives 2, 1 and 2. The sets count a repeated identity once.
    return Attendance{inside, int(present.size()) - inside, int(expected.size())};
}

std::optional<bool> CallContext::localCallIsVideo() const
{
    if (offeredOnOtherDevice) return std::nullopt;
    if (startingOutgoingVideo) return true;
    // Before a room exists, the choice made for an outgoing call answers for the camera: still
    // ringing or connecting with cameraChoice true, it is already video. Once there is a room and
    // neither holds, cameraEnabled decides.
    if (!incoming && cameraChoice.value_or(false) && ((call && call->state == VideoCall::State::ringing) || connecting))
        return true;
    if (!room) return std::nullopt;
    return cameraEnabled;
}

std::optional<QUuid> CallContext::relayCallID() const
{
    // A guest's ring is known to the relay by its invitation, whose long poll watches it.
    if (guestSession) return guestSession->invitation.id;
    if (call) return call->id;
    return groupCallID;
}

bool CallContext::answersWithCamera() const
{
    // cameraChoice decides even when it is false. Without it, just an incoming call can turn the
    // camera on, when its own camera field says so.
    if (cameraChoice) return *cameraChoice;
    if (!incoming) return false;
    if (call && call->camera) return *call->camera;
    return false;
}

bool CallContext::hasMediaConnection() const
{
    return room || recovering || connecting;
}

bool CallContext::isMultipartyCall() const
{
    if (groupClient && groupCallGroup) return true;
    if (guestSession || callWasExpanded) return true;
    // Members alone on the roster do not count.
    if (guestRoster && !guestRoster->guests.empty()) return true;
    if (meetingLink) return true;
    // The local participant is not in this list: one remote makes a call of two, two remotes make
    // three.
    return room && room->remoteParticipants().size() > 1;
}

bool CallContext::isCallAdministrator(const MediaParticipant& participant) const
{
    const std::optional<QString> key = participantAccountID(participant);
    // A serverAdministrator settles it alone: when it names someone else, the starter is not
    // considered. Otherwise the group call's starter comes before the direct call's caller.
    if (serverAdministrator) return key && *key == *serverAdministrator;
    const auto active = activeCallID();
    if (!active) return false;
    std::optional<QUuid> starter = groupCallStarter;
    if (!starter && call) starter = call->caller;
    if (!starter) return false;
    return key && *key == mediaParticipantIdentity(*active, *starter);
}

} // namespace zelvo
