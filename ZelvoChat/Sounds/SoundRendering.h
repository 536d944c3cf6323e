#pragma once

// The clip WAV of any sound this application can name: a shipped wave among the resources is
// decoded here, a file on disk by GStreamer; either way off the main thread.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include "ParlumeCore/Account/ClipWave.h"

namespace zelvo {

struct WaveSound;

// The float frames of a decoded wave (16-, 24- or 32-bit integers, or floats).
parlume::clipwave::DecodedAudio floatFrames(const WaveSound& sound);

// [start, start + length) of the sound at `path` at `gain`; throws SoundFileError.
QByteArray renderSoundNow(const QString& path, double start, double length, double gain);
QCoro::Task<QByteArray> renderSound(QString path, double start, double length, double gain);

} // namespace zelvo
