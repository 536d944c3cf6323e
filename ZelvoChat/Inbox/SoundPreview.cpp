#include "ZelvoChat/Inbox/SoundPreview.h"

#include "ZelvoChat/Notifications/ApplicationEvents.h"

namespace zelvo {

SoundPreview::SoundPreview(SoundSlots* sounds, QObject* parent) : QObject(parent), sounds_(sounds) {}

SoundPreview& SoundPreview::shared()
{
    static auto* instance = new SoundPreview;
    return *instance;
}

bool SoundPreview::play(SoundSlot slot)
{
    stop();
    if (!sounds_ || !sounds_->play(slot)) return false;
    setPlayingSlot(slot);
    return true;
}

bool SoundPreview::playResource(const QString& name)
{
    stop();
    return sounds_ && sounds_->playResource(name);
}

void SoundPreview::stop()
{
    if (sounds_) sounds_->stop();
    setPlayingSlot(std::nullopt);
}

void SoundPreview::setPlayingSlot(std::optional<SoundSlot> slot)
{
    if (slot == playingSlot_) return;
    playingSlot_ = slot;
    Q_EMIT playingSlotChanged();
}

void playSentWizzSound(SoundPreview& preview)
{
    preview.playResource(QStringLiteral("wizz"));
}

void playWizzSound(SoundPreview& preview, ApplicationEvents& events)
{
    playSentWizzSound(preview);
    Q_EMIT events.wizzPlayed();
}

void playWizzSound()
{
    playWizzSound(SoundPreview::shared(), ApplicationEvents::shared());
}

} // namespace zelvo

#include "moc_SoundPreview.cpp"
