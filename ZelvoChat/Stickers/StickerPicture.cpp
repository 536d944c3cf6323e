/*
 * Decodes a sticker's bytes under limits on format and size, and filters the sticker ids that a
 * drop or a catalogue file name may use.
 */
#include "ZelvoChat/Stickers/StickerPicture.h"

#include "ParlumeCore/Messages/StickerPosition.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace zelvo {

std::optional<QImage> StickerPicture::decode(const QByteArray& bytes, int pixels)
{
    if (bytes.isEmpty() || pixels <= 0) return std::nullopt;
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (std::ranges::none_of(formats, [&](const char* allowed) { return format == allowed; })) return std::nullopt;
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    // Judged on the size the header announces, before any scaling, in 64 bits so the product
    // cannot overflow an int: 3072 x 2048 just fits, 4000 x 4000 is refused.
    if (qint64(size.width()) * qint64(size.height()) * 4 > allocationLimit) return std::nullopt;
    // Shrinks but never enlarges: at 512 pixels, 1000 x 500 becomes 512 x 256 and 100 x 50 stays.
    const QSize scaled = size.scaled(std::min(pixels, std::max(size.width(), size.height())),
                                     std::min(pixels, std::max(size.width(), size.height())), Qt::KeepAspectRatio);
    reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QString> CatalogStickerDrag::acceptedId(bool startedHere, QStringView id)
{
    if (!startedHere || !parlume::CatalogStickerReference::isValidId(id)) return std::nullopt;
    return id.toString();
}

} // namespace zelvo
