#include "ZelvoChat/Platform/linux/GStreamerSharedSound.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>

#include "ZelvoChat/Platform/linux/GStreamerCallAudioEngine.h"

namespace zelvo {

namespace {

constexpr int sharedRate = 24000;
// 20 ms of one channel of 16-bit samples.
constexpr qsizetype sharedFrameBytes = 960;
constexpr int mostWaiting = 6;

} // namespace

// One sharer's stream: frames pushed as they come, stamped by the pipeline's clock on arrival,
// and played without waiting on their stamps: the data channel brings them in bursts, and the
// sound server's own buffer evens them out. Muted, the stream closes, which lets go of all that
// waits in it down to the sound server's; it opens again on the first frame once unmuted.
struct GStreamerSharedSound::Player {
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;
    GstElement* volume = nullptr;
    bool muted = false;

    explicit Player(double loudness) { open(loudness); }
    void open(double loudness)
    {
        muted = false;
        GError* error = nullptr;
        pipeline =
            gst_parse_launch("appsrc name=source is-live=true do-timestamp=true format=time ! "
                             "volume name=volume ! audioconvert ! audioresample ! pulsesink name=sink sync=false",
                             &error);
        if (error) {
            g_error_free(error);
            if (pipeline) gst_object_unref(pipeline);
            pipeline = nullptr;
            return;
        }
        source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
        volume = gst_bin_get_by_name(GST_BIN(pipeline), "volume");
        setVolume(loudness);
        GstCaps* caps =
            gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved",
                                "rate", G_TYPE_INT, sharedRate, "channels", G_TYPE_INT, 1, nullptr);
        gst_app_src_set_caps(GST_APP_SRC(source), caps);
        gst_caps_unref(caps);
        // At most six frames (120 ms) wait here to be played: a frame that comes while they wait is
        // dropped rather than delayed, so that a stall never leaves the sound late behind the picture.
        gst_app_src_set_max_bytes(GST_APP_SRC(source), guint64(mostWaiting) * sharedFrameBytes);
        gst_app_src_set_leaky_type(GST_APP_SRC(source), GST_APP_LEAKY_TYPE_UPSTREAM);
        // The output the call plays through, the server's default when none was chosen.
        const QString output = GStreamerCallAudioEngine::shared().currentOutput();
        if (!output.isEmpty()) {
            GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
            g_object_set(sink, "device", output.toUtf8().constData(), nullptr);
            gst_object_unref(sink);
        }
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) close();
    }
    ~Player() { close(); }
    void close()
    {
        if (source) gst_object_unref(source);
        source = nullptr;
        if (volume) gst_object_unref(volume);
        volume = nullptr;
        if (!pipeline) return;
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        pipeline = nullptr;
    }
    void setVolume(double loudness)
    {
        if (volume) g_object_set(volume, "volume", loudness, nullptr);
    }
    void push(const QByteArray& frame)
    {
        if (!source) return;
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(frame.size()), nullptr);
        gst_buffer_fill(buffer, 0, frame.constData(), gsize(frame.size()));
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(GST_SECOND, guint64(frame.size()) / 2, sharedRate);
        gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
    }
};

GStreamerSharedSound::GStreamerSharedSound()
{
    gst_init(nullptr, nullptr);
}

GStreamerSharedSound::~GStreamerSharedSound() = default;

void GStreamerSharedSound::play(const QString& sharer, const QByteArray& frame)
{
    if (frame.size() != sharedFrameBytes) return;
    std::unique_ptr<Player>& player = players_[sharer];
    if (!player) player = std::make_unique<Player>(volume_);
    if (volume_ == 0) return;
    if (player->muted) player->open(volume_);
    player->push(frame);
}

qsizetype GStreamerSharedSound::waiting(const QString& sharer) const
{
    const auto player = players_.find(sharer);
    if (player == players_.end() || !player->second->source) return 0;
    return qsizetype(gst_app_src_get_current_level_bytes(GST_APP_SRC(player->second->source)));
}

QStringList GStreamerSharedSound::sharers() const
{
    QStringList sharers;
    for (const auto& [sharer, player] : players_)
        sharers.append(sharer);
    return sharers;
}

void GStreamerSharedSound::setVolume(double volume)
{
    // The element takes up to ten times the sound; anything else, or not a number, is not a loudness.
    if (!(volume >= 0)) return;
    volume_ = std::min(volume, 10.0);
    for (auto& [sharer, player] : players_) {
        if (volume_ > 0) {
            player->setVolume(volume_);
        } else if (!player->muted) {
            player->close();
            player->muted = true;
        }
    }
}

void GStreamerSharedSound::end(const QString& sharer)
{
    players_.erase(sharer);
}

} // namespace zelvo
