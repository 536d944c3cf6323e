/*
 * Turns a sound path into the clip WAV bytes of an excerpt. renderSound hands the work to the
 * global thread pool and awaits it; renderSoundNow blocks its thread, sending disk files to
 * GStreamer and passing resource waves through floatFrames before clipwave::render.
 */
#include "ZelvoChat/Sounds/SoundRendering.h"

#include <QThreadPool>
#include <QtEndian>

#include "ParlumeCore/Async/ThreadPoolWork.h"
#include "ParlumeCore/Errors/SoundFileError.h"
#include "ZelvoChat/Platform/linux/GStreamerClipRendering.h"
#include "ZelvoChat/Platform/linux/WaveSound.h"

namespace zelvo {

// Samples keep their channel order and are scaled to about -1 to 1: Int16 16384 gives 0.5, UInt8
// 128 gives 0. Floats pass unscaled. The loop bounds drop a trailing partial sample, so 5 bytes of
// Int16 give 2 samples.
parlume::clipwave::DecodedAudio floatFrames(const WaveSound& sound)
{
    parlume::clipwave::DecodedAudio audio{sound.format.sampleRate(), sound.format.channelCount(), {}};
    const char* data = sound.samples.constData();
    const qsizetype size = sound.samples.size();
    switch (sound.format.sampleFormat()) {
    case QAudioFormat::Int16:
        for (qsizetype i = 0; i + 1 < size; i += 2)
            audio.samples.push_back(float(qFromLittleEndian<std::int16_t>(data + i)) / 32768.0f);
        break;
    case QAudioFormat::Int32:
        // Divided as double, which holds a 32-bit integer exactly where float may round it.
        for (qsizetype i = 0; i + 3 < size; i += 4)
            audio.samples.push_back(float(double(qFromLittleEndian<std::int32_t>(data + i)) / 2147483648.0));
        break;
    case QAudioFormat::Float:
        for (qsizetype i = 0; i + 3 < size; i += 4)
            audio.samples.push_back(qFromLittleEndian<float>(data + i));
        break;
    case QAudioFormat::UInt8:
        for (qsizetype i = 0; i < size; ++i)
            audio.samples.push_back((float(quint8(data[i])) - 128.0f) / 128.0f);
        break;
    default:
        throw parlume::SoundFileError(parlume::SoundFileError::Case::corrupt);
    }
    return audio;
}

QByteArray renderSoundNow(const QString& path, double start, double length, double gain)
{
    // Resources are not files GStreamer can open; every shipped sound is a wave.
    if (!path.startsWith(QLatin1Char(':'))) return renderClipWaveNow(path, start, length, gain);
    const auto wave = readWaveFile(path);
    if (!wave) throw parlume::SoundFileError(parlume::SoundFileError::Case::missing, path);
    return parlume::clipwave::render(floatFrames(*wave), start, length, gain);
}

QCoro::Task<QByteArray> renderSound(QString path, double start, double length, double gain)
{
    QByteArray wav = co_await parlume::runOnPool(*QThreadPool::globalInstance(), [path, start, length, gain] {
        return renderSoundNow(path, start, length, gain);
    });
    co_return wav;
}

} // namespace zelvo
