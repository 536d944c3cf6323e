/*
 * Reads the pointer's shape and place from the X server and blends it over pixels already filled
 * in. The extension is checked first; then a picture is taken and handed to the drawing. Nothing
 * is kept between calls, and the queries block for their replies on the display's connection,
 * which must be open.
 */
#include "ZelvoChat/Platform/linux/X11PointerPicture.h"

#include "ZelvoChat/Platform/linux/X11Display.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>

namespace zelvo {

bool pointerPicturesAvailable(const X11Display& display)
{
    xcb_connection_t* connection = display.connection();
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!fixes || !fixes->present) return false;
    xcb_xfixes_query_version_reply_t* version =
        xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), nullptr);
    const bool spoken = version && version->major_version >= 1;
    std::free(version);
    return spoken;
}

std::vector<xcb_window_t> windowsUnderPointer(const X11Display& display)
{
    xcb_connection_t* connection = display.connection();
    std::vector<xcb_window_t> path;
    xcb_window_t at = display.root();
    // Each reply names the child of `at` that holds the pointer, so the walk goes one level deeper
    // per round trip until there is none, or 16 windows are listed.
    for (int depth = 0; depth < 16 && at != XCB_NONE; ++depth) {
        path.push_back(at);
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, at), nullptr);
        // A window destroyed during the walk gives no reply. Half a path is not returned: the
        // result is empty.
        if (!reply || !reply->same_screen) {
            std::free(reply);
            return {};
        }
        at = reply->child;
        std::free(reply);
    }
    return path;
}

std::optional<PointerPicture> pointerPicture(const X11Display& display)
{
    xcb_connection_t* connection = display.connection();
    xcb_xfixes_get_cursor_image_reply_t* cursor =
        xcb_xfixes_get_cursor_image_reply(connection, xcb_xfixes_get_cursor_image(connection), nullptr);
    if (!cursor) return std::nullopt;
    PointerPicture picture;
    // The server reports where the hotspot is: at 500,300 with a hotspot of 4,2 the picture's
    // corner is 496,298.
    picture.place = QRect(cursor->x - cursor->xhot, cursor->y - cursor->yhot, cursor->width, cursor->height);
    picture.serial = cursor->cursor_serial;
    const std::uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(cursor);
    picture.pixels.assign(image, image + std::size_t(cursor->width) * cursor->height);
    std::free(cursor);
    return picture;
}

void drawPointer(const PointerPicture& pointer, std::uint32_t* pixels, QSize size, QPoint origin)
{
    const int left = pointer.place.x() - origin.x();
    const int top = pointer.place.y() - origin.y();
    const int width = pointer.place.width();
    // Both loops skip what lies outside `pixels`: with `left` at -5, column 5 is the first drawn
    // and lands on pixel 0.
    for (int row = std::max(0, -top); row < pointer.place.height() && top + row < size.height(); ++row) {
        for (int column = std::max(0, -left); column < width && left + column < size.width(); ++column) {
            const std::uint32_t over = pointer.pixels[std::size_t(row) * width + column];
            const std::uint32_t alpha = over >> 24;
            if (alpha == 0) continue;
            std::uint32_t& under = pixels[std::size_t(top + row) * size.width() + left + column];
            std::uint32_t blended = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const std::uint32_t channel = (over >> shift) & 0xff;
                const std::uint32_t below = (under >> shift) & 0xff;
                // The colour is premultiplied, so only what is below is scaled: 100 at alpha 128
                // over 200 gives 100 + 200 * 127 / 255 = 199. The cap keeps a sum above 255 from
                // spilling into the next channel.
                blended |= std::min<std::uint32_t>(255, channel + below * (255 - alpha) / 255) << shift;
            }
            under = blended | 0xff000000u;
        }
    }
}

} // namespace zelvo
