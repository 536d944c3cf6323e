#pragma once

// Distributes the reaction stickers of a message into rows: the left group (the author's on a
// received message, the others' on a sent one) from the left edge, the right group against the
// right edge. All fit on one row when the width allows; otherwise the left stickers wrap first,
// their last row is topped up with right stickers while they fit, and the rest of the right
// stickers wrap below, each row right-aligned.

#include <QPointF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace zelvo {

struct ReactionStickerRows {
    int leftCount = 0;
    double gap = 2;
    double centerGap = 6;

    struct Row {
        std::vector<int> left;
        std::vector<int> right;
        bool operator==(const Row&) const = default;
    };
    enum class Side {
        left,
        right
    };

    // The rows of stickers of `sizes` (in order, the first `leftCount` on the left) in `width`.
    static std::vector<Row> rows(const std::vector<QSizeF>& sizes, int leftCount, double width, double gap,
                                 double centerGap);
    // One side's stickers greedily in rows of `width`; a sticker wider than that gets a row alone.
    static std::vector<Row> wrap(const std::vector<int>& indices, Side side, const std::vector<QSizeF>& sizes,
                                 double gap, double width);

    // The size the rows take for a proposed width (none: all on one row), never narrower than
    // the widest sticker.
    QSizeF sizeThatFits(const std::vector<QSizeF>& sizes, std::optional<double> proposedWidth) const;
    // The top-left corner of each sticker in a box of `width` whose top-left is (0, 0).
    std::vector<QPointF> place(const std::vector<QSizeF>& sizes, double width) const;

    // The width of every sticker on one row.
    double singleRowWidth(const std::vector<QSizeF>& sizes) const;
};

} // namespace zelvo
