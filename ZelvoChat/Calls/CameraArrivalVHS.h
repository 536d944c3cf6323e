#pragma once

// The camera arrival effect over a tile's picture: the blue screen that clears and the flickering
// scan lines with their bright streaks, fading out by the fourth second, redrawn at most 24 times a
// second. Where the effect has a copy of the picture it draws it in slices pushed sideways by the
// tracking bands; without one the tile's own picture shows through once the blue has cleared.
// The copy comes through the item's own sink, which the room feeds like any output of the camera.

#include <QElapsedTimer>
#include <QImage>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

#include "ZelvoChat/Calls/CameraArrivalEffect.h"

namespace zelvo {

class CameraArrivalVHS : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // How long ago the camera came, in seconds, when the item was made.
    Q_PROPERTY(double startedAgo READ startedAgo WRITE setStartedAgo NOTIFY startedAgoChanged)
    Q_PROPERTY(bool finished READ finished NOTIFY finishedChanged)
    // Where the room hands the camera's pictures, as to a VideoOutput.
    Q_PROPERTY(QVideoSink* videoSink READ videoSink CONSTANT)

public:
    explicit CameraArrivalVHS(QQuickItem* parent = nullptr);

    double startedAgo() const { return startedAgo_; }
    void setStartedAgo(double seconds);
    bool finished() const { return finished_; }
    QVideoSink* videoSink() { return &sink_; }
    // The copy of the picture drawn in slices; null until a frame was taken.
    QImage picture() const { return frames_.latest(); }

    void paint(QPainter* painter) override;
    // The effect at `t` seconds on a canvas of `size`, over `picture` when there is one.
    static void draw(QPainter& painter, const QSizeF& size, double t, const QImage& picture);

Q_SIGNALS:
    void startedAgoChanged();
    void finishedChanged();

private:
    double now() const;
    void tick();

    double startedAgo_ = 0;
    bool finished_ = false;
    QElapsedTimer shown_;
    QTimer redraws_;
    QVideoSink sink_;
    CameraArrivalFrames frames_;
};

} // namespace zelvo
