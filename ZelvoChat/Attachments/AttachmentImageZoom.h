#pragma once

// The photo viewer's zoom: the committed scale and offset, the menu's steps in and out and back
// to the whole picture, the double click, the end of a pinch or a drag and the wheel; and what a
// running pinch and drag draw. Owned by the viewer, which starts each photo unzoomed. Main thread.

#include <QPointF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include "ZelvoChat/Attachments/MediaZoomModel.h"

namespace zelvo {

// The committed zoom, its steps and the way back are the base's; a running pinch and drag are
// drawn through liveScale() and liveOffset().
class AttachmentImageZoom : public zelvo::MediaZoomModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the photo viewer")

public:
    using MediaZoomModel::MediaZoomModel;

    // Unzoomed: twice around the centre; zoomed: back to the whole picture.
    Q_INVOKABLE void toggle(QSizeF content, QSizeF view);
    Q_INVOKABLE void pinchFinished(double magnification, QSizeF content, QSizeF view);
    Q_INVOKABLE void dragFinished(QPointF translation, QSizeF content, QSizeF view);
    // A wheel turn of `amount` (lines, or pixels when `precise`) over `point` of the view.
    Q_INVOKABLE void wheel(double amount, bool precise, QPointF point, QSizeF content, QSizeF view);
    Q_INVOKABLE static QSizeF fittedSize(QSizeF picture, QSizeF view) { return MediaZoom::fitted(picture, view); }
    // What a running pinch and drag draw, from the committed zoom the view passes (so that its
    // bindings follow it).
    Q_INVOKABLE static double liveScale(double scale, double magnification)
    {
        return MediaZoom{.scale = scale}.liveScale(magnification);
    }
    Q_INVOKABLE static QPointF liveOffset(double scale, QPointF offset, double magnification, QPointF translation,
                                          QSizeF content, QSizeF view)
    {
        return MediaZoom{.scale = scale, .offset = offset}.liveOffset(magnification, translation, content, view);
    }
};

} // namespace zelvo
