#pragma once

// One tick, or two whose second starts on the first, on a 14 by 12 grid scaled to the item. Every
// bubble carries one, so it is a single item painted once and kept as a picture, rather than a
// shape of several paths whose geometry is bound anew in each row.

#include "ZelvoChat/Build/CachedFramesItem.h"

#include <QColor>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class MessageReceiptMark : public zelvo::CachedFramesItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool doubleTick READ doubleTick WRITE setDoubleTick NOTIFY doubleTickChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Drawn in the read tint (the colour says which; this says why, for the views that ask).
    Q_PROPERTY(bool tinted READ tinted WRITE setTinted NOTIFY tintedChanged)

public:
    explicit MessageReceiptMark(QQuickItem* parent = nullptr);

    bool doubleTick() const { return doubleTick_; }
    void setDoubleTick(bool doubleTick);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    bool tinted() const { return tinted_; }
    void setTinted(bool tinted);

Q_SIGNALS:
    void doubleTickChanged();
    void colorChanged();
    void tintedChanged();

protected:
    int frameCount() const override { return 1; }
    int currentFrame() const override { return 0; }
    void paintFrame(QPainter& painter, int frame) const override;

private:
    bool doubleTick_ = false;
    QColor color_ = Qt::white;
    bool tinted_ = false;
};

} // namespace zelvo
