#pragma once

#include <QUuid>

#include <string>
#include <vector>

namespace parlume::relay {

class RelayCore;
class CallGuestRoutes;

// The meeting links of calls on the relay ("v1/meeting-links"): a participant of a call
// creates one ({"action": "create", "call", "id", "secret"}) and its creator withdraws it
// ({"action": "revoke", "id"}). The secret is kept only as its digest, as tokens are: what the
// relay holds opens no link. The key of the call never reaches the relay. Withdrawing a link that
// is gone already succeeds; a link whose id exists is 409; a call the creator is not in, 403;
// a call that is gone, 410. Nothing of it is stored across runs.
class MeetingLinkRoutes {
public:
    struct Link {
        QUuid id;
        QUuid call;
        QUuid creator;
        std::string secretDigest;

        bool operator==(const Link&) const = default;
    };

    MeetingLinkRoutes(RelayCore& core, const CallGuestRoutes& guests);

private:
    friend class RelayCallSeeding; // what tests read without a request (tests/support)
    RelayCore& core_;
    std::vector<Link> links_; // under the relay's lock
};

} // namespace parlume::relay
