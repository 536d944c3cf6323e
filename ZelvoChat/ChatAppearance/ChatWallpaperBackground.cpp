#include "ZelvoChat/ChatAppearance/ChatWallpaperBackground.h"

#include <QCache>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QtConcurrent>

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

namespace {

// The pictures made, by wallpaper and size, weighed in kilobytes: a few windows' worth at a large
// desktop's size. GUI thread only.
QCache<QString, QImage>& madePictures()
{
    static QCache<QString, QImage> pictures(96 * 1024);
    return pictures;
}

QString pictureKey(const WallpaperLayer& layer, QSize pixels, qreal ratio)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6x%7@%8")
        .arg(layer.top.name(QColor::HexArgb), layer.bottom.name(QColor::HexArgb), layer.motif.toString())
        .arg(layer.tile)
        .arg(layer.picture.toString())
        .arg(pixels.width())
        .arg(pixels.height())
        .arg(ratio);
}

// A resource address ("qrc:/…") as the path its reader opens, else the local file.
QString pathOf(const QUrl& url)
{
    if (url.scheme() == u"qrc") return QLatin1Char(':') + url.path();
    return url.toLocalFile();
}

} // namespace

ChatWallpaperBackground::ChatWallpaperBackground(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

ChatWallpaperBackground::~ChatWallpaperBackground()
{
    lifetime_.cancel();
}

void ChatWallpaperBackground::setWallpaper(const WallpaperLayer& wallpaper)
{
    if (wallpaper == wallpaper_) return;
    // Another wallpaper's picture never stands for this one, even for a moment.
    const bool another = wallpaper.top != wallpaper_.top || wallpaper.bottom != wallpaper_.bottom ||
                         wallpaper.motif != wallpaper_.motif || wallpaper.tile != wallpaper_.tile ||
                         wallpaper.picture != wallpaper_.picture || wallpaper.shown != wallpaper_.shown;
    wallpaper_ = wallpaper;
    if (another) show({});
    Q_EMIT wallpaperChanged();
    refresh();
}

QUrl ChatWallpaperBackground::source() const
{
    if (image_.isNull()) return {};
    return wallpaper_.picture.isEmpty() ? wallpaper_.motif : wallpaper_.picture;
}

void ChatWallpaperBackground::geometryChange(const QRectF& next, const QRectF& old)
{
    QQuickItem::geometryChange(next, old);
    if (next.size() != old.size()) refresh();
}

void ChatWallpaperBackground::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) refresh();
}

void ChatWallpaperBackground::refresh()
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (size() * ratio).toSize();
    if (!wallpaper_.shown || pixels.isEmpty()) {
        key_.clear();
        if (!wallpaper_.shown) show({});
        return;
    }
    const QString key = pictureKey(wallpaper_, pixels, ratio);
    if (key == key_) return;
    key_ = key;
    pixels_ = pixels;
    ratio_ = ratio;
    if (const QImage* made = madePictures().object(key)) {
        show(*made);
        return;
    }
    if (!making_) parlume::detach(make());
}

QCoro::Task<void> ChatWallpaperBackground::make()
{
    // One picture at a time: the sizes a window passes through while one is made (dragged larger)
    // are skipped, and the item's latest is made next.
    making_ = true;
    while (!key_.isEmpty()) {
        const QString key = key_;
        const WallpaperLayer layer = wallpaper_;
        const QSize pixels = pixels_;
        const qreal ratio = ratio_;
        const QImage image = co_await parlume::guarded(
            lifetime_.token(), QtConcurrent::run([layer, pixels, ratio] { return render(layer, pixels, ratio); }));
        if (!image.isNull())
            madePictures().insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
        // A picture made for a wallpaper or a size the item has left since is kept, not shown.
        if (key == key_) {
            show(image);
            break;
        }
        if (const QImage* made = madePictures().object(key_)) {
            show(*made);
            break;
        }
    }
    making_ = false;
}

void ChatWallpaperBackground::show(const QImage& image)
{
    if (image.isNull() && image_.isNull()) return;
    image_ = image;
    imageChanged_ = true;
    update();
    Q_EMIT drawnChanged();
}

QSGNode* ChatWallpaperBackground::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    if (image_.isNull() || !window()) {
        delete node;
        return nullptr;
    }
    if (imageChanged_ || !node) {
        // A node of its own for each picture, which owns its texture: the old one goes with its node.
        delete node;
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setTexture(window()->createTextureFromImage(image_));
        node->setFiltering(QSGTexture::Linear);
        imageChanged_ = false;
    }
    node->setRect(boundingRect());
    return node;
}

QImage ChatWallpaperBackground::render(const WallpaperLayer& layer, QSize pixels, qreal ratio)
{
    if (!layer.shown || pixels.isEmpty()) return {};
    if (!layer.picture.isEmpty()) {
        QImageReader reader(pathOf(layer.picture));
        reader.setAutoTransform(true);
        const QSize source = reader.size();
        if (!source.isValid() || source.isEmpty()) return {};
        // Decoded straight at the size that covers the item (a JPEG's decoder scales as it reads),
        // then cut to it in the middle.
        const QSize cover = source.scaled(pixels, Qt::KeepAspectRatioByExpanding).expandedTo(pixels);
        reader.setScaledSize(cover);
        const QImage decoded = reader.read();
        if (decoded.isNull()) return {};
        const QPoint corner((decoded.width() - pixels.width()) / 2, (decoded.height() - pixels.height()) / 2);
        return decoded.copy(QRect(corner, pixels)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, pixels.height());
    gradient.setColorAt(0, layer.top);
    gradient.setColorAt(1, layer.bottom);
    painter.fillRect(image.rect(), gradient);
    if (!layer.motif.isEmpty() && layer.tile > 0) {
        const int side = std::max(1, qRound(layer.tile * ratio));
        QImageReader motif(pathOf(layer.motif));
        motif.setScaledSize(QSize(side, side));
        const QImage tile = motif.read();
        if (!tile.isNull()) painter.fillRect(image.rect(), QBrush(tile));
    }
    painter.end();
    return image;
}

} // namespace zelvo

#include "moc_ChatWallpaperBackground.cpp"
