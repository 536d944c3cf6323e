#pragma once

// Where the sounds of calls play: the ringtone and the ringback loop until stopped, the end of a
// call plays once. Each start gives a handle of its own, so one sound never cuts another.

#include <QString>

#include <memory>

namespace zelvo {

class PlayingSound {
public:
    virtual ~PlayingSound() = default;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Starts it again from the beginning after it stopped or ended.
    virtual void restart() = 0;
};

class CallSoundOutput {
public:
    virtual ~CallSoundOutput() = default;
    // The sound of this name ("call", "waiting", "ended"), started; none when there is no such sound.
    virtual std::shared_ptr<PlayingSound> start(const QString& sound, bool looping) = 0;
};

} // namespace zelvo
