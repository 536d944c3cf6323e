#pragma once

// Pictures that come from peers (a sender's or a contact's avatar, sticker previews): the format
// is read from the bytes, never from a name, and only PNG, JPEG, GIF, BMP and WebP are decoded; a
// picture whose header announces more than 4096 × 4096 pixels is refused before any pixel is
// decoded (or more than `largestPixels` where the caller allows more), the reader works under an
// allocation limit, and the result is at most `maximumSide` pixels on its long side. None when the bytes are not such a picture: the views then show their
// placeholder.

#include <QByteArray>
#include <QImage>

#include <optional>

namespace zelvo {

inline constexpr int peerPictureMaximumSide = 512;
// 4096 × 4096 pixels: a large photo still passes, and decoding one costs at most 64 MB.
inline constexpr qint64 peerPictureLargestPixels = qint64(4096) * 4096;

// Whether the header announces a picture of an accepted format within `largestPixels`, read from
// the bytes without decoding a pixel: the cheap first test of bytes a view may show.
bool peerPictureAnnounced(const QByteArray& encoded, qint64 largestPixels = peerPictureLargestPixels);

// `siteIcon` also reads ICO, the format of most web site icons.
std::optional<QImage> decodePeerPicture(const QByteArray& encoded, int maximumSide = peerPictureMaximumSide,
                                        qint64 largestPixels = peerPictureLargestPixels, bool siteIcon = false);

} // namespace zelvo
