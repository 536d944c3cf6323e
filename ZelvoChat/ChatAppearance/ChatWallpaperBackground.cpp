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

QString coloursKey(const QList<QColor>& colours)
{
    QString key;
    for (const QColor& colour : colours)
        key += colour.name() + u',';
    return key;
}

QString pictureKey(const WallpaperLayer& layer, QSize pixels, qreal ratio)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8x%9@%10")
        .arg(coloursKey(layer.surface), coloursKey(layer.ink), layer.motif.toString())
        .arg(layer.motifWidth)
        .arg(layer.intensity)
        .arg(layer.picture.toString())
        .arg(layer.tiled)
        .arg(pixels.width())
        .arg(pixels.height())
        .arg(ratio);
}

// A gradient through `colours`, evenly spaced, from `from` to `to`.
QBrush gradientOf(const QList<QColor>& colours, QPointF from, QPointF to)
{
    if (colours.size() == 1) return colours.front();
    QLinearGradient gradient(from, to);
    for (qsizetype i = 0; i < colours.size(); ++i)
        gradient.setColorAt(double(i) / double(colours.size() - 1), colours[i]);
    return gradient;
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
    // Another wallpaper's picture never stands for this one, even for a moment; only a new opacity
    // keeps the picture.
    WallpaperLayer faded = wallpaper;
    faded.opacity = wallpaper_.opacity;
    const bool another = faded != wallpaper_;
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
    if (!layer.picture.isEmpty() && layer.tiled) {
        QImageReader reader(pathOf(layer.picture));
        const QSize source = reader.size();
        if (!source.isValid() || source.isEmpty()) return {};
        // A tile shows at a third of its pixel size in points.
        const QSize side = (QSizeF(source) * ratio / 3).toSize().expandedTo(QSize(1, 1));
        reader.setScaledSize(side);
        const QImage tile = reader.read();
        if (tile.isNull()) return {};
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.fillRect(image.rect(), QBrush(tile));
        painter.end();
        return image;
    }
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
    if (layer.motif.isEmpty() || layer.motifWidth <= 0) return {};
    QImageReader reader(pathOf(layer.motif));
    const QSize source = reader.size();
    if (!source.isValid() || source.isEmpty()) return {};
    // One copy is `motifWidth` points wide, its height following the motif's own proportions.
    const int width = std::max(1, qRound(layer.motifWidth * ratio));
    reader.setScaledSize(QSize(width, std::max(1, qRound(double(width) * source.height() / source.width()))));
    const QImage motif = reader.read();
    if (motif.isNull()) return {};

    const QRectF area(QPointF(0, 0), QSizeF(pixels));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A surface without a readable colour lets the window show.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!layer.surface.isEmpty()) painter.fillRect(area, gradientOf(layer.surface, area.topLeft(), area.bottomRight()));
    if (!layer.ink.isEmpty() && layer.intensity > 0) {
        // The ink gradient, kept only where the motif is, then laid over the surface.
        QImage ink(pixels, QImage::Format_ARGB32_Premultiplied);
        ink.fill(Qt::transparent);
        QPainter inking(&ink);
        inking.fillRect(
            area, gradientOf(layer.ink, QPointF(area.width() * 0.1, 0), QPointF(area.width() * 0.87, area.height())));
        inking.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        inking.fillRect(area, QBrush(motif));
        inking.end();
        painter.setOpacity(std::min(layer.intensity, 1.0));
        painter.drawImage(0, 0, ink);
    }
    painter.end();
    return image;
}

} // namespace zelvo

#include "moc_ChatWallpaperBackground.cpp"
