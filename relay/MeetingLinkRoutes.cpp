/*
 * Answers one route that creates and revokes meeting links held in links_, in memory only. The
 * link is looked up by id before the action is chosen, so both branches share that result. Each
 * check relies on refuse() leaving the handler.
 */
#include "relay/MeetingLinkRoutes.h"

#include "relay/CallGuestRoutes.h"
#include "relay/RelayCore.h"

#include <algorithm>

namespace parlume::relay {

// The handler keeps a reference to guests, which must live as long as the route.
MeetingLinkRoutes::MeetingLinkRoutes(RelayCore& core, const CallGuestRoutes& guests) : core_(core)
{
    core.route("POST", "/v1/meeting-links", [this, &guests](Call& call) {
        const json& body = parsedBody(call.request);
        if (!body.is_object() || !body.contains("action") || !body.at("action").is_string())
            refuse(400, "missing action");
        const std::string action = body.at("action").get<std::string>();
        const QUuid id = requiredUuid(body, "id");
        const auto found = std::find_if(links_.begin(), links_.end(), [&](const Link& link) { return link.id == id; });
        if (action == "revoke") {
            if (found == links_.end()) {
                call.reply(json::object());
                return;
            }
            // Only the creator is checked, not whether that device still takes part in the call.
            if (found->creator != call.device) refuse(403, "not this device's link");
            links_.erase(found);
            call.reply(json::object());
            return;
        }
        if (action != "create") refuse(400, "unknown action");
        const QUuid callID = requiredUuid(body, "call");
        if (!body.contains("secret") || !body.at("secret").is_string() ||
            !isValidRelayToken(QString::fromStdString(body.at("secret").get<std::string>())))
            refuse(400, "bad secret");
        if (!guests.takesPartUnderLock(callID, call.device)) refuse(410, "no such call for this device");
        // Ids are unique across all calls, so repeating a successful create gives 409, even from
        // the same device.
        if (found != links_.end()) refuse(409, "this link exists");
        links_.push_back({id, callID, call.device, RelayCore::tokenDigest(body.at("secret").get<std::string>())});
        call.reply(json::object());
    });
}

} // namespace parlume::relay
