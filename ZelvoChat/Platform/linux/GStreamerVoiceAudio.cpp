/*
 * Turns a voice recording held in memory into mono float chunks, pulling it through a GStreamer
 * pipeline on the calling thread. MemorySource feeds the pipeline: its two callbacks answer
 * requests for data and for jumps, sharing one read position under a mutex. decodeVoiceAudio
 * starts the pipeline, then loops: it pulls a decoded sample, appends it to a pending buffer and
 * cuts chunks from that. The loop ends at the end of the stream or at the limit; errors, too long
 * a wait and audio over the longest length leave through invalidAudio.
 */
#include "ZelvoChat/Platform/linux/GStreamerVoiceAudio.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "ParlumeCore/Errors/VoiceTranscriptionError.h"
#include "ZelvoChat/Platform/linux/GStreamerDecodingPipeline.h"

namespace zelvo {

namespace {

using parlume::VoiceTranscriptionError;

[[noreturn]] void invalidAudio()
{
    throw VoiceTranscriptionError(VoiceTranscriptionError::Case::invalidAudio);
}

// The bytes as a random-access stream: the demuxer reads the index wherever it lies.
struct MemorySource {
    const QByteArray* bytes = nullptr;
    std::mutex mutex;
    qsizetype offset = 0;

    static void needData(GstAppSrc* source, guint length, gpointer self)
    {
        auto* memory = static_cast<MemorySource*>(self);
        std::lock_guard lock(memory->mutex);
        const qsizetype left = memory->bytes->size() - memory->offset;
        if (left <= 0) {
            gst_app_src_end_of_stream(source);
            return;
        }
        // Of 10,000 bytes read in order by requests of 4,096, the pushes are 4,096, 4,096 and
        // 1,808 bytes, and the next request ends the stream.
        const qsizetype size = std::min<qsizetype>(left, length > 0 ? qsizetype(length) : 4096);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(size), nullptr);
        gst_buffer_fill(buffer, 0, memory->bytes->constData() + memory->offset, gsize(size));
        GST_BUFFER_OFFSET(buffer) = guint64(memory->offset);
        memory->offset += size;
        // The push takes ownership of the buffer, so it is not unreferenced here.
        gst_app_src_push_buffer(source, buffer);
    }

    static gboolean seekData(GstAppSrc*, guint64 offset, gpointer self)
    {
        auto* memory = static_cast<MemorySource*>(self);
        std::lock_guard lock(memory->mutex);
        // An offset equal to the size is accepted: the next request then finds nothing left and
        // ends the stream.
        if (offset > guint64(memory->bytes->size())) return FALSE;
        memory->offset = qsizetype(offset);
        return TRUE;
    }
};

using Pipeline = gstreamer::DecodingPipeline;

bool failed(GstElement* pipeline)
{
    return gstreamer::postedError(pipeline);
}

} // namespace

QByteArray voiceAudioCaps(int sampleRate)
{
    return QByteArrayLiteral("audio/x-raw,format=F32LE,layout=interleaved,channels=1,rate=") +
           QByteArray::number(sampleRate);
}

VoiceAudio decodeVoiceAudio(const QByteArray& bytes, int sampleRate, std::optional<int> limit,
                            const parlume::CancellationToken& token)
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
    if (bytes.isEmpty() || sampleRate <= 0) invalidAudio();

    const QByteArray description = QByteArrayLiteral("appsrc name=source ! decodebin caps=audio/x-raw ! audioconvert ! "
                                                     "audioresample ! capsfilter caps=\"") +
                                   voiceAudioCaps(sampleRate) + QByteArrayLiteral("\" ! appsink name=sink sync=false");
    // The source outlives the pipeline: the demuxer's thread asks it for bytes until the pipeline
    // has stopped, which its destructor waits for, also when decoding ends early or fails.
    MemorySource memory;
    memory.bytes = &bytes;
    GError* error = nullptr;
    Pipeline pipeline{gst_parse_launch(description.constData(), &error)};
    // gst_parse_launch can return a partly built pipeline together with an error, so the error
    // decides, not the pointer.
    if (error) {
        g_error_free(error);
        invalidAudio();
    }
    GstElement* sourceElement = gst_bin_get_by_name(GST_BIN(pipeline.element), "source");
    GstElement* sinkElement = gst_bin_get_by_name(GST_BIN(pipeline.element), "sink");
    GstAppSrc* source = GST_APP_SRC(sourceElement);
    GstAppSink* sink = GST_APP_SINK(sinkElement);
    gst_app_src_set_stream_type(source, GST_APP_STREAM_TYPE_RANDOM_ACCESS);
    gst_app_src_set_size(source, gint64(bytes.size()));
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = &MemorySource::needData;
    callbacks.seek_data = &MemorySource::seekData;
    gst_app_src_set_callbacks(source, &callbacks, &memory, nullptr);
    // Once eight decoded buffers wait, the sink holds the decoder back, so decoding cannot run far
    // ahead of the loop below.
    gst_app_sink_set_max_buffers(sink, 8);
    // Drops the references gst_bin_get_by_name added. Declared after the pipeline, it runs before
    // the pipeline's destructor, also when an exception leaves.
    struct Unref {
        GstElement* a;
        GstElement* b;
        ~Unref()
        {
            gst_object_unref(a);
            gst_object_unref(b);
        }
    } unref{sourceElement, sinkElement};

    if (gst_element_set_state(pipeline.element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) invalidAudio();

    // Without a limit, at 16,000 Hz, this is 301 * 16,000 = 4,816,000 frames.
    const std::size_t frameLimit = std::size_t(limit.value_or(voiceAudioLongest)) * std::size_t(sampleRate);
    VoiceAudio audio;
    audio.sampleRate = sampleRate;
    std::size_t count = 0;
    std::vector<float> pending;
    // Cuts what came into chunks of 4,096 frames, up to the limit.
    const auto take = [&](bool flush) {
        while (pending.size() >= VoiceAudio::chunkFrames || (flush && !pending.empty())) {
            std::size_t size = std::min(pending.size(), VoiceAudio::chunkFrames);
            // A limit of 30 s at 16,000 Hz is 480,000 frames: 117 full chunks make 479,232, and
            // the last is cut to 768. After that the size is 0 and what is still pending is
            // dropped.
            if (limit) size = std::min(size, frameLimit - count);
            if (size == 0) return;
            audio.chunks.emplace_back(pending.begin(), pending.begin() + std::ptrdiff_t(size));
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(size));
            count += size;
            if (!limit && count > frameLimit) invalidAudio();
        }
    };
    // Nothing at all for this long: the bytes lead nowhere.
    int idle = 0;
    for (;;) {
        token.throwIfCancelled();
        if (limit && count >= frameLimit) break;
        GstSample* sample = gst_app_sink_try_pull_sample(sink, 100 * GST_MSECOND);
        // No sample can mean an error, the end, or just 100 ms without data. The short wait also
        // lets the token be checked regularly.
        if (!sample) {
            if (failed(pipeline.element)) invalidAudio();
            if (gst_app_sink_is_eos(sink)) break;
            // The 301st empty pull in a row gives up, after about 30 s; a sample starts the count
            // again.
            if (++idle > 300) invalidAudio();
            continue;
        }
        idle = 0;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // One float is one frame, since the capsfilter forces a single F32LE channel.
            const std::size_t frames = map.size / sizeof(float);
            const std::size_t old = pending.size();
            pending.resize(old + frames);
            std::memcpy(pending.data() + old, map.data, frames * sizeof(float));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        take(false);
        // Without a limit, more than 301 s on its way is refused at once.
        if (!limit && count + pending.size() > frameLimit) invalidAudio();
    }
    take(true);
    // A stream that ends without samples and without a posted error returns no chunks instead of
    // throwing.
    if (audio.chunks.empty() && failed(pipeline.element)) invalidAudio();
    return audio;
}

} // namespace zelvo
