#pragma once

// The one way a photo's bytes become a bitmap for the screen: decoded from the full picture (never
// an embedded thumbnail), turned upright by its orientation, decoded at once, its larger side at
// most `maxPixelSize`. Each caller chooses the size it shows, so a tile decodes only a tile's
// pixels. The bytes come from peers: the guards of decodePeerPicture apply (format read from the
// bytes, a fixed list of formats, the size read from the header and refused past the limit, an
// allocation limit), only with room for a large camera photo. Safe off the main thread.

#include <QByteArray>
#include <QImage>

#include <optional>

namespace zelvo {

// 8192 × 8192 pixels: a 48-megapixel photo still passes. JPEG decodes straight at a reduced
// scale; the formats that decode whole pictures first stay under the reader's allocation limit.
inline constexpr qint64 thumbnailLargestPixels = qint64(8192) * 8192;

// None when the bytes are not a picture of an accepted format or it cannot be decoded.
std::optional<QImage> thumbnailImage(const QByteArray& bytes, int maxPixelSize);

} // namespace zelvo
