/*
 * Tells a device which group calls ring for it and whether its account is in a call at another
 * seat, and moves a call to the seat that asks. Each lookup walks the groups and passes over those
 * without a call; ringsFor and ongoingFor describe a call in the same shape through ringOf.
 */
#include "relay/GroupRoutes.h"
#include "relay/RelayCore.h"

#include <algorithm>
#include <optional>
#include <string>

namespace parlume::relay {

using nlohmann::json;

namespace {

// Reads the group's call without checking it, so the caller must have found one first.
json ringOf(const GroupRoutes::State::Group& group)
{
    const GroupRoutes::State::Call& call = *group.call;
    return {{"id", text(call.id)}, {"group", text(group.id)}, {"camera", call.camera}, {"startedAt", call.startedAt}};
}

} // namespace

json GroupRoutes::State::ringsFor(const QUuid& device) const
{
    json rings = json::array();
    for (const auto& [id, group] : groups) {
        if (!group.call) continue;
        const Call& call = *group.call;
        if (call.joined.contains(device) || !call.packets.contains(device)) continue;
        // A packet alone is not enough: a device no longer active in the group must not ring.
        if (std::find(group.active.begin(), group.active.end(), device) == group.active.end()) continue;
        rings.push_back(ringOf(group));
    }
    return rings;
}

std::optional<json> GroupRoutes::State::ongoingFor(const QUuid& device, const std::string& seat) const
{
    for (const auto& [id, group] : groups) {
        if (!group.call) continue;
        const Call& call = *group.call;
        if (!call.joined.contains(device) || call.left.contains(device)) continue;
        const auto held = call.seats.find(device);
        // If seat "a" holds the call, seat "b" is told of it, while "a" itself hears nothing.
        if (held == call.seats.end() || held->second == seat) continue;
        return ringOf(group);
    }
    return std::nullopt;
}

bool GroupRoutes::State::takeCallSeat(const QUuid& id, const QUuid& device, const std::string& seat)
{
    for (auto& [groupID, group] : groups) {
        if (!group.call || group.call->id != id) continue;
        if (!group.call->joined.contains(device) || group.call->left.contains(device)) return false;
        // The last seat to ask wins; the announcement lets the account's other devices notice that
        // the call moved.
        group.call->seats[device] = seat;
        core.announce({device}, {"calls"});
        return true;
    }
    return false;
}

std::optional<QUuid> GroupRoutes::State::callStarter(const QUuid& id) const
{
    for (const auto& [groupID, group] : groups) {
        if (group.call && group.call->id == id) return group.call->starter;
    }
    return std::nullopt;
}

} // namespace parlume::relay
