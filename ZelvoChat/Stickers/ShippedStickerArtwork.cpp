/*
 * Produces the sticker pictures and their shadows. picture() prefers the checked file in the
 * artwork folder and falls back to the shipped preview; draw() puts a cache guarded by mutex_ in
 * front of it, read by stickerPreviewImage() and filled ahead of the views by prepare(). The image
 * provider calls picture() directly, past that cache: it takes apart the address source() builds
 * and runs shadowOf() when the address asks for a shadow.
 */
#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"

#include "ZelvoChat/Stickers/BuiltInSticker.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtConcurrent>

#include <algorithm>
#include <vector>

namespace zelvo {

ShippedStickerArtwork::ShippedStickerArtwork(const QUrl& relay)
    : OptionalArtwork(Setup{.directory = defaultDirectory(),
                            .relay = relay,
                            .catalog = shippedCatalog(),
                            .media = shippedMobileCatalog()})
{}

ShippedStickerArtwork::~ShippedStickerArtwork()
{
    // The run started by prepare() captures `this` and reaches mutex_ and previews_ through
    // draw(), so they must outlive it.
    preparing_.waitForFinished();
}

QImage ShippedStickerArtwork::picture(const OptionalArtwork* artwork, const QString& id, int pixels)
{
    if (!BuiltInSticker::find(id) || pixels <= 0) return {};
    // The conditional yields a temporary that this reference keeps alive until the function
    // returns, so `entry` stays valid. Without a catalogue `entry` is a default iterator, which
    // the test below never compares.
    const auto& catalog = artwork ? artwork->catalog() : std::nullopt;
    const auto entry = catalog ? catalog->stickers.find(id) : decltype(catalog->stickers.end())();
    if (catalog && entry != catalog->stickers.end()) {
        if (const std::optional<QString> path = artwork->filePath(entry->second)) {
            QFile file(*path);
            QByteArray bytes;
            if (file.open(QIODevice::ReadOnly) && file.size() == entry->second.size) bytes = file.readAll();
            // The check covers the very bytes decoded below, so a file replaced on disk in between
            // changes nothing.
            if (entry->second.matches(bytes)) {
                QBuffer buffer(&bytes);
                QImageReader reader(&buffer);
                const int side = std::min(pixels, BuiltInSticker::pictureSize);
                reader.setScaledSize(QSize(side, side));
                QImage image = reader.read();
                if (!image.isNull()) return image;
            }
        }
    }
    return BuiltInSticker::previewImage(id, pixels);
}

QImage ShippedStickerArtwork::draw(const QString& id, int revision) const
{
    const QString key = QString::number(revision) + QLatin1Char('/') + id;
    {
        // The cache owns its images and may delete one at a later insert, so the copy is made
        // under the lock.
        const QMutexLocker lock(&mutex_);
        if (const QImage* found = previews_.object(key)) return *found;
    }
    // Decoding stays outside the lock so that other threads can use the cache meanwhile; two may
    // draw the same key, hence the second lookup.
    QImage image = picture(this, id, BuiltInSticker::pictureSize);
    if (image.isNull()) return image;
    const QMutexLocker lock(&mutex_);
    // Drawn meanwhile by the preparation: the copy kept first stays the one every view shows.
    if (const QImage* kept = previews_.object(key)) return *kept;
    previews_.insert(key, new QImage(image));
    return image;
}

std::optional<QImage> ShippedStickerArtwork::stickerPreviewImage(const QString& id) const
{
    QImage image = draw(id, stickerRevision());
    if (image.isNull()) return std::nullopt;
    return image;
}

QFuture<void> ShippedStickerArtwork::prepare()
{
    if (!preparing_.isStarted()) {
        preparing_ = QtConcurrent::run([this, revision = stickerRevision()] {
            for (const BuiltInSticker::Row& row : BuiltInSticker::table())
                draw(BuiltInSticker::id(row), revision);
        });
    }
    return preparing_;
}

QString StickerImageProvider::source(const QString& id)
{
    const OptionalArtwork* artwork = OptionalArtwork::shared();
    const int revision = artwork ? artwork->stickerRevision() : 0;
    return QStringLiteral("image://stickers/") + id + QStringLiteral("?r=") + QString::number(revision);
}

QImage StickerImageProvider::shadowOf(const QImage& picture, int radius)
{
    if (picture.isNull()) return {};
    // This format gives each pixel as a QRgb; a picture without transparency reads as 255
    // throughout and casts a full rectangle.
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    const int width = source.width(), height = source.height();
    // A box blur of the shape's coverage, across then down (each pass a running sum), scaled to
    // 26 % at the end.
    std::vector<int> coverage(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x)
            coverage[std::size_t(y) * std::size_t(width) + std::size_t(x)] = qAlpha(line[x]);
    }
    const int reach = std::max(radius, 0);
    const int span = 2 * reach + 1;
    // Averages `count` values lying `stride` apart, on each of `lines` rows or columns. Values
    // past either end count as 0, so the shadow fades towards the picture's edges: with a reach of
    // 4, a long opaque row starts at 5 * 255 / 9 = 141.
    const auto pass = [span, reach](std::vector<int>& values, int count, int stride, int lines, int lineStride) {
        std::vector<int> blurred(static_cast<std::size_t>(count));
        for (int l = 0; l < lines; ++l) {
            int* start = values.data() + std::size_t(l) * std::size_t(lineStride);
            const auto at = [&](int i) {
                return i < 0 || i >= count ? 0 : start[std::size_t(i) * std::size_t(stride)];
            };
            int sum = 0;
            for (int i = -reach; i <= reach; ++i)
                sum += at(i);
            for (int i = 0; i < count; ++i) {
                blurred[std::size_t(i)] = sum / span;
                // Slides the window by one: with a reach of 4, leaving i = 10 adds value 15 and
                // drops value 6.
                sum += at(i + reach + 1) - at(i - reach);
            }
            // Written back only after the whole line, because the window still needs the unblurred
            // values behind it.
            for (int i = 0; i < count; ++i)
                start[std::size_t(i) * std::size_t(stride)] = blurred[std::size_t(i)];
        }
    };
    pass(coverage, width, 1, height, width);
    pass(coverage, height, width, width, 1);
    QImage shadow(width, height, QImage::Format_ARGB32);
    // Multiplying before dividing keeps the integer result: full coverage of 255 gives an alpha of
    // 66.
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgba(0, 0, 0, coverage[std::size_t(y) * std::size_t(width) + std::size_t(x)] * 26 / 100);
    }
    return shadow;
}

QImage StickerImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // The larger dimension counts, so a view may set just one; with neither set, the full picture
    // size is used.
    const int side = std::max(requestedSize.width(), requestedSize.height());
    // "Sticker-a?r=3&shadow" gives "Sticker-a"; the suffix is read from the whole id further down.
    const QString sticker = id.section(QLatin1Char('?'), 0, 0);
    // The catalogue and the folder never change once the artwork is made; the image is read
    // and checked here, on whatever thread the view loads it.
    QImage image = ShippedStickerArtwork::picture(OptionalArtwork::shared(), sticker,
                                                  side > 0 ? side : BuiltInSticker::pictureSize);
    // The views ask for twice the points they draw: a blur of 2 points is 4 pixels.
    if (id.endsWith(QLatin1String("&shadow"))) image = shadowOf(image, 4);
    if (size) *size = image.size();
    return image;
}

} // namespace zelvo
