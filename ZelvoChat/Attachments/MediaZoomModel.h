#pragma once

// A picture's committed zoom as the views read it: its scale and offset, whether a step in or out
// is left, the steps themselves and the way back to the whole picture. The photo viewer and a
// shared screen's tile each build their gestures on one; the rules are `MediaZoom`'s. Main thread.

#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

#include "ZelvoChat/Attachments/MediaZoom.h"

namespace zelvo {

class MediaZoomModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The zoom of the photo viewer or of a shared screen")
    Q_PROPERTY(double scale READ scale NOTIFY changed)
    Q_PROPERTY(QPointF offset READ offset NOTIFY changed)
    Q_PROPERTY(bool canZoomIn READ canZoomIn NOTIFY changed)
    Q_PROPERTY(bool canZoomOut READ canZoomOut NOTIFY changed)

public:
    using QObject::QObject;

    double scale() const { return zoom_.scale; }
    QPointF offset() const { return zoom_.offset; }
    bool canZoomIn() const { return zoom_.scale < MediaZoom::maximum; }
    bool canZoomOut() const { return zoom_.scale > MediaZoom::minimum; }
    const MediaZoom& zoom() const { return zoom_; }

    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    // Back to the whole picture.
    Q_INVOKABLE void reset() { set({}); }

Q_SIGNALS:
    void changed();

protected:
    // Commits `next`, told only when it differs; true when it did.
    bool set(const MediaZoom& next);

private:
    MediaZoom zoom_;
};

} // namespace zelvo
