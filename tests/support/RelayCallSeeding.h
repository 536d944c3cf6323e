#pragma once

// What a test reads of a relay's calls without a request: the direct calls that ring or run, the
// meeting links that open, the guests' join requests and invitations, the media server's room of a
// call. The relay program has none of this: it reads the routes' state from here (a friend of the
// relay and of those routes), under the relay's lock, as the routes do.

#include <QUuid>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "relay/CallGuestRoutes.h"
#include "relay/MeetingLinkRoutes.h"
#include "relay/Relay.h"
#include "relay/VideoRoutes.h"

namespace parlume::relay {

class RelayCallSeeding {
public:
    explicit RelayCallSeeding(Relay& relay) : relay_(relay) {}

    // The direct calls that ring or run now.
    std::map<QUuid, VideoRoutes::DirectCall> directCalls() const;
    // The meeting links that open now.
    std::vector<MeetingLinkRoutes::Link> meetingLinks() const;
    // The guests' requests to join and the invitations waiting for them.
    std::vector<CallGuestRoutes::JoinRequest> joinRequests() const;
    std::vector<CallGuestRoutes::Guest> guests() const;
    // The name of the media server's room of an open call; none without one (or a media server).
    std::optional<std::string> mediaRoomOf(const QUuid& call) const;
    // Has the media server put the participant of room identity `identity` out of the call's room,
    // as the room's owner may; false when the room, the participant or the server's yes is missing.
    bool putOutOfMediaRoom(const QUuid& call, const std::string& identity) const;

private:
    Relay& relay_;
};

} // namespace parlume::relay
