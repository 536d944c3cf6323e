#include "ZelvoChat/Platform/PeerPicture.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <memory>

namespace zelvo {

namespace {

// The reader of an accepted picture, its format read from the bytes and its announced size within
// `largestPixels`; none otherwise. Not a pixel is decoded yet.
std::unique_ptr<QImageReader> acceptedReader(QBuffer& buffer, qint64 largestPixels, bool siteIcon, QSize& size)
{
    static const std::array<QByteArrayView, 5> readable{"png", "jpeg", "gif", "bmp", "webp"};
    if (!buffer.open(QIODevice::ReadOnly)) return nullptr;
    // The format comes from the bytes, never from a name, and only from the list above.
    QByteArray format = QImageReader::imageFormat(&buffer).toLower();
    if (format == "jpg") format = "jpeg";
    const bool listed = std::find(readable.begin(), readable.end(), QByteArrayView(format)) != readable.end();
    if (!listed && !(siteIcon && format == "ico")) return nullptr;
    buffer.seek(0);
    auto reader = std::make_unique<QImageReader>(&buffer, format);
    reader->setAutoTransform(true);
    // Megabytes: the largest accepted picture fits; a header that lies about its size does not.
    reader->setAllocationLimit(128);
    size = reader->size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > largestPixels) return nullptr;
    return reader;
}

} // namespace

bool peerPictureAnnounced(const QByteArray& encoded, qint64 largestPixels)
{
    if (encoded.isEmpty()) return false;
    QBuffer buffer;
    buffer.setData(encoded);
    QSize size;
    return acceptedReader(buffer, largestPixels, false, size) != nullptr;
}

std::optional<QImage> decodePeerPicture(const QByteArray& encoded, int maximumSide, qint64 largestPixels, bool siteIcon)
{
    if (encoded.isEmpty() || maximumSide <= 0) return std::nullopt;
    QBuffer buffer;
    buffer.setData(encoded);
    QSize size;
    const std::unique_ptr<QImageReader> found = acceptedReader(buffer, largestPixels, siteIcon, size);
    if (!found) return std::nullopt;
    QImageReader& reader = *found;
    if (size.width() > maximumSide || size.height() > maximumSide)
        reader.setScaledSize(size.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Formats that cannot decode scaled (and an orientation turned by the transform) end here.
    if (image.width() > maximumSide || image.height() > maximumSide)
        image = image.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace zelvo
