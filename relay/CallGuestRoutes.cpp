/*
 * Lets devices beyond the two sides of a direct call ask to join it, be invited, enter and leave.
 * A POST names an action: "invite" adds a guest that is not joined, "join" lets it in, "keep"
 * renews its stay, and several others take it out again. The calls themselves belong to video_ and
 * are looked up by id each time, so an entry in guests_ can outlast its call and is checked
 * against it before use. Both routes prune first, so that lapsed guests and requests play no part
 * in what follows.
 */
#include "relay/CallGuestRoutes.h"

#include "ParlumeCore/Calls/MediaIdentity.h"
#include "ParlumeCore/Messages/GroupPacket.h"
#include "relay/MediaRooms.h"
#include "relay/RelayCore.h"
#include "relay/VideoRoutes.h"

#include <algorithm>

namespace parlume::relay {

namespace {

// The packet is held as text and parsed again here, so that it goes out as a JSON value and not as
// a quoted string. It must be valid JSON, as the dump made by "invite" is.
json invitationOf(const CallGuestRoutes::Guest& guest)
{
    return json{{"id", text(guest.id)},
                {"call", text(guest.call)},
                {"packet", json::parse(guest.packet)},
                {"camera", guest.camera}};
}

} // namespace

CallGuestRoutes::CallGuestRoutes(RelayCore& core, VideoRoutes& video) : core_(core), video_(video)
{
    core.route("POST", "/v1/call-guests", [this](Call& call) {
        const json& body = parsedBody(call.request);
        // The view points into the parsed body, so what is needed longer is copied to a string.
        // This name hides the function text inside the handler, which is why that one is called by
        // its full name below.
        const auto text = [&](const char* key) {
            if (!body.is_object() || !body.contains(key) || !body.at(key).is_string())
                refuse(400, std::string("missing ") + key);
            return std::string_view(body.at(key).get_ref<const std::string&>());
        };
        const auto uuid = [&](const char* key) {
            const auto id = parseUuidStrict(text(key));
            if (!id) refuse(400, std::string("bad ") + key);
            return *id;
        };
        // Only a missing key counts as none: one that is there with null, another type or a
        // malformed id is refused with 400.
        const auto optionalUuid = [&](const char* key) -> std::optional<QUuid> {
            if (!body.contains(key)) return std::nullopt;
            return uuid(key);
        };
        const std::int64_t now = call.relay.now;
        // Comes before any action, so that a guest whose time has run out gets 410 for a late
        // "keep" and is not revived by it.
        prune(now);
        const std::string action(text("action"));
        // A command about a call this device takes part in.
        const auto ownCall = [&]() {
            // The order of the checks decides the answer: a call that is gone or not accepted yet
            // gives 410, and only then is a device outside it told 403.
            const QUuid id = uuid("call");
            partiesOf(id); // 410 for a call that is gone
            if (!takesPartUnderLock(id, call.device)) refuse(403, "not in this call");
            return id;
        };
        const auto reply = [&] { call.reply(json::object(), 200); };

        // The asker names a device, not a call, so no call is checked here; addToStatus later
        // matches the request to whichever call that device is a side of.
        if (action == "request-join") {
            const QUuid id = uuid("id");
            const QUuid participant = uuid("participant");
            if (participant == call.device) refuse(400, "no call to join with oneself");
            // The same request sent again is taken once.
            const bool known = std::any_of(joinRequests_.begin(), joinRequests_.end(),
                                           [&](const JoinRequest& request) { return request.id == id; });
            // A repeated request keeps its first expiry, though the participant is told again.
            if (!known) joinRequests_.push_back({id, call.device, participant, now + joinRequestLifetime});
            core_.announce({participant}, {"calls"});
            return reply();
        }
        if (action == "decline-join-request") {
            const QUuid id = uuid("id");
            ownCall();
            // A request already gone removes nothing and is answered the same way.
            std::erase_if(joinRequests_, [&](const JoinRequest& request) { return request.id == id; });
            return reply();
        }
        if (action == "invite") {
            const QUuid id = ownCall();
            if (!body.contains("packet") || !body.contains("camera") || !body.at("camera").is_boolean())
                refuse(400, "missing packet or camera");
            // Decoded to check its sender, recipient and id; what is stored is the JSON as it was
            // sent.
            const auto packet = decoded([&] { return Codec<GroupPacket>::decode(body.at("packet")); });
            if (packet.sender != call.device) refuse(403, "the packet is not the inviter's");
            if (!core_.knows(packet.recipient)) refuse(404, "no such device");
            // Only the two sides and joined guests count here. A device that was invited but has
            // not joined passes, and its older invitation is replaced below.
            if (takesPartUnderLock(id, packet.recipient)) refuse(409, "already in this call");
            // The packet's id becomes the invitation's id, by which the other actions find it, so
            // it must not be in use.
            if (guestOf(packet.id) != guests_.end()) refuse(409, "this invitation exists");
            const auto joinRequest = optionalUuid("joinRequest");
            // One invitation per guest and call: a new one takes the place of an older one.
            std::erase_if(guests_,
                          [&](const Guest& guest) { return guest.call == id && guest.guest == packet.recipient; });
            // Starts as not joined, with 0 as the time last kept. prune looks at that time for
            // joined guests alone, so the 0 does not make a new invitation lapse.
            guests_.push_back({packet.id, id, call.device, packet.recipient, body.at("camera").get<bool>(), false, 0,
                               body.at("packet").dump(), joinRequest, optionalUuid("waiting")});
            // The invitation answers the join request, which then no longer shows in any status.
            if (joinRequest)
                std::erase_if(joinRequests_, [&](const JoinRequest& request) { return request.id == *joinRequest; });
            std::vector<QUuid> told = everyoneIn(id);
            // everyoneIn lists joined guests only, so the one just invited is added by hand.
            told.push_back(packet.recipient);
            core_.announce(told, {"calls"});
            return reply();
        }
        if (action == "join" || action == "keep" || action == "leave") {
            const auto found = guestOf(uuid("id"));
            if (found == guests_.end()) refuse(410, "no such invitation");
            if (found->guest != call.device) refuse(403, "not this device's invitation");
            if (!video_.callUnderLock(found->call)) {
                // The call ended without this entry being removed, so it goes now, and the guest
                // learns the same 410 as for an unknown invitation.
                guests_.erase(found);
                refuse(410, "the call is over");
            }
            // Copied because "leave" erases the entry and `found` is then no longer valid.
            const QUuid id = found->call;
            if (action == "leave") {
                // Erased before the announcement, so the guest that leaves is not among those
                // told.
                guests_.erase(found);
                core_.announce(everyoneIn(id), {"calls"});
                return reply();
            }
            if (action == "keep") {
                if (!found->joined) refuse(409, "not joined");
                // Moves the start of the guest's lifetime to now. Nobody is told, since nothing
                // visible to the others changed.
                found->keptAt = now;
                return reply();
            }
            // A guest already joined may join again: its time is renewed and it gets a new access.
            found->joined = true;
            found->keptAt = now;
            core_.announce(everyoneIn(id), {"calls"});
            if (mediaRooms_) {
                // The access names the call's administrator (its caller) for the guest: no one in
                // the room says who allows saving the notes, and the guest's device has no record
                // of the call to tell.
                json access = mediaRooms_->admit(id, "guest", now);
                // The call can be dereferenced without a test because one that is gone was refused
                // above.
                access["administrator"] = parlume::mediaIdentity(id, video_.callUnderLock(id)->caller).toStdString();
                call.reply(access);
                return;
            }
            // The token names the room, the device and its role: the room takes who a
            // participant is from the token alone.
            call.reply(json{{"url", "ws://127.0.0.1:" + std::to_string(call.relay.port)},
                            {"token", parlume::relay::text(id) + ":" + parlume::relay::text(call.device) + ":guest"}});
            return;
        }
        if (action == "remove") {
            const auto found = guestOf(uuid("id"));
            if (found == guests_.end()) return reply(); // gone already
            // Anyone in the call may remove another guest, joined or only invited, but a guest
            // gives up its own place with "leave".
            if (!takesPartUnderLock(found->call, call.device) || found->guest == call.device)
                refuse(403, "not a participant of this call");
            // A copy, since the call and the guest are still needed after the erase. The removed
            // guest is no longer in everyoneIn and is added to those told.
            const Guest gone = *found;
            guests_.erase(found);
            std::vector<QUuid> told = everyoneIn(gone.call);
            told.push_back(gone.guest);
            core_.announce(told, {"calls"});
            return reply();
        }
        if (action == "exclude") {
            const QUuid id = ownCall();
            const std::string participant(text("participant"));
            // ownCall lets joined guests through as well, so the two sides are looked up again to
            // keep guests from excluding each other.
            const auto parties = partiesOf(id);
            if (std::find(parties.begin(), parties.end(), call.device) == parties.end())
                refuse(403, "only a side of the call excludes");
            // Named by its account, its entry or, as the room knows it, its media identity.
            std::erase_if(guests_, [&](const Guest& guest) {
                return guest.call == id && (parlume::relay::text(guest.guest) == participant ||
                                            parlume::relay::text(guest.id) == participant ||
                                            parlume::mediaIdentity(id, guest.id).toStdString() == participant);
            });
            core_.announce(everyoneIn(id), {"calls"});
            return reply();
        }
        if (action == "takeover") {
            // The account's call moves to the device asking: a guest has no side to move.
            const std::string seat = RelayCore::digestOf(call.request).value_or(std::string());
            // The group handler, when set, is asked first. If it does not take the call, the id is
            // treated as a direct call, and ownCall answers for one that does not exist.
            if (groupTakeOver_ && groupTakeOver_(uuid("call"), call.device, seat)) return reply();
            const QUuid id = ownCall();
            if (!video_.takeSeatUnderLock(id, call.device, seat)) refuse(403, "only a side of the call takes it over");
            return reply();
        }
        if (action == "allow-notes-export") {
            // Only the call's administrator (a direct call's caller, a group call's starter, as the
            // rooms name them) lets everyone save; the rooms then say so in every access they give
            // for the call.
            if (const auto starter = groupAdministrator_ ? groupAdministrator_(uuid("call")) : std::nullopt) {
                if (*starter != call.device) refuse(403, "only the call's administrator allows saving the notes");
                if (mediaRooms_) mediaRooms_->allowNotesExport(uuid("call"));
                return reply();
            }
            // Reached when no group starter was found for the id, which is then taken as a direct
            // call. ownCall has made sure that the call exists, so it is dereferenced below
            // without a test.
            const QUuid id = ownCall();
            if (video_.callUnderLock(id)->caller != call.device)
                refuse(403, "only the call's administrator allows saving the notes");
            if (mediaRooms_) mediaRooms_->allowNotesExport(id);
            return reply();
        }
        if (action == "end-call") {
            // Only the call's administrator (its caller, as the rooms name it) ends it for all.
            const QUuid id = ownCall();
            // Listed before the call ends: everyoneIn finds the caller and the callee through
            // video_ and would miss them afterwards.
            const std::vector<QUuid> told = everyoneIn(id);
            if (!video_.endCallUnderLock(id, call.device)) refuse(403, "only the call's administrator ends it");
            // Invitations still ringing go as well as joined guests.
            std::erase_if(guests_, [&](const Guest& guest) { return guest.call == id; });
            core_.announce(told, {"calls"});
            return reply();
        }
        if (action == "leave-call") {
            // A guest gives its place up; a side's leave is its absence from the room.
            const QUuid id = ownCall();
            // Taken before the erase, so the guest that leaves is told too. For a side of the call
            // nothing is erased and only the announcement goes out.
            const std::vector<QUuid> told = everyoneIn(id);
            std::erase_if(guests_, [&](const Guest& guest) { return guest.call == id && guest.guest == call.device; });
            core_.announce(told, {"calls"});
            return reply();
        }
        refuse(400, "unknown action");
    });

    core.route("GET", "/v1/call-guests", [this](Call& call) {
        prune(call.relay.now);
        if (!call.request.has_param("call")) {
            json list = json::array();
            for (const Guest& guest : guests_) {
                // An invitation whose call is over may still be held, so it is left out here by
                // looking up the call.
                if (guest.guest == call.device && !guest.joined && video_.callUnderLock(guest.call))
                    list.push_back(invitationOf(guest));
            }
            call.reply(list);
            return;
        }
        const QUuid id = uuidParam(call.request, "call");
        // Called before the membership test for the same order of answers as in ownCall: 410 for
        // no such call, then 403.
        const auto parties = partiesOf(id);
        if (!takesPartUnderLock(id, call.device)) refuse(403, "not in this call");
        json guests = json::array();
        for (const Guest& guest : guests_) {
            // Invited guests are listed with the joined ones; "joined" tells them apart.
            if (guest.call != id) continue;
            guests.push_back({{"id", text(guest.id)},
                              {"inviter", text(guest.inviter)},
                              {"guest", text(guest.guest)},
                              {"joined", guest.joined}});
        }
        json members = json::array();
        for (const QUuid& party : parties)
            members.push_back(text(party));
        // The same test as "exclude" makes, so the answer tells a client beforehand whether that
        // action is open to it.
        const bool side = std::find(parties.begin(), parties.end(), call.device) != parties.end();
        call.reply(json{{"guests", guests}, {"members", members}, {"canExclude", side}});
    });
}

// Refuses the request when the call is gone or not accepted, so it belongs in request handlers
// only. Code that must go on without a call asks video_ itself.
std::vector<QUuid> CallGuestRoutes::partiesOf(const QUuid& call) const
{
    const VideoRoutes::DirectCall* found = video_.callUnderLock(call);
    if (!found || !found->accepted) refuse(410, "no such call");
    return {found->caller, found->callee};
}

// Never refuses: a call not yet accepted still gives its two sides, and one that is gone gives
// just the joined guests left under its id.
std::vector<QUuid> CallGuestRoutes::everyoneIn(const QUuid& call) const
{
    std::vector<QUuid> out;
    if (const VideoRoutes::DirectCall* found = video_.callUnderLock(call)) out = {found->caller, found->callee};
    for (const Guest& guest : guests_) {
        if (guest.call == call && guest.joined) out.push_back(guest.guest);
    }
    return out;
}

// An invitation alone does not make a device a participant; it must have joined.
bool CallGuestRoutes::takesPartUnderLock(const QUuid& call, const QUuid& device) const
{
    const VideoRoutes::DirectCall* found = video_.callUnderLock(call);
    if (!found || !found->accepted) return false;
    if (found->caller == device || found->callee == device) return true;
    return std::any_of(guests_.begin(), guests_.end(),
                       [&](const Guest& guest) { return guest.call == call && guest.guest == device && guest.joined; });
}

std::optional<std::string> CallGuestRoutes::invitationPhaseUnderLock(const QUuid& id) const
{
    const auto found = std::find_if(guests_.begin(), guests_.end(), [&](const Guest& guest) { return guest.id == id; });
    if (found == guests_.end()) return std::nullopt;
    // Tested before the call is looked up, so a joined guest reads "answered" even when the call
    // has ended since.
    if (found->joined) return "answered";
    return video_.callUnderLock(found->call) ? "ringing" : "ended";
}

// Adds to `answer` only what applies to the device: "guestRings" when something rings, "guests"
// whenever asked for, even as an empty list, and "joinRequests" for an accepted call with requests
// to either of its sides.
void CallGuestRoutes::addToStatus(const QUuid& device, std::optional<QUuid> call, bool guests, json& answer) const
{
    json rings = json::array();
    for (const Guest& guest : guests_) {
        if (guest.guest == device && !guest.joined && video_.callUnderLock(guest.call))
            rings.push_back(invitationOf(guest));
    }
    if (!rings.empty()) answer["guestRings"] = rings;
    if (guests) answer["guests"] = rings;
    if (!call) return;
    const VideoRoutes::DirectCall* running = video_.callUnderLock(*call);
    if (!running || !running->accepted) return;
    json requests = json::array();
    for (const JoinRequest& request : joinRequests_) {
        // Expiry is tested here because this method does not prune. A request whose expiry equals
        // the present time still counts, as it does in prune.
        if ((request.participant == running->caller || request.participant == running->callee) &&
            request.expires >= core_.now)
            requests.push_back(
                {{"id", text(request.id)}, {"requester", text(request.requester)}, {"expires", request.expires}});
    }
    if (!requests.empty()) answer["joinRequests"] = requests;
}

json CallGuestRoutes::friendsCallsUnderLock(const QUuid& reader, const std::function<bool(QUuid)>& isFriend) const
{
    json out = json::array();
    for (const auto& [id, call] : video_.callsUnderLock()) {
        // Calls not yet accepted are not shown to friends, nor those the reader is already in.
        if (!call.accepted || takesPartUnderLock(id, reader)) continue;
        // Each side is looked at on its own: when the reader is a friend of both, the call is
        // listed twice, once under each of them.
        for (const QUuid& party : {call.caller, call.callee}) {
            if (!isFriend(party)) continue;
            const QUuid other = party == call.caller ? call.callee : call.caller;
            // Only a request to this very side counts, so of two entries for one call one can read
            // as asked and the other not.
            const bool asked = std::any_of(joinRequests_.begin(), joinRequests_.end(), [&](const JoinRequest& request) {
                return request.requester == reader && request.participant == party;
            });
            out.push_back({{"peer", text(party)},
                           {"camera", call.camera},
                           {"with", json::array({{{"peer", text(other)}, {"name", ""}}})},
                           {"canRequestJoin", true},
                           {"joinRequested", asked}});
        }
    }
    return out;
}

void CallGuestRoutes::prune(std::int64_t now)
{
    // Were guestLifetime 30, a guest last kept at 100 would stay at 130 and go at 131. Invitations
    // not yet joined do not lapse here.
    std::erase_if(guests_, [&](const Guest& guest) { return guest.joined && guest.keptAt + guestLifetime < now; });
    std::erase_if(joinRequests_, [&](const JoinRequest& request) { return request.expires < now; });
}

// Gives the end of guests_ for an unknown id. As guests_ is a vector, adding or erasing an entry
// can invalidate the result, so callers copy what they need first.
std::vector<CallGuestRoutes::Guest>::iterator CallGuestRoutes::guestOf(const QUuid& id)
{
    return std::find_if(guests_.begin(), guests_.end(), [&](const Guest& guest) { return guest.id == id; });
}

} // namespace parlume::relay
