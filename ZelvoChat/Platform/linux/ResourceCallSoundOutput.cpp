#include "ZelvoChat/Platform/linux/ResourceCallSoundOutput.h"

#include "ZelvoChat/Platform/linux/WaveSound.h"

namespace zelvo {

namespace {

class WaveCallSound : public PlayingSound {
public:
    WaveCallSound(WaveSound sound, bool looping) : playback_(std::move(sound), looping) { playback_.start(); }

    void stop() override { playback_.stop(); }
    bool isPlaying() const override { return playback_.isPlaying(); }
    void restart() override { playback_.start(); }

private:
    WavePlayback playback_;
};

} // namespace

std::shared_ptr<PlayingSound> ResourceCallSoundOutput::start(const QString& sound, bool looping)
{
    auto wave = readWaveSound(folder_, sound);
    if (!wave) return nullptr;
    return std::make_shared<WaveCallSound>(std::move(*wave), looping);
}

} // namespace zelvo
