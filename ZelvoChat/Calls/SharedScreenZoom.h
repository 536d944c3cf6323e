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

#include "ZelvoChat/Attachments/MediaZoomModel.h"

namespace zelvo {

// The committed scale and offset, the buttons' steps and the way back are the base's.
class SharedScreenZoom : public zelvo::MediaZoomModel {
    Q_OBJECT
    QML_ELEMENT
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
    using MediaZoomModel::MediaZoomModel;

    QString percentText() const;
    QSizeF view() const { return view_; }
    void setView(QSizeF view);
    QSizeF content() const { return content_; }
    void setContent(QSizeF content);
    double magnification() const { return magnification_; }
    void setMagnification(double magnification);
    QPointF translation() const { return translation_; }
    void setTranslation(QPointF translation);
    double liveScale() const { return zoom().liveScale(magnification_); }
    QPointF liveOffset() const { return zoom().liveOffset(magnification_, translation_, content_, view_); }

    // One wheel step of `factor` around `anchor` (view coordinates).
    Q_INVOKABLE void wheel(double factor, QPointF anchor);
    // The pinch ended at `magnification`, the drag at `translation`: both are committed and the
    // gesture's own values go back to none.
    Q_INVOKABLE void endPinch(double magnification);
    Q_INVOKABLE void endDrag(QPointF translation);

private:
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
