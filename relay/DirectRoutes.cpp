/*
 * Stores and serves the messages of two-party conversations, with their deletions, lifetimes,
 * receipts, visits and missed calls. Conversations live in memory and are filled from the row
 * store on first use; a post passes the duplicate check, is appended by store() and is announced
 * to both sides. Readers fetch pages by cursor, each list with its own, and one size budget limits
 * the lists of a page. Work that needs no shared memory, such as decoding a post or reading rows,
 * runs in hooks before the relay's lock, and the route picks up the result under it. Scheduled
 * messages take the same path through store() when they fall due.
 */
#include "relay/DirectRoutes.h"
#include "relay/RelayLog.h"

#include "relay/ExtrasRoutes.h"
#include "relay/RelayCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace parlume::relay {

using State = DirectRoutes::State;

namespace {

json toJson(const StoredMessage& message)
{
    return Codec<StoredMessage>::encode(message);
}

std::optional<MessageLifetime> lifetimeHeader(const HttpRequest& req)
{
    // No header means none, and store() then falls back on the conversation's timer. A header that
    // is present but unreadable is refused rather than ignored, since the message would otherwise
    // stay for another time than its sender asked.
    if (!req.has_header("X-Parlume-Lifetime")) return std::nullopt;
    const auto seconds = integerOf(req.get_header_value("X-Parlume-Lifetime"));
    if (!seconds) refuse(400);
    const auto lifetime = messageLifetimeFromRawValue(*seconds);
    if (!lifetime) refuse(400);
    return lifetime;
}

bool hasNews(const json& page)
{
    // seconds and missedCalls are left out on purpose of the wait: a missed call alone does not
    // end it, and the timer is compared separately by the route. Each key named here must be one
    // threadPage sets, because operator[] on a const json must not be used with a missing key.
    for (const char* key : {"messages", "hippieVisits", "changes", "extras", "delivered", "read"}) {
        if (!page[key].empty()) return true;
    }
    return false;
}

} // namespace

// Unpacks the envelope into plain fields and keeps the envelope itself just when these cannot
// rebuild it. The fields are copied, not moved, because the comparison in the body still needs the
// envelope intact.
State::Message::Message(StoredMessage stored, std::int64_t number, std::map<std::string, std::string> headers,
                        std::shared_ptr<const std::string> posted)
    : sequence(stored.sequence), number(number), expiresAt(stored.expiresAt), sentAt(stored.sentAt),
      id(stored.envelope.id), sender(stored.envelope.sender), recipient(stored.envelope.recipient),
      incoming(stored.envelope.incoming), outgoing(stored.envelope.outgoing), posted(std::move(posted))
{
    // Compared whole, so that whatever else an envelope may carry is kept.
    const MessageEnvelope bare{id, sender, recipient, incoming, outgoing};
    if (!(bare == stored.envelope)) whole = std::make_shared<const MessageEnvelope>(std::move(stored.envelope));
    // A message without headers keeps a null pointer instead of an empty map; headerMap() hides
    // the difference from readers.
    if (!headers.empty())
        this->headers = std::make_shared<const std::map<std::string, std::string>>(std::move(headers));
}

// The reverse of the constructor: the kept envelope if there is one, else one put together from
// the fields. The number, headers and posted text are not part of the result.
StoredMessage State::Message::stored() const
{
    StoredMessage out;
    out.sequence = sequence;
    out.envelope = whole ? *whole : MessageEnvelope{id, sender, recipient, incoming, outgoing};
    out.expiresAt = expiresAt;
    out.sentAt = sentAt;
    return out;
}

const std::map<std::string, std::string>& State::Message::headerMap() const
{
    // The function returns a reference, so the empty map has to outlive the call.
    static const std::map<std::string, std::string> none;
    return headers ? *headers : none;
}

// ----- The store --------------------------------------------------------------------------------

State::Conversation& State::conversation(const QUuid& a, const QUuid& b)
{
    const Key key = conversationKey(a, b);
    try {
        auto& c = loaded(key);
        // Marked after loading, so a conversation whose rows could not be read does not get into
        // the set. Routes that just read come through here as well.
        touched.insert(key);
        return c;
    } catch (const UnreadableRow& error) {
        qCWarning(relayLog).noquote() << error.what();
        // The refusal concerns this one conversation; requests for others go on. releaseDue()
        // relies on it being thrown as a Refusal to keep a scheduled message for later.
        refuse(503, std::string(error.what()).substr(std::strlen("")));
    }
}

// Looks a conversation up without creating it and without adding it to touched, unlike
// conversation(). Null means that nothing is kept for the pair.
const State::Conversation* State::existing(const QUuid& a, const QUuid& b)
{
    // The start reads the counters row of every conversation with something kept: one missing
    // from the map has nothing to read.
    const auto found = conversations.find(conversationKey(a, b));
    if (found == conversations.end()) return nullptr;
    try {
        return &loaded(found->first);
    } catch (const UnreadableRow& error) {
        qCWarning(relayLog).noquote() << error.what();
        refuse(503, std::string(error.what()).substr(std::strlen("")));
    }
}

State::Conversation& State::entry(const Key& key)
{
    // Each side is entered as a peer of the other, so a conversation can be found from either.
    // These are repeatable: calling again for a known key changes nothing.
    peers[key.first].insert(key.second);
    peers[key.second].insert(key.first);
    return conversations[key];
}

State::Conversation& State::loaded(const Key& key)
{
    // Has to be read before entry(), which inserts the key and would make the answer false for
    // good.
    const bool created = !conversations.contains(key);
    Conversation& c = entry(key);
    // A conversation the start did not see may still have rows of its own (damage): they are
    // read, and checked, as any others.
    if (created && source) c.cold = true;
    if (c.cold) load(key, c);
    return c;
}

void State::messageChanged(const Key& key, std::int64_t sequence, bool removed)
{
    (removed ? removedMessages : changedMessages).insert({key, sequence});
}

bool State::visible(const Message& message) const
{
    // The end is exclusive: a message with expiresAt 1060 is shown at clock 1059 and gone at 1060,
    // even while it still lies in memory.
    return !message.expiresAt || *message.expiresAt > core.now;
}

// Appends one message and announces it. The id is not checked for duplicates here; the POST route
// asks taken() first. Both counters move after the conversation has loaded, so a refusal for
// unreadable rows uses up no number.
void State::store(const MessageEnvelope& envelope, std::optional<MessageLifetime> lifetime,
                  std::map<std::string, std::string> headers, std::shared_ptr<const std::string> posted)
{
    auto& c = conversation(envelope.sender, envelope.recipient);
    StoredMessage stored;
    stored.sequence = ++c.lastSequence;
    stored.envelope = envelope;
    // A lifetime given with the message replaces the conversation's timer, even when it is zero,
    // which means no expiry. With neither set the message stays; a value of 3600 at clock 1000
    // would give 4600.
    const std::int64_t seconds = lifetime ? rawValue(*lifetime) : rawValue(c.timer);
    if (seconds != 0) stored.expiresAt = core.now + seconds;
    stored.sentAt = core.now;
    // The sequence counts within one conversation and is what cursors follow; this number runs
    // across the conversations of the relay.
    c.lastNumber = ++lastNumber;
    // Appending with a rising sequence keeps the list sorted, which the binary search of the
    // receipt route depends on.
    c.messages.emplace_back(std::move(stored), c.lastNumber, std::move(headers), std::move(posted));
    messageIds.insert(envelope.id);
    freshIds.push_back(envelope.id);
    core.announce({envelope.sender, envelope.recipient}, {"messages"});
}

std::size_t State::releaseDue()
{
    std::size_t released = 0;
    // The predicate does the sending itself: true means stored and thus to be removed from the
    // list. With two messages due and one of them refused, one is removed, the other stays for the
    // next call, and the result is 1.
    const auto gone = std::erase_if(scheduled, [&](const Scheduled& s) {
        if (s.state != ScheduledMessage::State::pending || s.sendAt > core.now) return false;
        try {
            store(s.envelope, s.lifetime, {});
        } catch (const Refusal&) {
            return false; // its conversation cannot be read: it stays due
        }
        ++released;
        return true;
    });
    // Set just when something left the list, so a call with nothing due marks no change.
    if (gone > 0) scheduledChanged = true;
    return released;
}

std::pair<std::uint64_t, std::uint64_t> KnownIds::bitsOf(const QUuid& id)
{
    // Every bit of the id, taken from its fields as they are: each post adds one under the relay's
    // lock, and its bytes in a buffer of their own cost an allocation there.
    std::uint64_t low = 0;
    // The eight bytes are taken in the machine's own order. That is enough because the result is
    // compared with other results of this function, not with ids written elsewhere.
    std::memcpy(&low, id.data4, 8);
    // The fields are put side by side without overlap: data1 = 1, data2 = 2 and data3 = 3 give
    // 0x0000000100020003.
    return {(std::uint64_t(id.data1) << 32) | (std::uint64_t(id.data2) << 16) | id.data3, low};
}

std::size_t KnownIds::Hash::operator()(const std::pair<std::uint64_t, std::uint64_t>& bits) const noexcept
{
    // The second half is multiplied before the two are joined; with a bare xor, each pair of equal
    // halves would fall on 0.
    return bits.first ^ (bits.second * 0x9e3779b97f4a7c15ull);
}

// Answers whether the store holds an id without reading a row. None means that the set cannot tell
// and the store must be asked. The call blocks while the keys are being read, but returns at once
// with none if no read was begun.
std::optional<bool> KnownIds::holds(const QUuid& id) const
{
    std::unique_lock lock(mutex_);
    readChanged_.wait(lock, [&] { return !reading_ || ended_; });
    if (!complete_) return std::nullopt;
    // Presence proves something just while the set is exact. Absence from a complete set is proof
    // either way, since extra entries may be in it but no stored id is lacking.
    if (ids_.contains(bitsOf(id))) return exact_ ? std::optional(true) : std::nullopt;
    return false;
}

void KnownIds::add(const QUuid& id)
{
    std::lock_guard lock(mutex_);
    ids_.insert(bitsOf(id));
}

// After this, holds() no longer answers true, because an id in the set may belong to a commit that
// did not reach the store. It can still answer false for an id that is not there.
void KnownIds::readBack()
{
    std::lock_guard lock(mutex_);
    // Added for a commit that was lost, or kept: only the store knows which.
    if (reading_) exact_ = false;
}

void KnownIds::read(RowSource& source)
{
    {
        std::lock_guard lock(mutex_);
        // The keys are read once; later calls return here. The lock is let go before the reading
        // starts, as both callbacks take the same mutex.
        if (reading_) return;
        reading_ = true;
    }
    source.readKeysAside(
        "i/",
        [this](const std::string& key) {
            // Keys look like "i/" followed by the id, so the first two characters are cut off
            // before parsing.
            const auto id = parseUuidStrict(std::string_view(key).substr(2));
            std::lock_guard lock(mutex_);
            // A key that is no id is never the id asked for.
            if (id) ids_.insert(bitsOf(*id));
        },
        [this](bool complete) {
            std::lock_guard lock(mutex_);
            // An incomplete read still releases the waiting threads, but holds() then answers none
            // and lookups go to the store.
            complete_ = complete;
            ended_ = true;
            readChanged_.notify_all();
        });
}

// Decides whether an id was used before, from the cheapest source to the dearest: memory, the
// lookup made before the lock, then the store. For example, a lookup {false, 4} is accepted while
// readBacks is still 4; at 5 the store is asked again.
bool State::taken(const QUuid& id, std::optional<std::pair<bool, std::uint64_t>> stored) const
{
    if (messageIds.contains(id)) return true;
    // An id in the store stays there: one seen before the lock is taken still. One not seen then
    // and stored since is in memory, unless the rows were read back meanwhile.
    if (stored && (stored->first || stored->second == readBacks)) return stored->first;
    return storeHolds(id);
}

// Also called before the relay's lock is held, so it must not touch the conversations. Without a
// store the answer is false, and memory alone decides.
bool State::storeHolds(const QUuid& id) const
{
    if (!source) return false;
    if (const auto known = knownIds.holds(id)) return *known;
    return source->has(text("i/", id));
}

State::Message* State::findMessage(Conversation& c, const QUuid& id)
{
    // A walk through the whole list, as it is ordered by sequence and not by id. The pointer
    // returned is good until the list is next changed.
    for (auto& m : c.messages) {
        if (m.id == id) return &m;
    }
    return nullptr;
}

// ----- Pages ------------------------------------------------------------------------------------

json State::receiptsAfter(const std::vector<Receipt>& receipts, const QUuid& device, std::int64_t after,
                          PageBudget& budget) const
{
    json out = json::array();
    for (const auto& r : receipts) {
        // The serial is the receipt's own count, which the cursor follows; the sequence names the
        // message acknowledged. Receipts filtered out here do not reach the budget, because the
        // conditions are tested from left to right.
        if (r.owner == device && r.serial > after &&
            !budget.take(out, Codec<DeliveryReceipt>::encode(DeliveryReceipt{r.serial, r.sequence})))
            break;
    }
    return out;
}

json State::messagesAfter(const Conversation& c, std::int64_t after, PageBudget& budget) const
{
    json out = json::array();
    for (const auto& m : c.messages) {
        // Stops at the first message that no longer fits instead of trying smaller ones behind it:
        // the reader's cursor would move past the one left out, and it would not be sent again.
        if (m.sequence > after && visible(m) && !budget.take(out, toJson(m.stored()))) break;
    }
    return out;
}

json State::visitsAfter(const Conversation& c, std::int64_t after, PageBudget& budget) const
{
    json out = json::array();
    for (const auto& v : c.visits) {
        if (v.sequence > after && (!v.expiresAt || *v.expiresAt > core.now) &&
            !budget.take(out, Codec<HippieVisit>::encode(v)))
            break;
    }
    return out;
}

json State::changesAfter(const Conversation& c, std::int64_t after, PageBudget& budget) const
{
    json out = json::array();
    for (const auto& change : c.changes) {
        if (change.sequence <= after) continue;
        json j{{"sequence", change.sequence}, {"id", Codec<QUuid>::encode(change.id)}};
        // An entry without "message" tells the reader that the message was deleted; one with it
        // carries the message and its new expiry.
        if (change.message) j["message"] = toJson(*change.message);
        if (!budget.take(out, std::move(j))) break;
    }
    return out;
}

json State::missedCallsOf(const QUuid& device, const QUuid& peer) const
{
    json out = json::array();
    for (const auto& [callee, call] : missedCalls) {
        // A missed call that names no peer is listed in each conversation of the callee. There is
        // no cursor: the same calls come with every page until they expire.
        if (callee == device && (!call.peer || *call.peer == peer) && call.expiresAt > core.now)
            out.push_back(Codec<MissedCall>::encode(call));
    }
    return out;
}

json State::threadPage(const QUuid& device, const QUuid& peer, const Cursors& cursors)
{
    const Conversation& c = conversation(device, peer);
    // One budget for the whole page: each list moves its own cursor, so one cut short is read on
    // the next poll.
    PageBudget budget;
    // Braced lists are evaluated from left to right, so messages draw on the budget first and read
    // receipts last. The timer and the missed calls do not count against it.
    return json{
        {"messages", messagesAfter(c, cursors.after, budget)},
        {"hippieVisits", visitsAfter(c, cursors.visits, budget)},
        {"changes", changesAfter(c, cursors.changes, budget)},
        {"extras", core.areas.extras->state().listing(device, ExtrasRoutes::Scope::peer(peer), cursors.extras, budget)},
        {"delivered", receiptsAfter(c.delivered, device, cursors.delivered, budget)},
        {"read", receiptsAfter(c.read, device, cursors.read, budget)},
        {"seconds", rawValue(c.timer)},
        {"missedCalls", missedCallsOf(device, peer)},
    };
}

// ----- Routes -----------------------------------------------------------------------------------

DirectRoutes::DirectRoutes(RelayCore& core) : core_(core), state_(core)
{
    // Scheduled messages fall due on the relay's clock and leave at their time.
    core.whenDue([this] { return state_.releaseDue(); });
    installMessages(core);
    installSmallPaths(core);
    installScheduled(core);
}

namespace {

// A posted message as read before the lock: the envelope, and whether the store held its id.
struct PreparedPost {
    MessageEnvelope envelope;
    std::shared_ptr<const std::string> posted; // the body it was decoded from
    // Holds for the moment of the lookup; a "no" is valid under the lock just as long as readBacks
    // has not moved.
    bool stored = false;
    std::uint64_t readBacks = 0;
};

} // namespace

void DirectRoutes::installMessages(RelayCore& core)
{
    // Decoding the envelope and looking its id up in the store need nothing of memory: other
    // requests do not wait for them.
    core.beforeLock("POST", "/v1/messages", [this](const HttpRequest& req) {
        const json& body = parsedBodyOrDiscarded(req);
        // A body that is not JSON leaves nothing prepared, and the route then decodes it again to
        // give the refusal.
        if (body.is_discarded()) return;
        try {
            auto prepared = std::make_shared<PreparedPost>();
            prepared->envelope = Codec<MessageEnvelope>::decode(body);
            // Its row holds the text as it came when it can stand inside the row: an object (no
            // byte order mark before it) that still nests within the limit once the row wraps it.
            const auto start = req.body.find_first_not_of(" \t\r\n");
            if (start != std::string::npos && req.body[start] == '{' &&
                !jsonNestsDeeperThan(QByteArrayView(req.body.data(), qsizetype(req.body.size())),
                                     maxJsonNestingDepth - 2))
                prepared->posted = std::make_shared<const std::string>(req.body);
            // Taken before the lookup. The other way round, rows read back between the two steps
            // would go unnoticed, and an outdated "not stored" would be accepted under the lock.
            prepared->readBacks = state_.readBacks;
            prepared->stored = !prepared->envelope.id.isNull() && state_.storeHolds(prepared->envelope.id);
            req.prepared = std::move(prepared);
        } catch (const std::exception&) {
            // The route finds it out again, and answers it.
        }
    });
    core.route("POST", "/v1/messages", [this](Call& call) {
        const auto& req = call.request;
        // The prepared pointer carries no type, so this cast must name the same struct the hook of
        // this path creates. It is null when the hook gave up.
        const auto* prepared = static_cast<const PreparedPost*>(req.prepared.get());
        const auto envelope =
            prepared ? prepared->envelope : decoded([&] { return Codec<MessageEnvelope>::decode(parsedBody(req)); });
        if (envelope.sender != call.device) refuse(403); // nobody posts in another device's name
        if (envelope.recipient == envelope.sender || envelope.id.isNull()) refuse(400);
        // Passes the early lookup on with its count, which spares a store read under the lock in
        // the usual case. A post repeated with the same id gets 409 and is not stored twice.
        if (state_.taken(envelope.id,
                         prepared ? std::optional(std::pair(prepared->stored, prepared->readBacks)) : std::nullopt))
            refuse(409);
        const auto lifetime = lifetimeHeader(req);
        std::map<std::string, std::string> headers;
        for (const char* name : {"X-Parlume-Expiring", "X-Parlume-Lifetime", "X-ZelvoChat-Wizz"}) {
            if (req.has_header(name)) headers[name] = req.get_header_value(name);
        }
        state_.store(envelope, lifetime, std::move(headers), prepared ? prepared->posted : nullptr);
        call.reply(json::object(), 201);
    });

    // The first read of a conversation after a start reads its rows: before the lock.
    for (const char* path : {"/v1/messages", "/v1/thread-poll"}) {
        // Gives none for an unknown caller or a bad peer without refusing; the route makes the
        // same checks and answers them.
        const auto callerAndPeer = [this](const HttpRequest& req) -> std::optional<std::pair<QUuid, QUuid>> {
            const auto device = core_.callerBeforeLock(req);
            const auto peer =
                req.has_param("peer") ? parseUuidStrict(std::string_view(req.get_param_value("peer"))) : std::nullopt;
            if (!device || !peer) return std::nullopt;
            return std::pair(*device, *peer);
        };
        core.beforeLock(
            "GET", path,
            [this, callerAndPeer](const HttpRequest& req) {
                if (const auto both = callerAndPeer(req)) req.prepared = state_.prefetch(both->first, both->second);
            },
            [this, callerAndPeer](const HttpRequest& req) {
                const auto both = callerAndPeer(req);
                return both && state_.hasCold(both->first, both->second);
            });
    }

    core.route("GET", "/v1/messages", [this](Call& call) {
        // Takes over the rows the hook read before the lock. It comes ahead of conversation(),
        // which would otherwise load a cold conversation while other requests wait.
        state_.adopt(call.request);
        const QUuid peer = peerOf(call);
        const auto after = integerParam(call.request, "after");
        const auto& c = state_.conversation(call.device, peer);
        PageBudget budget;
        if (!call.request.has_header("X-Parlume-Zavidi-After")) {
            // The older form: a bare array of messages.
            return call.reply(state_.messagesAfter(c, after, budget));
        }
        const auto visits = integerOf(call.request.get_header_value("X-Parlume-Zavidi-After"));
        if (!visits) refuse(400);
        // Built in a statement of its own before the visits, so that messages have the first claim
        // on the shared budget.
        json messages = state_.messagesAfter(c, after, budget);
        call.reply({{"messages", std::move(messages)}, {"hippieVisits", state_.visitsAfter(c, *visits, budget)}});
    });

    core.route("GET", "/v1/thread-poll", [this](Call& call) {
        state_.adopt(call.request);
        const auto& req = call.request;
        const QUuid peer = peerOf(call);
        const bool wait = req.has_param("wait");
        // Equal means both or neither: ?wait&snapshot is refused just like a request with none of
        // them.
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
        json page = state_.threadPage(call.device, peer, cursors);
        if (wait) {
            // The check rebuilds the page in place, so the reply below sends what the last check
            // saw, empty lists included when nothing came. The cursors stay those of the request
            // throughout.
            core_.hold(call, [&] {
                // Lets a scheduled message that falls due during the wait appear in the page built
                // next.
                state_.releaseDue();
                page = state_.threadPage(call.device, peer, cursors);
                return hasNews(page) || (knownTimer && *knownTimer != page["seconds"].get<std::int64_t>());
            });
        }
        call.reply(std::move(page));
    });

    core.route("GET", "/v1/message-changes", [this](Call& call) {
        const QUuid peer = peerOf(call);
        const auto after = integerParam(call.request, "after");
        PageBudget budget;
        call.reply(state_.changesAfter(state_.conversation(call.device, peer), after, budget));
    });

    core.route("POST", "/v1/message-changes", [this](Call& call) {
        const QUuid peer = peerOf(call);
        const json& body = parsedBody(call.request);
        const auto id = decoded([&] { return required<QUuid>(body, "id"); });
        const bool remove = decoded([&] { return required<bool>(body, "delete"); });
        const auto lifetime = decoded([&] { return optional<MessageLifetime>(body, "seconds"); });
        if (remove == lifetime.has_value()) refuse(400); // a deletion has no lifetime, a new lifetime no deletion
        auto& c = state_.conversation(call.device, peer);
        State::Message* message = state_.findMessage(c, id);
        // An expired message counts as gone even though it is still in the list, and this is
        // answered before the question of whose it is.
        if (!message || !state_.visible(*message)) refuse(404);
        if (message->sender != call.device) refuse(403); // only one's own messages
        State::Change change{++c.lastChange, id, std::nullopt};
        // Must come before the erase: it reads the sequence through `message`, which points into
        // the list and is invalid once the entry is removed.
        state_.messageChanged(conversationKey(call.device, peer), message->sequence, remove);
        if (remove) {
            std::erase_if(c.messages, [&](const State::Message& m) { return m.id == id; });
        } else {
            // Counted from the moment of the change, not from the sending: for a message sent at
            // 1000 and changed at 5000, a lifetime of n seconds ends at 5000 + n. Zero removes the
            // expiry.
            message->expiresAt =
                rawValue(*lifetime) == 0 ? std::nullopt : std::optional(core_.now + rawValue(*lifetime));
            // Copied after the new expiry is set, so the change carries the message as it stands
            // from now on.
            change.message = message->stored();
        }
        c.changes.push_back(std::move(change));
        core_.announce({call.device, peer}, {"messages"});
        call.reply(json::object());
    });

    core.route("GET", "/v1/conversation", [this](Call& call) {
        const QUuid peer = peerOf(call);
        call.reply({{"seconds", rawValue(state_.conversation(call.device, peer).timer)}});
    });

    core.route("PUT", "/v1/conversation", [this](Call& call) {
        const QUuid peer = peerOf(call);
        const auto timer = decoded([&] { return required<ConversationTimer>(parsedBody(call.request), "seconds"); });
        // Applies to messages stored from here on. Those already there keep the expiry that
        // store() worked out for them.
        state_.conversation(call.device, peer).timer = timer;
        core_.announce({call.device, peer}, {"messages"});
        call.reply({{"seconds", rawValue(timer)}});
    });

    for (const bool read : {false, true}) {
        const std::string path = read ? "/v1/read-receipt" : "/v1/receipt";
        // The flag is captured by value, since the handler runs long after this loop has ended.
        core.route("GET", path, [this, read](Call& call) {
            const QUuid peer = peerOf(call);
            const auto after = integerParam(call.request, "after");
            const auto& c = state_.conversation(call.device, peer);
            PageBudget budget;
            call.reply(state_.receiptsAfter(read ? c.read : c.delivered, call.device, after, budget));
        });

        core.route("POST", path, [this, read](Call& call) {
            const QUuid peer = peerOf(call);
            const auto sequences =
                decoded([&] { return required<std::vector<std::int64_t>>(parsedBody(call.request), "sequences"); });
            if (sequences.empty()) refuse(400);
            auto& c = state_.conversation(call.device, peer);
            for (const auto sequence : sequences) {
                // A device acknowledges only messages addressed to it; any other number of the batch
                // (a message gone meanwhile, one of the other side's) is passed over, so that it
                // does not hold back the rest. Messages are in sequence order.
                const auto it =
                    std::lower_bound(c.messages.begin(), c.messages.end(), sequence,
                                     [](const State::Message& m, std::int64_t value) { return m.sequence < value; });
                if (it == c.messages.end() || it->sequence != sequence || it->recipient != call.device) continue;
                // Delivered and read receipts have separate serials, matching their separate
                // cursors. The receipt is owned by the peer, the sender of the message, who then
                // finds it in its own page. For [4, 9] with message 9 gone, one receipt is added,
                // for 4.
                auto& last = read ? c.lastRead : c.lastDelivered;
                (read ? c.read : c.delivered).push_back({++last, sequence, peer});
            }
            core_.announce({call.device, peer}, {"messages"});
            call.reply(json::object());
        });
    }
}

} // namespace parlume::relay
