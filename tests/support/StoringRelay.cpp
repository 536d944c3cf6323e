#include "support/StoringRelay.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Direct/ScheduledMessageClient.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "ParlumeCore/Messages/MessageLifetime.h"

#include "support/ExtrasRelay.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

namespace parlume::testing {

using nlohmann::json;

namespace {

using Key = std::pair<QUuid, QUuid>;

// A conversation is the same whichever of its two devices asks.
Key conversationKey(const QUuid& a, const QUuid& b)
{
    return a < b ? Key{a, b} : Key{b, a};
}

std::optional<std::int64_t> integerOf(const std::string& text)
{
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size()) return std::nullopt;
    if (!std::all_of(text.begin() + std::ptrdiff_t(start), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QUuid> uuidOf(const std::string& text)
{
    return parseUuidStrict(std::string_view(text));
}

// A request the relay refuses, with its status.
struct Refusal {
    int status;
};

[[noreturn]] void refuse(int status)
{
    throw Refusal{status};
}

std::int64_t integerParam(const httplib::Request& req, const char* name)
{
    if (!req.has_param(name)) refuse(400);
    const auto value = integerOf(req.get_param_value(name));
    if (!value) refuse(400);
    return *value;
}

QUuid uuidParam(const httplib::Request& req, const char* name)
{
    if (!req.has_param(name) || req.get_param_value_count(name) != 1) refuse(400);
    const auto value = uuidOf(req.get_param_value(name));
    if (!value) refuse(400);
    return *value;
}

json parsedBody(const httplib::Request& req)
{
    try {
        return parseJson(QByteArrayView(req.body.data(), qsizetype(req.body.size())));
    } catch (const DecodingError&) {
        refuse(400);
    }
}

// Decodes a body part with the protocol's own strict readers; anything it cannot read is a 400.
template <typename F>
auto decoded(F decode) -> decltype(decode())
{
    try {
        return decode();
    } catch (const DecodingError&) {
        refuse(400);
    }
}

json toJson(const StoredMessage& message)
{
    return Codec<StoredMessage>::encode(message);
}

} // namespace

struct StoringRelay::State {
    struct Message {
        StoredMessage stored;
        std::map<std::string, std::string> headers;
    };
    struct Change {
        std::int64_t sequence;
        QUuid id;
        std::optional<StoredMessage> message;
    };
    struct Receipt {
        std::int64_t serial;
        std::int64_t sequence;
        QUuid owner; // the device whose message it acknowledges
    };
    struct Conversation {
        std::int64_t lastSequence = 0; // messages and visit notes
        std::vector<Message> messages;
        std::vector<HippieVisit> visits;
        std::int64_t lastChange = 0;
        std::vector<Change> changes;
        std::int64_t lastDelivered = 0;
        std::int64_t lastRead = 0;
        std::vector<Receipt> delivered;
        std::vector<Receipt> read;
        ConversationTimer timer = ConversationTimer::off;
    };
    struct Attachment {
        Key conversation;
        QUuid uploader;
        std::optional<std::string> whole;
        std::int64_t partCount = 0;
        std::map<std::int64_t, std::string> parts;
    };
    struct Scheduled {
        QUuid owner;
        QUuid peer;
        QUuid id;
        std::int64_t sendAt;
        std::optional<MessageLifetime> lifetime;
        MessageEnvelope envelope;
        ScheduledMessage::State state = ScheduledMessage::State::pending;
    };
    struct Fault {
        std::string method;
        std::string path;
        int status;
        int times;
        std::multimap<std::string, std::string> query;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<ExtrasRelay> extras;
    bool closing = false;
    std::map<std::string, QUuid> tokens;
    std::map<Key, Conversation> conversations;
    std::set<QUuid> messageIds; // every id ever stored: an id is never reused
    std::map<QUuid, Attachment> attachments;
    std::vector<Scheduled> scheduled;
    std::vector<std::pair<QUuid, MissedCall>> missedCalls;
    std::vector<Fault> faults;
    std::map<std::string, std::deque<std::function<void(json&)>>> tampers;
    std::int64_t now = 1'767'225'600; // 2026-01-01T00:00:00Z
    bool validitySupported = true;
    std::chrono::milliseconds waitLimit{5000};

    std::optional<QUuid> authenticate(const httplib::Request& req) const
    {
        return LoopbackRelay::bearerDevice(req, tokens);
    }

    bool takeFault(const httplib::Request& req, httplib::Response& res)
    {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->method != req.method || it->path != req.path) continue;
            const bool matches = std::all_of(it->query.begin(), it->query.end(), [&](const auto& item) {
                return req.has_param(item.first) && req.get_param_value(item.first) == item.second;
            });
            if (!matches) continue;
            res.status = it->status;
            res.set_content("{}", "application/json");
            if (--it->times <= 0) faults.erase(it);
            return true;
        }
        return false;
    }

    void reply(httplib::Response& res, const std::string& path, json body, int status = 200)
    {
        if (auto it = tampers.find(path); it != tampers.end() && !it->second.empty()) {
            auto edit = std::move(it->second.front());
            it->second.pop_front();
            edit(body);
        }
        res.status = status;
        res.set_content(body.dump(), "application/json");
    }

    bool visible(const StoredMessage& message) const { return !message.expiresAt || *message.expiresAt > now; }

    std::optional<std::int64_t> expiryFor(const Conversation& c, std::optional<MessageLifetime> lifetime) const
    {
        const std::int64_t seconds = lifetime ? rawValue(*lifetime) : rawValue(c.timer);
        if (seconds == 0) return std::nullopt;
        return now + seconds;
    }

    void store(const MessageEnvelope& envelope, std::optional<MessageLifetime> lifetime,
               std::map<std::string, std::string> headers)
    {
        auto& c = conversations[conversationKey(envelope.sender, envelope.recipient)];
        StoredMessage stored;
        stored.sequence = ++c.lastSequence;
        stored.envelope = envelope;
        stored.expiresAt = expiryFor(c, lifetime);
        stored.sentAt = now;
        c.messages.push_back({std::move(stored), std::move(headers)});
        messageIds.insert(envelope.id);
        changed.notify_all();
    }

    std::size_t releaseDue()
    {
        std::size_t released = 0;
        std::erase_if(scheduled, [&](const Scheduled& s) {
            if (s.state != ScheduledMessage::State::pending || s.sendAt > now) return false;
            store(s.envelope, s.lifetime, {});
            ++released;
            return true;
        });
        return released;
    }

    Message* findMessage(Conversation& c, const QUuid& id)
    {
        for (auto& m : c.messages) {
            if (m.stored.envelope.id == id) return &m;
        }
        return nullptr;
    }

    // ----- Thread poll ---------------------------------------------------------------------

    struct Cursors {
        std::int64_t after, changes, extras, delivered, read, visits;
    };

    json receiptsAfter(const std::vector<Receipt>& receipts, const QUuid& device, std::int64_t after) const
    {
        json out = json::array();
        for (const auto& r : receipts) {
            if (r.owner == device && r.serial > after)
                out.push_back(Codec<DeliveryReceipt>::encode(DeliveryReceipt{r.serial, r.sequence}));
        }
        return out;
    }

    json messagesAfter(const Conversation& c, std::int64_t after) const
    {
        json out = json::array();
        for (const auto& m : c.messages) {
            if (m.stored.sequence > after && visible(m.stored)) out.push_back(toJson(m.stored));
        }
        return out;
    }

    json visitsAfter(const Conversation& c, std::int64_t after) const
    {
        json out = json::array();
        for (const auto& v : c.visits) {
            if (v.sequence > after && (!v.expiresAt || *v.expiresAt > now))
                out.push_back(Codec<HippieVisit>::encode(v));
        }
        return out;
    }

    json changesAfter(const Conversation& c, std::int64_t after) const
    {
        json out = json::array();
        for (const auto& change : c.changes) {
            if (change.sequence <= after) continue;
            json j{{"sequence", change.sequence}, {"id", Codec<QUuid>::encode(change.id)}};
            if (change.message) j["message"] = toJson(*change.message);
            out.push_back(std::move(j));
        }
        return out;
    }

    json missedCallsOf(const QUuid& device, const QUuid& peer) const
    {
        json out = json::array();
        for (const auto& [callee, call] : missedCalls) {
            if (callee == device && (!call.peer || *call.peer == peer) && call.expiresAt > now)
                out.push_back(Codec<MissedCall>::encode(call));
        }
        return out;
    }

    json threadPage(const Key& key, const QUuid& device, const QUuid& peer, const Cursors& cursors)
    {
        const Conversation& c = conversations[key];
        return json{
            {"messages", messagesAfter(c, cursors.after)},
            {"hippieVisits", visitsAfter(c, cursors.visits)},
            {"changes", changesAfter(c, cursors.changes)},
            {"extras", extras->listing(device, ExtrasRelay::Scope::peer(peer), cursors.extras)},
            {"delivered", receiptsAfter(c.delivered, device, cursors.delivered)},
            {"read", receiptsAfter(c.read, device, cursors.read)},
            {"seconds", rawValue(c.timer)},
            {"missedCalls", missedCallsOf(device, peer)},
        };
    }

    static bool hasNews(const json& page)
    {
        for (const char* key : {"messages", "hippieVisits", "changes", "extras", "delivered", "read"}) {
            if (!page[key].empty()) return true;
        }
        return false;
    }
};

namespace {

using State = StoringRelay::State;
using Lock = std::unique_lock<std::mutex>;
// A handler of an authenticated path: the state (locked), the calling device, the request.
using Handler = std::function<void(State&, const QUuid&, const httplib::Request&, httplib::Response&, Lock&)>;

void install(LoopbackRelay& relay, const std::shared_ptr<State>& state, const std::string& method,
             const std::string& path, bool authenticated, Handler handler)
{
    relay.on(method, path, [state, authenticated, handler](const httplib::Request& req, httplib::Response& res) {
        Lock lock(state->mutex);
        if (state->takeFault(req, res)) return;
        QUuid device;
        if (authenticated) {
            const auto caller = state->authenticate(req);
            if (!caller) {
                res.status = 401;
                res.set_content(R"({"error":"unauthorized"})", "application/json");
                return;
            }
            device = *caller;
        }
        state->releaseDue();
        try {
            handler(*state, device, req, res, lock);
        } catch (const Refusal& refusal) {
            res.status = refusal.status;
            res.set_content("{}", "application/json");
        }
    });
}

// The conversation's peer, named by the "peer" item; a device has no conversation with itself.
QUuid peerOf(const httplib::Request& req, const QUuid& device)
{
    const QUuid peer = uuidParam(req, "peer");
    if (peer == device) refuse(400);
    return peer;
}

std::optional<MessageLifetime> lifetimeHeader(const httplib::Request& req)
{
    if (!req.has_header("X-Parlume-Lifetime")) return std::nullopt;
    const auto seconds = integerOf(req.get_header_value("X-Parlume-Lifetime"));
    if (!seconds) refuse(400);
    const auto lifetime = messageLifetimeFromRawValue(*seconds);
    if (!lifetime) refuse(400);
    return lifetime;
}

void installMessages(LoopbackRelay& relay, const std::shared_ptr<State>& state)
{
    install(relay, state, "POST", "/v1/messages", true,
            [](State& s, const QUuid& device, const auto& req, auto& res, Lock&) {
                const auto envelope = decoded([&] { return Codec<MessageEnvelope>::decode(parsedBody(req)); });
                if (envelope.sender != device) refuse(403); // nobody posts in another device's name
                if (envelope.recipient == envelope.sender || envelope.id.isNull()) refuse(400);
                if (s.messageIds.contains(envelope.id)) refuse(409);
                const auto lifetime = lifetimeHeader(req);
                std::map<std::string, std::string> headers;
                for (const char* name : {"X-Parlume-Expiring", "X-Parlume-Lifetime", "X-ZelvoChat-Wizz"}) {
                    if (req.has_header(name)) headers[name] = req.get_header_value(name);
                }
                s.store(envelope, lifetime, std::move(headers));
                s.reply(res, req.path, json::object(), 201);
            });

    install(relay, state, "GET", "/v1/messages", true,
            [](State& s, const QUuid& device, const auto& req, auto& res, Lock&) {
                const QUuid peer = peerOf(req, device);
                const auto after = integerParam(req, "after");
                const auto& c = s.conversations[conversationKey(device, peer)];
                if (!req.has_header("X-Parlume-Zavidi-After")) {
                    // The older form: a bare array of messages.
                    s.reply(res, req.path, s.messagesAfter(c, after));
                    return;
                }
                const auto visits = integerOf(req.get_header_value("X-Parlume-Zavidi-After"));
                if (!visits) refuse(400);
                s.reply(res, req.path,
                        json{{"messages", s.messagesAfter(c, after)}, {"hippieVisits", s.visitsAfter(c, *visits)}});
            });

    install(relay, state, "GET", "/v1/thread-poll", true,
            [](State& s, const QUuid& device, const auto& req, auto& res, Lock& lock) {
                const QUuid peer = peerOf(req, device);
                const bool wait = req.has_param("wait");
                if (wait == req.has_param("snapshot")) refuse(400); // exactly one of the two
                if (!req.has_header("X-Parlume-Zavidi-After")) refuse(400);
                const auto visits = integerOf(req.get_header_value("X-Parlume-Zavidi-After"));
                if (!visits) refuse(400);
                const State::Cursors cursors{integerParam(req, "after"),  integerParam(req, "changes"),
                                             integerParam(req, "extras"), integerParam(req, "delivered"),
                                             integerParam(req, "read"),   *visits};
                std::optional<std::int64_t> knownTimer;
                if (req.has_param("seconds")) {
                    if (!wait) refuse(400);
                    knownTimer = integerParam(req, "seconds");
                }
                const Key key = conversationKey(device, peer);
                json page = s.threadPage(key, device, peer, cursors);
                if (wait) {
                    const auto deadline = std::chrono::steady_clock::now() + s.waitLimit;
                    const auto timerDiffers = [&] {
                        return knownTimer && *knownTimer != rawValue(s.conversations[key].timer);
                    };
                    // Extras arrive through the extras relay's own routes, which wake nobody here: the
                    // page is looked at again every few milliseconds as well as on every change.
                    while (!s.closing && !State::hasNews(page) && !timerDiffers() &&
                           std::chrono::steady_clock::now() < deadline) {
                        s.changed.wait_for(lock, std::chrono::milliseconds(20));
                        s.releaseDue();
                        page = s.threadPage(key, device, peer, cursors);
                    }
                }
                s.reply(res, req.path, std::move(page));
            });
}

void installChanges(LoopbackRelay& relay, const std::shared_ptr<State>& state)
{
    install(relay, state, "GET", "/v1/message-changes", true,
            [](State& s, const QUuid& device, const auto& req, auto& res, Lock&) {
                const QUuid peer = peerOf(req, device);
                const auto after = integerParam(req, "after");
                s.reply(res, req.path, s.changesAfter(s.conversations[conversationKey(device, peer)], after));
            });

    install(relay, state, "POST", "/v1/message-changes", true,
            [](State& s, const QUuid& device, const auto& req, auto& res, Lock&) {
                const QUuid peer = peerOf(req, device);
                const json body = parsedBody(req);
                const auto id = decoded([&] { return required<QUuid>(body, "id"); });
                const bool remove = decoded([&] { return required<bool>(body, "delete"); });
                const auto lifetime = decoded([&] { return optional<MessageLifetime>(body, "seconds"); });
                if (remove == lifetime.has_value())
                    refuse(400); // a deletion has no lifetime, a new lifetime no deletion
                auto& c = s.conversations[conversationKey(device, peer)];
                State::Message* message = s.findMessage(c, id);
                if (!message || !s.visible(message->stored)) refuse(404);
                if (message->stored.envelope.sender != device) refuse(403); // only one's own messages
                State::Change change{++c.lastChange, id, std::nullopt};
                if (remove) {
                    std::erase_if(c.messages, [&](const State::Message& m) { return m.stored.envelope.id == id; });
                } else {
                    message->stored.expiresAt =
                        rawValue(*lifetime) == 0 ? std::nullopt : std::optional(s.now + rawValue(*lifetime));
                    change.message = message->stored;
                }
                c.changes.push_back(std::move(change));
                s.changed.notify_all();
                s.reply(res, req.path, json::object());
            });
}

void installConversation(LoopbackRelay& relay, const std::shared_ptr<State>& state)
{
    install(
        relay, state, "GET", "/v1/conversation", true,
        [](State& s, const QUuid& device, const auto& req, auto& res, Lock&) {
            const QUuid peer = peerOf(req, device);
            s.reply(res, req.path, json{{"seconds", rawValue(s.conversations[conversationKey(device, peer)].timer)}});
        });

    install(relay, state, "PUT", "/v1/conversation", true,
            [](State& s, const QUuid& device, const auto& req, auto& res, Lock&) {
                const QUuid peer = peerOf(req, device);
                const auto timer = decoded([&] { return required<ConversationTimer>(parsedBody(req), "seconds"); });
                s.conversations[conversationKey(device, peer)].timer = timer;
                s.changed.notify_all();
                s.reply(res, req.path, json{{"seconds", rawValue(timer)}});
            });
}

void installReceipts(LoopbackRelay& relay, const std::shared_ptr<State>& state, const std::string& path, bool read)
{
    install(relay, state, "GET", path, true, [read](State& s, const QUuid& device, const auto& req, auto& res, Lock&) {
        const QUuid peer = peerOf(req, device);
        const auto after = integerParam(req, "after");
        const auto& c = s.conversations[conversationKey(device, peer)];
        s.reply(res, req.path, s.receiptsAfter(read ? c.read : c.delivered, device, after));
    });

    install(relay, state, "POST", path, true, [read](State& s, const QUuid& device, const auto& req, auto& res, Lock&) {
        const QUuid peer = peerOf(req, device);
        const auto sequences =
            decoded([&] { return required<std::vector<std::int64_t>>(parsedBody(req), "sequences"); });
        if (sequences.empty()) refuse(400);
        auto& c = s.conversations[conversationKey(device, peer)];
        for (const auto sequence : sequences) {
            // A device acknowledges only messages addressed to it.
            const auto it = std::find_if(c.messages.begin(), c.messages.end(),
                                         [&](const State::Message& m) { return m.stored.sequence == sequence; });
            if (it == c.messages.end() || it->stored.envelope.recipient != device) refuse(400);
        }
        for (const auto sequence : sequences) {
            auto& last = read ? c.lastRead : c.lastDelivered;
            (read ? c.read : c.delivered).push_back({++last, sequence, peer});
        }
        s.changed.notify_all();
        s.reply(res, req.path, json::object());
    });
}

void installSmallPaths(LoopbackRelay& relay, const std::shared_ptr<State>& state)
{
    install(relay, state, "GET", "/healthz", false, [](State& s, const QUuid&, const auto& req, auto& res, Lock&) {
        s.reply(res, req.path, json{{"status", "ok"}});
    });

    install(relay, state, "GET", "/v1/missed-calls", true,
            [](State& s, const QUuid& device, const auto& req, auto& res, Lock&) {
                const QUuid peer = peerOf(req, device);
                s.reply(res, req.path, s.missedCallsOf(device, peer));
            });

    install(relay, state, "POST", "/v1/message-validity", true,
            [](State& s, const QUuid& device, const auto& req, auto& res, Lock&) {
                if (!s.validitySupported) refuse(404);
                const QUuid peer = peerOf(req, device);
                const auto ids = decoded([&] { return Codec<std::vector<QUuid>>::decode(parsedBody(req)); });
                auto& c = s.conversations[conversationKey(device, peer)];
                json unavailable = json::array();
                for (const auto& id : ids) {
                    const State::Message* message = s.findMessage(c, id);
                    if (!message || !s.visible(message->stored)) unavailable.push_back(Codec<QUuid>::encode(id));
                }
                s.reply(res, req.path, json{{"unavailable", unavailable}});
            });
}

void installScheduled(LoopbackRelay& relay, const std::shared_ptr<State>& state)
{
    const std::string path = "/v1/scheduled-messages";
    install(relay, state, "POST", path, true, [](State& s, const QUuid& device, const auto& req, auto& res, Lock&) {
        const QUuid peer = peerOf(req, device);
        const json body = parsedBody(req);
        State::Scheduled entry;
        entry.owner = device;
        entry.peer = peer;
        entry.id = decoded([&] { return required<QUuid>(body, "id"); });
        entry.sendAt = decoded([&] { return required<std::int64_t>(body, "sendAt"); });
        entry.lifetime = decoded([&] { return optional<MessageLifetime>(body, "seconds"); });
        entry.envelope = decoded([&] { return required<MessageEnvelope>(body, "envelope"); });
        // A direct message carries its envelope and nothing of a group message.
        if (body.contains("packets") || body.contains("attachment") || body.contains("voiceNotifications")) refuse(400);
        if (entry.envelope.id != entry.id || entry.envelope.recipient != peer) refuse(400);
        if (entry.envelope.sender != device) refuse(403);
        if (s.messageIds.contains(entry.id) || std::any_of(s.scheduled.begin(), s.scheduled.end(),
                                                           [&](const auto& other) { return other.id == entry.id; }))
            refuse(409);
        s.scheduled.push_back(std::move(entry));
        s.releaseDue();
        s.reply(res, req.path, json::object(), 201);
    });

    install(relay, state, "GET", path, true, [](State& s, const QUuid& device, const auto& req, auto& res, Lock&) {
        const QUuid peer = peerOf(req, device);
        json out = json::array();
        for (const auto& entry : s.scheduled) {
            if (entry.owner != device || entry.peer != peer) continue;
            out.push_back(json{{"id", Codec<QUuid>::encode(entry.id)},
                               {"sendAt", entry.sendAt},
                               {"state", rawValue(entry.state).toStdString()}});
        }
        s.reply(res, req.path, out);
    });

    install(relay, state, "DELETE", path, true, [](State& s, const QUuid& device, const auto& req, auto& res, Lock&) {
        const QUuid peer = peerOf(req, device);
        const QUuid id = uuidParam(req, "id");
        const auto removed = std::erase_if(s.scheduled, [&](const State::Scheduled& entry) {
            return entry.owner == device && entry.peer == peer && entry.id == id;
        });
        if (removed == 0) refuse(404);
        s.reply(res, req.path, json::object());
    });
}

void installAttachments(LoopbackRelay& relay, const std::shared_ptr<State>& state)
{
    const std::string path = "/v1/attachments";
    install(relay, state, "PUT", path, true, [](State& s, const QUuid& device, const auto& req, auto& res, Lock&) {
        const QUuid peer = peerOf(req, device);
        const QUuid id = uuidParam(req, "id");
        if (req.get_header_value("Content-Type") != "application/octet-stream") refuse(415);
        const Key key = conversationKey(device, peer);
        auto [it, fresh] = s.attachments.try_emplace(id, State::Attachment{key, device, {}, 0, {}});
        State::Attachment& attachment = it->second;
        // The body of a message belongs to its conversation and is written by its uploader alone.
        if (!fresh && (attachment.conversation != key || attachment.uploader != device)) refuse(403);
        if (req.has_param("part") || req.has_param("parts")) {
            const auto part = integerParam(req, "part");
            const auto parts = integerParam(req, "parts");
            if (parts < 1 || part < 0 || part >= parts || attachment.whole) refuse(400);
            if (attachment.partCount != 0 && attachment.partCount != parts) refuse(409);
            attachment.partCount = parts;
            attachment.parts[part] = req.body;
        } else {
            if (attachment.partCount != 0) refuse(400);
            attachment.whole = req.body;
        }
        s.reply(res, req.path, json::object());
    });

    install(relay, state, "GET", path, true, [](State& s, const QUuid& device, const auto& req, auto& res, Lock&) {
        const QUuid peer = peerOf(req, device);
        const QUuid id = uuidParam(req, "id");
        const auto it = s.attachments.find(id);
        if (it == s.attachments.end() || it->second.conversation != conversationKey(device, peer)) refuse(404);
        const State::Attachment& attachment = it->second;
        const std::string* body = nullptr;
        if (req.has_param("part")) {
            const auto part = attachment.parts.find(integerParam(req, "part"));
            if (part != attachment.parts.end()) body = &part->second;
        } else if (attachment.whole) {
            body = &*attachment.whole;
        }
        if (!body) refuse(404);
        res.status = 200;
        res.set_content(*body, "application/octet-stream");
    });
}

} // namespace

StoringRelay::StoringRelay(LoopbackRelay& relay) : state_(std::make_shared<State>())
{
    // The extras of a conversation live in the extras relay; the thread poll lists them from there.
    state_->extras = std::make_shared<ExtrasRelay>(relay);
    installMessages(relay, state_);
    installChanges(relay, state_);
    installConversation(relay, state_);
    installReceipts(relay, state_, "/v1/receipt", false);
    installReceipts(relay, state_, "/v1/read-receipt", true);
    installSmallPaths(relay, state_);
    installScheduled(relay, state_);
    installAttachments(relay, state_);
}

StoringRelay::~StoringRelay()
{
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    state_->changed.notify_all();
}

void StoringRelay::addDevice(const RelayConfiguration& configuration)
{
    const auto device = parseUuidStrict(QStringView(configuration.deviceID));
    if (!device) throw std::invalid_argument("storing relay: a device needs a UUID");
    std::lock_guard lock(state_->mutex);
    state_->tokens[configuration.token.toStdString()] = *device;
    state_->extras->addDevice(configuration.token, *device);
}

void StoringRelay::setNow(std::int64_t unixSeconds)
{
    std::lock_guard lock(state_->mutex);
    state_->now = unixSeconds;
    state_->changed.notify_all();
}

void StoringRelay::advanceNow(std::int64_t seconds)
{
    std::lock_guard lock(state_->mutex);
    state_->now += seconds;
    state_->changed.notify_all();
}

std::int64_t StoringRelay::now() const
{
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

std::size_t StoringRelay::releaseDueScheduled()
{
    std::lock_guard lock(state_->mutex);
    return state_->releaseDue();
}

void StoringRelay::markScheduledFailed(const QUuid& id)
{
    std::lock_guard lock(state_->mutex);
    for (auto& entry : state_->scheduled) {
        if (entry.id == id) entry.state = ScheduledMessage::State::failed;
    }
}

std::int64_t StoringRelay::addHippieVisit(const QUuid& a, const QUuid& b, const QString& phrase,
                                          std::optional<std::int64_t> expiresAt)
{
    std::lock_guard lock(state_->mutex);
    auto& c = state_->conversations[conversationKey(a, b)];
    HippieVisit visit{++c.lastSequence, phrase, state_->now, expiresAt};
    c.visits.push_back(visit);
    state_->changed.notify_all();
    return visit.sequence;
}

void StoringRelay::addMissedCall(const QUuid& callee, const MissedCall& call)
{
    std::lock_guard lock(state_->mutex);
    state_->missedCalls.emplace_back(callee, call);
    state_->changed.notify_all();
}

void StoringRelay::setValidityQuerySupported(bool supported)
{
    std::lock_guard lock(state_->mutex);
    state_->validitySupported = supported;
}

void StoringRelay::setWaitLimit(std::chrono::milliseconds limit)
{
    std::lock_guard lock(state_->mutex);
    state_->waitLimit = limit;
}

void StoringRelay::failNext(const std::string& method, const std::string& path, int status, int times,
                            std::multimap<std::string, std::string> query)
{
    std::lock_guard lock(state_->mutex);
    state_->faults.push_back({method, path, status, times, std::move(query)});
}

void StoringRelay::tamperNextAnswer(const std::string& path, std::function<void(nlohmann::json&)> edit)
{
    std::lock_guard lock(state_->mutex);
    state_->tampers[path].push_back(std::move(edit));
}

std::vector<StoredMessage> StoringRelay::storedMessages(const QUuid& a, const QUuid& b) const
{
    std::lock_guard lock(state_->mutex);
    std::vector<StoredMessage> out;
    const auto it = state_->conversations.find(conversationKey(a, b));
    if (it == state_->conversations.end()) return out;
    for (const auto& m : it->second.messages)
        out.push_back(m.stored);
    return out;
}

std::size_t StoringRelay::scheduledCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->scheduled.size();
}

std::map<std::string, std::string> StoringRelay::postHeaders(const QUuid& message) const
{
    std::lock_guard lock(state_->mutex);
    for (const auto& [key, c] : state_->conversations) {
        for (const auto& m : c.messages) {
            if (m.stored.envelope.id == message) return m.headers;
        }
    }
    return {};
}

QByteArray StoringRelay::attachmentBody(const QUuid& message) const
{
    std::lock_guard lock(state_->mutex);
    const auto it = state_->attachments.find(message);
    if (it == state_->attachments.end()) return {};
    if (it->second.whole) return QByteArray::fromStdString(*it->second.whole);
    QByteArray out;
    for (const auto& [number, part] : it->second.parts)
        out += QByteArray::fromStdString(part);
    return out;
}

std::size_t StoringRelay::attachmentParts(const QUuid& message) const
{
    std::lock_guard lock(state_->mutex);
    const auto it = state_->attachments.find(message);
    return it == state_->attachments.end() ? 0 : it->second.parts.size();
}

} // namespace parlume::testing
