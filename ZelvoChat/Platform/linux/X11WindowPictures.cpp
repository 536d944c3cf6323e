#include "ZelvoChat/Platform/linux/X11WindowPictures.h"

#include "ZelvoChat/Platform/linux/X11Display.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace zelvo {

namespace {

class WindowPictures {
public:
    WindowPictures(std::uint32_t window, int framesPerSecond)
        : window_(window), period_(std::chrono::microseconds(1'000'000 / std::max(1, framesPerSecond)))
    {}
    ~WindowPictures()
    {
        release();
        if (display_.open()) {
            xcb_composite_unredirect_window(display_.connection(), window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            xcb_flush(display_.connection());
        }
    }
    WindowPictures(const WindowPictures&) = delete;
    WindowPictures& operator=(const WindowPictures&) = delete;

    bool start()
    {
        if (!display_.open() || !hasExtension(&xcb_composite_id) || !hasExtension(&xcb_shm_id)) return false;
        // Automatic: the server still draws the window on screen itself; the redirection only keeps
        // its covered parts, and holds alongside a compositing manager's own.
        xcb_composite_redirect_window(display_.connection(), window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        xcb_flush(display_.connection());
        return true;
    }

    // Called by the appsrc when it wants a picture: waits for the picture's time, then pushes it.
    void feed(GstAppSrc* source)
    {
        const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        if (due_ > now) std::this_thread::sleep_until(due_);
        due_ = std::max(due_ + period_, std::chrono::steady_clock::now());
        GstBuffer* picture = take(source);
        if (!picture) {
            gst_app_src_end_of_stream(source);
            return;
        }
        gst_app_src_push_buffer(source, picture);
    }

private:
    bool hasExtension(xcb_extension_t* extension) const
    {
        const xcb_query_extension_reply_t* reply = xcb_get_extension_data(display_.connection(), extension);
        return reply && reply->present;
    }

    // The window's picture now; none once the window is gone.
    GstBuffer* take(GstAppSrc* source)
    {
        xcb_connection_t* connection = display_.connection();
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window_), nullptr);
        if (!geometry) return nullptr;
        const int width = geometry->width;
        const int height = geometry->height;
        std::free(geometry);
        // A resize gives the window a new pixmap: name it again, and tell the pipeline the new size.
        if (width != width_ || height != height_ || pixmap_ == XCB_NONE) {
            release();
            if (!prepare(width, height)) return nullptr;
            GstCaps* caps =
                gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, width,
                                    "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
            gst_app_src_set_caps(source, caps);
            gst_caps_unref(caps);
        }
        xcb_shm_get_image_reply_t* image = xcb_shm_get_image_reply(
            connection,
            xcb_shm_get_image(connection, pixmap_, 0, 0, std::uint16_t(width_), std::uint16_t(height_), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
            nullptr);
        if (!image) {
            // Unmapped for a moment (minimised, another desktop): its pixmap went; named again
            // once it shows.
            release();
            return emptyPicture();
        }
        std::free(image);
        const gsize bytes = gsize(width_) * gsize(height_) * 4;
        GstBuffer* picture = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        gst_buffer_fill(picture, 0, memory_, bytes);
        return picture;
    }

    // A picture while the window cannot be read: the last size's, black.
    GstBuffer* emptyPicture()
    {
        if (width_ <= 0) return nullptr;
        const gsize bytes = gsize(width_) * gsize(height_) * 4;
        GstBuffer* picture = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        gst_buffer_memset(picture, 0, 0, bytes);
        return picture;
    }

    bool prepare(int width, int height)
    {
        xcb_connection_t* connection = display_.connection();
        pixmap_ = xcb_generate_id(connection);
        xcb_void_cookie_t named = xcb_composite_name_window_pixmap_checked(connection, window_, pixmap_);
        if (xcb_generic_error_t* error = xcb_request_check(connection, named)) {
            std::free(error);
            pixmap_ = XCB_NONE;
            return false;
        }
        const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
        shmID_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmID_ < 0) return false;
        memory_ = shmat(shmID_, nullptr, 0);
        // Marked for removal at once: it goes when both this process and the server let go, even
        // after a crash.
        shmctl(shmID_, IPC_RMID, nullptr);
        if (memory_ == reinterpret_cast<void*>(-1)) {
            memory_ = nullptr;
            return false;
        }
        // Attached for writing: the server writes the pictures into it.
        segment_ = xcb_generate_id(connection);
        xcb_void_cookie_t attached = xcb_shm_attach_checked(connection, segment_, std::uint32_t(shmID_), 0);
        if (xcb_generic_error_t* error = xcb_request_check(connection, attached)) {
            std::free(error);
            segment_ = XCB_NONE;
            return false;
        }
        width_ = width;
        height_ = height;
        return true;
    }

    void release()
    {
        if (!display_.open()) return;
        xcb_connection_t* connection = display_.connection();
        if (segment_ != XCB_NONE) xcb_shm_detach(connection, segment_);
        if (pixmap_ != XCB_NONE) xcb_free_pixmap(connection, pixmap_);
        xcb_flush(connection);
        segment_ = XCB_NONE;
        pixmap_ = XCB_NONE;
        if (memory_) shmdt(memory_);
        memory_ = nullptr;
        shmID_ = -1;
    }

    X11Display display_;
    const xcb_window_t window_;
    const std::chrono::steady_clock::duration period_;
    std::chrono::steady_clock::time_point due_ = std::chrono::steady_clock::now();
    xcb_pixmap_t pixmap_ = XCB_NONE;
    xcb_shm_seg_t segment_ = XCB_NONE;
    int shmID_ = -1;
    void* memory_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

} // namespace

bool feedWindowPictures(GstElement* source, std::uint32_t window, int framesPerSecond)
{
    auto pictures = std::make_unique<WindowPictures>(window, framesPerSecond);
    if (!pictures->start()) return false;
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = [](GstAppSrc* appsrc, guint, gpointer held) {
        static_cast<WindowPictures*>(held)->feed(appsrc);
    };
    gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, pictures.release(),
                              [](gpointer held) { delete static_cast<WindowPictures*>(held); });
    return true;
}

} // namespace zelvo
