#pragma once

// The rounded background of a bubble as its look says: a white backing under a blue, the fill,
// and the bottom sheen of a permanent message. Painted once per size and look and kept as a
// picture, so a frame that redraws over it (the marching dots of its outline, a hover) only
// copies it.

#include "ZelvoChat/Bubble/BubbleLook.h"
#include "ZelvoChat/Build/CachedFramesItem.h"

#include <QtQml/qqmlregistration.h>

namespace zelvo {

class BubbleFillPicture : public zelvo::CachedFramesItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelvo::BubbleLook look READ look WRITE setLook NOTIFY lookChanged)

public:
    explicit BubbleFillPicture(QQuickItem* parent = nullptr);

    BubbleLook look() const { return look_; }
    void setLook(const BubbleLook& look);
    // Inside the rounded shape: a bubble's clicks stop at its corners.
    bool contains(const QPointF& point) const override;

Q_SIGNALS:
    void lookChanged();

protected:
    int frameCount() const override { return 1; }
    int currentFrame() const override { return 0; }
    void paintFrame(QPainter& painter, int frame) const override;

private:
    BubbleLook look_;
};

} // namespace zelvo
