/*
 * Keeps call-back requests between two sides and lets each act on them through one POST route,
 * whose "action" picks the step. A request is stored under the id its sender chose, changed in
 * place by later commands and erased when completed or cancelled; a cancellation leaves a record
 * of its own for the callee. Successful commands announce "callbacks" to both sides and answer
 * with the sender's fresh snapshot, built by the same function that serves GET. Refusals leave by
 * exception, so each check has to come before the change it guards.
 */
#include "relay/CallbackRoutes.h"

#include "ParlumeCore/Calls/CallbackRequest.h"
#include "relay/RelayCore.h"

namespace parlume::relay {

namespace {

json recordOf(const CallbackRoutes::Request& request, bool recipientBusy)
{
    json out{{"id", text(request.id)},         {"caller", text(request.caller)},   {"callee", text(request.callee)},
             {"urgency", request.urgency},     {"generation", request.generation}, {"sentAt", request.sentAt},
             {"expiresAt", request.expiresAt}, {"recipientBusy", recipientBusy}};
    // The three fields a reply sets are left out rather than sent as null: none is there before
    // the callee answers, and eta stays absent when the answer gave no time.
    if (request.estimate) out["estimate"] = *request.estimate;
    if (request.replyAt) out["replyAt"] = *request.replyAt;
    if (request.eta) out["eta"] = *request.eta;
    return out;
}

std::string urgencyOf(const json& body)
{
    // The type is tested before get<std::string>(), which would throw the JSON library's own type
    // error on a number or null instead of giving this 400.
    if (!body.contains("urgency") || !body.at("urgency").is_string()) refuse(400, "missing urgency");
    const std::string urgency = body.at("urgency").get<std::string>();
    if (!callbackUrgencyFromRawValue(QString::fromStdString(urgency))) refuse(400, "unknown urgency");
    return urgency;
}

// When a callee who picked one of the fixed delays expects to call: the client sends no time for
// those, only for a time of its own, so the relay reckons it from the moment of the answer. None
// for « Je ne sais pas ».
std::optional<std::int64_t> etaOf(CallbackEstimate estimate, std::int64_t now)
{
    // Counted in seconds: an answer at clock 1000 gives 1300 for under5 and 11800 for threeHours.
    // custom comes here when the client sent no time of its own, and then has none.
    switch (estimate) {
    case CallbackEstimate::under5:
        return now + 5 * 60;
    case CallbackEstimate::ten:
        return now + 10 * 60;
    case CallbackEstimate::thirty:
        return now + 30 * 60;
    case CallbackEstimate::oneHour:
        return now + 60 * 60;
    case CallbackEstimate::threeHours:
        return now + 3 * 60 * 60;
    case CallbackEstimate::unknown:
    case CallbackEstimate::custom:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

CallbackRoutes::CallbackRoutes(RelayCore& core) : core_(core)
{
    core.route("GET", "/v1/callbacks", [this](Call& call) { call.reply(snapshotFor(call.device)); });
    core.route("POST", "/v1/callbacks", [this](Call& call) {
        const json& body = parsedBody(call.request);
        if (!body.is_object() || !body.contains("action") || !body.at("action").is_string())
            refuse(400, "missing action");
        const std::string action = body.at("action").get<std::string>();
        const QUuid id = requiredUuid(body, "id");
        const std::int64_t now = call.relay.now;
        if (action == "send") {
            const QUuid peer = requiredUuid(body, "peer");
            if (peer == call.device) refuse(400, "no call-back from oneself");
            if (requests_.contains(id)) refuse(409, "this request exists");
            // The right side of the assignment is evaluated first, so a refusal from urgencyOf
            // leaves no empty entry behind under this id.
            requests_[id] = Request{id, call.device, peer, urgencyOf(body), 1, now, now + lifetime};
            core_.announce({call.device, peer}, {"callbacks"});
            call.reply(snapshotFor(call.device));
            return;
        }
        const auto found = requests_.find(id);
        if (found == requests_.end()) refuse(404, "no such request");
        Request& request = found->second;
        if (request.caller != call.device && request.callee != call.device) refuse(403, "not a side of it");
        // Copied by value because "complete" and "cancel" erase the entry that `request` refers
        // to, while both sides are still needed for the announcement below.
        const std::vector<QUuid> sides{request.caller, request.callee};
        if (action == "escalate" || action == "set-urgency") {
            if (request.caller != call.device) refuse(403, "only the caller raises it");
            // Throws on a bad urgency before the generation is raised, so a refused command
            // changes nothing.
            request.urgency = urgencyOf(body);
            ++request.generation;
        } else if (action == "reply") {
            if (request.callee != call.device) refuse(403, "only the callee answers");
            if (!body.contains("estimate") || !body.at("estimate").is_string()) refuse(400, "missing estimate");
            const std::string estimateText = body.at("estimate").get<std::string>();
            const std::optional<CallbackEstimate> estimate =
                callbackEstimateFromRawValue(QString::fromStdString(estimateText));
            if (!estimate) refuse(400, "unknown estimate");
            const bool given = body.contains("eta") && body.at("eta").is_number_integer();
            request.estimate = estimateText;
            // An integer time from the client wins over the fixed delay, whatever the estimate.
            // The field is overwritten on each reply, so a later "unknown" without a time clears
            // the one promised earlier.
            request.eta = given ? std::optional(body.at("eta").get<std::int64_t>()) : etaOf(*estimate, now);
            request.replyAt = now;
            ++request.generation;
        } else if (action == "complete") {
            requests_.erase(found);
        } else if (action == "cancel") {
            if (request.caller != call.device) refuse(403, "only the caller withdraws it");
            // Written before the erase, since it reads the caller and callee out of the entry. Its
            // own number, counted up from 1, tells cancellations apart.
            cancellations_.push_back({nextCancellation_++, request.caller, request.callee, id, now});
            requests_.erase(found);
        } else {
            refuse(400, "unknown action");
        }
        core_.announce(sides, {"callbacks"});
        call.reply(snapshotFor(call.device));
    });
    core.route("POST", "/v1/call-probe", [this](Call& call) {
        const json& body = parsedBody(call.request);
        if (!body.is_object() || !body.contains("client") || !body.contains("outcome")) refuse(400, "not a report");
        probes_.push_back(body);
        call.response.status = 204;
    });
}

json CallbackRoutes::snapshotFor(const QUuid& device) const
{
    json incoming = json::array();
    json outgoing = json::array();
    for (const auto& [id, request] : requests_) {
        // Asked about the callee in both lists: in the incoming list that is the reader itself, in
        // the outgoing one the person to be called.
        const bool busy = recipientBusy_ && recipientBusy_(request.callee);
        if (request.callee == device) incoming.push_back(recordOf(request, busy));
        if (request.caller == device) outgoing.push_back(recordOf(request, busy));
    }
    json cancellations = json::array();
    for (const Cancellation& cancellation : cancellations_) {
        // A cancellation made at clock 1000 is listed up to 87399 and left out from 87400 on.
        if (cancellation.callee != device || cancellation.cancelledAt <= core_.now - lifetime) continue;
        cancellations.push_back({{"id", cancellation.id},
                                 {"caller", text(cancellation.caller)},
                                 {"request", text(cancellation.request)},
                                 {"cancelledAt", cancellation.cancelledAt}});
    }
    return {{"incoming", std::move(incoming)},
            {"outgoing", std::move(outgoing)},
            {"canSetUrgency", true},
            {"cancellations", std::move(cancellations)}};
}

} // namespace parlume::relay
