#include "ZelvoChat/Calls/SharedApplicationAudio.h"

#include "ZelvoChat/Platform/linux/GStreamerSharedSound.h"

namespace zelvo {

SharedApplicationAudio::SharedApplicationAudio(QObject* parent)
    : QObject(parent), sound_(std::make_unique<GStreamerSharedSound>())
{
    sound_->setVolume(volume_);
}

SharedApplicationAudio::~SharedApplicationAudio() = default;

void SharedApplicationAudio::setVolume(double volume)
{
    if (!(volume >= 0) || volume == volume_) return;
    volume_ = volume;
    sound_->setVolume(volume_);
    Q_EMIT changed();
}

QString SharedApplicationAudio::muteTitle() const
{
    return volume_ == 0 ? QStringLiteral("Son du partage") : QStringLiteral("Couper le son");
}

void SharedApplicationAudio::toggleMute()
{
    setVolume(volume_ == 0 ? defaultVolume : 0);
}

void SharedApplicationAudio::play(const QString& sharer, const QByteArray& frame)
{
    // Only a new stream changes who is heard.
    const std::size_t streams = sound_->streams();
    sound_->play(sharer, frame);
    if (sound_->streams() != streams) updateSources();
}

void SharedApplicationAudio::end(const QString& sharer)
{
    sound_->end(sharer);
    updateSources();
}

void SharedApplicationAudio::reset()
{
    sound_ = std::make_unique<GStreamerSharedSound>();
    sound_->setVolume(volume_);
    updateSources();
}

void SharedApplicationAudio::updateSources()
{
    QStringList sources = sound_->sharers();
    if (sources == sources_) return;
    sources_ = std::move(sources);
    Q_EMIT changed();
}

} // namespace zelvo
