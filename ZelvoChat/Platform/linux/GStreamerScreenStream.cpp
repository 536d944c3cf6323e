#include "ZelvoChat/Platform/linux/GStreamerScreenStream.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ZelvoChat/Platform/linux/CapturedFrameNote.h"
#include "ZelvoChat/Platform/linux/PulseSharedSound.h"

namespace zelvo {

namespace {

std::atomic<int> pipelinesAlive{0};

const char* const streamDomain = "fr.parlume.ScreenCaptureStream";

// A frame of the capture, its pixels those of the GStreamer buffer, mapped while locked.
class GstPixelBuffer : public PixelBuffer {
public:
    GstPixelBuffer(GstSample* sample, QSize size, int stride)
        : sample_(gst_sample_ref(sample)), size_(size), stride_(stride)
    {}
    ~GstPixelBuffer() override
    {
        if (mapped_) gst_buffer_unmap(gst_sample_get_buffer(sample_), &map_);
        gst_sample_unref(sample_);
    }
    QSize size() const override { return size_; }
    int bytesPerRow() const override { return stride_; }
    bool lock(Access) override
    {
        const std::lock_guard guard(mutex_);
        if (locks_ == 0 && !gst_buffer_map(gst_sample_get_buffer(sample_), &map_, GST_MAP_READ)) return false;
        mapped_ = true;
        ++locks_;
        return true;
    }
    void unlock(Access) override
    {
        const std::lock_guard guard(mutex_);
        if (locks_ > 0 && --locks_ == 0) {
            gst_buffer_unmap(gst_sample_get_buffer(sample_), &map_);
            mapped_ = false;
        }
    }
    // The capture's pixels are only read.
    std::uint8_t* base() override { return mapped_ ? map_.data : nullptr; }

private:
    GstSample* sample_;
    QSize size_;
    int stride_;
    std::mutex mutex_;
    GstMapInfo map_{};
    bool mapped_ = false;
    int locks_ = 0;
};

class GStreamerStream : public ScreenCaptureStream {
public:
    GStreamerStream(GstElement* pipeline, std::shared_ptr<ScreenCaptureSink> sink, WhereShown whereShown,
                    std::optional<std::optional<std::int64_t>> sound)
        : pipeline_(pipeline), sink_(std::move(sink)), whereShown_(std::move(whereShown))
    {
        if (sound) {
            sound_ = std::make_unique<PulseSharedSound>(
                *sound, [to = sink_](const float* samples, int frames, int channels, int rate) {
                    to->audio(samples, frames, channels, rate);
                });
        }
        ++pipelinesAlive;
        GstElement* appsink = gst_bin_get_by_name(GST_BIN(pipeline_), "frames");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* from, gpointer self) {
            static_cast<GStreamerStream*>(self)->sample(from);
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);
        gst_object_unref(appsink);
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(
            bus,
            [](GstBus*, GstMessage* message, gpointer self) {
                if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR || GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS)
                    static_cast<GStreamerStream*>(self)->ended();
                return GST_BUS_DROP;
            },
            this, nullptr);
        gst_object_unref(bus);
    }
    ~GStreamerStream() override
    {
        halt();
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline_);
        --pipelinesAlive;
    }
    QCoro::Task<void> start() override
    {
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            throw ScreenCaptureError(streamDomain, 1);
        }
        // Without a sound server the picture is shared alone.
        if (sound_ && !sound_->start()) sound_.reset();
        ticking_ = true;
        ticker_ = std::thread([this] {
            std::unique_lock lock(tickMutex_);
            while (!tickWake_.wait_for(lock, std::chrono::seconds(1), [this] { return !ticking_; }))
                sink_->tick();
        });
        co_return;
    }
    QCoro::Task<void> stop() override
    {
        halt();
        co_return;
    }

private:
    void halt()
    {
        {
            const std::lock_guard guard(tickMutex_);
            ticking_ = false;
        }
        tickWake_.notify_all();
        if (ticker_.joinable()) ticker_.join();
        sound_.reset();
        // Waits for the streaming thread: no frame arrives after this.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    }
    void sample(GstAppSink* from)
    {
        GstSample* sample = gst_app_sink_pull_sample(from);
        if (!sample) return;
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            auto picture = std::make_shared<GstPixelBuffer>(
                sample, QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info)),
                GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
            CapturedFrameInfo frame;
            if (whereShown_) frame.screen = whereShown_();
            // What the capture's own feeder said of the picture, where it has one.
            readCapturedFrameNote(gst_sample_get_buffer(sample), picture->size(), frame);
            sink_->frame(picture, frame);
        }
        gst_sample_unref(sample);
    }
    void ended()
    {
        if (!endedOnce_.exchange(true)) sink_->stopped();
    }

    GstElement* pipeline_;
    std::shared_ptr<ScreenCaptureSink> sink_;
    WhereShown whereShown_;
    std::atomic<bool> endedOnce_{false};
    std::mutex tickMutex_;
    std::condition_variable tickWake_;
    bool ticking_ = false;
    std::thread ticker_;
    std::unique_ptr<PulseSharedSound> sound_;
};

} // namespace

std::unique_ptr<ScreenCaptureStream> gstreamerScreenStream(GstElement* pipeline,
                                                           std::shared_ptr<ScreenCaptureSink> sink,
                                                           WhereShown whereShown,
                                                           std::optional<std::optional<std::int64_t>> sound)
{
    return std::make_unique<GStreamerStream>(pipeline, std::move(sink), std::move(whereShown), sound);
}

int liveScreenCapturePipelines()
{
    return pipelinesAlive.load();
}

void ensureGStreamer()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

} // namespace zelvo
