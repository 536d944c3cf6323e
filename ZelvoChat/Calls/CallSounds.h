#pragma once

#include <QString>

#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

class MediaRoom;

// The sounds of calls: the ringtone of a call or group ring that rings here (with the desktop's
// call for attention), the ringback of an outgoing call, the end sound once the room has been
// left, the short effects of a call, and this device's microphone alerts and voice effects.
class CallSounds : public CallVocabulary {
public:
    explicit CallSounds(CallContext& context) : context_(context) {}

    // Whether the ringtone of a call or group ring plays here, and the ringback of an outgoing call.
    bool ringing() const { return context_.ringtone != nullptr; }
    bool ringingBack() const { return context_.ringback != nullptr; }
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
    // The voice effect and its intensity (0 to 1), taken only during a call.
    void setMicrophoneEffect(CallMicrophoneEffect effect);
    void setMicrophoneEffectIntensity(double intensity);
    // A voice effect other than natural at an intensity above zero.
    bool isMicrophoneEffectActive() const
    {
        return context_.microphoneEffect != CallMicrophoneEffect::natural && context_.microphoneEffectIntensity > 0;
    }
    // The end of a call: the effects back to natural at the same intensity, their state cleared,
    // and the processor out of the media layer's capture path.
    void endMicrophoneEffects();

private:
    CallContext& context_;
};

} // namespace zelvo
