// The groups as rows: one row per group with its members and thread, written when a request
// reached that group; the scheduled sends and the sequence counter in rows of their own. Messages
// past their expiry and temporary memberships past their end leave the row (a message's id and
// sender stay, so that the id is never filed again).

#include "relay/GroupRoutes.h"

#include "relay/RelayCore.h"
#include "relay/StoredJson.h"

#include <limits>

namespace parlume::testing {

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

json groupRow(const State::Group& g)
{
    json messages = json::array();
    for (const auto& m : g.messages) {
        messages.push_back({{"id", id(m.id)},
                            {"sequence", m.sequence},
                            {"sender", id(m.sender)},
                            {"sentAt", m.sentAt},
                            {"expiresAt", optionalInteger(m.expiresAt)},
                            {"change", optionalInteger(m.change)},
                            {"deleted", m.deleted},
                            {"packets", byId(m.packets, same)}});
    }
    json receipts = json::array();
    for (const auto& r : g.receipts)
        receipts.push_back(json::array({r.serial, r.sequence, id(r.reporter), r.read}));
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
            {"messages", std::move(messages)},
            {"changes", g.changes},
            {"timer", g.timer},
            {"call", std::move(call)},
            {"receipts", std::move(receipts)},
            {"staged", byId(g.staged,
                            [](const State::Staged& s) {
                                return json{{"poster", id(s.poster)}, {"target", id(s.target)}, {"packets", s.packets}};
                            })},
            {"gone", byId(g.gone, [](const QUuid& sender) { return id(sender); })}};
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
    for (const auto& m : get<std::vector<json>>(row, "messages")) {
        State::Message message;
        message.id = get<QUuid>(m, "id");
        message.sequence = get<std::int64_t>(m, "sequence");
        message.sender = get<QUuid>(m, "sender");
        message.sentAt = get<std::int64_t>(m, "sentAt");
        message.expiresAt = get<std::optional<std::int64_t>>(m, "expiresAt");
        message.change = get<std::optional<std::int64_t>>(m, "change");
        message.deleted = get<bool>(m, "deleted");
        message.packets = byIdOf<json>(m.at("packets"), same);
        g.messages.push_back(std::move(message));
    }
    g.changes = get<std::int64_t>(row, "changes");
    g.timer = get<std::int64_t>(row, "timer");
    if (const json call = get<json>(row, "call"); !call.is_null()) {
        g.call = State::Call{get<QUuid>(call, "id"), get<QUuid>(call, "starter"), get<std::int64_t>(call, "startedAt"),
                             byIdOf<json>(call.at("packets"), same)};
    }
    for (const auto& r : get<std::vector<json>>(row, "receipts")) {
        if (!r.is_array() || r.size() != 4) throw DecodingError::invalid("expected a receipt");
        g.receipts.push_back({Codec<std::int64_t>::decode(r[0]), Codec<std::int64_t>::decode(r[1]), idOf(r[2]),
                              Codec<bool>::decode(r[3])});
    }
    g.staged = byIdOf<State::Staged>(row.at("staged"), [](const json& s) {
        return State::Staged{get<QUuid>(s, "poster"), get<QUuid>(s, "target"), get<std::vector<json>>(s, "packets")};
    });
    // Rows written before expired messages left have none gone.
    if (row.contains("gone")) g.gone = byIdOf<QUuid>(row.at("gone"), [](const json& sender) { return idOf(sender); });
    return g;
}

} // namespace

void GroupRoutes::rows(RowSink& sink)
{
    for (const auto& id : state_.touched) {
        const auto found = state_.groups.find(id);
        if (found == state_.groups.end())
            sink.erase("g/" + text(id));
        else
            sink.put("g/" + text(id), dump(groupRow(found->second)));
    }
    state_.touched.clear();
    json scheduled = json::array();
    for (const auto& s : state_.scheduled) {
        scheduled.push_back({{"group", id(s.group)},
                             {"poster", id(s.poster)},
                             {"id", id(s.id)},
                             {"sendAt", s.sendAt},
                             {"seconds", optionalInteger(s.seconds)},
                             {"packets", byId(s.packets, same)}});
    }
    sink.put("scheduled", dump(scheduled));
    sink.put("next", dump(state_.nextSequence));
}

void GroupRoutes::clearRows()
{
    state_.groups.clear();
    state_.scheduled.clear();
    state_.nextSequence = 1;
    state_.touched.clear();
    state_.nextExpiry = std::numeric_limits<std::int64_t>::max();
}

void GroupRoutes::restoreRow(const std::string& key, const std::string& value)
{
    if (key.rfind("g/", 0) == 0) {
        State::Group group = groupOf(parse(value));
        if (group.id != idOf(key.substr(2))) throw DecodingError::invalid("a group under another id");
        state_.reckonExpiry(state_.groups[group.id] = std::move(group));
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

} // namespace parlume::testing
