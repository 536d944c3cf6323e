#pragma once

// Pictures of QR codes as a camera or a screenshot would give them: each code drawn large with a
// white quiet zone around it, several side by side on one picture.

#include "ZelvoChat/Platform/QRCode.h"

#include <QImage>
#include <QPainter>
#include <QStringList>

namespace parlume::testing {

// The codes of `texts`, left to right, each module `scale` pixels wide.
inline QImage qrPicture(const QStringList& texts, int scale = 4)
{
    std::vector<QImage> codes;
    int width = 0;
    int height = 0;
    for (const QString& text : texts) {
        const auto code = zelvo::qrCodeImage(text);
        if (!code) return {};
        codes.push_back(code->scaled(code->size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        width += codes.back().width() + 8 * scale;
        height = std::max(height, codes.back().height() + 8 * scale);
    }
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    int x = 0;
    for (const QImage& code : codes) {
        painter.drawImage(x + 4 * scale, 4 * scale, code);
        x += code.width() + 8 * scale;
    }
    return picture;
}

} // namespace parlume::testing
