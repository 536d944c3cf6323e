#pragma once

#include <QUuid>

#include <vector>

namespace parlume::testing {

class RelayCore;

// The guests of a call on the loopback relay ("v1/call-guests"). It takes the one command the
// application sends so far, {"action": "request-join", "id", "participant"}: a device asking the
// contact `participant` to let it into the contact's running call. The relay keeps the requests
// it took, once each by id; a body that is not such a command gets 400, a participant who is the
// caller 400. Nothing of it is stored across runs.
class CallGuestRoutes {
public:
    struct JoinRequest {
        QUuid id;
        QUuid requester;
        QUuid participant;

        bool operator==(const JoinRequest&) const = default;
    };

    explicit CallGuestRoutes(RelayCore& core);

    // The requests taken, in the order they came.
    std::vector<JoinRequest> joinRequests() const;

private:
    RelayCore& core_;
    std::vector<JoinRequest> joinRequests_; // under the relay's lock
};

} // namespace parlume::testing
