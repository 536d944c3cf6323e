#include "ZelvoChat/Platform/linux/QtAudioClipPlayers.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoroFuture>
#include <QMediaDevices>
#include <QtConcurrent>

#include <algorithm>
#include <cstring>
#include <exception>

#include "ZelvoChat/Platform/linux/GStreamerVoiceAudio.h"

namespace zelvo {

namespace {

AudioClipPlayers* chosen = nullptr;

QByteArray samplesOf(const VoiceAudio& audio)
{
    QByteArray out;
    out.reserve(qsizetype(audio.frames() * sizeof(float)));
    for (const auto& chunk : audio.chunks)
        out.append(reinterpret_cast<const char*>(chunk.data()), qsizetype(chunk.size() * sizeof(float)));
    return out;
}

// Through the default output.
class SinkPlayer : public AudioClipPlayer {
public:
    explicit SinkPlayer(QByteArray samples) : samples_(std::move(samples))
    {
        buffer_.setBuffer(&samples_);
        buffer_.open(QIODevice::ReadOnly);
    }
    ~SinkPlayer() override
    {
        if (sink_) sink_->stop();
    }

    double duration() const override
    {
        return double(samples_.size()) / sizeof(float) / QtAudioClipPlayers::sampleRate;
    }
    double currentTime() const override
    {
        if (!sink_ || sink_->state() == QAudio::StoppedState) return offset_;
        return std::min(duration(), offset_ + double(sink_->processedUSecs()) / 1e6);
    }
    void setCurrentTime(double seconds) override
    {
        const bool wasPlaying = isPlaying();
        if (sink_) sink_->stop();
        offset_ = std::clamp(seconds, 0.0, duration());
        if (wasPlaying) play();
    }
    bool play() override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return false;
        if (sink_ && sink_->state() == QAudio::SuspendedState) {
            sink_->resume();
            return sink_->error() == QAudio::NoError;
        }
        QAudioFormat format;
        format.setSampleRate(QtAudioClipPlayers::sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(format)) return false;
        if (sink_) sink_->stop();
        sink_ = std::make_unique<QAudioSink>(device, format);
        qint64 at = qint64(offset_ * QtAudioClipPlayers::sampleRate) * qint64(sizeof(float));
        buffer_.seek(std::min(at, qint64(samples_.size())));
        sink_->start(&buffer_);
        return sink_->error() == QAudio::NoError;
    }
    void pause() override
    {
        if (!sink_) return;
        offset_ = currentTime();
        sink_->stop();
    }
    bool isPlaying() const override { return sink_ && sink_->state() == QAudio::ActiveState; }

private:
    QByteArray samples_;
    QBuffer buffer_;
    std::unique_ptr<QAudioSink> sink_;
    double offset_ = 0;
};

// Into nothing, at the clock's pace.
class SilentPlayer : public AudioClipPlayer {
public:
    SilentPlayer(double duration, parlume::ContinuousClock& clock) : duration_(duration), clock_(clock) {}
    double duration() const override { return duration_; }
    double currentTime() const override
    {
        if (!startedAt_) return offset_;
        const double since = std::chrono::duration<double>(clock_.now() - *startedAt_).count();
        return std::min(duration_, offset_ + since);
    }
    void setCurrentTime(double seconds) override
    {
        const bool playing = isPlaying();
        offset_ = std::clamp(seconds, 0.0, duration_);
        startedAt_.reset();
        if (playing) startedAt_ = clock_.now();
    }
    bool play() override
    {
        offset_ = currentTime();
        startedAt_ = clock_.now();
        return true;
    }
    void pause() override
    {
        offset_ = currentTime();
        startedAt_.reset();
    }
    bool isPlaying() const override { return startedAt_ && currentTime() < duration_; }

private:
    double duration_;
    parlume::ContinuousClock& clock_;
    double offset_ = 0;
    std::optional<parlume::ContinuousClock::Instant> startedAt_;
};

struct Decoded {
    QByteArray samples;
    std::exception_ptr failure;
};

} // namespace

QCoro::Task<std::unique_ptr<AudioClipPlayer>> QtAudioClipPlayers::open(QByteArray bytes,
                                                                       parlume::CancellationToken token)
{
    QFuture<Decoded> running = QtConcurrent::run([bytes, token] {
        try {
            return Decoded{samplesOf(decodeVoiceAudio(bytes, sampleRate, std::nullopt, token)), {}};
        } catch (...) {
            return Decoded{{}, std::current_exception()};
        }
    });
    Decoded decoded = co_await running;
    if (decoded.failure) std::rethrow_exception(decoded.failure);
    token.throwIfCancelled();
    if (silentClock_) {
        const double duration = double(decoded.samples.size()) / sizeof(float) / sampleRate;
        co_return std::make_unique<SilentPlayer>(duration, *silentClock_);
    }
    co_return std::make_unique<SinkPlayer>(std::move(decoded.samples));
}

AudioClipPlayers& QtAudioClipPlayers::system()
{
    if (chosen) return *chosen;
    static QtAudioClipPlayers players;
    return players;
}

void QtAudioClipPlayers::setSystem(AudioClipPlayers* players)
{
    chosen = players;
}

} // namespace zelvo
