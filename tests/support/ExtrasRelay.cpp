#include "support/ExtrasRelay.h"

#include "ParlumeCore/Codec/Json.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <utility>

namespace parlume::testing {

namespace {

std::optional<QUuid> uuidOf(const nlohmann::json& value)
{
    if (!value.is_string()) return std::nullopt;
    return parseUuidStrict(std::string_view(value.get_ref<const std::string&>()));
}

std::optional<std::int64_t> decimal(const std::string& text)
{
    std::int64_t value = 0;
    const auto end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

void answer(httplib::Response& res, int status, const nlohmann::json& body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

} // namespace

struct ExtrasRelay::State {
    mutable std::mutex mutex;
    std::map<std::string, QUuid> devices; // token -> device
    std::map<QUuid, std::vector<QUuid>> groupMembers;
    std::optional<std::size_t> pageLimit;
    std::vector<Posted> posted;

    // A direct conversation is its two devices in a fixed order; a group is its id.
    static std::pair<QUuid, QUuid> conversation(const QUuid& device, const Scope& scope)
    {
        if (scope.name == "group") return {scope.id, QUuid()};
        return std::minmax(device, scope.id);
    }

    std::optional<QUuid> deviceOf(const httplib::Request& req) const
    {
        return LoopbackRelay::bearerDevice(req, devices);
    }

    // The one scope item of a request: "peer" or "group", never both.
    static std::optional<Scope> scopeOf(const httplib::Request& req)
    {
        const bool peer = req.has_param("peer");
        const bool group = req.has_param("group");
        if (peer == group) return std::nullopt;
        const std::string name = peer ? "peer" : "group";
        if (req.get_param_value_count(name.c_str()) != 1) return std::nullopt;
        const auto id = parseUuidStrict(std::string_view(req.get_param_value(name.c_str())));
        if (!id) return std::nullopt;
        return Scope{name, *id};
    }

    std::optional<std::int64_t> post(const QUuid& poster, const Scope& scope, const nlohmann::json& command)
    {
        if (!command.is_object() || !command.contains("id") || !command.contains("message") ||
            !command.contains("kind") || !command.contains("packets"))
            return std::nullopt;
        const auto id = uuidOf(command["id"]);
        const auto& kind = command["kind"];
        if (!id || !uuidOf(command["message"]) || !kind.is_string() ||
            (kind != "edit" && kind != "reaction" && kind != "sticker") || !command["packets"].is_array())
            return std::nullopt;
        for (const auto& packet : command["packets"]) {
            if (!packet.is_object() || !packet.contains("id") || !packet.contains("sender") ||
                !packet.contains("recipient") || !packet.contains("box"))
                return std::nullopt;
            if (uuidOf(packet["id"]) != id || uuidOf(packet["sender"]) != poster || !uuidOf(packet["recipient"]))
                return std::nullopt;
        }
        const std::int64_t sequence = static_cast<std::int64_t>(posted.size()) + 1;
        posted.push_back(Posted{sequence, poster, scope, command});
        return sequence;
    }

    nlohmann::json listing(const QUuid& device, const Scope& scope, std::int64_t after) const
    {
        const auto wanted = conversation(device, scope);
        nlohmann::json out = nlohmann::json::array();
        for (const auto& extra : posted) {
            if (pageLimit && out.size() >= *pageLimit) break;
            if (extra.sequence <= after || extra.scope.name != scope.name ||
                conversation(extra.poster, extra.scope) != wanted)
                continue;
            for (const auto& packet : extra.command["packets"]) {
                if (uuidOf(packet["recipient"]) == device) {
                    out.push_back({{"sequence", extra.sequence},
                                   {"message", extra.command["message"]},
                                   {"kind", extra.command["kind"]},
                                   {"packet", packet}});
                    break;
                }
            }
        }
        return out;
    }

    std::vector<QUuid> participants(const QUuid& device, const Scope& scope) const
    {
        if (scope.name == "peer") return {device, scope.id};
        const auto found = groupMembers.find(scope.id);
        return found == groupMembers.end() ? std::vector<QUuid>{} : found->second;
    }
};

ExtrasRelay::ExtrasRelay(LoopbackRelay& relay) : state_(std::make_shared<State>())
{
    // The routes hold the state, not this object: the relay may answer a late request after the
    // test's ExtrasRelay is gone.
    auto state = state_;
    relay.on("GET", "/v1/message-extras", [state](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(state->mutex);
        const auto device = state->deviceOf(req);
        if (!device) return answer(res, 401, {{"error", "unknown token"}});
        const auto scope = State::scopeOf(req);
        if (!scope) return answer(res, 400, {{"error", "bad scope"}});
        if (req.has_param("after")) {
            const auto after = decimal(req.get_param_value("after"));
            if (!after) return answer(res, 400, {{"error", "bad after"}});
            return answer(res, 200, state->listing(*device, *scope, *after));
        }
        if (req.has_param("message")) {
            if (!parseUuidStrict(std::string_view(req.get_param_value("message"))))
                return answer(res, 400, {{"error", "bad message"}});
            nlohmann::json ids = nlohmann::json::array();
            for (const auto& id : state->participants(*device, *scope))
                ids.push_back(uuidText(id).toStdString());
            return answer(res, 200, ids);
        }
        answer(res, 400, {{"error", "missing after or message"}});
    });
    relay.on("POST", "/v1/message-extras", [state](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(state->mutex);
        const auto device = state->deviceOf(req);
        if (!device) return answer(res, 401, {{"error", "unknown token"}});
        const auto scope = State::scopeOf(req);
        if (!scope || req.has_param("after") || req.has_param("message"))
            return answer(res, 400, {{"error", "bad query"}});
        const auto command = nlohmann::json::parse(req.body, nullptr, false);
        const auto sequence = command.is_discarded() ? std::nullopt : state->post(*device, *scope, command);
        if (!sequence) return answer(res, 400, {{"error", "bad command"}});
        answer(res, 200, {{"sequence", *sequence}});
    });
}

void ExtrasRelay::addDevice(const QString& token, const QUuid& device)
{
    std::lock_guard lock(state_->mutex);
    state_->devices[token.toStdString()] = device;
}

void ExtrasRelay::setGroupMembers(const QUuid& group, std::vector<QUuid> members)
{
    std::lock_guard lock(state_->mutex);
    state_->groupMembers[group] = std::move(members);
}

void ExtrasRelay::setPageLimit(std::optional<std::size_t> limit)
{
    std::lock_guard lock(state_->mutex);
    state_->pageLimit = limit;
}

std::optional<std::int64_t> ExtrasRelay::post(const QUuid& poster, const Scope& scope, const nlohmann::json& command)
{
    std::lock_guard lock(state_->mutex);
    return state_->post(poster, scope, command);
}

nlohmann::json ExtrasRelay::listing(const QUuid& device, const Scope& scope, std::int64_t after) const
{
    std::lock_guard lock(state_->mutex);
    return state_->listing(device, scope, after);
}

std::vector<ExtrasRelay::Posted> ExtrasRelay::posted() const
{
    std::lock_guard lock(state_->mutex);
    return state_->posted;
}

std::int64_t ExtrasRelay::lastSequence() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<std::int64_t>(state_->posted.size());
}

} // namespace parlume::testing
