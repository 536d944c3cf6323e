/*
 * Keeps one revision of packets for each conversation key and hands a device the one packet
 * addressed to it. A PUT builds a new revision aside and swaps it in whole; give adds or replaces
 * a single packet in the revision already there. In a revision the packets lie in a vector and
 * byRecipient holds positions in it, so the two must change together. Each path that changes the
 * revisions for a request or for give then calls markChanged, and rows writes all of them out.
 */
#include "relay/AppearanceRoutes.h"

#include "ParlumeCore/Messages/GroupPacket.h"

#include "relay/RelayCore.h"
#include "relay/StoredJson.h"

namespace parlume::relay {

// The revision takes its id from its first packet. The packet must carry readable "id" and
// "recipient" values, as both results of uuidOf are dereferenced unchecked.
void AppearanceRoutes::State::give(const std::string& key, const json& packet)
{
    // An unknown key gets an empty revision here; having no packets is what marks it as new on the
    // next line.
    Revision& revision = revisions[key];
    if (revision.packets.empty()) revision.id = *uuidOf(packet.at("id"));
    const QUuid recipient = *uuidOf(packet.at("recipient"));
    if (const auto held = revision.byRecipient.find(recipient); held != revision.byRecipient.end()) {
        // Replaced in place, so that the positions held for the other recipients stay right.
        revision.packets[held->second] = packet;
        return;
    }
    // The size before the push is the new packet's position: with two packets held, the third gets
    // index 2.
    revision.byRecipient[recipient] = revision.packets.size();
    revision.packets.push_back(packet);
}

AppearanceRoutes::AppearanceRoutes(RelayCore& core) : core_(core)
{
    marksItsChanges();
    // Both scopes share these handlers; conversationOf works out the key, the participants and the
    // topic from the call.
    for (const std::string scope : {"peer", "group"}) {
        core.route(
            "PUT", "/v1/chat-appearance",
            [this](Call& call) {
                const Conversation conversation = conversationOf(call);
                const auto& req = call.request;
                if (req.has_param("after") || req.get_header_value("Content-Type") != "application/json")
                    refuse(400, "bad request");
                const auto packets = decoded([&] {
                    return decodeJson<std::vector<GroupPacket>>(
                        QByteArrayView(req.body.data(), qsizetype(req.body.size())));
                });
                // The id of the revision is read from the first packet below, so there must be
                // one.
                if (packets.empty()) refuse(400, "no packets");
                // Filled as a local, so that a refusal at a later packet leaves the stored
                // revision as it was.
                State::Revision revision;
                revision.id = packets.front().id;
                for (std::size_t i = 0; i < packets.size(); ++i) {
                    const GroupPacket& packet = packets[i];
                    if (packet.sender != call.device) refuse(403, "a packet of another sender");
                    // byRecipient holds the recipients of the earlier packets only, so a second
                    // packet for one device is refused here. A participant may be left out: its
                    // GET then answers 404.
                    if (packet.id != revision.id ||
                        std::find(conversation.participants.begin(), conversation.participants.end(),
                                  packet.recipient) == conversation.participants.end() ||
                        revision.byRecipient.contains(packet.recipient))
                        refuse(400, "bad packets");
                    revision.byRecipient[packet.recipient] = i;
                    revision.packets.push_back(Codec<GroupPacket>::encode(packet));
                }
                // A recipient of the former revision without a packet in this one loses its old
                // packet.
                state_.revisions[conversation.key] = std::move(revision);
                markChanged();
                core_.announce(conversation.participants, {conversation.topic});
                call.reply(json::object());
            },
            scope);
        core.route(
            "GET", "/v1/chat-appearance",
            [this](Call& call) {
                const Conversation conversation = conversationOf(call);
                std::optional<QUuid> after;
                if (call.request.has_param("after")) after = uuidParam(call.request, "after");
                const auto found = state_.revisions.find(conversation.key);
                if (found == state_.revisions.end()) refuse(404);
                const auto mine = found->second.byRecipient.find(call.device);
                if (mine == found->second.byRecipient.end()) refuse(404);
                // Without "after" the optional is empty and equals no id, so the packet is sent.
                if (after == found->second.id) return call.reply(json::object());
                call.reply({{"packet", found->second.packets[mine->second]}});
            },
            scope);
    }
}

// Does not announce the change, unlike the PUT.
void AppearanceRoutes::give(const std::string& key, const json& packet)
{
    state_.give(key, packet);
    markChanged();
}

// ----- Rows -------------------------------------------------------------------------------------

void AppearanceRoutes::rows(RowSink& sink)
{
    for (const auto& [key, revision] : state_.revisions) {
        sink.put(
            "r/" + key,
            stored::dump({{"id", stored::id(revision.id)},
                          {"packets", revision.packets},
                          {"byRecipient", stored::byId(revision.byRecipient, [](std::size_t i) { return json(i); })}}));
    }
}

void AppearanceRoutes::clearRows()
{
    state_.revisions.clear();
}

void AppearanceRoutes::restoreRow(const std::string& key, const std::string& value)
{
    if (key.rfind("r/", 0) != 0) throw DecodingError::invalid("an unknown row");
    const json row = stored::parse(value);
    State::Revision revision;
    revision.id = stored::get<QUuid>(row, "id");
    revision.packets = stored::get<std::vector<json>>(row, "packets");
    revision.byRecipient = stored::byIdOf<std::size_t>(row.at("byRecipient"), Codec<std::size_t>::decode);
    // The GET indexes the vector without a check, so a bad position must stop here: with two
    // packets, 0 and 1 pass and 2 is refused.
    for (const auto& [recipient, index] : revision.byRecipient) {
        if (index >= revision.packets.size()) throw DecodingError::invalid("a packet out of range");
    }
    state_.revisions[key.substr(2)] = std::move(revision);
}

} // namespace parlume::relay
