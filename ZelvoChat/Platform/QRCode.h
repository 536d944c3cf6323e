#pragma once

// QR codes: drawing a text as a code, and reading the codes an image file shows. Both sides of an
// invitation (and of a device link) use them, so they live with the other desktop services.

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zelvo {

// The text's UTF-8 bytes as a QR code at correction level "M": one pixel per module, black on
// white, with no quiet zone (the view draws its own margin); none when the text cannot be encoded.
std::optional<QImage> qrCodeImage(const QString& text);

// The code drawn with a white margin of `modules` modules on every side: a reader needs at least
// four to find the code on a coloured background.
QImage withQuietZone(const QImage& code, int modules = 4);

// Each module of a drawn code, row by row, true where it is dark: what a view paints it from.
QList<bool> darkModules(const QImage& code);

// The pairing code a device-pairing payload ("ZELVOCHAT-PAIR:" and the code) carries, in its
// display form; none for any other text, an invitation or a device link among them.
std::optional<QString> pairingCodeFromQRPayload(const QString& payload);

// A file that cannot be read as a picture: not one of the accepted formats, too large, damaged.
class QRCodeImageError : public std::runtime_error {
public:
    QRCodeImageError();
    // The French text shown to the user.
    static QString description();
};

// Every QR payload found in the picture, in the detector's order; a payload that is not UTF-8 is
// left out, never guessed in another encoding. The picture is decoded from the
// file with a fixed list of formats and a bound on the memory it may take; QRCodeImageError for a
// file that is no such picture. Runs where it is called: the caller moves it off the main thread.
// A large picture is looked at in a reduced copy first, then whole unless a payload there is
// `wanted` (any payload when no test is given).
std::vector<QString> readQRCodes(const QString& path, const std::function<bool(const QString&)>& wanted = {});

// The first value `rule` gives for a payload of the picture, in the detector's order; none when no
// payload passes.
template <typename T>
std::optional<T> readQRCode(const QString& path, const std::function<std::optional<T>(const QString&)>& rule)
{
    for (const QString& payload : readQRCodes(path, [&](const QString& text) { return rule(text).has_value(); })) {
        if (auto value = rule(payload)) return value;
    }
    return std::nullopt;
}

} // namespace zelvo
