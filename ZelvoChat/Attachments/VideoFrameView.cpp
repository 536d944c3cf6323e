#include "ZelvoChat/Attachments/VideoFrameView.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <memory>

namespace zelvo {

VideoFrameView::VideoFrameView(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void VideoFrameView::show(const QImage& frame)
{
    const bool had = hasFrame();
    frame_ = frame;
    fresh_ = true;
    update();
    if (had != hasFrame()) Q_EMIT frameChanged();
}

namespace {

// The shown frame's texture, kept by the node: it goes with the scene, on the render thread.
struct FrameNode : QSGNode {
    std::unique_ptr<QSGTexture> texture;
    QSGImageNode* image = nullptr;
};

} // namespace

QSGNode* VideoFrameView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<FrameNode*>(old);
    if (frame_.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new FrameNode;
        node->image = window()->createImageNode();
        node->image->setOwnsTexture(false);
        node->image->setFiltering(QSGTexture::Linear);
        node->appendChildNode(node->image);
        fresh_ = true;
    }
    if (fresh_) {
        std::unique_ptr<QSGTexture> texture(window()->createTextureFromImage(frame_));
        node->image->setTexture(texture.get());
        node->texture = std::move(texture);
        fresh_ = false;
    }
    const QSizeF fitted = QSizeF(frame_.size()).scaled(size(), Qt::KeepAspectRatio);
    node->image->setRect(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted));
    return node;
}

} // namespace zelvo

#include "moc_VideoFrameView.cpp"
