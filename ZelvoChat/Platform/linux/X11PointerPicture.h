#pragma once

// The pointer drawn into a capture's pictures: its picture and place from the fixes extension,
// drawn only where it is over the captured windows themselves, not over a window covering them.

#include <xcb/xcb.h>

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

namespace zelvo {

class X11Display;

struct PointerPicture {
    // On screen, in pixels.
    QRect place;
    // Premultiplied ARGB, the same order in a 32-bit word as BGRA, place.width() a row.
    std::vector<std::uint32_t> pixels;
    // Changes with the pointer's shape.
    std::uint32_t serial = 0;

    bool operator==(const PointerPicture& other) const { return place == other.place && serial == other.serial; }
};

// Whether the fixes extension answers `display` (it does once told the version spoken).
bool pointerPicturesAvailable(const X11Display& display);

// The windows from the root down to the deepest one under the pointer.
std::vector<xcb_window_t> windowsUnderPointer(const X11Display& display);

// The pointer's picture now; none when it cannot be read.
std::optional<PointerPicture> pointerPicture(const X11Display& display);

// `pointer` blended over `pixels` (BGRA, `size`, a row of size.width() pixels, whose top left
// pixel lies at `origin` on screen), opaque where it covers them.
void drawPointer(const PointerPicture& pointer, std::uint32_t* pixels, QSize size, QPoint origin);

} // namespace zelvo
