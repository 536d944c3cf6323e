#pragma once

// Places the row of reaction stickers under a bubble, climbing `overlap` points over the bubble's
// lower edge (never above its top), starting at the leading edge whatever the message's side, and
// as wide as it wants up to the width on offer.

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace zelvo {

struct MessageWithReactionStickers {
    bool outgoing = false;
    double overlap = 0;
    double bottomClearance = 0;

    // How each view answers a proposal: the bubble's size for the proposed width, the row's
    // ideal width, and the row's height at a width.
    struct Measures {
        QSizeF bubble;
        double rowIdealWidth = 0;
        double rowHeight = 0;
    };

    // The layout's width for a proposed width (none: the row's ideal).
    double width(std::optional<double> proposedWidth, const Measures& measures) const;
    // The layout's height, with the row measured at `width()`.
    double height(const Measures& measures) const;
    // Where the bubble and the row go in `bounds`.
    QRectF bubbleFrame(const QRectF& bounds, const Measures& measures) const;
    QRectF rowFrame(const QRectF& bounds, const Measures& measures) const;
};

} // namespace zelvo
