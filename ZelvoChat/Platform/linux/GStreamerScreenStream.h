#pragma once

// A screen capture's pipeline as a stream: its frames, BGRA at the size asked, taken from its
// appsink named "frames" on GStreamer's thread and handed to the sink with where the source lies
// on screen, the sink's tick once a second, and the shared sound beside them; the capture's end
// (an error, the end of its stream) said once. The X11 capture reads through it.

#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ZelvoChat/Platform/ScreenCapture.h"

using GstElement = struct _GstElement;

namespace zelvo {

// Where the captured source lies on screen now, asked on the streaming thread; none: not known.
using WhereShown = std::function<std::optional<QRectF>()>;

// Takes `pipeline`. `sound`: the process whose sound is shared (none inside: every other one),
// none without sound.
std::unique_ptr<ScreenCaptureStream> gstreamerScreenStream(GstElement* pipeline,
                                                           std::shared_ptr<ScreenCaptureSink> sink,
                                                           WhereShown whereShown,
                                                           std::optional<std::optional<std::int64_t>> sound);

// Pipelines of screen captures not yet finalised, in this process.
int liveScreenCapturePipelines();

// GStreamer, started once for the process.
void ensureGStreamer();

} // namespace zelvo
