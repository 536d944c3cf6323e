#include "ZelvoChat/Reports/ReportAttachments.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <array>
#include <optional>

namespace zelvo {

namespace {

constexpr qsizetype maximumImageInput = 52'428'800;
constexpr qsizetype maximumPNGBytes = 2'097'152;
constexpr qint64 maximumPixels = 100'000'000;
constexpr int firstSideLimit = 1'600;
constexpr int smallestSideLimit = 127;

QSize boundedSize(QSize size, int limit)
{
    if (size.width() <= limit && size.height() <= limit) return size;
    return size.scaled(limit, limit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

std::optional<QByteArray> encodedPNG(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) return std::nullopt;
    return bytes;
}

// The pixels alone: the texts a PNG, JPEG or TIFF carried (author, place, software) stay behind.
QImage pixelsOnly(const QImage& image)
{
    const QImage converted =
        image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return QImage(converted.constBits(), converted.width(), converted.height(), converted.bytesPerLine(),
                  converted.format())
        .copy();
}

} // namespace

QByteArray reportPNGData(const QByteArray& image)
{
    using Code = ReportImageError::Code;
    if (image.size() > maximumImageInput)
        throw ReportImageError(Code::fileReadCorruptFile, "the picture is larger than 50 MiB");

    QBuffer buffer;
    buffer.setData(image);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!reader.canRead()) throw ReportImageError(Code::fileReadCorruptFile, "the bytes are not a picture");
    const QSize declared = reader.size();
    if (!declared.isValid()) throw ReportImageError(Code::fileReadCorruptFile, "the picture declares no size");
    if (qint64(declared.width()) * declared.height() > maximumPixels)
        throw ReportImageError(Code::fileReadTooLarge, "the picture has more than 100 megapixels");
    // Formats that cannot decode scaled decode the whole picture first: 100 megapixels of four
    // bytes at most.
    reader.setAllocationLimit(int(maximumPixels * 4 / (1024 * 1024)) + 1);
    reader.setScaledSize(boundedSize(declared, firstSideLimit));
    const QImage read = reader.read();
    if (read.isNull()) throw ReportImageError(Code::fileReadTooLarge, "the picture does not decode");
    const QImage decoded = pixelsOnly(read);
    if (decoded.isNull()) throw ReportImageError(Code::fileReadTooLarge, "the picture does not decode");

    for (int limit = firstSideLimit;;) {
        const QImage scaled =
            decoded.size() == boundedSize(decoded.size(), limit)
                ? decoded
                : decoded.scaled(boundedSize(decoded.size(), limit), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const auto png = encodedPNG(scaled);
        if (!png) throw ReportImageError(Code::fileReadTooLarge, "the PNG encoder failed");
        if (png->size() <= maximumPNGBytes) return *png;
        limit = int(limit * 0.75);
        if (limit <= smallestSideLimit)
            throw ReportImageError(Code::fileReadTooLarge, "no PNG of the picture fits in 2 MiB");
    }
}

ReportVideoAttachment::Refused::Refused(ReadError error)
    : std::runtime_error(error == ReadError::size ? "the video is larger than 24 MiB"
                                                  : "the file is not an accepted video"),
      error_(error)
{}

bool ReportVideoAttachment::isAcceptedContainer(const QByteArray& bytes)
{
    const QByteArray head = bytes.left(128);
    if (head.size() >= 12 && head.mid(4, 4) == "ftyp") {
        static const std::array<QString, 15> brands = {
            QStringLiteral("qt  "), QStringLiteral("isom"), QStringLiteral("iso2"), QStringLiteral("iso3"),
            QStringLiteral("iso4"), QStringLiteral("iso5"), QStringLiteral("iso6"), QStringLiteral("iso7"),
            QStringLiteral("iso8"), QStringLiteral("iso9"), QStringLiteral("mp41"), QStringLiteral("mp42"),
            QStringLiteral("avc1"), QStringLiteral("M4V "), QStringLiteral("dash"),
        };
        const QString brand = QString::fromUtf8(head.mid(8, 4));
        if (std::find(brands.begin(), brands.end(), brand) != brands.end()) return true;
    }
    static const QByteArray webmMagic("\x1A\x45\xDF\xA3", 4);
    static const QByteArray docType("\x42\x82\x84webm", 7);
    return head.startsWith(webmMagic) && head.contains(docType);
}

ReportVideoAttachment ReportVideoAttachment::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FileFailure(file.errorString().toStdString());
    // Sized by what the file announces: the draft keeps these bytes for as long as the sheet is
    // open, and a buffer of the whole limit stays that large once cut to a short clip. One byte
    // more tells a file at the limit from a larger one; a file that grows while read, or a special
    // file that announces nothing, widens the buffer up to that byte.
    QByteArray data;
    data.resize(std::clamp<qint64>(file.size(), 0, maximumBytes) + 1);
    qint64 total = 0;
    for (;;) {
        if (total == data.size()) {
            if (total > maximumBytes) break;
            data.resize(maximumBytes + 1);
        }
        const qint64 got = file.read(data.data() + total, data.size() - total);
        if (got < 0) throw FileFailure(file.errorString().toStdString());
        if (got == 0) break;
        total += got;
    }
    data.truncate(total);
    // Unshrunk, a clip read into the widened buffer would hold 24 MiB.
    if (data.capacity() - total > 4096) data.squeeze();
    if (total > maximumBytes) throw Refused(ReadError::size);
    if (total < 16 || !isAcceptedContainer(data)) throw Refused(ReadError::format);
    return ReportVideoAttachment{QFileInfo(path).fileName(), std::move(data)};
}

} // namespace zelvo
