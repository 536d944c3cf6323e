#pragma once

// The displayed width-to-height ratio of a picture, read from its header alone: JPEG (with the EXIF
// orientation), PNG (with an eXIf orientation), GIF and WebP. The bytes come from the user's file
// picker or from a peer, so the reader only looks, bounds-checks every offset and never decodes
// pixels.

#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace parlume {

struct ImageProperties {
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    // The EXIF orientation, 1 to 8; 1 when the picture names none.
    int orientation = 1;

    bool operator==(const ImageProperties&) const = default;
};

// The properties of the first picture in the bytes; none for an unknown or damaged header.
std::optional<ImageProperties> imageProperties(QByteArrayView bytes);

// Width / height as displayed (width and height swapped for orientations 5 to 8, which turn the
// picture a quarter), only when both are above 0 and the ratio lies in 0.001 ... 1000.
std::optional<double> imageAspect(QByteArrayView bytes);

} // namespace parlume
