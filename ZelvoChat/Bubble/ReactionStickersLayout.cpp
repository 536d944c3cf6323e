/*
 * Keeps the item's frame and its stickers' places in step with the bubble and the room on offer.
 * Changed inputs and child signals lead to relayout, which measures at once to publish the
 * container height and then asks for a polish. updatePolish measures again and is where geometry
 * is applied, while measure itself changes nothing.
 */
#include "ZelvoChat/Bubble/ReactionStickersLayout.h"

#include "ZelvoChat/Bubble/MessageWithReactionStickers.h"

#include <algorithm>

namespace zelvo {

ReactionStickersLayout::ReactionStickersLayout(QQuickItem* parent) : QQuickItem(parent)
{
    rows_.gap = 2;
    rows_.centerGap = 6;
}

// The height is updated first, so handlers of geometryInputsChanged already read the new
// containerHeight.
void ReactionStickersLayout::inputsChanged()
{
    relayout();
    Q_EMIT geometryInputsChanged();
}

void ReactionStickersLayout::relayout()
{
    // The height is known at once, before the next frame's polish: the row around the bubble
    // takes its height in the same frame as the stickers appear.
    const Frame frame = measure();
    if (frame.containerHeight != containerHeight_) {
        containerHeight_ = frame.containerHeight;
        Q_EMIT containerHeightChanged();
    }
    // Polishes even when the height is unchanged, since stickers may still have to move sideways.
    polish();
}

void ReactionStickersLayout::setLeftCount(int count)
{
    if (count == rows_.leftCount) return;
    // Stored as given and clamped when the rows are split, so it may be set before the children
    // exist.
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
    // QRectF compares approximately, so a difference the size of a rounding error causes no
    // relayout.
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

// Hidden children are skipped, so leftCount counts the shown stickers only.
std::vector<QQuickItem*> ReactionStickersLayout::stickers() const
{
    std::vector<QQuickItem*> shown;
    for (QQuickItem* child : childItems())
        // A repeater among the children takes no room.
        if (child->isVisible() && (child->implicitWidth() > 0 || child->implicitHeight() > 0)) shown.push_back(child);
    return shown;
}

// Reads implicit sizes because updatePolish sets the actual ones; reading those back would feed
// the layout its own result.
std::vector<QSizeF> ReactionStickersLayout::stickerSizes() const
{
    std::vector<QSizeF> sizes;
    for (QQuickItem* sticker : stickers())
        sizes.emplace_back(sticker->implicitWidth(), sticker->implicitHeight());
    return sizes;
}

ReactionStickersLayout::~ReactionStickersLayout()
{
    // The item's own destruction hides and removes its children: their signals must not reach a
    // layout already half gone.
    for (QQuickItem* child : childItems())
        disconnect(child, nullptr, this, nullptr);
}

void ReactionStickersLayout::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemChildAddedChange) {
        QQuickItem* child = value.item;
        connect(child, &QQuickItem::implicitWidthChanged, this, &ReactionStickersLayout::relayout);
        connect(child, &QQuickItem::implicitHeightChanged, this, &ReactionStickersLayout::relayout);
        connect(child, &QQuickItem::visibleChanged, this, &ReactionStickersLayout::relayout);
        relayout();
    } else if (change == ItemChildRemovedChange) {
        // Otherwise a child moved to another parent would go on triggering relayouts here.
        disconnect(value.item, nullptr, this, nullptr);
        relayout();
    }
    QQuickItem::itemChange(change, value);
}

// Works in order: the container's width from the ideal row width, the row height at that width,
// then the row frame and total height.
ReactionStickersLayout::Frame ReactionStickersLayout::measure() const
{
    Frame frame;
    frame.sizes = stickerSizes();
    // The container around the bubble, which the rows span.
    MessageWithReactionStickers container{.outgoing = outgoing_, .overlap = overlap_, .bottomClearance = 0};
    MessageWithReactionStickers::Measures measures;
    measures.bubble = bubble_.size();
    measures.rowIdealWidth = rows_.singleRowWidth(frame.sizes) + 2 * margin;
    const double containerWidth = container.width(availableWidth_, measures);
    frame.rowsWidth = std::max(0.0, containerWidth - 2 * margin);
    const QSizeF fitted = rows_.sizeThatFits(frame.sizes, frame.rowsWidth);
    // A sticker wider than the room widens the rows: a container of 30 leaves 22, but a sticker of
    // 34 makes it 34. place must get this same width to break the rows as measured.
    frame.rowsWidth = std::max(frame.rowsWidth, fitted.width());
    measures.rowHeight = fitted.height();
    double left = outgoing_ ? bubble_.right() - containerWidth : bubble_.left();
    // The inner max keeps the upper bound from falling below the lower, which std::clamp requires.
    // With left 10, room 200 and a container of 240 both bounds are 10, so it starts at the left
    // edge and runs over on the right.
    left =
        std::clamp(left, availableLeft_, std::max(availableLeft_, availableLeft_ + availableWidth_ - containerWidth));
    frame.rows = container.rowFrame(QRectF(left, bubble_.top(), containerWidth, 0), measures);
    // Set only now, so that rowFrame is asked with a clearance of 0 and just the height gets the
    // real one.
    container.bottomClearance = bottomClearance_;
    // Without stickers the container is exactly as high as the bubble, with no clearance added.
    frame.containerHeight = frame.sizes.empty() ? bubble_.height() : container.height(measures);
    return frame;
}

void ReactionStickersLayout::updatePolish()
{
    // Items and measured sizes are matched by index, so both must come from the same children in
    // the same order.
    const std::vector<QQuickItem*> items = stickers();
    const Frame frame = measure();
    setPosition(frame.rows.topLeft());
    setSize(frame.rows.size());
    const std::vector<QPointF> corners = rows_.place(frame.sizes, frame.rowsWidth);
    for (std::size_t i = 0; i < items.size() && i < corners.size(); ++i) {
        // Corners are relative to the rows, which begin one margin inside this item.
        items[i]->setPosition(corners[i] + QPointF(margin, 0));
        items[i]->setSize(frame.sizes[i]);
    }
}

} // namespace zelvo

#include "moc_ReactionStickersLayout.cpp"
