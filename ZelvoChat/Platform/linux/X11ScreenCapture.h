#pragma once

// Screen capture on an X11 session: the windows from the window manager's stacking list (the
// root's mapped children where no manager runs), each with its process (_NET_WM_PID) and class;
// a window captured by its number, a screen whole, an application as the area of its windows; the
// pictures taken by GStreamer's ximagesrc with the pointer, in BGRA at 15 frames a second, on
// GStreamer's thread. Our own chooser stands for a system dialog. Without an X display nothing can
// be listed or captured.

#include <memory>

#include "ZelvoChat/Platform/ScreenCapture.h"
#include "ZelvoChat/Platform/linux/GStreamerScreenStream.h"

namespace zelvo {

// The desktop session's capture: the ScreenCast portal's in a Wayland session, X11's on an X
// display, none without either.
std::unique_ptr<ScreenCapture> desktopScreenCapture();

} // namespace zelvo
