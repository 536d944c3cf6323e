#pragma once

// Hangs the reaction stickers of a message on its bubble: the stickers (this item's child items,
// in order, the first `leftCount` of them on the left) are placed in rows by ReactionStickerRows,
// with a margin of 4 points on either side, and the item places itself as the sticker row of a
// MessageWithReactionStickers container around the bubble: `overlap` points over the bubble's
// lower edge, starting at the container's leading edge, as wide as the stickers want up to the
// width on offer.

#include "ZelvoChat/Bubble/ReactionStickerRows.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class ReactionStickersLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int leftCount READ leftCount WRITE setLeftCount NOTIFY geometryInputsChanged)
    Q_PROPERTY(bool outgoing READ outgoing WRITE setOutgoing NOTIFY geometryInputsChanged)
    // The bubble's frame in the parent's coordinates.
    Q_PROPERTY(QRectF bubbleRect READ bubble WRITE setBubble NOTIFY geometryInputsChanged)
    // The room the container may take in the parent, from its left edge.
    Q_PROPERTY(double availableLeft READ availableLeft WRITE setAvailableLeft NOTIFY geometryInputsChanged)
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY geometryInputsChanged)
    Q_PROPERTY(double overlap READ overlap WRITE setOverlap NOTIFY geometryInputsChanged)
    Q_PROPERTY(double bottomClearance READ bottomClearance WRITE setBottomClearance NOTIFY geometryInputsChanged)
    // The container's height: the bubble, the stickers under it and the clearance.
    Q_PROPERTY(double containerHeight READ containerHeight NOTIFY containerHeightChanged)

public:
    static constexpr double margin = 4;

    explicit ReactionStickersLayout(QQuickItem* parent = nullptr);
    ~ReactionStickersLayout() override;

    int leftCount() const { return rows_.leftCount; }
    void setLeftCount(int count);
    bool outgoing() const { return outgoing_; }
    void setOutgoing(bool outgoing);
    QRectF bubble() const { return bubble_; }
    void setBubble(const QRectF& bubble);
    double availableLeft() const { return availableLeft_; }
    void setAvailableLeft(double left);
    double availableWidth() const { return availableWidth_; }
    void setAvailableWidth(double width);
    double overlap() const { return overlap_; }
    void setOverlap(double overlap);
    double bottomClearance() const { return bottomClearance_; }
    void setBottomClearance(double clearance);
    double containerHeight() const { return containerHeight_; }

    // The stickers' sizes, in child order.
    std::vector<QSizeF> stickerSizes() const;

Q_SIGNALS:
    void geometryInputsChanged();
    void containerHeightChanged();

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    struct Frame {
        std::vector<QSizeF> sizes;
        double rowsWidth = 0;
        QRectF rows;
        double containerHeight = 0;
    };
    std::vector<QQuickItem*> stickers() const;
    Frame measure() const;
    void inputsChanged();
    void relayout();

    ReactionStickerRows rows_;
    bool outgoing_ = false;
    QRectF bubble_;
    double availableLeft_ = 0;
    double availableWidth_ = 0;
    double overlap_ = 16;
    double bottomClearance_ = 8;
    double containerHeight_ = 0;
};

} // namespace zelvo
