/*
 * Serves the shared appearance of conversations from memory on a loopback relay, for tests that
 * store, read back or falsify it. Each request passes through one wrapper that takes the lock,
 * turns the bearer token into the calling device and runs a State handler. The handlers resolve
 * the conversation first, then replace or look up its revision, and leave early by throwing a
 * Refusal that the wrapper turns into a status. The public methods reach the same State under the
 * same mutex, so a test can prepare or inspect it while the server runs.
 */
#include "support/AppearanceRelay.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Messages/GroupPacket.h"

#include <httplib.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace parlume::testing {

using nlohmann::json;

namespace {

// Carries the HTTP status of a rejected request out of any depth of a handler; it is caught in the
// route wrapper.
struct Refusal {
    int status;
};

[[noreturn]] void refuse(int status)
{
    throw Refusal{status};
}

std::string text(const QUuid& id)
{
    return uuidText(id).toStdString();
}

// Sorts the two ids so that both devices reach the same entry: directKey(a, b) equals directKey(b,
// a). The references std::minmax returns stay valid because a and b are named parameters.
std::string directKey(const QUuid& a, const QUuid& b)
{
    const auto [low, high] = std::minmax(a, b);
    return "peer:" + text(low) + ":" + text(high);
}

} // namespace

struct AppearanceRelay::State {
    struct Revision {
        QUuid id;
        std::vector<json> packets; // in the order they came
        // Maps a recipient to its packet's index in `packets`, so the list must not be reordered
        // or shortened on its own.
        std::map<QUuid, std::size_t> byRecipient;
    };
    // Where a request points: the conversation's key and who may hold a box there.
    struct Conversation {
        std::string key;
        std::set<QUuid> participants;
    };

    mutable std::mutex mutex;
    // Bearer token to device id.
    std::map<std::string, QUuid> devices;
    std::map<QUuid, std::vector<QUuid>> groupMembers;
    std::map<std::string, Revision> revisions;
    // Packets that get() hands out by calling device, in place of the stored ones and for
    // whichever conversation is asked for.
    std::map<QUuid, json> substitutes;

    Conversation conversationOf(const httplib::Request& req, const QUuid& caller) const
    {
        const bool peer = req.has_param("peer");
        // The two flags are equal when both parameters are given or neither is, so this demands
        // exactly one. The count check below also refuses a repeated one, such as two "peer"
        // values.
        if (peer == req.has_param("group")) refuse(400);
        const char* name = peer ? "peer" : "group";
        if (req.get_param_value_count(name) != 1) refuse(400);
        const auto id = parseUuidStrict(std::string_view(req.get_param_value(name)));
        if (!id) refuse(400);
        if (peer) {
            if (*id == caller) refuse(400);
            return {directKey(caller, *id), {caller, *id}};
        }
        const auto members = groupMembers.find(*id);
        // An unknown group is told apart from one the caller is not in: 404 here, 403 below.
        if (members == groupMembers.end()) refuse(404);
        std::set<QUuid> participants(members->second.begin(), members->second.end());
        if (!participants.contains(caller)) refuse(403);
        return {"group:" + text(*id), std::move(participants)};
    }

    // Builds the new revision in a local value and stores it only after every packet has passed,
    // so a refusal halfway through leaves the previous revision in place.
    void put(const QUuid& caller, const httplib::Request& req, httplib::Response& res)
    {
        const Conversation conversation = conversationOf(req, caller);
        if (req.has_param("after") || req.get_header_value("Content-Type") != "application/json") refuse(400);
        std::vector<GroupPacket> packets;
        try {
            packets = decodeJson<std::vector<GroupPacket>>(QByteArrayView(req.body.data(), qsizetype(req.body.size())));
        } catch (const DecodingError&) {
            refuse(400);
        }
        if (packets.empty()) refuse(400);
        Revision revision;
        revision.id = packets.front().id;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            const GroupPacket& packet = packets[i];
            if (packet.sender != caller) refuse(403); // nobody stores in another device's name
            // The first packet sets the revision's id. With packets for A, B and A again, the
            // third is refused because A already has an index; so is a packet for a device outside
            // the conversation.
            if (packet.id != revision.id || !conversation.participants.contains(packet.recipient) ||
                revision.byRecipient.contains(packet.recipient))
                refuse(400);
            revision.byRecipient[packet.recipient] = i;
            revision.packets.push_back(Codec<GroupPacket>::encode(packet));
        }
        // Replaces the revision as a whole: a participant who had a packet before and gets none
        // now will read 404.
        revisions[conversation.key] = std::move(revision);
        res.status = 200;
        res.set_content("{}", "application/json");
    }

    void get(const QUuid& caller, const httplib::Request& req, httplib::Response& res)
    {
        const Conversation conversation = conversationOf(req, caller);
        std::optional<QUuid> after;
        if (req.has_param("after")) {
            after = parseUuidStrict(std::string_view(req.get_param_value("after")));
            if (!after) refuse(400);
        }
        json packet;
        // A substitute skips both the lookup and the "after" comparison, so it is served even to a
        // caller who names the current revision. The conversation and the "after" id have already
        // been checked by then.
        if (const auto substitute = substitutes.find(caller); substitute != substitutes.end()) {
            packet = substitute->second;
        } else {
            const auto found = revisions.find(conversation.key);
            if (found == revisions.end()) refuse(404);
            const auto mine = found->second.byRecipient.find(caller);
            if (mine == found->second.byRecipient.end()) refuse(404);
            // Without "after" the optional is empty and never equals an id, so the packet is sent.
            if (after == found->second.id) {
                res.status = 200;
                res.set_content("{}", "application/json");
                return;
            }
            packet = found->second.packets[mine->second];
        }
        res.status = 200;
        res.set_content(json{{"packet", packet}}.dump(), "application/json");
    }
};

AppearanceRelay::AppearanceRelay(LoopbackRelay& relay) : state_(std::make_shared<State>())
{
    // Wraps a State member function as a server handler. The lock is held for the whole call, and
    // std::mutex is not recursive, so a handler must not lock it again.
    const auto route = [state =
                            state_](void (State::*handler)(const QUuid&, const httplib::Request&, httplib::Response&)) {
        return [state, handler](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(state->mutex);
            const auto caller = LoopbackRelay::bearerDevice(req, state->devices);
            if (!caller) {
                res.status = 401;
                res.set_content(R"({"error":"unauthorized"})", "application/json");
                return;
            }
            try {
                ((*state).*handler)(*caller, req, res);
            } catch (const Refusal& refusal) {
                res.status = refusal.status;
                res.set_content("{}", "application/json");
            }
        };
    };
    relay.on("PUT", "/v1/chat-appearance", route(&State::put));
    relay.on("GET", "/v1/chat-appearance", route(&State::get));
}

void AppearanceRelay::addDevice(const RelayConfiguration& configuration)
{
    const auto device = parseUuidStrict(QStringView(configuration.deviceID));
    // Rejected before the lock is taken and before anything is stored, since every lookup relies
    // on a parsed id. Adding a known token again points it at the new device.
    if (!device) throw std::invalid_argument("appearance relay: a device needs a UUID");
    std::lock_guard lock(state_->mutex);
    state_->devices[configuration.token.toStdString()] = *device;
}

void AppearanceRelay::setGroupMembers(const QUuid& group, std::vector<QUuid> members)
{
    std::lock_guard lock(state_->mutex);
    state_->groupMembers[group] = std::move(members);
}

// Returns a copy made under the lock, which a later PUT does not change.
std::vector<json> AppearanceRelay::directPackets(const QUuid& a, const QUuid& b) const
{
    std::lock_guard lock(state_->mutex);
    const auto found = state_->revisions.find(directKey(a, b));
    return found == state_->revisions.end() ? std::vector<json>{} : found->second.packets;
}

std::vector<json> AppearanceRelay::groupPackets(const QUuid& group) const
{
    std::lock_guard lock(state_->mutex);
    const auto found = state_->revisions.find("group:" + text(group));
    return found == state_->revisions.end() ? std::vector<json>{} : found->second.packets;
}

// The substitute stays for all later reads of this device until another call replaces it; nothing
// here removes it.
void AppearanceRelay::serveInstead(const QUuid& device, json packet)
{
    std::lock_guard lock(state_->mutex);
    state_->substitutes[device] = std::move(packet);
}

// Counts conversations that hold a revision, not uploads: two PUTs to one conversation count once.
std::size_t AppearanceRelay::storedRevisions() const
{
    std::lock_guard lock(state_->mutex);
    return state_->revisions.size();
}

} // namespace parlume::testing
