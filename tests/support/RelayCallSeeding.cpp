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
    if (!rooms) return std::nullopt;
    std::lock_guard lock(rooms->mutex_);
    const auto found = rooms->rooms_.find(call);
    if (found == rooms->rooms_.end()) return std::nullopt;
    return found->second.name;
}

} // namespace parlume::relay
