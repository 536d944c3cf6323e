/*
 * Plays the group side of a relay in memory, for tests that talk to it over HTTP. Each request
 * passes through one path: route takes the lock, gives a queued fault or checks the bearer token,
 * runs the handler on the shared State, then lets a queued edit alter the answer. Handlers refuse
 * by throwing, and route turns that into a status and an error body. Time is a number that the
 * test moves, so expiries and scheduled messages take effect when a request or the test next looks
 * at them, not on a timer. Changes to a group's active members are passed on to the ExtrasRelay,
 * which needs the same list.
 */
#include "support/GroupRelay.h"

#include "ParlumeCore/Codec/Json.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <mutex>
#include <set>
#include <utility>

namespace parlume::testing {

namespace {

using json = nlohmann::json;

// A refusal from inside a handler: the status and a short reason for the body.
struct Refusal {
    int status;
    std::string reason;
};

// Leaves the handler by exception, so it may only run below the try block in route. Being
// noreturn, it can also stand as the last statement of a function that returns a value, as in
// threadCommand.
[[noreturn]] void refuse(int status, std::string reason)
{
    throw Refusal{status, std::move(reason)};
}

// Gives none both for a value that is not a string and for a string that is no UUID, so each
// caller picks its own refusal.
std::optional<QUuid> uuidOf(const json& value)
{
    if (!value.is_string()) return std::nullopt;
    return parseUuidStrict(std::string_view(value.get_ref<const std::string&>()));
}

// The object test comes first because at() throws on other JSON types. A body that is an array or
// a number is thus answered with 400 "missing", and callers may use the value as an object
// afterwards.
QUuid requiredUuid(const json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key)) refuse(400, std::string("missing ") + key);
    const auto id = uuidOf(object.at(key));
    if (!id) refuse(400, std::string("bad ") + key);
    return *id;
}

std::string text(const QUuid& id)
{
    return uuidText(id).toStdString();
}

// Accepts the text only if the number fills it: "12" gives 12, while "12a" stops before the end
// and gives none, as do "" and a number too large for 64 bits. A leading minus is accepted, a plus
// or a space is not.
std::optional<std::int64_t> decimal(const std::string& value)
{
    std::int64_t out = 0;
    const auto end = value.data() + value.size();
    const auto [ptr, error] = std::from_chars(value.data(), end, out);
    if (value.empty() || error != std::errc() || ptr != end) return std::nullopt;
    return out;
}

// The item must occur exactly once, so "after=3&after=4" is refused just like a query without it.
std::int64_t decimalParam(const httplib::Request& req, const char* name)
{
    if (req.get_param_value_count(name) != 1) refuse(400, std::string("missing ") + name);
    const auto value = decimal(req.get_param_value(name));
    if (!value) refuse(400, std::string("bad ") + name);
    return *value;
}

QUuid groupParam(const httplib::Request& req)
{
    if (req.get_param_value_count("group") != 1) refuse(400, "missing group");
    // The view points into the temporary string that get_param_value returns, which lives until
    // the end of this statement, so the parsing has to finish here.
    const auto group = parseUuidStrict(std::string_view(req.get_param_value("group")));
    if (!group) refuse(400, "bad group");
    return *group;
}

json parseBody(const httplib::Request& req)
{
    // The last argument turns exceptions off: malformed text comes back as a discarded value and
    // becomes a 400, since route catches Refusal alone.
    auto body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) refuse(400, "body is not JSON");
    return body;
}

bool contains(const std::vector<QUuid>& ids, const QUuid& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Has three outcomes: none when the key is absent or null, the boolean, or a 400 for another type.
// Callers that write !flag(...) test for presence, so "attachment": false passes that test.
std::optional<bool> flag(const json& object, const char* key)
{
    if (!object.contains(key) || object.at(key).is_null()) return std::nullopt;
    if (!object.at(key).is_boolean()) refuse(400, std::string("bad ") + key);
    return object.at(key).get<bool>();
}

// Follows the rules of flag for whole numbers; a value written as 1.0 is a floating-point number
// in JSON and is refused.
std::optional<std::int64_t> integer(const json& object, const char* key)
{
    if (!object.contains(key) || object.at(key).is_null()) return std::nullopt;
    if (!object.at(key).is_number_integer()) refuse(400, std::string("bad ") + key);
    return object.at(key).get<std::int64_t>();
}

// Zero belongs to the list because it stands for no expiry: expiryOf gives none for it and a
// "duration" command clears the date with it.
bool isLifetime(std::int64_t seconds)
{
    return seconds == 0 || seconds == 60 || seconds == 300 || seconds == 3600 || seconds == 86400 ||
           seconds == 108000 || seconds == 604800;
}

// One packet as the relay accepts it: an object with the expected id, the poster as sender and a
// recipient, and a box. Returns the recipient.
QUuid checkedPacket(const json& packet, const QUuid& id, const QUuid& poster)
{
    // The box only has to be an object; its content is not looked at. A wrong id is a malformed
    // request (400), whereas a sender other than the poster is a forbidden one (403).
    if (!packet.is_object() || !packet.contains("box") || !packet.at("box").is_object()) refuse(400, "bad packet");
    if (requiredUuid(packet, "id") != id) refuse(400, "packet of another id");
    if (requiredUuid(packet, "sender") != poster) refuse(403, "packet of another sender");
    return requiredUuid(packet, "recipient");
}

// A fan-out: distinct recipients, each allowed; returns the packets by recipient.
std::map<QUuid, json> checkedFanOut(const json& packets, const QUuid& id, const QUuid& poster,
                                    const std::vector<QUuid>& allowed)
{
    // The map is handed over only once every packet has passed, so a bad one leaves the group
    // untouched. Members without a packet are not reported here; a caller that needs all of them
    // compares sizes, as add does.
    if (!packets.is_array() || packets.empty()) refuse(400, "bad packets");
    std::map<QUuid, json> out;
    for (const auto& packet : packets) {
        const QUuid recipient = checkedPacket(packet, id, poster);
        if (!contains(allowed, recipient)) refuse(403, "packet for a device outside the group");
        // emplace does not overwrite, so a second packet for the same recipient shows up as a
        // failed insertion.
        if (!out.emplace(recipient, packet).second) refuse(400, "two packets for one device");
    }
    return out;
}

} // namespace

// All that the routes and the test share. Its methods do not lock: route or the public method that
// calls them holds the mutex. That mutex is not recursive, so nothing that runs under it may call
// a public method of GroupRelay.
struct GroupRelay::State {
    struct Message {
        QUuid id;
        // Drawn from one counter for all groups, so a group may see gaps, but its messages are in
        // ascending order.
        std::int64_t sequence = 0;
        QUuid sender;
        std::int64_t sentAt = 0;
        // None means that the message does not expire. At exactly this second it is already
        // unavailable.
        std::optional<std::int64_t> expiresAt;
        // The number of the latest change only: a new duration followed by a deletion shows up as
        // one change, under the higher number.
        std::optional<std::int64_t> change;
        // Marks the message instead of removing it, so that later thread pages can still report
        // the deletion and the id stays taken.
        bool deleted = false;
        // Packets by recipient. A device without an entry does not get the message in its thread,
        // whether or not it is a member.
        std::map<QUuid, json> packets;
    };

    // One device's report on one message. The serial is numbered within the group and is what a
    // reader continues from; the sequence names the message.
    struct Receipt {
        std::int64_t serial = 0;
        std::int64_t sequence = 0;
        QUuid reporter;
        bool read = false;
    };

    // The running call. Having a packet in it is what entitles a device to see it, join it or end
    // it.
    struct Call {
        QUuid id;
        QUuid starter;
        std::int64_t startedAt = 0;
        std::map<QUuid, json> packets;
    };

    // Earlier messages prepared for a device that is not a member yet, held under a staging id
    // until an add command names that id.
    struct Staged {
        QUuid poster;
        QUuid target;
        std::vector<json> packets;
    };

    struct Group {
        QUuid id;
        QUuid owner;
        // None until the role is first handed over; until then the owner holds it.
        std::optional<QUuid> admin;
        // The order counts: add compares it item by item with what the administrator knows, and a
        // leaving administrator is succeeded by the first entry.
        std::vector<QUuid> active;
        // The end of each temporary membership in Unix seconds; such a device is listed in active
        // as well.
        std::map<QUuid, std::int64_t> temporary;
        std::map<QUuid, bool> accepted;
        // Every active member has an entry, put there by create or add; entry() relies on this and
        // reads it without a test.
        std::map<QUuid, json> invitations;
        // Packets pile up per recipient in the order they were posted, and the directory lists
        // them all.
        std::map<QUuid, std::vector<json>> details;
        std::map<QUuid, json> accountTitles;
        std::vector<Message> messages;
        std::int64_t changes = 0;
        // Default lifetime in seconds for messages that name none of their own; 0 means that they
        // do not expire.
        std::int64_t timer = 0;
        std::optional<Call> call;
        std::vector<Receipt> receipts;
        std::map<QUuid, Staged> staged;
        std::map<QUuid, json> appearance;

        QUuid administrator() const { return admin.value_or(owner); }
        // Finds deleted and expired messages too, which is why their ids cannot be used again. The
        // pointer goes into the vector and is valid only until the next message is stored.
        Message* message(const QUuid& messageID)
        {
            for (auto& message : messages) {
                if (message.id == messageID) return &message;
            }
            return nullptr;
        }
        // The last element has the highest sequence because store is the only place that appends,
        // with a growing number.
        std::int64_t lastSequence() const { return messages.empty() ? 0 : messages.back().sequence; }
    };

    // A message waiting for its time. When seconds is none, the lifetime comes from the group's
    // timer at release, not from the one set when it was submitted.
    struct Scheduled {
        QUuid group;
        QUuid poster;
        QUuid id;
        std::int64_t sendAt = 0;
        std::optional<std::int64_t> seconds;
        std::map<QUuid, json> packets;
    };

    // ExtrasRelay keeps its data behind a shared pointer, so this copy and the one in GroupRelay
    // work on the same extras and devices.
    explicit State(ExtrasRelay extrasRelay) : extras(std::move(extrasRelay)) {}

    mutable std::mutex mutex;
    ExtrasRelay extras;
    std::map<std::string, QUuid> devices; // token -> device
    std::map<QUuid, Group> groups;
    std::vector<Scheduled> scheduled;
    std::int64_t now = 1'767'225'600; // 2026-01-01
    std::int64_t nextSequence = 1;
    std::optional<std::size_t> pageLimit;
    // When set, this is the answer to every call-join in place of the default room.
    std::optional<json> callRoom;
    int port = 0;
    // Statuses to answer with, queued per method and path.
    std::map<std::pair<std::string, std::string>, std::deque<int>> faults;
    // Keyed by path alone, so GET and POST on one path draw from the same queue.
    std::map<std::string, std::deque<std::function<void(json&)>>> tampering;

    std::optional<QUuid> deviceOf(const httplib::Request& req) const
    {
        return LoopbackRelay::bearerDevice(req, devices);
    }

    // The reference stays good while other groups are created, because a map does not move its
    // elements.
    Group& group(const QUuid& id)
    {
        const auto found = groups.find(id);
        if (found == groups.end()) refuse(404, "no such group");
        return found->second;
    }

    // The group of a device that is one of its active members.
    Group& memberGroup(const QUuid& id, const QUuid& device)
    {
        Group& found = group(id);
        // Has to precede the membership test, so that a device whose time has run out is refused
        // in this very request.
        expireTemporary(found);
        if (!contains(found.active, device)) refuse(403, "not a member");
        return found;
    }

    // Ends memberships whose end has been reached. A device added at 1000 for 3600 seconds has its
    // end at 4600: at 4599 it is still a member, at 4600 it is not. This runs only when a request
    // reaches the group through memberGroup or directory.
    void expireTemporary(Group& group)
    {
        for (auto it = group.temporary.begin(); it != group.temporary.end();) {
            if (it->second <= now) {
                std::erase(group.active, it->first);
                // erase returns the next entry, so the iterator advances only in the other branch.
                it = group.temporary.erase(it);
            } else {
                ++it;
            }
        }
        syncExtras(group);
    }

    // Has to follow each change of the active list; otherwise the extras relay would answer
    // "message=" queries for the former members.
    void syncExtras(const Group& group) { extras.setGroupMembers(group.id, group.active); }

    void requireAdministrator(const Group& group, const QUuid& device)
    {
        if (group.administrator() != device) refuse(403, "not the administrator");
    }

    // An explicit 0 beats the group's timer. With a timer of 3600, a message without seconds
    // expires at now + 3600, one with 60 at now + 60, and one with 0 not at all.
    std::optional<std::int64_t> expiryOf(const Group& group, std::optional<std::int64_t> seconds) const
    {
        const std::int64_t lifetime = seconds.value_or(group.timer);
        if (lifetime <= 0) return std::nullopt;
        return now + lifetime;
    }

    // Files the message without checks: the caller has verified the packets and made sure that the
    // id is new in the group.
    void store(Group& group, const QUuid& poster, const QUuid& id, std::map<QUuid, json> packets,
               std::optional<std::int64_t> seconds)
    {
        Message message;
        message.id = id;
        message.sequence = nextSequence++;
        message.sender = poster;
        // For a scheduled message this is the moment of release, which may be later than the time
        // it was scheduled for.
        message.sentAt = now;
        message.expiresAt = expiryOf(group, seconds);
        message.packets = std::move(packets);
        group.messages.push_back(std::move(message));
    }

    bool isAvailable(const Message& message) const
    {
        return !message.deleted && (!message.expiresAt || *message.expiresAt > now);
    }

    // ----- Directory ---------------------------------------------------------------------------

    json entry(const Group& group, const QUuid& device) const
    {
        // "accepted" is false both for a member who has not answered and for one without an entry.
        // The device must be an active member, since its invitation is read with at().
        json out = {{"id", text(group.id)},
                    {"owner", text(group.owner)},
                    {"accepted", group.accepted.contains(device) && group.accepted.at(device)},
                    {"invitation", group.invitations.at(device)}};
        // Left out until the role has been handed over; a reader then takes the owner as
        // administrator.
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
        if (group.details.contains(device) && !group.details.at(device).empty())
            out["details"] = group.details.at(device);
        if (group.accountTitles.contains(device)) out["accountTitle"] = group.accountTitles.at(device);
        return out;
    }

    // Not const, because each group first drops its lapsed temporary members. A group that the
    // device has left or whose membership has ended is simply not listed.
    json directory(const QUuid& device)
    {
        json out = json::array();
        for (auto& [id, group] : groups) {
            expireTemporary(group);
            if (contains(group.active, device)) out.push_back(entry(group, device));
        }
        return out;
    }

    json groupsCommand(const QUuid& device, const json& command)
    {
        // Reading the id first also refuses a body that is not an object, which the lookups below
        // depend on.
        const QUuid id = requiredUuid(command, "id");
        if (!command.contains("action") || !command.at("action").is_string()) refuse(400, "missing action");
        const std::string action = command.at("action");
        if (action == "create") {
            if (groups.contains(id)) refuse(409, "group exists");
            // Only presence counts here: any of these keys gets the command refused, even with
            // null as its value.
            for (const char* key : {"silent", "seconds", "attachment", "camera", "voiceNotifications"}) {
                if (command.contains(key)) refuse(400, std::string("unexpected ") + key);
            }
            if (!command.contains("packets")) refuse(400, "missing packets");
            // Built apart from the map and added at the very end, so a refusal halfway leaves no
            // partial group behind.
            Group group;
            group.id = id;
            group.owner = device;
            for (const auto& packet : command.at("packets")) {
                // The packets of a create are the invitations and bear the group's own id. Their
                // order becomes the order of the members.
                const QUuid recipient = checkedPacket(packet, id, device);
                if (contains(group.active, recipient)) refuse(400, "two packets for one device");
                group.active.push_back(recipient);
                group.invitations[recipient] = packet;
            }
            // The creator has to include a packet for itself, and counts towards the limits of two
            // and eight members.
            if (!contains(group.active, device) || group.active.size() < 2 || group.active.size() > 8)
                refuse(400, "bad member list");
            group.accepted[device] = true;
            // Must come before the next line, which moves the group into the map and leaves this
            // object without its members.
            syncExtras(group);
            groups.emplace(id, std::move(group));
            return json::object();
        }
        // From here on the group must exist and the device belong to it, which memberGroup
        // enforces with 404 and 403.
        Group& group = memberGroup(id, device);
        if (action == "accept") {
            group.accepted[device] = true;
        } else if (action == "decline") {
            // Only the active list changes, but that is enough: later requests by the device for
            // this group get 403.
            std::erase(group.active, device);
            syncExtras(group);
        } else {
            refuse(400, "unknown action");
        }
        return json::object();
    }

    // ----- Details commands --------------------------------------------------------------------

    json detailsCommand(const QUuid& device, const json& command)
    {
        if (!command.contains("action") || !command.at("action").is_string()) refuse(400, "missing action");
        const std::string action = command.at("action");
        Group& group = memberGroup(requiredUuid(command, "group"), device);

        if (action == "add" || action == "add-temporary") return add(group, device, command, action == "add-temporary");
        if (action == "stage-history") {
            requireAdministrator(group, device);
            const QUuid target = requiredUuid(command, "target");
            const QUuid staging = requiredUuid(command, "history");
            // History is staged before the target joins; once it is a member, the messages arrive
            // as its own packets.
            if (contains(group.active, target)) refuse(409, "already a member");
            if (!command.contains("packets") || !command.at("packets").is_array()) refuse(400, "missing packets");
            auto& staged = group.staged[staging];
            // A staging may be filled by several posts, each adding to the last, provided that
            // poster and target stay the same.
            if (!staged.packets.empty() && (staged.poster != device || staged.target != target))
                refuse(409, "staging of another member");
            staged.poster = device;
            staged.target = target;
            for (const auto& packet : command.at("packets")) {
                const QUuid messageID = requiredUuid(packet, "id");
                // Each packet takes the id of a message already filed in this group, is addressed
                // to the target and names in "forwardedFrom" a UUID. The check ensures that add
                // can later attach it to that message.
                if (checkedPacket(packet, messageID, device) != target || !group.message(messageID) ||
                    !uuidOf(packet.value("forwardedFrom", json())))
                    refuse(400, "bad history packet");
                staged.packets.push_back(packet);
            }
            return json::object();
        }
        if (action == "account-title") {
            if (!command.contains("accountTitle") || !command.contains("onlyIfMissing")) refuse(400, "missing title");
            const json& packet = command.at("accountTitle");
            if (checkedPacket(packet, requiredUuid(packet, "id"), device) != device)
                refuse(403, "a title is sealed to its own device");
            const bool onlyIfMissing = flag(command, "onlyIfMissing").value_or(false);
            const bool stored = group.accountTitles.contains(device);
            // The first title gets revision 1 and a replacement 2. With "onlyIfMissing" a stored
            // title is left alone, and the poster learns from the answer which one holds.
            if (!(onlyIfMissing && stored)) {
                const std::int64_t revision =
                    stored ? group.accountTitles[device].at("revision").get<std::int64_t>() + 1 : 1;
                group.accountTitles[device] = {{"revision", revision}, {"packet", packet}};
            }
            return group.accountTitles.at(device);
        }
        if (action == "leave") {
            std::erase(group.active, device);
            group.temporary.erase(device);
            // Runs after the device was taken out, so the first entry is another member. In [A, B,
            // C] with A as administrator, the role goes to B when A leaves.
            if (group.administrator() == device && !group.active.empty()) group.admin = group.active.front();
            syncExtras(group);
            return json::object();
        }
        if (action == "transfer-admin" || action == "remove") {
            requireAdministrator(group, device);
            const QUuid target = requiredUuid(command, "target");
            // An administrator cannot name itself; its way out is "leave", which passes the role
            // on.
            if (!contains(group.active, target) || target == device) refuse(409, "not an active member");
            if (action == "transfer-admin") {
                group.admin = target;
            } else {
                std::erase(group.active, target);
                // Without this, a removed device that is added again for good would lose its place
                // when the old end came.
                group.temporary.erase(target);
                syncExtras(group);
            }
            return json::object();
        }
        if (action == "icon") {
            if (!command.contains("packets") || !command.at("packets").is_array() || command.at("packets").empty())
                refuse(400, "missing packets");
            // The command has no id for the icon, so the first packet sets the one that all the
            // others must share.
            const QUuid packetID = requiredUuid(command.at("packets").at(0), "id");
            // checkedFanOut runs once, before the first round, so no member gets an icon when any
            // packet is refused.
            for (const auto& [recipient, packet] : checkedFanOut(command.at("packets"), packetID, device, group.active))
                group.details[recipient].push_back({{"kind", "icon"}, {"packet", packet}});
            return json::object();
        }
        refuse(400, "unknown action");
    }

    // Adds one member in two stages: first everything that can be refused, then the changes. Any
    // new check belongs before the first write to the group, or a refused command would leave a
    // partly added member.
    json add(Group& group, const QUuid& device, const json& command, bool temporary)
    {
        requireAdministrator(group, device);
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
        // Compares the order too: with [A, B] active, a known list of [B, A] is refused. A command
        // without "known" compares as an empty list and is refused as well, since the
        // administrator is itself active.
        if (known != group.active) refuse(409, "membership changed");
        if (!command.contains("invitation") || checkedPacket(command.at("invitation"), group.id, device) != target)
            refuse(400, "bad invitation");
        if (!command.contains("packets") || !command.at("packets").is_array() || command.at("packets").empty())
            refuse(400, "missing packets");
        const QUuid memberPacketID = requiredUuid(command.at("packets").at(0), "id");
        auto memberPackets = checkedFanOut(command.at("packets"), memberPacketID, device, group.active);
        // The recipients are distinct and all active, so equal sizes prove that each present
        // member is told about the new one.
        if (memberPackets.size() != group.active.size()) refuse(400, "member packets missing");
        std::optional<std::int64_t> temporarySeconds = integer(command, "temporarySeconds");
        // The seconds must be there exactly when the action is "add-temporary": a plain add that
        // carries them is refused, and so is a temporary one that lacks them.
        if (temporary != temporarySeconds.has_value() || (temporarySeconds && *temporarySeconds != 3600 &&
                                                          *temporarySeconds != 86400 && *temporarySeconds != 604800))
            refuse(400, "bad temporary membership");
        // The icon for the new member bears the group's id, unlike the appearance below, whose id
        // is free.
        if (command.contains("icon") && checkedPacket(command.at("icon"), group.id, device) != target)
            refuse(400, "bad icon");
        if (command.contains("appearance")) {
            const json& packet = command.at("appearance");
            if (checkedPacket(packet, requiredUuid(packet, "id"), device) != target) refuse(400, "bad appearance");
        }
        const bool history = command.contains("history");
        if (history != command.contains("through")) refuse(400, "history without through");

        if (history) {
            const auto staged = group.staged.find(requiredUuid(command, "history"));
            const std::int64_t through = integer(command, "through").value_or(0);
            // An unknown staging id is no error; the device then joins without earlier messages.
            if (staged != group.staged.end()) {
                if (staged->second.poster != device || staged->second.target != target)
                    refuse(409, "staging of another member");
                for (const auto& packet : staged->second.packets) {
                    Message* message = group.message(*uuidOf(packet.at("id")));
                    // Giving the target a packet is what makes an old message visible to it. With
                    // "through" at 5, staged packets for messages 4 and 6 open only message 4.
                    if (message && message->sequence <= through) message->packets[target] = packet;
                }
                // The staging is used up as a whole, including packets beyond "through".
                group.staged.erase(staged);
            }
        }
        // Goes to those who were members before the add; the new one learns of the group from its
        // invitation.
        for (const auto& [recipient, packet] : memberPackets)
            group.details[recipient].push_back({{"kind", "member"}, {"packet", packet}});
        group.active.push_back(target);
        group.accepted[target] = false;
        // Overwrites the invitation left from an earlier membership, if there was one.
        group.invitations[target] = command.at("invitation");
        if (command.contains("icon"))
            group.details[target].push_back({{"kind", "icon"}, {"packet", command.at("icon")}});
        if (command.contains("appearance")) group.appearance[target] = command.at("appearance");
        if (temporarySeconds) group.temporary[target] = now + *temporarySeconds;
        // Comes after the target was appended, so that the extras relay counts it among the
        // members.
        syncExtras(group);
        return json::object();
    }

    // ----- Thread ------------------------------------------------------------------------------

    json messageJson(const Message& message, const QUuid& device, bool withPacket = true) const
    {
        // The optional fields are left out rather than sent as null. The caller drops the packet
        // of a deleted message, so that only the fact of the change is told.
        json out = {{"id", text(message.id)}, {"sequence", message.sequence}, {"sentAt", message.sentAt}};
        if (message.change) out["change"] = *message.change;
        if (message.expiresAt) out["expiresAt"] = *message.expiresAt;
        if (withPacket && message.packets.contains(device)) out["packet"] = message.packets.at(device);
        return out;
    }

    json threadPage(Group& group, const QUuid& device, const httplib::Request& req)
    {
        // A snapshot gives every available message at once and ignores the page limit. Its
        // "sequence" and "change" are the values to send next as "after" and "changed"; the
        // sequence is the group's last, even if that message was not for this device.
        if (req.has_param("snapshot")) {
            json messages = json::array();
            for (const auto& message : group.messages) {
                if (isAvailable(message) && message.packets.contains(device))
                    messages.push_back(messageJson(message, device));
            }
            return {{"sequence", group.lastSequence()}, {"change", group.changes}, {"messages", messages}};
        }
        const std::int64_t after = decimalParam(req, "after");
        const std::int64_t changed = decimalParam(req, "changed");
        json messages = json::array();
        json changes = json::array();
        for (const auto& message : group.messages) {
            if (!message.packets.contains(device)) continue;
            // The limit cuts off the newest, since messages are in ascending order. With messages
            // 1 to 5, "after" at 1 and a limit of 2, the page holds 2 and 3, and asking again
            // after 3 gives 4 and 5.
            if (message.sequence > after && isAvailable(message) && (!pageLimit || messages.size() < *pageLimit))
                messages.push_back(messageJson(message, device));
            // Independent of "after" and of the limit: a change to an old message is reported, and
            // a message that is both new and changed appears in both lists.
            if (message.change && *message.change > changed)
                changes.push_back(messageJson(message, device, !message.deleted));
        }
        json members = json::array();
        for (const auto& id : group.active)
            members.push_back(text(id));
        json page = {{"messages", messages}, {"changes", changes}, {"seconds", group.timer}, {"members", members}};
        if (group.call && group.call->packets.contains(device)) {
            page["call"] = {{"startedAt", group.call->startedAt},
                            {"id", text(group.call->id)},
                            {"starter", text(group.call->starter)},
                            {"packet", group.call->packets.at(device)}};
        }
        // The value of the query item is the last extras sequence that the device has read.
        if (req.has_param("extras"))
            page["extras"] = extras.listing(device, ExtrasRelay::Scope::group(group.id), decimalParam(req, "extras"));
        if (req.has_param("receipts")) page["receipts"] = receiptsFor(group, device, decimalParam(req, "receipts"));
        // Reports on the latest message of this device that is not deleted, expired ones included.
        if (req.get_param_value("previewReceipt") == "1") {
            for (auto it = group.messages.rbegin(); it != group.messages.rend(); ++it) {
                if (it->sender != device || it->deleted) continue;
                std::string status = "sent";
                for (const auto& receipt : group.receipts) {
                    if (receipt.sequence != it->sequence) continue;
                    // The status only rises: one reader is enough for "read", and a "received"
                    // from another member afterwards does not lower it.
                    if (receipt.read)
                        status = "read";
                    else if (status == "sent")
                        status = "delivered";
                }
                page["previewReceipt"] = {{"sequence", it->sequence}, {"status", status}};
                break;
            }
        }
        return page;
    }

    json threadCommand(Group& group, const QUuid& device, const json& command)
    {
        if (!command.contains("action") || !command.at("action").is_string()) refuse(400, "missing action");
        const std::string action = command.at("action");
        const QUuid id = requiredUuid(command, "id");
        if (action == "send") {
            // Makes sending repeatable: when the answer got lost, the client can post the same id
            // again without a second copy. The packets of the repeat are not compared.
            if (Message* existing = group.message(id)) {
                // A resend of a message already filed changes nothing.
                if (existing->sender != device) refuse(409, "id of another message");
                return json::object();
            }
            if (!command.contains("packets") || !flag(command, "attachment"))
                refuse(400, "send without packets or attachment flag");
            auto packets = checkedFanOut(command.at("packets"), id, device, group.active);
            const auto seconds = integer(command, "seconds");
            if (seconds && !isLifetime(*seconds)) refuse(400, "bad seconds");
            store(group, device, id, std::move(packets), seconds);
            return json::object();
        }
        if (action == "duration" || action == "delete") {
            Message* message = group.message(id);
            // The sender needs a packet of its own here: if it left itself out of the fan-out, it
            // gets 404 as well.
            if (!message || !message->packets.contains(device)) refuse(404, "no such message");
            if (message->sender != device) refuse(403, "not the sender");
            if (action == "delete") {
                message->deleted = true;
            } else {
                const auto seconds = integer(command, "seconds");
                if (!seconds || !isLifetime(*seconds)) refuse(400, "bad seconds");
                // Counts from now, not from when the message was sent: 60 set at 1000 gives 1060.
                // Zero removes the expiry, whatever the group's timer says.
                message->expiresAt = *seconds > 0 ? std::optional<std::int64_t>(now + *seconds) : std::nullopt;
            }
            // The first change is number 1, so "changed" at 0 asks for all of them.
            message->change = ++group.changes;
            return json::object();
        }
        if (action == "timer") {
            const auto seconds = integer(command, "seconds");
            // This command uses the group's own id in place of a message id.
            if (id != group.id || !seconds || !isLifetime(*seconds)) refuse(400, "bad timer");
            // Applies to messages stored from now on; those already filed keep their expiry.
            // Members see the new value as "seconds" in the thread page.
            group.timer = *seconds;
            return json::object();
        }
        if (action == "call-start") {
            // A group has one call at a time, and it lasts until a device of the call sends
            // "call-end".
            if (group.call) refuse(409, "a call is running");
            if (!flag(command, "camera") || !command.contains("packets")) refuse(400, "bad call");
            group.call = Call{id, device, now, checkedFanOut(command.at("packets"), id, device, group.active)};
            return json::object();
        }
        if (action == "call-join" || action == "call-heartbeat" || action == "call-leave" || action == "call-end") {
            // A call that has ended and an id of another call look alike to the client: both are
            // gone.
            if (!group.call || group.call->id != id) refuse(410, "no such call");
            if (!group.call->packets.contains(device)) refuse(403, "not in the call");
            if (action == "call-heartbeat" && !flag(command, "camera")) refuse(400, "heartbeat without camera");
            if (action == "call-end") group.call.reset();
            // Joining, leaving and heartbeats record nothing; join differs in that its answer
            // holds the access to the room.
            if (action == "call-join") {
                if (callRoom) return *callRoom;
                return {{"url", "ws://127.0.0.1:" + std::to_string(port) + "/"}, {"token", "salle-" + text(id)}};
            }
            return json::object();
        }
        refuse(400, "unknown action");
    }

    // ----- Receipts ----------------------------------------------------------------------------

    // The receipts others made of the messages `device` sent.
    json receiptsFor(const Group& group, const QUuid& device, std::int64_t after) const
    {
        std::set<std::int64_t> own;
        for (const auto& message : group.messages) {
            if (message.sender == device) own.insert(message.sequence);
        }
        json out = json::array();
        for (const auto& receipt : group.receipts) {
            // Serials start at 1, so "after" at 0 gives all. Skipping the device's own reports
            // matters because a sender may have a packet of its own message and report on it.
            if (receipt.serial <= after || receipt.reporter == device || !own.contains(receipt.sequence)) continue;
            json item = {{"serial", receipt.serial}, {"sequence", receipt.sequence}};
            item[receipt.read ? "read" : "received"] = true;
            out.push_back(item);
        }
        return out;
    }

    // Checks the whole list before recording any of it, so one bad sequence leaves no receipts
    // behind.
    void report(Group& group, const QUuid& device, const json& body, bool read)
    {
        if (!body.is_object() || !body.contains("sequences") || !body.at("sequences").is_array())
            refuse(400, "missing sequences");
        std::vector<std::int64_t> sequences;
        for (const auto& value : body.at("sequences")) {
            if (!value.is_number_integer()) refuse(400, "bad sequence");
            const auto sequence = value.get<std::int64_t>();
            const auto addressed = std::any_of(group.messages.begin(), group.messages.end(), [&](const Message& m) {
                return m.sequence == sequence && m.packets.contains(device);
            });
            if (!addressed) refuse(403, "a receipt for a message this device never received");
            sequences.push_back(sequence);
        }
        for (const auto sequence : sequences) {
            // Receipts are only appended, so the last serial is the highest. A repeated report
            // gets a serial of its own instead of replacing the earlier one.
            const std::int64_t serial = group.receipts.empty() ? 1 : group.receipts.back().serial + 1;
            group.receipts.push_back(Receipt{serial, sequence, device, read});
        }
    }

    // ----- Scheduled ---------------------------------------------------------------------------

    void schedule(Group& group, const QUuid& device, const json& submission)
    {
        const QUuid id = requiredUuid(submission, "id");
        const auto sendAt = integer(submission, "sendAt");
        // The attachment flag has to be present, true or false. A "sendAt" in the past is
        // accepted, and the message goes out at the next release.
        if (!sendAt || submission.contains("envelope") || !submission.contains("packets") ||
            !flag(submission, "attachment"))
            refuse(400, "bad submission");
        const auto seconds = integer(submission, "seconds");
        if (seconds && !isLifetime(*seconds)) refuse(400, "bad seconds");
        // The recipients are checked against the members at submission and are not checked again
        // at release.
        auto packets = checkedFanOut(submission.at("packets"), id, device, group.active);
        scheduled.push_back(Scheduled{group.id, device, id, *sendAt, seconds, std::move(packets)});
    }

    // Files what is due in all groups, in order of submission and not of "sendAt": if A is due at
    // 200 and B at 100 but A was submitted first, a release at 300 gives A the lower sequence.
    std::size_t releaseDue()
    {
        std::size_t released = 0;
        for (auto it = scheduled.begin(); it != scheduled.end();) {
            if (it->sendAt > now) {
                ++it;
                continue;
            }
            auto found = groups.find(it->group);
            // A message whose id has been filed in the meantime is dropped without being counted,
            // which prevents a second copy.
            if (found != groups.end() && !found->second.message(it->id)) {
                store(found->second, it->poster, it->id, std::move(it->packets), it->seconds);
                ++released;
            }
            // The packets may have been moved out above, so the entry has to go in either case.
            it = scheduled.erase(it);
        }
        return released;
    }

    // Uses up one queued status per request, and does so before the token is looked at, so a
    // request from an unknown device consumes one too.
    std::optional<int> takeFault(const std::string& method, const std::string& path)
    {
        auto found = faults.find({method, path});
        if (found == faults.end() || found->second.empty()) return std::nullopt;
        const int status = found->second.front();
        found->second.pop_front();
        return status;
    }

    // Reached only when the handler succeeded; faults and refusals leave the queued edit for a
    // later answer. The edit runs with the state locked.
    void tamper(const std::string& path, json& body)
    {
        auto found = tampering.find(path);
        if (found == tampering.end() || found->second.empty()) return;
        auto edit = std::move(found->second.front());
        found->second.pop_front();
        edit(body);
    }
};

namespace {

using Handler = std::function<json(GroupRelay::State&, const QUuid& device, const httplib::Request&)>;

// Every route: faults first, then the bearer token, then the handler under the lock.
void route(LoopbackRelay& relay, const std::shared_ptr<GroupRelay::State>& state, const std::string& method,
           const std::string& path, Handler handler)
{
    // The route keeps its own shared pointer, so the state lives on even if the GroupRelay is
    // destroyed before the relay.
    relay.on(method, path, [state, method, path, handler](const httplib::Request& req, httplib::Response& res) {
        // Held from the fault check to the finished answer, so requests run one at a time and
        // handlers may keep references into the state.
        std::lock_guard lock(state->mutex);
        const auto answer = [&](int status, const json& body) {
            res.status = status;
            res.set_content(body.dump(), "application/json");
        };
        if (const auto status = state->takeFault(method, path)) return answer(*status, json::object());
        const auto device = state->deviceOf(req);
        if (!device) return answer(401, {{"error", "unknown token"}});
        try {
            json body = handler(*state, *device, req);
            // Works on the answer alone; what the relay has stored stays as the handler left it.
            state->tamper(path, body);
            answer(200, body);
        } catch (const Refusal& refusal) {
            answer(refusal.status, {{"error", refusal.reason}});
        }
    });
}

} // namespace

GroupRelay::GroupRelay(LoopbackRelay& relay) : extras_(relay), attachments_(relay)
{
    state_ = std::make_shared<State>(extras_);
    // Read once, here; the default answer to call-join builds its address from it.
    state_->port = relay.port();
    using State = GroupRelay::State;
    using Request = httplib::Request;

    // Both GET paths give the same directory; they differ only in the faults and edits queued for
    // them.
    route(relay, state_, "GET", "/v1/group-details",
          [](State& state, const QUuid& device, const Request&) { return state.directory(device); });
    route(relay, state_, "GET", "/v1/groups",
          [](State& state, const QUuid& device, const Request&) { return state.directory(device); });
    route(relay, state_, "POST", "/v1/groups", [](State& state, const QUuid& device, const Request& req) {
        if (!req.params.empty()) refuse(400, "no query on v1/groups");
        return state.groupsCommand(device, parseBody(req));
    });
    route(relay, state_, "POST", "/v1/group-details", [](State& state, const QUuid& device, const Request& req) {
        return state.detailsCommand(device, parseBody(req));
    });
    route(relay, state_, "GET", "/v1/group-thread", [](State& state, const QUuid& device, const Request& req) {
        // Comes before the page is built, so a message that has just become due is already in it.
        state.releaseDue();
        return state.threadPage(state.memberGroup(groupParam(req), device), device, req);
    });
    route(relay, state_, "POST", "/v1/group-thread", [](State& state, const QUuid& device, const Request& req) {
        auto& group = state.memberGroup(groupParam(req), device);
        // groupParam already insists on one group, so a single item in total means that the query
        // holds nothing else.
        if (req.get_param_value_count("group") != 1 || req.params.size() != 1)
            refuse(400, "commands carry the group alone");
        return state.threadCommand(group, device, parseBody(req));
    });
    route(relay, state_, "GET", "/v1/group-receipt", [](State& state, const QUuid& device, const Request& req) {
        auto& group = state.memberGroup(groupParam(req), device);
        return state.receiptsFor(group, device, decimalParam(req, "after"));
    });
    route(relay, state_, "POST", "/v1/group-receipt", [](State& state, const QUuid& device, const Request& req) {
        auto& group = state.memberGroup(groupParam(req), device);
        const std::string read = req.get_param_value("read");
        // A query without "read" yields an empty string here and is refused too.
        if (read != "0" && read != "1") refuse(400, "bad read");
        state.report(group, device, parseBody(req), read == "1");
        return json::object();
    });
    route(relay, state_, "POST", "/v1/message-validity", [](State& state, const QUuid& device, const Request& req) {
        auto& group = state.memberGroup(groupParam(req), device);
        const json ids = parseBody(req);
        if (!ids.is_array()) refuse(400, "expected an array of ids");
        json unavailable = json::array();
        for (const auto& value : ids) {
            const auto id = uuidOf(value);
            if (!id) refuse(400, "bad id");
            const auto* message = group.message(*id);
            // An id that the group does not know counts as unavailable, just like a deleted or
            // expired message.
            if (!message || !state.isAvailable(*message)) unavailable.push_back(text(*id));
        }
        return json{{"unavailable", unavailable}};
    });
    route(relay, state_, "POST", "/v1/scheduled-messages", [](State& state, const QUuid& device, const Request& req) {
        state.schedule(state.memberGroup(groupParam(req), device), device, parseBody(req));
        return json::object();
    });
    route(relay, state_, "GET", "/v1/chat-appearance", [](State& state, const QUuid& device, const Request& req) {
        auto& group = state.memberGroup(groupParam(req), device);
        if (!group.appearance.contains(device)) refuse(404, "no appearance");
        return json{{"packet", group.appearance.at(device)}};
    });
}

GroupRelay::~GroupRelay() = default;

void GroupRelay::addDevice(const RelayConfiguration& configuration)
{
    const auto device = parseUuidStrict(QStringView(configuration.deviceID));
    std::lock_guard lock(state_->mutex);
    // An id that does not parse is filed as the null UUID. Adding a token again replaces its
    // device.
    state_->devices[configuration.token.toStdString()] = device.value_or(QUuid());
    // The extras routes look up tokens on their own, so both relays have to know the device.
    extras_.addDevice(configuration.token, device.value_or(QUuid()));
}

// Moves the clock only. Memberships lapse and scheduled messages go out with the next request that
// looks at them.
void GroupRelay::setNow(std::int64_t unixSeconds)
{
    std::lock_guard lock(state_->mutex);
    state_->now = unixSeconds;
}

void GroupRelay::advanceNow(std::int64_t seconds)
{
    std::lock_guard lock(state_->mutex);
    state_->now += seconds;
}

std::int64_t GroupRelay::now() const
{
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

std::size_t GroupRelay::releaseDueScheduled()
{
    std::lock_guard lock(state_->mutex);
    return state_->releaseDue();
}

// Limits the messages of a thread page; extras have a limit of their own in ExtrasRelay.
void GroupRelay::setPageLimit(std::optional<std::size_t> limit)
{
    std::lock_guard lock(state_->mutex);
    state_->pageLimit = limit;
}

void GroupRelay::setCallRoom(nlohmann::json access)
{
    std::lock_guard lock(state_->mutex);
    state_->callRoom = std::move(access);
}

// Adds behind what is already queued: 503 twice and then 401 gives 503, 503, 401 to the next three
// requests, after which the route works again.
void GroupRelay::failNext(const std::string& method, const std::string& path, int status, int times)
{
    std::lock_guard lock(state_->mutex);
    for (int i = 0; i < times; ++i)
        state_->faults[{method, path}].push_back(status);
}

// The edit must not call back into this object, because it runs while the mutex is held. Several
// edits for a path apply to successive answers, one each.
void GroupRelay::tamperNextAnswer(const std::string& path, std::function<void(nlohmann::json&)> edit)
{
    std::lock_guard lock(state_->mutex);
    state_->tampering[path].push_back(std::move(edit));
}

// Reads the list as it stands: a temporary member whose time is over remains in it until a request
// reaches the group. An unknown group gives an empty list.
std::vector<QUuid> GroupRelay::activeMembers(const QUuid& group) const
{
    std::lock_guard lock(state_->mutex);
    const auto found = state_->groups.find(group);
    return found == state_->groups.end() ? std::vector<QUuid>{} : found->second.active;
}

std::optional<QUuid> GroupRelay::administrator(const QUuid& group) const
{
    std::lock_guard lock(state_->mutex);
    const auto found = state_->groups.find(group);
    if (found == state_->groups.end()) return std::nullopt;
    return found->second.administrator();
}

// Comes in order of UUID, not of posting, and includes devices that got the message later as
// history.
std::vector<QUuid> GroupRelay::recipientsOf(const QUuid& group, const QUuid& message) const
{
    std::lock_guard lock(state_->mutex);
    std::vector<QUuid> out;
    const auto found = state_->groups.find(group);
    if (found == state_->groups.end()) return out;
    for (const auto& stored : found->second.messages) {
        if (stored.id == message) {
            for (const auto& [recipient, packet] : stored.packets)
                out.push_back(recipient);
        }
    }
    return out;
}

// Empty again once an add command has used the staging.
std::vector<nlohmann::json> GroupRelay::stagedPackets(const QUuid& group, const QUuid& staging) const
{
    std::lock_guard lock(state_->mutex);
    const auto found = state_->groups.find(group);
    if (found == state_->groups.end() || !found->second.staged.contains(staging)) return {};
    return found->second.staged.at(staging).packets;
}

// Deleted and expired messages count too, since they are kept.
std::size_t GroupRelay::storedMessageCount(const QUuid& group) const
{
    std::lock_guard lock(state_->mutex);
    const auto found = state_->groups.find(group);
    return found == state_->groups.end() ? 0 : found->second.messages.size();
}

std::size_t GroupRelay::scheduledCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->scheduled.size();
}

// Replaces all packets of the group. The group must exist, as at() throws otherwise, and each
// packet needs a valid "recipient" UUID, since the parsed value is used without a test.
void GroupRelay::setAppearance(const QUuid& group, const std::vector<nlohmann::json>& packets)
{
    std::lock_guard lock(state_->mutex);
    auto& stored = state_->groups.at(group).appearance;
    stored.clear();
    for (const auto& packet : packets)
        stored[*uuidOf(packet.at("recipient"))] = packet;
}

} // namespace parlume::testing
