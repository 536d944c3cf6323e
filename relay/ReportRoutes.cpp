/*
 * Registers the relay's handlers for assistant tokens, announcements and bug reports, and signs
 * and checks those tokens. The constructor's handlers capture `this`, so this object has to live
 * as long as the core may call them. They take no lock here, while the methods called from
 * elsewhere lock `core_.mutex` before touching the same maps. Both kinds of POST that store
 * something look up the client's id first, so a repeated request gets its answer without storing
 * anything twice. The token functions are static and work from their arguments alone.
 */
#include "relay/ReportRoutes.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Reports/BugReport.h"
#include "relay/RelayCore.h"

#include <QMessageAuthenticationCode>

namespace parlume::relay {

namespace {

constexpr std::int64_t secondsPerDay = 86400;

// The record with its attachments standing as the length of their base64 text; a 400 for what no
// client files. The attachments' text is checked for its type only: the relay passes it on.
json checkedReport(const json& body)
{
    // The code below each `refuse()` relies on it not returning: here the copy is next searched by
    // key, which needs an object.
    if (!body.is_object()) refuse(400, "not a report");
    json kept = body;
    for (const char* key : {"image", "video"}) {
        if (!kept.contains(key)) continue;
        if (!kept.at(key).is_string()) refuse(400, "an attachment is base64 text");
        kept[key] = std::int64_t(kept.at(key).get_ref<const std::string&>().size());
    }
    // The attachments are numbers by now, so the codec is given a copy without them. Its result is
    // discarded: decoding serves only to reject a bad report, and what is kept is the client's own
    // JSON rather than a re-encoded one.
    json fields = kept;
    fields.erase("image");
    fields.erase("video");
    decoded([&] { return Codec<BugReport>::decode(fields); });
    return kept;
}

json receiptOf(const QUuid& id)
{
    return {{"id", text(id)}, {"status", "received"}};
}

constexpr auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray signatureOf(const QByteArray& payload, const std::string& key)
{
    return QMessageAuthenticationCode::hash(payload, QByteArray::fromStdString(key), QCryptographicHash::Sha256)
        .toBase64(base64url);
}

} // namespace

std::string ReportRoutes::assistantToken(const std::string& key, const QUuid& account, std::int64_t expiresAt)
{
    // The signature covers the base64url text, not the JSON, so a checker needs no agreement on
    // key order or spacing. That alphabet has no '.', which leaves the first dot as the separator.
    const QByteArray payload =
        QByteArray::fromStdString(json{{"aud", "assistant"}, {"sub", text(account)}, {"exp", expiresAt}}.dump())
            .toBase64(base64url);
    return (payload + '.' + signatureOf(payload, key)).toStdString();
}

std::optional<QUuid> ReportRoutes::checkAssistantToken(const std::string& token, const std::string& key,
                                                       std::int64_t now)
{
    // An HMAC under an empty key can be computed by anyone, so no token counts without a key.
    if (key.empty()) return std::nullopt;
    const auto dot = token.find('.');
    if (dot == std::string::npos) return std::nullopt;
    const QByteArray payload = QByteArray::fromStdString(token.substr(0, dot));
    const std::string signature = token.substr(dot + 1);
    // The signature is compared before the payload is decoded or parsed; claims are read only from
    // text signed with `key`.
    if (!RelayCore::sameDigest(signatureOf(payload, key).toStdString(), signature)) return std::nullopt;
    const auto decodedPayload = QByteArray::fromBase64Encoding(payload, base64url);
    if (!decodedPayload) return std::nullopt;
    // With exceptions turned off, malformed JSON gives a discarded value, which the `is_object()`
    // test below turns away.
    const json claims = json::parse((*decodedPayload).toStdString(), nullptr, false);
    if (!claims.is_object() || claims.value("aud", "") != "assistant") return std::nullopt;
    // The expiry second itself is too late: with `exp` 1600, a token passes at 1599 and fails at
    // 1600.
    if (!claims.contains("exp") || !claims.at("exp").is_number_integer() || claims.at("exp").get<std::int64_t>() <= now)
        return std::nullopt;
    return uuidOf(claims.value("sub", json()));
}

ReportRoutes::ReportRoutes(RelayCore& core, std::string assistantKey)
    : core_(core), assistantKey_(std::move(assistantKey))
{
    core.route("POST", "/v1/assistant-token", [this](Call& call) {
        if (assistantKey_.empty()) refuse(404, "no assistant");
        const std::int64_t expiresAt = call.relay.now + assistantTokenLifetime;
        call.reply({{"token", assistantToken(assistantKey_, call.device, expiresAt)}, {"expiresAt", expiresAt}});
    });
    core.route("GET", "/v1/broadcast", [this](Call& call) {
        const std::int64_t after = call.request.has_param("after") ? integerParam(call.request, "after") : 0;
        json messages = json::array();
        for (const json& announcement : announcements_) {
            // Ids ascend with the vector, so the last id of a page is the next cursor: with 120
            // announcements, `after` 0 gives 1 to 50 and `after` 50 gives 51 to 100.
            if (announcement.at("id").get<std::int64_t>() <= after) continue;
            if (messages.size() == 50) break;
            messages.push_back(announcement);
        }
        call.reply({{"canPost", posters_.contains(call.device)}, {"messages", std::move(messages)}});
    });
    core.route("POST", "/v1/broadcast", [this](Call& call) {
        if (!posters_.contains(call.device)) refuse(403, "not a poster");
        const json& body = parsedBody(call.request);
        const QUuid id = requiredUuid(body, "id");
        if (!body.contains("text") || !body.at("text").is_string()) refuse(400, "missing text");
        // A known id answers with the announcement as first stored, whatever text came this time,
        // and notifies no one again.
        if (const auto known = announcementIds_.find(id); known != announcementIds_.end()) {
            call.reply(announcements_.at(std::size_t(known->second - 1)));
            return;
        }
        const std::string written = body.at("text").get<std::string>();
        const auto lineBreak = written.find('\n');
        // Numbers start at 1 and follow the position: the third announcement gets 3 and stands at
        // index 2, hence the `- 1` in the lookup above. Removing or reordering entries would break
        // both that lookup and the cursors.
        const std::int64_t number = std::int64_t(announcements_.size()) + 1;
        announcements_.push_back({{"id", number},
                                  {"title", lineBreak == std::string::npos ? "" : written.substr(0, lineBreak)},
                                  {"body", lineBreak == std::string::npos ? written : written.substr(lineBreak + 1)},
                                  {"publishedAt", call.relay.now},
                                  {"author", text(call.device)}});
        announcementIds_[id] = number;
        const std::set<QUuid> everyone = core_.devices();
        // The event carries no text; devices fetch the announcement with the GET route.
        core_.announce(std::vector<QUuid>(everyone.begin(), everyone.end()), {"broadcast"});
        call.reply(announcements_.back());
    });
    core.route("POST", "/v1/bug-reports", [this](Call& call) {
        const json& body = parsedBody(call.request);
        const QUuid id = requiredUuid(body, "id");
        // Looked up before the daily count, so resending a report still gets its receipt when the
        // account has used up its five.
        const auto known = reports_.find(id);
        if (known != reports_.end()) {
            if (known->second.account != call.device) refuse(409, "this report exists");
            call.reply(receiptOf(id));
            return;
        }
        json record = checkedReport(body);
        // Whole days since the epoch: 172799 falls in day 1 and 172800 in day 2, so the count
        // starts afresh at midnight UTC. A report refused by `checkedReport()` never gets this far
        // and uses up nothing.
        const std::int64_t day = call.relay.now / secondsPerDay;
        int today = 0;
        for (const auto& [other, filed] : reports_)
            today += filed.account == call.device && filed.day == day;
        if (today >= reportsPerDay) refuse(429, "five reports a day");
        reports_[id] = Filed{call.device, day, std::move(record)};
        call.reply(receiptOf(id));
    });
}

std::map<QUuid, ReportRoutes::Filed> ReportRoutes::reports() const
{
    // The map is copied under the lock, so the caller can walk it without holding one.
    std::lock_guard lock(core_.mutex);
    return reports_;
}

void ReportRoutes::allowPosting(const QUuid& device)
{
    std::lock_guard lock(core_.mutex);
    posters_.insert(device);
}

void ReportRoutes::announceBuild(std::int64_t build, const std::string& version)
{
    std::lock_guard lock(core_.mutex);
    // Stored before it is announced and under the same lock, so the build kept in the core and the
    // one sent out agree.
    core_.publishedBuild = {"software-update", std::to_string(build), version};
    const std::set<QUuid> all = core_.devices();
    core_.announce(std::vector<QUuid>(all.begin(), all.end()), core_.publishedBuild, RelayCore::Polls::leave);
}

} // namespace parlume::relay
