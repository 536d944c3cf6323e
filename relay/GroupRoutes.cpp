/*
 * Creates groups, changes their members, administrator, titles and icons, and lists them for a
 * device. A posted command first finds its group through memberGroup, except when creating one, so
 * rows are loaded and ended temporary members are gone before membership is judged. The packet
 * helpers then check what the poster sent, and refuse ends the command on the spot, which is why
 * checks stand before changes. Changed groups are noted in touched and changed messages in
 * changedMessages, and announce tells the members to read the directory again. Expiry runs apart
 * from the commands, in removeExpired, guided by nextExpiry.
 */
#include "relay/GroupRoutes.h"
#include "relay/RelayLog.h"

#include "relay/AppearanceRoutes.h"
#include "relay/ExtrasRoutes.h"
#include "relay/RelayCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace parlume::relay {

// ----- Packets ----------------------------------------------------------------------------------

namespace grouppackets {

bool contains(const std::vector<QUuid>& ids, const QUuid& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Absent and null both count as "not given"; any other type than a boolean is refused, so a caller
// can tell false from missing.
std::optional<bool> flag(const json& object, const char* key)
{
    if (!object.contains(key) || object.at(key).is_null()) return std::nullopt;
    if (!object.at(key).is_boolean()) refuse(400, std::string("bad ") + key);
    return object.at(key).get<bool>();
}

// Takes whole JSON numbers only: 60 passes, while 60.0 and "60" are refused. Absent or null gives
// no value, which add relies on to tell a temporary addition from a permanent one.
std::optional<std::int64_t> integer(const json& object, const char* key)
{
    if (!object.contains(key) || object.at(key).is_null()) return std::nullopt;
    if (!object.at(key).is_number_integer()) refuse(400, std::string("bad ") + key);
    return object.at(key).get<std::int64_t>();
}

// An exact list, not a range: 3600 passes, 3601 and negative values do not.
bool isLifetime(std::int64_t seconds)
{
    return seconds == 0 || seconds == 60 || seconds == 300 || seconds == 3600 || seconds == 86400 ||
           seconds == 108000 || seconds == 604800;
}

// Ties a packet to the id and the poster of its command and returns the recipient. Whether that
// recipient belongs to the group is not looked at here; the caller must compare it with the
// members or the intended target.
QUuid checked(const json& packet, const QUuid& id, const QUuid& poster)
{
    if (!packet.is_object() || !packet.contains("box") || !packet.at("box").is_object()) refuse(400, "bad packet");
    if (requiredUuid(packet, "id") != id) refuse(400, "packet of another id");
    if (requiredUuid(packet, "sender") != poster) refuse(403, "packet of another sender");
    return requiredUuid(packet, "recipient");
}

// Checks one command's packets as a set: all carry the same id and sender, and each goes to a
// different allowed device. It does not ask that every allowed device gets one; a caller that
// needs this compares the sizes, as add does.
std::map<QUuid, json> checkedFanOut(const json& packets, const QUuid& id, const QUuid& poster,
                                    const std::vector<QUuid>& allowed)
{
    if (!packets.is_array() || packets.empty()) refuse(400, "bad packets");
    std::map<QUuid, json> out;
    for (const auto& packet : packets) {
        const QUuid recipient = checked(packet, id, poster);
        if (!contains(allowed, recipient)) refuse(403, "packet for a device outside the group");
        // emplace keeps the first packet and reports a second for the same recipient, which
        // refuses the whole set.
        if (!out.emplace(recipient, packet).second) refuse(400, "two packets for one device");
    }
    return out;
}

} // namespace grouppackets

using namespace grouppackets;
using State = GroupRoutes::State;

// ----- Groups and members -----------------------------------------------------------------------

State::Message* State::Group::message(const QUuid& messageID)
{
    // The pointer leads into the group's own messages, so it must not be kept past a change that
    // removes or moves them. An unknown id gives null.
    for (auto& message : messages) {
        if (message.id == messageID) return &message;
    }
    return nullptr;
}

State::Group& State::group(const QUuid& id)
{
    const auto found = groups.find(id);
    if (found == groups.end()) refuse(404, "no such group");
    // The group's rows may not have been read yet. If they cannot be read the command ends with
    // 503, before the group is marked in touched, so a record that was not fully loaded is not
    // noted for writing.
    try {
        loaded(found->second);
    } catch (const UnreadableRow& error) {
        qCWarning(relayLog).noquote() << error.what();
        refuse(503, std::string(error.what()).substr(std::strlen("")));
    }
    // The caller gets a reference it may change, so the group is marked here once instead of in
    // every command; a lookup that only reads marks it too.
    touched.insert(id);
    return found->second;
}

void State::messageChanged(const Group& group, const Message& message)
{
    // Messages are noted one by one, by group and sequence, so a change to one does not mean going
    // through the whole thread.
    changedMessages.insert({group.id, message.sequence});
}

State::Group& State::memberGroup(const QUuid& id, const QUuid& device)
{
    Group& found = group(id);
    // Must come before the membership check: a temporary member whose time has just ended would
    // otherwise still pass it.
    expireTemporary(found);
    if (!contains(found.active, device)) refuse(403, "not a member");
    return found;
}

std::vector<QUuid> State::membersFor(const QUuid& group, const QUuid& device)
{
    // Returns a copy of the list, after the same refusals as memberGroup: 404 for an unknown
    // group, 403 for a device outside it.
    return memberGroup(group, device).active;
}

void State::expireTemporary(Group& group)
{
    for (auto it = group.temporary.begin(); it != group.temporary.end();) {
        // The end itself is already out: with an end of 1000, a member is still in at 999 and gone
        // at 1000. Nothing is announced or marked here, and earliestExpiry stays as it was, so
        // removeExpired still visits the group and does both.
        if (it->second <= core.now) {
            std::erase(group.active, it->first);
            // erase returns the next entry, so the loop advances only in the other branch;
            // advancing here as well would skip a member.
            it = group.temporary.erase(it);
        } else {
            ++it;
        }
    }
}

void State::willExpire(Group& group, std::int64_t at)
{
    // Both marks only ever move earlier here. The group's own lets removeExpired pass over it, the
    // shared one lets it skip the whole walk. Moving them later is left to reckonExpiry and
    // removeExpired.
    group.earliestExpiry = std::min(group.earliestExpiry, at);
    nextExpiry = std::min(nextExpiry, at);
}

void State::reckonExpiry(Group& group)
{
    // Starts from "never" and takes the minimum over what is left, since willExpire alone could
    // not raise the mark once the earliest entry is gone. It reads the messages, so the group must
    // be loaded.
    group.earliestExpiry = std::numeric_limits<std::int64_t>::max();
    for (const auto& m : group.messages) {
        if (m.expiresAt) willExpire(group, *m.expiresAt);
    }
    for (const auto& [member, end] : group.temporary)
        willExpire(group, end);
}

void State::removeExpired()
{
    // Cheap way out while nothing is due. Past it, nextExpiry is rebuilt from nothing, so each
    // group visited below has to put its own time back: by its earliestExpiry, by reckonExpiry, or
    // by the current time when it cannot be read.
    if (core.now < nextExpiry) return;
    nextExpiry = std::numeric_limits<std::int64_t>::max();
    for (auto& [id, group] : groups) {
        if (group.earliestExpiry > core.now) {
            nextExpiry = std::min(nextExpiry, group.earliestExpiry);
            continue;
        }
        try {
            loaded(group);
        } catch (const UnreadableRow& error) {
            // Its rows stay, and are looked at again with the next request.
            qCWarning(relayLog).noquote() << error.what();
            nextExpiry = core.now;
            continue;
        }
        // Taken before expireTemporary, so that the members who drop out can be compared and told
        // below.
        const std::vector<QUuid> before = group.active;
        expireTemporary(group);
        // At time 1000, messages expiring at 900 and 1000 go and one expiring at 1200 stays;
        // reckonExpiry then sets the group's mark to 1200 if no temporary member ends sooner.
        // Messages without an expiry are kept.
        std::erase_if(group.messages, [&](const Message& m) {
            if (!m.expiresAt || *m.expiresAt > core.now) return false;
            // The id and sender outlive the message, while removedMessages names it by its
            // sequence, the same key messageChanged uses.
            group.gone.emplace(m.id, m.sender);
            freshGone.insert({id, m.id});
            removedMessages.insert({id, m.sequence});
            return true;
        });
        reckonExpiry(group);
        // Written again even when nothing left here: a directory read may have let a temporary
        // member go without writing the group.
        touched.insert(id);
        // Only a change of membership is announced here; messages that ran out are removed without
        // this announcement.
        if (group.active != before) announce(group, before, entryTopics());
    }
}

std::vector<QUuid> State::groupsOf(const QUuid& device) const
{
    std::vector<QUuid> out;
    for (const auto& [id, group] : groups) {
        // Reads active as it stands; being const, it does not let ended temporary members go
        // first.
        if (contains(group.active, device)) out.push_back(id);
    }
    return out;
}

void State::announce(const Group& group, std::vector<QUuid> leaving, std::vector<std::string> topics)
{
    if (changed) changed(group.id);
    // Those who left are no longer in active and would not hear that their directory changed.
    // Callers may pass the whole earlier list, so a device that stayed can appear twice.
    leaving.insert(leaving.end(), group.active.begin(), group.active.end());
    core.announce(leaving, topics);
}

// ----- Directory --------------------------------------------------------------------------------

json State::entry(const Group& group, const QUuid& device) const
{
    json out = {{"id", text(group.id)},
                {"owner", text(group.owner)},
                {"accepted", group.accepted.contains(device) && group.accepted.at(device)}};
    // The invitation, the details and the account title are given only for the asking device, as
    // each packet is meant for one recipient; the member list is the same for everyone.
    if (group.invitations.contains(device)) out["invitation"] = group.invitations.at(device);
    if (group.admin) out["admin"] = text(*group.admin);
    json members = json::array();
    for (const auto& id : group.active)
        members.push_back(text(id));
    out["members"] = members;
    if (!group.temporary.empty()) {
        json temporary = json::object();
        for (const auto& [id, end] : group.temporary)
            temporary[text(id)] = end;
        out["temporaryMembers"] = temporary;
    }
    if (group.details.contains(device) && !group.details.at(device).empty()) out["details"] = group.details.at(device);
    if (group.accountTitles.contains(device)) out["accountTitle"] = group.accountTitles.at(device);
    return out;
}

json State::directory(const QUuid& device)
{
    json out = json::array();
    for (auto& [id, group] : groups) {
        // Done before the entry is built, so an ended temporary member neither sees the group nor
        // is listed in it. The group is not marked in touched here; removeExpired does that later.
        expireTemporary(group);
        if (contains(group.active, device)) out.push_back(entry(group, device));
    }
    return out;
}

json State::groupsCommand(const QUuid& device, const json& command)
{
    const QUuid id = requiredUuid(command, "id");
    if (!command.contains("action") || !command.at("action").is_string()) refuse(400, "missing action");
    const std::string action = command.at("action");
    if (action == "create") {
        // Group ids are chosen by the creator, so a second creation under the same id is a
        // conflict and leaves the existing group alone.
        if (groups.contains(id)) refuse(409, "group exists");
        for (const char* key : {"silent", "seconds", "attachment", "camera", "voiceNotifications"}) {
            if (command.contains(key)) refuse(400, std::string("unexpected ") + key);
        }
        if (!command.contains("packets")) refuse(400, "missing packets");
        Group group;
        group.id = id;
        group.owner = device;
        // The packets are the member list: each recipient becomes a member, in the order sent, and
        // its packet is kept as its invitation. The group is still a local value, so a refusal
        // halfway leaves nothing behind.
        for (const auto& packet : command.at("packets")) {
            const QUuid recipient = checked(packet, id, device);
            if (contains(group.active, recipient)) refuse(400, "two packets for one device");
            group.active.push_back(recipient);
            group.invitations[recipient] = packet;
        }
        // The creator needs a packet too and counts towards the size: the creator with one to
        // seven others passes, alone or with eight others does not.
        if (!contains(group.active, device) || group.active.size() < 2 || group.active.size() > 8)
            refuse(400, "bad member list");
        // Only the creator starts as accepted; for the others entry reports false until they send
        // "accept".
        group.accepted[device] = true;
        touched.insert(id);
        announce(groups.emplace(id, std::move(group)).first->second, {}, entryTopics());
        return json::object();
    }
    Group& group = memberGroup(id, device);
    if (action == "accept") {
        group.accepted[device] = true;
    } else if (action == "decline") {
        std::erase(group.active, device);
    } else {
        refuse(400, "unknown action");
    }
    // The device is named explicitly because after a decline it is no longer in active, yet its
    // own directory has changed.
    announce(group, {device}, entryTopics());
    return json::object();
}

// ----- Details commands -------------------------------------------------------------------------

json State::detailsCommand(const QUuid& device, const json& command)
{
    if (!command.contains("action") || !command.at("action").is_string()) refuse(400, "missing action");
    const std::string action = command.at("action");
    Group& group = memberGroup(requiredUuid(command, "group"), device);
    // Kept from before any change, so that a member who leaves or is removed still gets the
    // announcement at the end.
    const std::vector<QUuid> before = group.active;
    json answer = json::object();

    if (action == "add" || action == "add-temporary") {
        answer = add(group, device, command, action == "add-temporary");
    } else if (action == "stage-history") {
        // Staged by the member who then adds the newcomer.
        if (group.temporary.contains(device)) refuse(403, "a temporary member");
        const QUuid target = requiredUuid(command, "target");
        const QUuid staging = requiredUuid(command, "history");
        // History is staged for a device that is not in the group yet; add later hands it over
        // together with the membership.
        if (contains(group.active, target)) refuse(409, "already a member");
        if (!command.contains("packets") || !command.at("packets").is_array()) refuse(400, "missing packets");
        auto& staged = group.staged[staging];
        // A staging may be filled over several commands, each adding to the last. Once it holds
        // packets, only the same poster may add to it, and only for the same target.
        if (!staged.packets.empty() && (staged.poster != device || staged.target != target))
            refuse(409, "staging of another member");
        staged.poster = device;
        staged.target = target;
        for (const auto& packet : command.at("packets")) {
            const QUuid messageID = requiredUuid(packet, "id");
            // Each packet must be for the target, repeat the id of a message this group still
            // holds, and name a UUID in forwardedFrom. The id is what add uses to find the message
            // again.
            if (checked(packet, messageID, device) != target || !group.message(messageID) ||
                !uuidOf(packet.value("forwardedFrom", json())))
                refuse(400, "bad history packet");
            staged.packets.push_back(packet);
        }
        // Nobody sees a staging before the addition that hands it over.
        return answer;
    } else if (action == "account-title") {
        if (!command.contains("accountTitle") || !command.contains("onlyIfMissing")) refuse(400, "missing title");
        const json& packet = command.at("accountTitle");
        if (checked(packet, requiredUuid(packet, "id"), device) != device)
            refuse(403, "a title is sealed to its own device");
        const bool onlyIfMissing = flag(command, "onlyIfMissing").value_or(false);
        const bool stored = group.accountTitles.contains(device);
        // With onlyIfMissing, a title already stored wins and is returned unchanged, so a device
        // can offer a default without replacing one set elsewhere. Otherwise the first title gets
        // revision 1 and each later one the next number.
        if (!(onlyIfMissing && stored)) {
            const std::int64_t revision =
                stored ? group.accountTitles[device].at("revision").get<std::int64_t>() + 1 : 1;
            group.accountTitles[device] = {{"revision", revision}, {"packet", packet}};
        }
        answer = group.accountTitles.at(device);
    } else if (action == "leave") {
        std::erase(group.active, device);
        group.temporary.erase(device);
        // The leaver is already out of active, so the front is the member who has been in the list
        // longest: when A leaves A, B, C, B takes over. An emptied group has nobody to name.
        if (group.administrator() == device && !group.active.empty()) group.admin = group.active.front();
    } else if (action == "transfer-admin" || action == "remove") {
        if (group.administrator() != device) refuse(403, "not the administrator");
        const QUuid target = requiredUuid(command, "target");
        // The administrator cannot be the target: giving up the group goes through "leave", which
        // also picks a successor.
        if (!contains(group.active, target) || target == device) refuse(409, "not an active member");
        if (action == "transfer-admin") {
            group.admin = target;
        } else {
            std::erase(group.active, target);
            group.temporary.erase(target);
        }
    } else if (action == "icon") {
        if (!command.contains("packets") || !command.at("packets").is_array() || command.at("packets").empty())
            refuse(400, "missing packets");
        // The first packet's id sets the one all the others must carry, so an icon is a single
        // fan-out under one id. The list was checked to be non-empty just above.
        const QUuid packetID = requiredUuid(command.at("packets").at(0), "id");
        // Details are appended, so earlier ones stay for a member that has not read them. A member
        // without a packet in the command gets no entry.
        for (const auto& [recipient, packet] : checkedFanOut(command.at("packets"), packetID, device, group.active))
            group.details[recipient].push_back({{"kind", "icon"}, {"packet", packet}});
    } else {
        refuse(400, "unknown action");
    }
    announce(group, before, entryTopics());
    return answer;
}

json State::add(Group& group, const QUuid& device, const json& command, bool temporary)
{
    // Any permanent member brings a friend in; a temporary one does not.
    if (group.temporary.contains(device)) refuse(403, "a temporary member");
    const QUuid target = requiredUuid(command, "target");
    if (contains(group.active, target)) refuse(409, "already a member");
    // The administrator must have seen the membership the relay holds.
    std::vector<QUuid> known;
    if (command.contains("known") && command.at("known").is_array()) {
        for (const auto& id : command.at("known")) {
            const auto parsed = uuidOf(id);
            if (!parsed) refuse(400, "bad known");
            known.push_back(*parsed);
        }
    }
    // The comparison includes the order. If the relay holds A, B, C, a list of A, B is refused,
    // and so is B, A, C; an absent list counts as empty and never matches a group with members.
    if (known != group.active) refuse(409, "membership changed");
    if (!command.contains("invitation") || checked(command.at("invitation"), group.id, device) != target)
        refuse(400, "bad invitation");
    if (!command.contains("packets") || !command.at("packets").is_array() || command.at("packets").empty())
        refuse(400, "missing packets");
    const QUuid memberPacketID = requiredUuid(command.at("packets").at(0), "id");
    auto memberPackets = checkedFanOut(command.at("packets"), memberPacketID, device, group.active);
    // checkedFanOut has ruled out strangers and duplicates, so equal sizes mean that every member
    // has a packet: a group of three needs exactly three.
    if (memberPackets.size() != group.active.size()) refuse(400, "member packets missing");
    std::optional<std::int64_t> temporarySeconds = integer(command, "temporarySeconds");
    // The seconds must be present for a temporary addition and absent for a permanent one; only an
    // hour, a day or a week is accepted.
    if (temporary != temporarySeconds.has_value() ||
        (temporarySeconds && *temporarySeconds != 3600 && *temporarySeconds != 86400 && *temporarySeconds != 604800))
        refuse(400, "bad temporary membership");
    if (command.contains("icon") && checked(command.at("icon"), group.id, device) != target) refuse(400, "bad icon");
    if (command.contains("appearance")) {
        const json& packet = command.at("appearance");
        if (checked(packet, requiredUuid(packet, "id"), device) != target) refuse(400, "bad appearance");
    }
    const bool history = command.contains("history");
    // Both or neither: the staging says what is handed over, and "through" how far into the thread
    // it reaches.
    if (history != command.contains("through")) refuse(400, "history without through");

    if (history) {
        const auto staged = group.staged.find(requiredUuid(command, "history"));
        const std::int64_t through = integer(command, "through").value_or(0);
        if (staged != group.staged.end()) {
            if (staged->second.poster != device || staged->second.target != target)
                refuse(409, "staging of another member");
            for (const auto& packet : staged->second.packets) {
                Message* message = group.message(*uuidOf(packet.at("id")));
                // With "through" at 40, message 40 gets the newcomer's packet and message 41 does
                // not. A message removed since the staging is passed over.
                if (message && message->sequence <= through) {
                    message->packets[target] = packet;
                    messageChanged(group, *message);
                }
            }
            // A staging is used up by the addition, so it cannot be handed over a second time.
            group.staged.erase(staged);
        }
    }
    // memberPackets covers the members from before the addition; the newcomer learns of the group
    // from the invitation instead.
    for (const auto& [recipient, packet] : memberPackets)
        group.details[recipient].push_back({{"kind", "member"}, {"packet", packet}});
    group.active.push_back(target);
    // Already active but not accepted: "accept" and "decline" go through memberGroup, which would
    // refuse a newcomer who was not in the list.
    group.accepted[target] = false;
    group.invitations[target] = command.at("invitation");
    if (command.contains("icon")) group.details[target].push_back({{"kind", "icon"}, {"packet", command.at("icon")}});
    // The newcomer's box of the shared appearance joins the group's current revision.
    if (command.contains("appearance")) core.areas.appearance->give(groupKey(group.id), command.at("appearance"));
    if (temporarySeconds) {
        // Added for 3600 seconds at time 1000, the member ends at 4600. willExpire must hear of it
        // too, or removeExpired could return early past that time.
        group.temporary[target] = core.now + *temporarySeconds;
        willExpire(group, core.now + *temporarySeconds);
    }
    return json::object();
}

// ----- Routes -----------------------------------------------------------------------------------

GroupRoutes::GroupRoutes(RelayCore& core) : core_(core), state_(core)
{
    // Both GET paths give the same listing. The handlers hold a pointer to this object, so it must
    // stay in place for as long as the core can call them.
    const auto directory = [this](Call& call) { call.reply(state_.directory(call.device)); };
    core.route("GET", "/v1/group-details", directory);
    core.route("GET", "/v1/groups", directory);
    core.route("POST", "/v1/groups", [this](Call& call) {
        if (!call.request.params.empty()) refuse(400, "no query on v1/groups");
        call.reply(state_.groupsCommand(call.device, parsedBody(call.request)));
    });
    core.route("POST", "/v1/group-details",
               [this](Call& call) { call.reply(state_.detailsCommand(call.device, parsedBody(call.request))); });
    installThread(core);
}

} // namespace parlume::relay
