/*
 * Turns a problem report into JSON and back, and files it with the relay. Both `to_json` and
 * `body` start from `withoutAttachments`; `to_json` then adds the attachments as JSON values,
 * while `body` splices their base64 into the finished text. `submit` sends that text and accepts
 * the relay's receipt only when it names the same report. Category words are looked up through one
 * table, which has to agree with the two switches.
 */
#include "ParlumeCore/Reports/BugReport.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayDoor.h"

namespace parlume {

using namespace std::chrono_literals;

namespace {

// A category missing here is neither listed by `allCategories` nor recognised when a report is
// read, even if `rawValue` has a word for it.
constexpr BugReport::Category categories[] = {BugReport::Category::freeze, BugReport::Category::calls,
                                              BugReport::Category::display, BugReport::Category::other};

// The fields of the record other than its attachments.
Json withoutAttachments(const BugReport& report)
{
    Json j = Json::object();
    put(j, "id", report.id);
    put(j, "category", rawValue(report.category));
    put(j, "description", report.description);
    j["client"] = Json(report.client);
    if (report.diagnostics) j["diagnostics"] = Json(*report.diagnostics);
    return j;
}

// Starts with a comma, so `out` must already hold at least one member. Neither key nor value is
// escaped: the key has to be plain text, and base64 needs no escaping in JSON.
void appendBase64Member(QByteArray& out, const char* key, const QByteArray& bytes)
{
    out += ",\"";
    out += key;
    out += "\":\"";
    out += bytes.toBase64();
    out += '"';
}

} // namespace

QList<BugReport::Category> BugReport::allCategories()
{
    return QList<Category>(std::begin(categories), std::end(categories));
}

QString rawValue(BugReport::Category category)
{
    switch (category) {
    case BugReport::Category::freeze:
        return QStringLiteral("freeze");
    case BugReport::Category::calls:
        return QStringLiteral("calls");
    case BugReport::Category::display:
        return QStringLiteral("display");
    case BugReport::Category::other:
        return QStringLiteral("other");
    }
    return {};
}

// The match is exact and case-sensitive: "calls" is found, "Calls" and an empty text give nothing.
std::optional<BugReport::Category> bugReportCategoryFromRawValue(QStringView text)
{
    for (const BugReport::Category category : categories) {
        if (text == rawValue(category)) return category;
    }
    return std::nullopt;
}

QString title(BugReport::Category category)
{
    switch (category) {
    case BugReport::Category::freeze:
        return QStringLiteral("Blocage de l’app");
    case BugReport::Category::calls:
        return QStringLiteral("Appels, son ou caméra");
    case BugReport::Category::display:
        return QStringLiteral("Affichage");
    case BugReport::Category::other:
        return QStringLiteral("Autre problème");
    }
    return {};
}

void to_json(Json& j, const BugReport::Client& client)
{
    put(j, "version", client.version);
    put(j, "build", client.build);
    put(j, "platform", client.platform);
    put(j, "system", client.system);
    put(j, "hardware", client.hardware);
}

void from_json(const Json& j, BugReport::Client& client)
{
    client.version = required<QString>(j, "version");
    client.build = required<QString>(j, "build");
    client.platform = required<QString>(j, "platform");
    client.system = required<QString>(j, "system");
    client.hardware = required<QString>(j, "hardware");
}

void to_json(Json& j, const BugReport::Diagnostics& d)
{
    put(j, "callState", d.callState);
    put(j, "remoteParticipants", d.remoteParticipants);
    put(j, "videoTracks", d.videoTracks);
    put(j, "cameraPermission", d.cameraPermission);
    put(j, "microphonePermission", d.microphonePermission);
    if (d.cpuPercent) put(j, "cpuPercent", *d.cpuPercent);
    put(j, "processorCount", d.processorCount);
    put(j, "uptimeSeconds", d.uptimeSeconds);
}

void from_json(const Json& j, BugReport::Diagnostics& d)
{
    d.callState = required<QString>(j, "callState");
    d.remoteParticipants = required<std::int64_t>(j, "remoteParticipants");
    d.videoTracks = required<std::int64_t>(j, "videoTracks");
    d.cameraPermission = required<QString>(j, "cameraPermission");
    d.microphonePermission = required<QString>(j, "microphonePermission");
    d.cpuPercent = optional<double>(j, "cpuPercent");
    d.processorCount = required<std::int64_t>(j, "processorCount");
    d.uptimeSeconds = required<double>(j, "uptimeSeconds");
}

void to_json(Json& j, const BugReport& report)
{
    // Assigning replaces whatever `j` held. `body` writes the same members by another route, so a
    // new field belongs in `withoutAttachments` and a new attachment in both.
    j = withoutAttachments(report);
    if (report.image) put(j, "image", *report.image);
    if (report.video) put(j, "video", *report.video);
}

void from_json(const Json& j, BugReport& report)
{
    report.id = required<QUuid>(j, "id");
    const QString category = required<QString>(j, "category");
    const auto known = bugReportCategoryFromRawValue(category);
    // An unknown word is an error; it is not taken for `other`.
    if (!known) throw DecodingError::invalid("unknown category").underKey("category");
    report.category = *known;
    report.description = required<QString>(j, "description");
    report.client = required<BugReport::Client>(j, "client");
    report.image = optional<QByteArray>(j, "image");
    report.video = optional<QByteArray>(j, "video");
    report.diagnostics = optional<BugReport::Diagnostics>(j, "diagnostics");
}

QByteArray BugReport::body() const
{
    const QByteArray head = dumpJson(withoutAttachments(*this));
    QByteArray out;
    const qsizetype attached = (image ? image->size() : 0) + (video ? video->size() : 0);
    // Base64 turns three bytes into four characters. With a 100-byte image this reserves 33 * 4 +
    // 64 = 196 beyond the head, while 136 characters of base64 and 11 of key and quotes are
    // needed; the 64 covers the rounding and the members' own text.
    out.reserve(head.size() + attached / 3 * 4 + 64);
    // The head always has members, such as the id, so the brace can come off and a comma may
    // follow. This relies on the brace being the last character `dumpJson` writes.
    out.append(head.constData(), head.size() - 1); // all but the closing brace
    // Presence decides, not size: an image that is set but empty is written as an empty string.
    if (image) appendBase64Member(out, "image", *image);
    if (video) appendBase64Member(out, "video", *video);
    out += '}';
    return out;
}

std::chrono::seconds BugReport::timeout() const
{
    return video ? 120s : 15s;
}

QCoro::Task<void> BugReport::submit(RelayConfiguration configuration, CancellationToken cancellation) const
{
    const RelayDoor door(configuration);
    RelayRequest request = door.jsonRequest(door.url(QStringLiteral("v1/bug-reports")), body());
    request.timeout = timeout();
    request.reloadIgnoringCache = true;
    // Copied before the wait: no member is read after co_await, so checking the receipt does not
    // need the report object to still exist.
    const QUuid sent = id;
    auto sending = door.send(std::move(request), std::move(cancellation));
    const QByteArray answer = co_await std::move(sending);
    const Json receipt = parseJson(answer);
    if (!receipt.is_object()) throw DecodingError::invalid("expected an object");
    const QUuid receivedId = required<QUuid>(receipt, "id");
    const QString status = required<QString>(receipt, "status");
    if (receivedId != sent || status != u"received") throw MessagingError(MessagingError::Case::invalidResponse);
}

} // namespace parlume
