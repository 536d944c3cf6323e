#include "relay/CallGuestRoutes.h"

#include "relay/RelayCore.h"

#include <algorithm>

namespace parlume::testing {

CallGuestRoutes::CallGuestRoutes(RelayCore& core) : core_(core)
{
    core.route("POST", "/v1/call-guests", [this](Call& call) {
        const json& body = parsedBody(call.request);
        const auto text = [&](const char* key) {
            if (!body.is_object() || !body.contains(key) || !body.at(key).is_string())
                refuse(400, std::string("missing ") + key);
            return std::string_view(body.at(key).get_ref<const std::string&>());
        };
        if (text("action") != "request-join") refuse(400, "unknown action");
        const auto id = parseUuidStrict(text("id"));
        const auto participant = parseUuidStrict(text("participant"));
        if (!id || !participant) refuse(400, "bad id");
        if (*participant == call.device) refuse(400, "no call to join with oneself");
        // The same request sent again is taken once.
        const bool known = std::any_of(joinRequests_.begin(), joinRequests_.end(),
                                       [&](const JoinRequest& request) { return request.id == *id; });
        if (!known) joinRequests_.push_back({*id, call.device, *participant});
        call.reply(json::object(), 200);
    });
}

std::vector<CallGuestRoutes::JoinRequest> CallGuestRoutes::joinRequests() const
{
    std::lock_guard lock(core_.mutex);
    return joinRequests_;
}

} // namespace parlume::testing
