/*
 * Computes the size of a bubble with its row of stickers and the frame of each, from measures the
 * caller supplies.
 */
#include "ZelvoChat/Bubble/MessageWithReactionStickers.h"

#include <algorithm>

namespace zelvo {

double MessageWithReactionStickers::width(std::optional<double> proposedWidth, const Measures& measures) const
{
    const double available = proposedWidth.value_or(measures.rowIdealWidth);
    // A bubble 120 wide with a row wanting 200 gets 160 when 160 is offered, but never less than
    // 120.
    return std::max(measures.bubble.width(), std::min(available, measures.rowIdealWidth));
}

double MessageWithReactionStickers::height(const Measures& measures) const
{
    const double bubbleHeight = measures.bubble.height();
    const double rowTop = std::max(bubbleHeight - overlap, 0.0);
    // With a bubble 40 high, overlap 10, row 24 and clearance 4, the row starts at 30 and ends at
    // 54, so the height is 58.
    return bottomClearance + std::max(bubbleHeight, rowTop + measures.rowHeight);
}

QRectF MessageWithReactionStickers::bubbleFrame(const QRectF& bounds, const Measures& measures) const
{
    const double x = outgoing ? bounds.right() - measures.bubble.width() : bounds.left();
    return {QPointF(x, bounds.top()), measures.bubble};
}

QRectF MessageWithReactionStickers::rowFrame(const QRectF& bounds, const Measures& measures) const
{
    const double top = bounds.top() + std::max(measures.bubble.height() - overlap, 0.0);
    return {bounds.left(), top, bounds.width(), measures.rowHeight};
}

} // namespace zelvo
