#include "ZelvoChat/Platform/PeerPicture.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <array>

namespace zelvo {

std::optional<QImage> decodePeerPicture(const QByteArray& encoded, int maximumSide, qint64 largestPixels, bool siteIcon)
{
    static const std::array<QByteArrayView, 5> readable{"png", "jpeg", "gif", "bmp", "webp"};
    if (encoded.isEmpty() || maximumSide <= 0) return std::nullopt;
    QBuffer buffer;
    buffer.setData(encoded);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    // The format comes from the bytes, never from a name, and only from the list above.
    QByteArray format = QImageReader::imageFormat(&buffer).toLower();
    if (format == "jpg") format = "jpeg";
    const bool listed = std::find(readable.begin(), readable.end(), QByteArrayView(format)) != readable.end();
    if (!listed && !(siteIcon && format == "ico")) return std::nullopt;
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    // Megabytes: the largest accepted picture fits; a header that lies about its size does not.
    reader.setAllocationLimit(128);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > largestPixels) return std::nullopt;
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
