#include "ZelvoChat/Calls/VideoCallModel.h"

#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Platform/CallSoundOutput.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace zelvo {

using parlume::CancellationToken;
using parlume::VideoCall;

// ----- Tasks ------------------------------------------------------------------------------------

std::shared_ptr<CallTask> CallTask::start(Body body, CancellationToken lifetime)
{
    auto task = std::make_shared<CallTask>();
    task->source_ = parlume::CancellationSource(lifetime);
    run(std::move(body), task->source_.token(), task->progress_); // eager: runs to its first suspension
    return task;
}

QCoro::Task<void> CallTask::run(Body body, CancellationToken token, std::shared_ptr<Progress> progress)
{
    try {
        auto running = body(token);
        co_await std::move(running);
    } catch (...) {
        // A task of the call model reports its own failures; an end by cancellation is its way out.
    }
    progress->finished = true;
    for (parlume::Completion<>& waiter : std::exchange(progress->waiters, {}))
        waiter.resolve();
}

QCoro::Task<void> CallTask::waitForEnd() const
{
    if (progress_->finished) co_return;
    parlume::Completion<> done;
    progress_->waiters.push_back(done);
    co_await done;
}

// ----- The model --------------------------------------------------------------------------------

VideoCallModel::VideoCallModel(QObject* parent) : VideoCallModel(Environment{}, parent) {}

VideoCallModel::VideoCallModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(environment),
      clock_(environment.clock ? environment.clock : &parlume::ContinuousClock::system()),
      media_(environment.media ? environment.media : &InProcessMediaRoomClient::shared())
{}

VideoCallModel::~VideoCallModel()
{
    lifetime_.cancel();
    if (room_) QObject::disconnect(room_.get(), nullptr, this, nullptr);
    if (previewTrack_) previewTrack_->stop();
}

std::shared_ptr<CallTask> VideoCallModel::launch(CallTask::Body body)
{
    return CallTask::start(std::move(body), lifetime_.token());
}

void VideoCallModel::setState(State state)
{
    if (state == state_) return;
    State previous = std::exchange(state_, std::move(state));
    Q_EMIT stateChanged(previous);
    Q_EMIT changed();
}

void VideoCallModel::setError(std::optional<QString> error)
{
    error_ = std::move(error);
    State next = state_;
    next.error = error_;
    setState(std::move(next));
}

VideoCallModel::State VideoCallModel::summary() const
{
    State out;
    out.activeCallID = activeCallID();
    out.activeCallConversationID = activeCallConversationID();
    if (const auto callState = activeCallState()) out.activeCallState = parlume::rawValue(*callState);
    out.startedAt = startedAt_;
    out.heldCallID = heldCallID();
    out.offeredOnOtherDevice = offeredOnOtherDevice_;
    // The room's identity for the notes: the call it belongs to.
    if (room_) out.room = activeCallID();
    if (groupRing_) out.groupRing = groupRing_->id;
    out.connecting = connecting_;
    out.working = working_;
    out.checkingAvailability = checkingAvailability_;
    out.available = available_;
    out.error = error_;
    if (waitingCall_) out.waitingCall = waitingCall_->id;
    return out;
}

void VideoCallModel::publish()
{
    State next = summary();
    if (next != state_) {
        State previous = std::exchange(state_, std::move(next));
        Q_EMIT stateChanged(previous);
    }
    Q_EMIT changed();
}

void VideoCallModel::setHandlingWaitingCall(bool handling)
{
    handlingWaitingCall_ = handling;
    publish();
}

void VideoCallModel::setWorking(bool working)
{
    working_ = working;
    publish();
}

void VideoCallModel::setCameraChoice(std::optional<bool> choice)
{
    cameraChoice_ = choice;
    publish();
}

void VideoCallModel::setHeldCall(std::optional<HeldCall> held)
{
    heldCall_ = std::move(held);
    publish();
}

void VideoCallModel::setGroupCall(std::optional<QUuid> call, std::optional<QUuid> starter)
{
    groupCallID_ = call;
    groupCallStarter_ = starter;
    publish();
}

// ----- Derived facts ----------------------------------------------------------------------------

std::optional<QUuid> VideoCallModel::activeCallID() const
{
    if (groupCallID_) return groupCallID_;
    if (call_) return call_->id;
    if (guestSession_) return guestSession_->invitation.call;
    if (otherDeviceGroup_) return otherDeviceGroup_->id;
    return std::nullopt;
}

std::optional<QUuid> VideoCallModel::activeCallConversationID() const
{
    if (!activeCallID()) return std::nullopt;
    // A group call belongs to its group, whether it runs here or on another device.
    if (groupCallID_ && groupCallGroup_) return groupCallGroup_;
    if (otherDeviceGroup_) return otherDeviceGroup_->group;
    // A guest's call is the one of the account that invited this device.
    if (guestSession_) return guestSession_->invitation.packet.sender;
    if (call_) {
        if (!client_) return std::nullopt;
        return client_->device() == call_->caller ? call_->callee : call_->caller;
    }
    return std::nullopt;
}

std::optional<QUuid> VideoCallModel::heldCallID() const
{
    return heldCall_ ? std::optional(heldCall_->notificationID) : std::nullopt;
}

std::optional<VideoCall::State> VideoCallModel::activeCallState() const
{
    if (otherDeviceGroup_ || groupCallID_) return VideoCall::State::accepted;
    if (call_) return call_->state;
    // An invitation rings until it is answered.
    if (guestSession_)
        return lastGuestCheck_ || connecting_ || room_ ? VideoCall::State::accepted : VideoCall::State::ringing;
    return std::nullopt;
}

std::optional<QString> VideoCallModel::heldCallTitle() const
{
    return heldCall_ ? std::optional(heldCall_->title) : std::nullopt;
}

QString VideoCallModel::callTitle() const
{
    const QString fallback = contactName_.isEmpty() ? ongoingCallTitle : contactName_;
    const auto conversation = activeCallConversationID();
    ConversationDirectory* directory = guestDirectory_.data();
    if (!conversation || !directory) return fallback;
    if (const auto& settings = directory->settings()) {
        for (const Contact& contact : settings->contacts) {
            if (contact.id != *conversation) continue;
            // The inbox title: the custom title of the conversation, else the contact's name.
            if (const auto custom = directory->presentation(contact.id).customTitle) return *custom;
            return directory->profileName(contact);
        }
    }
    return fallback;
}

std::optional<QDateTime> VideoCallModel::callStartDate() const
{
    if (call_ && call_->startedAt)
        return *call_->startedAt > 0 ? std::optional(parlume::dateFromUnixSeconds(*call_->startedAt)) : startedAt_;
    if (otherDeviceGroup_ && otherDeviceGroup_->startedAt && *otherDeviceGroup_->startedAt > 0)
        return parlume::dateFromUnixSeconds(*otherDeviceGroup_->startedAt);
    return startedAt_;
}

std::optional<VideoCallModel::Attendance> VideoCallModel::memberAttendance() const
{
    const auto active = activeCallID();
    if (!room_ || !active) return std::nullopt;
    std::set<QUuid> accounts;
    if (call_) {
        accounts = {call_->caller, call_->callee};
    } else {
        for (const auto& [identity, account] : nativeMemberIDs_)
            accounts.insert(account);
    }
    std::set<QString> expected;
    for (const QUuid& account : accounts)
        expected.insert(mediaParticipantIdentity(*active, account));
    if (expected.empty()) return Attendance{};
    std::set<QString> present;
    for (QString& key : remoteParticipantAccountIDs(room_->remoteParticipants()))
        present.insert(std::move(key));
    if (room_->connected()) {
        if (auto key = participantAccountID(room_->localParticipant())) present.insert(*key);
    }
    int inside = 0;
    for (const QString& key : present)
        inside += expected.contains(key) ? 1 : 0;
    return Attendance{inside, int(present.size()) - inside, int(expected.size())};
}

std::optional<bool> VideoCallModel::localCallIsVideo() const
{
    if (offeredOnOtherDevice_) return std::nullopt;
    if (startingOutgoingVideo_) return true;
    if (!incoming_ && cameraChoice_.value_or(false) &&
        ((call_ && call_->state == VideoCall::State::ringing) || connecting_))
        return true;
    if (!room_) return std::nullopt;
    return cameraEnabled_;
}

std::optional<QUuid> VideoCallModel::relayCallID() const
{
    if (call_) return call_->id;
    return groupCallID_;
}

bool VideoCallModel::answersWithCamera() const
{
    if (cameraChoice_) return *cameraChoice_;
    if (!incoming_) return false;
    if (call_ && call_->camera) return *call_->camera;
    return false;
}

bool VideoCallModel::hasMediaConnection() const
{
    return room_ || recovering_ || connecting_;
}

bool VideoCallModel::isCallAdministrator(const MediaParticipant& participant) const
{
    const std::optional<QString> key = participantAccountID(participant);
    if (serverAdministrator_) return key && *key == *serverAdministrator_;
    const auto active = activeCallID();
    if (!active) return false;
    std::optional<QUuid> starter = groupCallStarter_;
    if (!starter && call_) starter = call_->caller;
    if (!starter) return false;
    return key && *key == mediaParticipantIdentity(*active, *starter);
}

// ----- Sounds -----------------------------------------------------------------------------------

void VideoCallModel::updateRingtone()
{
    const auto active = activeCallID();
    std::optional<QUuid> ring;
    if (active && incoming_ && activeCallState() == VideoCall::State::ringing && !offeredOnOtherDevice_ &&
        !connecting_ && !working_)
        ring = active;
    else if (!active && groupRing_ && !working_)
        ring = groupRing_->id;
    if (!ring) {
        stopRingtone();
        return;
    }
    if (ringtoneID_ == ring) {
        if (ringtone_ && !ringtone_->isPlaying()) ringtone_->restart();
        return;
    }
    stopRingtone();
    ringtoneID_ = ring;
    // An informational request: the window's entry in the desktop's task list calls for attention.
    ++attentionRequests_;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->isVisible()) window->alert(0);
        }
    }
    if (environment_.sounds) ringtone_ = environment_.sounds->start(QStringLiteral("call"), true);
}

void VideoCallModel::stopRingtone()
{
    ringtoneID_.reset();
    if (ringtone_) ringtone_->stop();
    ringtone_.reset();
}

void VideoCallModel::updateRingback()
{
    const bool wanted = !incoming_ && call_ && call_->state == VideoCall::State::ringing;
    if (wanted && !offeredOnOtherDevice_) {
        if (ringback_) {
            if (!ringback_->isPlaying()) ringback_->restart();
            return;
        }
        if (environment_.sounds) ringback_ = environment_.sounds->start(QStringLiteral("waiting"), true);
        return;
    }
    if (ringback_) ringback_->stop();
    ringback_.reset();
}

void VideoCallModel::playEndSound()
{
    if (endSoundPlayed_) return;
    endSoundPlayed_ = true;
    if (endSoundTask_) endSoundTask_->cancel();
    const std::shared_ptr<CallTask> disconnecting = roomDisconnect_;
    endSoundTask_ = launch([this, disconnecting](CancellationToken token) -> QCoro::Task<void> {
        if (disconnecting) {
            co_await disconnecting->waitForEnd();
        }
        if (token.isCancelled()) co_return;
        endSoundTask_.reset();
        // A new call may have begun meanwhile: its start is no place for an end sound.
        if (!activeCallID() && environment_.sounds) environment_.sounds->start(QStringLiteral("ended"), false);
    });
}

void VideoCallModel::playEffect(const QString& sound)
{
    if (const auto playing = effectSounds_.find(sound); playing != effectSounds_.end() && playing->second)
        playing->second->stop();
    effectSounds_.erase(sound);
    if (!environment_.sounds) return;
    if (auto started = environment_.sounds->start(sound, false)) effectSounds_[sound] = std::move(started);
}

void VideoCallModel::stopEffects()
{
    for (auto& [name, sound] : effectSounds_) {
        if (sound) sound->stop();
    }
    effectSounds_.clear();
}

void VideoCallModel::setMicrophoneInterrupted(bool interrupted, const MediaRoom* room, bool playSound)
{
    if (interrupted == microphoneInterrupted_) return;
    // Nobody to hear is nobody cut off.
    if (interrupted && !(microphoneEnabled_ && (hadCallPeer_ || (room && roomHasOtherAccount(*room))))) return;
    microphoneInterrupted_ = interrupted;
    if (playSound) {
        if (microphoneInterruptionSound_) microphoneInterruptionSound_->stop();
        microphoneInterruptionSound_.reset();
        if (environment_.sounds)
            microphoneInterruptionSound_ = environment_.sounds->start(
                interrupted ? QStringLiteral("connectionLost") : QStringLiteral("connectionRestored"), false);
    }
    publish();
}

void VideoCallModel::setMicrophoneEffect(CallMicrophoneEffect effect)
{
    if (!room_ || effect == microphoneEffect_) return;
    microphoneEffect_ = effect;
    publish();
}

void VideoCallModel::setMicrophoneEffectIntensity(double intensity)
{
    if (!room_ || !std::isfinite(intensity)) return;
    const double clamped = std::clamp(intensity, 0.0, 1.0);
    if (clamped == microphoneEffectIntensity_) return;
    microphoneEffectIntensity_ = clamped;
    publish();
}

// ----- Teardown ---------------------------------------------------------------------------------

void VideoCallModel::tearDownCall(bool keepingMeetingLink, bool silently)
{
    clearGuests(keepingMeetingLink);
    relayMissingSince_.reset();
    hadCallPeer_ = false;
    const bool roomWasUp = room_ != nullptr;
    serverAdministrator_.reset();
    if (incomingWatch_) incomingWatch_->cancel();
    incomingWatch_.reset();
    startedAt_.reset();
    if (ringback_) ringback_->stop();
    ringback_.reset();
    stopEffects();
    stopRingtone();
    microphoneEffect_ = CallMicrophoneEffect::natural;
    microphoneInterrupted_ = false;
    if (microphoneInterruptionSound_) microphoneInterruptionSound_->stop();
    microphoneInterruptionSound_.reset();
    microphoneEnabled_ = false;
    cameraEnabled_ = false;
    recovering_ = false;
    ++revision_;
    if (joinTask_) joinTask_->cancel();
    joinTask_.reset();
    if (heartbeat_) heartbeat_->cancel();
    heartbeat_.reset();
    groupCallID_.reset();
    groupCallStarter_.reset();
    groupCallGroup_.reset();
    groupClient_.reset();
    captureDestination_ = nullptr;
    updateCameraPreview(std::nullopt);
    guestDirectory_.clear();
    nativeMemberIDs_.clear();
    nativeScreenOwnerNames_.clear();
    screenOwnerNames_.clear();
    if (room_) {
        std::shared_ptr<MediaRoom> room = std::exchange(room_, nullptr);
        QObject::disconnect(room.get(), nullptr, this, nullptr);
        roomDisconnect_ = launch([room](CancellationToken) -> QCoro::Task<void> {
            auto leaving = room->leave();
            co_await std::move(leaving);
        });
    }
    call_.reset();
    otherDeviceGroup_.reset();
    offeredOnOtherDevice_ = false;
    additionalDevice_ = false;
    client_.reset();
    key_.reset();
    consent_.reset();
    cameraChoice_.reset();
    connecting_ = false;
    if (roomWasUp && !silently) playEndSound();
    if (heldCall_ && !handlingWaitingCall_ && !wakingHeldCall_) {
        launch([this](CancellationToken) -> QCoro::Task<void> {
            auto resuming = resumeHeldCall();
            co_await std::move(resuming);
        });
    }
    publish();
}

// ----- Applying a direct call -------------------------------------------------------------------

void VideoCallModel::applyDirectCall(const VideoCall& call, const parlume::VideoCallClient& client,
                                     const Contact& contact, const parlume::DeviceIdentity& identity,
                                     ConversationDirectory& directory)
{
    QByteArray key = call.openCallKey(client.device(), identity, contact.id, contact.publicKey);
    std::optional<Consent> carried = consent_ && consent_->callID == call.id ? consent_ : std::nullopt;
    tearDownCall(false, false);
    client_ = client;
    key_ = std::move(key);
    consent_ = carried;
    cameraChoice_ = carried ? std::optional(carried->cameraEnabled) : std::nullopt;
    guestDirectory_ = &directory;
    captureDestination_ = captureInto(directory, contact);
    const auto custom = directory.presentation(contact.id).customTitle;
    contactName_ = custom ? *custom : directory.profileName(contact);
    const QString identityInCall = mediaParticipantIdentity(call.id, contact.id);
    nativeMemberIDs_ = {{identityInCall, contact.id}};
    nativeScreenOwnerNames_ = {{identityInCall, contactName_}};
    screenOwnerNames_ = nativeScreenOwnerNames_;
    incoming_ = call.callee == client.device();
    lastVerified_ = now();
    call_ = call;
    if (incoming_ && call.state == VideoCall::State::ringing) watchIncomingCall(call.id, client);
    updateRingtone();
    updateRingback();
    publish();
}

void VideoCallModel::joinAcceptedCallIfNeeded()
{
    if (!call_ || call_->state != VideoCall::State::accepted || !consent_ || consent_->callID != call_->id ||
        !client_ || !key_ || room_ || joinTask_ || recovering_)
        return;
    connecting_ = true;
    const VideoCall call = *call_;
    const Consent consent = *consent_;
    const QByteArray key = *key_;
    const parlume::VideoCallClient client = *client_;
    joinTask_ = launch([this, call, consent, key, client](CancellationToken token) {
        return joinCall(call, consent, key, client, token);
    });
    updateRingtone();
    publish();
}

void VideoCallModel::watchIncomingCall(QUuid id, parlume::VideoCallClient client)
{
    if (incomingWatch_) incomingWatch_->cancel();
    incomingWatch_ = launch([this, id, client](CancellationToken token) -> QCoro::Task<void> {
        for (;;) {
            if (token.isCancelled()) co_return;
            parlume::VideoCallClient::IncomingPhase phase;
            try {
                auto watching = client.watchIncoming(id, false, token);
                phase = co_await std::move(watching);
            } catch (...) {
                co_return; // the status poll stays the authority on the call
            }
            if (token.isCancelled()) co_return;
            if (relayCallID() != id) co_return;
            if (activeCallState() != VideoCall::State::ringing) co_return;
            if (phase == parlume::VideoCallClient::IncomingPhase::ringing) continue;
            if ((consent_ && consent_->callID == id) || connecting_ || working_) co_return;
            // Answered on another device of the account, or ended while it still rang here.
            tearDownCall(false, false);
            co_return;
        }
    });
}

void VideoCallModel::roomParticipantsChanged()
{
    if (!room_) return;
    if (roomHasOtherAccount(*room_)) {
        hadCallPeer_ = true;
        endSoundPlayed_ = false;
    } else if (hadCallPeer_ && guestDirectory_) {
        // Everyone on the other side left the room, most often by hanging up: the relay is asked
        // now whether the call is over rather than at the watch's next pass.
        guestDirectory_->relayEvents().signal({RelayEvents::Topic::calls});
    }
    updateRingback();
    publish();
}

} // namespace zelvo

#include "moc_VideoCallModel.cpp"
