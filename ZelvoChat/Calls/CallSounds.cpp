// The sounds of calls: ringtone, ringback, end sound, short effects and the microphone alerts.

#include "ZelvoChat/Calls/CallSounds.h"

#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Platform/CallSoundOutput.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zelvo {

using parlume::CancellationToken;
using parlume::VideoCall;

// The call watch comes here on repeated status polls, so this compares the ring that should sound
// with the one recorded in ringtoneID and acts on the difference. An unchanged ring neither
// restarts a playing sound nor alerts the windows again.
void CallSounds::updateRingtone()
{
    const auto active = context_.activeCallID();
    std::optional<QUuid> ring;
    // While any call is active a group ring stays silent, even if the active call is not ringing
    // itself. Connecting or working silences the ringtone too, before the call's state has left
    // ringing.
    if (active && context_.incoming && context_.activeCallState() == VideoCall::State::ringing &&
        !context_.offeredOnOtherDevice && !context_.connecting && !context_.working)
        ring = active;
    else if (!active && context_.groupRing && !context_.working)
        ring = context_.groupRing->id;
    if (!ring) {
        stopRingtone();
        return;
    }
    if (context_.ringtoneID == ring) {
        // A ringtone that has run out while its ring lasts is started over on the next update.
        if (const auto ringtone = context_.ringtone; ringtone && !ringtone->isPlaying()) ringtone->restart();
        return;
    }
    stopRingtone();
    // Recorded before the sound starts, and even without a sound output, so the attention request
    // below is made once per ring and not on each update.
    context_.ringtoneID = ring;
    // An informational request: the window's entry in the desktop's task list calls for attention.
    ++context_.attentionRequests;
    // The window list needs a GUI application; under a bare QCoreApplication the cast gives null
    // and only the counter moves. With 0 the alert lasts until the window becomes active.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->isVisible()) window->alert(0);
        }
    }
    // A conversation with a ring of its own rings with it.
    const std::optional<QUuid> conversation =
        active ? context_.activeCallConversationID()
               : (context_.groupRing ? std::optional<QUuid>(context_.groupRing->group) : std::nullopt);
    if (context_.environment.sounds)
        context_.ringtone = context_.environment.sounds->startFor(QStringLiteral("call"), true, conversation);
}

void CallSounds::stopRingtone()
{
    // Forgetting the id makes the same ring count as new if it is wanted again: it then alerts and
    // starts afresh.
    context_.ringtoneID.reset();
    stopSound(context_.ringtone);
}

void CallSounds::updateRingback()
{
    const bool outgoing = !context_.incoming && context_.call && context_.call->state == VideoCall::State::ringing;
    // A group call started here, until its first member comes into the room.
    const bool groupUnanswered = context_.awaitingFirstGroupAnswer && context_.groupCallID &&
                                 (!context_.room || context_.room->remoteParticipants().empty());
    const bool wanted = outgoing || groupUnanswered;
    // A call offered from another device stays silent here even while it rings, and falls through
    // to the stop below.
    if (wanted && !context_.offeredOnOtherDevice) {
        if (context_.ringback) {
            if (const auto ringback = context_.ringback; !ringback->isPlaying()) ringback->restart();
            return;
        }
        if (context_.environment.sounds)
            context_.ringback = context_.environment.sounds->start(QStringLiteral("waiting"), true);
        return;
    }
    stopSound(context_.ringback);
}

void CallSounds::playEndSound()
{
    // The flag is set before the task is launched, so several paths ending the same call give one
    // sound. Nothing in this class clears it.
    if (context_.endSoundPlayed) return;
    context_.endSoundPlayed = true;
    if (context_.endSoundTask) context_.endSoundTask->cancel();
    // The disconnection under way now is the one to wait for; the captured copy keeps it alive if
    // the context's field is replaced meanwhile.
    const std::shared_ptr<CallTask> disconnecting = context_.roomDisconnect;
    context_.endSoundTask = context_.launch([this, disconnecting](CancellationToken token) -> QCoro::Task<void> {
        if (disconnecting) {
            co_await disconnecting->waitForEnd();
        }
        // A cancelled task must leave before the reset: by then endSoundTask may hold the task
        // that replaced it.
        if (token.isCancelled()) co_return;
        context_.endSoundTask.reset();
        // A new call may have begun meanwhile: its start is no place for an end sound.
        if (!context_.activeCallID() && context_.environment.sounds)
            context_.environment.sounds->start(QStringLiteral("ended"), false);
    });
}

void CallSounds::playEffect(const QString& sound)
{
    // Effects are kept by name: "joined" twice in a row cuts the first and plays again, while
    // "joined" and "left" may overlap. The entry leaves the map before the stop, so no iterator is
    // held across that call.
    if (const auto playing = context_.effectSounds.find(sound); playing != context_.effectSounds.end()) {
        std::shared_ptr<PlayingSound> previous = std::move(playing->second);
        context_.effectSounds.erase(playing);
        stopSound(previous);
    }
    if (!context_.environment.sounds) return;
    if (auto started = context_.environment.sounds->start(sound, false))
        context_.effectSounds[sound] = std::move(started);
}

void CallSounds::stopEffects()
{
    // Taken out whole: a sound started while these stop is not walked over nor cleared.
    auto stopping = std::exchange(context_.effectSounds, {});
    for (auto& [name, sound] : stopping)
        stopSound(sound);
}

// Raising the alert has conditions, clearing it has none, so it can be withdrawn after the
// microphone was switched off. A refused raise leaves the flag false, so the later clear changes
// nothing and plays no "connectionRestored" for a loss that was not announced.
void CallSounds::setMicrophoneInterrupted(bool interrupted, const MediaRoom* room, bool playSound)
{
    if (interrupted == context_.microphoneInterrupted) return;
    // Nobody to hear is nobody cut off.
    if (interrupted && !(context_.microphoneEnabled && (context_.hadCallPeer || (room && roomHasOtherAccount(*room)))))
        return;
    context_.microphoneInterrupted = interrupted;
    if (playSound) {
        // Loss and return share one slot, so a quick return cuts the loss sound instead of playing
        // over it.
        stopSound(context_.microphoneInterruptionSound);
        if (context_.environment.sounds)
            context_.microphoneInterruptionSound = context_.environment.sounds->start(
                interrupted ? QStringLiteral("connectionLost") : QStringLiteral("connectionRestored"), false);
    }
    context_.publish();
}

void CallSounds::setMicrophoneEffect(CallMicrophoneEffect effect)
{
    if (!context_.room || effect == context_.microphoneEffect) return;
    LiveMicrophoneEffects& effects = context_.microphoneNoise->effects();
    {
        // Effect and intensity go in together under the lock. The block ends before publish(), so
        // nothing that call sets off runs while the lock is held.
        const std::lock_guard hold(effects.lock());
        effects.setControls({.effect = effect, .intensity = float(context_.microphoneEffectIntensity)});
    }
    context_.microphoneEffect = effect;
    context_.publish();
}

// Unlike the two setters this has no room check, so it also works once the room is gone, and it
// leaves publishing the change to its caller.
void CallSounds::endMicrophoneEffects()
{
    LiveMicrophoneEffects& effects = context_.microphoneNoise->effects();
    {
        const std::lock_guard hold(effects.lock());
        effects.setControls(
            {.effect = CallMicrophoneEffect::natural, .intensity = float(context_.microphoneEffectIntensity)});
        // Done under the same lock as the controls, so no other holder of the lock meets natural
        // controls with the old state.
        effects.reset();
    }
    context_.media->removeCaptureHook(context_.microphoneNoise.get());
    context_.microphoneEffect = CallMicrophoneEffect::natural;
}

void CallSounds::setMicrophoneEffectIntensity(double intensity)
{
    // std::clamp would let NaN through, so it is refused here, as are infinities. 1.7 becomes 1.0
    // and -0.2 becomes 0.0; a second 1.7 then equals the stored value and publishes nothing.
    if (!context_.room || !std::isfinite(intensity)) return;
    const double clamped = std::clamp(intensity, 0.0, 1.0);
    if (clamped == context_.microphoneEffectIntensity) return;
    LiveMicrophoneEffects& effects = context_.microphoneNoise->effects();
    {
        const std::lock_guard hold(effects.lock());
        effects.setControls({.effect = context_.microphoneEffect, .intensity = float(clamped)});
    }
    context_.microphoneEffectIntensity = clamped;
    context_.publish();
}

} // namespace zelvo
