#pragma once

// A screen's pictures: its part of the root (a monitor, or the whole root) read into memory shared
// with the server, with the pointer drawn in, pushed into a pipeline's appsrc at the share's rate,
// BGRA, on the appsrc's own streaming thread, with a connection of their own; what changed since
// the picture before comes from the damage extension on the root, and a screen where nothing
// changed gives an idle frame that copies nothing.

using GstElement = struct _GstElement;

#include <QRect>

namespace zelvo {

// Feeds `source` (an appsrc, not taken) with `area` of the root (in pixels), `framesPerSecond` a
// second, until the pipeline stops. False when the display lacks shared memory or damage.
bool feedScreenPictures(GstElement* source, QRect area, int framesPerSecond);

} // namespace zelvo
