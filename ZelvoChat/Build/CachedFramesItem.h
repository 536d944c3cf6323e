#pragma once

// A small animated drawing that shows one of a fixed set of frames, each painted once and kept as
// textures: a step of the animation then only swaps the textures the scene shows, so no path is
// filled or stroked again, no picture uploaded again, and the software renderer repaints just
// the pieces of this item that change. The frames are painted again only when the size, the
// screen's pixel ratio or the drawing's content changes. Subclasses say how many frames there
// are, which one shows, which rectangles of the item hold the drawing (the pieces; the whole item
// unless said), and paint one frame on demand (on the render thread, while the item's thread
// waits). A drawing that looks the same in every item of its kind names itself (`sharedFrames`):
// its frames are then painted once for the whole process, for each size and pixel ratio, and
// every item and every restart takes the kept pictures.

#include <QList>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace zelvo {

class CachedFramesItem : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit CachedFramesItem(QQuickItem* parent = nullptr);

protected:
    virtual int frameCount() const = 0;
    virtual int currentFrame() const = 0;
    // The rectangles of the item the drawing lies in; nothing outside them shows.
    virtual QList<QRectF> pieces() const { return {boundingRect()}; }
    // Paints `frame` in item coordinates on a transparent picture (clipped to one piece).
    virtual void paintFrame(QPainter& painter, int frame) const = 0;
    // The name under which the frames are kept for every item of this kind; none: this item's own.
    virtual const char* sharedFrames() const { return nullptr; }
    // The drawing changed: every kept frame is painted again when next shown.
    void invalidateFrames();
    // The shown frame changed.
    void showFrame() { update(); }

    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    int revision_ = 0;
};

} // namespace zelvo
