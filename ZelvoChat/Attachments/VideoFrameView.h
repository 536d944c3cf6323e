#pragma once

// Draws the newest frame of a video handed to it with its proportions kept: fitted into the item,
// or filling it with the picture's overflowing edges cut.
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
    Q_PROPERTY(bool fillsItem READ fillsItem WRITE setFillsItem NOTIFY fillsItemChanged)
    // The shown picture's size in pixels; empty without a picture.
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged)

public:
    explicit VideoFrameView(QQuickItem* parent = nullptr);

    void show(const QImage& frame);
    bool hasFrame() const { return !frame_.isNull(); }
    const QImage& frame() const { return frame_; }
    QSize frameSize() const { return frame_.size(); }
    bool fillsItem() const { return fills_; }
    void setFillsItem(bool fills);
    // Where the picture is drawn in the item: the whole item when it fills it.
    QRectF pictureRect() const;

Q_SIGNALS:
    void frameChanged();
    void frameSizeChanged();
    void fillsItemChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    QImage frame_;
    bool fresh_ = false;
    bool fills_ = false;
};

} // namespace zelvo
