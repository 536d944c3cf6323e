#pragma once

// Cuts a captured frame to what is really shared: a window's picture to its content rectangle,
// an application's transparent canvas to the bounding box of its visible pixels. The box is found
// again only when a changed region reaches its outer 2 pixels or beyond, or the frame's size
// changes. Cut frames come from a pool made again only when the crop size changes; a frame that
// needs no cut is handed on as it is, uncopied.

#include <QRect>
#include <QRectF>
#include <QSize>

#include <memory>
#include <optional>
#include <vector>

#include "ZelvoChat/ScreenShare/PixelBuffer.h"

namespace zelvo {

// What the capture says of one frame.
struct CapturedFrameInfo {
    enum class Status {
        complete = 0,
        idle = 1,
        blank = 2,
        suspended = 3,
        started = 4,
        stopped = 5,
    };
    Status status = Status::complete;
    // Pixels a point.
    double scale = 1;
    // The picture of the source within the frame, in points of the frame.
    std::optional<QRectF> content;
    // Where the source lies on screen, in points.
    std::optional<QRectF> screen;
    // What changed since the frame before, in points; none when the capture does not say.
    std::optional<std::vector<QRectF>> dirty;
};

class SharedWindowCropper {
public:
    explicit SharedWindowCropper(PixelBufferPools& pools = PixelBufferPools::memory()) : pools_(pools) {}

    // The cut frame, the frame itself when nothing is to be cut, or none (nothing visible, or
    // no buffer to cut into).
    std::shared_ptr<PixelBuffer> crop(const std::shared_ptr<PixelBuffer>& frame, const CapturedFrameInfo& info,
                                      bool visibleOnly);
    // The last crop rectangle, in pixels of the uncut frame.
    const std::optional<QRect>& lastRect() const { return lastRect_; }

    // The bounding box of the pixels whose alpha is not zero; none when none is, or the pixels
    // cannot be read.
    static std::optional<QRect> visibleBounds(PixelBuffer& frame);

private:
    PixelBufferPools& pools_;
    std::unique_ptr<PixelBufferPool> pool_;
    std::optional<QSize> poolSize_;
    std::optional<QRect> alphaBounds_;
    std::optional<QSize> alphaFrameSize_;
    std::optional<QRect> lastRect_;
};

} // namespace zelvo
