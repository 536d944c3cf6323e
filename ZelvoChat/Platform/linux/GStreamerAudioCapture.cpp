/*
 * Records a microphone, or a source the caller supplies, to an AAC file in MP4 through one
 * GStreamer pipeline per take. Opening a take builds the pipeline and brings it to paused;
 * recording and holding then move it between playing and paused, and stopping sends the end of
 * stream through before it shuts down. Streaming threads report back in two ways: a pad probe
 * ahead of the encoder counts and cuts the audio, and a synchronous bus handler picks up levels,
 * ends and errors. The state both sides share is held in atomics. The probe and the handler carry
 * a bare pointer to the recording, so the pipeline has to be stopped before the recording goes.
 */
#include "ZelvoChat/Platform/linux/GStreamerAudioCapture.h"

#include "ZelvoChat/Platform/linux/PulseSoundServer.h"

#include <gst/gst.h>

#include <QByteArray>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace zelvo {

namespace {

void initialise()
{
    static std::once_flag once;
    // gst_init must run before any pipeline is parsed; call_once lets takes opened from several
    // threads reach this together.
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

const QString pulseSource = QStringLiteral("pulsesrc");

class GStreamerRecording : public AudioRecording {
public:
    // Throws std::runtime_error when the pipeline cannot be built or started. The destructor does
    // not run after a throwing constructor, so each failure path drops the pipeline itself.
    GStreamerRecording(const QString& source, const QString& path)
    {
        initialise();
        // `source` may be several linked elements, since it is pasted in front as text. The names
        // `encoder` and `sink` are looked up again below. The interval is in nanoseconds:
        // 100000000 is 0.1 s.
        const QByteArray description =
            (source + QStringLiteral(" ! audioconvert ! audioresample ! audio/x-raw,rate=24000,channels=1 ! level "
                                     "name=meter interval=100000000 post-messages=true ! queue ! avenc_aac "
                                     "name=encoder bitrate=48000 ! mp4mux ! filesink name=sink"))
                .toUtf8();
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(description.constData(), &error);
        if (error) {
            const std::string text = error->message;
            g_error_free(error);
            // The parser can report an error and still return a partly built pipeline, which then
            // has to be released too.
            if (pipeline_) gst_object_unref(pipeline_);
            pipeline_ = nullptr;
            throw std::runtime_error("the recording pipeline cannot be made: " + text);
        }
        // The path is set as a property, never read as part of the description.
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
        g_object_set(sink, "location", path.toUtf8().constData(), nullptr);
        gst_object_unref(sink);
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, &GStreamerRecording::onMessage, this, nullptr);
        gst_object_unref(bus);
        // What reaches the encoder is counted, and nothing past the duration asked for.
        GstElement* encoder = gst_bin_get_by_name(GST_BIN(pipeline_), "encoder");
        GstPad* pad = gst_element_get_static_pad(encoder, "sink");
        // The probe sits on the encoder's input, so the count is of raw audio by its duration,
        // before encoding changes the buffers.
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &GStreamerRecording::onBuffer, this, nullptr);
        gst_object_unref(pad);
        gst_object_unref(encoder);
        // Ready to capture before it is handed over: a live source answers at once, a file once
        // its first samples are in.
        if (gst_element_set_state(pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
            gst_element_get_state(pipeline_, nullptr, nullptr, 5 * GST_SECOND) == GST_STATE_CHANGE_FAILURE) {
            // An element must be back in the null state before its last reference is dropped.
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
            pipeline_ = nullptr;
            throw std::runtime_error("the recording pipeline cannot start");
        }
    }

    ~GStreamerRecording() override
    {
        // Reaching the null state ends the streaming threads, so neither callback can use `this`
        // once the members go. After an earlier stop() this call returns at once.
        stop();
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline_);
    }

    bool record(double seconds) override
    {
        if (stopped_) return false;
        // The limit is a total in stream time, counted from what is already in: with 2 s captured,
        // record(3) sets it to 5000000000 ns. It is set before the pipeline plays, so the first
        // new buffer is already measured against it.
        limit_ = captured_.load() + std::llround(seconds * GST_SECOND);
        capturing_ = true;
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            capturing_ = false;
            return false;
        }
        return true;
    }

    void pause() override
    {
        if (stopped_) return;
        capturing_ = false;
        gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    }

    void stop() override
    {
        if (stopped_) return;
        // Set before the end of stream is sent: from here the probe drops late buffers, and the
        // handler does not take the coming end for a source that ran out.
        stopped_ = true;
        capturing_ = false;
        if (!ended_) {
            // The muxer writes the file's index once the stream ends.
            gst_element_set_state(pipeline_, GST_STATE_PLAYING);
            // Sent to the pipeline, the event enters at its source and drains through encoder and
            // muxer. The wait below ends on the end of stream, on an error, or after 5 s, so a
            // stuck device cannot block the caller for good.
            gst_element_send_event(pipeline_, gst_event_new_eos());
            GstBus* bus = gst_element_get_bus(pipeline_);
            GstMessage* end =
                gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
            if (end) gst_message_unref(end);
            gst_object_unref(bus);
        }
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    }

    // Seconds of audio let through to the encoder, not wall-clock time, so it stands still while
    // the recording is held.
    double currentTime() const override { return double(captured_.load()) / GST_SECOND; }
    // A source that ran out (a file) leaves the recording on, with nothing more coming.
    bool isRecording() const override { return capturing_ && !full_; }
    double averagePower() const override { return power_.load(); }

private:
    // Runs on a streaming thread for each buffer about to enter the encoder. A buffer is kept
    // whole or dropped whole: with a limit of 1000 ms and 960 ms captured, one of 50 ms would make
    // 1010 ms, so it is dropped and the take ends at 960 ms. One that lands exactly on the limit
    // is kept.
    static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo* info, gpointer self)
    {
        auto* recording = static_cast<GStreamerRecording*>(self);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (recording->full_ || recording->stopped_) return GST_PAD_PROBE_DROP;
        const GstClockTime length = GST_BUFFER_DURATION(buffer);
        // A buffer without a valid duration passes but adds nothing to the count.
        const std::int64_t captured = recording->captured_.load() + (GST_CLOCK_TIME_IS_VALID(length) ? length : 0);
        if (captured > recording->limit_.load()) {
            recording->full_ = true;
            return GST_PAD_PROBE_DROP;
        }
        recording->captured_ = captured;
        return GST_PAD_PROBE_OK;
    }

    // Called on whichever thread posts the message, so it touches only the atomics.
    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer self)
    {
        auto* recording = static_cast<GStreamerRecording*>(self);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ELEMENT: {
            const GstStructure* s = gst_message_get_structure(message);
            if (!s || !gst_structure_has_name(s, "level")) break;
            const GValue* rms = gst_structure_get_value(s, "rms");
            if (!rms) break;
            // The levels come as one value per channel, in one of two container types depending on
            // how the element posts them. The pipeline is mono, so the first value is the whole
            // measure.
            const GValue* first = nullptr;
            // The level element still posts its levels in the deprecated GValueArray.
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            const bool valueArray = G_VALUE_HOLDS(rms, g_value_array_get_type());
            G_GNUC_END_IGNORE_DEPRECATIONS
            if (valueArray) {
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                auto* array = static_cast<GValueArray*>(g_value_get_boxed(rms));
                if (array && array->n_values > 0) first = g_value_array_get_nth(array, 0);
                G_GNUC_END_IGNORE_DEPRECATIONS
            } else if (GST_VALUE_HOLDS_LIST(rms) && gst_value_list_get_size(rms) > 0) {
                first = gst_value_list_get_value(rms, 0);
            }
            if (first && G_VALUE_HOLDS_DOUBLE(first)) recording->power_ = g_value_get_double(first);
            break;
        }
        case GST_MESSAGE_EOS:
            // Only a source that ran out ends the stream before stop() does.
            if (!recording->stopped_) recording->ended_ = true;
            // stop() waits for it on the bus.
            return GST_BUS_PASS;
        case GST_MESSAGE_ERROR:
            // Passed on as well, so that a stop() already waiting on the bus wakes at once; a
            // later stop() sees the flag and skips the wait.
            recording->ended_ = true;
            return GST_BUS_PASS;
        default:
            break;
        }
        return GST_BUS_DROP;
    }

    GstElement* pipeline_ = nullptr;
    std::atomic<std::int64_t> captured_{0};
    // No limit until the first record(): a file source prerolls its first samples before.
    std::atomic<std::int64_t> limit_{std::numeric_limits<std::int64_t>::max()};
    // In decibels, as the level element reports RMS; not a number until its first measure arrives.
    std::atomic<double> power_{std::numeric_limits<double>::quiet_NaN()};
    std::atomic<bool> capturing_{false};
    // Set by the probe when a buffer would pass the limit; isRecording() then turns false although
    // the pipeline still plays.
    std::atomic<bool> full_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> stopped_{false};
};

} // namespace

GStreamerAudioCapture::GStreamerAudioCapture(QString source) : source_(std::move(source)) {}

GStreamerAudioCapture& GStreamerAudioCapture::system()
{
    static GStreamerAudioCapture capture;
    return capture;
}

QCoro::Task<void> GStreamerAudioCapture::authorize()
{
    // A source of the caller's own (a file) needs no grant.
    if (!source_.isEmpty()) co_return;
    // Asked anew each time: the server may have come up, or gone, since the last recording.
    const SoundDevices devices = probePulseSoundServer();
    // The server is checked first, so the caller learns the more basic cause. Thrown inside a
    // coroutine, the exception reaches whoever awaits the task.
    if (!devices.server) throw SoundDeviceMissing(SoundDeviceMissing::Missing::server);
    if (!devices.microphone) throw SoundDeviceMissing(SoundDeviceMissing::Missing::microphone);
}

std::unique_ptr<AudioRecording> GStreamerAudioCapture::open(const QString& path)
{
    // The constructor's exception passes through to the caller when the pipeline cannot start.
    return std::make_unique<GStreamerRecording>(source_.isEmpty() ? pulseSource : source_, path);
}

} // namespace zelvo
