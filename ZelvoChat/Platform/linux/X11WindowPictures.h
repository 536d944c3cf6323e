#pragma once

// One window's pictures as it draws them, whatever covers it: the window is redirected off screen
// by the composite extension, so the server keeps its whole picture in a pixmap, and each picture
// is read from that pixmap into memory shared with the server, without going through the socket.
// The pointer is drawn in from the fixes extension's picture of it while it is over the window
// itself, not over a window covering it. The pictures are pushed into a pipeline's appsrc at the
// share's rate, on the appsrc's own streaming thread, with a connection of their own, each noting
// what changed since the one before (the damage extension's rectangles and the pointer's places):
// a window where nothing changed gives an idle frame that copies nothing, and an unmapped one
// (minimised, on another desktop) blank frames until it shows again, wholly new.

using GstElement = struct _GstElement;

#include <cstdint>

namespace zelvo {

// Feeds `source` (an appsrc, not taken) with `window`'s pictures, BGRA at the window's own size,
// `framesPerSecond` a second, until the pipeline stops; the stream ends when the window goes.
// False when the display lacks an extension the pictures need.
bool feedWindowPictures(GstElement* source, std::uint32_t window, int framesPerSecond);

} // namespace zelvo
