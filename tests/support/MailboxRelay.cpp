/*
 * Keeps a set of mailboxes and serves them through one POST handler on a LoopbackRelay. The
 * handler turns the bearer token into a device, checks the body, then follows its action: deposit
 * in the peer's mailbox, list the caller's own, or erase from it by id. The test reaches the same
 * state directly to add devices, look and inject, so the handler and those methods take the same
 * mutex. A token must be added before its requests are accepted.
 */
#include "support/MailboxRelay.h"

#include <httplib.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace parlume::testing {

using nlohmann::json;

struct MailboxRelay::State {
    mutable std::mutex mutex;
    std::map<std::string, QUuid> devices; // by token
    std::map<QUuid, std::vector<json>> mailboxes;
};

namespace {

// The length test leaves the bare 36-character form, since QUuid would also parse one in braces
// (38). The null UUID counts as no id.
std::optional<QUuid> uuidOf(const json& value)
{
    if (!value.is_string() || value.get<std::string>().size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(QString::fromStdString(value.get<std::string>()));
    if (id.isNull()) return std::nullopt;
    return id;
}

void answer(httplib::Response& res, int status, const json& body = json::object())
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

} // namespace

MailboxRelay::MailboxRelay(LoopbackRelay& relay) : state_(std::make_shared<State>())
{
    // The handler holds its own reference to the state, which therefore outlives this object if
    // the relay does.
    relay.on("POST", "/v1/private-messages", [state = state_](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(state->mutex);
        const auto known = LoopbackRelay::bearerDevice(req, state->devices);
        if (!known) return answer(res, 401);
        const QUuid device = *known;

        // With exceptions off, malformed JSON gives a discarded value, which is not an object and
        // so ends in the 400 below.
        const json body = json::parse(req.body, nullptr, false);
        // The peer is required before the action is looked at, so "receive" and "confirm" need a
        // valid one too, though they do not use it.
        if (!body.is_object() || !body.contains("action") || !uuidOf(body.value("peer", json())))
            return answer(res, 400);
        const QUuid peer = *uuidOf(body["peer"]);
        const std::string action = body["action"].is_string() ? body["action"].get<std::string>() : std::string();

        if (action == "send") {
            const json envelope = body.value("envelope", json());
            if (!envelope.is_object() || !uuidOf(envelope.value("id", json()))) return answer(res, 400);
            // An absent or malformed sender or recipient is an empty optional, which differs from
            // any device: it gets 403, not 400.
            if (uuidOf(envelope.value("sender", json())) != device ||
                uuidOf(envelope.value("recipient", json())) != peer)
                return answer(res, 403);
            state->mailboxes[peer].push_back(envelope);
            return answer(res, 200);
        }
        // Receiving removes nothing: the same messages come back until they are confirmed. A
        // device with no mailbox yet gets an empty array.
        if (action == "receive") return answer(res, 200, json(state->mailboxes[device]));
        if (action == "confirm") {
            const json ids = body.value("ids", json());
            if (!ids.is_array()) return answer(res, 400);
            auto& box = state->mailboxes[device];
            for (const json& id : ids) {
                const auto confirmed = uuidOf(id);
                // Without the test of `confirmed`, a malformed id in the request would equal the
                // malformed id of an injected message, both being empty optionals, and erase it.
                box.erase(std::remove_if(box.begin(), box.end(),
                                         [&](const json& m) { return confirmed && uuidOf(m["id"]) == confirmed; }),
                          box.end());
            }
            return answer(res, 200);
        }
        answer(res, 400);
    });
}

void MailboxRelay::addDevice(const QString& token, QUuid device)
{
    std::lock_guard lock(state_->mutex);
    state_->devices[token.toStdString()] = device;
}

std::vector<json> MailboxRelay::waiting(QUuid device) const
{
    std::lock_guard lock(state_->mutex);
    const auto found = state_->mailboxes.find(device);
    return found == state_->mailboxes.end() ? std::vector<json>{} : found->second;
}

void MailboxRelay::inject(QUuid recipient, json message)
{
    std::lock_guard lock(state_->mutex);
    state_->mailboxes[recipient].push_back(std::move(message));
}

} // namespace parlume::testing
