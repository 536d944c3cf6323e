/*
 * Lists the windows and screens of an X display and opens a capture of one of them, choosing at
 * the end which kind of capture fits the session. Opening checks the content, builds a GStreamer
 * pipeline from an appsrc to an appsink, attaches the feeder for a window, an application or a
 * screen to the appsrc, and hands the pipeline to the stream that delivers to the sink. Queries go
 * through one connection held by the capture, while a captured window's place is asked on a second
 * one. Failures to list windows or to open are thrown as ScreenCaptureError.
 */
#include "ZelvoChat/Platform/linux/X11ScreenCapture.h"

#include "ZelvoChat/Platform/linux/GStreamerScreenStream.h"
#include "ZelvoChat/Platform/linux/PortalScreenCapture.h"
#include "ZelvoChat/Platform/linux/X11ApplicationPictures.h"
#include "ZelvoChat/Platform/linux/X11Display.h"
#include "ZelvoChat/Platform/linux/X11ScreenPictures.h"
#include "ZelvoChat/Platform/linux/X11WindowPictures.h"

#include <gst/gst.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace zelvo {

namespace {

const char* const domain = "fr.parlume.X11ScreenCapture";

class X11ScreenCapture : public ScreenCapture {
public:
    bool offersApplications() const override { return true; }
    bool hasSystemPicker() const override { return false; }
    bool knowsWindows() const override { return true; }

    // Front-most window first. The body awaits nothing, so it runs in one go and blocks for
    // several round trips per window. A window that closes meanwhile is left out if its attributes
    // or geometry can no longer be read.
    QCoro::Task<std::vector<ShareableWindow>> windows() override
    {
        std::vector<ShareableWindow> listed;
        if (!display_.open()) throw ScreenCaptureError(domain, 2);
        std::vector<xcb_window_t> order = display_.stacking();
        // stacking() goes from the bottom up; the list goes from the top down.
        std::reverse(order.begin(), order.end());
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
            // The length is counted in units of 4 bytes, so 1 asks for just the one 32-bit number.
            const QByteArray process = display_.property(window, pid, XCB_ATOM_CARDINAL, 1);
            // A window that does not name its process keeps the entry's default processID, and the
            // size check keeps the read within the bytes received.
            if (process.size() >= 4) entry.processID = *reinterpret_cast<const std::uint32_t*>(process.constData());
            QByteArray title = display_.property(window, name, utf8);
            // Older programs set only WM_NAME, so it stands in when the UTF-8 title is absent or
            // empty.
            if (title.isEmpty()) title = display_.property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
            entry.title = QString::fromUtf8(title);
            // WM_CLASS: the instance, then the class, each ended by a zero.
            const QByteArray classes = display_.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
            // "term\0Term\0" splits into "term", "Term" and an empty part, and "Term" is taken.
            // With the class missing or empty the instance is used, and with no property at all
            // the name is empty.
            const QList<QByteArray> parts = classes.split('\0');
            entry.application = QString::fromUtf8(parts.size() > 1 && !parts[1].isEmpty() ? parts[1] : parts.value(0));
            listed.push_back(entry);
        }
        co_return listed;
    }

    // Empty only when the display could not be opened; otherwise there is at least the root.
    std::vector<CaptureScreen> screens() const override
    {
        if (!display_.open()) return {};
        std::vector<CaptureScreen> listed = monitors();
        // A server without monitors (no RandR, or an older one) is one screen: the root.
        if (listed.empty()) listed.push_back({QStringLiteral("root"), display_.rootFrame()});
        return listed;
    }

    std::optional<QRectF> windowFrame(std::uint32_t number) const override
    {
        // The check for viewable also covers a number whose window is gone: the query then has no
        // reply and counts as not viewable.
        if (!display_.open() || !display_.viewable(number)) return std::nullopt;
        return display_.frame(number);
    }

    // Up to the call that makes the stream, each way out after the pipeline exists must
    // unreference it. The content is checked before anything is built, so a refused request leaves
    // nothing to undo.
    QCoro::Task<std::unique_ptr<ScreenCaptureStream>> open(ScreenContent content, Settings settings,
                                                           std::shared_ptr<ScreenCaptureSink> sink) override
    {
        if (!display_.open()) throw ScreenCaptureError(domain, 2);
        ensureGStreamer();
        // Pictures from feeders of our own, which pace them and say of each whether and where it
        // changed: no rate conversion, which would repeat or drop pictures regardless.
        QRect area;
        if (content.kind == ScreenShareSource::window) {
            // The number is dereferenced below, both for the feeder and for the window's place.
            if (!content.window) throw ScreenCaptureError(domain, ScreenCaptureError::unsupported);
        } else if (content.kind == ScreenShareSource::application) {
            // Rounded outwards to whole pixels. Unlike a screen's area it is not clipped to the
            // root, and it must come with a process id above 0.
            area = content.rect.toAlignedRect();
            if (area.isEmpty() || content.processID.value_or(0) <= 0)
                throw ScreenCaptureError(domain, ScreenCaptureError::unsupported);
        } else {
            // One monitor's part of the root, or the whole root.
            area = content.rect.toAlignedRect().intersected(display_.rootFrame().toRect());
            // A rectangle that misses the root altogether falls back to all of it: a monitor at
            // 1920,0 on a root now 1920 wide leaves nothing after the intersection.
            if (area.isEmpty()) area = display_.rootFrame().toRect();
        }
        // The appsrc stamps the buffers as they arrive, so the feeders set no times. The appsink
        // does not wait for the clock, and holds two pictures at most: when a third comes before
        // the reader has caught up, the oldest is dropped.
        const QString description =
            QStringLiteral("appsrc name=pictures is-live=true format=time do-timestamp=true ! videoconvert ! "
                           "videoscale ! video/x-raw,format=BGRA,width=%1,height=%2,pixel-aspect-ratio=1/1 ! "
                           "appsink name=frames sync=false max-buffers=2 drop=true")
                .arg(settings.size.width())
                .arg(settings.size.height());
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
        // An error can come along with a partly built pipeline, so both are released.
        if (error) {
            g_error_free(error);
            if (pipeline) gst_object_unref(pipeline);
            throw ScreenCaptureError(domain, 3);
        }
        // Returns a reference of its own, given back once the feeder is attached; the pipeline
        // keeps the element alive after that.
        GstElement* pictures = gst_bin_get_by_name(GST_BIN(pipeline), "pictures");
        bool feeding = false;
        if (pictures && content.kind == ScreenShareSource::window)
            feeding = feedWindowPictures(pictures, *content.window, settings.framesPerSecond);
        else if (pictures && content.kind == ScreenShareSource::application)
            feeding = feedApplicationPictures(pictures, *content.processID, area, settings.framesPerSecond);
        else if (pictures)
            feeding = feedScreenPictures(pictures, area, settings.framesPerSecond);
        if (pictures) gst_object_unref(pictures);
        // Also reached when the appsrc was not found, since no feeder was then tried.
        if (!feeding) {
            gst_object_unref(pipeline);
            throw ScreenCaptureError(domain, ScreenCaptureError::unsupported);
        }
        std::optional<std::uint32_t> window;
        if (content.kind == ScreenShareSource::window) window = content.window;
        // A window or an application plays through its process; a screen, through every other one.
        std::optional<std::optional<std::int64_t>> sound;
        // A window whose process is not known has no sound to share.
        if (settings.audio && content.kind == ScreenShareSource::display)
            sound = std::optional<std::int64_t>();
        else if (settings.audio && content.processID.value_or(0) > 0)
            sound = content.processID;
        // A window's place, from a connection of the streaming thread's own.
        WhereShown whereShown;
        if (window) {
            // X11Display cannot be copied, so the closure holds it through a shared pointer, and
            // the connection closes with the last copy of the closure.
            whereShown = [shown = std::make_shared<X11Display>(), number = *window] { return shown->frame(number); };
        }
        // `sound` has three states here: unset for no sound, set but holding no process for a
        // screen, and set to a process id for a window or an application.
        std::unique_ptr<ScreenCaptureStream> stream =
            gstreamerScreenStream(pipeline, std::move(sink), std::move(whereShown), sound);
        co_return stream;
    }

private:
    // The monitors RandR has active, each by its name, the primary first.
    std::vector<CaptureScreen> monitors() const
    {
        std::vector<CaptureScreen> listed;
        xcb_connection_t* connection = display_.connection();
        const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
        if (!randr || !randr->present) return listed;
        // The last argument asks for active monitors only.
        xcb_randr_get_monitors_reply_t* reply =
            xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, display_.root(), 1), nullptr);
        if (!reply) return listed;
        for (xcb_randr_monitor_info_iterator_t each = xcb_randr_get_monitors_monitors_iterator(reply); each.rem;
             xcb_randr_monitor_info_next(&each)) {
            const xcb_randr_monitor_info_t& monitor = *each.data;
            // Clipped to the root, as pixels outside it cannot be read; a monitor wholly outside
            // is skipped.
            const QRectF frame =
                QRectF(monitor.x, monitor.y, monitor.width, monitor.height).intersected(display_.rootFrame());
            if (frame.isEmpty()) continue;
            QString name;
            if (xcb_get_atom_name_reply_t* atom =
                    xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, monitor.name), nullptr)) {
                // The name in the reply has no ending zero, so its length is passed along.
                name = QString::fromLatin1(xcb_get_atom_name_name(atom), xcb_get_atom_name_name_length(atom));
                std::free(atom);
            }
            // The atom's number still tells monitors apart when the name cannot be read.
            if (name.isEmpty()) name = QString::number(monitor.name);
            // Inserting the primary at the front keeps the others in the server's order: A, B
            // (primary), C becomes B, A, C.
            const auto at = monitor.primary ? listed.begin() : listed.end();
            listed.insert(at, CaptureScreen{name, frame});
        }
        std::free(reply);
        return listed;
    }

    X11Display display_;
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
        // Not reached, but the co_return makes this function a coroutine, so the error above
        // travels in the task to whoever awaits it instead of leaving the call directly.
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

// Only the environment is looked at, not whether a connection succeeds. With DISPLAY set but no
// server answering, the X11 capture is still returned; it then lists no screens, and listing
// windows or opening throws.
std::unique_ptr<ScreenCapture> desktopScreenCapture()
{
    // An X display in a Wayland session shows only the programs that draw through it.
    if (std::getenv("WAYLAND_DISPLAY")) return portalScreenCapture();
    if (std::getenv("DISPLAY")) return std::make_unique<X11ScreenCapture>();
    return std::make_unique<NoScreenCapture>();
}

} // namespace zelvo
