/*
 * Passes the bytes to decodePeerPicture with the caller's size and a 67,108,864-pixel ceiling.
 */
#include "ZelvoChat/Attachments/ThumbnailImage.h"

#include "ZelvoChat/Platform/PeerPicture.h"

namespace zelvo {

std::optional<QImage> thumbnailImage(const QByteArray& bytes, int maxPixelSize)
{
    return decodePeerPicture(bytes, maxPixelSize, thumbnailLargestPixels);
}

} // namespace zelvo
