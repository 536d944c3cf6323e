#include "relay/GroupRoutes.h"
#include "relay/RelayCore.h"

#include <algorithm>

namespace parlume::relay {

using nlohmann::json;

json GroupRoutes::State::ringsFor(const QUuid& device) const
{
    json rings = json::array();
    for (const auto& [id, group] : groups) {
        if (!group.call) continue;
        const Call& call = *group.call;
        if (call.joined.contains(device) || !call.packets.contains(device)) continue;
        if (std::find(group.active.begin(), group.active.end(), device) == group.active.end()) continue;
        rings.push_back(
            {{"id", text(call.id)}, {"group", text(id)}, {"camera", call.camera}, {"startedAt", call.startedAt}});
    }
    return rings;
}

} // namespace parlume::relay
