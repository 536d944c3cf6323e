/*
 * Checks run on the bytes, then the detected format, then the header's size, so a picture refused
 * by any of them never reaches the pixel decoder.
 */
#include "ZelvoChat/Attachments/PeerPicture.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <array>

namespace zelvo {

QImage decodePeerPicture(const QByteArray& bytes, int maximumSide)
{
    static const std::array<QByteArray, 4> formats{"jpeg", "png", "webp", "gif"};
    if (bytes.isEmpty() || maximumSide <= 0) return {};
    QByteArray data = bytes;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    // The content, not a caller's claim, names the format tested below.
    reader.setDecideFormatFromContent(true);
    // Megabytes: the largest accepted square of 32-bit pixels (64) fits, a lying header does not.
    reader.setAllocationLimit(128);
    if (std::find(formats.begin(), formats.end(), reader.format()) == formats.end()) return {};
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > peerPictureLargestSource ||
        size.height() > peerPictureLargestSource)
        return {};
    // Only shrinks: a 2000 by 1000 source with a maximum of 512 is read at 512 by 256, while a 300
    // by 200 one keeps its size.
    if (size.width() > maximumSide || size.height() > maximumSide)
        reader.setScaledSize(size.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return {};
    return image;
}

} // namespace zelvo
