#include "ZelvoChat/Platform/linux/GStreamerClipRendering.h"

#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstring>
#include <mutex>

#include "ParlumeCore/Async/ThreadPoolWork.h"
#include "ParlumeCore/Errors/SoundFileError.h"
#include "ZelvoChat/Platform/linux/GStreamerDecodingPipeline.h"

namespace zelvo {

namespace {

using parlume::SoundFileError;
namespace clipwave = parlume::clipwave;

[[noreturn]] void corrupt(const char* why)
{
    throw SoundFileError(SoundFileError::Case::corrupt, QString::fromLatin1(why));
}

// The pipeline with its sink, released before it.
struct Pipeline : gstreamer::DecodingPipeline {
    using DecodingPipeline::DecodingPipeline;
    GstElement* sink = nullptr;
    ~Pipeline()
    {
        if (sink) gst_object_unref(sink);
    }
};

void checkReadable(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable())
        throw SoundFileError(SoundFileError::Case::missing, path);
}

// Calls `frames(data, frameCount, rate, channels)` for each decoded buffer until it returns false
// or the stream ends. The file's URI is set as a property, never written into a pipeline text.
template <typename Frames>
void decodeFile(const QString& path, Frames&& frames)
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
    checkReadable(path);

    GError* error = nullptr;
    Pipeline pipeline(gst_parse_launch("uridecodebin name=decode caps=audio/x-raw ! audioconvert ! capsfilter "
                                       "caps=audio/x-raw,format=F32LE,layout=interleaved ! appsink name=sink "
                                       "sync=false max-buffers=8",
                                       &error));
    if (error) {
        g_error_free(error);
        corrupt("no decoder");
    }
    GstElement* decode = gst_bin_get_by_name(GST_BIN(pipeline.element), "decode");
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    g_object_set(decode, "uri", uri.constData(), nullptr);
    gst_object_unref(decode);
    pipeline.sink = gst_bin_get_by_name(GST_BIN(pipeline.element), "sink");
    auto* sink = GST_APP_SINK(pipeline.sink);
    if (gst_element_set_state(pipeline.element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) corrupt("state");

    int idle = 0;
    for (;;) {
        GstSample* sample = gst_app_sink_try_pull_sample(sink, 100 * GST_MSECOND);
        if (!sample) {
            if (gstreamer::postedError(pipeline.element)) corrupt("decoding");
            if (gst_app_sink_is_eos(sink)) return;
            // Ten seconds without a single buffer: the file leads nowhere.
            if (++idle > 100) corrupt("stalled");
            continue;
        }
        idle = 0;
        int rate = 0;
        int channels = 0;
        if (GstCaps* caps = gst_sample_get_caps(sample)) {
            const GstStructure* s = gst_caps_get_structure(caps, 0);
            gst_structure_get_int(s, "rate", &rate);
            gst_structure_get_int(s, "channels", &channels);
        }
        bool more = true;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (rate > 0 && channels > 0 && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto count = std::int64_t(map.size / sizeof(float)) / channels;
            try {
                more = frames(reinterpret_cast<const float*>(map.data), count, rate, channels);
            } catch (...) {
                gst_buffer_unmap(buffer, &map);
                gst_sample_unref(sample);
                throw;
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        if (!more) return;
    }
}

} // namespace

clipwave::DecodedAudio decodeAudioSection(const QString& path, double start, double length)
{
    clipwave::DecodedAudio audio;
    std::int64_t skip = -1;
    std::int64_t wanted = 0;
    decodeFile(path, [&](const float* data, std::int64_t count, int rate, int channels) {
        if (skip < 0) {
            clipwave::checkSection(rate, channels, start, length);
            audio.sampleRate = rate;
            audio.channels = channels;
            skip = static_cast<std::int64_t>(start * rate);
            wanted = static_cast<std::int64_t>(length * rate);
            audio.samples.reserve(std::size_t(wanted * channels));
        }
        // A stream that changes its form half-way is not one sound.
        if (rate != audio.sampleRate || channels != audio.channels) corrupt("format changed");
        const std::int64_t skipped = std::min(skip, count);
        skip -= skipped;
        const std::int64_t take = std::min(count - skipped, wanted - audio.frames());
        const float* from = data + skipped * channels;
        audio.samples.insert(audio.samples.end(), from, from + take * channels);
        return audio.frames() < wanted;
    });
    if (audio.sampleRate == 0) corrupt("no audio");
    if (audio.samples.empty()) corrupt("start past the end");
    return audio;
}

QByteArray renderClipWaveNow(const QString& path, double start, double length, double gain)
{
    clipwave::checkSection(clipwave::sampleRate, 1, start, length);
    const clipwave::DecodedAudio section = decodeAudioSection(path, start, length);
    return clipwave::render(section, 0, length, gain);
}

QCoro::Task<QByteArray> renderClipWave(QString path, double start, double length, double gain)
{
    QByteArray wav = co_await parlume::runOnPool(*QThreadPool::globalInstance(), [path, start, length, gain] {
        return renderClipWaveNow(path, start, length, gain);
    });
    co_return wav;
}

AudioFileFacts probeAudioFile(const QString& path)
{
    AudioFileFacts facts;
    std::int64_t frames = 0;
    decodeFile(path, [&](const float*, std::int64_t count, int rate, int channels) {
        facts.sampleRate = rate;
        facts.channels = channels;
        frames += count;
        return true;
    });
    if (facts.sampleRate == 0) corrupt("no audio");
    facts.duration = double(frames) / facts.sampleRate;
    return facts;
}

} // namespace zelvo
