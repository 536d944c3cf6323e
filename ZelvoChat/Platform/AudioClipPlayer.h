#pragma once

// A short clip played from memory: a voice message, decoded once when it is opened. Main thread.

#include <QByteArray>
#include <QCoroTask>

#include <memory>

#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

class AudioClipPlayer {
public:
    virtual ~AudioClipPlayer() = default;
    // Seconds of audio.
    virtual double duration() const = 0;
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double seconds) = 0;
    // Starts (or resumes) from the current time; false when the sound cannot start, and
    // SoundDeviceMissing thrown when the sound server or its output is missing.
    virtual bool play() = 0;
    virtual void pause() = 0;
    // Playing now: false once paused and once the end was heard.
    virtual bool isPlaying() const = 0;
};

class AudioClipPlayers {
public:
    virtual ~AudioClipPlayers() = default;
    // A player of the audio file's bytes; throws VoiceTranscriptionError invalidAudio for bytes it
    // cannot decode, CancelledError when the token fires first.
    virtual QCoro::Task<std::unique_ptr<AudioClipPlayer>> open(QByteArray bytes, parlume::CancellationToken token) = 0;
};

} // namespace zelvo
