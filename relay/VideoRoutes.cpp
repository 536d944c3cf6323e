/*
 * Keeps the direct calls between two devices in calls_ and serves them over two routes. The POST
 * route changes a call's state by action, from start through accept and join to decline or end,
 * and announces "calls" to the devices concerned, which can then read the new state through the
 * GET route. GET answers a watch on one call, a question about the other side's activity, or the
 * device's whole status, and may hold the request until there is news. Media rooms, guests and
 * group calls are optional collaborators, tested for presence before use. The methods at the end
 * work on the same calls_ for code outside the routes.
 */
#include "relay/VideoRoutes.h"

#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "relay/CallGuestRoutes.h"
#include "relay/MediaRooms.h"
#include "relay/RelayCore.h"

#include <algorithm>

namespace parlume::relay {

namespace {

// The view of a call that clients get. The envelope is kept as text and parsed again here, so it
// appears as nested JSON and not as a quoted string. Seats and last-seen times are left out.
json recordOf(const VideoRoutes::DirectCall& call)
{
    return json{{"id", text(call.id)},
                {"caller", text(call.caller)},
                {"callee", text(call.callee)},
                {"state", call.accepted ? "accepted" : "ringing"},
                {"envelope", json::parse(call.envelope)},
                {"camera", call.camera},
                {"startedAt", call.startedAt}};
}

} // namespace

VideoRoutes::VideoRoutes(RelayCore& core) : core_(core)
{
    // The call a device is busy with: the one it names as current, else its accepted one, else
    // the first that rings.
    const auto callOf = [this](const QUuid& device, std::optional<QUuid> current = std::nullopt) -> const DirectCall* {
        // A named call counts only when the device is one of its sides. Otherwise the search goes
        // on as if none had been named.
        if (current) {
            const auto found = calls_.find(*current);
            if (found != calls_.end() && (found->second.caller == device || found->second.callee == device))
                return &found->second;
        }
        // Comes before the loop because a callee in an accepted call may have another one ringing,
        // and the loop alone could return that one first.
        if (const DirectCall* accepted = acceptedCallUnderLock(device)) return accepted;
        for (const auto& [id, call] : calls_) {
            if (call.caller == device || call.callee == device) return &call;
        }
        return nullptr;
    };
    // The call named by a command, with the caller as one of its two sides.
    const auto partyCall = [this](parlume::relay::Call& request, const json& body) -> DirectCall& {
        // The reference returned points into calls_, so accept and presence change the stored call
        // through it. It must not be used once that call is erased.
        const QUuid id = requiredUuid(body, "id");
        const auto found = calls_.find(id);
        if (found == calls_.end()) refuse(410, "no such call");
        if (found->second.caller != request.device && found->second.callee != request.device)
            refuse(403, "not a party of this call");
        return found->second;
    };

    core.route("POST", "/v1/video", [this, callOf, partyCall](parlume::relay::Call& request) {
        // The seat tells apart the devices of one account that act as the same side of a call. It
        // is empty when the request yields no digest.
        const std::string seat = RelayCore::digestOf(request.request).value_or(std::string());
        const json& body = parsedBody(request.request);
        if (!body.is_object() || !body.contains("action") || !body.at("action").is_string())
            refuse(400, "missing action");
        if (!core_.callsOffered) refuse(503, "calls unavailable");
        const std::string action = body.at("action").get<std::string>();
        if (action == "start") {
            if (!body.contains("envelope") || !body.contains("camera") || !body.at("camera").is_boolean())
                refuse(400, "missing envelope or camera");
            const auto envelope = decoded([&] { return Codec<MessageEnvelope>::decode(body.at("envelope")); });
            if (envelope.sender != request.device) refuse(403, "the envelope is not the caller's");
            if (envelope.recipient == request.device) refuse(400, "no call with oneself");
            if (!core_.knows(envelope.recipient)) refuse(404, "no such device");
            // The call takes its id from the caller's envelope, so a repeated id has to be refused
            // here: the assignment below would replace the existing call.
            if (calls_.contains(envelope.id)) refuse(409, "this call exists");
            // A callee in an accepted call hears the new one waiting; one that already rings is busy.
            const DirectCall* calleeCall = callOf(envelope.recipient);
            // The two sides are judged differently. The caller may have no call at all, ringing or
            // accepted. If B is in an accepted call with A, C may still ring B, but while A's call
            // to B only rings, C gets 409.
            if (callOf(request.device) || (calleeCall && !calleeCall->accepted)) refuse(409, "already in a call");
            DirectCall call{envelope.id,
                            request.device,
                            envelope.recipient,
                            false,
                            body.at("camera").get<bool>(),
                            request.relay.now,
                            body.at("envelope").dump(),
                            seat,
                            {}};
            call.callerSeenAt = request.relay.now;
            calls_[call.id] = call;
            // The room opens while the call still rings, though join admits nobody before the call
            // is accepted.
            if (mediaRooms_) mediaRooms_->open(call.id);
            core_.announce({call.caller, call.callee}, {"calls"});
            request.reply(recordOf(call));
            return;
        }
        if (action == "accept") {
            DirectCall& call = partyCall(request, body);
            if (call.callee != request.device) refuse(403, "only the callee accepts");
            call.accepted = true;
            // Records which of the callee's seats holds the call. Join and the status compare
            // later requests with it.
            call.calleeSeat = seat;
            call.calleeSeenAt = request.relay.now;
            core_.announce({call.caller, call.callee}, {"calls"});
            if (runningCallChanged_) runningCallChanged_(call);
            request.reply(recordOf(call));
            return;
        }
        if (action == "decline" || action == "end") {
            // A copy, not a reference: the erase on the next line destroys the stored call, while
            // its id, sides and accepted flag are needed afterwards.
            const DirectCall call = partyCall(request, body);
            calls_.erase(call.id);
            if (mediaRooms_) mediaRooms_->close(call.id);
            core_.announce({call.caller, call.callee}, {"calls"});
            // Called after the erase, so the callback finds the call gone from calls_. A call that
            // never got past ringing is not reported, as its start was not reported either.
            if (call.accepted && runningCallChanged_) runningCallChanged_(call);
            request.reply(json::object());
            return;
        }
        if (action == "presence") {
            DirectCall& call = partyCall(request, body);
            call.seenAtOf(request.device) = request.relay.now;
            request.reply(json::object());
            return;
        }
        if (action == "propose-merge" || action == "dismiss-merge") {
            // A participant asks the host of its running call to take the caller waiting on its
            // side into that call; the host's status lists it until answered or gone.
            const DirectCall& waiting = partyCall(request, body);
            const QUuid ongoing = requiredUuid(body, "previous");
            const auto running = calls_.find(ongoing);
            if (running == calls_.end()) refuse(410, "no such call");
            const QUuid host = running->second.caller;
            const auto same = [&](const MergeProposal& p) { return p.waiting == waiting.id && p.ongoing == ongoing; };
            if (action == "dismiss-merge") {
                if (request.device != host) refuse(403, "not the host of this call");
                std::erase_if(proposals_, same);
            } else {
                if (running->second.caller != request.device && running->second.callee != request.device)
                    refuse(403, "not a party of this call");
                // Asking again adds no second entry but announces again. Example: A hosts a call
                // with B while C rings B. B sends C's call as "id" and A's as "previous", and the
                // entry names C as caller and B as the one who asked.
                if (std::none_of(proposals_.begin(), proposals_.end(), same))
                    proposals_.push_back({waiting.id, ongoing, waiting.caller, request.device});
                core_.announce({host}, {"calls"});
            }
            request.reply(json::object());
            return;
        }
        if (action == "join" || action == "join-extra") {
            const DirectCall& call = partyCall(request, body);
            if (!call.accepted) refuse(409, "the call still rings");
            // A device of the account beside the one holding the call joins as an extra.
            const std::string& held = call.seatOf(request.device);
            // If the callee accepted on seat X, a join from X is the main one and a join from Y is
            // an extra, even with the plain "join" action. An empty held seat makes nobody an
            // extra.
            const bool extra = action == "join-extra" || (!held.empty() && held != seat);
            json access;
            if (mediaRooms_) {
                access = mediaRooms_->admit(call.id, request.device == call.caller ? "administrator" : "member",
                                            request.relay.now);
            } else {
                // Without media rooms the answer points at the relay's own port on the loopback
                // interface, which a client on another machine cannot reach.
                access = json{{"url", "ws://127.0.0.1:" + std::to_string(request.relay.port)},
                              {"token", text(call.id) + ":" + text(request.device)}};
            }
            if (extra) access["additional"] = true;
            request.reply(access);
            return;
        }
        refuse(400, "unknown action");
    });

    core.route("GET", "/v1/video", [this, callOf](parlume::relay::Call& request) {
        const HttpRequest& req = request.request;
        if (req.has_param("watch")) {
            const QUuid id = uuidParam(req, "watch");
            // A function and not a value, because the phase must be worked out anew each time the
            // hold tests it and once more for the answer. An id found nowhere reads as "ended",
            // whether the call is over or never existed.
            const auto phase = [&]() -> std::string {
                const auto found = calls_.find(id);
                if (found != calls_.end()) return found->second.accepted ? "answered" : "ringing";
                // A guest's invitation rings under its own id.
                if (guests_) {
                    if (auto invitation = guests_->invitationPhaseUnderLock(id)) return *invitation;
                }
                return "ended";
            };
            // With instant=1 the present phase is given at once. The answer after a hold can still
            // be "ringing", when the hold ran out first.
            if (req.get_param_value("instant") != "1") core_.hold(request, [&] { return phase() != "ringing"; });
            request.reply(json{{"phase", phase()}});
            return;
        }
        if (req.has_param("peerActivity")) {
            const QUuid id = uuidParam(req, "peerActivity");
            const auto found = calls_.find(id);
            if (found == calls_.end()) refuse(410, "no such call");
            DirectCall& call = found->second;
            // Only a side of the call learns whether the other one is still there.
            if (call.caller != request.device && call.callee != request.device) refuse(403, "not a party of this call");
            json answer = json::object();
            // While the call rings the answer stays an empty object, so a missing field means "not
            // known yet" and not "inactive".
            if (call.accepted) {
                const QUuid other = request.device == call.caller ? call.callee : call.caller;
                answer["otherParticipantActive"] = request.relay.now - call.seenAtOf(other) <= activeSeconds;
            }
            request.reply(answer);
            return;
        }
        // Placed after watch and peerActivity, which are therefore answered even when calls are
        // not offered. The status reports this as a normal reply, where the POST route refuses
        // with 503.
        if (!core_.callsOffered) {
            request.reply(json{{"available", false}});
            return;
        }
        const bool current = req.has_param("current");
        std::optional<QUuid> named;
        if (current) named = uuidParam(req, "current");
        const std::string seat = RelayCore::digestOf(req).value_or(std::string());
        // A device that names its current call is never held here and gets its status at once.
        if (!current && req.get_param_value("wait") == "1" && req.has_param("hold"))
            // A group call ringing for the device is news as much as a direct one: held for it,
            // a device without its event stream heard of the ring only once the hold ran out.
            core_.hold(request, [&] {
                return callOf(request.device) != nullptr ||
                       (ongoingGroup_ && ongoingGroup_(request.device, seat).has_value()) ||
                       (groupRings_ && !groupRings_(request.device).empty());
            });
        json answer{{"available", true}};
        // A guest names the call of the two it joined: busy with it, a direct call that rings for
        // the guest waits as the incoming one.
        const DirectCall* namedCall = named ? callUnderLock(*named) : nullptr;
        const bool inOtherCall =
            namedCall && namedCall->caller != request.device && namedCall->callee != request.device;
        // A device in a group call names it: no direct call is its own then but an answered one, and
        // a direct call that rings for it waits as the incoming one.
        const bool inGroupCall = named && !namedCall;
        // Example: guest G names the call of A and B while C rings G. G has no accepted call, so
        // busy is null and C's call is listed below as "incoming". Through callOf it would have
        // become G's own call.
        const DirectCall* busy =
            inOtherCall || inGroupCall ? acceptedCallUnderLock(request.device) : callOf(request.device, named);
        // A call held by another seat of the account is given as "ongoing" instead of "call". An
        // empty seat does not count as elsewhere.
        const bool elsewhere = busy && !busy->seatOf(request.device).empty() && busy->seatOf(request.device) != seat;
        if (busy) answer[elsewhere ? "ongoing" : "call"] = recordOf(*busy);
        if (groupRings_) answer["groupRings"] = groupRings_(request.device);
        if (ongoingGroup_) {
            if (auto group = ongoingGroup_(request.device, seat)) answer["ongoingGroup"] = std::move(*group);
        }
        for (const auto& [id, call] : calls_) {
            // Comparing addresses works because busy points into calls_ as well. Calls the device
            // placed itself are skipped, and the first match alone is reported.
            if (&call != busy && call.callee == request.device && !call.accepted) {
                answer["incoming"] = recordOf(call);
                break;
            }
        }
        if (busy && busy->accepted && busy->caller == request.device) {
            json proposals = json::array();
            for (const MergeProposal& p : proposals_) {
                // Leaves out proposals whose waiting call has been declined or ended since they
                // were made.
                if (p.ongoing == busy->id && calls_.contains(p.waiting))
                    proposals.push_back(
                        {{"waiting", text(p.waiting)}, {"caller", text(p.caller)}, {"askedBy", text(p.askedBy)}});
            }
            if (!proposals.empty()) answer["proposals"] = proposals;
        }
        const bool guests = req.get_param_value("guests") == "1";
        if (guests) answer["waiting"] = true;
        if (guests_)
            guests_->addToStatus(request.device, busy ? std::optional(busy->id) : std::nullopt, guests, answer);
        request.reply(answer);
    });
}

// Null when there is no such call. The pointer goes into calls_ and is good only until that call
// is erased.
const VideoRoutes::DirectCall* VideoRoutes::callUnderLock(const QUuid& id) const
{
    const auto found = calls_.find(id);
    return found == calls_.end() ? nullptr : &found->second;
}

const VideoRoutes::DirectCall* VideoRoutes::acceptedCallUnderLock(const QUuid& device) const
{
    for (const auto& [id, call] : calls_) {
        if (call.accepted && (call.caller == device || call.callee == device)) return &call;
    }
    return nullptr;
}

// Ends a call on behalf of its caller; for the callee or an unknown id it changes nothing and
// returns false. The steps match those of the "end" action: copy, erase, close the room, announce,
// then report a call that was accepted.
bool VideoRoutes::endCallUnderLock(const QUuid& id, const QUuid& device)
{
    const auto found = calls_.find(id);
    if (found == calls_.end() || found->second.caller != device) return false;
    const DirectCall call = found->second;
    calls_.erase(found);
    if (mediaRooms_) mediaRooms_->close(call.id);
    core_.announce({call.caller, call.callee}, {"calls"});
    if (call.accepted && runningCallChanged_) runningCallChanged_(call);
    return true;
}

// Moves one side of an accepted call to another seat. From then on the new seat sees it as "call",
// while the former one sees "ongoing" and would join as an extra. A ringing call is refused, as
// accepting is what gives the callee its seat.
bool VideoRoutes::takeSeatUnderLock(const QUuid& id, const QUuid& device, const std::string& seat)
{
    const auto found = calls_.find(id);
    if (found == calls_.end() || !found->second.accepted) return false;
    DirectCall& call = found->second;
    if (call.caller != device && call.callee != device) return false;
    call.seatOf(device) = seat;
    core_.announce({call.caller, call.callee}, {"calls"});
    return true;
}

} // namespace parlume::relay
