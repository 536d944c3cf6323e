/*
 * Carries shared sound to the player and keeps who is heard and how loud. A receiver hands its
 * frames straight to the player, bypassing the `SharedApplicationAudio`; news of a stream comes
 * back as a queued call to `updateSources`. One `changed` signal covers the sources, the volume
 * and what derives from them.
 */
#include "ZelvoChat/Calls/SharedApplicationAudio.h"

#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "ZelvoChat/Platform/linux/GStreamerSharedSound.h"

namespace zelvo {

namespace {

// Shares ownership of the player, so a frame arriving after the `SharedApplicationAudio` is gone
// still finds it. The generation is fixed when the receiver is made, so a room's receiver does not
// move on to the next generation after a flush.
class SoundReceiver : public StreamedData {
public:
    SoundReceiver(std::shared_ptr<GStreamerSharedSound> sound, std::uint64_t generation)
        : sound_(std::move(sound)), generation_(generation)
    {}
    void take(const QString& identity, const QByteArray& payload) override
    {
        sound_->play(generation_, identity, payload);
    }

private:
    std::shared_ptr<GStreamerSharedSound> sound_;
    std::uint64_t generation_;
};

} // namespace

SharedApplicationAudio::SharedApplicationAudio(QObject* parent, QByteArray output)
    : QObject(parent), sound_(std::make_shared<GStreamerSharedSound>(std::move(output)))
{
    sound_->setVolume(volume_);
    // A new stream is told here; the event waiting when this object goes goes with it.
    sound_->setStreamsChanged(
        [this] { QMetaObject::invokeMethod(this, &SharedApplicationAudio::updateSources, Qt::QueuedConnection); });
}

SharedApplicationAudio::~SharedApplicationAudio()
{
    // Receivers kept by a room play nothing once this goes.
    sound_->setStreamsChanged({});
    sound_->flush();
}

std::shared_ptr<StreamedData> SharedApplicationAudio::receiver() const
{
    return std::make_shared<SoundReceiver>(sound_, sound_->generation());
}

quint64 SharedApplicationAudio::played(const QString& sharer) const
{
    return sound_->played(sharer);
}

void SharedApplicationAudio::setVolume(double volume)
{
    // Written as a negated comparison so that NaN, which fails `>=`, is refused along with
    // negatives.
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
    // Unmuting goes to 0.65, whatever the slider gave before muting.
    setVolume(volume_ == 0 ? defaultVolume : 0);
}

void SharedApplicationAudio::end(const QString& sharer)
{
    sound_->end(sharer);
    updateSources();
}

void SharedApplicationAudio::reset()
{
    sound_->flush();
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
