/*
 * Turns a clipboard image into one draft attachment in two stages. The mime data is first copied
 * into plain byte arrays by type; these alone feed the second stage, which can therefore run on a
 * worker thread without the QMimeData. That stage tries the GIF bytes unchanged, then the PNG
 * bytes unchanged, and only then decodes, scales and re-encodes. An empty optional means that a
 * stage found nothing usable.
 */
#include "ZelvoChat/Composer/PastedImage.h"

#include "ZelvoChat/Build/OffThread.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>

#include <array>
#include <utility>

namespace zelvo {

namespace {

// The clipboard types read after GIF and PNG, in order, with their decoders.
constexpr std::array<std::pair<const char*, const char*>, 5> otherTypes{{
    {"image/jpeg", "jpeg"},
    {"image/webp", "webp"},
    {"image/bmp", "bmp"},
    {"image/tiff", "tiff"},
    {"image/x-bmp", "bmp"},
}};

// Largest first: the first side whose PNG fits is taken, so another order would give up detail for
// nothing.
constexpr std::array<int, 3> fittedSides{3600, 1800, 900};

DraftAttachment imageDraft(QString name, QByteArray data)
{
    DraftAttachment draft;
    draft.name = std::move(name);
    draft.kind = parlume::MessageFile::Kind::image;
    draft.data = std::move(data);
    return draft;
}

// A reader of `bytes` as `format` only, under the allocation limit.
std::unique_ptr<QImageReader> reader(QBuffer& buffer, const QByteArray& format)
{
    auto reader = std::make_unique<QImageReader>(&buffer, format);
    reader->setDecideFormatFromContent(false);
    // The limit is a static setting of QImageReader, so it applies to the whole process. A 10000
    // by 10000 image at four bytes a pixel needs about 381 MB and fails to read.
    reader->setAllocationLimit(pastedImageAllocationLimitMegabytes);
    // Turns the pixels as the photo's orientation data asks; without it a re-encoded photo could
    // come out sideways.
    reader->setAutoTransform(true);
    return reader;
}

// Shrinks but never enlarges: at side 3600, 7200x3600 becomes 3600x1800, while 800x600 keeps its
// size. None when writing fails or the PNG is over the byte limit.
std::optional<QByteArray> fittedPNG(const QImage& image, int side)
{
    const QImage fitted = image.width() > side || image.height() > side
                              ? image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : image;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!QImageWriter(&out, "png").write(fitted)) return std::nullopt;
    if (png.size() > maximumPastedImageBytes) return std::nullopt;
    return png;
}

} // namespace

std::optional<PastedImageSource> pastedImageSource(const QMimeData& mime)
{
    PastedImageSource source;
    if (mime.hasFormat(QStringLiteral("image/gif"))) source.gif = mime.data(QStringLiteral("image/gif"));
    if (mime.hasFormat(QStringLiteral("image/png"))) source.png = mime.data(QStringLiteral("image/png"));
    // The table's order decides, not the clipboard's: with both JPEG and BMP offered, JPEG is
    // taken.
    for (const auto& [type, format] : otherTypes) {
        if (!mime.hasFormat(QString::fromLatin1(type))) continue;
        source.other = mime.data(QString::fromLatin1(type));
        source.otherFormat = format;
        break;
    }
    if (source.gif.isEmpty() && source.png.isEmpty() && source.other.isEmpty()) return std::nullopt;
    return source;
}

std::optional<DraftAttachment> animatedGIFDraft(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > maximumPastedImageBytes) return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Only asks whether the data can be read and decodes no frame; a GIF of a single frame passes
    // too.
    if (!reader(buffer, "gif")->canRead()) return std::nullopt;
    return imageDraft(pastedGIFName, bytes);
}

std::optional<DraftAttachment> pastedImageDraft(const PastedImageSource& source)
{
    if (auto gif = animatedGIFDraft(source.gif)) return gif;
    QBuffer buffer;
    // A screenshot's PNG that fits goes as it is, once its header reads as a PNG.
    if (!source.png.isEmpty() && source.png.size() <= maximumPastedImageBytes) {
        buffer.setData(source.png);
        buffer.open(QIODevice::ReadOnly);
        if (reader(buffer, "png")->canRead()) return imageDraft(pastedImageName, source.png);
        // QBuffer refuses setData while open, so it is closed before being filled again below.
        buffer.close();
    }
    // Reached by a PNG that is too large or did not read as one, or without any PNG. While PNG
    // bytes exist, the other type is not tried.
    const bool fromPNG = !source.png.isEmpty();
    buffer.setData(fromPNG ? source.png : source.other);
    if (buffer.data().isEmpty()) return std::nullopt;
    buffer.open(QIODevice::ReadOnly);
    QImage image;
    if (!reader(buffer, fromPNG ? QByteArray("png") : source.otherFormat)->read(&image)) return std::nullopt;
    // Each try scales the full decoded image again, so quality is not lost twice.
    for (const int side : fittedSides) {
        if (auto png = fittedPNG(image, side)) return imageDraft(pastedImageName, std::move(*png));
    }
    return std::nullopt;
}

QCoro::Task<std::optional<DraftAttachment>> makePastedImageDraft(PastedImageSource source)
{
    return runOffThread([source = std::move(source)] { return pastedImageDraft(source); });
}

} // namespace zelvo
