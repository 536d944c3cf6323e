#pragma once

// Voice clips played from memory: the bytes are decoded once, off the GUI thread, by the same
// decoder as the transcription's (at the recording's 24 kHz), and the samples are played through
// GStreamer to the sound server's default output. The server is asked each time a clip starts:
// without it, or without an output on it, the clip does not start and the error names what is
// missing.
//
// A silent output is for the end-to-end tests of machines without sound: its clips "play" into
// nothing at the pace of the continuous clock, so a test hears a message to its end.

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Platform/AudioClipPlayer.h"

namespace zelvo {

class QtAudioClipPlayers : public AudioClipPlayers {
public:
    static constexpr int sampleRate = 24000;

    // With `silentClock`, clips play into nothing at its pace.
    explicit QtAudioClipPlayers(parlume::ContinuousClock* silentClock = nullptr) : silentClock_(silentClock) {}

    QCoro::Task<std::unique_ptr<AudioClipPlayer>> open(QByteArray bytes, parlume::CancellationToken token) override;

    // The application's: the default output, or the silent one that setSystem() chose.
    static AudioClipPlayers& system();
    static void setSystem(AudioClipPlayers* players);

private:
    parlume::ContinuousClock* silentClock_;
};

} // namespace zelvo
