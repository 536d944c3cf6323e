/*
 * Keeps a group's conversation: messages, their later changes, receipts, scheduled sends and the
 * group's call. A route first gets its group through memberGroup, then hands it to a State method
 * that works on the group in place and returns the JSON answer. Immediate and scheduled sends meet
 * in store, which gives the message its sequence number and announces the group. Readers keep up
 * through three rising cursors, the message sequence, the change number and the receipt serial, so
 * lists must be cut at their end and never in the middle. Times are compared with core.now, the
 * relay's clock.
 */
#include "relay/GroupRoutes.h"
#include "relay/MediaRooms.h"
#include "relay/RelayLog.h"

#include "relay/ExtrasRoutes.h"
#include "relay/RelayCore.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>
#include <vector>

namespace parlume::relay {

using namespace grouppackets;
using State = GroupRoutes::State;

// ----- The thread -------------------------------------------------------------------------------

void State::store(Group& group, const QUuid& poster, const QUuid& id, std::map<QUuid, json> packets,
                  std::optional<std::int64_t> seconds)
{
    Message message;
    message.id = id;
    // The counter belongs to State and not to the group, so a group's sequences rise but may have
    // gaps.
    message.sequence = nextSequence++;
    message.sender = poster;
    message.sentAt = core.now;
    // An explicit lifetime wins over the group's timer, even when it is zero. With core.now at
    // 1000 and a timer of 60, no given seconds expires the message at 1060, while a given 0 leaves
    // it without expiry.
    const std::int64_t lifetime = seconds.value_or(group.timer);
    if (lifetime > 0) {
        message.expiresAt = core.now + lifetime;
        willExpire(group, *message.expiresAt);
    }
    message.packets = std::move(packets);
    group.messages.push_back(std::move(message));
    announce(group);
}

bool State::isAvailable(const Message& message) const
{
    // The comparison is strict: a message expiring at 1060 is already unavailable when the clock
    // reads 1060, even if removeExpired has not taken it out yet.
    return !message.deleted && (!message.expiresAt || *message.expiresAt > core.now);
}

json State::messageJson(const Message& message, const QUuid& device, bool withPacket) const
{
    json out = {{"id", text(message.id)}, {"sequence", message.sequence}, {"sentAt", message.sentAt}};
    if (message.change) out["change"] = *message.change;
    if (message.expiresAt) out["expiresAt"] = *message.expiresAt;
    // The answer carries the one packet addressed to the asking device, not those of the other
    // members.
    if (withPacket && message.packets.contains(device)) out["packet"] = message.packets.at(device);
    return out;
}

json State::threadPage(Group& group, const QUuid& device, const ::parlume::relay::Call& call)
{
    const HttpRequest& req = call.request;
    if (req.has_param("snapshot")) {
        // A snapshot has no cursor to page by: it holds the latest messages the answer has room
        // for, and the thread pages reach the older ones.
        PageBudget budget(limits::pageBytes, std::numeric_limits<std::size_t>::max());
        json messages = json::array();
        // Walks from the newest message back, so that what the budget cuts off is the oldest part.
        // The list is turned round afterwards to read in ascending order.
        for (auto it = group.messages.rbegin(); it != group.messages.rend(); ++it) {
            if (isAvailable(*it) && it->packets.contains(device) && !budget.take(messages, messageJson(*it, device)))
                break;
        }
        std::reverse(messages.begin(), messages.end());
        return {{"sequence", group.lastSequence()}, {"change", group.changes}, {"messages", messages}};
    }
    const std::int64_t after = integerParam(req, "after");
    const std::int64_t changed = integerParam(req, "changed");
    // One budget serves the whole page: messages draw on it first, then changes, extras and
    // receipts. What does not fit is asked for again with the cursor left where the list stopped.
    PageBudget budget;
    json messages = json::array();
    // The budget is charged last in the condition, for messages that really belong on the page.
    // The first that does not fit ends the loop: passing over it to a smaller one would move the
    // reader's cursor beyond a message it never got.
    for (const auto& message : group.messages) {
        if (message.packets.contains(device) && message.sequence > after && isAvailable(message) &&
            !budget.take(messages, messageJson(message, device)))
            break;
    }
    // Changes go out in the order of their numbers, the reader's cursor.
    std::vector<const Message*> withChanges;
    for (const auto& message : group.messages) {
        // Availability is not asked here, because a deletion is itself a change the reader must
        // learn of. Deleted messages go out below without their packet.
        if (message.packets.contains(device) && message.change && *message.change > changed)
            withChanges.push_back(&message);
    }
    // Messages stand in sequence order, which is not change order. If sequence 5 has change 9 and
    // sequence 7 has change 8, a page cut after the first would leave the reader at 9, and change
    // 8 would never be sent.
    std::sort(withChanges.begin(), withChanges.end(),
              [](const Message* a, const Message* b) { return *a->change < *b->change; });
    json changes = json::array();
    for (const Message* message : withChanges) {
        if (!budget.take(changes, messageJson(*message, device, !message->deleted))) break;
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
    if (req.has_param("extras"))
        page["extras"] = core.areas.extras->state().listing(device, ExtrasRoutes::Scope::group(group.id),
                                                            integerParam(req, "extras"), budget);
    if (req.has_param("receipts")) page["receipts"] = receiptsFor(group, device, integerParam(req, "receipts"), budget);
    if (req.get_param_value("previewReceipt") == "1") {
        // Finds the device's newest message that is not deleted and stops there; with no such
        // message the page has no previewReceipt.
        for (auto it = group.messages.rbegin(); it != group.messages.rend(); ++it) {
            if (it->sender != device || it->deleted) continue;
            std::string status = "sent";
            // Several receipts can name one message, so the strongest wins whatever their order:
            // received then read gives "read", and a received receipt after a read one does not
            // lower it. One member's read is enough in a group of many.
            for (const auto& receipt : group.receipts) {
                if (receipt.sequence != it->sequence) continue;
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

json State::threadCommand(Group& group, const QUuid& device, const json& command, const std::string& seat)
{
    // The lines after a refusal rely on refuse not returning: here the action is read as a string
    // without a further check.
    if (!command.contains("action") || !command.at("action").is_string()) refuse(400, "missing action");
    const std::string action = command.at("action");
    const QUuid id = requiredUuid(command, "id");
    if (action == "send") {
        const Message* existing = group.message(id);
        // Ids of messages no longer held stay in gone with their poster, so a late resend is still
        // recognised and its sender still checked.
        const auto gone = group.gone.find(id);
        if (existing || gone != group.gone.end()) {
            // A resend of a message already filed changes nothing, even once it expired.
            if ((existing ? existing->sender : gone->second) != device) refuse(409, "id of another message");
            return json::object();
        }
        // The attachment flag must be present, but its value does not matter here: false passes as
        // well as true.
        if (!command.contains("packets") || !flag(command, "attachment"))
            refuse(400, "send without packets or attachment flag");
        // The packets and the lifetime are both checked before store runs, so a refused send uses
        // up no sequence number.
        auto packets = checkedFanOut(command.at("packets"), id, device, group.active);
        const auto seconds = integer(command, "seconds");
        if (seconds && !isLifetime(*seconds)) refuse(400, "bad seconds");
        store(group, device, id, std::move(packets), seconds);
        return json::object();
    }
    if (action == "duration" || action == "delete") {
        Message* message = group.message(id);
        // A device the message has no packet for gets the same 404 as for an unknown id. This also
        // holds for the sender, who can change a message only if its fan-out included a packet for
        // the sender's own device.
        if (!message || !message->packets.contains(device)) refuse(404, "no such message");
        if (message->sender != device) refuse(403, "not the sender");
        if (action == "delete") {
            // The message stays in the list, marked, so that threadPage can still report the
            // deletion as a change.
            message->deleted = true;
        } else {
            const auto seconds = integer(command, "seconds");
            if (!seconds || !isLifetime(*seconds)) refuse(400, "bad seconds");
            // The new lifetime runs from now, not from sentAt: 30 seconds set at 1000 on a message
            // sent at 900 ends at 1030. An accepted value of zero takes the expiry away.
            message->expiresAt = *seconds > 0 ? std::optional<std::int64_t>(core.now + *seconds) : std::nullopt;
            if (message->expiresAt) willExpire(group, *message->expiresAt);
        }
        // A message holds just its latest change number. If it is changed as 4 and then as 6, a
        // reader at cursor 3 sees it once, under 6 and in its present state.
        message->change = ++group.changes;
        messageChanged(group, *message);
        announce(group);
        return json::object();
    }
    if (action == "timer") {
        const auto seconds = integer(command, "seconds");
        // A timer command names no message, so its id must repeat the group's own.
        if (id != group.id || !seconds || !isLifetime(*seconds)) refuse(400, "bad timer");
        // Applies to messages stored from now on; those already filed keep the expiry they were
        // given.
        group.timer = *seconds;
        announce(group);
        return json::object();
    }
    if (action == "call-start") {
        if (group.call) refuse(409, "a call is running");
        if (!flag(command, "camera") || !command.contains("packets")) refuse(400, "bad call");
        // The command's id becomes the call's id, which the other call commands must then carry.
        // The fan-out is checked while the new call is being built, so a refusal there leaves the
        // group without a call.
        group.call = Call{id,
                          device,
                          core.now,
                          checkedFanOut(command.at("packets"), id, device, group.active),
                          *flag(command, "camera"),
                          {device}};
        group.call->seats[device] = seat;
        if (mediaRooms) mediaRooms->open(id);
        announce(group, {}, {"calls"});
        return json::object();
    }
    if (action == "call-join" || action == "call-heartbeat" || action == "call-leave" || action == "call-end") {
        if (!group.call || group.call->id != id) refuse(410, "no such call");
        // The packets handed out at the start decide who may take part: a member who was not
        // addressed then is refused for as long as this call runs.
        if (!group.call->packets.contains(device)) refuse(403, "not in the call");
        // A heartbeat changes nothing in the call. It is checked like the other call commands and
        // answered with an empty object, which tells the client that the call still runs.
        if (action == "call-heartbeat" && !flag(command, "camera")) refuse(400, "heartbeat without camera");
        if (action == "call-end") {
            // Ending it for everyone is its administrator's: the member who started it.
            if (device != group.call->starter) refuse(403, "not the call's administrator");
            group.call.reset();
            // The id is a copy taken from the command, so it is still good after the reset. The
            // branches below test for other actions and do not touch the call that is gone.
            if (mediaRooms) mediaRooms->close(id);
            announce(group, {}, {"calls"});
        }
        if (action == "call-leave") {
            // The call ends with its last participant; the members it still rings for stop ringing.
            group.call->left.insert(device);
            // Members who leave stay in joined, so the call is over once left covers joined. With
            // A and B joined, A leaving keeps it running and B leaving ends it; C, who declines
            // without having joined, has no effect on this. std::includes needs sorted ranges, so
            // both must stay ordered sets.
            if (std::includes(group.call->left.begin(), group.call->left.end(), group.call->joined.begin(),
                              group.call->joined.end())) {
                group.call.reset();
                if (mediaRooms) mediaRooms->close(id);
                announce(group, {}, {"calls"});
            }
            return json::object();
        }
        if (action == "call-join") {
            // The account's first device in the call holds its seat; another one joining beside it
            // is an extra, until it takes the call over.
            const bool back = group.call->left.erase(device) > 0;
            // Joining again after leaving finds the device still in joined, so fresh is false and
            // back alone tells that the seat is to be taken anew.
            const bool fresh = group.call->joined.insert(device).second;
            std::string& held = group.call->seats[device];
            if (fresh || back || held.empty()) {
                held = seat;
                // The account's other devices now see the call running on this one.
                core.announce({device}, {"calls"});
            }
            // With the seat held by s1, a join from s2 leaves it with s1 and is marked additional,
            // while s1 joining again is not.
            const bool extra = held != seat;
            json access;
            if (mediaRooms) {
                // Who administers the call is the relay's record: the member who started it.
                access = mediaRooms->admit(id, device == group.call->starter ? "administrator" : "member", core.now);
            } else {
                // With no media rooms the answer points at the relay's own port on this machine,
                // with a token formed from the call's id.
                access = {{"url", "ws://127.0.0.1:" + std::to_string(core.port) + "/"}, {"token", "salle-" + text(id)}};
            }
            if (extra) access["additional"] = true;
            return access;
        }
        return json::object();
    }
    refuse(400, "unknown action");
}

// The receipts others made of the messages `device` sent.
json State::receiptsFor(const Group& group, const QUuid& device, std::int64_t after, PageBudget& budget) const
{
    // A receipt names its message by sequence alone, so the device's own messages are gathered
    // first. Receipts of messages the group no longer holds therefore drop out.
    std::set<std::int64_t> own;
    for (const auto& message : group.messages) {
        if (message.sender == device) own.insert(message.sequence);
    }
    json out = json::array();
    for (const auto& receipt : group.receipts) {
        if (receipt.serial <= after || receipt.reporter == device || !own.contains(receipt.sequence)) continue;
        json item = {{"serial", receipt.serial}, {"sequence", receipt.sequence}};
        item[receipt.read ? "read" : "received"] = true;
        // Receipts lie in rising serial order, so stopping at the first that does not fit keeps
        // the serial usable as a cursor.
        if (!budget.take(out, std::move(item))) break;
    }
    return out;
}

// Works in two passes, so that one bad or foreign sequence refuses the whole report and no receipt
// is filed. The caller announces the group afterwards.
void State::report(Group& group, const QUuid& device, const json& body, bool read)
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
        // Serials go on from the last receipt: 1 in an empty list, 42 after 41. New receipts must
        // go at the end, or the next serial would repeat an earlier one.
        const std::int64_t serial = group.receipts.empty() ? 1 : group.receipts.back().serial + 1;
        group.receipts.push_back(Receipt{serial, sequence, device, read});
    }
}

void State::schedule(Group& group, const QUuid& device, const json& submission)
{
    const QUuid id = requiredUuid(submission, "id");
    const auto sendAt = integer(submission, "sendAt");
    if (!sendAt || submission.contains("envelope") || !submission.contains("packets") ||
        !flag(submission, "attachment"))
        refuse(400, "bad submission");
    const auto seconds = integer(submission, "seconds");
    if (seconds && !isLifetime(*seconds)) refuse(400, "bad seconds");
    // The fan-out is checked against the members active at submission, and releaseDue later stores
    // it as it stands.
    auto packets = checkedFanOut(submission.at("packets"), id, device, group.active);
    // The lifetime is kept as given, even when absent: store then takes the group's timer as it is
    // at release. A sendAt already past is accepted and falls due at the next release.
    scheduled.push_back(Scheduled{group.id, device, id, *sendAt, seconds, std::move(packets)});
    scheduledChanged = true;
}

// Sends the entries whose time has come and returns how many were stored. An entry is dropped
// unsent if its group no longer exists or its id is already filed or gone, which keeps a message
// from being posted twice.
std::size_t State::releaseDue()
{
    std::size_t released = 0;
    for (auto it = scheduled.begin(); it != scheduled.end();) {
        if (it->sendAt > core.now) {
            ++it;
            continue;
        }
        auto found = groups.find(it->group);
        if (found != groups.end()) {
            try {
                loaded(found->second);
            } catch (const UnreadableRow& error) {
                // It is sent once the group's rows can be read.
                qCWarning(relayLog).noquote() << error.what();
                ++it;
                continue;
            }
        }
        if (found != groups.end() && !found->second.message(it->id) && !found->second.gone.contains(it->id)) {
            touched.insert(it->group);
            // sentAt and the expiry count from the release: an entry due at 100 with 60 seconds,
            // released at 130, expires at 190. Its packets can be moved out because the entry is
            // erased just below.
            store(found->second, it->poster, it->id, std::move(it->packets), it->seconds);
            ++released;
        }
        it = scheduled.erase(it);
        scheduledChanged = true;
    }
    return released;
}

// ----- Routes -----------------------------------------------------------------------------------

void GroupRoutes::installThread(RelayCore& core)
{
    // What expired leaves before anything is answered; scheduled messages fall due on the relay's
    // clock and leave at their time.
    core.beforeEachRequest([this] { state_.removeExpired(); });
    core.whenDue([this] { return state_.releaseDue(); });

    core.route("GET", "/v1/group-thread", [this](Call& call) {
        auto& group = state_.memberGroup(uuidParam(call.request, "group"), call.device);
        call.reply(state_.threadPage(group, call.device, call));
    });
    core.route("POST", "/v1/group-thread", [this](Call& call) {
        auto& group = state_.memberGroup(uuidParam(call.request, "group"), call.device);
        // The group parameter was required just above, so a count of one means that nothing else
        // came in the query; the command itself is in the body.
        if (call.request.params.size() != 1) refuse(400, "commands carry the group alone");
        // The request's digest serves as the seat, which tells an account's devices apart in a
        // call.
        call.reply(state_.threadCommand(group, call.device, parsedBody(call.request),
                                        RelayCore::digestOf(call.request).value_or(std::string())));
    });
    core.route("GET", "/v1/group-receipt", [this](Call& call) {
        auto& group = state_.memberGroup(uuidParam(call.request, "group"), call.device);
        PageBudget budget;
        call.reply(state_.receiptsFor(group, call.device, integerParam(call.request, "after"), budget));
    });
    core.route("POST", "/v1/group-receipt", [this](Call& call) {
        auto& group = state_.memberGroup(uuidParam(call.request, "group"), call.device);
        const std::string read = call.request.get_param_value("read");
        if (read != "0" && read != "1") refuse(400, "bad read");
        state_.report(group, call.device, parsedBody(call.request), read == "1");
        state_.announce(group);
        call.reply(json::object());
    });
    core.route(
        "POST", "/v1/message-validity",
        [this](Call& call) {
            auto& group = state_.memberGroup(uuidParam(call.request, "group"), call.device);
            const json& ids = parsedBody(call.request);
            if (!ids.is_array()) refuse(400, "expected an array of ids");
            json unavailable = json::array();
            for (const auto& value : ids) {
                const auto id = uuidOf(value);
                if (!id) refuse(400, "bad id");
                const auto* message = group.message(*id);
                // Unknown ids count as unavailable, just like deleted and expired messages,
                // whereas one malformed id refuses the whole list.
                if (!message || !state_.isAvailable(*message)) unavailable.push_back(text(*id));
            }
            call.reply({{"unavailable", unavailable}});
        },
        "group");
    core.route(
        "POST", "/v1/scheduled-messages",
        [this](Call& call) {
            auto& group = state_.memberGroup(uuidParam(call.request, "group"), call.device);
            state_.schedule(group, call.device, parsedBody(call.request));
            // The sender's own account alone is told, since the other members learn of the message
            // when it is released.
            core_.announce({call.device}, {"groups"});
            call.reply(json::object());
        },
        "group");
    // A member's own scheduled messages of the group, listed and withdrawn as in a direct
    // conversation.
    core.route(
        "GET", "/v1/scheduled-messages",
        [this](Call& call) {
            const auto& group = state_.memberGroup(uuidParam(call.request, "group"), call.device);
            json out = json::array();
            for (const auto& entry : state_.scheduled)
                if (entry.group == group.id && entry.poster == call.device)
                    out.push_back(json{{"id", text(entry.id)}, {"sendAt", entry.sendAt}, {"state", "pending"}});
            call.reply(out);
        },
        "group");
    core.route(
        "DELETE", "/v1/scheduled-messages",
        [this](Call& call) {
            const auto& group = state_.memberGroup(uuidParam(call.request, "group"), call.device);
            const QUuid id = uuidParam(call.request, "id");
            // Poster and group must match as well as the id, so another member's entry gives the
            // same 404 as one that does not exist.
            const auto removed = std::erase_if(state_.scheduled, [&](const auto& entry) {
                return entry.group == group.id && entry.poster == call.device && entry.id == id;
            });
            if (removed == 0) refuse(404);
            // Raised wherever the scheduled list changes, here as in schedule and releaseDue.
            state_.scheduledChanged = true;
            core_.announce({call.device}, {"groups"});
            call.reply(json::object());
        },
        "group");
}

} // namespace parlume::relay
