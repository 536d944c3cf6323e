#include "ZelvoChat/Platform/linux/ResourceSoundPlayer.h"

namespace zelvo {

ResourceSoundPlayer::ResourceSoundPlayer(QString folder) : folder_(std::move(folder)) {}

ResourceSoundPlayer::~ResourceSoundPlayer() = default;

void ResourceSoundPlayer::play(const QString& sound)
{
    auto wave = readWaveSound(folder_, sound);
    if (!wave) return;
    playing_ = std::make_unique<WavePlayback>(std::move(*wave), false);
    playing_->start();
}

void ResourceSoundPlayer::stop()
{
    if (playing_) playing_->stop();
}

QUrl ResourceSoundPlayer::source() const
{
    return playing_ ? playing_->sound().source : QUrl();
}

} // namespace zelvo
