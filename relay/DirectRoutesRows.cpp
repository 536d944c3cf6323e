// The direct conversations as rows: a conversation's counters, timer and visit notes in one row,
// each message, change and receipt in its own, so that a post or a receipt writes one row and one
// small row whatever the length of the conversation. Messages, visit notes and missed calls past the expiry
// their sender set leave memory and the store (nobody is shown them any more); the ids of messages
// stay, so none is ever taken again.

#include "relay/DirectRoutes.h"

#include "relay/RelayCore.h"
#include "relay/StoredJson.h"

#include <algorithm>
#include <limits>

namespace parlume::testing {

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

std::string entryKey(const char* kind, const State::Key& key, std::int64_t number)
{
    return std::string(kind) + "/" + conversationText(key) + "/" + sequenceKey(number);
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
void putNew(RowSink& sink, const char* kind, const State::Key& key, const std::vector<Entry>& list, std::size_t& kept,
            Number number, Encode encode)
{
    for (; kept < list.size(); ++kept)
        sink.put(entryKey(kind, key, number(list[kept])), dump(encode(list[kept])));
}

bool isEmpty(const State::Conversation& c)
{
    return c.lastSequence == 0 && c.visits.empty() && c.lastChange == 0 && c.lastDelivered == 0 && c.lastRead == 0 &&
           c.timer == ConversationTimer::off;
}

json conversationRow(const State::Conversation& c)
{
    return {{"lastSequence", c.lastSequence}, {"visits", Codec<std::vector<HippieVisit>>::encode(c.visits)},
            {"lastChange", c.lastChange},     {"lastDelivered", c.lastDelivered},
            {"lastRead", c.lastRead},         {"timer", rawValue(c.timer)}};
}

void restoreConversation(State::Conversation& c, const json& row)
{
    c.lastSequence = get<std::int64_t>(row, "lastSequence");
    c.visits = get<std::vector<HippieVisit>>(row, "visits");
    c.lastChange = get<std::int64_t>(row, "lastChange");
    c.lastDelivered = get<std::int64_t>(row, "lastDelivered");
    c.lastRead = get<std::int64_t>(row, "lastRead");
    c.timer = get<ConversationTimer>(row, "timer");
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
    const auto expiring = [&](const StoredMessage& m) {
        if (m.expiresAt) s.nextExpiry = std::min(s.nextExpiry, *m.expiresAt);
    };
    // What expired leaves: it is listed to no one already.
    if (core_.now >= s.nextExpiry) {
        s.nextExpiry = std::numeric_limits<std::int64_t>::max();
        for (auto& [key, c] : s.conversations) {
            std::erase_if(c.messages, [&](const State::Message& m) {
                if (!m.stored.expiresAt || *m.stored.expiresAt > core_.now) {
                    expiring(m.stored);
                    return false;
                }
                s.removedMessages.insert({key, m.stored.sequence});
                sink.put("i/" + text(m.stored.envelope.id), "");
                return true;
            });
        }
    }
    for (const auto& [key, sequence] : s.removedMessages)
        sink.erase(messageKey(key, sequence));
    s.removedMessages.clear();
    for (const auto& key : s.touched) {
        const auto found = s.conversations.find(key);
        if (found == s.conversations.end()) continue;
        auto& c = found->second;
        std::erase_if(c.visits, [&](const HippieVisit& v) { return v.expiresAt && *v.expiresAt <= core_.now; });
        if (isEmpty(c))
            sink.erase("c/" + conversationText(key));
        else
            sink.put("c/" + conversationText(key), dump(conversationRow(c)));
        auto& kept = s.kept[key];
        const auto receipt = [](const State::Receipt& r) { return json::array({r.sequence, id(r.owner)}); };
        const auto serial = [](const State::Receipt& r) { return r.serial; };
        putNew(sink, "d", key, c.delivered, kept.delivered, serial, receipt);
        putNew(sink, "r", key, c.read, kept.read, serial, receipt);
        putNew(
            sink, "x", key, c.changes, kept.changes, [](const State::Change& change) { return change.sequence; },
            [](const State::Change& change) {
                return json{{"id", id(change.id)},
                            {"message", change.message ? Codec<StoredMessage>::encode(*change.message) : json()}};
            });
        // Messages are in sequence order: the new ones are at the end.
        for (auto m = c.messages.rbegin(); m != c.messages.rend() && m->stored.sequence > kept.sequence; ++m) {
            expiring(m->stored);
            sink.put(messageKey(key, m->stored.sequence),
                     dump({{"stored", Codec<StoredMessage>::encode(m->stored)}, {"headers", m->headers}}));
        }
        for (const auto& [changedKey, sequence] : s.changedMessages) {
            if (changedKey != key) continue;
            for (const auto& m : c.messages) {
                if (m.stored.sequence != sequence) continue;
                expiring(m.stored);
                sink.put(messageKey(key, sequence),
                         dump({{"stored", Codec<StoredMessage>::encode(m.stored)}, {"headers", m.headers}}));
            }
        }
        if (!c.messages.empty()) kept.sequence = std::max(kept.sequence, c.messages.back().stored.sequence);
    }
    s.touched.clear();
    s.changedMessages.clear();
    std::erase_if(s.missedCalls, [&](const auto& missed) { return missed.second.expiresAt <= core_.now; });
    sink.put("scheduled", dump(scheduledRow(s.scheduled)));
    json missed = json::array();
    for (const auto& [callee, call] : s.missedCalls)
        missed.push_back(json::array({id(callee), Codec<MissedCall>::encode(call)}));
    sink.put("missed", dump(missed));
}

void DirectRoutes::clearRows()
{
    auto& s = state_;
    s.conversations.clear();
    s.messageIds.clear();
    s.scheduled.clear();
    s.missedCalls.clear();
    s.touched.clear();
    s.changedMessages.clear();
    s.removedMessages.clear();
    s.kept.clear();
    s.nextExpiry = std::numeric_limits<std::int64_t>::max();
}

void DirectRoutes::restoreRow(const std::string& key, const std::string& value)
{
    auto& s = state_;
    if (key.rfind("c/", 0) == 0) {
        restoreConversation(s.conversations[conversationOf(key.substr(2))], parse(value));
    } else if (key.rfind("m/", 0) == 0) {
        const auto slash = key.rfind('/');
        const State::Key conversation = conversationOf(key.substr(2, slash - 2));
        const json row = parse(value);
        State::Message message{get<StoredMessage>(row, "stored"),
                               get<std::map<std::string, std::string>>(row, "headers")};
        if (message.stored.sequence != sequenceOf(key.substr(slash + 1)))
            throw DecodingError::invalid("a message under another sequence");
        s.conversations[conversation].messages.push_back(std::move(message));
    } else if (key.size() > 2 && key[1] == '/' && (key[0] == 'x' || key[0] == 'd' || key[0] == 'r')) {
        const auto slash = key.rfind('/');
        auto& c = s.conversations[conversationOf(key.substr(2, slash - 2))];
        const std::int64_t number = sequenceOf(key.substr(slash + 1));
        const json row = parse(value);
        if (key[0] == 'x')
            c.changes.push_back({number, get<QUuid>(row, "id"), get<std::optional<StoredMessage>>(row, "message")});
        else
            (key[0] == 'd' ? c.delivered : c.read).push_back(receiptOf(row, number));
    } else if (key.rfind("i/", 0) == 0) {
        s.messageIds.insert(idOf(key.substr(2)));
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
    for (auto& [key, c] : s.conversations) {
        std::sort(c.messages.begin(), c.messages.end(), [](const State::Message& a, const State::Message& b) {
            return a.stored.sequence < b.stored.sequence;
        });
        for (const auto& m : c.messages) {
            s.messageIds.insert(m.stored.envelope.id);
            if (m.stored.expiresAt) s.nextExpiry = std::min(s.nextExpiry, *m.stored.expiresAt);
        }
        for (const auto& change : c.changes)
            s.messageIds.insert(change.id);
        // Rows come in key order, so each list in the order of its numbers.
        s.kept[key] = {c.messages.empty() ? 0 : c.messages.back().stored.sequence, c.changes.size(), c.delivered.size(),
                       c.read.size()};
        // A row without its conversation's row, or past its counter, is damage: its number would
        // be given again.
        if ((!c.messages.empty() && c.messages.back().stored.sequence > c.lastSequence) ||
            (!c.changes.empty() && c.changes.back().sequence > c.lastChange) ||
            (!c.delivered.empty() && c.delivered.back().serial > c.lastDelivered) ||
            (!c.read.empty() && c.read.back().serial > c.lastRead))
            throw DecodingError::invalid("an entry past its conversation's counter");
    }
}

} // namespace parlume::testing
