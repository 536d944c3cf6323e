#include "ZelvoChat/Platform/QRCode.h"

#include <QImageReader>
#include <QPainter>
#include <QStringDecoder>

#include "ParlumeCore/Devices/DevicePairingCode.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <qrencode.h>
#include <zbar.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace zelvo {

namespace {

// A photo from a phone is at most some 50 megapixels; anything bigger is refused before decoding.
constexpr int allocationLimitMegabytes = 256;
// The formats a screenshot or a photo comes in; nothing else is handed to a decoder.
const QList<QByteArray> acceptedFormats = {"png", "jpeg", "jpg", "bmp", "gif", "webp"};

// The longest side of the first, reduced scan of a large picture.
constexpr int reducedSide = 1600;

// The QR payloads zbar finds in a greyscale picture, in its order.
std::vector<QString> scanQRCodes(const QImage& grey)
{
    // zbar reads a tightly packed buffer: copy the lines without their padding.
    const int width = grey.width();
    const int height = grey.height();
    QByteArray packed(qsizetype(width) * height, Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        std::memcpy(packed.data() + qsizetype(y) * width, grey.constScanLine(y), std::size_t(width));

    zbar::ImageScanner scanner;
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // The bytes as the code holds them: left to itself, zbar guesses an encoding and turns
    // non-ASCII bytes into other characters.
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
    zbar::Image image(unsigned(width), unsigned(height), "Y800", packed.constData(),
                      static_cast<unsigned long>(packed.size()));
    if (scanner.scan(image) < 0) throw QRCodeImageError();
    std::vector<QString> payloads;
    for (auto symbol = image.symbol_begin(); symbol != image.symbol_end(); ++symbol) {
        if (symbol->get_type() != zbar::ZBAR_QRCODE) continue;
        const std::string data = symbol->get_data();
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = strict(QByteArrayView(data.data(), qsizetype(data.size())));
        if (strict.hasError()) continue;
        payloads.push_back(text);
    }
    // The image borrows the buffer: it must not try to free it.
    image.set_data(nullptr, 0);
    return payloads;
}

} // namespace

QRCodeImageError::QRCodeImageError() : std::runtime_error(description().toStdString()) {}

QString QRCodeImageError::description()
{
    return QStringLiteral("Cette image ne peut pas être lue.");
}

std::optional<QImage> qrCodeImage(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    const int width = code->width;
    QImage image(width, width, QImage::Format_Grayscale8);
    for (int y = 0; y < width; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = (code->data[y * width + x] & 1) ? 0 : 255;
    }
    return image;
}

QList<bool> darkModules(const QImage& code)
{
    const QImage grey = code.convertToFormat(QImage::Format_Grayscale8);
    QList<bool> modules;
    modules.reserve(qsizetype(grey.width()) * grey.height());
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            modules.append(line[x] < 128);
    }
    return modules;
}

QImage withQuietZone(const QImage& code, int modules)
{
    QImage framed(code.width() + 2 * modules, code.height() + 2 * modules, QImage::Format_Grayscale8);
    framed.fill(255);
    QPainter painter(&framed);
    painter.drawImage(modules, modules, code);
    painter.end();
    return framed;
}

std::optional<QString> pairingCodeFromQRPayload(const QString& payload)
{
    static const QString prefix = QStringLiteral("ZELVOCHAT-PAIR:");
    if (!payload.startsWith(prefix)) return std::nullopt;
    try {
        return parlume::DevicePairingCode::fromText(payload.mid(prefix.size())).formatted();
    } catch (const parlume::MessagingError&) {
        return std::nullopt;
    }
}

std::vector<QString> readQRCodes(const QString& path, const std::function<bool(const QString&)>& wanted)
{
    QImageReader reader(path);
    reader.setAllocationLimit(allocationLimitMegabytes);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty() || !acceptedFormats.contains(format)) throw QRCodeImageError();
    const QImage decoded = reader.read();
    if (decoded.isNull()) throw QRCodeImageError();
    const QImage grey = decoded.convertToFormat(QImage::Format_Grayscale8);
    // A photo is scanned first at a reduced size, where a code that fills a fair part of it is
    // found many times faster; only when no wanted payload shows there is the whole picture
    // scanned.
    if (std::max(grey.width(), grey.height()) > reducedSide) {
        auto payloads =
            scanQRCodes(grey.scaled(reducedSide, reducedSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        const bool enough = wanted ? std::any_of(payloads.begin(), payloads.end(), wanted) : !payloads.empty();
        if (enough) return payloads;
    }
    return scanQRCodes(grey);
}

} // namespace zelvo
