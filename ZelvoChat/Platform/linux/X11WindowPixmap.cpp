#include "ZelvoChat/Platform/linux/X11WindowPixmap.h"

#include "ZelvoChat/Platform/linux/X11Display.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace zelvo {

namespace {

bool hasExtension(xcb_connection_t* connection, xcb_extension_t* extension)
{
    const xcb_query_extension_reply_t* reply = xcb_get_extension_data(connection, extension);
    return reply && reply->present;
}

} // namespace

bool X11WindowPixmap::available(const X11Display& display)
{
    return display.open() && hasExtension(display.connection(), &xcb_composite_id) &&
           hasExtension(display.connection(), &xcb_shm_id);
}

X11WindowPixmap::X11WindowPixmap(const X11Display& display, xcb_window_t window) : display_(display), window_(window)
{
    xcb_connection_t* connection = display_.connection();
    // Automatic: the server still draws the window on screen itself; the redirection only keeps
    // its covered parts, and holds alongside a compositing manager's own.
    xcb_composite_redirect_window(connection, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    // Damage, like the fixes extension's regions it is read into, answers a client only once it
    // said which version it speaks.
    if (hasExtension(connection, &xcb_damage_id) && hasExtension(connection, &xcb_xfixes_id)) {
        std::free(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), nullptr));
        xcb_damage_query_version_reply_t* version =
            xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr);
        if (version) {
            // Told once when damage begins: what it holds is read at each look, not from events.
            damage_ = xcb_generate_id(connection);
            xcb_damage_create(connection, damage_, window_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            region_ = xcb_generate_id(connection);
            xcb_xfixes_create_region(connection, region_, 0, nullptr);
        }
        std::free(version);
    }
    xcb_flush(connection);
}

X11WindowPixmap::~X11WindowPixmap()
{
    release();
    xcb_connection_t* connection = display_.connection();
    if (damage_ != XCB_NONE) xcb_damage_destroy(connection, damage_);
    if (region_ != XCB_NONE) xcb_xfixes_destroy_region(connection, region_);
    xcb_composite_unredirect_window(connection, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(connection);
}

X11WindowPixmap::State X11WindowPixmap::look()
{
    xcb_connection_t* connection = display_.connection();
    const xcb_get_geometry_cookie_t asked = xcb_get_geometry(connection, window_);
    const xcb_get_window_attributes_cookie_t shown = xcb_get_window_attributes(connection, window_);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, asked, nullptr);
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(connection, shown, nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const int width = geometry ? geometry->width : 0;
    const int height = geometry ? geometry->height : 0;
    std::free(attributes);
    std::free(geometry);
    if (width == 0) {
        release();
        return State::gone;
    }
    if (!viewable) {
        // Its pixmap went with the mapping: named again once it shows.
        release();
        return State::hidden;
    }
    // A resize gives the window a new pixmap.
    if (width != width_ || height != height_ || pixmap_ == XCB_NONE) {
        release();
        if (!prepare(width, height)) {
            release();
            return State::hidden;
        }
        renamed_ = true;
    }
    return State::shown;
}

std::vector<QRect> X11WindowPixmap::takeChanges()
{
    xcb_connection_t* connection = display_.connection();
    // The damage's events are not needed: they only say that it began.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
        std::free(event);
    const QRect whole(0, 0, width_, height_);
    if (damage_ == XCB_NONE) return {whole};
    // Moved into the region, the damage starts again empty: what is drawn from now on is the next
    // look's.
    xcb_damage_subtract(connection, damage_, XCB_NONE, region_);
    xcb_xfixes_fetch_region_reply_t* reply =
        xcb_xfixes_fetch_region_reply(connection, xcb_xfixes_fetch_region(connection, region_), nullptr);
    std::vector<QRect> changes;
    if (renamed_) {
        changes.push_back(whole);
    } else if (reply) {
        const xcb_rectangle_t* rectangles = xcb_xfixes_fetch_region_rectangles(reply);
        for (int i = 0; i < xcb_xfixes_fetch_region_rectangles_length(reply); ++i) {
            const QRect rect =
                QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height).intersected(whole);
            if (!rect.isEmpty()) changes.push_back(rect);
        }
    }
    std::free(reply);
    renamed_ = false;
    return changes;
}

bool X11WindowPixmap::read()
{
    if (pixmap_ == XCB_NONE) return false;
    xcb_connection_t* connection = display_.connection();
    xcb_shm_get_image_reply_t* image =
        xcb_shm_get_image_reply(connection,
                                xcb_shm_get_image(connection, pixmap_, 0, 0, std::uint16_t(width_),
                                                  std::uint16_t(height_), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
                                nullptr);
    if (!image) {
        // Unmapped since the look: named again once it shows.
        release();
        return false;
    }
    std::free(image);
    return true;
}

bool X11WindowPixmap::prepare(int width, int height)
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

void X11WindowPixmap::release()
{
    xcb_connection_t* connection = display_.connection();
    if (segment_ != XCB_NONE) xcb_shm_detach(connection, segment_);
    if (pixmap_ != XCB_NONE) xcb_free_pixmap(connection, pixmap_);
    xcb_flush(connection);
    segment_ = XCB_NONE;
    pixmap_ = XCB_NONE;
    if (memory_) shmdt(memory_);
    memory_ = nullptr;
    shmID_ = -1;
    width_ = 0;
    height_ = 0;
}

} // namespace zelvo
