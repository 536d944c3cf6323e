/*
 * Keeps a list of push registrations per device, in memory and as stored rows. One POST both adds
 * and withdraws, and a kept body is held whole, settings included.
 */
#include "relay/PushRoutes.h"

#include "relay/RelayCore.h"
#include "relay/StoredJson.h"

namespace parlume::relay {

PushRoutes::PushRoutes(RelayCore& core) : core_(core)
{
    marksItsChanges();
    core.route("POST", "/v1/push", [this](Call& call) {
        const json& body = parsedBody(call.request);
        if (!body.is_object() || !body.contains("token") || !body.at("token").is_string() || !body.contains("kind") ||
            !body.at("kind").is_string() || !body.contains("remove") || !body.at("remove").is_boolean())
            refuse(400, "bad registration");
        auto& held = registrations_[call.device];
        markChanged();
        // Dropping the same token first makes a repeated registration replace the old settings
        // instead of adding a second entry; withdrawing an unknown token leaves the list as it
        // was.
        std::erase_if(held, [&](const json& r) { return r.at("token") == body.at("token"); });
        if (!body.at("remove").get<bool>()) held.push_back(body);
        // A test registration has been stored or withdrawn like any other by now; only its answer
        // differs.
        if (body.value("test", false)) return call.reply({{"accepted", true}});
        call.reply(json::object());
    });
}

// ----- Rows -------------------------------------------------------------------------------------

void PushRoutes::rows(RowSink& sink)
{
    stored::putEach(sink, "r/", registrations_);
}

void PushRoutes::clearRows()
{
    registrations_.clear();
}

void PushRoutes::restoreRow(const std::string& key, const std::string& value)
{
    stored::restoreEach("r/", key, value, registrations_, Codec<std::vector<json>>::decode);
}

} // namespace parlume::relay
