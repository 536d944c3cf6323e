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
    QByteArray output;
    bool muted = false;
    // Written by the sink's thread.
    std::shared_ptr<std::atomic<quint64>> played = std::make_shared<std::atomic<quint64>>(0);

    Player(double loudness, QByteArray end) : output(std::move(end)) { open(loudness); }
    void open(double loudness)
    {
        muted = false;
        GError* error = nullptr;
        const QByteArray description =
            "appsrc name=source is-live=true do-timestamp=true format=time ! "
            "volume name=volume ! audioconvert ! audioresample ! " +
            (output.isEmpty() ? QByteArrayLiteral("pulsesink name=sink sync=false") : output);
        pipeline = gst_parse_launch(description.constData(), &error);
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
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        if (sink) {
            // The output the call plays through, the server's default when none was chosen.
            const QString device = GStreamerCallAudioEngine::shared().currentOutput();
            if (output.isEmpty() && !device.isEmpty())
                g_object_set(sink, "device", device.toUtf8().constData(), nullptr);
            if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
                gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Player::countPlayed,
                                  new std::shared_ptr<std::atomic<quint64>>(played), &Player::releaseCount);
                gst_object_unref(pad);
            }
            gst_object_unref(sink);
        }
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) close();
    }
    ~Player() { close(); }
    static GstPadProbeReturn countPlayed(GstPad*, GstPadProbeInfo*, gpointer count)
    {
        (*static_cast<std::shared_ptr<std::atomic<quint64>>*>(count))->fetch_add(1, std::memory_order_relaxed);
        return GST_PAD_PROBE_OK;
    }
    static void releaseCount(gpointer count) { delete static_cast<std::shared_ptr<std::atomic<quint64>>*>(count); }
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

GStreamerSharedSound::GStreamerSharedSound(QByteArray output) : output_(std::move(output))
{
    gst_init(nullptr, nullptr);
}

GStreamerSharedSound::~GStreamerSharedSound() = default;

void GStreamerSharedSound::play(std::uint64_t generation, const QString& sharer, const QByteArray& frame)
{
    // A sharer's frames are theirs to form: anything but one 20 ms frame is dropped.
    if (frame.size() != sharedFrameBytes) return;
    std::unique_lock hold(lock_);
    if (generation != generation_) return;
    std::unique_ptr<Player>& player = players_[sharer];
    if (!player) {
        player = std::make_unique<Player>(volume_, output_);
        if (streamsChanged_) streamsChanged_();
    }
    if (volume_ == 0) return;
    if (player->muted) player->open(volume_);
    player->push(frame);
}

std::uint64_t GStreamerSharedSound::generation() const
{
    const std::lock_guard hold(lock_);
    return generation_;
}

void GStreamerSharedSound::flush()
{
    std::map<QString, std::unique_ptr<Player>> ended;
    {
        const std::lock_guard hold(lock_);
        ++generation_;
        ended.swap(players_);
    }
}

void GStreamerSharedSound::setStreamsChanged(std::function<void()> changed)
{
    const std::lock_guard hold(lock_);
    streamsChanged_ = std::move(changed);
}

qsizetype GStreamerSharedSound::waiting(const QString& sharer) const
{
    const std::lock_guard hold(lock_);
    const auto player = players_.find(sharer);
    if (player == players_.end() || !player->second->source) return 0;
    return qsizetype(gst_app_src_get_current_level_bytes(GST_APP_SRC(player->second->source)));
}

quint64 GStreamerSharedSound::played(const QString& sharer) const
{
    const std::lock_guard hold(lock_);
    const auto player = players_.find(sharer);
    return player == players_.end() ? 0 : player->second->played->load();
}

QStringList GStreamerSharedSound::sharers() const
{
    const std::lock_guard hold(lock_);
    QStringList sharers;
    for (const auto& [sharer, player] : players_)
        sharers.append(sharer);
    return sharers;
}

void GStreamerSharedSound::setVolume(double volume)
{
    // The element takes up to ten times the sound; anything else, or not a number, is not a loudness.
    if (!(volume >= 0)) return;
    const std::lock_guard hold(lock_);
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
    std::unique_ptr<Player> ended;
    {
        const std::lock_guard hold(lock_);
        const auto player = players_.find(sharer);
        if (player == players_.end()) return;
        ended = std::move(player->second);
        players_.erase(player);
    }
}

} // namespace zelvo
