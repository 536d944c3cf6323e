#include "ZelvoChat/Platform/linux/QtAudioClipPlayers.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QCoroFuture>
#include <QtConcurrent>

#include <algorithm>
#include <cstring>
#include <exception>

#include "ZelvoChat/Platform/linux/GStreamerVoiceAudio.h"
#include "ZelvoChat/Platform/linux/PulseSoundServer.h"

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

// Through the sound server's default output: one GStreamer pipeline from the current time, made
// when the clip starts, so a server that came up after the application is heard, and one that went
// away is named as missing.
class SinkPlayer : public AudioClipPlayer {
public:
    explicit SinkPlayer(QByteArray samples) : samples_(std::move(samples)) {}
    ~SinkPlayer() override { close(); }

    double duration() const override
    {
        return double(samples_.size()) / sizeof(float) / QtAudioClipPlayers::sampleRate;
    }
    double currentTime() const override
    {
        if (!pipeline_) return offset_;
        if (ended()) return duration();
        gint64 position = 0;
        if (!gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position)) return offset_;
        return std::min(duration(), offset_ + double(position) / GST_SECOND);
    }
    void setCurrentTime(double seconds) override
    {
        const bool wasPlaying = isPlaying();
        close();
        offset_ = std::clamp(seconds, 0.0, duration());
        if (!wasPlaying) return;
        try {
            play();
        } catch (const SoundDeviceMissing&) {
            // Held where it was put; the next start says what is missing.
        }
    }
    bool play() override
    {
        // Asked each time: the server may have come, or gone, since the last clip.
        const SoundDevices devices = probePulseSoundServer();
        if (!devices.server) throw SoundDeviceMissing(SoundDeviceMissing::Missing::server);
        if (!devices.output) throw SoundDeviceMissing(SoundDeviceMissing::Missing::output);
        if (pipeline_ && !ended()) {
            const bool resumed = gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
            playing_ = resumed;
            return resumed;
        }
        if (pipeline_) {
            offset_ = 0;
            close();
        }
        gst_init(nullptr, nullptr);
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(
            "appsrc name=source format=time ! audioconvert ! audioresample ! pulsesink name=sink", &error);
        if (error) {
            g_error_free(error);
            close();
            return false;
        }
        GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline_), "source");
        GstCaps* caps =
            gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout", G_TYPE_STRING, "interleaved",
                                "rate", G_TYPE_INT, QtAudioClipPlayers::sampleRate, "channels", G_TYPE_INT, 1, nullptr);
        gst_app_src_set_caps(GST_APP_SRC(source), caps);
        gst_caps_unref(caps);
        const qsizetype from =
            std::min(qsizetype(offset_ * QtAudioClipPlayers::sampleRate) * qsizetype(sizeof(float)), samples_.size());
        // The samples stay the player's, and the pipeline goes before them.
        GstBuffer* buffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY,
                                                        const_cast<char*>(samples_.constData()), gsize(samples_.size()),
                                                        gsize(from), gsize(samples_.size() - from), nullptr, nullptr);
        GST_BUFFER_PTS(buffer) = 0;
        gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
        gst_app_src_end_of_stream(GST_APP_SRC(source));
        gst_object_unref(source);
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            close();
            return false;
        }
        playing_ = true;
        return true;
    }
    void pause() override
    {
        if (!pipeline_) return;
        offset_ = currentTime();
        close();
    }
    bool isPlaying() const override { return pipeline_ && playing_ && !ended(); }

private:
    // The end of the clip was heard, or the server dropped it.
    bool ended() const
    {
        if (!ended_ && pipeline_) {
            GstBus* bus = gst_element_get_bus(pipeline_);
            GstMessage* end = gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
            if (end) {
                ended_ = true;
                gst_message_unref(end);
            }
            gst_object_unref(bus);
        }
        return ended_;
    }
    void close()
    {
        if (pipeline_) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
        }
        pipeline_ = nullptr;
        playing_ = false;
        ended_ = false;
    }

    QByteArray samples_;
    GstElement* pipeline_ = nullptr;
    bool playing_ = false;
    mutable bool ended_ = false;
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
