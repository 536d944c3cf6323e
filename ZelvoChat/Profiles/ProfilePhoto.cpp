/*
 * Makes the JPEG of a profile photo from a file path or from encoded bytes. The path overload
 * bounds the read and hands the bytes on; the other decodes them at reduced size, flattens
 * transparency and encodes. An empty result carries notAPicture by default, so the early returns
 * need not name it.
 */
#include "ZelvoChat/Profiles/ProfilePhoto.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include "ZelvoChat/Platform/PeerPicture.h"

namespace zelvo {

namespace {

// A camera's largest pictures fit; a file past these is no photo anyone means to pick.
constexpr qint64 largestFileBytes = 64LL * 1024 * 1024;
constexpr qint64 largestPixels = 100'000'000;

} // namespace

ProfilePhotoJPEG profilePhotoJPEG(const std::optional<QByteArray>& encoded, qsizetype largestBytes)
{
    if (!encoded) return {};
    const std::optional<QImage> picture = decodePeerPicture(*encoded, profilePhotoSide, largestPixels, false);
    if (!picture) return {};
    // JPEG has no transparency: a transparent picture is laid on white, not on black.
    QImage flat(picture->size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QImage source = picture->convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < flat.height(); ++y) {
            auto* to = reinterpret_cast<QRgb*>(flat.scanLine(y));
            const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            for (int x = 0; x < flat.width(); ++x) {
                const QRgb p = from[x];
                const int a = qAlpha(p);
                // The channels are premultiplied, so adding 255 - a puts white behind them.
                // Half-transparent red (128, 0, 0 at alpha 128) becomes 255, 127, 127. No sum
                // passes 255, as a premultiplied channel is at most its alpha.
                to[x] = qRgb(qRed(p) + (255 - a), qGreen(p) + (255 - a), qBlue(p) + (255 - a));
            }
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !flat.save(&buffer, "JPEG", 75) || jpeg.isEmpty() ||
        jpeg.size() > largestBytes)
        return {.failure = ProfilePhotoJPEG::Failure::notEncoded};
    return {.jpeg = std::move(jpeg)};
}

ProfilePhotoJPEG profilePhotoJPEG(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestFileBytes) return {};
    // Reading one byte past the limit reveals a file that grew after the size check, or whose
    // reported size was too small.
    QByteArray encoded = file.read(largestFileBytes + 1);
    if (encoded.size() > largestFileBytes) return {};
    return profilePhotoJPEG(std::optional(std::move(encoded)));
}

std::optional<QByteArray> profilePhotoData(const QString& path)
{
    return profilePhotoJPEG(path).jpeg;
}

} // namespace zelvo
