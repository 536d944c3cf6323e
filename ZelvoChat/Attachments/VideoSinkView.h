#pragma once

// A video drawn on any scene graph: a call's pictures, an enlarged attachment. The toolkit's own
// video output draws through graphics shaders, which the software renderer (the one chosen without
// a graphics processor) never runs: every picture came out black there. This view keeps a sink the
// media layer or a media player hands frames to, as it does to that output, and draws the newest
// frame as a plain image, which every renderer draws; a frame of the room's packed RGB is drawn
// from its own memory, without a copy.

#include <QRectF>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

#include "ZelvoChat/Attachments/VideoFrameView.h"

namespace zelvo {

// The base is named in full: the QML type registration reads it so.
class VideoSinkView : public zelvo::VideoFrameView {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVideoSink* videoSink READ videoSink CONSTANT)
    // Where the picture is drawn in the view; empty until the first frame.
    Q_PROPERTY(QRectF contentRect READ contentRect NOTIFY contentRectChanged)

public:
    explicit VideoSinkView(QQuickItem* parent = nullptr);

    // Invokable: a media player given this view as its output asks it for its sink by name.
    Q_INVOKABLE QVideoSink* videoSink() { return &sink_; }
    QRectF contentRect() const { return contentRect_; }

Q_SIGNALS:
    void contentRectChanged();

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void scheduleDrawing();
    void updateContentRect();

    QVideoSink sink_;
    // The newest frame not yet drawn: frames that come faster than the window draws, or while the view
    // is hidden, are skipped.
    QVideoFrame pending_;
    bool hasPending_ = false;
    QRectF contentRect_;
};

} // namespace zelvo
