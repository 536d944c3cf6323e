#pragma once

// The reading position to restore once an earlier page has come in above the rows: the highest
// history row whose top lies in the visible band, and where in the viewport that top was. Without
// one, the old page's first row goes to the top.

#include "ZelvoChat/Conversation/TranscriptItem.h"

#include <QRectF>

#include <utility>
#include <vector>

namespace zelvo {

struct TranscriptPrependAnchor {
    // The first item of the page shown when the load was asked for.
    TranscriptItem::ID page;
    // The row to keep in place, and the fraction of the free height (viewport height less the
    // row's) above its top: 0 puts its top at the top, 1 its bottom at the bottom.
    TranscriptItem::ID target;
    double unitY = 0;

    bool operator==(const TranscriptPrependAnchor&) const = default;

    // `rows` are the history rows laid out, in the viewport's coordinates.
    static TranscriptPrependAnchor make(const TranscriptItem::ID& page,
                                        const std::vector<std::pair<TranscriptItem::ID, QRectF>>& rows, double topInset,
                                        double viewportHeight);

    // Where the target's top goes in a viewport of this height, for a row of this height.
    double topIn(double viewportHeight, double rowHeight) const;
};

} // namespace zelvo
