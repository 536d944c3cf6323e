// The groups as rows: one row per group with its members and counters, written when a request
// reached that group, and each message, receipt and expired message's id in a row of its own, so
// that a post writes one row and one small row whatever the length of the thread. Messages past
// their expiry leave memory and the store, and temporary members past their end their group's row;
// an expired message's id and sender stay, so that the id is never filed again. The scheduled sends
// and the sequence counter have rows of their own.
//
// A start reads the groups' own rows, not their threads: a group's thread is read when a request
// first reaches the group (or one of its messages is due to expire), so a start costs the same
// with a hundred messages or a million.

#include "relay/GroupRoutes.h"

#include "relay/RelayCore.h"
#include "relay/StoredJson.h"

#include <limits>
#include <utility>

namespace parlume::relay {

using State = GroupRoutes::State;
using namespace stored;

namespace {

json same(const json& value)
{
    return value;
}

json packetList(const std::vector<json>& packets)
{
    return json(packets);
}

std::vector<json> packetListOf(const json& value)
{
    return Codec<std::vector<json>>::decode(value);
}

json optionalInteger(const std::optional<std::int64_t>& value)
{
    return value ? json(*value) : json();
}

const std::int64_t never = std::numeric_limits<std::int64_t>::max();

json messageRow(const State::Message& m)
{
    return {{"id", id(m.id)},
            {"sequence", m.sequence},
            {"sender", id(m.sender)},
            {"sentAt", m.sentAt},
            {"expiresAt", optionalInteger(m.expiresAt)},
            {"change", optionalInteger(m.change)},
            {"deleted", m.deleted},
            {"packets", byId(m.packets, same)}};
}

State::Message messageOf(const json& m)
{
    State::Message message;
    message.id = get<QUuid>(m, "id");
    message.sequence = get<std::int64_t>(m, "sequence");
    message.sender = get<QUuid>(m, "sender");
    message.sentAt = get<std::int64_t>(m, "sentAt");
    message.expiresAt = get<std::optional<std::int64_t>>(m, "expiresAt");
    message.change = get<std::optional<std::int64_t>>(m, "change");
    message.deleted = get<bool>(m, "deleted");
    message.packets = byIdOf<json>(m.at("packets"), same);
    return message;
}

json receiptRow(const State::Receipt& r)
{
    return json::array({r.sequence, id(r.reporter), r.read});
}

State::Receipt receiptOf(std::int64_t serial, const json& r)
{
    if (!r.is_array() || r.size() != 3) throw DecodingError::invalid("expected a receipt");
    return {serial, Codec<std::int64_t>::decode(r[0]), idOf(r[1]), Codec<bool>::decode(r[2])};
}

std::string groupPart(const QUuid& group)
{
    return text(group) + "/";
}

std::string messageKey(const QUuid& group, std::int64_t sequence)
{
    return "gm/" + groupPart(group) + sequenceKey(sequence);
}

// The group's own row: everything but its thread, which has rows of its own.
json groupRow(const State::Group& g)
{
    json call;
    if (g.call) {
        call = {{"id", id(g.call->id)},
                {"starter", id(g.call->starter)},
                {"startedAt", g.call->startedAt},
                {"packets", byId(g.call->packets, same)}};
    }
    return {{"id", id(g.id)},
            {"owner", id(g.owner)},
            {"admin", g.admin ? id(*g.admin) : json()},
            {"active", Codec<std::vector<QUuid>>::encode(g.active)},
            {"temporary", byId(g.temporary, [](std::int64_t t) { return json(t); })},
            {"accepted", byId(g.accepted, [](bool b) { return json(b); })},
            {"invitations", byId(g.invitations, same)},
            {"details", byId(g.details, packetList)},
            {"accountTitles", byId(g.accountTitles, same)},
            {"changes", g.changes},
            {"timer", g.timer},
            {"call", std::move(call)},
            {"staged", byId(g.staged,
                            [](const State::Staged& s) {
                                return json{{"poster", id(s.poster)}, {"target", id(s.target)}, {"packets", s.packets}};
                            })},
            {"expiry", g.earliestExpiry == never ? json() : json(g.earliestExpiry)}};
}

State::Group groupOf(const json& row)
{
    State::Group g;
    g.id = get<QUuid>(row, "id");
    g.owner = get<QUuid>(row, "owner");
    g.admin = get<std::optional<QUuid>>(row, "admin");
    g.active = get<std::vector<QUuid>>(row, "active");
    g.temporary = byIdOf<std::int64_t>(row.at("temporary"), Codec<std::int64_t>::decode);
    g.accepted = byIdOf<bool>(row.at("accepted"), Codec<bool>::decode);
    g.invitations = byIdOf<json>(row.at("invitations"), same);
    g.details = byIdOf<std::vector<json>>(row.at("details"), packetListOf);
    g.accountTitles = byIdOf<json>(row.at("accountTitles"), same);
    g.changes = get<std::int64_t>(row, "changes");
    g.timer = get<std::int64_t>(row, "timer");
    if (const json call = get<json>(row, "call"); !call.is_null()) {
        g.call = State::Call{get<QUuid>(call, "id"), get<QUuid>(call, "starter"), get<std::int64_t>(call, "startedAt"),
                             byIdOf<json>(call.at("packets"), same)};
    }
    g.staged = byIdOf<State::Staged>(row.at("staged"), [](const json& s) {
        return State::Staged{get<QUuid>(s, "poster"), get<QUuid>(s, "target"), get<std::vector<json>>(s, "packets")};
    });
    if (row.contains("expiry")) {
        g.earliestExpiry = get<std::optional<std::int64_t>>(row, "expiry").value_or(never);
        g.cold = true;
        return g;
    }
    // A row written when a group's thread was part of its row: read whole, and written in rows of
    // their own with the next change.
    for (const auto& m : get<std::vector<json>>(row, "messages"))
        g.messages.push_back(messageOf(m));
    for (const auto& r : get<std::vector<json>>(row, "receipts")) {
        if (!r.is_array() || r.size() != 4) throw DecodingError::invalid("expected a receipt");
        g.receipts.push_back(receiptOf(Codec<std::int64_t>::decode(r[0]), json::array({r[1], r[2], r[3]})));
    }
    return g;
}

} // namespace

void GroupRoutes::rows(RowSink& sink)
{
    auto& s = state_;
    for (const auto& groupId : s.touched) {
        const auto found = s.groups.find(groupId);
        if (found == s.groups.end()) continue; // groups are never removed
        const auto& g = found->second;
        sink.put("g/" + text(groupId), dump(groupRow(g)));
        if (g.cold) continue;
        auto& kept = s.kept[groupId];
        for (; kept.receipts < g.receipts.size(); ++kept.receipts) {
            const auto& r = g.receipts[kept.receipts];
            sink.put("gr/" + groupPart(groupId) + sequenceKey(r.serial), dump(receiptRow(r)));
        }
        // Messages are in sequence order: the new ones are at the end.
        for (auto m = g.messages.rbegin(); m != g.messages.rend() && m->sequence > kept.sequence; ++m)
            sink.put(messageKey(groupId, m->sequence), dump(messageRow(*m)));
        if (!g.messages.empty()) kept.sequence = std::max(kept.sequence, g.messages.back().sequence);
    }
    for (const auto& [groupId, sequence] : s.changedMessages) {
        const auto found = s.groups.find(groupId);
        if (found == s.groups.end()) continue;
        for (const auto& m : found->second.messages) {
            if (m.sequence == sequence) sink.put(messageKey(groupId, sequence), dump(messageRow(m)));
        }
    }
    for (const auto& [groupId, sequence] : s.removedMessages)
        sink.erase(messageKey(groupId, sequence));
    for (const auto& [groupId, message] : s.freshGone)
        sink.put("gg/" + groupPart(groupId) + text(message), dump(id(s.groups.at(groupId).gone.at(message))));
    s.touched.clear();
    s.changedMessages.clear();
    s.removedMessages.clear();
    s.freshGone.clear();
    if (std::exchange(s.scheduledChanged, false)) {
        json scheduled = json::array();
        for (const auto& entry : s.scheduled) {
            scheduled.push_back({{"group", id(entry.group)},
                                 {"poster", id(entry.poster)},
                                 {"id", id(entry.id)},
                                 {"sendAt", entry.sendAt},
                                 {"seconds", optionalInteger(entry.seconds)},
                                 {"packets", byId(entry.packets, same)}});
        }
        sink.put("scheduled", dump(scheduled));
    }
    if (s.nextGiven != s.nextSequence) {
        sink.put("next", dump(s.nextSequence));
        s.nextGiven = s.nextSequence;
    }
}

void GroupRoutes::clearRows()
{
    state_.groups.clear();
    state_.scheduled.clear();
    state_.scheduledChanged = false;
    state_.nextSequence = 1;
    state_.nextGiven.reset();
    state_.touched.clear();
    state_.nextExpiry = never;
    state_.kept.clear();
    state_.changedMessages.clear();
    state_.removedMessages.clear();
    state_.freshGone.clear();
}

void GroupRoutes::restoreRow(const std::string& key, const std::string& value)
{
    if (key.rfind("g/", 0) == 0) {
        State::Group group = groupOf(parse(value));
        if (group.id != idOf(key.substr(2))) throw DecodingError::invalid("a group under another id");
        auto& restored = state_.groups[group.id] = std::move(group);
        if (restored.cold) {
            state_.willExpire(restored, restored.earliestExpiry);
        } else {
            state_.reckonExpiry(restored);
            state_.touched.insert(restored.id);
        }
    } else if (key == "scheduled") {
        for (const auto& s : get<std::vector<json>>(json{{"list", parse(value)}}, "list")) {
            state_.scheduled.push_back({get<QUuid>(s, "group"), get<QUuid>(s, "poster"), get<QUuid>(s, "id"),
                                        get<std::int64_t>(s, "sendAt"), get<std::optional<std::int64_t>>(s, "seconds"),
                                        byIdOf<json>(s.at("packets"), same)});
        }
    } else if (key == "next") {
        state_.nextSequence = Codec<std::int64_t>::decode(parse(value));
    } else {
        throw DecodingError::invalid("an unknown row");
    }
}

State::Group& State::loaded(Group& group)
{
    if (!group.cold) return group;
    Group read = group;
    const std::string part = groupPart(group.id);
    const auto numberOf = [](const std::string& key) { return sequenceOf(key.substr(key.rfind('/') + 1)); };
    source->read("gm/" + part, [&](const std::string& key, const std::string& value) {
        State::Message message = messageOf(parse(value));
        if (message.sequence != numberOf(key)) throw DecodingError::invalid("a message under another sequence");
        read.messages.push_back(std::move(message));
    });
    source->read("gr/" + part, [&](const std::string& key, const std::string& value) {
        read.receipts.push_back(receiptOf(numberOf(key), parse(value)));
    });
    const std::string gonePrefix = "gg/" + part;
    source->read(gonePrefix, [&](const std::string& key, const std::string& value) {
        read.gone.emplace(idOf(key.substr(gonePrefix.size())), idOf(parse(value)));
    });
    // Rows come in key order, so each list in the order of its numbers. A message past the
    // relay's counter is damage: its sequence would be given again.
    if (!read.messages.empty() && read.messages.back().sequence >= nextSequence)
        throw UnreadableRow("the rows of a group in the state do not agree");
    read.cold = false;
    kept[group.id] = {read.messages.empty() ? 0 : read.messages.back().sequence, read.receipts.size()};
    reckonExpiry(read);
    group = std::move(read);
    return group;
}

} // namespace parlume::relay
