#pragma once

// The size of a picture or video in the transcript: a fixed aspect ratio, at most 560 points wide
// and, when given, at most `heightLimit` high. The views lay their media out with it.

#include <QSizeF>

#include <optional>

namespace zelvo {

struct ConversationMedia {
    static constexpr double maximumWidth = 560;

    // Width / height of the content; a value that is not a positive finite number counts as 1.
    double aspect = 1;
    std::optional<double> heightLimit;

    // The size for a proposed width (none: as wide as allowed); the proposed height plays no part.
    QSizeF size(std::optional<double> proposedWidth) const;
};

} // namespace zelvo
