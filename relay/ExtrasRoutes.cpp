/*
 * Files the extras posted to a conversation and lists them back to the devices their packets are
 * addressed to. The two handlers resolve the conversation and leave the work to State, which
 * checks and numbers a command when it is posted and filters by conversation, sequence and
 * recipient when it is read. The list of posts is append-only, and a post's sequence is its index
 * plus one. Storage leans on that: rows() writes just the tail behind keptPosts_, and restoreRow()
 * demands the same unbroken numbering.
 */
#include "relay/ExtrasRoutes.h"

#include "relay/RelayCore.h"
#include "relay/StoredJson.h"

#include <algorithm>

namespace parlume::relay {

namespace {

using Scope = ExtrasRoutes::Scope;

// A direct conversation is its two devices in a fixed order; a group is its id.
std::pair<QUuid, QUuid> conversationOf(const QUuid& device, const Scope& scope)
{
    // The null second id fills the pair for a group. For a direct conversation, A posting with
    // peer B and B reading with peer A both arrive at the key of A and B.
    if (scope.name == "group") return {scope.id, QUuid()};
    return conversationKey(device, scope.id);
}

} // namespace

std::optional<std::int64_t> ExtrasRoutes::State::post(const QUuid& poster, const Scope& scope, const json& command)
{
    // Presence is tested before any value is read, because operator[] on a const json must not be
    // given a missing key.
    if (!command.is_object() || !command.contains("id") || !command.contains("message") || !command.contains("kind") ||
        !command.contains("packets"))
        return std::nullopt;
    const auto id = uuidOf(command["id"]);
    const auto& kind = command["kind"];
    if (!id || !uuidOf(command["message"]) || !kind.is_string() ||
        (kind != "edit" && kind != "reaction" && kind != "sticker") || !command["packets"].is_array())
        return std::nullopt;
    // A single bad packet turns down the whole command before anything is filed. An empty packet
    // list passes: the post takes a number but is listed to nobody.
    for (const auto& packet : command["packets"]) {
        if (!packet.is_object() || !packet.contains("id") || !packet.contains("sender") ||
            !packet.contains("recipient") || !packet.contains("box"))
            return std::nullopt;
        // id is known to be set here, so a packet id that does not parse compares unequal and is
        // refused as well.
        if (uuidOf(packet["id"]) != id || uuidOf(packet["sender"]) != poster || !uuidOf(packet["recipient"]))
            return std::nullopt;
    }
    // With 4 posts held the next one gets 5. restoreRow() checks the same rule, so posts must not
    // be removed or reordered.
    const std::int64_t sequence = static_cast<std::int64_t>(posted.size()) + 1;
    posted.push_back(Posted{sequence, poster, scope, command});
    return sequence;
}

// Walks the posts from the oldest, so the result is in sequence order. With after = 3 and five
// posts, only 4 and 5 are considered.
json ExtrasRoutes::State::listing(const QUuid& device, const Scope& scope, std::int64_t after, PageBudget& budget) const
{
    const auto wanted = conversationOf(device, scope);
    json out = json::array();
    for (const auto& extra : posted) {
        // The scope name is compared besides the key, so a direct conversation and a group are
        // kept apart whatever their ids.
        if (extra.sequence <= after || extra.scope.name != scope.name ||
            conversationOf(extra.poster, extra.scope) != wanted)
            continue;
        for (const auto& packet : extra.command["packets"]) {
            if (uuidOf(packet["recipient"]) == device) {
                // Once the budget takes no more, the page ends here; the reader goes on by asking
                // again after the last sequence it got.
                if (!budget.take(out,
                                 {{"sequence", extra.sequence},
                                  {"message", extra.command["message"]},
                                  {"kind", extra.command["kind"]},
                                  {"packet", packet}},
                                 pageLimit))
                    return out;
                // One entry per post: the first packet addressed to the device stands for it.
                break;
            }
        }
    }
    return out;
}

ExtrasRoutes::ExtrasRoutes(RelayCore& core) : core_(core)
{
    // Both scopes share the handlers; name is captured by value because they outlive this loop.
    for (const std::string name : {"peer", "group"}) {
        core.route(
            "GET", "/v1/message-extras",
            [this, name](Call& call) {
                const auto conversation = conversationOf(call);
                const Scope scope{name, uuidParam(call.request, name.c_str())};
                if (call.request.has_param("after")) {
                    const auto after = integerParam(call.request, "after");
                    PageBudget budget;
                    return call.reply(state_.listing(call.device, scope, after, budget));
                }
                // Without "after" the request asks about a message, and the answer is the ids of
                // the conversation's participants, whichever message is named.
                if (!call.request.has_param("message")) refuse(400, "missing after or message");
                uuidParam(call.request, "message");
                json ids = json::array();
                for (const auto& id : conversation.participants)
                    ids.push_back(text(id));
                call.reply(ids);
            },
            name);
        core.route(
            "POST", "/v1/message-extras",
            [this, name](Call& call) {
                const auto conversation = conversationOf(call);
                const Scope scope{name, uuidParam(call.request, name.c_str())};
                if (call.request.has_param("after") || call.request.has_param("message")) refuse(400, "bad query");
                const auto& command = parsedBodyOrDiscarded(call.request);
                // A body that is not JSON ends in the same 400 as a command that post() turns
                // down.
                const auto sequence = command.is_discarded() ? std::nullopt : state_.post(call.device, scope, command);
                if (!sequence) refuse(400, "bad command");
                // Announced after filing, so a device that reads at once finds the post.
                core_.announce(conversation.participants, {conversation.topic});
                call.reply({{"sequence", *sequence}});
            },
            name);
    }
}

// ----- Rows -------------------------------------------------------------------------------------

void ExtrasRoutes::rows(RowSink& sink)
{
    // Posts are only ever added, in sequence order.
    for (; keptPosts_ < state_.posted.size(); ++keptPosts_) {
        // With 5 posts and keptPosts_ at 3, this writes sequences 4 and 5 and leaves the cursor at
        // 5.
        const Posted& p = state_.posted[keptPosts_];
        sink.put("p/" + stored::sequenceKey(p.sequence), stored::dump({{"poster", stored::id(p.poster)},
                                                                       {"scope", p.scope.name},
                                                                       {"id", stored::id(p.scope.id)},
                                                                       {"command", p.command}}));
    }
}

void ExtrasRoutes::clearRows()
{
    state_.posted.clear();
    // Goes back together with the list; a cursor left behind would make rows() skip the posts
    // added next.
    keptPosts_ = 0;
}

void ExtrasRoutes::restoreRow(const std::string& key, const std::string& value)
{
    // rfind with position 0 matches only at the start of the key, so this is a prefix test.
    if (key.rfind("p/", 0) != 0) throw DecodingError::invalid("an unknown row");
    const json row = stored::parse(value);
    Posted p{stored::sequenceOf(key.substr(2)), stored::get<QUuid>(row, "poster"),
             Scope{stored::get<std::string>(row, "scope"), stored::get<QUuid>(row, "id")},
             stored::get<json>(row, "command")};
    if (p.scope.name != "peer" && p.scope.name != "group") throw DecodingError::invalid("an unknown scope");
    // Sequences are the positions of the posts: the rows come in key order, so in sequence order.
    if (p.sequence != std::int64_t(state_.posted.size()) + 1) throw DecodingError::invalid("a post out of sequence");
    state_.posted.push_back(std::move(p));
    // A restored post is already stored, so the cursor moves past it and rows() does not write it
    // again.
    keptPosts_ = state_.posted.size();
}

} // namespace parlume::relay
