#include "ZelvoChat/Platform/linux/WaveSound.h"

#include <QAudioSink>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace zelvo {

namespace {

quint16 u16(const char* at)
{
    return qFromLittleEndian<quint16>(at);
}

quint32 u32(const char* at)
{
    return qFromLittleEndian<quint32>(at);
}

std::optional<QAudioFormat::SampleFormat> sampleFormatOf(quint16 tag, quint16 bits)
{
    constexpr quint16 pcm = 1;
    constexpr quint16 ieeeFloat = 3;
    if (tag == pcm) {
        switch (bits) {
        case 8:
            return QAudioFormat::UInt8;
        case 16:
            return QAudioFormat::Int16;
        case 32:
            return QAudioFormat::Int32;
        default:
            return std::nullopt;
        }
    }
    if (tag == ieeeFloat && bits == 32) return QAudioFormat::Float;
    return std::nullopt;
}

// Plays its samples over and over, for a looping sound.
class LoopingReader : public QIODevice {
public:
    explicit LoopingReader(const QByteArray& samples) : samples_(samples) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return samples_.size() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 size) override
    {
        qint64 written = 0;
        while (written < size) {
            const qint64 chunk = std::min(size - written, qint64(samples_.size()) - at_);
            std::memcpy(data + written, samples_.constData() + at_, size_t(chunk));
            written += chunk;
            at_ = (at_ + chunk) % samples_.size();
        }
        return written;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray& samples_;
    qint64 at_ = 0;
};

} // namespace

std::optional<WaveSound> decodeWave(const QByteArray& bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return std::nullopt;
    std::optional<QAudioFormat> format;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 declared = u32(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        // A data chunk cut short (a file still being written, a length left at zero or at the
        // maximum) holds what the file has.
        const qsizetype length = std::min<qsizetype>(declared, bytes.size() - body);
        if (id == "fmt ") {
            if (length < 16) return std::nullopt;
            const char* f = bytes.constData() + body;
            quint16 tag = u16(f);
            const quint16 channels = u16(f + 2);
            const quint32 rate = u32(f + 4);
            const quint16 bits = u16(f + 14);
            constexpr quint16 extensible = 0xFFFE;
            if (tag == extensible) {
                if (length < 26) return std::nullopt;
                tag = u16(f + 24);
            }
            const auto sampleFormat = sampleFormatOf(tag, bits);
            if (!sampleFormat || channels < 1 || channels > 8 || rate < 1000 || rate > 384000) return std::nullopt;
            QAudioFormat parsed;
            parsed.setSampleFormat(*sampleFormat);
            parsed.setChannelCount(channels);
            parsed.setSampleRate(int(rate));
            format = parsed;
        } else if (id == "data") {
            if (!format) return std::nullopt;
            const qsizetype frame = format->bytesPerFrame();
            const qsizetype whole = length - length % frame;
            if (whole == 0) return std::nullopt;
            return WaveSound{{}, *format, bytes.mid(body, whole)};
        }
        // Chunks are padded to an even length.
        at = body + qsizetype(declared) + (declared & 1);
    }
    return std::nullopt;
}

std::optional<WaveSound> readWaveSound(const QString& folder, const QString& name)
{
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.')) return std::nullopt;
    return readWaveFile(QDir(folder).filePath(name + QStringLiteral(".wav")));
}

std::optional<WaveSound> readWaveFile(const QString& path)
{
    QFile file(path);
    // The application's sounds are a few hundred kilobytes at most.
    constexpr qint64 largest = 16 * 1024 * 1024;
    if (!file.open(QIODevice::ReadOnly) || file.size() > largest) return std::nullopt;
    auto sound = decodeWave(file.readAll());
    if (!sound) return std::nullopt;
    sound->source = path.startsWith(u':') ? QUrl(QStringLiteral("qrc") + path) : QUrl::fromLocalFile(path);
    return sound;
}

WavePlayback::WavePlayback(WaveSound sound, bool looping) : sound_(std::move(sound)), looping_(looping) {}

WavePlayback::~WavePlayback()
{
    stop();
}

bool WavePlayback::start()
{
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(sound_.format)) return false;
    if (looping_) {
        reader_ = std::make_unique<LoopingReader>(sound_.samples);
    } else {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(sound_.samples);
        reader_ = std::move(buffer);
    }
    reader_->open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, sound_.format);
    sink_->setVolume(volume_);
    // Idle once the samples ran out: the end of a sound that does not loop.
    QObject::connect(sink_.get(), &QAudioSink::stateChanged, sink_.get(), [this](QAudio::State state) {
        if (state == QAudio::IdleState && !looping_ && finished_) finished_();
    });
    sink_->start(reader_.get());
    return sink_->error() == QAudio::NoError;
}

void WavePlayback::stop()
{
    // Destroying a sink runs the event loop (Qt's sound-server client does), and what runs then may
    // end this playback: nothing of it is touched once the sink goes. The sink goes before the
    // samples it reads.
    std::unique_ptr<QAudioSink> sink = std::move(sink_);
    std::unique_ptr<QIODevice> reader = std::move(reader_);
    if (sink) sink->stop();
    sink.reset();
}

bool WavePlayback::pause()
{
    if (!isPlaying()) return false;
    sink_->suspend();
    return true;
}

bool WavePlayback::resume()
{
    if (!isPaused()) return false;
    sink_->resume();
    return sink_->error() == QAudio::NoError;
}

bool WavePlayback::isPaused() const
{
    return sink_ && sink_->state() == QAudio::SuspendedState;
}

void WavePlayback::setVolume(double volume)
{
    volume_ = std::clamp(volume, 0.0, 1.0);
    if (sink_) sink_->setVolume(volume_);
}

qint64 WavePlayback::processedMicroseconds() const
{
    return sink_ ? sink_->processedUSecs() : 0;
}

bool WavePlayback::isPlaying() const
{
    return sink_ && sink_->state() == QAudio::ActiveState;
}

} // namespace zelvo
