#pragma once

// One window's own picture, whatever covers it: the window is redirected off screen by the
// composite extension, so the server keeps its whole picture in a pixmap, read into memory shared
// with the server, without going through the socket. What the window drew since the last look
// comes from the damage extension; a pixmap named again (at the start, after a resize, once the
// window shows again) counts as wholly changed.

#include <xcb/xcb.h>

#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

namespace zelvo {

class X11Display;

class X11WindowPixmap {
public:
    enum class State {
        // Its picture can be read.
        shown,
        // Unmapped (minimised, on another desktop): nothing to read until it shows again.
        hidden,
        // Destroyed.
        gone,
    };

    // Asks on `display`'s connection (kept by the caller, which checked the composite, shared
    // memory and fixes extensions); tracks damage when the display has that extension.
    X11WindowPixmap(const X11Display& display, xcb_window_t window);
    ~X11WindowPixmap();
    X11WindowPixmap(const X11WindowPixmap&) = delete;
    X11WindowPixmap& operator=(const X11WindowPixmap&) = delete;

    // Whether the display has what the pictures need: the composite and shared-memory extensions.
    static bool available(const X11Display& display);

    // Looks at the window now, naming its pixmap again when it changed size or shows again.
    State look();
    // What changed since the last call, in the window's pixels; the whole window when the
    // pixmap was named again or damage is not tracked; empty when nothing did.
    std::vector<QRect> takeChanges();
    // Reads the picture into pixels(), rows of size().width() × 4 bytes, the fourth byte of each
    // pixel undefined; false when it cannot be read.
    bool read();
    const std::uint32_t* pixels() const { return static_cast<const std::uint32_t*>(memory_); }
    QSize size() const { return QSize(width_, height_); }
    xcb_window_t window() const { return window_; }

private:
    bool prepare(int width, int height);
    void release();

    const X11Display& display_;
    const xcb_window_t window_;
    std::uint32_t damage_ = XCB_NONE;
    std::uint32_t region_ = XCB_NONE;
    xcb_pixmap_t pixmap_ = XCB_NONE;
    std::uint32_t segment_ = XCB_NONE;
    int shmID_ = -1;
    void* memory_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    // The pixmap was named again since the last changes were taken.
    bool renamed_ = false;
};

} // namespace zelvo
