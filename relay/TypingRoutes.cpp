/*
 * Turns one typing report into an event line for each other participant. The handler checks the
 * body, works out the receivers and the conversation id they know, then updates each receiver's
 * map in typing_ and announces that map whole. No timer runs here: lapsed entries go when a later
 * report reaches the same receiver.
 */
#include "relay/TypingRoutes.h"

#include "relay/GroupRoutes.h"
#include "relay/RelayCore.h"

namespace parlume::relay {

TypingRoutes::TypingRoutes(RelayCore& core) : core_(core)
{
    core.route("POST", "/v1/typing", [this](Call& call) {
        const json& body = parsedBody(call.request);
        if (!body.is_object() || !body.contains("chat") || !body.at("chat").is_string()) refuse(400, "missing chat");
        const auto chat = parseUuidStrict(std::string_view(body.at("chat").get_ref<const std::string&>()));
        if (!chat) refuse(400, "bad chat");
        const auto flag = [&](const char* key) {
            if (!body.contains(key) || !body.at(key).is_boolean()) refuse(400, std::string("missing ") + key);
            return body.at(key).get<bool>();
        };
        const bool group = flag("group");
        const bool active = flag("active");
        if (!group && *chat == call.device) refuse(400, "no conversation with oneself");

        // Who hears it, and under which conversation: a peer names the direct conversation after
        // the caller, a group member after the group.
        std::vector<QUuid> receivers;
        if (group) {
            for (const QUuid& member : core_.areas.groups->state().membersFor(*chat, call.device))
                if (member != call.device) receivers.push_back(member);
        } else {
            receivers.push_back(*chat);
        }
        const QUuid named = group ? *chat : call.device;
        const std::int64_t now = core_.now;
        for (const QUuid& receiver : receivers) {
            auto& typing = typing_[receiver];
            // Runs before the lookup, so a stop that comes after its entry lapsed finds nothing to
            // erase and announces nothing.
            std::erase_if(typing, [&](const auto& entry) { return entry.second <= now; });
            bool changed = false;
            if (active) {
                changed = !typing.contains({named, call.device});
                typing.insert_or_assign({named, call.device}, now + entrySeconds);
            } else {
                changed = typing.erase({named, call.device}) > 0;
            }
            // An active report is announced even when the entry was listed already, because its
            // lapse time has moved.
            if (!changed && !active) continue;
            std::vector<std::string> line{"typing-state"};
            // A report made at 100 lapses at 107, so a line built at 103 gives it 4000. An empty
            // map leaves the bare "typing-state": nobody types.
            for (const auto& [pair, lapsesAt] : typing)
                line.push_back(std::to_string((lapsesAt - now) * 1000) + ":" + uuidText(pair.first).toStdString() +
                               ":" + uuidText(pair.second).toStdString());
            core_.announce({receiver}, line);
        }
        call.reply(json::object(), 200);
    });
}

} // namespace parlume::relay
