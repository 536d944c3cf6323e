// The direct routes besides messages: the health probe, missed calls, the validity query and
// scheduled messages.

#include "relay/DirectRoutes.h"

#include "relay/RelayCore.h"

#include <algorithm>

namespace parlume::relay {

using State = DirectRoutes::State;

// Registers three routes on the core: the probe, which is open and reads no state, and two that
// answer from state_ for the calling device and the peer named in its request.
void DirectRoutes::installSmallPaths(RelayCore& core)
{
    core.route(
        "GET", "/healthz",
        [](Call& call) {
            call.reply({{"status", "ok"}});
        },
        {}, RelayCore::Access::open);

    core.route("GET", "/v1/missed-calls", [this](Call& call) {
        const QUuid peer = peerOf(call);
        call.reply(state_.missedCallsOf(call.device, peer));
    });

    core.route(
        "POST", "/v1/message-validity",
        [this](Call& call) {
            const QUuid peer = peerOf(call);
            const auto ids = decoded([&] { return Codec<std::vector<QUuid>>::decode(parsedBody(call.request)); });
            auto& c = state_.conversation(call.device, peer);
            json unavailable = json::array();
            // An id that is not found and one whose message is no longer visible are answered
            // alike. The answer keeps the order asked: for ids A, B, A with only B visible it is
            // A, A, and an empty list gives an empty array.
            for (const auto& id : ids) {
                const State::Message* message = state_.findMessage(c, id);
                if (!message || !state_.visible(*message)) unavailable.push_back(Codec<QUuid>::encode(id));
            }
            call.reply({{"unavailable", unavailable}});
        },
        "peer");
}

// The three routes share state_.scheduled, one list for all devices, so each has to match the
// owner and the peer itself. A route that changes the list also sets scheduledChanged, without
// which rows() does not write it out.
void DirectRoutes::installScheduled(RelayCore& core)
{
    const std::string path = "/v1/scheduled-messages";
    core.route(
        "POST", path,
        [this](Call& call) {
            const QUuid peer = peerOf(call);
            const json& body = parsedBody(call.request);
            State::Scheduled entry;
            entry.owner = call.device;
            entry.peer = peer;
            entry.id = decoded([&] { return required<QUuid>(body, "id"); });
            entry.sendAt = decoded([&] { return required<std::int64_t>(body, "sendAt"); });
            entry.lifetime = decoded([&] { return optional<MessageLifetime>(body, "seconds"); });
            entry.envelope = decoded([&] { return required<MessageEnvelope>(body, "envelope"); });
            // A direct message carries its envelope and nothing of a group message.
            if (body.contains("packets") || body.contains("attachment") || body.contains("voiceNotifications"))
                refuse(400);
            // The listing and the delete go by entry.id while the envelope carries an id of its
            // own, so the two must agree, as must the recipient and the peer.
            if (entry.envelope.id != entry.id || entry.envelope.recipient != peer) refuse(400);
            if (entry.envelope.sender != call.device) refuse(403);
            // An id kept from an earlier run is in the store only: taken() looks there too.
            if (state_.taken(entry.id) || std::any_of(state_.scheduled.begin(), state_.scheduled.end(),
                                                      [&](const auto& other) { return other.id == entry.id; }))
                refuse(409);
            // Reached only after every check has passed, so a refused post leaves the list as it
            // was. The entry is moved from here and must not be read below.
            state_.scheduled.push_back(std::move(entry));
            state_.scheduledChanged = true;
            core_.announce({call.device}, {"messages"});
            // Comes after the push, so that the new entry is already in the list when due ones are
            // looked for.
            state_.releaseDue();
            call.reply(json::object(), 201);
        },
        "peer");

    core.route(
        "GET", path,
        [this](Call& call) {
            const QUuid peer = peerOf(call);
            json out = json::array();
            for (const auto& entry : state_.scheduled) {
                if (entry.owner != call.device || entry.peer != peer) continue;
                // The envelope and the lifetime are left out of the listing.
                out.push_back(json{{"id", Codec<QUuid>::encode(entry.id)},
                                   {"sendAt", entry.sendAt},
                                   {"state", rawValue(entry.state).toStdString()}});
            }
            call.reply(out);
        },
        "peer");

    core.route(
        "DELETE", path,
        [this](Call& call) {
            const QUuid peer = peerOf(call);
            const QUuid id = uuidParam(call.request, "id");
            // All three must match: an id scheduled by another device, or for another peer, gets
            // the same 404 as an unknown one.
            const auto removed = std::erase_if(state_.scheduled, [&](const State::Scheduled& entry) {
                return entry.owner == call.device && entry.peer == peer && entry.id == id;
            });
            // Refused before the flag is set, so a delete that matched nothing causes no write and
            // no announcement.
            if (removed == 0) refuse(404);
            state_.scheduledChanged = true;
            core_.announce({call.device}, {"messages"});
            call.reply(json::object());
        },
        "peer");
}

} // namespace parlume::relay
