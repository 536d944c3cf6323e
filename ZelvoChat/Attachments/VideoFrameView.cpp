/*
 * Keeps the last image given to show() and draws it as one textured node of the scene graph. The
 * item's side stores the image and marks it fresh; updatePaintNode(), called on the render thread
 * while the item's thread is blocked, makes a texture only for a fresh image and otherwise just
 * places the rectangles again.
 */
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
    // The old state is noted before the swap, so that each signal goes out only on a real change
    // and its listeners already read the new frame.
    const bool had = hasFrame();
    const QSize size = frame_.size();
    frame_ = frame;
    fresh_ = true;
    update();
    if (had != hasFrame()) Q_EMIT frameChanged();
    if (size != frame_.size()) Q_EMIT frameSizeChanged();
}

void VideoFrameView::setFillsItem(bool fills)
{
    if (fills_ == fills) return;
    fills_ = fills;
    update();
    Q_EMIT fillsItemChanged();
}

QRectF VideoFrameView::pictureRect() const
{
    if (frame_.isNull()) return {};
    if (fills_) return QRectF(0, 0, width(), height());
    // A 1920 × 1080 picture in a 400 × 400 item becomes 400 × 225, placed at y = 87.5.
    const QSizeF fitted = QSizeF(frame_.size()).scaled(size(), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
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
        // The FrameNode's unique_ptr owns the texture; were the image node to own it too, it would
        // be deleted twice.
        node->image->setOwnsTexture(false);
        node->image->setFiltering(QSGTexture::Linear);
        node->appendChildNode(node->image);
        // A new node has no texture yet, even when this frame was already drawn by an earlier
        // node.
        fresh_ = true;
    }
    if (fresh_) {
        std::unique_ptr<QSGTexture> texture(window()->createTextureFromImage(frame_));
        // The node gets the new texture before the assignment below frees the old one, so it never
        // points at a deleted texture.
        node->image->setTexture(texture.get());
        node->texture = std::move(texture);
        fresh_ = false;
    }
    node->image->setRect(pictureRect());
    // Filling: the middle of the picture in the item's proportions, the edges beyond it cut.
    const QSizeF kept = fills_ ? size().scaled(frame_.size(), Qt::KeepAspectRatio) : QSizeF(frame_.size());
    node->image->setSourceRect(
        QRectF(QPointF((frame_.width() - kept.width()) / 2, (frame_.height() - kept.height()) / 2), kept));
    return node;
}

} // namespace zelvo

#include "moc_VideoFrameView.cpp"
