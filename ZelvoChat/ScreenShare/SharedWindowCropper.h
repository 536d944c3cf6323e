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

#include "ZelvoChat/Platform/PixelBuffer.h"
#include "ZelvoChat/Platform/ScreenCapture.h"

namespace zelvo {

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
