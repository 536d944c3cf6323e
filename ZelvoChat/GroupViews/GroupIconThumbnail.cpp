#include "ZelvoChat/GroupViews/GroupIconThumbnail.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Build/OffThread.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace zelvo {

namespace {

[[noreturn]] void invalidFile()
{
    throw parlume::MessagingError(parlume::MessagingError::Case::invalidFile);
}

} // namespace

QImage GroupIconThumbnail::decodeScaled(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() <= 0 || info.size() > maximumFileBytes) invalidFile();
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "jpeg" && format != "png" && format != "webp" && format != "gif" && format != "bmp") invalidFile();
    reader.setAllocationLimit(allocationLimitMiB);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) invalidFile();
    // The longest side is the same before and after turning the picture upright, so the scale is
    // chosen on the stored size; JPEG decodes straight at a fraction of its size.
    const QSize target =
        stored.scaled(QSize(maximumSide, maximumSide), Qt::KeepAspectRatio).expandedTo(QSize(1, 1)).boundedTo(stored);
    if (target != stored) reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull()) invalidFile();
    if (image.width() > maximumSide || image.height() > maximumSide)
        image = image.scaled(QSize(maximumSide, maximumSide), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QByteArray> GroupIconThumbnail::jpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // JPEG has no transparency: a transparent picture is laid on white rather than black.
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter(&opaque).drawImage(0, 0, image);
    }
    if (!writer.write(opaque)) return std::nullopt;
    return bytes;
}

QByteArray GroupIconThumbnail::encodeFitting(const QImage& image, const Encoder& encoder)
{
    for (const int quality : qualities) {
        const auto encoded = encoder(image, quality);
        if (encoded && encoded->size() <= maximumBytes) return *encoded;
    }
    invalidFile();
}

QByteArray GroupIconThumbnail::fromFile(const QString& path)
{
    return encodeFitting(decodeScaled(path));
}

QCoro::Task<QByteArray> GroupIconThumbnail::fromFileDetached(QString path)
{
    // Named before it is awaited: GCC 12 destroys the temporaries of a co_await expression twice.
    QCoro::Task<QByteArray> making = runOffThread([path] { return fromFile(path); });
    QByteArray thumbnail = co_await std::move(making);
    co_return thumbnail;
}

} // namespace zelvo
