/*
 * Answers GET /v1/inbox on a loopback relay by reading the asking device's conversations back
 * through the relay's own per-peer paths and merging them into one page. The handler checks for an
 * injected fault and the caller's token, then serve() checks the query, gather() reads with the
 * lock released, and page() numbers and filters what was read with the lock held. The numbers
 * given there are the cursors a device sends back to ask for what is newer. A waiting request
 * repeats the reading until there is news. The state is shared with the handler, so it outlives
 * the InboxRelay object.
 */
#include "support/InboxRelay.h"

#include "ParlumeCore/Codec/Json.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace parlume::testing {

using nlohmann::json;

namespace {

// Carries an HTTP status from deep inside the parsing to the handler. It is not a std::exception,
// so the handler can tell a bad request from a failed reading, which answers 500.
struct Refusal {
    int status;
};

// Marked as not returning, so functions with a result can end in it.
[[noreturn]] void refuse(int status)
{
    throw Refusal{status};
}

// The whole text has to be one number: "12" gives 12, while an empty text, "12x", "+5" or a number
// too large for 64 bits gives nothing.
std::optional<std::int64_t> decimal(const std::string& text)
{
    std::int64_t value = 0;
    const auto end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// A parameter that is missing or given twice is refused like one that is no number, so callers get
// a value or the request ends with 400.
std::int64_t decimalParam(const httplib::Request& req, const char* name)
{
    if (req.get_param_value_count(name) != 1) refuse(400);
    const auto value = decimal(req.get_param_value(name));
    if (!value) refuse(400);
    return *value;
}

std::string text(const QUuid& id)
{
    return uuidText(id).toStdString();
}
// Used for the keys of previewReceipts; the other ids in an answer are written by text() or copied
// as the relay stored them.
std::string lowerText(const QUuid& id)
{
    return uuidText(id).toLower().toStdString();
}

// These ids come from the relay's own answers, not from the caller, so a bad one is a runtime
// error and ends in a 500, not a 400.
QUuid uuidOf(const json& value)
{
    if (!value.is_string()) throw std::runtime_error("inbox relay: a UUID that is no text");
    const auto id = parseUuidStrict(std::string_view(value.get_ref<const std::string&>()));
    if (!id) throw std::runtime_error("inbox relay: malformed UUID");
    return *id;
}

// What one conversation of the asking device holds, as the conversation paths answer it.
struct Conversation {
    QUuid peer;
    json messages;  // stored messages, visible ones only
    json changes;   // {sequence, id, message?}
    json delivered; // receipts of the device's messages
    json read;
    json readByDevice; // read receipts of the peer's messages, given by the device
    json extras;       // addressed to the device
    json missedCalls;
};

} // namespace

// The mutex guards what changes here. number(), unreadRevision() and page() expect the caller to
// hold it; get() and gather() are static and work on copies, so they can run without it.
struct InboxRelay::State {
    struct Fault {
        int status;
        int times;
        // Every item has to be in the request with the same value; an empty query matches any
        // request.
        std::multimap<std::string, std::string> query;
    };
    struct Unread {
        json markers = json::array();
        // 0 means that no list has been made for the device yet.
        std::int64_t revision = 0;
    };

    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable closed;
    bool closing = false;
    // The two maps mirror each other: this one finds the caller of a request, the other finds the
    // token to ask with on a device's behalf.
    std::map<std::string, QUuid> devices; // token -> device
    std::map<QUuid, std::string> tokens;
    // One number per message id, shared by sender and recipient.
    std::map<QUuid, std::int64_t> messageNumbers;
    std::int64_t lastCursor = 0;
    // Changes and edits draw from the same counter, so a single cursor covers both. The key tells
    // them apart by its prefix.
    std::map<std::string, std::int64_t> changeNumbers;
    std::int64_t lastChange = 0;
    std::map<QUuid, Unread> unread;
    std::map<std::string, std::string> groups;
    std::int64_t groupRevision = 0;
    std::chrono::milliseconds waitLimit{5000};
    std::size_t waiting = 0;
    std::vector<Fault> faults;

    std::string groupRevisionText() const { return "g" + std::to_string(groupRevision); }

    bool takeFault(const httplib::Request& req, httplib::Response& res)
    {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            const bool matches = std::all_of(it->query.begin(), it->query.end(), [&](const auto& item) {
                return req.has_param(item.first.c_str()) && req.get_param_value(item.first.c_str()) == item.second;
            });
            if (!matches) continue;
            res.status = it->status;
            res.set_content("{}", "application/json");
            // A fault with times 2 answers two requests: the first leaves 1, the second takes it
            // out. One with times 0 still answers once. The return right after matters, as erasing
            // invalidates the iterator.
            if (--it->times <= 0) faults.erase(it);
            return true;
        }
        return false;
    }

    // ----- Reading the conversations (without the lock: these are requests to the same server) --

    static json get(int port, const std::string& token, const std::string& path, const httplib::Params& params)
    {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(10, 0);
        const auto result = client.Get(path, params, httplib::Headers{{"Authorization", "Bearer " + token}});
        // No answer and any status but 200 both throw, which fails the whole inbox request instead
        // of giving a page with a conversation missing.
        if (!result || result->status != 200)
            throw std::runtime_error("inbox relay: " + path + " answered " +
                                     (result ? std::to_string(result->status) : "nothing"));
        return json::parse(result->body);
    }

    // Every other registered device counts as a peer and costs seven requests, so with three
    // devices one page takes fourteen.
    static std::vector<Conversation> gather(int port, const QUuid& device, const std::map<QUuid, std::string>& tokens)
    {
        const std::string& own = tokens.at(device);
        std::vector<Conversation> found;
        for (const auto& [peer, peerToken] : tokens) {
            if (peer == device) continue;
            const httplib::Params all{{"peer", text(peer)}, {"after", "0"}};
            Conversation c;
            c.peer = peer;
            c.messages = get(port, own, "/v1/messages", all);
            c.changes = get(port, own, "/v1/message-changes", all);
            c.delivered = get(port, own, "/v1/receipt", all);
            c.read = get(port, own, "/v1/read-receipt", all);
            // Asked with the peer's token: the path lists receipts for messages the asker sent,
            // and here the receipts wanted are those the device gave for the peer's messages.
            c.readByDevice = get(port, peerToken, "/v1/read-receipt", {{"peer", text(device)}, {"after", "0"}});
            c.extras = get(port, own, "/v1/message-extras", all);
            c.missedCalls = get(port, own, "/v1/missed-calls", {{"peer", text(peer)}});
            found.push_back(std::move(c));
        }
        return found;
    }

    // ----- Numbering and pages (under the lock) ---------------------------------------------

    // Numbers are given on first sight and never change, and every new one is past every cursor
    // handed out before, so no device's cursor ever skips a message.
    void number(const QUuid& device, const std::vector<Conversation>& conversations)
    {
        for (const auto& c : conversations) {
            for (const auto& message : c.messages) {
                const QUuid id = uuidOf(message.at("envelope").at("id"));
                // With lastCursor at 4, two unseen messages get 5 and 6. A message already
                // numbered for the other side of the conversation keeps its number.
                if (!messageNumbers.contains(id)) messageNumbers[id] = ++lastCursor;
            }
            // Ordering the pair gives both sides the same key for a change, whichever of them asks
            // first.
            const auto [low, high] = std::minmax(device, c.peer);
            for (const auto& change : c.changes) {
                // The pair is part of the key, so equal sequences in two conversations stay apart.
                const std::string key = "change:" + text(low) + ":" + text(high) + ":" + change.at("sequence").dump();
                if (!changeNumbers.contains(key)) changeNumbers[key] = ++lastChange;
            }
            for (const auto& extra : c.extras) {
                // Reactions get no number here; page() uses their own sequence as the cursor.
                if (extra.at("kind") != "edit") continue;
                // Keyed by the sequence alone, which relies on extras being numbered across all
                // conversations.
                const std::string key = "edit:" + extra.at("sequence").dump();
                if (!changeNumbers.contains(key)) changeNumbers[key] = ++lastChange;
            }
        }
    }

    // A message is unread when the device is its recipient and none of its read receipts names the
    // sequence: with messages 3, 4 and 5 received and receipts for 3 and 4, only 5 gets a marker.
    json unreadMarkers(const QUuid& device, const std::vector<Conversation>& conversations) const
    {
        json markers = json::array();
        for (const auto& c : conversations) {
            std::set<std::int64_t> read;
            for (const auto& receipt : c.readByDevice)
                read.insert(receipt.at("sequence").get<std::int64_t>());
            for (const auto& message : c.messages) {
                const auto& envelope = message.at("envelope");
                const std::int64_t sequence = message.at("sequence").get<std::int64_t>();
                if (uuidOf(envelope.at("recipient")) != device || read.contains(sequence)) continue;
                json marker{{"chat", text(c.peer)}, {"id", envelope.at("id")}, {"sequence", sequence}};
                if (message.contains("expiresAt")) marker["expires"] = message.at("expiresAt");
                markers.push_back(std::move(marker));
            }
        }
        return markers;
    }

    // The revision moves only when the list itself changes.
    std::string unreadRevision(const QUuid& device, const json& markers)
    {
        Unread& kept = unread[device];
        // The test for 0 makes the first list "u1" even when it is empty and so equal to the
        // initial value.
        if (kept.revision == 0 || kept.markers != markers) {
            kept.markers = markers;
            ++kept.revision;
        }
        return "u" + std::to_string(kept.revision);
    }

    // Read is tested first, since a message may have both receipts. There is a value for any
    // sequence, and page() relies on that when it dereferences the result.
    static std::optional<std::string> statusOf(const Conversation& c, std::int64_t sequence)
    {
        const auto holds = [&](const json& receipts) {
            return std::any_of(receipts.begin(), receipts.end(),
                               [&](const json& r) { return r.at("sequence").get<std::int64_t>() == sequence; });
        };
        if (holds(c.read)) return "read";
        if (holds(c.delivered)) return "delivered";
        return "sent";
    }

    // The result points into the conversation and is valid only as long as that is. Ids are
    // compared as written, so letter case counts.
    static const json* messageWithId(const Conversation& c, const json& id)
    {
        for (const auto& message : c.messages) {
            if (message.at("envelope").at("id") == id) return &message;
        }
        return nullptr;
    }

    struct Page {
        json body;
        // Whether a waiting request should be answered now.
        bool news = false;
    };

    Page page(const QUuid& device, const std::vector<Conversation>& conversations, const httplib::Request& req)
    {
        // Without cursors everything is new: numbers start at 1.
        const bool hasAfter = req.has_param("after");
        const std::int64_t after = hasAfter ? decimalParam(req, "after") : 0;
        const std::int64_t changed = hasAfter ? decimalParam(req, "changed") : 0;
        // Has to come before the loops below: they look numbers up with at(), which throws for a
        // message or change that has none.
        number(device, conversations);

        Page page;
        json& body = page.body;

        // Kept with their numbers because they are collected peer by peer and have to be sorted
        // across conversations afterwards.
        std::vector<std::pair<std::int64_t, json>> messages;
        json changes = json::array();
        json edits = json::array();
        json missedCalls = json::array();
        std::set<std::string> missedIds;
        json receipts = json::object();
        for (const auto& c : conversations) {
            for (const auto& message : c.messages) {
                const std::int64_t n = messageNumbers.at(uuidOf(message.at("envelope").at("id")));
                // A cursor of 7 brings the messages numbered 8 and up.
                if (n > after) messages.emplace_back(n, message);
            }
            const auto [low, high] = std::minmax(device, c.peer);
            for (const auto& change : c.changes) {
                const std::string key = "change:" + text(low) + ":" + text(high) + ":" + change.at("sequence").dump();
                if (changeNumbers.at(key) <= changed) continue;
                // A change that carries no message stands for a removal.
                json entry{{"id", change.at("id")}, {"removed", !change.contains("message")}};
                if (change.contains("message") && change.at("message").contains("expiresAt"))
                    entry["expiresAt"] = change.at("message").at("expiresAt");
                changes.push_back(std::move(entry));
            }
            for (const auto& extra : c.extras) {
                if (extra.at("kind") == "edit" && changeNumbers.at("edit:" + extra.at("sequence").dump()) > changed)
                    edits.push_back(extra);
            }
            for (const auto& call : c.missedCalls) {
                // A call listed under several peers is answered once, the first time its id turns
                // up.
                if (missedIds.insert(call.at("id").get<std::string>()).second) missedCalls.push_back(call);
            }
            // The delivery state of the device's latest message in the conversation.
            std::optional<std::int64_t> latest;
            for (const auto& message : c.messages) {
                if (uuidOf(message.at("envelope").at("sender")) == device)
                    latest = std::max(latest.value_or(0), message.at("sequence").get<std::int64_t>());
            }
            // A conversation in which the device has sent nothing gets no entry.
            if (latest) receipts[lowerText(c.peer)] = json{{"sequence", *latest}, {"status", *statusOf(c, *latest)}};
        }
        std::sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        // The counter is shared by all devices, so a cursor can move further than the number of
        // messages in this page.
        body["cursor"] = lastCursor;
        body["changeCursor"] = lastChange;
        body["messages"] = json::array();
        for (auto& [n, message] : messages)
            body["messages"].push_back(std::move(message));
        body["changes"] = changes;
        page.news = !messages.empty() || !changes.empty();

        const json markers = unreadMarkers(device, conversations);
        const std::string revision = unreadRevision(device, markers);
        const bool knowsRevision = req.has_param("unreadRevision");
        // The list is sent to a device that names no revision or an outdated one; a device that is
        // up to date gets neither list nor revision.
        if (!knowsRevision || req.get_param_value("unreadRevision") != revision) {
            body["unread"] = markers;
            body["unreadRevision"] = revision;
            // For a device that named no revision the list is not news; otherwise its waiting
            // requests would all end at once.
            page.news = page.news || knowsRevision;
        }
        // Missed calls and receipts travel along with a page but do not set news, so they do not
        // end a wait by themselves.
        if (!missedCalls.empty()) body["missedCalls"] = missedCalls;
        if (!receipts.empty()) body["previewReceipts"] = receipts;
        // Edits are sent, and end a wait, only for a device that asks for them with this header.
        if (req.get_header_value("X-ZelvoChat-Preview-Edits") == "1") {
            body["previewEdits"] = edits;
            page.news = page.news || !edits.empty();
        }
        if (hasAfter && req.has_header("X-Zelvochat-Reaction-Cursor")) {
            const std::string given = req.get_header_value("X-Zelvochat-Reaction-Cursor");
            std::int64_t cursor = 0;
            // "start" reads from the beginning, as a cursor of 0.
            if (given != "start") {
                const auto value = decimal(given);
                if (!value) refuse(400);
                cursor = *value;
            }
            json reactions = json::array();
            std::int64_t reached = cursor;
            for (const auto& c : conversations) {
                for (const auto& extra : c.extras) {
                    const std::int64_t sequence = extra.at("sequence").get<std::int64_t>();
                    // Moves past every kind of extra, not just reactions. With a cursor of 4, an
                    // edit at 5 and a reaction at 6, the reaction is sent and the new cursor is 6.
                    reached = std::max(reached, sequence);
                    if (extra.at("kind") != "reaction" || sequence <= cursor) continue;
                    const json* message = messageWithId(c, extra.at("message"));
                    // A reaction to a message no longer listed is left out, yet the cursor has
                    // already passed it.
                    if (!message) continue;
                    json reaction = extra;
                    reaction["chat"] = text(c.peer);
                    reaction["group"] = false;
                    reaction["messageSequence"] = message->at("sequence");
                    if (message->contains("expiresAt")) reaction["expiresAt"] = message->at("expiresAt");
                    reactions.push_back(std::move(reaction));
                }
            }
            body["reactionCursor"] = reached;
            body["reactions"] = reactions;
            page.news = page.news || !reactions.empty();
        }
        // Only a device that sends a revision takes part. If it differs from the current one, the
        // whole map is sent, not the difference.
        if (req.has_header("X-ZelvoChat-Group-Revision") &&
            req.get_header_value("X-ZelvoChat-Group-Revision") != groupRevisionText()) {
            json summary = json::object();
            for (const auto& [key, value] : groups)
                summary[key] = value;
            body["groupSync"] = json{{"revision", groupRevisionText()}, {"groups", summary}};
            page.news = true;
        }
        return page;
    }

    json lookup(const std::vector<Conversation>& conversations, const std::string& message, bool prefetch) const
    {
        const auto id = parseUuidStrict(std::string_view(message));
        if (!id) refuse(400);
        for (const auto& c : conversations) {
            // The parsed id is written again by text(), so it is compared in that spelling and not
            // in the caller's.
            if (const json* found = messageWithId(c, json(text(*id)))) {
                json answer{{"chat", text(c.peer)}};
                if (prefetch) answer["direct"] = *found;
                return answer;
            }
        }
        refuse(404);
    }
};

namespace {

using State = InboxRelay::State;

// Called with the lock held. Should gather() throw, the lock stays released, so the handler's
// catch blocks touch only the response.
void serve(State& s, const QUuid& device, const httplib::Request& req, httplib::Response& res,
           std::unique_lock<std::mutex>& lock)
{
    const auto read = [&] {
        // Copied under the lock, because addDevice() may change the map while the conversations
        // are being read.
        const auto tokens = s.tokens;
        lock.unlock();
        auto conversations = State::gather(s.port, device, tokens);
        lock.lock();
        return conversations;
    };
    const auto reply = [&](const json& body) {
        res.status = 200;
        res.set_content(body.dump(), "application/json");
    };

    if (req.has_param("unread")) {
        // This form takes no other parameter. It answers the bare list of markers and leaves the
        // revision alone.
        if (req.get_param_value("unread") != "1" || req.params.size() != 1) refuse(400);
        return reply(s.unreadMarkers(device, read()));
    }
    if (req.has_param("message")) {
        const bool prefetch = req.has_param("prefetch");
        if (prefetch && req.get_param_value("prefetch") != "1") refuse(400);
        // Counting the parameters refuses any unknown or repeated one.
        if (req.params.size() != (prefetch ? 2u : 1u)) refuse(400);
        return reply(s.lookup(read(), req.get_param_value("message"), prefetch));
    }

    const bool after = req.has_param("after");
    // The two cursors come together or not at all; page() reads "changed" whenever "after" is
    // there.
    if (after != req.has_param("changed")) refuse(400);
    bool wait = false;
    if (req.has_param("wait")) {
        const std::string value = req.get_param_value("wait");
        // Waiting needs cursors, since without them nothing says what would be new.
        if (!after || (value != "0" && value != "1")) refuse(400);
        wait = value == "1";
    }

    auto page = s.page(device, read(), req);
    if (wait && !page.news) {
        // Fixed when the wait begins, so a later setWaitLimit() does not affect it.
        const auto deadline = std::chrono::steady_clock::now() + s.waitLimit;
        ++s.waiting;
        // Nothing wakes this relay when a conversation changes: it looks again every few
        // milliseconds until there is news, the limit passes or the relay closes.
        while (!page.news && !s.closing && std::chrono::steady_clock::now() < deadline) {
            // Releases the lock while it sleeps, so other requests and the setters can run; the
            // destructor's notification ends the sleep early.
            s.closed.wait_for(lock, std::chrono::milliseconds(25));
            if (s.closing) break;
            // Judged against the same cursors as before, since the request has not changed. When
            // the time runs out, the last page is answered with 200 although it holds no news.
            page = s.page(device, read(), req);
        }
        --s.waiting;
    }
    reply(page.body);
}

} // namespace

InboxRelay::InboxRelay(LoopbackRelay& relay) : state_(std::make_shared<State>())
{
    // Set before the handler is registered, since serve() reads it without the lock.
    state_->port = relay.port();
    relay.on("GET", "/v1/inbox", [state = state_](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(state->mutex);
        // Comes before the token is checked, so a request from an unknown caller can meet a fault
        // too, and uses it up.
        if (state->takeFault(req, res)) return;
        const auto caller = LoopbackRelay::bearerDevice(req, state->devices);
        if (!caller) {
            res.status = 401;
            res.set_content(R"({"error":"unauthorized"})", "application/json");
            return;
        }
        try {
            serve(*state, *caller, req, res, lock);
        } catch (const Refusal& refusal) {
            res.status = refusal.status;
            res.set_content("{}", "application/json");
        } catch (const std::exception& error) {
            // The conversation paths could not be read (the relay is stopping).
            res.status = 500;
            res.set_content(json{{"error", error.what()}}.dump(), "application/json");
        }
    });
}

// Wakes the waiting requests but does not wait for them to finish. The handler stays registered
// with its share of the state, and from now on a request that asks to wait is answered at once.
InboxRelay::~InboxRelay()
{
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    state_->closed.notify_all();
}

// From the next reading on, the device is a peer of all the others. A device id that is no UUID
// throws before anything is stored.
void InboxRelay::addDevice(const RelayConfiguration& configuration)
{
    const auto device = parseUuidStrict(QStringView(configuration.deviceID));
    if (!device) throw std::invalid_argument("inbox relay: a device needs a UUID");
    std::lock_guard lock(state_->mutex);
    state_->devices[configuration.token.toStdString()] = *device;
    state_->tokens[*device] = configuration.token.toStdString();
}

// Replaces the whole map and moves the revision even when the groups are the same, so "g0" becomes
// "g1" with the first call.
void InboxRelay::setGroups(std::map<std::string, std::string> groups)
{
    std::lock_guard lock(state_->mutex);
    state_->groups = std::move(groups);
    ++state_->groupRevision;
}

std::string InboxRelay::groupRevision() const
{
    std::lock_guard lock(state_->mutex);
    return state_->groupRevisionText();
}

void InboxRelay::setWaitLimit(std::chrono::milliseconds limit)
{
    std::lock_guard lock(state_->mutex);
    state_->waitLimit = limit;
}

// Lets a test hold back a change until a request is really waiting.
std::size_t InboxRelay::waitingRequests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->waiting;
}

// Faults are tried in the order they were added and the first match answers. With the query
// {"wait", "1"} only waiting requests fail.
void InboxRelay::failNext(int status, int times, std::multimap<std::string, std::string> query)
{
    std::lock_guard lock(state_->mutex);
    state_->faults.push_back({status, times, std::move(query)});
}

} // namespace parlume::testing
