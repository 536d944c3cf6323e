#pragma once

// Renders a section of any audio file GStreamer can decode into the clip WAV: the file is decoded
// at its own rate and channel count into floats, then handed to the pure mixer and resampler.
// Only the section is kept, so a long file costs no more memory than 29 seconds of it.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include "ParlumeCore/Account/ClipWave.h"

namespace zelvo {

// The frames of [start, start + length) of the file at its own rate, interleaved. Throws
// SoundFileError missing for a file that is not there or not readable, corrupt for one that does
// not decode or breaks the rules of the clip form (rate, channels, section). Blocks.
parlume::clipwave::DecodedAudio decodeAudioSection(const QString& path, double start, double length);

// The clip WAV of the section at `gain`; blocks. renderClipWave runs it on the global pool.
QByteArray renderClipWaveNow(const QString& path, double start, double length, double gain);
QCoro::Task<QByteArray> renderClipWave(QString path, double start, double length, double gain);

// The duration in seconds of a decodable audio file, its rate and channels; throws as above.
struct AudioFileFacts {
    double duration = 0;
    int sampleRate = 0;
    int channels = 0;
};
AudioFileFacts probeAudioFile(const QString& path);

} // namespace zelvo
