#include "ZelvoChat/Platform/linux/X11ScreenCapture.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <xcb/xcb.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace zelvo {

namespace {

std::atomic<int> pipelinesAlive{0};

void ensureGStreamer()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

const char* const domain = "fr.parlume.X11ScreenCapture";

// One connection to the display, for the calls of one thread at a time (xcb is thread-safe).
class Display {
public:
    Display()
    {
        if (!std::getenv("DISPLAY")) return;
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~Display()
    {
        if (connection_) xcb_disconnect(connection_);
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    bool open() const { return connection_ != nullptr; }
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_->root; }
    QRectF rootFrame() const { return QRectF(0, 0, root_->width_in_pixels, root_->height_in_pixels); }

    xcb_atom_t atom(const char* name) const
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return atom;
    }
    // A property's bytes; empty when absent.
    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t longest = 1024) const
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, name, type, 0, longest), nullptr);
        QByteArray value;
        if (reply) {
            // The value's length is counted in bytes already, whatever the property's format.
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        }
        std::free(reply);
        return value;
    }
    std::optional<QRectF> frame(xcb_window_t window) const
    {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (!geometry) return std::nullopt;
        xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root(), 0, 0), nullptr);
        std::optional<QRectF> frame;
        if (place) frame = QRectF(place->dst_x, place->dst_y, geometry->width, geometry->height);
        std::free(place);
        std::free(geometry);
        return frame;
    }
    bool viewable(xcb_window_t window) const
    {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                              attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(attributes);
        return viewable;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* root_ = nullptr;
};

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

class X11Stream : public ScreenCaptureStream {
public:
    X11Stream(GstElement* pipeline, std::shared_ptr<ScreenCaptureSink> sink, std::optional<std::uint32_t> window)
        : pipeline_(pipeline), sink_(std::move(sink)), window_(window)
    {
        ++pipelinesAlive;
        GstElement* appsink = gst_bin_get_by_name(GST_BIN(pipeline_), "frames");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* from, gpointer self) {
            static_cast<X11Stream*>(self)->sample(from);
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);
        gst_object_unref(appsink);
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(
            bus,
            [](GstBus*, GstMessage* message, gpointer self) {
                if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR || GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS)
                    static_cast<X11Stream*>(self)->ended();
                return GST_BUS_DROP;
            },
            this, nullptr);
        gst_object_unref(bus);
    }
    ~X11Stream() override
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
            throw ScreenCaptureError(domain, 1);
        }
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
            if (window_) {
                frame.screen = display_.frame(*window_);
            }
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
    std::optional<std::uint32_t> window_;
    Display display_;
    std::atomic<bool> endedOnce_{false};
    std::mutex tickMutex_;
    std::condition_variable tickWake_;
    bool ticking_ = false;
    std::thread ticker_;
};

class X11ScreenCapture : public ScreenCapture {
public:
    bool offersApplications() const override { return true; }
    bool hasSystemPicker() const override { return false; }
    bool knowsWindows() const override { return true; }

    QCoro::Task<std::vector<ShareableWindow>> windows() override
    {
        std::vector<ShareableWindow> listed;
        if (!display_.open()) throw ScreenCaptureError(domain, 2);
        std::vector<xcb_window_t> order;
        const QByteArray stacking =
            display_.property(display_.root(), display_.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
        if (!stacking.isEmpty()) {
            const auto* ids = reinterpret_cast<const xcb_window_t*>(stacking.constData());
            for (qsizetype i = stacking.size() / 4; i-- > 0;)
                order.push_back(ids[i]);
        } else if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(
                       display_.connection(), xcb_query_tree(display_.connection(), display_.root()), nullptr)) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = xcb_query_tree_children_length(tree); i-- > 0;)
                order.push_back(children[i]);
            std::free(tree);
        }
        const xcb_atom_t pid = display_.atom("_NET_WM_PID");
        const xcb_atom_t name = display_.atom("_NET_WM_NAME");
        const xcb_atom_t utf8 = display_.atom("UTF8_STRING");
        for (const xcb_window_t window : order) {
            if (!display_.viewable(window)) continue;
            const std::optional<QRectF> frame = display_.frame(window);
            if (!frame) continue;
            ShareableWindow entry;
            entry.number = window;
            entry.frame = *frame;
            const QByteArray process = display_.property(window, pid, XCB_ATOM_CARDINAL, 1);
            if (process.size() >= 4) entry.processID = *reinterpret_cast<const std::uint32_t*>(process.constData());
            QByteArray title = display_.property(window, name, utf8);
            if (title.isEmpty()) title = display_.property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
            entry.title = QString::fromUtf8(title);
            // WM_CLASS: the instance, then the class, each ended by a zero.
            const QByteArray classes = display_.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
            const QList<QByteArray> parts = classes.split('\0');
            entry.application = QString::fromUtf8(parts.size() > 1 && !parts[1].isEmpty() ? parts[1] : parts.value(0));
            listed.push_back(entry);
        }
        co_return listed;
    }

    std::vector<CaptureScreen> screens() const override
    {
        if (!display_.open()) return {};
        return {{QStringLiteral("root"), display_.rootFrame()}};
    }

    std::optional<QRectF> windowFrame(std::uint32_t number) const override
    {
        if (!display_.open() || !display_.viewable(number)) return std::nullopt;
        return display_.frame(number);
    }

    QCoro::Task<std::unique_ptr<ScreenCaptureStream>> open(ScreenContent content, Settings settings,
                                                           std::shared_ptr<ScreenCaptureSink> sink) override
    {
        if (!display_.open()) throw ScreenCaptureError(domain, 2);
        ensureGStreamer();
        QString source = QStringLiteral("ximagesrc use-damage=false show-pointer=true");
        std::optional<std::uint32_t> window;
        if (content.kind == ScreenShareSource::window && content.window) {
            window = *content.window;
            source += QStringLiteral(" xid=%1").arg(*content.window);
        } else if (content.kind == ScreenShareSource::application) {
            const QRect area = content.rect.toAlignedRect().intersected(display_.rootFrame().toRect());
            if (area.isEmpty()) throw ScreenCaptureError(domain, ScreenCaptureError::unsupported);
            source += QStringLiteral(" startx=%1 starty=%2 endx=%3 endy=%4")
                          .arg(area.left())
                          .arg(area.top())
                          .arg(area.right())
                          .arg(area.bottom());
        }
        const QString description =
            source +
            QStringLiteral(" ! videoconvert ! videoscale ! videorate ! "
                           "video/x-raw,format=BGRA,width=%1,height=%2,framerate=%3/1,pixel-aspect-ratio=1/1 ! "
                           "appsink name=frames sync=false max-buffers=2 drop=true")
                .arg(settings.size.width())
                .arg(settings.size.height())
                .arg(settings.framesPerSecond);
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
        if (error) {
            g_error_free(error);
            if (pipeline) gst_object_unref(pipeline);
            throw ScreenCaptureError(domain, 3);
        }
        std::unique_ptr<ScreenCaptureStream> stream = std::make_unique<X11Stream>(pipeline, std::move(sink), window);
        co_return stream;
    }

private:
    Display display_;
};

// Where the session has no X display: nothing to list, nothing to capture.
class NoScreenCapture : public ScreenCapture {
public:
    bool offersApplications() const override { return false; }
    bool hasSystemPicker() const override { return false; }
    bool knowsWindows() const override { return false; }
    QCoro::Task<std::vector<ShareableWindow>> windows() override
    {
        throw ScreenCaptureError(domain, ScreenCaptureError::unsupported);
        co_return {};
    }
    std::vector<CaptureScreen> screens() const override { return {}; }
    std::optional<QRectF> windowFrame(std::uint32_t) const override { return std::nullopt; }
    QCoro::Task<std::unique_ptr<ScreenCaptureStream>> open(ScreenContent, Settings,
                                                           std::shared_ptr<ScreenCaptureSink>) override
    {
        throw ScreenCaptureError(domain, ScreenCaptureError::unsupported);
        co_return std::unique_ptr<ScreenCaptureStream>();
    }
};

} // namespace

std::unique_ptr<ScreenCapture> desktopScreenCapture()
{
    if (std::getenv("DISPLAY")) return std::make_unique<X11ScreenCapture>();
    return std::make_unique<NoScreenCapture>();
}

int liveScreenCapturePipelines()
{
    return pipelinesAlive.load();
}

} // namespace zelvo
