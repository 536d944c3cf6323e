#pragma once

// A media frame as an image, read where the frame keeps its pixels.

#include <QImage>

class QVideoFrame;

namespace zelvo {

// The picture of `frame` as the viewer sees it: mirrored, then turned by the frame's rotation.
// An unturned picture reads the frame's own memory, held mapped until the last copy of the image
// goes; nothing is copied. Null when the frame cannot be read or its layout is not packed RGB (the
// room's pictures always are): the toolkit's own conversion wants a graphics device, which the
// media thread has none of and which held the window's thread some 300 ms for a 2560 × 1440
// picture on a software renderer, so each caller chooses whether to fall back on it.
QImage uprightImage(const QVideoFrame& frame);
// The picture of a planar frame as a media player decodes it (I420, NV12), converted into a new
// image, upright as above; null for any other layout. The conversion runs here, on the caller's
// thread, without the graphics device the toolkit's own conversion looks for.
QImage convertedPlanarImage(const QVideoFrame& frame);

} // namespace zelvo
