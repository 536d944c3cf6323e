/*
 * Settles the width from the caps and the proposal first, then derives the height from it, so the
 * aspect holds whichever cap applies.
 */
#include "ZelvoChat/Attachments/ConversationMedia.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

QSizeF ConversationMedia::size(std::optional<double> proposedWidth) const
{
    const double ratio = std::isfinite(aspect) && aspect > 0 ? aspect : 1;
    double widest = maximumWidth;
    // With aspect 2 and a limit of 100, widest is 200.
    if (heightLimit && std::isfinite(*heightLimit) && *heightLimit >= 0)
        widest = std::min(widest, *heightLimit * ratio);
    double width = widest;
    if (proposedWidth && std::isfinite(*proposedWidth)) width = std::clamp(*proposedWidth, 0.0, widest);
    return {width, width / ratio};
}

} // namespace zelvo
