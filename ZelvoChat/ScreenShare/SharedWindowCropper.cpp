/*
 * Works out one cut rectangle in pixels for a captured frame and copies those rows into a pooled
 * buffer. With visibleOnly, the content rectangle is narrowed by the alpha bounding box, which is
 * remembered between calls together with the frame size it was measured on. The box, the pool and
 * the last rectangle are plain members without a lock, so calls on one cropper must not overlap.
 */
#include "ZelvoChat/ScreenShare/SharedWindowCropper.h"

#include <algorithm>
#include <cstring>

#include "ZelvoChat/ScreenShare/ScreenShareGeometry.h"

namespace zelvo {

namespace {

bool visible(const std::uint8_t* pixel)
{
    // Alpha is the last of four bytes, and even a value of 1 counts as visible.
    return pixel[3] != 0;
}

} // namespace

std::optional<QRect> SharedWindowCropper::visibleBounds(PixelBuffer& frame)
{
    const PixelBufferLock lock(frame, PixelBuffer::Access::read);
    const std::uint8_t* base = lock.base();
    if (!base) return std::nullopt;
    const QSize size = frame.size();
    const int stride = frame.bytesPerRow();
    // These start as an empty box: the first visible pixel sets every edge, and top stays -1 when
    // there is none.
    int left = size.width();
    int right = -1;
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < size.height(); ++y) {
        const std::uint8_t* row = base + static_cast<std::ptrdiff_t>(y) * stride;
        int first = -1;
        for (int x = 0; x < size.width(); ++x)
            if (visible(row + x * 4)) {
                first = x;
                break;
            }
        if (first < 0) continue;
        if (top < 0) top = y;
        bottom = y;
        left = std::min(left, first);
        // The right edge only moves outwards: the search stops where it already is.
        if (right != size.width() - 1) {
            // Reads only columns that could widen the box. In a row 10 wide with right at 6 and
            // first at 2, only x = 9, 8 and 7 are looked at.
            for (int x = size.width() - 1; x >= std::max(first, right + 1); --x)
                if (visible(row + x * 4)) {
                    right = x;
                    break;
                }
        }
    }
    if (top < 0) return std::nullopt;
    return QRect(left, top, right - left + 1, bottom - top + 1);
}

std::shared_ptr<PixelBuffer> SharedWindowCropper::crop(const std::shared_ptr<PixelBuffer>& frame,
                                                       const CapturedFrameInfo& info, bool visibleOnly)
{
    const QSize size = frame->size();
    const double k = info.scale;
    const QRectF content = info.content.value_or(QRectF(0, 0, size.width(), size.height()));
    std::optional<QRect> cut = evenPixelRect(content, k, size);
    if (!cut) return nullptr;

    if (visibleOnly) {
        // A frame that does not say what changed is scanned again; an empty list of changes keeps
        // the box.
        bool reuse = alphaBounds_ && alphaFrameSize_ == size && info.dirty.has_value();
        if (reuse) {
            // A change that leaves the 2-pixel rim alone can neither grow nor shrink the box. For
            // a box of 100 x 50 at (10, 10) the inner part is 96 x 46 at (12, 12), so a change
            // starting at x = 11 forces a new scan.
            const QRectF inner = QRectF(*alphaBounds_).adjusted(2, 2, -2, -2);
            for (const QRectF& dirty : *info.dirty) {
                const QRectF pixels(dirty.x() * k, dirty.y() * k, dirty.width() * k, dirty.height() * k);
                if (!inner.contains(pixels)) {
                    reuse = false;
                    break;
                }
            }
        }
        if (!reuse) {
            alphaBounds_ = visibleBounds(*frame);
            alphaFrameSize_ = size;
        }
        if (!alphaBounds_) {
            lastRect_.reset();
            return nullptr;
        }
        // The box is already in pixels, hence the scale of 1 here and below.
        const std::optional<QRect> shown = evenPixelRect(QRectF(*alphaBounds_), 1, size);
        if (!shown) {
            lastRect_.reset();
            return nullptr;
        }
        cut = evenPixelRect(QRectF(*cut).intersected(QRectF(*shown)), 1, size);
        if (!cut) {
            lastRect_.reset();
            return nullptr;
        }
    }

    // Set before a buffer is obtained, so it also stands when the copy then fails.
    lastRect_ = cut;
    if (*cut == QRect(QPoint(0, 0), size)) return frame;

    if (!pool_ || poolSize_ != cut->size()) {
        // The old pool and its size go first: if no new pool can be made, the next call tries
        // again.
        pool_.reset();
        poolSize_.reset();
        pool_ = pools_.make(cut->size());
        if (!pool_) return nullptr;
        poolSize_ = cut->size();
    }
    std::shared_ptr<PixelBuffer> target = pool_->take();
    if (!target) return nullptr;
    // Each lock that took is undone on every way out, a failure of the other one included.
    const PixelBufferLock source(*frame, PixelBuffer::Access::read);
    const PixelBufferLock destination(*target, PixelBuffer::Access::write);
    const std::uint8_t* from = source.base();
    std::uint8_t* to = destination.base();
    if (!from || !to) return nullptr;
    const int fromStride = frame->bytesPerRow();
    const int toStride = target->bytesPerRow();
    const std::size_t rowBytes = static_cast<std::size_t>(cut->width()) * 4;
    // The two strides may differ, so rows are copied singly. For a cut at (10, 20), row 0 is read
    // from 20 * fromStride + 40 bytes.
    for (int i = 0; i < cut->height(); ++i)
        std::memcpy(to + static_cast<std::ptrdiff_t>(i) * toStride,
                    from + static_cast<std::ptrdiff_t>(cut->y() + i) * fromStride + cut->x() * 4, rowBytes);
    target->screenRect = frame->screenRect;
    return target;
}

} // namespace zelvo
