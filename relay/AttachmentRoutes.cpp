#include "relay/AttachmentRoutes.h"

#include "relay/RelayCore.h"
#include "relay/StoredJson.h"

#include <QScopeGuard>

#include <stdexcept>

namespace parlume::testing {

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
                auto [it, fresh] = store_.try_emplace(id, Stored{place.key, call.device});
                // A refused upload leaves nothing behind for the next commit to keep: the entry made
                // for it goes again (each refusal below is thrown before anything is changed).
                bool accepted = false;
                const auto undo = qScopeGuard([&, it = it, fresh = fresh] {
                    if (fresh && !accepted) store_.erase(it);
                });
                touched_.insert(id);
                Stored& stored = it->second;
                // A body belongs to its conversation and is written by its uploader alone.
                if (!fresh && (stored.conversation != place.key || stored.uploader != call.device)) refuse(403);
                if (req.has_param("part") || req.has_param("parts")) {
                    const auto part = integerParam(req, "part");
                    const auto parts = integerParam(req, "parts");
                    if (parts < 1 || part < 0 || part >= parts || stored.whole) refuse(400);
                    if (stored.declaredParts && *stored.declaredParts != parts) refuse(409);
                    stored.declaredParts = parts;
                    stored.parts[part] = req.body;
                } else {
                    if (stored.declaredParts) refuse(400);
                    stored.whole = req.body;
                }
                stored.draft = req.get_param_value("draft") == "1";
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
                if (found == store_.end() || found->second.conversation != place.key) refuse(404);
                const Stored& stored = found->second;
                const std::string* body = nullptr;
                if (req.has_param("part")) {
                    const auto part = stored.parts.find(integerParam(req, "part"));
                    if (part != stored.parts.end()) body = &part->second;
                } else if (stored.whole) {
                    body = &*stored.whole;
                }
                if (!body) refuse(404);
                call.response.status = 200;
                call.response.set_content(*body, "application/octet-stream");
            },
            scope);

        core.route(
            "DELETE", path,
            [this](Call& call) {
                const Conversation place = conversationOf(call);
                const auto found = store_.find(uuidParam(call.request, "id"));
                if (found != store_.end()) {
                    if (found->second.conversation != place.key) refuse(404);
                    if (found->second.uploader != call.device) refuse(403);
                    touched_.insert(found->first);
                    store_.erase(found);
                    core_.announce(place.participants, {place.topic});
                }
                call.reply(json::object());
            },
            scope);
    }
}

// ----- For the tests ----------------------------------------------------------------------------

void AttachmentRoutes::failNextPart(std::int64_t part, int status)
{
    std::lock_guard lock(core_.mutex);
    core_.addFault({"PUT", "/v1/attachments", status, 1, {{"part", std::to_string(part)}}});
}

void AttachmentRoutes::failNextUpload(int status)
{
    std::lock_guard lock(core_.mutex);
    core_.addFault({"PUT", "/v1/attachments", status, 1, {}});
}

void AttachmentRoutes::failNextDownloadPart(std::int64_t part, int status)
{
    std::lock_guard lock(core_.mutex);
    core_.addFault({"GET", "/v1/attachments", status, 1, {{"part", std::to_string(part)}}});
}

std::optional<QByteArray> AttachmentRoutes::wholeBody(const QUuid& message) const
{
    std::lock_guard lock(core_.mutex);
    const auto found = store_.find(message);
    if (found == store_.end() || !found->second.whole) return std::nullopt;
    return QByteArray::fromStdString(*found->second.whole);
}

std::map<std::int64_t, QByteArray> AttachmentRoutes::parts(const QUuid& message) const
{
    std::lock_guard lock(core_.mutex);
    std::map<std::int64_t, QByteArray> result;
    const auto found = store_.find(message);
    if (found == store_.end()) return result;
    for (const auto& [part, bytes] : found->second.parts)
        result[part] = QByteArray::fromStdString(bytes);
    return result;
}

std::optional<std::int64_t> AttachmentRoutes::declaredParts(const QUuid& message) const
{
    std::lock_guard lock(core_.mutex);
    const auto found = store_.find(message);
    if (found == store_.end()) return std::nullopt;
    return found->second.declaredParts;
}

std::optional<QByteArray> AttachmentRoutes::chunkedBody(const QUuid& message) const
{
    std::lock_guard lock(core_.mutex);
    const auto found = store_.find(message);
    if (found == store_.end() || !found->second.declaredParts) return std::nullopt;
    QByteArray body;
    for (std::int64_t part = 0; part < *found->second.declaredParts; ++part) {
        const auto stored = found->second.parts.find(part);
        if (stored == found->second.parts.end()) return std::nullopt;
        body += QByteArray::fromStdString(stored->second);
    }
    return body;
}

bool AttachmentRoutes::isDraft(const QUuid& message) const
{
    std::lock_guard lock(core_.mutex);
    const auto found = store_.find(message);
    return found != store_.end() && found->second.draft;
}

void AttachmentRoutes::storePart(const QUuid& uploader, const RelayScope& scope, const QUuid& message,
                                 std::int64_t part, const QByteArray& sealedPart)
{
    std::lock_guard lock(core_.mutex);
    const std::string conversation = scope.name == "group" ? groupKey(scope.id) : directKey(uploader, scope.id);
    auto& stored = store_.try_emplace(message, Stored{conversation, uploader}).first->second;
    touched_.insert(message);
    stored.parts[part] = sealedPart.toStdString();
}

AttachmentRoutes::Stored& AttachmentRoutes::stored(const QUuid& message)
{
    const auto found = store_.find(message);
    if (found == store_.end()) throw std::logic_error("loopback relay: no attachment stored under this id");
    touched_.insert(message);
    return found->second;
}

void AttachmentRoutes::setWholeBody(const QUuid& message, const QByteArray& body)
{
    std::lock_guard lock(core_.mutex);
    stored(message).whole = body.toStdString();
}

void AttachmentRoutes::setPart(const QUuid& message, std::int64_t part, const QByteArray& sealedPart)
{
    std::lock_guard lock(core_.mutex);
    stored(message).parts[part] = sealedPart.toStdString();
}

void AttachmentRoutes::removePart(const QUuid& message, std::int64_t part)
{
    std::lock_guard lock(core_.mutex);
    stored(message).parts.erase(part);
}

// ----- Rows -------------------------------------------------------------------------------------

void AttachmentRoutes::rows(RowSink& sink)
{
    for (const auto& id : touched_) {
        const auto found = store_.find(id);
        if (found == store_.end()) {
            sink.erase("a/" + text(id));
            continue;
        }
        const Stored& s = found->second;
        json parts = json::array();
        for (const auto& [index, part] : s.parts)
            parts.push_back(json::array({index, stored::bytes(part)}));
        sink.put("a/" + text(id), stored::dump({{"conversation", s.conversation},
                                                {"uploader", stored::id(s.uploader)},
                                                {"whole", s.whole ? stored::bytes(*s.whole) : json()},
                                                {"parts", std::move(parts)},
                                                {"declaredParts", s.declaredParts ? json(*s.declaredParts) : json()},
                                                {"draft", s.draft}}));
    }
    touched_.clear();
}

void AttachmentRoutes::clearRows()
{
    store_.clear();
    touched_.clear();
}

void AttachmentRoutes::restoreRow(const std::string& key, const std::string& value)
{
    if (key.rfind("a/", 0) != 0) throw DecodingError::invalid("an unknown row");
    const json row = stored::parse(value);
    Stored s;
    s.conversation = stored::get<std::string>(row, "conversation");
    s.uploader = stored::get<QUuid>(row, "uploader");
    if (const json whole = stored::get<json>(row, "whole"); !whole.is_null()) s.whole = stored::bytesOf(whole);
    for (const auto& part : stored::get<std::vector<json>>(row, "parts")) {
        if (!part.is_array() || part.size() != 2) throw DecodingError::invalid("expected a part");
        s.parts[Codec<std::int64_t>::decode(part[0])] = stored::bytesOf(part[1]);
    }
    s.declaredParts = stored::get<std::optional<std::int64_t>>(row, "declaredParts");
    s.draft = stored::get<bool>(row, "draft");
    store_[stored::idOf(key.substr(2))] = std::move(s);
}

} // namespace parlume::testing
