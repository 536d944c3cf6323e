#pragma once

// An application's pictures: its windows (those whose _NET_WM_PID is its process), each read
// from its own off-screen pixmap and placed where it lies on screen, on a transparent canvas
// covering the application's area, so that what lies between its windows, another program's
// windows included, is transparent; the pointer drawn in where it is over one of them. The
// pictures are pushed into a pipeline's appsrc at the share's rate, BGRA, on the appsrc's own
// streaming thread, with a connection of their own, each noting what changed since the one before.

using GstElement = struct _GstElement;

#include <QRect>

#include <cstdint>

namespace zelvo {

// Feeds `source` (an appsrc, not taken) with the canvas of `processID`'s windows over `area` (on
// screen, in pixels), `framesPerSecond` a second, until the pipeline stops. False when the
// display lacks an extension the pictures need.
bool feedApplicationPictures(GstElement* source, std::int64_t processID, QRect area, int framesPerSecond);

} // namespace zelvo
