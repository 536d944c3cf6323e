/*
 * Lets the slider preview a position without moving the player. From beginDrag to endDrag a new
 * value stays in position_, and the player moves once, at the end; outside a drag setValue seeks
 * at once. Both paths end in seek, whose timeChanged on the playback comes back through the
 * constructor's connection as changed.
 */
#include "ZelvoChat/Attachments/AttachmentVideoSeekBar.h"

#include <QMediaPlayer>

#include <algorithm>
#include <cmath>

#include "ZelvoChat/Attachments/AttachmentVideoPlayback.h"

namespace zelvo {

AttachmentVideoSeekBar::AttachmentVideoSeekBar(AttachmentVideoPlayback& playback, QObject* parent)
    : QObject(parent), playback_(playback)
{
    connect(&playback_, &AttachmentVideoPlayback::timeChanged, this, &AttachmentVideoSeekBar::changed);
}

double AttachmentVideoSeekBar::maximum() const
{
    // 1 keeps the slider's range from being empty while the duration is unknown.
    return playback_.durationValid() ? playback_.duration() : 1;
}

double AttachmentVideoSeekBar::value() const
{
    return dragging_ ? position_ : playback_.current();
}

QString AttachmentVideoSeekBar::elapsedText() const
{
    return AttachmentVideoPlayback::timeText(value());
}

QString AttachmentVideoSeekBar::durationText() const
{
    return playback_.durationValid() ? AttachmentVideoPlayback::timeText(playback_.duration()) : QString();
}

void AttachmentVideoSeekBar::beginDrag()
{
    if (!playback_.durationValid()) return;
    position_ = playback_.current();
    dragging_ = true;
    Q_EMIT changed();
}

void AttachmentVideoSeekBar::setValue(double seconds)
{
    if (!playback_.durationValid()) return;
    // In a 12 second video, 15 becomes 12 and -3 becomes 0.
    const double clamped = std::clamp(seconds, 0.0, playback_.duration());
    if (dragging_) {
        position_ = clamped;
        Q_EMIT changed();
        return;
    }
    seek(clamped);
}

void AttachmentVideoSeekBar::endDrag()
{
    if (!dragging_) return;
    // Cleared before the seek, because its signal makes listeners read dragging() and value()
    // again.
    dragging_ = false;
    seek(position_);
}

void AttachmentVideoSeekBar::seek(double seconds)
{
    // A valid duration means a ready player.
    playback_.player()->setPosition(qint64(std::llround(seconds * 1000)));
    Q_EMIT playback_.timeChanged();
}

} // namespace zelvo

#include "moc_AttachmentVideoSeekBar.cpp"
