#pragma once

// Screen capture on an X11 session: the windows from the window manager's stacking list (the
// root's mapped children where no manager runs), each with its process (_NET_WM_PID) and class;
// the screens as RandR's monitors (the root where it has none); a window captured by its number
// from its own pixmap with the pointer (what covers it is not taken), each picture saying what
// changed since the one before (idle when nothing did, blank while the window is unmapped); an
// application as its windows' own pictures on a transparent canvas over their area; a screen as
// its monitor's part of the root with the pointer, idle while nothing on it changes; the pictures in BGRA
// at 15 frames a second, on GStreamer's threads. Our own chooser stands for a system dialog.
// Without an X display nothing can be listed or captured.

#include <memory>

#include "ZelvoChat/Platform/ScreenCapture.h"
#include "ZelvoChat/Platform/linux/GStreamerScreenStream.h"

namespace zelvo {

// The desktop session's capture: the ScreenCast portal's in a Wayland session, X11's on an X
// display, none without either.
std::unique_ptr<ScreenCapture> desktopScreenCapture();

} // namespace zelvo
