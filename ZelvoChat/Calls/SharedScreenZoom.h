#pragma once

// The zoom of a shared screen as its tile keeps it: the steps of its buttons, the percentage
// between them, the wheel's steps around the pointer, a pinch and a drag when they end, and what
// the picture draws while they run. Each tile of a share keeps its own; the rules are `MediaZoom`'s.

#include <QObject>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ZelvoChat/Attachments/MediaZoom.h"

namespace zelvo {

class SharedScreenZoom : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double scale READ scale NOTIFY changed)
    Q_PROPERTY(QPointF offset READ offset NOTIFY changed)
    Q_PROPERTY(bool canZoomIn READ canZoomIn NOTIFY changed)
    Q_PROPERTY(bool canZoomOut READ canZoomOut NOTIFY changed)
    // « 150 % »: the scale in whole percents.
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    // What the view lays out: the view's size, the picture fitted into it at scale 1, and the
    // pinch and the drag while they run (1 and none otherwise).
    Q_PROPERTY(QSizeF view READ view WRITE setView NOTIFY changed)
    Q_PROPERTY(QSizeF content READ content WRITE setContent NOTIFY changed)
    Q_PROPERTY(double magnification READ magnification WRITE setMagnification NOTIFY changed)
    Q_PROPERTY(QPointF translation READ translation WRITE setTranslation NOTIFY changed)
    // What the picture draws now, its gestures included.
    Q_PROPERTY(double liveScale READ liveScale NOTIFY changed)
    Q_PROPERTY(QPointF liveOffset READ liveOffset NOTIFY changed)

public:
    using QObject::QObject;

    double scale() const { return zoom_.scale; }
    QPointF offset() const { return zoom_.offset; }
    bool canZoomIn() const { return zoom_.scale < MediaZoom::maximum; }
    bool canZoomOut() const { return zoom_.scale > MediaZoom::minimum; }
    QString percentText() const;
    const MediaZoom& zoom() const { return zoom_; }
    QSizeF view() const { return view_; }
    void setView(QSizeF view);
    QSizeF content() const { return content_; }
    void setContent(QSizeF content);
    double magnification() const { return magnification_; }
    void setMagnification(double magnification);
    QPointF translation() const { return translation_; }
    void setTranslation(QPointF translation);
    double liveScale() const { return zoom_.liveScale(magnification_); }
    QPointF liveOffset() const { return zoom_.liveOffset(magnification_, translation_, content_, view_); }

    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    Q_INVOKABLE void reset();
    // One wheel step of `factor` around `anchor` (view coordinates).
    Q_INVOKABLE void wheel(double factor, QPointF anchor);
    // The pinch ended at `magnification`, the drag at `translation`: both are committed and the
    // gesture's own values go back to none.
    Q_INVOKABLE void endPinch(double magnification);
    Q_INVOKABLE void endDrag(QPointF translation);

Q_SIGNALS:
    void changed();

private:
    void set(const MediaZoom& next);

    MediaZoom zoom_;
    QSizeF view_;
    QSizeF content_;
    double magnification_ = 1;
    QPointF translation_;
};

// The wheel over a zoomable picture: each vertical step over the item, while it is enabled and
// shown, is `zoomed` with its factor and where the pointer stands; other wheel events go on to
// what lies below. It takes no clicks.
class MediaWheel : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit MediaWheel(QQuickItem* parent = nullptr);

    // The factor of a wheel step: its pixel delta when the device scrolls precisely (a trackpad),
    // else its lines (120 eighths of a degree each); none for a step with no vertical movement.
    static std::optional<double> factorOf(QPoint pixelDelta, QPoint angleDelta);

Q_SIGNALS:
    void zoomed(double factor, QPointF point);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace zelvo
