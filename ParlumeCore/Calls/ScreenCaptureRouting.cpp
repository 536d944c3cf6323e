/*
 * Chooses the group only once the sets show that none of its members is missing from the call, and
 * the fallback in every other case.
 */
#include "ParlumeCore/Calls/ScreenCaptureRouting.h"

#include <algorithm>

namespace parlume::ScreenCaptureRouting {

std::optional<QUuid> destination(const std::optional<QUuid>& group, const std::optional<QUuid>& fallback,
                                 const std::optional<std::set<QUuid>>& members, const std::set<QUuid>& participants,
                                 const QUuid& account)
{
    if (!group || !members || members->size() < 2 || !members->contains(account)) return fallback;
    // Fewer participants than members cannot cover them all. More prove nothing, hence the
    // member-by-member check below.
    if (participants.size() < members->size()) return fallback;
    const bool everyone = std::all_of(members->begin(), members->end(),
                                      [&](const QUuid& member) { return participants.contains(member); });
    return everyone ? group : fallback;
}

} // namespace parlume::ScreenCaptureRouting
