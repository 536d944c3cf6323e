#pragma once

// The content of a portrait tile: the participant's video, filling the tile and panned so that the
// largest face stays in view. The room hands the camera's pictures to this item's sink as to any
// output of the camera; the view places its own video output at `contentSize` and `offset`.

#include <QMutex>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include "ZelvoChat/Calls/PortraitFaceRenderer.h"

namespace zelvo {

class FloatingPortraitVideo : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVideoSink* videoSink READ videoSink CONSTANT)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)
    // The video's size and its offset from the tile's centre (rightwards, downwards).
    Q_PROPERTY(QSizeF contentSize READ contentSize NOTIFY layoutChanged)
    Q_PROPERTY(QPointF offset READ offset NOTIFY layoutChanged)
    // The latest sample: the frame's shape and where the face is, from the frame's top-left.
    Q_PROPERTY(double aspect READ aspect NOTIFY layoutChanged)
    Q_PROPERTY(QPointF center READ center NOTIFY layoutChanged)

public:
    explicit FloatingPortraitVideo(QQuickItem* parent = nullptr);
    ~FloatingPortraitVideo() override;

    QVideoSink* videoSink() { return &sink_; }
    bool mirrored() const { return mirrored_; }
    void setMirrored(bool mirrored);
    QSizeF contentSize() const { return layout_.content; }
    QPointF offset() const { return layout_.offset; }
    double aspect() const { return sample_.aspect; }
    QPointF center() const { return sample_.center; }
    // Another camera: its faces are looked for afresh, from the middle.
    Q_INVOKABLE void restart();

Q_SIGNALS:
    void mirroredChanged();
    void layoutChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void relayout();
    std::unique_ptr<PortraitFaceRenderer> makeRenderer();
    // On the GUI thread: the newest sample left by the worker.
    void takeSample();

    QVideoSink sink_;
    bool mirrored_ = false;
    portrait::Sample sample_;
    portrait::Layout layout_;
    // Only the newest sample crosses over: the worker replaces one the GUI thread did not take yet.
    QMutex sampleLock_;
    std::optional<portrait::Sample> pending_;
    std::unique_ptr<PortraitFaceRenderer> renderer_;
};

} // namespace zelvo
