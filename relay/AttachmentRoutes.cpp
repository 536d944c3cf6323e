/*
 * Holds sealed bodies by message id, whole or in parts, and serves them to the conversation they
 * came from. The handlers change store_ and note what they changed in touched_, touchedParts_ and
 * erasedParts_; rows turns these three into puts and erases and empties them. A change to store_
 * that is not noted there does not reach the rows. The bytes are shared and constant: a new upload
 * puts another string in place and leaves the old one to the answers still using it.
 */
#include "relay/AttachmentRoutes.h"

#include "relay/RelayCore.h"
#include "relay/StoredJson.h"

#include <QScopeGuard>

#include <cstdio>
#include <stdexcept>

namespace parlume::relay {

AttachmentRoutes::AttachmentRoutes(RelayCore& core) : core_(core)
{
    const std::string path = "/v1/attachments";
    for (const std::string scope : {"peer", "group"}) {
        core.route(
            "PUT", path,
            [this](Call& call) {
                const auto& req = call.request;
                const Conversation place = conversationOf(call);
                const QUuid id = uuidParam(req, "id");
                if (req.get_header_value("Content-Type") != "application/octet-stream") refuse(415);
                // An entry already there is left as it is, with its own conversation and uploader,
                // which are compared below; `fresh` tells the two cases apart.
                auto [it, fresh] = store_.try_emplace(id, Stored{place.key, call.device});
                // A refused upload leaves nothing behind for the next commit to keep: the entry made
                // for it goes again (each refusal below is thrown before anything is changed).
                bool accepted = false;
                // Reads `accepted` when the handler is left, by return or by exception. An entry
                // from an earlier request stays, so a refused part does not cost a body the parts
                // it already has.
                const auto undo = qScopeGuard([&, it = it, fresh = fresh] {
                    if (fresh && !accepted) store_.erase(it);
                });
                auto body = std::make_shared<const std::string>(req.body);
                // Noted even if the upload is refused below: rows then finds no entry for a new id
                // and erases its key, or writes an older entry again unchanged.
                touched_.insert(id);
                Stored& stored = it->second;
                // A body belongs to its conversation and is written by its uploader alone.
                if (!fresh && (stored.conversation != place.key || stored.uploader != call.device)) refuse(403);
                if (req.has_param("part") || req.has_param("parts")) {
                    const auto part = integerParam(req, "part");
                    const auto parts = integerParam(req, "parts");
                    // Parts count from 0: with parts=3 the numbers 0, 1 and 2 pass and 3 is
                    // refused. A body stored whole takes no parts.
                    if (parts < 1 || part < 0 || part >= parts || stored.whole) refuse(400);
                    // The first part fixes the count: after one sent with parts=3, another with
                    // parts=4 gets 409.
                    if (stored.declaredParts && *stored.declaredParts != parts) refuse(409);
                    stored.declaredParts = parts;
                    // The same part sent again replaces its bytes.
                    stored.parts[part] = std::move(body);
                    touchedParts_.insert({id, part});
                } else {
                    // An id begun in parts cannot become a whole body; a whole body may replace an
                    // earlier whole one.
                    if (stored.declaredParts) refuse(400);
                    stored.whole = std::move(body);
                }
                // Set anew by each upload, so one without draft=1 ends the draft, even if it
                // brings a single part.
                stored.draft = req.get_param_value("draft") == "1";
                // From here the entry stays, even if announcing or replying throws.
                accepted = true;
                core_.announce(place.participants, {place.topic});
                call.reply(json::object());
            },
            scope);

        core.route(
            "GET", path,
            [this](Call& call) {
                const auto& req = call.request;
                const Conversation place = conversationOf(call);
                const auto found = store_.find(uuidParam(req, "id"));
                // An id of another conversation answers just as an unknown one does.
                if (found == store_.end() || found->second.conversation != place.key) refuse(404);
                const Stored& stored = found->second;
                std::shared_ptr<const std::string> body;
                if (req.has_param("part")) {
                    const auto part = stored.parts.find(integerParam(req, "part"));
                    if (part != stored.parts.end()) body = part->second;
                } else {
                    body = stored.whole;
                }
                // Reached with no body for a part not uploaded yet, for a part of a body stored
                // whole, and for the whole of a body stored in parts.
                if (!body) refuse(404);
                call.response.status = 200;
                // The answer takes its own share of the bytes, so a DELETE or a new upload
                // meanwhile does not change what is being sent.
                call.response.setSharedContent(std::move(body), "application/octet-stream");
            },
            scope);

        core.route(
            "DELETE", path,
            [this](Call& call) {
                const Conversation place = conversationOf(call);
                const auto found = store_.find(uuidParam(call.request, "id"));
                // An unknown id is answered like a deletion, without an announcement, so a DELETE
                // can be repeated.
                if (found != store_.end()) {
                    if (found->second.conversation != place.key) refuse(404);
                    if (found->second.uploader != call.device) refuse(403);
                    forget(found);
                    core_.announce(place.participants, {place.topic});
                }
                call.reply(json::object());
            },
            scope);
    }
}

// Notes the id as touched because the caller can change the entry through the reference. That
// covers the body's row only: a changed part must also go into touchedParts_.
AttachmentRoutes::Stored& AttachmentRoutes::stored(const QUuid& message)
{
    const auto found = store_.find(message);
    if (found == store_.end()) throw std::logic_error("no attachment stored under this id");
    touched_.insert(message);
    return found->second;
}

void AttachmentRoutes::forget(std::map<QUuid, Stored>::iterator found)
{
    // With the entry gone from store_, a touched id makes rows erase the body's row.
    touched_.insert(found->first);
    for (const auto& [part, bytes] : found->second.parts) {
        // The part moves from the rows to write to the rows to erase. This must be done before the
        // entry goes, since its parts are what name the keys.
        touchedParts_.erase({found->first, part});
        erasedParts_.push_back(partKey(found->first, part));
    }
    store_.erase(found);
}

// ----- Rows -------------------------------------------------------------------------------------

void AttachmentRoutes::rows(RowSink& sink)
{
    // Erases come before puts: a part deleted and uploaded again before one commit is in both
    // lists, and its new bytes must come last.
    for (const auto& key : erasedParts_)
        sink.erase(key);
    erasedParts_.clear();
    for (const auto& [id, index] : touchedParts_) {
        const auto found = store_.find(id);
        // The empty iterator only fills the place when the body is gone; the test below looks at
        // the body first and then never compares it.
        const auto part =
            found == store_.end() ? decltype(found->second.parts)::const_iterator() : found->second.parts.find(index);
        if (found == store_.end() || part == found->second.parts.end())
            sink.erase(partKey(id, index));
        else
            sink.putEncoded(partKey(id, index), [bytes = part->second] { return *bytes; });
    }
    touchedParts_.clear();
    for (const auto& id : touched_) {
        const auto found = store_.find(id);
        if (found == store_.end()) {
            sink.erase("a/" + text(id));
            continue;
        }
        const Stored& s = found->second;
        // "parts" is written empty since each part has its own row; restoreRow still expects the
        // field.
        sink.put("a/" + text(id), stored::dump({{"conversation", s.conversation},
                                                {"uploader", stored::id(s.uploader)},
                                                {"whole", s.whole ? stored::bytes(*s.whole) : json()},
                                                {"parts", json::array()},
                                                {"declaredParts", s.declaredParts ? json(*s.declaredParts) : json()},
                                                {"draft", s.draft}}));
    }
    touched_.clear();
}

// The notes go with the store, as they speak of entries that no longer exist.
void AttachmentRoutes::clearRows()
{
    store_.clear();
    touched_.clear();
    touchedParts_.clear();
    erasedParts_.clear();
}

void AttachmentRoutes::restoreRow(const std::string& key, const std::string& value)
{
    if (key.rfind("a/", 0) != 0) throw DecodingError::invalid("an unknown row");
    // A part's row follows its body's ("a/<id>" sorts before "a/<id>/<part>").
    if (const auto slash = key.find('/', 2); slash != std::string::npos) {
        // The search for the slash began at 2, past the one in "a/", so this takes the id between
        // the two slashes.
        const auto found = store_.find(stored::idOf(key.substr(2, slash - 2)));
        if (found == store_.end()) throw DecodingError::invalid("a part of no stored body");
        const std::string index = key.substr(slash + 1);
        if (index.size() != 20 || index.find_first_not_of("0123456789") != std::string::npos)
            throw DecodingError::invalid("a part's number");
        // A part's row holds its bytes as they are, not JSON.
        found->second.parts[std::stoll(index)] = std::make_shared<const std::string>(value);
        return;
    }
    const json row = stored::parse(value);
    const QUuid id = stored::idOf(key.substr(2));
    Stored s;
    s.conversation = stored::get<std::string>(row, "conversation");
    s.uploader = stored::get<QUuid>(row, "uploader");
    if (const json whole = stored::get<json>(row, "whole"); !whole.is_null())
        s.whole = std::make_shared<const std::string>(stored::bytesOf(whole));
    // An earlier relay kept the parts in the body's row: they get rows of their own at the next
    // commit.
    for (const auto& part : stored::get<std::vector<json>>(row, "parts")) {
        if (!part.is_array() || part.size() != 2) throw DecodingError::invalid("expected a part");
        const auto index = Codec<std::int64_t>::decode(part[0]);
        s.parts[index] = std::make_shared<const std::string>(stored::bytesOf(part[1]));
        touchedParts_.insert({id, index});
        // The body's row is written again too, so that its "parts" becomes empty.
        touched_.insert(id);
    }
    s.declaredParts = stored::get<std::optional<std::int64_t>>(row, "declaredParts");
    s.draft = stored::get<bool>(row, "draft");
    // Replaces the entry with its parts, so a body's row restored after its part rows would drop
    // them.
    store_[id] = std::move(s);
}

std::string AttachmentRoutes::partKey(const QUuid& id, std::int64_t part)
{
    // Padded, so that a body's parts are read back in their order.
    char index[24];
    // Part 2 ends in "...02" and part 10 in "...10", so 2 sorts first; unpadded, "10" would come
    // before "2". The 20 characters and the closing null fit the 24.
    std::snprintf(index, sizeof index, "%020lld", static_cast<long long>(part));
    return "a/" + text(id) + "/" + index;
}

} // namespace parlume::relay
