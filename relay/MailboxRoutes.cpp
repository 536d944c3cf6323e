#include "relay/MailboxRoutes.h"

#include "relay/PageBudget.h"
#include "relay/RelayCore.h"
#include "relay/StoredJson.h"

#include <algorithm>
#include <optional>

namespace parlume::testing {

namespace {

// A "send" read out of the body before the relay's lock: its ids parsed and the envelope taken out,
// so that the route under the lock only checks them against the caller and moves the envelope in.
struct PreparedSend {
    QUuid peer;
    std::optional<QUuid> sender;
    std::optional<QUuid> recipient;
    mutable json envelope;
};

} // namespace

MailboxRoutes::MailboxRoutes(RelayCore& core) : core_(core)
{
    core.beforeLock("POST", "/v1/private-messages", [](const HttpRequest& req) {
        const json& body = parsedBodyOrDiscarded(req);
        if (!body.is_object()) return;
        const auto action = body.find("action");
        const auto peer = body.find("peer");
        const auto envelope = body.find("envelope");
        if (action == body.end() || *action != "send" || peer == body.end() || envelope == body.end() ||
            !envelope->is_object())
            return;
        const auto peerID = uuidOf(*peer);
        const auto id = envelope->find("id");
        if (!peerID || id == envelope->end() || !uuidOf(*id)) return; // refused by the route
        const auto idOf = [&](const char* key) {
            const auto field = envelope->find(key);
            return field == envelope->end() ? std::nullopt : uuidOf(*field);
        };
        // The route reads the envelope from here alone: it leaves the body rather than being copied.
        req.prepared = std::make_shared<const PreparedSend>(
            PreparedSend{*peerID, idOf("sender"), idOf("recipient"), takenFromBody(*envelope)});
    });
    core.route("POST", "/v1/private-messages", [this](Call& call) {
        // A well-formed send, read before the lock. A send is answered once, never held: what was
        // prepared is moved in only here.
        if (const auto* send = static_cast<const PreparedSend*>(call.request.prepared.get())) {
            if (send->sender != call.device || send->recipient != send->peer) refuse(403);
            mailboxes_[send->peer].push_back(std::move(send->envelope));
            return deposited(call, send->peer);
        }
        const json& body = parsedBodyOrDiscarded(call.request);
        if (!body.is_object() || !body.contains("action") || !uuidOf(body.value("peer", json()))) refuse(400);
        const QUuid peer = *uuidOf(body["peer"]);
        const std::string action = body["action"].is_string() ? body["action"].get<std::string>() : std::string();

        if (action == "send") {
            if (!body.contains("envelope")) refuse(400);
            const json& envelope = body["envelope"];
            if (!envelope.is_object() || !uuidOf(envelope.value("id", json()))) refuse(400);
            if (uuidOf(envelope.value("sender", json())) != call.device ||
                uuidOf(envelope.value("recipient", json())) != peer)
                refuse(403);
            mailboxes_[peer].push_back(envelope);
            return deposited(call, peer);
        }
        if (action == "receive") {
            // The oldest as many as one answer holds; the reader confirms them and receives again.
            PageBudget budget;
            json waiting = json::array();
            for (const json& message : mailboxes_[call.device]) {
                if (!budget.take(waiting, message)) break;
            }
            return call.reply(waiting);
        }
        if (action == "confirm") {
            const json ids = body.value("ids", json());
            if (!ids.is_array()) refuse(400);
            auto& box = mailboxes_[call.device];
            for (const json& id : ids) {
                const auto confirmed = uuidOf(id);
                std::erase_if(box,
                              [&](const json& m) { return confirmed && uuidOf(m.value("id", json())) == confirmed; });
            }
            changed_.insert(call.device);
            return call.reply(json::object());
        }
        refuse(400);
    });
}

void MailboxRoutes::deposited(Call& call, const QUuid& peer)
{
    changed_.insert(peer);
    // The mailbox is read on request ("receive"), never by a held poll: none is woken.
    core_.announce({peer}, {"messages"}, RelayCore::Polls::leave);
    call.reply(json::object());
}

std::vector<json> MailboxRoutes::waiting(QUuid device) const
{
    std::lock_guard lock(core_.mutex);
    const auto found = mailboxes_.find(device);
    return found == mailboxes_.end() ? std::vector<json>{} : found->second;
}

void MailboxRoutes::inject(QUuid recipient, json message)
{
    std::lock_guard lock(core_.mutex);
    mailboxes_[recipient].push_back(std::move(message));
    changed_.insert(recipient);
}

// ----- Rows -------------------------------------------------------------------------------------

void MailboxRoutes::rows(RowSink& sink)
{
    for (const auto& device : changed_) {
        const std::string key = "b/" + text(device);
        const auto found = mailboxes_.find(device);
        if (found != mailboxes_.end() && !found->second.empty())
            sink.put(key, stored::dump(json(found->second)));
        else
            sink.erase(key);
    }
    changed_.clear();
}

void MailboxRoutes::clearRows()
{
    mailboxes_.clear();
    changed_.clear();
}

void MailboxRoutes::restoreRow(const std::string& key, const std::string& value)
{
    stored::restoreEach("b/", key, value, mailboxes_, Codec<std::vector<json>>::decode);
}

} // namespace parlume::testing
