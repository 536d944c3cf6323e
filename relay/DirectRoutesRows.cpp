// The direct conversations as rows: a conversation's counters, timer and visit notes in one row,
// each message, change and receipt in its own, so that what a request writes does not grow with the
// length of the conversation. A post writes its message's row and its id's alone: the message row
// holds the sequence and number the post took, so the conversation's row keeps older ones until
// something else of it changes. Messages, visit notes and missed calls past the expiry their sender
// set leave memory and the store (nobody is shown them any more); each message id has a row of its
// own ("i/<id>", appended: written once, never changed), which stays, so none is ever taken again.
//
// A start reads the conversations' rows and the small lists, and the last message row of each
// conversation whose row is behind it, not the messages, changes, receipts and ids: the ids are
// read aside after it (KnownIds), the rest per conversation when a request first reaches it (or
// one of its messages is due to expire), so a start costs the same with a hundred messages or a
// million.

#include "relay/DirectRoutes.h"
#include "relay/RelayLog.h"

#include "relay/RelayCore.h"
#include "relay/StoredJson.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

namespace parlume::relay {

using State = DirectRoutes::State;
using namespace stored;

namespace {

std::string conversationText(const State::Key& key)
{
    return text(key.first) + ":" + text(key.second);
}

State::Key conversationOf(const std::string& text)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos) throw DecodingError::invalid("not a conversation");
    return {idOf(text.substr(0, colon)), idOf(text.substr(colon + 1))};
}

std::string entryKey(const char* kind, const std::string& conversation, std::int64_t number)
{
    // Made for each post under the relay's lock: in one allocation.
    std::string key;
    key.reserve(std::strlen(kind) + conversation.size() + 22);
    key.append(kind).append("/").append(conversation).append("/");
    appendSequenceKey(key, number);
    return key;
}

std::string entryKey(const char* kind, const State::Key& key, std::int64_t number)
{
    return entryKey(kind, conversationText(key), number);
}

std::string messageKey(const State::Key& key, std::int64_t sequence)
{
    return entryKey("m", key, sequence);
}

State::Receipt receiptOf(const json& r, std::int64_t serial)
{
    if (!r.is_array() || r.size() != 2) throw DecodingError::invalid("expected a receipt");
    return {serial, Codec<std::int64_t>::decode(r[0]), idOf(r[1])};
}

// Writes the entries of a list that only grows past the ones kept already.
template <typename Entry, typename Number, typename Encode>
void putNew(RowSink& sink, const char* kind, const std::string& conversation, const std::vector<Entry>& list,
            std::size_t& kept, Number number, Encode encode)
{
    for (; kept < list.size(); ++kept)
        sink.put(entryKey(kind, conversation, number(list[kept])), dump(encode(list[kept])));
}

bool isEmpty(const State::Conversation& c)
{
    return c.lastSequence == 0 && c.visits.empty() && c.lastChange == 0 && c.lastDelivered == 0 && c.lastRead == 0 &&
           c.timer == ConversationTimer::off;
}

const std::int64_t never = std::numeric_limits<std::int64_t>::max();

// A conversation's row, written out as the JSON library writes the same object (compact, keys in
// order), so that its digest still matches a row written before. It is built under the relay's lock
// with each change of the conversation, and building the object first cost more there than a post's
// own route.
std::string conversationRow(const State::ConversationRow& row)
{
    std::string out = "{\"expiry\":";
    out += row.earliestExpiry == never ? "null" : std::to_string(row.earliestExpiry);
    out += ",\"lastChange\":" + std::to_string(row.lastChange);
    out += ",\"lastDelivered\":" + std::to_string(row.lastDelivered);
    out += ",\"lastNumber\":" + std::to_string(row.counters.second);
    out += ",\"lastRead\":" + std::to_string(row.lastRead);
    out += ",\"lastSequence\":" + std::to_string(row.counters.first);
    out += ",\"timer\":" + std::to_string(rawValue(row.timer));
    out += ",\"visits\":";
    out += row.visits.empty() ? "[]" : dump(Codec<std::vector<HippieVisit>>::encode(row.visits));
    out += '}';
    return out;
}

void restoreConversation(State::Conversation& c, const json& row)
{
    c.lastSequence = get<std::int64_t>(row, "lastSequence");
    c.visits = get<std::vector<HippieVisit>>(row, "visits");
    c.lastChange = get<std::int64_t>(row, "lastChange");
    c.lastDelivered = get<std::int64_t>(row, "lastDelivered");
    c.lastRead = get<std::int64_t>(row, "lastRead");
    // A row of an earlier relay, whose inbox kept the numbers: its messages are numbered as read.
    c.lastNumber = row.contains("lastNumber") ? get<std::int64_t>(row, "lastNumber") : 0;
    c.timer = get<ConversationTimer>(row, "timer");
    // A row written before the earliest expiry was kept: its messages are read at the first look.
    c.earliestExpiry = row.contains("expiry") ? get<std::optional<std::int64_t>>(row, "expiry").value_or(never)
                                              : std::numeric_limits<std::int64_t>::min();
    c.rowCounters = {c.lastSequence, c.lastNumber};
    c.cold = true;
}

// The counters of posts that came after the conversation's row was last written: its last message
// row holds them (its sequence in its key). That row is read only then.
void takeLaterCounters(RowSource& source, State::Conversation& c, const std::string& conversation)
{
    source.readLast("m/" + conversation + "/", [&](const std::string& key, const std::string& value) {
        const std::int64_t sequence = sequenceOf(key.substr(key.rfind('/') + 1));
        if (sequence <= c.lastSequence) return;
        const json row = parse(value);
        if (get<StoredMessage>(row, "stored").sequence != sequence)
            throw DecodingError::invalid("a message under another sequence");
        c.lastSequence = sequence;
        if (row.contains("number")) c.lastNumber = std::max(c.lastNumber, get<std::int64_t>(row, "number"));
    });
}

json messageRow(const State::Message& m)
{
    return {{"stored", Codec<StoredMessage>::encode(m.stored())}, {"number", m.number}, {"headers", m.headerMap()}};
}

// What the row of a message just posted is made of: the envelope's text as its sender posted it,
// which the row holds as it is (encoding the envelope again cost more than the rest of a post's
// staging), and the few fields around it. Taken under the relay's lock; the row is written out
// after it.
struct PostedRow {
    std::shared_ptr<const std::string> posted;
    std::shared_ptr<const std::map<std::string, std::string>> headers;
    std::int64_t number;
    std::int64_t sequence;
    std::optional<std::int64_t> expiresAt;
    std::optional<std::int64_t> sentAt;

    explicit PostedRow(const State::Message& m)
        : posted(m.posted), headers(m.headers), number(m.number), sequence(m.sequence), expiresAt(m.expiresAt),
          sentAt(m.sentAt)
    {}

    std::string text() const
    {
        std::string out = "{\"headers\":";
        out += headers ? dump(json(*headers)) : "{}";
        out += ",\"number\":" + std::to_string(number);
        out += ",\"stored\":{\"envelope\":";
        out += *posted;
        if (expiresAt) out += ",\"expiresAt\":" + std::to_string(*expiresAt);
        if (sentAt) out += ",\"sentAt\":" + std::to_string(*sentAt);
        out += ",\"sequence\":" + std::to_string(sequence) + "}}";
        return out;
    }
};

std::string messageRowText(const State::Message& m)
{
    return m.posted ? PostedRow(m).text() : dump(messageRow(m));
}

// The row of `m` written out later, outside the relay's lock, from copies of what it holds.
std::function<std::string()> messageRowEncoder(const State::Message& m)
{
    if (m.posted) return [row = PostedRow(m)] { return row.text(); };
    return [message = m] { return messageRowText(message); };
}

// One message, change or receipt row of a conversation.
void restoreEntry(State::Conversation& c, const std::string& key, const std::string& value)
{
    const auto slash = key.rfind('/');
    const std::int64_t number = sequenceOf(key.substr(slash + 1));
    const json row = parse(value);
    switch (key[0]) {
    case 'm': {
        // Without a number: a row of an earlier relay (State::numberOlder).
        State::Message message{get<StoredMessage>(row, "stored"),
                               row.contains("number") ? get<std::int64_t>(row, "number") : 0,
                               get<std::map<std::string, std::string>>(row, "headers")};
        if (message.sequence != number) throw DecodingError::invalid("a message under another sequence");
        c.messages.push_back(std::move(message));
        break;
    }
    case 'x':
        c.changes.push_back({number, get<QUuid>(row, "id"), get<std::optional<StoredMessage>>(row, "message")});
        break;
    default:
        (key[0] == 'd' ? c.delivered : c.read).push_back(receiptOf(row, number));
    }
}

json scheduledRow(const std::vector<State::Scheduled>& scheduled)
{
    json out = json::array();
    for (const auto& s : scheduled) {
        out.push_back({{"owner", id(s.owner)},
                       {"peer", id(s.peer)},
                       {"id", id(s.id)},
                       {"sendAt", s.sendAt},
                       {"seconds", s.lifetime ? json(rawValue(*s.lifetime)) : json()},
                       {"envelope", Codec<MessageEnvelope>::encode(s.envelope)},
                       {"state", Codec<ScheduledMessage::State>::encode(s.state)}});
    }
    return out;
}

} // namespace

void DirectRoutes::rows(RowSink& sink)
{
    auto& s = state_;
    const auto expiring = [&](const State::Message& m) {
        if (m.expiresAt) s.nextExpiry = std::min(s.nextExpiry, *m.expiresAt);
    };
    // What expired leaves: it is listed to no one already. A cold conversation is read only once
    // one of its messages is due.
    if (core_.now >= s.nextExpiry) {
        s.nextExpiry = never;
        for (auto& [key, c] : s.conversations) {
            if (c.cold && c.earliestExpiry > core_.now) {
                s.nextExpiry = std::min(s.nextExpiry, c.earliestExpiry);
                continue;
            }
            if (c.cold) {
                try {
                    s.load(key, c);
                } catch (const UnreadableRow& error) {
                    // Its rows stay, and are looked at again with the next change.
                    qCWarning(relayLog).noquote() << error.what();
                    s.nextExpiry = core_.now;
                    continue;
                }
            }
            const auto removed = std::erase_if(c.messages, [&](const State::Message& m) {
                if (!m.expiresAt || *m.expiresAt > core_.now) {
                    expiring(m);
                    return false;
                }
                s.removedMessages.insert({key, m.sequence});
                return true;
            });
            if (removed > 0) s.touched.insert(key); // its row keeps the earliest expiry
        }
    }
    for (const auto& id : s.freshIds) {
        sink.put(text("i/", id), "");
        s.knownIds.add(id);
    }
    s.freshIds.clear();
    if (!std::exchange(s.idsMarked, true)) sink.put("ids", "1");
    // The conversations whose messages left or changed: their earliest expiry is counted again.
    // Elsewhere only new messages can bring it closer, and a post does not go through them all.
    std::set<State::Key> recount;
    for (const auto& [key, sequence] : s.removedMessages) {
        sink.erase(messageKey(key, sequence));
        recount.insert(key);
    }
    s.removedMessages.clear();
    for (const auto& [key, sequence] : s.changedMessages)
        recount.insert(key);
    for (const auto& key : s.touched) {
        const auto found = s.conversations.find(key);
        if (found == s.conversations.end()) continue;
        auto& c = found->second;
        auto& kept = s.kept[key];
        if (c.rowName.empty()) c.rowName = conversationText(key);
        const std::string& conversation = c.rowName;
        std::erase_if(c.visits, [&](const HippieVisit& v) { return v.expiresAt && *v.expiresAt <= core_.now; });
        // A row of an earlier relay left the earliest expiry unknown (the lowest value).
        if (recount.contains(key) || c.earliestExpiry == std::numeric_limits<std::int64_t>::min()) {
            c.earliestExpiry = never;
            for (const auto& m : c.messages) {
                if (m.expiresAt) c.earliestExpiry = std::min(c.earliestExpiry, *m.expiresAt);
            }
        } else {
            for (auto m = c.messages.rbegin(); m != c.messages.rend() && m->sequence > kept.sequence; ++m) {
                if (m->expiresAt) c.earliestExpiry = std::min(c.earliestExpiry, *m->expiresAt);
            }
        }
        if (isEmpty(c)) {
            sink.erase("c/" + conversation);
            c.rowCounters.reset();
            c.given.reset();
        } else {
            // Unless the newest message's row holds the counters (a post), the row takes them.
            const bool heldByNewest = c.rowCounters && !c.messages.empty() &&
                                      c.messages.back().sequence == c.lastSequence &&
                                      c.messages.back().number == c.lastNumber;
            if (!heldByNewest) c.rowCounters = {c.lastSequence, c.lastNumber};
            State::ConversationRow row{c.earliestExpiry, c.lastChange, c.lastDelivered, c.lastRead,
                                       *c.rowCounters,   c.timer,      c.visits};
            if (c.given != row) {
                sink.put("c/" + conversation, conversationRow(row));
                c.given = std::move(row);
            }
        }
        const auto receipt = [](const State::Receipt& r) { return json::array({r.sequence, id(r.owner)}); };
        const auto serial = [](const State::Receipt& r) { return r.serial; };
        putNew(sink, "d", conversation, c.delivered, kept.delivered, serial, receipt);
        putNew(sink, "r", conversation, c.read, kept.read, serial, receipt);
        putNew(
            sink, "x", conversation, c.changes, kept.changes,
            [](const State::Change& change) { return change.sequence; },
            [](const State::Change& change) {
                return json{{"id", id(change.id)},
                            {"message", change.message ? Codec<StoredMessage>::encode(*change.message) : json()}};
            });
        // Messages are in sequence order: the new ones are at the end.
        for (auto m = c.messages.rbegin(); m != c.messages.rend() && m->sequence > kept.sequence; ++m) {
            expiring(*m);
            sink.putEncoded(entryKey("m", conversation, m->sequence), messageRowEncoder(*m));
            // The row has the posted text now: memory keeps the decoded message alone, as for one
            // read back.
            m->posted.reset();
        }
        // Messages are in sequence order: each changed one is found by its sequence.
        for (auto changed = s.changedMessages.lower_bound({key, 0});
             changed != s.changedMessages.end() && changed->first == key; ++changed) {
            const std::int64_t sequence = changed->second;
            const auto m = std::lower_bound(
                c.messages.begin(), c.messages.end(), sequence,
                [](const State::Message& message, std::int64_t value) { return message.sequence < value; });
            if (m == c.messages.end() || m->sequence != sequence) continue;
            expiring(*m);
            sink.put(entryKey("m", conversation, sequence), messageRowText(*m));
        }
        if (!c.messages.empty()) kept.sequence = std::max(kept.sequence, c.messages.back().sequence);
    }
    s.touched.clear();
    s.changedMessages.clear();
    if (std::erase_if(s.missedCalls, [&](const auto& missed) { return missed.second.expiresAt <= core_.now; }) > 0)
        s.missedChanged = true;
    // A post changes neither list: each is written out again only once it changed.
    if (std::exchange(s.scheduledChanged, false))
        sink.put("scheduled", s.scheduled.empty() ? "[]" : dump(scheduledRow(s.scheduled)));
    if (!std::exchange(s.missedChanged, false)) return;
    json missed = json::array();
    for (const auto& [callee, call] : s.missedCalls)
        missed.push_back(json::array({id(callee), Codec<MissedCall>::encode(call)}));
    sink.put("missed", dump(missed));
}

void DirectRoutes::clearRows()
{
    auto& s = state_;
    s.conversations.clear();
    {
        std::lock_guard lock(s.coldMutex);
        s.coldPeers.clear();
    }
    s.lastNumber = 0;
    s.peers.clear();
    s.messageIds.clear();
    s.knownIds.readBack();
    ++s.readBacks;
    s.scheduled.clear();
    s.missedCalls.clear();
    s.scheduledChanged = false;
    s.missedChanged = false;
    s.touched.clear();
    s.changedMessages.clear();
    s.removedMessages.clear();
    s.kept.clear();
    s.freshIds.clear();
    s.idsKept = false;
    s.idsMarked = false;
    s.nextExpiry = never;
}

void DirectRoutes::restoreRow(const std::string& key, const std::string& value)
{
    auto& s = state_;
    if (key.rfind("c/", 0) == 0) {
        const auto conversation = conversationOf(key.substr(2));
        auto& c = s.entry(conversation);
        restoreConversation(c, parse(value));
        s.lastNumber = std::max(s.lastNumber, c.lastNumber);
        s.markCold(conversation, true);
    } else if (key == "ids") {
        if (value != "1") throw DecodingError::invalid("an unknown marker");
        s.idsKept = true;
    } else if (key == "scheduled") {
        for (const auto& entry : get<std::vector<json>>(json{{"list", parse(value)}}, "list")) {
            State::Scheduled scheduled;
            scheduled.owner = get<QUuid>(entry, "owner");
            scheduled.peer = get<QUuid>(entry, "peer");
            scheduled.id = get<QUuid>(entry, "id");
            scheduled.sendAt = get<std::int64_t>(entry, "sendAt");
            scheduled.lifetime = get<std::optional<MessageLifetime>>(entry, "seconds");
            scheduled.envelope = get<MessageEnvelope>(entry, "envelope");
            scheduled.state = get<ScheduledMessage::State>(entry, "state");
            s.scheduled.push_back(std::move(scheduled));
        }
    } else if (key == "missed") {
        for (const auto& pair : get<std::vector<json>>(json{{"list", parse(value)}}, "list")) {
            if (!pair.is_array() || pair.size() != 2) throw DecodingError::invalid("expected a pair");
            s.missedCalls.emplace_back(idOf(pair[0]), Codec<MissedCall>::decode(pair[1]));
        }
    } else {
        throw DecodingError::invalid("an unknown row");
    }
}

void DirectRoutes::restored()
{
    auto& s = state_;
    if (s.source) {
        for (auto& [key, c] : s.conversations) {
            c.rowName = conversationText(key);
            takeLaterCounters(*s.source, c, c.rowName);
            s.lastNumber = std::max(s.lastNumber, c.lastNumber);
        }
        s.knownIds.read(*s.source);
    }
    for (const auto& [key, c] : s.conversations)
        s.nextExpiry = std::min(s.nextExpiry, c.earliestExpiry);
    if (s.idsKept || s.conversations.empty()) return;
    // Rows written before every id had a row of its own: the ids are only in the messages and
    // changes, so those are read now, and their rows written with the next change.
    for (auto& [key, c] : s.conversations) {
        s.loaded(key);
        s.touched.insert(key);
    }
    s.freshIds.assign(s.messageIds.begin(), s.messageIds.end());
}

std::shared_ptr<const State::Prefetched> State::prefetch(const QUuid& device, std::optional<QUuid> peer) const
{
    if (!source) return nullptr;
    std::vector<Key> keys;
    {
        std::lock_guard lock(coldMutex);
        const auto found = coldPeers.find(device);
        if (found == coldPeers.end()) return nullptr;
        for (const auto& other : found->second) {
            if (!peer || other == *peer) keys.push_back(conversationKey(device, other));
        }
    }
    if (keys.empty()) return nullptr;
    // Counted first: rows read back while these are read may be others than those read here.
    auto prefetched = std::make_shared<Prefetched>();
    prefetched->readBacks = readBacks;
    for (const auto& key : keys) {
        Conversation entries;
        try {
            readEntries(key, entries);
        } catch (const std::exception&) {
            continue; // read again under the lock, which reports it
        }
        prefetched->conversations.emplace(key, std::move(entries));
    }
    return prefetched;
}

bool State::hasCold(const QUuid& device, std::optional<QUuid> peer) const
{
    if (!source) return false;
    std::lock_guard lock(coldMutex);
    const auto found = coldPeers.find(device);
    return found != coldPeers.end() && (!peer || found->second.contains(*peer));
}

void State::adopt(const HttpRequest& req)
{
    const auto* prefetched = static_cast<const Prefetched*>(req.prepared.get());
    if (!prefetched || prefetched->readBacks != readBacks) return;
    for (auto& [key, entries] : prefetched->conversations) {
        const auto found = conversations.find(key);
        if (found == conversations.end() || !found->second.cold) continue;
        try {
            load(key, found->second, &entries);
        } catch (const UnreadableRow&) {
            // It stays cold: the route reads it again and answers what it finds.
        }
    }
    prefetched->conversations.clear();
}

void State::markCold(const Key& key, bool cold)
{
    std::lock_guard lock(coldMutex);
    for (const auto& [device, peer] : {key, std::pair(key.second, key.first)}) {
        if (cold) {
            coldPeers[device].insert(peer);
        } else if (const auto found = coldPeers.find(device); found != coldPeers.end()) {
            found->second.erase(peer);
            if (found->second.empty()) coldPeers.erase(found);
        }
    }
}

void State::readEntries(const Key& key, Conversation& into) const
{
    const std::string conversation = conversationText(key);
    for (const char* kind : {"m/", "x/", "d/", "r/"}) {
        source->read(kind + conversation + "/",
                     [&](const std::string& rowKey, const std::string& value) { restoreEntry(into, rowKey, value); });
    }
}

void State::load(const Key& key, Conversation& c, Conversation* prefetched)
{
    Conversation read = c;
    if (prefetched) {
        read.messages = std::move(prefetched->messages);
        read.changes = std::move(prefetched->changes);
        read.delivered = std::move(prefetched->delivered);
        read.read = std::move(prefetched->read);
    } else {
        readEntries(key, read);
    }
    // Rows come in key order, so each list in the order of its numbers. A row past its
    // conversation's counter is damage: its number would be given again.
    if ((!read.messages.empty() && read.messages.back().sequence > read.lastSequence) ||
        (!read.changes.empty() && read.changes.back().sequence > read.lastChange) ||
        (!read.delivered.empty() && read.delivered.back().serial > read.lastDelivered) ||
        (!read.read.empty() && read.read.back().serial > read.lastRead))
        throw UnreadableRow("the rows of a conversation (direct) in the state do not agree");
    std::vector<Message*> unnumbered;
    for (auto& m : read.messages) {
        if (m.number == 0) unnumbered.push_back(&m);
    }
    if (!unnumbered.empty()) {
        if (numberOlder) {
            numberOlder(unnumbered);
        } else {
            for (auto* m : unnumbered)
                m->number = ++lastNumber;
        }
    }
    // The inbox finds a device's messages past its cursor by the numbers: within a conversation
    // they follow the sequence, and none is past the last one given.
    for (std::size_t i = 0; i < read.messages.size(); ++i) {
        const std::int64_t number = read.messages[i].number;
        if (number <= 0 || number > lastNumber || (i > 0 && number <= read.messages[i - 1].number))
            throw UnreadableRow("the message numbers of a conversation (direct) in the state do not agree");
        read.lastNumber = std::max(read.lastNumber, number);
    }
    if (!unnumbered.empty()) {
        // Their rows are written again with the numbers.
        for (const auto* m : unnumbered)
            changedMessages.insert({key, m->sequence});
        touched.insert(key);
    }
    for (const auto& m : read.messages) {
        messageIds.insert(m.id);
        if (m.expiresAt) nextExpiry = std::min(nextExpiry, *m.expiresAt);
    }
    for (const auto& change : read.changes)
        messageIds.insert(change.id);
    kept[key] = {read.messages.empty() ? 0 : read.messages.back().sequence, read.changes.size(), read.delivered.size(),
                 read.read.size()};
    read.cold = false;
    c = std::move(read);
    markCold(key, false);
}

} // namespace parlume::relay
