#include "ZelvoChat/Build/CachedFramesItem.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace zelvo {

namespace {

// One piece of the drawing: its node and its textures, one per frame, made as they first show.
struct Piece {
    QSGImageNode* image = nullptr;
    QRectF rect;
    QSize pixels;
    std::vector<std::unique_ptr<QSGTexture>> textures;
};

// Holds the textures, so they end with the scene graph's node, on its own thread.
class FramesNode : public QSGNode {
public:
    std::vector<Piece> pieces;
    double ratio = 0;
    int revision = -1;
};

// The pictures of the drawings that name themselves, one per frame, for each piece, item size
// and ratio. Render threads of several windows may paint at once.
struct SharedPictures {
    // The name, the piece, the item's size and the ratio.
    using Key = std::tuple<std::string, int, double, double, double>;
    std::mutex mutex;
    std::map<Key, std::vector<QImage>> pictures;
};

SharedPictures& sharedPictures()
{
    static auto* kept = new SharedPictures;
    return *kept;
}

} // namespace

CachedFramesItem::CachedFramesItem(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void CachedFramesItem::invalidateFrames()
{
    ++revision_;
    update();
}

void CachedFramesItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) invalidateFrames();
}

QSGNode* CachedFramesItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<FramesNode*>(old);
    const int count = frameCount();
    if (count <= 0 || !window() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    const double ratio = window()->effectiveDevicePixelRatio();
    if (!node) node = new FramesNode;
    if (node->revision != revision_ || node->ratio != ratio) {
        node->removeAllChildNodes();
        for (Piece& piece : node->pieces)
            delete piece.image;
        node->pieces.clear();
        for (const QRectF& rect : pieces()) {
            const QSize pixels(int(std::ceil(rect.width() * ratio)), int(std::ceil(rect.height() * ratio)));
            if (pixels.isEmpty()) continue;
            Piece& piece = node->pieces.emplace_back();
            piece.rect = QRectF(rect.topLeft(), QSizeF(pixels) / ratio);
            piece.pixels = pixels;
            piece.textures.resize(std::size_t(count));
            piece.image = window()->createImageNode();
            piece.image->setFiltering(QSGTexture::Linear);
            piece.image->setRect(piece.rect);
            piece.image->setSourceRect(QRectF(QPointF(0, 0), QSizeF(pixels)));
        }
        node->revision = revision_;
        node->ratio = ratio;
    }
    const int frame = std::clamp(currentFrame(), 0, count - 1);
    for (Piece& piece : node->pieces) {
        std::unique_ptr<QSGTexture>& texture = piece.textures[std::size_t(frame)];
        if (!texture) {
            const auto paint = [&] {
                QImage picture(piece.pixels, QImage::Format_ARGB32_Premultiplied);
                picture.fill(Qt::transparent);
                picture.setDevicePixelRatio(ratio);
                QPainter painter(&picture);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.translate(-piece.rect.topLeft());
                painter.setClipRect(piece.rect);
                paintFrame(painter, frame);
                painter.end();
                return picture;
            };
            QImage picture;
            if (const char* name = sharedFrames()) {
                SharedPictures& kept = sharedPictures();
                const std::lock_guard lock(kept.mutex);
                std::vector<QImage>& frames =
                    kept.pictures[{name, int(&piece - node->pieces.data()), width(), height(), ratio}];
                frames.resize(std::size_t(count));
                if (frames[std::size_t(frame)].isNull()) frames[std::size_t(frame)] = paint();
                picture = frames[std::size_t(frame)];
            } else {
                picture = paint();
            }
            texture.reset(window()->createTextureFromImage(picture));
        }
        piece.image->setTexture(texture.get());
        // Into the scene only with its texture: the renderer reads it as the node arrives.
        if (!piece.image->parent()) node->appendChildNode(piece.image);
    }
    return node;
}

} // namespace zelvo

#include "moc_CachedFramesItem.cpp"
