#pragma once

// What a capture's own feeder knows of a picture it pushes into its pipeline (whether it changed,
// what changed, where its source lies), carried on the picture's buffer through the pipeline's
// conversion and scaling to its appsink, where it becomes the frame's information.

#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>
#include <vector>

#include "ZelvoChat/Platform/ScreenCapture.h"

using GstBuffer = struct _GstBuffer;

namespace zelvo {

struct CapturedFrameNote {
    CapturedFrameInfo::Status status = CapturedFrameInfo::Status::complete;
    // The points the picture spans as pushed, before any scaling.
    QSizeF source;
    // What changed since the picture before, in those points; none when not known.
    std::optional<std::vector<QRectF>> dirty;
    // Where the source lies on screen, in points; none when not known.
    std::optional<QRectF> screen;
};

// Writes `note` on `buffer` (writable), replacing one already there.
void noteCapturedFrame(GstBuffer* buffer, const CapturedFrameNote& note);

// The note on `buffer` into `info`, for a picture delivered at `size` pixels: its status, what
// changed, where it lies and its pixels a point. Without a note `info` is left as it is.
void readCapturedFrameNote(GstBuffer* buffer, QSize size, CapturedFrameInfo& info);

} // namespace zelvo
