#include "ZelvoChat/Transcript/TranscriptPrependAnchor.h"

#include <algorithm>

namespace zelvo {

TranscriptPrependAnchor TranscriptPrependAnchor::make(const TranscriptItem::ID& page,
                                                      const std::vector<std::pair<TranscriptItem::ID, QRectF>>& rows,
                                                      double topInset, double viewportHeight)
{
    const std::pair<TranscriptItem::ID, QRectF>* chosen = nullptr;
    for (const auto& row : rows) {
        const double y = row.second.top();
        // A top one point above the band still counts.
        if (y < topInset - 1 || y >= viewportHeight) continue;
        if (!chosen || y < chosen->second.top()) chosen = &row;
    }
    if (!chosen) return {page, page, 0};
    const double y = chosen->second.top();
    const double free = viewportHeight - chosen->second.height();
    const double unit = free >= 1 ? y / free : y;
    return {page, chosen->first, std::clamp(unit, 0.0, 1.0)};
}

double TranscriptPrependAnchor::topIn(double viewportHeight, double rowHeight) const
{
    // The row's point at `unitY` lines up with the viewport's point at `unitY`.
    return unitY * (viewportHeight - rowHeight);
}

} // namespace zelvo
