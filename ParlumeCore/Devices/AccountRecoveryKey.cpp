#include "ParlumeCore/Devices/AccountRecoveryKey.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Crypto/OpenSslLifetime.h"
#include "ParlumeCore/Crypto/SecretBox.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <openssl/rand.h>

namespace parlume {

namespace {

const QString recoveryPath = QStringLiteral("v1/account-recovery");

[[noreturn]] void invalidRecoveryKey()
{
    throw MessagingError(MessagingError::Case::invalidRecoveryKey);
}

QString unpaddedBase64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

secretbox::SecretBytes encryptionKey(const AccountRecoveryKey& key)
{
    return key.derivedKey(QByteArray(build::accountRecoveryEncryptionPurpose));
}

} // namespace

AccountRecoveryKey::AccountRecoveryKey() : seed(secretbox::keyLength, Qt::Uninitialized)
{
    if (RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()), static_cast<int>(seed.size())) != 1)
        throw CryptoError(CryptoError::Kind::library, "RAND_bytes");
}

AccountRecoveryKey::AccountRecoveryKey(QByteArray bytes) : seed(std::move(bytes))
{
    if (seed.size() != secretbox::keyLength) invalidRecoveryKey();
}

AccountRecoveryKey AccountRecoveryKey::fromText(const QString& typed)
{
    const QString text = typed.trimmed();
    if (!text.startsWith(textPrefix)) invalidRecoveryKey();
    const QString body = text.mid(textPrefix.size());
    QString standard = body;
    standard.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    standard.append(QLatin1Char('='));
    // The strict reader refuses white space, other lengths and bits left over after the last byte.
    const auto bytes = decodeBase64Strict(QStringView(standard));
    if (!bytes || bytes->size() != secretbox::keyLength) invalidRecoveryKey();
    if (unpaddedBase64Url(*bytes) != body) invalidRecoveryKey();
    return AccountRecoveryKey(*bytes);
}

QString AccountRecoveryKey::text() const
{
    return textPrefix + unpaddedBase64Url(seed);
}

secretbox::SecretBytes AccountRecoveryKey::derivedKey(const QByteArray& purpose) const
{
    return secretbox::deriveKey(seed, QByteArray(build::accountRecoveryLabel) + purpose);
}

QString AccountRecoveryKey::verifier() const
{
    return unpaddedBase64Url(derivedKey(QByteArray(build::accountRecoveryVerifierPurpose)).bytes());
}

QString AccountRecoveryKey::seal(const QByteArray& plaintext) const
{
    return encodeBase64(secretbox::seal(encryptionKey(*this).bytes(), plaintext));
}

QByteArray AccountRecoveryKey::open(const QString& packet) const
{
    const auto box = decodeBase64Strict(QStringView(packet));
    if (!box) invalidRecoveryKey();
    try {
        return secretbox::open(encryptionKey(*this).bytes(), *box);
    } catch (const std::exception&) {
        invalidRecoveryKey();
    }
}

QCoro::Task<void> AccountRecoveryKey::storeBackup(QString packet, RelayConfiguration configuration, bool replacing,
                                                  CancellationToken cancellation) const
{
    const RelayDoor door(configuration);
    Json body = Json::object();
    put(body, "owner", uuidText(door.device()));
    put(body, "verifier", verifier());
    put(body, "packet", packet);
    put(body, "replacing", replacing);
    co_await sendRecoveryRequest(door, "PUT", std::move(body), cancellation);
}

QCoro::Task<AccountRecoveryKey::Backup> AccountRecoveryKey::fetchBackup(QString relay,
                                                                        CancellationToken cancellation) const
{
    const QByteArray reply = co_await recoveryRequest("GET", relay, std::nullopt, cancellation);
    co_return decodeJson<Backup>(reply);
}

QCoro::Task<void> AccountRecoveryKey::registerCredential(RelayConfiguration configuration,
                                                         CancellationToken cancellation) const
{
    const RelayConnection connection(configuration);
    Json body = Json::object();
    put(body, "owner", uuidText(connection.device));
    put(body, "credential", configuration.token);
    co_await recoveryRequest("POST", connection.base.toString(), std::move(body), cancellation);
}

QCoro::Task<QByteArray> AccountRecoveryKey::recoveryRequest(QByteArray method, QString relay, std::optional<Json> body,
                                                            CancellationToken cancellation) const
{
    const RelayDoor door = RelayDoor::forBearer(relay, verifier());
    try {
        QByteArray reply = co_await sendRecoveryRequest(door, std::move(method), std::move(body), cancellation);
        co_return reply;
    } catch (const MessagingError& error) {
        if (error.isRelayStatus(401)) invalidRecoveryKey();
        throw;
    }
}

QCoro::Task<QByteArray> sendRecoveryRequest(RelayDoor door, QByteArray method, std::optional<Json> body,
                                            CancellationToken cancellation)
{
    const QUrl url = door.url(recoveryPath);
    RelayRequest request = body ? door.jsonRequest(url, dumpJson(*body), method) : door.request(url, method);
    request.timeout = AccountRecoveryKey::requestTimeout;
    QByteArray reply = co_await door.send(std::move(request), std::move(cancellation));
    co_return reply;
}

void from_json(const Json& j, AccountRecoveryKey::Backup& backup)
{
    backup.owner = required<QUuid>(j, "owner");
    backup.packet = required<QString>(j, "packet");
}

} // namespace parlume
