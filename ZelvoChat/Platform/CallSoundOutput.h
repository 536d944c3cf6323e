#pragma once

// Where the sounds of calls play: the ringtone and the ringback loop until stopped, the end of a
// call plays once. Each start gives a handle of its own, so one sound never cuts another.

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace zelvo {

class PlayingSound {
public:
    virtual ~PlayingSound() = default;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Starts it again from the beginning after it stopped or ended.
    virtual void restart() = 0;
};

// Stops the sound `handle` holds and clears it. Stopping may run the event loop (destroying Qt's
// sound-server output does), and whatever runs then may start the next sound in the same place or
// end the owner of this one: the handle is taken out first and kept alive until its stop returns.
inline void stopSound(std::shared_ptr<PlayingSound>& handle)
{
    if (const std::shared_ptr<PlayingSound> playing = std::move(handle)) playing->stop();
}

class CallSoundOutput {
public:
    virtual ~CallSoundOutput() = default;
    // The sound of this name ("call", "waiting", "ended"), started; none when there is no such sound.
    virtual std::shared_ptr<PlayingSound> start(const QString& sound, bool looping) = 0;
    // The same for a sound of one conversation (its ring), which may have a sound of its own.
    virtual std::shared_ptr<PlayingSound> startFor(const QString& sound, bool looping,
                                                   const std::optional<QUuid>& conversation)
    {
        Q_UNUSED(conversation)
        return start(sound, looping);
    }
};

} // namespace zelvo
