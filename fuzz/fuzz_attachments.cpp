// Attached files as a receiver gets them: a file description from a peer with the sealed body the
// relay hands over (whole or in parts), and the picture headers read for their aspect.

#include "FuzzDevices.h"
#include "FuzzSupport.h"

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/ImageAspect.h"

#include <QtEndian>

namespace parlume::fuzzing {

namespace {

// A description and a body in one input: the description's length (two bytes, big-endian), its
// JSON, then the body.
QByteArray describedBody(const MessageFile& file, const QByteArray& body)
{
    const QByteArray json = encodeJson(file);
    QByteArray input(2, '\0');
    qToBigEndian(static_cast<quint16>(json.size()), input.data());
    return input + json + body;
}

void openBody(QByteArrayView input)
{
    if (input.size() < 2) return;
    const auto length = qFromBigEndian<quint16>(input.data());
    const QByteArrayView json = input.sliced(2).first(std::min<qsizetype>(length, input.size() - 2));
    const QByteArrayView body = input.sliced(2 + json.size());
    std::optional<MessageFile> file;
    tolerating([&] { file = decodeJson<MessageFile>(json); });
    if (!file) return;
    // The receiver's order: nothing is sized, fetched or opened before the description is valid.
    if (file->isValid()) {
        (void)fitsDownloadLimit(*file);
        if (sealedSize(*file) < file->size) fail("Attachments", "a sealed size below the plaintext size");
    }
    tolerating([&] {
        const QByteArray opened = openWhole(*file, body);
        if (opened.size() != file->size) fail("Attachments", "an opened whole file of another size than described");
    });
    for (const std::int64_t number : {std::int64_t(0), partCount(*file) - 1})
        tolerating([&] {
            QByteArray part = body.toByteArray();
            openPartInPlace(*file, part, number);
            if (part.size() != partRange(*file, number).length)
                fail("Attachments", "an opened part of another length than its range");
        });
    tolerating([&] {
        const AttachmentBytes opened = decrypt(*file, AttachmentBytes(body.toByteArray()));
        if (opened.size() != file->size) fail("Attachments", "a decrypted body of another size than described");
    });
}

QByteArray jpegHeader()
{
    // SOI, an EXIF APP1 with orientation 6 (a quarter turn), then a baseline frame of 640 x 480.
    const char exif[] = "Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0";
    QByteArray app1("\xFF\xE1", 2);
    const quint16 app1Length = sizeof(exif) - 1 + 2;
    app1 += char(app1Length >> 8);
    app1 += char(app1Length & 0xFF);
    app1 += QByteArray(exif, sizeof(exif) - 1);
    return QByteArray("\xFF\xD8", 2) + app1 + QByteArray("\xFF\xC0\x00\x11\x08\x01\xE0\x02\x80\x03", 10) +
           QByteArray(9, '\x01');
}

QByteArray pngHeader()
{
    return QByteArray("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x03\x20\0\0\x02\x58\x08\x06\0\0\0", 29) +
           QByteArray(4, '\0') +
           QByteArray("\0\0\0\x0E"
                      "eXIfII*\0\x08\0\0\0\x01\0",
                      18);
}

} // namespace

const std::vector<Decoder>& decoders()
{
    static const std::vector<Decoder> all{
        Decoder{
            "FileAndBody",
            openBody,
            [] {
                const QByteArray photo = jpegHeader() + QByteArray(64, '\x5a');
                const SealedMessageFile whole =
                    sealed(photo, QStringLiteral("Photo.jpg"), MessageFile::Kind::image, false);

                MessageFile chunked;
                chunked.name = QStringLiteral("Rapport.pdf");
                chunked.size = 100;
                chunked.kind = MessageFile::Kind::document;
                chunked.chunked = true;
                chunked.key = QByteArray(32, '\x21');
                const QByteArray part = sealPart(chunked, QByteArrayView(QByteArray(100, '\x33')), 0);
                return std::vector<QByteArray>{describedBody(whole.file, whole.body), describedBody(chunked, part)};
            },
        },
        Decoder{
            "ImageHeader",
            [](QByteArrayView input) {
                (void)imageProperties(input);
                if (const auto aspect = imageAspect(input))
                    if (!(*aspect >= MessageFile::minimumImageAspect && *aspect <= MessageFile::maximumImageAspect))
                        fail("ImageHeader", "an aspect outside what a file description may carry");
            },
            [] {
                return std::vector<QByteArray>{
                    jpegHeader(),
                    pngHeader(),
                    QByteArray("GIF89a\x40\x01\xF0\0\0\0\0", 13),
                    QByteArray("RIFF\0\0\0\0WEBPVP8 \x0E\0\0\0\0\0\0\x9D\x01\x2A\x80\x02\xE0\x01\0\0", 32),
                    QByteArray("RIFF\0\0\0\0WEBPVP8L\x05\0\0\0\x2F\x7F\x40\x07\0\0", 26),
                    QByteArray("RIFF\0\0\0\0WEBPVP8X\x0A\0\0\0\x08\0\0\0\x7F\x02\0\xDF\x01\0"
                               "EXIF\x0E\0\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0",
                               48),
                };
            },
        },
    };
    return all;
}

} // namespace parlume::fuzzing
