#include "ZelvoChat/Platform/linux/X11WindowPictures.h"

#include "ZelvoChat/Platform/linux/X11Display.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <algorithm>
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
        dropPool();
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
        // The pointer's picture comes from the fixes extension, which answers a client only once
        // it said which version it speaks; without it the pictures have no pointer.
        if (hasExtension(&xcb_xfixes_id)) {
            xcb_xfixes_query_version_reply_t* version = xcb_xfixes_query_version_reply(
                display_.connection(), xcb_xfixes_query_version(display_.connection(), 4, 0), nullptr);
            pointer_ = version && version->major_version >= 1;
            std::free(version);
        }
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
            replacePool(caps);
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
        // From the pool: a picture's memory, new each time, would be faulted in page by page.
        GstBuffer* picture = nullptr;
        if (!pool_ || gst_buffer_pool_acquire_buffer(pool_, &picture, nullptr) != GST_FLOW_OK)
            picture = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        GstMapInfo map;
        if (gst_buffer_map(picture, &map, GST_MAP_WRITE)) {
            std::memcpy(map.data, memory_, bytes);
            if (pointer_) drawPointer(reinterpret_cast<std::uint32_t*>(map.data));
            gst_buffer_unmap(picture, &map);
        }
        return picture;
    }

    // Whether the pointer is over the window itself, not over another window covering it: the
    // window lies on the path from the root down to the deepest window under the pointer.
    bool pointerOver() const
    {
        xcb_connection_t* connection = display_.connection();
        xcb_window_t at = display_.root();
        for (int depth = 0; depth < 16 && at != XCB_NONE; ++depth) {
            if (at == window_) return true;
            xcb_query_pointer_reply_t* reply =
                xcb_query_pointer_reply(connection, xcb_query_pointer(connection, at), nullptr);
            if (!reply || !reply->same_screen) {
                std::free(reply);
                return false;
            }
            at = reply->child;
            std::free(reply);
        }
        return false;
    }

    // The pointer's picture blended over `pixels` (BGRx, the window's size) where it lies over the
    // window; its pixels are premultiplied ARGB, the same order in a 32-bit word.
    void drawPointer(std::uint32_t* pixels) const
    {
        if (!pointerOver()) return;
        xcb_connection_t* connection = display_.connection();
        const std::optional<QRectF> frame = display_.frame(window_);
        xcb_xfixes_get_cursor_image_reply_t* cursor =
            xcb_xfixes_get_cursor_image_reply(connection, xcb_xfixes_get_cursor_image(connection), nullptr);
        if (!cursor || !frame) {
            std::free(cursor);
            return;
        }
        const std::uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(cursor);
        const int left = cursor->x - cursor->xhot - int(frame->x());
        const int top = cursor->y - cursor->yhot - int(frame->y());
        for (int row = std::max(0, -top); row < cursor->height && top + row < height_; ++row) {
            for (int column = std::max(0, -left); column < cursor->width && left + column < width_; ++column) {
                const std::uint32_t over = image[row * cursor->width + column];
                const std::uint32_t alpha = over >> 24;
                if (alpha == 0) continue;
                std::uint32_t& under = pixels[(top + row) * width_ + left + column];
                std::uint32_t blended = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const std::uint32_t channel = (over >> shift) & 0xff;
                    const std::uint32_t below = (under >> shift) & 0xff;
                    blended |= std::min<std::uint32_t>(255, channel + below * (255 - alpha) / 255) << shift;
                }
                under = blended | 0xff000000u;
            }
        }
        std::free(cursor);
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

    // The pictures' memory at the size of `caps`, reused once the pipeline let go of it.
    void replacePool(GstCaps* caps)
    {
        dropPool();
        pool_ = gst_buffer_pool_new();
        GstStructure* config = gst_buffer_pool_get_config(pool_);
        gst_buffer_pool_config_set_params(config, caps, guint(width_) * guint(height_) * 4, 2, 0);
        if (!gst_buffer_pool_set_config(pool_, config) || !gst_buffer_pool_set_active(pool_, TRUE)) dropPool();
    }

    void dropPool()
    {
        if (!pool_) return;
        // The pictures still out go back to no pool and are freed.
        gst_buffer_pool_set_active(pool_, FALSE);
        gst_object_unref(pool_);
        pool_ = nullptr;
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
    bool pointer_ = false;
    GstBufferPool* pool_ = nullptr;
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
