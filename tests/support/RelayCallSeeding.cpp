/*
 * Copies call state out of a running relay, and can have a participant removed through its media
 * server. Calls, meeting links and guests are read under the core's mutex. Media rooms have two
 * locks of their own: `mutex_` for the map of rooms, and `adminMutex_` for the requests sent to
 * the media server.
 */
#include "support/RelayCallSeeding.h"

#include "relay/MediaRooms.h"
#include "relay/RelayCore.h"

#include <mutex>

namespace parlume::relay {

std::map<QUuid, VideoRoutes::DirectCall> RelayCallSeeding::directCalls() const
{
    std::lock_guard lock(relay_.core_->mutex);
    return relay_.video_->callsUnderLock();
}

std::vector<MeetingLinkRoutes::Link> RelayCallSeeding::meetingLinks() const
{
    std::lock_guard lock(relay_.core_->mutex);
    return relay_.meetingLinks_->links_;
}

std::vector<CallGuestRoutes::JoinRequest> RelayCallSeeding::joinRequests() const
{
    std::lock_guard lock(relay_.core_->mutex);
    return relay_.callGuests_->joinRequests_;
}

std::vector<CallGuestRoutes::Guest> RelayCallSeeding::guests() const
{
    std::lock_guard lock(relay_.core_->mutex);
    return relay_.callGuests_->guests_;
}

std::optional<std::string> RelayCallSeeding::mediaRoomOf(const QUuid& call) const
{
    MediaRooms* rooms = relay_.mediaRooms_.get();
    // The pointer is null when the relay has no media rooms, which a caller sees as a call without
    // a room.
    if (!rooms) return std::nullopt;
    std::lock_guard lock(rooms->mutex_);
    const auto found = rooms->rooms_.find(call);
    if (found == rooms->rooms_.end()) return std::nullopt;
    return found->second.name;
}

bool RelayCallSeeding::putOutOfMediaRoom(const QUuid& call, const std::string& identity) const
{
    MediaRooms* rooms = relay_.mediaRooms_.get();
    if (!rooms) return false;
    // The room is copied so that `mutex_` is free again before the media server is asked; a slow
    // answer then does not block readers of the map.
    MediaRooms::Room room;
    {
        std::lock_guard lock(rooms->mutex_);
        const auto found = rooms->rooms_.find(call);
        if (found == rooms->rooms_.end()) return false;
        room = found->second;
    }
    // Held across both requests, so no other holder of this lock gets between the listing and the
    // kick.
    std::lock_guard admin(rooms->adminMutex_);
    const auto present =
        rooms->request({{"request", "listparticipants"}, {"room", room.name}}, "list a call's participants");
    if (!present || !present->contains("participants") || !present->at("participants").is_array()) return false;
    for (const nlohmann::json& participant : present->at("participants")) {
        // The kick needs the participant's id, while the test knows only the identity, which the
        // listing carries as `display`. Entries without an id are passed over.
        if (!participant.is_object() || participant.value("display", "") != identity || !participant.contains("id"))
            continue;
        const auto answer = rooms->request(
            {{"request", "kick"}, {"room", room.name}, {"secret", room.secret}, {"id", participant.at("id")}},
            "put a participant out of a call's room");
        // The first match decides: a refused kick returns false without trying later entries.
        return answer && answer->value("videoroom", "") == "success";
    }
    return false;
}

} // namespace parlume::relay
