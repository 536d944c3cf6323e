/*
 * Holds the start and length of an excerpt and keeps them inside the clip as either one moves.
 * Saving renders that range and passes the bytes to the host's save function, and saving_ blocks
 * edits, listening, cancelling and a second save meanwhile. Closing is only requested by signal;
 * the destructor ends pending work and deletes the temporary file.
 */
#include "ZelvoChat/Sounds/SoundClipEditorModel.h"

#include <QFile>
#include <QLocale>

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Sounds/SoundRendering.h"

namespace zelvo {

namespace {

const QString clipFailed = QStringLiteral("Impossible d’enregistrer ou de synchroniser l’extrait. Réessaie.");

} // namespace

SoundClipEditorModel::SoundClipEditorModel(SoundClip clip, SoundSlot slot, Host host, QObject* parent)
    : QObject(parent), clip_(std::move(clip)), slot_(slot), host_(std::move(host)),
      length_(std::min(defaultClipLength(slot), clip_.duration))
{}

SoundClipEditorModel::~SoundClipEditorModel()
{
    // Cancels first, so that a pending useNow is told to end before its source file goes.
    lifetime_.cancel();
    QFile::remove(clip_.file);
}

double SoundClipEditorModel::minimumLength() const
{
    return slot_ == SoundSlot::call ? 5 : 0.1;
}

bool SoundClipEditorModel::showsSliders() const
{
    // With a 5 s minimum, a 5.04 s clip shows no sliders: the margin avoids one with almost no
    // travel.
    return clip_.duration > minimumLength() + 0.05;
}

double SoundClipEditorModel::startMaximum() const
{
    return std::max(0.0, clip_.duration - minimumLength());
}

double SoundClipEditorModel::lengthMaximum() const
{
    // For a 40 s clip, start 0 allows 29 s and start 20 allows 20 s.
    return std::min(clip_.duration - start_, longestLength);
}

bool SoundClipEditorModel::showsLengthSlider() const
{
    return lengthMaximum() > minimumLength();
}

void SoundClipEditorModel::setStart(double start)
{
    if (saving_ || !showsSliders()) return;
    start = std::clamp(start, 0.0, startMaximum());
    if (start == start_) return;
    if (host_.stopPreview) host_.stopPreview();
    start_ = start;
    // Only ever shortens: moving the start back does not restore the earlier length.
    length_ = std::min(length_, lengthMaximum());
    Q_EMIT changed();
}

void SoundClipEditorModel::setLength(double length)
{
    // The slider test also guarantees that the minimum is below the maximum, as std::clamp
    // requires.
    if (saving_ || !showsLengthSlider()) return;
    length = std::clamp(length, minimumLength(), lengthMaximum());
    if (length == length_) return;
    if (host_.stopPreview) host_.stopPreview();
    length_ = length;
    Q_EMIT changed();
}

QString SoundClipEditorModel::formatted(double seconds)
{
    return QLocale(QLocale::French, QLocale::France).toString(seconds, 'f', 1) + QStringLiteral(" s");
}

void SoundClipEditorModel::listen()
{
    if (saving_ || !host_.playExcerpt) return;
    host_.playExcerpt(clip_.file, start_, length_);
}

void SoundClipEditorModel::cancel()
{
    if (saving_) return;
    Q_EMIT closeRequested();
}

void SoundClipEditorModel::setError(QString error)
{
    error_ = std::move(error);
    Q_EMIT changed();
}

QCoro::Task<void> SoundClipEditorModel::useNow()
{
    if (saving_) co_return;
    if (host_.stopPreview) host_.stopPreview();
    // Set before setError, whose changed signal then publishes the saving state along with the
    // cleared error.
    saving_ = true;
    setError({});
    const double start = start_;
    const double length = length_;
    // A failed rendering and a failed store read the same to the user.
    try {
        QByteArray clip = co_await parlume::guarded(lifetime_.token(), renderSound(clip_.file, start, length, 1.0));
        if (!host_.save) throw std::runtime_error("nowhere to store the clip");
        co_await parlume::guarded(lifetime_.token(), host_.save(std::move(clip)));
    } catch (const parlume::CancelledError&) {
        // lifetime_ is cancelled by the destructor, so this path leaves the members alone.
        throw;
    } catch (...) {
        // Cleared before the error is signalled, so the user can try again at once.
        saving_ = false;
        setError(clipFailed);
        co_return;
    }
    saving_ = false;
    Q_EMIT changed();
    Q_EMIT closeRequested();
}

} // namespace zelvo

#include "moc_SoundClipEditorModel.cpp"
