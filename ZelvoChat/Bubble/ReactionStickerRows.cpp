/*
 * Splits stickers into rows and turns those rows into an overall size or corner points. Rows carry
 * indices into the caller's size list, so the list must keep its order and length between calls.
 * sizeThatFits and place each work the rows out again through rows(), so they agree only when
 * given the same sizes and width.
 */
#include "ZelvoChat/Bubble/ReactionStickerRows.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

double listWidth(const std::vector<int>& indices, const std::vector<QSizeF>& sizes, double gap)
{
    // Without this return the unsigned size() - 1 would wrap round to a huge number of gaps.
    if (indices.empty()) return 0;
    double width = gap * double(indices.size() - 1);
    for (int index : indices)
        width += sizes[std::size_t(index)].width();
    return width;
}

double rowHeight(const ReactionStickerRows::Row& row, const std::vector<QSizeF>& sizes)
{
    double height = 0;
    for (const auto* side : {&row.left, &row.right})
        for (int index : *side)
            height = std::max(height, sizes[std::size_t(index)].height());
    return height;
}

struct Sides {
    std::vector<int> left;
    std::vector<int> right;
};

Sides split(std::size_t count, int leftCount)
{
    Sides sides;
    const int n = int(count);
    // A negative count puts every sticker on the right, one beyond the end puts them all on the
    // left.
    const int l = std::clamp(leftCount, 0, n);
    for (int i = 0; i < n; ++i)
        (i < l ? sides.left : sides.right).push_back(i);
    return sides;
}

double total(const Sides& sides, const std::vector<QSizeF>& sizes, double gap, double centerGap)
{
    double width = listWidth(sides.left, sizes, gap) + listWidth(sides.right, sizes, gap);
    // The centre gap counts only between two groups: 34 and 34 on the left, 23 on the right, gaps
    // 2 and 6 give 70 + 23 + 6 = 99.
    if (!sides.left.empty() && !sides.right.empty()) width += centerGap;
    return width;
}

} // namespace

std::vector<ReactionStickerRows::Row> ReactionStickerRows::wrap(const std::vector<int>& indices, Side side,
                                                                const std::vector<QSizeF>& sizes, double gap,
                                                                double width)
{
    std::vector<Row> rows;
    std::vector<int> current;
    double currentWidth = 0;
    const auto close = [&] {
        Row row;
        (side == Side::left ? row.left : row.right) = std::move(current);
        rows.push_back(std::move(row));
        // A moved-from vector has no promised content, so it is cleared before the next row fills
        // it.
        current.clear();
        currentWidth = 0;
    };
    for (int index : indices) {
        const double w = sizes[std::size_t(index)].width();
        // With width 100, gap 2 and stickers of 34, two take 70 and the third would reach 106, so
        // it opens a new row.
        if (!current.empty() && currentWidth + gap + w > width) close();
        currentWidth += current.empty() ? w : gap + w;
        current.push_back(index);
    }
    if (!current.empty()) close();
    return rows;
}

std::vector<ReactionStickerRows::Row> ReactionStickerRows::rows(const std::vector<QSizeF>& sizes, int leftCount,
                                                                double width, double gap, double centerGap)
{
    const Sides sides = split(sizes.size(), leftCount);
    // No stickers in a width of zero or more give one empty row, not an empty list.
    if (width >= total(sides, sizes, gap, centerGap)) return {Row{sides.left, sides.right}};

    std::vector<Row> rows = wrap(sides.left, Side::left, sizes, gap, width);
    std::size_t taken = 0;
    if (!rows.empty()) {
        Row& last = rows.back();
        const double leftWidth = listWidth(last.left, sizes, gap);
        while (taken < sides.right.size()) {
            std::vector<int> candidate = last.right;
            candidate.push_back(sides.right[taken]);
            // Stops at the first right sticker that does not fit, even if a later one is narrower,
            // which keeps them in order.
            if (leftWidth + centerGap + listWidth(candidate, sizes, gap) > width) break;
            last.right = std::move(candidate);
            ++taken;
        }
    }
    const std::vector<int> rest(sides.right.begin() + std::ptrdiff_t(taken), sides.right.end());
    for (Row& row : wrap(rest, Side::right, sizes, gap, width))
        rows.push_back(std::move(row));
    return rows;
}

double ReactionStickerRows::singleRowWidth(const std::vector<QSizeF>& sizes) const
{
    // Uses the same sum as the test in rows(), so this width passes it exactly, with no rounding
    // difference.
    return total(split(sizes.size(), leftCount), sizes, gap, centerGap);
}

QSizeF ReactionStickerRows::sizeThatFits(const std::vector<QSizeF>& sizes, std::optional<double> proposedWidth) const
{
    double width = proposedWidth && std::isfinite(*proposedWidth) ? *proposedWidth : singleRowWidth(sizes);
    for (const QSizeF& size : sizes)
        width = std::max(width, size.width());
    const std::vector<Row> laid = rows(sizes, leftCount, width, gap, centerGap);
    // The gap between stickers also separates rows: two rows 34 high take 70.
    double height = gap * double(laid.size() - 1);
    for (const Row& row : laid)
        height += rowHeight(row, sizes);
    // The width returned is the one on offer, not the part the stickers fill.
    return {width, height};
}

// Corners are stored by sticker index, whatever row it lands in. Each sticker is centred in its
// row's height: one 23 high in a row of 34 sits 5.5 down.
std::vector<QPointF> ReactionStickerRows::place(const std::vector<QSizeF>& sizes, double width) const
{
    std::vector<QPointF> corners(sizes.size());
    double y = 0;
    for (const Row& row : rows(sizes, leftCount, width, gap, centerGap)) {
        const double height = rowHeight(row, sizes);
        double x = 0;
        for (int index : row.left) {
            const QSizeF& s = sizes[std::size_t(index)];
            corners[std::size_t(index)] = {x, y + (height - s.height()) / 2};
            x += s.width() + gap;
        }
        x = width - listWidth(row.right, sizes, gap);
        for (int index : row.right) {
            const QSizeF& s = sizes[std::size_t(index)];
            corners[std::size_t(index)] = {x, y + (height - s.height()) / 2};
            x += s.width() + gap;
        }
        y += height + gap;
    }
    return corners;
}

} // namespace zelvo
