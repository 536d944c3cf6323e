#include "ZelvoChat/Bubble/ReactionStickersLayout.h"

#include "ZelvoChat/Bubble/MessageWithReactionStickers.h"

#include <algorithm>

namespace zelvo {

ReactionStickersLayout::ReactionStickersLayout(QQuickItem* parent) : QQuickItem(parent)
{
    rows_.gap = 2;
    rows_.centerGap = 6;
}

void ReactionStickersLayout::inputsChanged()
{
    polish();
    Q_EMIT geometryInputsChanged();
}

void ReactionStickersLayout::setLeftCount(int count)
{
    if (count == rows_.leftCount) return;
    rows_.leftCount = count;
    inputsChanged();
}

void ReactionStickersLayout::setOutgoing(bool outgoing)
{
    if (outgoing == outgoing_) return;
    outgoing_ = outgoing;
    inputsChanged();
}

void ReactionStickersLayout::setBubble(const QRectF& bubble)
{
    if (bubble == bubble_) return;
    bubble_ = bubble;
    inputsChanged();
}

void ReactionStickersLayout::setAvailableLeft(double left)
{
    if (left == availableLeft_) return;
    availableLeft_ = left;
    inputsChanged();
}

void ReactionStickersLayout::setAvailableWidth(double width)
{
    if (width == availableWidth_) return;
    availableWidth_ = width;
    inputsChanged();
}

void ReactionStickersLayout::setOverlap(double overlap)
{
    if (overlap == overlap_) return;
    overlap_ = overlap;
    inputsChanged();
}

void ReactionStickersLayout::setBottomClearance(double clearance)
{
    if (clearance == bottomClearance_) return;
    bottomClearance_ = clearance;
    inputsChanged();
}

std::vector<QQuickItem*> ReactionStickersLayout::stickers() const
{
    std::vector<QQuickItem*> shown;
    for (QQuickItem* child : childItems())
        // A repeater among the children takes no room.
        if (child->isVisible() && (child->implicitWidth() > 0 || child->implicitHeight() > 0)) shown.push_back(child);
    return shown;
}

std::vector<QSizeF> ReactionStickersLayout::stickerSizes() const
{
    std::vector<QSizeF> sizes;
    for (QQuickItem* sticker : stickers())
        sizes.emplace_back(sticker->implicitWidth(), sticker->implicitHeight());
    return sizes;
}

void ReactionStickersLayout::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemChildAddedChange) {
        QQuickItem* child = value.item;
        connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        disconnect(value.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void ReactionStickersLayout::updatePolish()
{
    const std::vector<QQuickItem*> items = stickers();
    const std::vector<QSizeF> sizes = stickerSizes();

    // The container around the bubble, which the rows span.
    MessageWithReactionStickers container{.outgoing = outgoing_, .overlap = overlap_, .bottomClearance = 0};
    MessageWithReactionStickers::Measures measures;
    measures.bubble = bubble_.size();
    measures.rowIdealWidth = rows_.singleRowWidth(sizes) + 2 * margin;
    const double containerWidth = container.width(availableWidth_, measures);
    const double rowsWidth = std::max(0.0, containerWidth - 2 * margin);
    const QSizeF fitted = rows_.sizeThatFits(sizes, rowsWidth);
    measures.rowHeight = fitted.height();
    const double bubbleRight = bubble_.right();
    double left = outgoing_ ? bubbleRight - containerWidth : bubble_.left();
    left =
        std::clamp(left, availableLeft_, std::max(availableLeft_, availableLeft_ + availableWidth_ - containerWidth));
    const QRectF bounds(left, bubble_.top(), containerWidth, 0);
    const QRectF frame = container.rowFrame(bounds, measures);

    setPosition(frame.topLeft());
    setSize({frame.width(), frame.height()});
    const std::vector<QPointF> corners = rows_.place(sizes, std::max(rowsWidth, fitted.width()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i]->setPosition(corners[i] + QPointF(margin, 0));
        items[i]->setSize(sizes[i]);
    }
    container.bottomClearance = bottomClearance_;
    const double height = sizes.empty() ? bubble_.height() : container.height(measures);
    if (height != containerHeight_) {
        containerHeight_ = height;
        Q_EMIT containerHeightChanged();
    }
}

} // namespace zelvo
