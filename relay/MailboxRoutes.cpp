#include "relay/MailboxRoutes.h"

#include "relay/PageBudget.h"
#include "relay/RelayCore.h"
#include "relay/RelayLog.h"
#include "relay/StoredJson.h"

#include <algorithm>
#include <optional>

namespace parlume::relay {

namespace {

// A "send" with its ids read, so that the route under the relay's lock only checks them against the
// caller and moves the envelope in.
struct PreparedSend {
    QUuid peer;
    std::optional<QUuid> sender;
    std::optional<QUuid> recipient;
    mutable json envelope;
};

enum class Envelope {
    taken,
    copied
};

// The send a body asks for; none when it is no well-formed send. The envelope leaves the body when
// it is taken (before the lock, where nothing reads it from the body afterwards).
std::optional<PreparedSend> readSend(const json& body, Envelope envelopeIs)
{
    if (!body.is_object()) return std::nullopt;
    const auto action = body.find("action");
    const auto peer = body.find("peer");
    const auto envelope = body.find("envelope");
    if (action == body.end() || *action != "send" || peer == body.end() || envelope == body.end() ||
        !envelope->is_object())
        return std::nullopt;
    const auto peerID = uuidOf(*peer);
    const auto id = envelope->find("id");
    if (!peerID || id == envelope->end() || !uuidOf(*id)) return std::nullopt;
    const auto idOf = [&](const char* key) {
        const auto field = envelope->find(key);
        return field == envelope->end() ? std::nullopt : uuidOf(*field);
    };
    return PreparedSend{*peerID, idOf("sender"), idOf("recipient"),
                        envelopeIs == Envelope::taken ? takenFromBody(*envelope) : *envelope};
}

} // namespace

MailboxRoutes::MailboxRoutes(RelayCore& core) : core_(core)
{
    core.beforeLock("POST", "/v1/private-messages", [](const HttpRequest& req) {
        if (auto send = readSend(parsedBodyOrDiscarded(req), Envelope::taken))
            req.prepared = std::make_shared<const PreparedSend>(std::move(*send));
    });
    core.route("POST", "/v1/private-messages", [this](Call& call) {
        const json& body = parsedBodyOrDiscarded(call.request);
        // A send is read before the lock, but for a request replayed from the saved state. It is
        // answered once, never held: what was prepared is moved in only here.
        const auto* send = static_cast<const PreparedSend*>(call.request.prepared.get());
        std::optional<PreparedSend> read;
        if (!send && (read = readSend(body, Envelope::copied))) send = &*read;
        if (send) {
            if (send->sender != call.device || send->recipient != send->peer) refuse(403);
            // Bounded like every list: a recipient that never reads (or a sender that floods it)
            // cannot grow it for ever. The sender is told the mailbox is full.
            auto& box = mailboxes_[send->peer];
            const std::uint64_t bytes = send->envelope.dump().size();
            std::uint64_t& held = boxBytes_[send->peer];
            if (box.size() >= limits::mailboxRecords || held + bytes > limits::mailboxBytes) {
                qCWarning(relayLog) << "refused a deposit in a private mailbox (507): it holds as much as it may";
                refuse(507, "mailbox full");
            }
            held += bytes;
            box.push_back(std::move(send->envelope));
            recordBytes_[send->peer].push_back(bytes);
            changed_.insert(send->peer);
            // The mailbox is read on request ("receive"), never by a held poll: none is woken.
            core_.announce({send->peer}, {"messages"}, RelayCore::Polls::leave);
            return call.reply(json::object());
        }
        if (!body.is_object() || !body.contains("action") || !uuidOf(body.value("peer", json()))) refuse(400);
        const std::string action = body["action"].is_string() ? body["action"].get<std::string>() : std::string();
        if (action == "send") refuse(400); // not a well-formed one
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
            std::set<QUuid> confirmed;
            for (const json& id : ids) {
                if (const auto uuid = uuidOf(id)) confirmed.insert(*uuid);
            }
            // One pass over the mailbox, whatever the number of ids: a device confirms a whole page
            // at once, under the relay's lock.
            auto& box = mailboxes_[call.device];
            auto& sizes = recordBytes_[call.device];
            std::vector<std::uint64_t> keptSizes;
            keptSizes.reserve(box.size());
            std::uint64_t removed = 0;
            std::size_t kept = 0;
            for (std::size_t i = 0; i < box.size(); ++i) {
                const auto id = box[i].find("id");
                const auto uuid = id == box[i].end() ? std::nullopt : uuidOf(*id);
                const std::uint64_t bytes = i < sizes.size() ? sizes[i] : box[i].dump().size();
                if (uuid && confirmed.contains(*uuid)) {
                    removed += bytes;
                    continue;
                }
                if (kept != i) box[kept] = std::move(box[i]);
                keptSizes.push_back(bytes);
                ++kept;
            }
            box.erase(box.begin() + std::ptrdiff_t(kept), box.end());
            sizes = std::move(keptSizes);
            std::uint64_t& held = boxBytes_[call.device];
            held -= std::min(held, removed);
            changed_.insert(call.device);
            return call.reply(json::object());
        }
        refuse(400);
    });
}

void MailboxRoutes::countBytes(const QUuid& device)
{
    std::uint64_t bytes = 0;
    std::vector<std::uint64_t>& sizes = recordBytes_[device];
    sizes.clear();
    for (const json& message : mailboxes_[device]) {
        sizes.push_back(message.dump().size());
        bytes += sizes.back();
    }
    boxBytes_[device] = bytes;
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
    recordBytes_.clear();
    boxBytes_.clear();
    changed_.clear();
}

void MailboxRoutes::restoreRow(const std::string& key, const std::string& value)
{
    stored::restoreEach("b/", key, value, mailboxes_, Codec<std::vector<json>>::decode);
    countBytes(stored::idOf(key.substr(2)));
}

} // namespace parlume::relay
