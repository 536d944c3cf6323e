#pragma once

// The group image made from a file the administrator chose: decoded once with its orientation
// applied, scaled to at most 128 pixels on its longest side, then encoded as JPEG at 0.8, 0.65,
// 0.45 and 0.25 in turn until the result fits in 8192 bytes (what the group client seals for
// every member). Anything else ends in MessagingError invalidFile.

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace zelvo {

struct GroupIconThumbnail {
    static constexpr int maximumSide = 128;
    static constexpr qsizetype maximumBytes = 8192;
    static constexpr std::array<int, 4> qualities{80, 65, 45, 25};
    // The largest file read: the application's limit for pictures.
    static constexpr qint64 maximumFileBytes = 24LL * 1024 * 1024;
    // Decoding stops before allocating more than this (a 4000 × 3000 photo needs 46 MiB).
    static constexpr int allocationLimitMiB = 256;

    // Encodes the image at one quality (0 to 100); none when the encoder fails.
    using Encoder = std::function<std::optional<QByteArray>(const QImage&, int quality)>;

    // The whole conversion of the file at `path`, on the caller's thread.
    static QByteArray fromFile(const QString& path);
    // The same off the main thread; the caller's coroutine resumes where it was.
    static QCoro::Task<QByteArray> fromFileDetached(QString path);

    // The picture scaled down, upright; invalidFile when the file is no picture of an accepted
    // format, is too large or damaged.
    static QImage decodeScaled(const QString& path);
    // The first quality whose result fits, in the table's order; invalidFile when none does.
    static QByteArray encodeFitting(const QImage& image, const Encoder& encoder = jpeg);
    static std::optional<QByteArray> jpeg(const QImage& image, int quality);
};

} // namespace zelvo
