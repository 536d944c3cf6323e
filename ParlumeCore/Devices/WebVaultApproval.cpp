#include "ParlumeCore/Devices/WebVaultApproval.h"

#include <QCryptographicHash>
#include <QUrl>

#include <openssl/crypto.h>

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Devices/AccountDevicesClient.h"
#include "ParlumeCore/Relay/RelayDoor.h"

namespace parlume {

namespace {

const QString featuresPath = QStringLiteral("v1/features");
const QString unlockPath = QStringLiteral("v1/web-vault-unlock");
constexpr std::chrono::seconds featuresTimeout{8};
constexpr std::chrono::seconds approvalTimeout{12};

using Case = WebVaultApprovalError::Case;

[[noreturn]] void refuse(Case c)
{
    throw WebVaultApprovalError(c);
}

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

// Wipes what it holds however the scope ends.
struct Wiped {
    QByteArray bytes;
    ~Wiped() { wipe(bytes); }
};

// The JSON bytes inside a code, decoded from unpadded base64url (or the same with "+" and "/"),
// refusing anything that is not the one canonical text of those bytes.
QByteArray payloadOf(const QString& code)
{
    const QString trimmed = code.trimmed();
    if (!trimmed.startsWith(WebVaultApproval::codePrefix) || trimmed.toUtf8().size() > WebVaultApproval::maxCodeBytes)
        refuse(Case::invalidCode);
    QString text = trimmed.mid(WebVaultApproval::codePrefix.size());
    text.replace(u'-', u'+').replace(u'_', u'/');
    const QString unpadded = text;
    while (text.size() % 4 != 0)
        text.append(u'=');
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns what is not Latin-1 into "?", which the decoder refuses as well.
    if (!decoded) refuse(Case::invalidCode);
    QString again = QString::fromLatin1(decoded.decoded.toBase64());
    again.remove(u'=');
    if (again != unpadded) refuse(Case::invalidCode);
    return decoded.decoded;
}

WebVaultApproval::Request requestOf(const QByteArray& payload)
{
    try {
        const Json j = parseJson(payload);
        if (!j.is_object()) refuse(Case::invalidCode);
        return j.get<WebVaultApproval::Request>();
    } catch (const DecodingError&) {
        refuse(Case::invalidCode);
    } catch (const Json::exception&) {
        refuse(Case::invalidCode);
    }
}

std::int64_t millisecondsOf(const QDateTime& now)
{
    return now.toMSecsSinceEpoch();
}

} // namespace

QString WebVaultApprovalError::description() const
{
    switch (case_) {
    case Case::invalidCode:
        return QStringLiteral("Ce code de déverrouillage est invalide.");
    case Case::wrongOrigin:
        return QStringLiteral("Ce navigateur utilise une autre adresse que celle prévue pour l’essai.");
    case Case::wrongAccount:
        return QStringLiteral("Ce code correspond à un autre compte ZelvoChat.");
    case Case::expired:
        return QStringLiteral("La demande a expiré. Affiche un nouveau code dans le navigateur.");
    case Case::unknownBrowser:
        return QStringLiteral("Ce navigateur ne figure plus parmi les appareils autorisés.");
    case Case::invalidSecret:
        return QStringLiteral("Le secret du coffre web est invalide.");
    }
    return {};
}

void WebVaultApproval::Request::checkExpiry(const QDateTime& now) const
{
    const std::int64_t nowMs = millisecondsOf(now);
    if (!(nowMs < expires && expires <= nowMs + freshnessMs)) refuse(Case::expired);
}

WebVaultApproval::WebVaultApproval(const QString& code, const QString& origin, const RelayConfiguration& configuration,
                                   const QDateTime& now)
{
    const RelayConnection relay(configuration);
    if (!originIsAllowed(origin, relay)) refuse(Case::wrongOrigin);
    Wiped payload{payloadOf(code)};
    request_ = requestOf(payload.bytes);
    const auto key = decodeBase64Strict(QStringView(request_.browserKey));
    if (!key || key->size() != 32) refuse(Case::invalidCode);
    if (request_.origin != origin) refuse(Case::wrongOrigin);
    if (request_.account != relay.device) refuse(Case::wrongAccount);
    request_.checkExpiry(now);
    comparisonCode_ = comparisonCodeOf(QCryptographicHash::hash(payload.bytes, QCryptographicHash::Sha256));
}

QString WebVaultApproval::comparisonCodeOf(const QByteArray& digest)
{
    const auto byte = [&](int i) { return std::uint32_t(std::uint8_t(digest.at(i))); };
    const std::uint32_t value = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    return QStringLiteral("%1").arg(value % 1'000'000u, 6, 10, QLatin1Char('0'));
}

bool WebVaultApproval::isLoopbackExperimentOrigin(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host() != QStringLiteral("127.0.0.1") || url.scheme() != QStringLiteral("http"))
        return false;
    const int port = url.port();
    if (port < 1 || port > 65535) return false;
    return text == QStringLiteral("http://127.0.0.1:") + QString::number(port);
}

bool WebVaultApproval::originIsAllowed(const QString& origin, const RelayConnection& relay)
{
    const QString base = relay.base.toString();
    if (isLoopbackExperimentOrigin(base)) return isLoopbackExperimentOrigin(origin);
    if (relay.base.scheme() != QStringLiteral("https")) return false;
    return origin == base;
}

QCoro::Task<std::optional<QString>> WebVaultApproval::webOrigin(RelayConfiguration configuration,
                                                                CancellationToken cancellation)
{
    const RelayDoor door(configuration);
    const QString base = door.base().toString();
    if (door.base().scheme() != QStringLiteral("https")) co_return std::nullopt;
    if (!originIsAllowed(base, RelayConnection(configuration))) co_return std::nullopt;
    // The features are the relay's, not the device's: asked without a bearer token.
    RelayRequest request;
    request.url = door.url(featuresPath);
    request.device = door.device();
    request.timeout = featuresTimeout;
    const QByteArray reply = co_await sendRelayRequest(std::move(request), std::move(cancellation));
    co_return webOriginIn(reply, base);
}

std::optional<QString> WebVaultApproval::webOriginIn(const QByteArray& answer, const QString& base)
{
    const auto features = decodeJson<std::map<QString, bool>>(answer);
    const auto found = features.find(QStringLiteral("webVault"));
    if (found != features.end() && found->second) return base;
    return std::nullopt;
}

QByteArray WebVaultApproval::additionalData(const Request& request, const QUuid& sender)
{
    const QString id = uuidText(request.id);
    const QString binding =
        QString::fromStdString(writeJson(Json::array({request.origin.toStdString(), request.expires})));
    const QString text = QString::fromLatin1(build::groupPacketLabel) + id + u'|' + id + u'|' + uuidText(sender) +
                         u'|' + uuidText(request.installation) + u'|' +
                         QString::fromLatin1(build::webVaultUnlockLabel) + binding;
    return text.toUtf8();
}

QByteArray WebVaultApproval::approvalBody(const QByteArray& secret, const DeviceIdentity& identity,
                                          const RelayConnection& relay, const QDateTime& now) const
{
    if (request_.account != relay.device) refuse(Case::wrongAccount);
    if (secret.size() != 32) refuse(Case::invalidSecret);
    request_.checkExpiry(now);
    const QByteArray data = additionalData(request_, relay.device);
    const SealedMessage box = identity.seal(secret, request_.browserKey, data);
    const Command command{
        .id = request_.id,
        .request = request_,
        .packet = Packet{.id = request_.id, .sender = relay.device, .recipient = request_.installation, .box = box},
    };
    return dumpJson(Json(command));
}

QCoro::Task<void> WebVaultApproval::approve(QByteArray secret, DeviceIdentity identity,
                                            RelayConfiguration configuration, QDateTime now,
                                            CancellationToken cancellation) const
{
    Wiped key{std::move(secret)};
    wipe(secret);
    const RelayDoor door(configuration);
    const RelayConnection relay(configuration);
    if (!originIsAllowed(request_.origin, relay)) refuse(Case::wrongOrigin);
    RelayRequest request = door.jsonRequest(door.url(unlockPath), approvalBody(key.bytes, identity, relay, now));
    request.timeout = approvalTimeout;
    wipe(key.bytes);
    cancellation.throwIfCancelled();
    co_await door.send(std::move(request), std::move(cancellation));
}

std::optional<QUuid> webVaultInstallation(const AccountDevice& device)
{
    if (device.platform != QStringLiteral("web")) return std::nullopt;
    const QString& id = device.id;
    if (id.size() != 32) return std::nullopt;
    for (const QChar c : id) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return std::nullopt;
    }
    const QString text =
        id.mid(0, 8) + u'-' + id.mid(8, 4) + u'-' + id.mid(12, 4) + u'-' + id.mid(16, 4) + u'-' + id.mid(20, 12);
    return parseUuidStrict(QStringView(text));
}

void to_json(Json& j, const WebVaultApproval::Request& request)
{
    j = Json::object();
    put(j, "id", request.id);
    put(j, "account", request.account);
    put(j, "installation", request.installation);
    put(j, "origin", request.origin);
    put(j, "browserKey", request.browserKey);
    put(j, "expires", request.expires);
}

void from_json(const Json& j, WebVaultApproval::Request& request)
{
    request.id = required<QUuid>(j, "id");
    request.account = required<QUuid>(j, "account");
    request.installation = required<QUuid>(j, "installation");
    request.origin = required<QString>(j, "origin");
    request.browserKey = required<QString>(j, "browserKey");
    request.expires = required<std::int64_t>(j, "expires");
}

void to_json(Json& j, const WebVaultApproval::Packet& packet)
{
    j = Json::object();
    put(j, "id", packet.id);
    put(j, "sender", packet.sender);
    put(j, "recipient", packet.recipient);
    put(j, "box", packet.box);
}

void from_json(const Json& j, WebVaultApproval::Packet& packet)
{
    packet.id = required<QUuid>(j, "id");
    packet.sender = required<QUuid>(j, "sender");
    packet.recipient = required<QUuid>(j, "recipient");
    packet.box = required<SealedMessage>(j, "box");
}

void to_json(Json& j, const WebVaultApproval::Command& command)
{
    j = Json::object();
    put(j, "action", QStringLiteral("approve"));
    put(j, "id", command.id);
    put(j, "request", command.request);
    put(j, "packet", command.packet);
}

void from_json(const Json& j, WebVaultApproval::Command& command)
{
    if (required<QString>(j, "action") != QStringLiteral("approve")) throw DecodingError::invalid("not an approval");
    command.id = required<QUuid>(j, "id");
    command.request = required<WebVaultApproval::Request>(j, "request");
    command.packet = required<WebVaultApproval::Packet>(j, "packet");
}

} // namespace parlume
