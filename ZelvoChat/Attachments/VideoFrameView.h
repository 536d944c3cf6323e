#pragma once

// Draws the newest frame of a video handed to it, fitted into the item with its proportions kept.
// A new frame only swaps the texture the scene shows: nothing of the media framework lives here,
// so making or dropping the item costs what any picture does.

#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class VideoFrameView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY frameChanged)

public:
    explicit VideoFrameView(QQuickItem* parent = nullptr);

    void show(const QImage& frame);
    bool hasFrame() const { return !frame_.isNull(); }
    const QImage& frame() const { return frame_; }

Q_SIGNALS:
    void frameChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    QImage frame_;
    bool fresh_ = false;
};

} // namespace zelvo
