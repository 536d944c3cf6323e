#include "relay/InboxRoutes.h"

#include "relay/DirectRoutes.h"
#include "relay/ExtrasRoutes.h"
#include "relay/RelayCore.h"
#include "relay/StoredJson.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace parlume::relay {

namespace {

std::string lowerText(const QUuid& id)
{
    return uuidText(id).toLower().toStdString();
}

using Direct = DirectRoutes::State;

// One entry of a device's unread list.
struct Marker {
    QUuid chat;
    QUuid id;
    std::int64_t sequence;
    std::optional<std::int64_t> expires;
};

// What the revision of a device's unread list is kept against: the list's digest, not the list, which
// holds every message the device has not read and so would have its row written out whole with each
// new one. It is taken of each conversation's markers, as bytes rather than JSON (which a page
// writes only when it sends the list), and then of those digests in the order of the list, so that
// a conversation that did not change keeps its own.
std::string digestOf(const std::vector<Marker>& markers)
{
    std::string bytes;
    const auto append = [&](const auto& value) { bytes.append(reinterpret_cast<const char*>(&value), sizeof value); };
    for (const auto& marker : markers) {
        for (const QUuid* id : {&marker.chat, &marker.id}) {
            const QByteArray raw = id->toRfc4122();
            bytes.append(raw.constData(), std::size_t(raw.size()));
        }
        append(marker.sequence);
        append(marker.expires.value_or(-1));
        bytes += marker.expires ? '1' : '0';
    }
    return RelayCore::tokenDigest(bytes);
}

// `parts`: the digests of the conversations that have unread messages, in the order of the list.
std::string digestOfList(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const auto& part : parts)
        joined += part;
    return RelayCore::tokenDigest(joined);
}

// What one conversation of the asking device holds, as the conversation paths answer it. The
// messages and receipts are the relay's own records, read where they are held: only those that go
// into an answer are written as JSON, as a device's conversations may hold a great many.
struct PeerConversation {
    QUuid peer;
    // Its messages (expired ones too, until they leave), changes and receipts; none: nothing held.
    const Direct::Conversation* held = nullptr;
    json changes; // {sequence, id, message?}
    json extras;  // addressed to the device
    json missedCalls;

    // Whether a receipt in `receipts` acknowledges the message at `sequence` of `owner`. The latest
    // receipts are the likeliest: they are looked at first.
    static bool acknowledges(const std::vector<Direct::Receipt>& receipts, const QUuid& owner, std::int64_t sequence)
    {
        return std::any_of(receipts.rbegin(), receipts.rend(),
                           [&](const Direct::Receipt& r) { return r.owner == owner && r.sequence == sequence; });
    }
};

} // namespace

struct InboxRoutes::State {
    // What a conversation adds to a device's unread list, and the device's latest message there (for
    // its preview receipt), with what the conversation stood at when they were read: while that
    // stays, a page does not look at its messages again.
    struct UnreadPart {
        std::size_t messages = 0;
        std::int64_t lastSequence = 0;
        std::int64_t lastRead = 0;
        std::int64_t lastChange = 0;
        std::int64_t validUntil = 0; // the earliest expiry among them: then one leaves the list
        // None when there are none. Never changed once made: an answer takes it to write it out
        // after the lock.
        std::shared_ptr<const std::vector<Marker>> markers;
        std::string digest;                     // of the markers, when there are any
        std::optional<std::int64_t> latestSent; // the sequence of the device's latest message
    };

    struct Unread {
        std::string digest; // of the list as the revision last moved (digestOfList())
        std::int64_t revision = 0;
    };

    explicit State(RelayCore& core) : core(core) {}

    // The devices whose unread list is long (RelayCore::longUnreadList), read before the lock.
    mutable std::mutex longListsMutex;
    std::set<QUuid> longLists;

    // Under the relay's lock.
    void noteLength(const QUuid& device, std::size_t markers)
    {
        std::lock_guard lock(longListsMutex);
        if (markers >= core.longUnreadList)
            longLists.insert(device);
        else
            longLists.erase(device);
    }

    bool hasLongList(const QUuid& device) const
    {
        std::lock_guard lock(longListsMutex);
        return longLists.contains(device);
    }

    RelayCore& core;
    RowSource* source = nullptr;
    // The message cursor of an earlier relay, which numbered messages itself, as they were first
    // listed: the numbers it gave stay theirs (numberOlder()), and new ones are past it.
    std::int64_t legacyCursor = 0;
    std::map<std::string, std::int64_t> changeNumbers;
    std::int64_t lastChange = 0;
    std::map<QUuid, Unread> unread;
    // By device and peer.
    std::map<std::pair<QUuid, QUuid>, UnreadPart> unreadParts;
    // Each group's revision (by its id in lower case): the group revision at its last change.
    std::map<std::string, std::string> groups;
    std::int64_t groupRevision = 0;
    // The groups a device is an active member of.
    std::function<std::vector<QUuid>(const QUuid& device)> groupsOf;
    // The revision whose groups the rows hold, or were last given: every change of the groups
    // moves the revision, so the list is written out again only then, not with every request.
    std::optional<std::int64_t> groupsGiven;
    // The counters as last given: a request that moves neither does not write them out again.
    std::optional<std::pair<std::int64_t, std::int64_t>> countersGiven;
    // The numbers given and the unread lists moved since the last commit: a device's cursor must
    // mean the same after a restart.
    std::vector<std::string> freshChanges;
    std::set<QUuid> unreadMoved;
    // The rows of an earlier relay's message numbers, which the messages' own rows now hold.
    std::vector<std::string> legacyNumbers;

    // What a device's summary lists: each of its groups with that group's revision ("0" for one
    // not changed since the relay first kept revisions).
    std::map<std::string, std::string> summaryOf(const QUuid& device) const
    {
        std::map<std::string, std::string> summary;
        if (!groupsOf) return summary;
        for (const QUuid& group : groupsOf(device)) {
            const std::string key = group.toString(QUuid::WithoutBraces).toLower().toStdString();
            const auto found = groups.find(key);
            summary[key] = found == groups.end() ? "0" : found->second;
        }
        return summary;
    }
    // The revision of that summary: it moves whenever a group of the device changes, or the
    // device joins or leaves one.
    static std::string revisionOf(const std::map<std::string, std::string>& summary)
    {
        std::uint64_t digest = 1469598103934665603ull; // FNV-1a
        for (const auto& [key, value] : summary) {
            for (const char c : key + "=" + value + ";") {
                digest ^= static_cast<unsigned char>(c);
                digest *= 1099511628211ull;
            }
        }
        char text[20];
        std::snprintf(text, sizeof text, "g%016llx", static_cast<unsigned long long>(digest));
        return text;
    }

    // Past every message number given.
    std::int64_t lastCursor() const { return core.areas.direct->state().lastNumber; }

    // The messages of a conversation read back without numbers, in the order of their sequence:
    // each keeps the number this inbox gave it, while those still follow the sequence, and the
    // others (never listed, or out of order after damage) get new ones, listed again at worst.
    void numberOlder(std::vector<Direct::Message*>& unnumbered)
    {
        auto& direct = core.areas.direct->state();
        direct.lastNumber = std::max(direct.lastNumber, legacyCursor);
        std::int64_t previous = 0;
        bool fresh = false;
        for (auto* message : unnumbered) {
            const std::string key = "m/" + text(message->id);
            std::optional<std::int64_t> kept;
            if (source) {
                source->read(key, [&](const std::string& rowKey, const std::string& value) {
                    if (rowKey != key) return;
                    const std::int64_t number = Codec<std::int64_t>::decode(stored::parse(value));
                    if (number <= 0 || number > legacyCursor)
                        throw DecodingError::invalid("a message number past the cursor");
                    kept = number;
                });
            }
            if (kept) legacyNumbers.push_back(key);
            fresh = fresh || !kept || *kept <= previous;
            message->number = fresh ? ++direct.lastNumber : *kept;
            previous = message->number;
        }
    }

    // ----- Reading the conversations ---------------------------------------------------------

    // Every conversation of `device` with another device the relay knows, as the conversation
    // paths would answer it.
    std::vector<PeerConversation> gather(const QUuid& device) const
    {
        auto& direct = core.areas.direct->state();
        const auto& extras = core.areas.extras->state();
        direct.releaseDue();
        std::vector<PeerConversation> found;
        for (const auto& peer : peersOf(device)) {
            if (peer == device || !core.knows(peer)) continue;
            PeerConversation c;
            c.peer = peer;
            // Everything held: the inbox's own page is cut from these below.
            PageBudget whole = PageBudget::whole();
            // Held until the answer is made: nothing changes the conversations meanwhile.
            c.held = direct.existing(device, peer);
            if (c.held) {
                c.changes = direct.changesAfter(*c.held, 0, whole);
            } else {
                c.changes = json::array();
            }
            c.extras = extras.listing(device, ExtrasRoutes::Scope::peer(peer), 0, whole);
            c.missedCalls = direct.missedCallsOf(device, peer);
            found.push_back(std::move(c));
        }
        return found;
    }

    // The devices `device` may have something with: a direct conversation, an extra, a missed
    // call. A missed call that names no peer shows with any of them, so then every device counts.
    std::set<QUuid> peersOf(const QUuid& device) const
    {
        const auto& direct = core.areas.direct->state();
        std::set<QUuid> peers;
        for (const auto& [callee, call] : direct.missedCalls) {
            if (callee != device) continue;
            if (!call.peer) return core.devices();
            peers.insert(*call.peer);
        }
        if (const auto found = direct.peers.find(device); found != direct.peers.end())
            peers.insert(found->second.begin(), found->second.end());
        for (const auto& extra : core.areas.extras->state().posted) {
            if (extra.scope.name != "peer") continue;
            if (extra.poster == device) peers.insert(extra.scope.id);
            if (extra.scope.id == device) peers.insert(extra.poster);
        }
        return peers;
    }

    // ----- Numbering and pages ---------------------------------------------------------------

    // Change numbers are given on first sight and never change, and every new one is past every
    // cursor handed out before, so no device's cursor ever skips a change. (Messages have theirs as
    // they are stored.)
    void number(const QUuid& device, const std::vector<PeerConversation>& conversations)
    {
        for (const auto& c : conversations) {
            const auto [low, high] = std::minmax(device, c.peer);
            for (const auto& change : c.changes) {
                const std::string key = "change:" + text(low) + ":" + text(high) + ":" + change.at("sequence").dump();
                if (!changeNumbers.contains(key)) {
                    changeNumbers[key] = ++lastChange;
                    freshChanges.push_back(key);
                }
            }
            for (const auto& extra : c.extras) {
                if (extra.at("kind") != "edit") continue;
                const std::string key = "edit:" + extra.at("sequence").dump();
                if (!changeNumbers.contains(key)) {
                    changeNumbers[key] = ++lastChange;
                    freshChanges.push_back(key);
                }
            }
        }
    }

    // The device's incoming messages in `c` without its read receipt, and its own latest one.
    const UnreadPart& unreadPart(const QUuid& device, const PeerConversation& c)
    {
        static const UnreadPart none;
        if (!c.held) return none;
        const Direct::Conversation& held = *c.held;
        UnreadPart& part = unreadParts[{device, c.peer}];
        if (part.messages == held.messages.size() && part.lastSequence == held.lastSequence &&
            part.lastRead == held.lastRead && part.lastChange == held.lastChange && core.now < part.validUntil)
            return part;
        part = {};
        part.messages = held.messages.size();
        part.lastSequence = held.lastSequence;
        part.lastRead = held.lastRead;
        part.lastChange = held.lastChange;
        part.validUntil = std::numeric_limits<std::int64_t>::max();
        std::optional<std::int64_t> latestExpiry;
        // The peer's messages the device has read, in the order of the messages.
        std::vector<std::int64_t> read;
        for (const auto& receipt : held.read) {
            if (receipt.owner == c.peer) read.push_back(receipt.sequence);
        }
        if (!std::is_sorted(read.begin(), read.end())) std::sort(read.begin(), read.end());
        const auto& direct = core.areas.direct->state();
        auto nextRead = read.begin();
        std::vector<Marker> markers;
        for (const auto& message : held.messages) {
            while (nextRead != read.end() && *nextRead < message.sequence)
                ++nextRead;
            if (message.sender == device && direct.visible(message)) {
                part.latestSent = message.sequence;
                latestExpiry = message.expiresAt;
            }
            if (message.recipient != device || !direct.visible(message) ||
                (nextRead != read.end() && *nextRead == message.sequence))
                continue;
            markers.push_back({c.peer, message.id, message.sequence, message.expiresAt});
            if (message.expiresAt) part.validUntil = std::min(part.validUntil, *message.expiresAt);
        }
        // Once the latest leaves, the one before it is.
        if (latestExpiry) part.validUntil = std::min(part.validUntil, *latestExpiry);
        if (!markers.empty()) {
            part.digest = digestOf(markers);
            part.markers = std::make_shared<const std::vector<Marker>>(std::move(markers));
        }
        return part;
    }

    static json markerJson(const Marker& marker)
    {
        json out{{"chat", text(marker.chat)}, {"id", marker.id}, {"sequence", marker.sequence}};
        if (marker.expires) out["expires"] = *marker.expires;
        return out;
    }

    // Each of the device's conversations with unread messages, in order; the list's length is
    // noted on the way.
    template <typename Each>
    void forEachUnreadPart(const QUuid& device, const std::vector<PeerConversation>& conversations, Each each)
    {
        std::size_t length = 0;
        for (const auto& c : conversations) {
            const UnreadPart& part = unreadPart(device, c);
            if (!part.markers) continue;
            each(part);
            length += part.markers->size();
        }
        noteLength(device, length);
    }

    // The device's unread list as it stands, conversation by conversation. It is written out as
    // JSON once the lock is let go (unreadJson()): it holds every message the device has not read.
    using UnreadList = std::vector<std::shared_ptr<const std::vector<Marker>>>;
    UnreadList unreadList(const QUuid& device, const std::vector<PeerConversation>& conversations)
    {
        UnreadList list;
        forEachUnreadPart(device, conversations, [&](const UnreadPart& part) { list.push_back(part.markers); });
        return list;
    }

    static json unreadJson(const UnreadList& list)
    {
        json markers = json::array();
        for (const auto& conversation : list) {
            for (const auto& marker : *conversation)
                markers.push_back(markerJson(marker));
        }
        return markers;
    }

    // The revision moves only when the list itself changes.
    std::string unreadRevision(const QUuid& device, const std::vector<PeerConversation>& conversations)
    {
        std::vector<std::string> parts;
        forEachUnreadPart(device, conversations, [&](const UnreadPart& part) { parts.push_back(part.digest); });
        Unread& kept = unread[device];
        const std::string digest = digestOfList(parts);
        if (kept.revision == 0 || kept.digest != digest) {
            kept.digest = digest;
            ++kept.revision;
            unreadMoved.insert(device);
        }
        return "u" + std::to_string(kept.revision);
    }

    // The state of the device's message at `sequence`.
    static std::string statusOf(const PeerConversation& c, const QUuid& device, std::int64_t sequence)
    {
        if (PeerConversation::acknowledges(c.held->read, device, sequence)) return "read";
        if (PeerConversation::acknowledges(c.held->delivered, device, sequence)) return "delivered";
        return "sent";
    }

    // The visible message whose id is the text `id` (as the relay writes ids); none for any other value.
    const Direct::Message* messageWithId(const PeerConversation& c, const json& id) const
    {
        if (!id.is_string() || !c.held) return nullptr;
        const auto& given = id.get_ref<const std::string&>();
        const auto parsed = parseUuidStrict(given);
        if (!parsed || text(*parsed) != given) return nullptr;
        const auto& direct = core.areas.direct->state();
        for (const auto& message : c.held->messages) {
            if (message.id == *parsed && direct.visible(message)) return &message;
        }
        return nullptr;
    }

    // Appends `numbered` to `list` in the order of the numbers while `budget` takes them, each as
    // `written` writes it (only those the page reaches are written). When it stops short, the number
    // of the last record taken: the cursor the reader continues from.
    template <typename Record, typename Write>
    static std::optional<std::int64_t> takeInOrder(json& list, std::vector<std::pair<std::int64_t, Record>> numbered,
                                                   PageBudget& budget, const Write& written)
    {
        std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::optional<std::int64_t> through;
        for (auto& [n, record] : numbered) {
            if (!budget.take(list, written(record))) return through.value_or(n - 1);
            through = n;
        }
        return std::nullopt;
    }
    static std::optional<std::int64_t> takeInOrder(json& list, std::vector<std::pair<std::int64_t, json>> numbered,
                                                   PageBudget& budget)
    {
        return takeInOrder(list, std::move(numbered), budget, [](json& record) { return std::move(record); });
    }

    struct Page {
        json body;
        bool news = false;
        std::optional<UnreadList> unread; // the list to add to the body as "unread"
    };

    Page page(const QUuid& device, const std::vector<PeerConversation>& conversations, const HttpRequest& req)
    {
        // Without cursors everything is new: numbers start at 1.
        const bool hasAfter = req.has_param("after");
        const std::int64_t after = hasAfter ? integerParam(req, "after") : 0;
        const std::int64_t changed = hasAfter ? integerParam(req, "changed") : 0;
        number(device, conversations);

        Page page;
        json& body = page.body;

        std::vector<std::pair<std::int64_t, const Direct::Message*>> messages;
        std::vector<std::pair<std::int64_t, json>> changes;
        std::vector<std::pair<std::int64_t, json>> edits;
        json missedCalls = json::array();
        std::set<std::string> missedIds;
        json receipts = json::object();
        const auto& direct = core.areas.direct->state();
        for (const auto& c : conversations) {
            if (c.held) {
                // Numbers follow the sequence: the messages past the cursor are the conversation's
                // last ones, and no page takes more of them than it holds (one more tells it to stop).
                const auto& held = c.held->messages;
                auto m = std::partition_point(held.begin(), held.end(),
                                              [&](const Direct::Message& message) { return message.number <= after; });
                for (std::size_t taken = 0; m != held.end() && taken <= limits::pageRecords; ++m) {
                    if (!direct.visible(*m)) continue;
                    messages.emplace_back(m->number, &*m);
                    ++taken;
                }
            }
            const auto [low, high] = std::minmax(device, c.peer);
            for (const auto& change : c.changes) {
                const std::string key = "change:" + text(low) + ":" + text(high) + ":" + change.at("sequence").dump();
                const std::int64_t n = changeNumbers.at(key);
                if (n <= changed) continue;
                json entry{{"id", change.at("id")}, {"removed", !change.contains("message")}};
                if (change.contains("message") && change.at("message").contains("expiresAt"))
                    entry["expiresAt"] = change.at("message").at("expiresAt");
                changes.emplace_back(n, std::move(entry));
            }
            for (const auto& extra : c.extras) {
                if (extra.at("kind") != "edit") continue;
                const std::int64_t n = changeNumbers.at("edit:" + extra.at("sequence").dump());
                if (n > changed) edits.emplace_back(n, extra);
            }
            for (const auto& call : c.missedCalls) {
                if (missedIds.insert(call.at("id").get<std::string>()).second) missedCalls.push_back(call);
            }
            // The delivery state of the device's latest message in the conversation.
            if (const auto latest = unreadPart(device, c).latestSent)
                receipts[lowerText(c.peer)] = json{{"sequence", *latest}, {"status", statusOf(c, device, *latest)}};
        }
        // The messages and the changes go out in the order of their numbers, as many as the page
        // holds; a cursor cut short stops at the last one sent, and the rest comes with the next
        // fetch. Edits ride on the change cursor: only those up to it go out.
        PageBudget budget;
        body["messages"] = json::array();
        body["cursor"] = takeInOrder(body["messages"], std::move(messages), budget, [](const Direct::Message* message) {
                             return Codec<StoredMessage>::encode(message->stored());
                         }).value_or(lastCursor());
        json changeList = json::array();
        const auto changesThrough = takeInOrder(changeList, std::move(changes), budget);
        body["changeCursor"] = changesThrough.value_or(lastChange);
        body["changes"] = std::move(changeList);
        page.news = !body["messages"].empty() || !body["changes"].empty();

        const std::string revision = unreadRevision(device, conversations);
        const bool knowsRevision = req.has_param("unreadRevision");
        if (!knowsRevision || req.get_param_value("unreadRevision") != revision) {
            page.unread = unreadList(device, conversations);
            body["unreadRevision"] = revision;
            page.news = page.news || knowsRevision;
        }
        if (!missedCalls.empty()) body["missedCalls"] = missedCalls;
        if (!receipts.empty()) body["previewReceipts"] = receipts;
        if (req.get_header_value("X-ZelvoChat-Preview-Edits") == "1") {
            json previewEdits = json::array();
            for (auto& [n, edit] : edits) {
                if (!changesThrough || n <= *changesThrough) previewEdits.push_back(std::move(edit));
            }
            page.news = page.news || !previewEdits.empty();
            body["previewEdits"] = std::move(previewEdits);
        }
        if (hasAfter && req.has_header("X-Zelvochat-Reaction-Cursor")) {
            const std::string given = req.get_header_value("X-Zelvochat-Reaction-Cursor");
            std::int64_t cursor = 0;
            if (given != "start") {
                const auto value = integerOf(given);
                if (!value) refuse(400);
                cursor = *value;
            }
            std::vector<std::pair<std::int64_t, json>> found;
            std::int64_t reached = cursor;
            for (const auto& c : conversations) {
                for (const auto& extra : c.extras) {
                    const std::int64_t sequence = extra.at("sequence").get<std::int64_t>();
                    reached = std::max(reached, sequence);
                    if (extra.at("kind") != "reaction" || sequence <= cursor) continue;
                    const auto* message = messageWithId(c, extra.at("message"));
                    if (!message) continue;
                    json reaction = extra;
                    reaction["chat"] = text(c.peer);
                    reaction["group"] = false;
                    reaction["messageSequence"] = message->sequence;
                    if (message->expiresAt) reaction["expiresAt"] = *message->expiresAt;
                    found.emplace_back(sequence, std::move(reaction));
                }
            }
            json reactions = json::array();
            body["reactionCursor"] = takeInOrder(reactions, std::move(found), budget).value_or(reached);
            page.news = page.news || !reactions.empty();
            body["reactions"] = std::move(reactions);
        }
        if (req.has_header("X-ZelvoChat-Group-Revision")) {
            const auto groupSummary = summaryOf(device);
            const std::string revision = revisionOf(groupSummary);
            if (req.get_header_value("X-ZelvoChat-Group-Revision") != revision) {
                json summary = json::object();
                for (const auto& [key, value] : groupSummary)
                    summary[key] = value;
                body["groupSync"] = json{{"revision", revision}, {"groups", summary}};
                page.news = true;
            }
        }
        return page;
    }

    json lookup(const std::vector<PeerConversation>& conversations, const std::string& message, bool prefetch) const
    {
        const auto id = parseUuidStrict(std::string_view(message));
        if (!id) refuse(400);
        for (const auto& c : conversations) {
            if (const auto* found = messageWithId(c, json(text(*id)))) {
                json answer{{"chat", text(c.peer)}};
                if (prefetch) answer["direct"] = Codec<StoredMessage>::encode(found->stored());
                return answer;
            }
        }
        refuse(404);
    }
};

InboxRoutes::InboxRoutes(RelayCore& core, DirectRoutes& direct)
    : core_(core), direct_(direct), state_(std::make_unique<State>(core))
{
    // The first page after a start reads the rows of the device's conversations: before the lock.
    core.beforeLock(
        "GET", "/v1/inbox",
        [this](const HttpRequest& req) {
            if (const auto device = core_.callerBeforeLock(req)) req.prepared = direct_.state().prefetch(*device);
        },
        [this](const HttpRequest& req) {
            const auto device = core_.callerBeforeLock(req);
            return device && (direct_.state().hasCold(*device) || state_->hasLongList(*device));
        });
    core.route("GET", "/v1/inbox", [this](Call& call) { serve(call); });
    direct.state().numberOlder = [this](std::vector<DirectRoutes::State::Message*>& unnumbered) {
        state_->numberOlder(unnumbered);
    };
}

InboxRoutes::~InboxRoutes()
{
    direct_.state().numberOlder = nullptr;
}

void InboxRoutes::serve(Call& call)
{
    State& s = *state_;
    const auto& req = call.request;
    const QUuid& device = call.device;
    direct_.state().adopt(req);

    if (req.has_param("unread")) {
        if (req.get_param_value("unread") != "1" || req.params.size() != 1) refuse(400);
        return call.replyThen(
            {}, [list = s.unreadList(device, s.gather(device))](json& body) { body = State::unreadJson(list); });
    }
    if (req.has_param("message")) {
        const bool prefetch = req.has_param("prefetch");
        if (prefetch && req.get_param_value("prefetch") != "1") refuse(400);
        if (req.params.size() != (prefetch ? 2u : 1u)) refuse(400);
        return call.reply(s.lookup(s.gather(device), req.get_param_value("message"), prefetch));
    }

    const bool after = req.has_param("after");
    if (after != req.has_param("changed")) refuse(400);
    bool wait = false;
    if (req.has_param("wait")) {
        const std::string value = req.get_param_value("wait");
        if (!after || (value != "0" && value != "1")) refuse(400);
        wait = value == "1";
    }

    // Woken, a held poll runs again from here: the page just read is the one to look at.
    auto page = s.page(device, s.gather(device), req);
    if (wait) core_.hold(call, [&] { return page.news; });
    if (!page.unread) return call.reply(std::move(page.body));
    call.replyThen(std::move(page.body),
                   [list = std::move(*page.unread)](json& body) { body["unread"] = State::unreadJson(list); });
}

void InboxRoutes::setGroupsOf(std::function<std::vector<QUuid>(const QUuid& device)> groupsOf)
{
    state_->groupsOf = std::move(groupsOf);
}

void InboxRoutes::groupChanged(const QUuid& group)
{
    // Its members heard of the change already ("groups"): their next page brings the summary.
    state_->groups[group.toString(QUuid::WithoutBraces).toLower().toStdString()] =
        std::to_string(++state_->groupRevision);
}

std::string InboxRoutes::groupRevision(const QUuid& device) const
{
    std::lock_guard lock(core_.mutex);
    return State::revisionOf(state_->summaryOf(device));
}

// ----- Rows -------------------------------------------------------------------------------------

void InboxRoutes::rows(RowSink& sink)
{
    State& s = *state_;
    for (const auto& key : s.legacyNumbers)
        sink.erase(key);
    for (const auto& key : s.freshChanges)
        sink.put("c/" + key, stored::dump(s.changeNumbers.at(key)));
    for (const auto& device : s.unreadMoved) {
        const auto& unread = s.unread.at(device);
        sink.put("u/" + text(device), stored::dump({{"digest", unread.digest}, {"revision", unread.revision}}));
    }
    s.legacyNumbers.clear();
    s.freshChanges.clear();
    s.unreadMoved.clear();
    // Written out as the JSON library writes it, without building it.
    if (const std::pair counters{s.lastChange, s.legacyCursor}; s.countersGiven != counters) {
        sink.put("counters",
                 "{\"change\":" + std::to_string(s.lastChange) + ",\"cursor\":" + std::to_string(s.legacyCursor) + "}");
        s.countersGiven = counters;
    }
    if (s.groupsGiven != s.groupRevision) {
        sink.put("groups", stored::dump({{"groups", s.groups}, {"revision", s.groupRevision}}));
        s.groupsGiven = s.groupRevision;
    }
}

void InboxRoutes::setSource(RowSource* source)
{
    state_->source = source;
}

void InboxRoutes::clearRows()
{
    State& s = *state_;
    s.changeNumbers.clear();
    s.unread.clear();
    // What they were read from may not be what the rows hold.
    s.unreadParts.clear();
    s.groups.clear();
    s.legacyCursor = s.lastChange = s.groupRevision = 0;
    s.groupsGiven.reset();
    s.countersGiven.reset();
    s.freshChanges.clear();
    s.unreadMoved.clear();
    s.legacyNumbers.clear();
}

void InboxRoutes::restoreRow(const std::string& key, const std::string& value)
{
    using stored::get;
    State& s = *state_;
    const json row = stored::parse(value);
    if (key.rfind("c/", 0) == 0) {
        s.changeNumbers[key.substr(2)] = Codec<std::int64_t>::decode(row);
    } else if (key.rfind("u/", 0) == 0) {
        // A relay of an earlier build kept the list itself.
        std::string digest;
        if (row.is_object() && row.contains("markers")) {
            // Its markers come conversation by conversation, as a page lists them.
            std::vector<std::string> parts;
            std::vector<Marker> conversation;
            for (const auto& marker : get<std::vector<json>>(row, "markers")) {
                Marker read{get<QUuid>(marker, "chat"), get<QUuid>(marker, "id"), get<std::int64_t>(marker, "sequence"),
                            marker.contains("expires") ? std::optional(get<std::int64_t>(marker, "expires"))
                                                       : std::nullopt};
                if (!conversation.empty() && conversation.back().chat != read.chat) {
                    parts.push_back(digestOf(conversation));
                    conversation.clear();
                }
                conversation.push_back(read);
            }
            if (!conversation.empty()) parts.push_back(digestOf(conversation));
            digest = digestOfList(parts);
        } else {
            digest = get<std::string>(row, "digest");
        }
        s.unread[stored::idOf(key.substr(2))] = {std::move(digest), get<std::int64_t>(row, "revision")};
    } else if (key == "counters") {
        s.legacyCursor = get<std::int64_t>(row, "cursor");
        s.lastChange = get<std::int64_t>(row, "change");
    } else if (key == "groups") {
        s.groups = get<std::map<std::string, std::string>>(row, "groups");
        s.groupRevision = get<std::int64_t>(row, "revision");
        s.groupsGiven = s.groupRevision;
    } else {
        throw DecodingError::invalid("an unknown row");
    }
}

void InboxRoutes::restored()
{
    // A number past its counter would be given twice.
    State& s = *state_;
    for (const auto& [key, number] : s.changeNumbers) {
        if (number > s.lastChange) throw DecodingError::invalid("a change number past the cursor");
    }
    auto& direct = core_.areas.direct->state();
    direct.lastNumber = std::max(direct.lastNumber, s.legacyCursor);
}

} // namespace parlume::relay
