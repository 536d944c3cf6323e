#include "ParlumeCore/Devices/DeviceLink.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Crypto/Hpke.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Relay/RelayDoor.h"

#include <openssl/crypto.h>

#include <array>
#include <utility>

namespace parlume {

namespace {

constexpr auto host = QLatin1StringView("associer");

constexpr std::array<std::pair<DeviceLink::Action, const char*>, 9> actionNames{{
    {DeviceLink::Action::watch, "watch"},
    {DeviceLink::Action::claim, "claim"},
    {DeviceLink::Action::verify, "verify"},
    {DeviceLink::Action::approve, "approve"},
    {DeviceLink::Action::receive, "receive"},
    {DeviceLink::Action::finish, "finish"},
    {DeviceLink::Action::cancel, "cancel"},
    {DeviceLink::Action::createPair, "create-pair"},
    {DeviceLink::Action::claimPair, "claim-pair"},
}};

} // namespace

QString rawValue(DeviceLink::Action action)
{
    for (const auto& [candidate, name] : actionNames) {
        if (candidate == action) return QString::fromLatin1(name);
    }
    return {};
}

std::optional<DeviceLink::Action> deviceLinkActionFromRawValue(const QString& raw)
{
    for (const auto& [action, name] : actionNames) {
        if (raw == QLatin1StringView(name)) return action;
    }
    return std::nullopt;
}

DeviceLink DeviceLink::fromURL(const QUrl& url)
{
    return fromURL(url.toString(QUrl::FullyEncoded));
}

DeviceLink DeviceLink::fromURL(const QString& text)
{
    const auto items = parlumeLinkItems(text, host);
    if (items.size() != 4) throw MessagingError(MessagingError::Case::invalidInvitation);
    const auto valueOf = [&](const char* name) { return parlumeLinkItem(items, QLatin1StringView(name)); };
    const QString idText = valueOf("id");
    const QString code = valueOf("code");
    const QString relay = valueOf("relais");
    const QString key = valueOf("cle");
    const auto id = parseUuidStrict(QStringView(idText));
    if (!id) throw MessagingError(MessagingError::Case::invalidInvitation);

    DeviceLink link;
    link.id = *id;
    link.secret = code;
    link.address = relayBaseURL(relay).toString(QUrl::FullyEncoded);
    // The relay must make a connection for a device of its own before the key is looked at.
    (void)RelayConnection(link.makeRelayConfiguration());
    DeviceIdentity::validatePublicKey(key);
    link.primaryKey = key;
    return link;
}

QUrl DeviceLink::url() const
{
    return parlumeLinkURL(host, {{QStringLiteral("id"), uuidText(id)},
                                 {QStringLiteral("relais"), address},
                                 {QStringLiteral("code"), secret},
                                 {QStringLiteral("cle"), primaryKey}});
}

DeviceLink DeviceLink::fromPairing(const DevicePairingCode& code, const QString& relay, const QString& primaryKey)
{
    DeviceLink link;
    link.id = code.linkID();
    link.secret = code.linkSecret();
    link.address = relayBaseURL(relay).toString(QUrl::FullyEncoded);
    DeviceIdentity::validatePublicKey(primaryKey);
    link.primaryKey = primaryKey;
    link.pairing = code;
    return link;
}

secretbox::SecretBytes DeviceLink::derivedKey(const DeviceIdentity& identity, const QString& peerKey,
                                              const char* purpose) const
{
    const QString& own = identity.publicKeyText();
    const QString& remote = own == primaryKey ? peerKey : primaryKey;
    // One key for both roles would let a device agree with itself: no second device at all.
    if (peerKey == primaryKey) throw MessagingError(MessagingError::Case::invalidPublicKey);
    const auto remoteBytes = decodeBase64Strict(QStringView(remote));
    if (!remoteBytes) throw MessagingError(MessagingError::Case::invalidPublicKey);
    const hpke::PublicKey remoteKey = hpke::PublicKey::fromRawRepresentation(*remoteBytes);

    // The identity keeps its private key to itself; its raw form rebuilds a key for this one
    // agreement and is wiped straight after.
    const secretbox::SecretBytes raw(identity.rawRepresentation());
    const hpke::PrivateKey ownKey = hpke::PrivateKey::fromRawRepresentation(raw.bytes());
    std::array<unsigned char, 32> agreed{};
    try {
        // Refuses the all-zero secret that a low-order key gives.
        ownKey.keyAgreement(remoteKey, agreed.data());
        // The library refuses it too; a secret every attacker knows must never become a key.
        static constexpr std::array<unsigned char, 32> zero{};
        if (CRYPTO_memcmp(agreed.data(), zero.data(), zero.size()) == 0)
            throw CryptoError(CryptoError::Kind::keyAgreementFailure, "all-zero link secret");
    } catch (...) {
        OPENSSL_cleanse(agreed.data(), agreed.size());
        throw;
    }
    const secretbox::SecretBytes shared(
        QByteArray(reinterpret_cast<const char*>(agreed.data()), qsizetype(agreed.size())));
    OPENSSL_cleanse(agreed.data(), agreed.size());

    const QByteArray info = QByteArray(build::deviceLinkLabel) +
                            (uuidText(id) + u'|' + primaryKey + u'|' + peerKey + u'|').toUtf8() + QByteArray(purpose);
    const QByteArray salt = (pairing ? pairing->transferSalt() : secret).toUtf8();
    return secretbox::deriveKey(shared.bytes(), info, salt);
}

QString DeviceLink::sealTransfer(const QByteArray& plaintext, const DeviceIdentity& identity,
                                 const QString& peerKey) const
{
    const secretbox::SecretBytes key = derivedKey(identity, peerKey, build::deviceLinkTransferPurpose);
    return encodeBase64(secretbox::seal(key.bytes(), plaintext));
}

secretbox::SecretBytes DeviceLink::openTransfer(const QString& packet, const DeviceIdentity& identity) const
{
    const auto box = decodeBase64Strict(QStringView(packet));
    if (!box) throw MessagingError(MessagingError::Case::invalidResponse);
    const secretbox::SecretBytes key = derivedKey(identity, identity.publicKeyText(), build::deviceLinkTransferPurpose);
    return secretbox::SecretBytes(secretbox::open(key.bytes(), *box));
}

RelayConfiguration DeviceLink::makeRelayConfiguration() const
{
    return freshRelayConfiguration(address);
}

QCoro::Task<DeviceLink::Status> DeviceLink::send(Action action, RelayConfiguration configuration, CommandFields fields,
                                                 CancellationToken cancellation) const
{
    const RelayDoor door(configuration);
    if (door.base().toString(QUrl::FullyEncoded) != address)
        throw MessagingError(MessagingError::Case::invitationRelayMismatch);

    Json command = Json::object();
    put(command, "action", rawValue(action));
    put(command, "id", uuidText(id));
    put(command, "secret", secret);
    putOptional(command, "key", fields.key);
    putOptional(command, "packet", fields.packet);
    putOptional(command, "code", fields.code);
    putOptional(command, "proof", fields.proof);
    RelayRequest request = door.jsonRequest(door.url(QStringLiteral("v1/device-links")), dumpJson(command));
    request.timeout = commandTimeout;
    const QByteArray reply = co_await door.send(std::move(request), std::move(cancellation));
    co_return decodeJson<Status>(reply);
}

void from_json(const Json& j, DeviceLink::Status& status)
{
    status.key = optional<QString>(j, "key");
    status.packet = optional<QString>(j, "packet");
    status.owner = optional<QUuid>(j, "owner");
    status.finished = optional<bool>(j, "finished");
    status.code = optional<QString>(j, "code");
    status.requiresCode = optional<bool>(j, "requiresCode");
    status.verified = optional<bool>(j, "verified");
    status.proof = optional<QString>(j, "proof");
}

} // namespace parlume
