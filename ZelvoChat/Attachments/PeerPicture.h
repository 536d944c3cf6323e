#pragma once

// Pictures that come from peers (avatars, sticker previews): decoded only from a fixed list of
// formats, with the size read from the header first and an allocation limit on the reader, and
// scaled down to at most `maximumSide` pixels. Anything else gives a null image, which the views
// show as their placeholder.

#include <QByteArray>
#include <QImage>

namespace zelvo {

inline constexpr int peerPictureMaximumSide = 512;
// Larger sides are refused before any pixel is decoded.
inline constexpr int peerPictureLargestSource = 4096;

QImage decodePeerPicture(const QByteArray& bytes, int maximumSide = peerPictureMaximumSide);

} // namespace zelvo
