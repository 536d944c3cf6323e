#pragma once

// A browser that opens the account's web vault, as the vault page does it: its own X25519 key and
// installation id, enrolled in the account through the relay's loopback route, making unlock codes
// and opening the packet the desktop sealed for it. It writes its codes and reads its box with its
// own code, not the application's, so a fault on either side shows.

#include <QByteArray>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"

namespace parlume::testing {

class WebVaultBrowser {
public:
    struct Code {
        QString text;
        QString comparisonCode;
        QUuid id;
        QString origin;
        std::int64_t expires = 0;
        QUuid account;
    };

    const QUuid& installation() const { return installation_; }
    const DeviceIdentity& identity() const { return identity_; }

    WebVaultBrowser() = default;
    // Another browser of the same installation (a second enrolment of one browser).
    explicit WebVaultBrowser(QUuid installation) : installation_(installation) {}

    // Enrols this browser as a "web" device of the account that `account` belongs to, under
    // `name` as it reports itself, or none.
    QCoro::Task<void> enrol(RelayConfiguration account, std::optional<QString> name)
    {
        configuration_ = account;
        configuration_.token = randomRelaySecret();
        const RelayDoor door(account);
        Json body = Json::object();
        body["installation"] = uuidText(installation_).toStdString();
        if (name) body["name"] = name->toStdString();
        body["credential"] = configuration_.token.toStdString();
        co_await door.send(door.jsonRequest(door.url(QStringLiteral("v1/web-vault-browsers")), dumpJson(body)));
    }

    // The id the account's device list gives this browser.
    QString deviceId() const { return installation_.toString(QUuid::Id128).toLower(); }

    // An unlock code for the account, from the page at `origin`, ending a minute after `now`.
    Code makeCode(const RelayConfiguration& account, const QString& origin, const QDateTime& now,
                  std::int64_t lifetimeMs = 60'000) const
    {
        Code code;
        code.id = QUuid::createUuid();
        code.origin = origin;
        code.expires = now.toMSecsSinceEpoch() + lifetimeMs;
        code.account = QUuid::fromString(account.deviceID);
        Json request = Json::object();
        request["id"] = code.id.toString(QUuid::WithoutBraces).toLower().toStdString();
        request["account"] = account.deviceID.toStdString();
        request["installation"] = installation_.toString(QUuid::WithoutBraces).toStdString();
        request["origin"] = origin.toStdString();
        request["browserKey"] = identity_.publicKeyText().toStdString();
        request["expires"] = code.expires;
        const QByteArray payload = QByteArray::fromStdString(request.dump());
        code.text =
            QStringLiteral("zelvochat-web-unlock:") +
            QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        const QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
        const quint32 value = (quint32(quint8(digest[0])) << 24) | (quint32(quint8(digest[1])) << 16) |
                              (quint32(quint8(digest[2])) << 8) | quint32(quint8(digest[3]));
        code.comparisonCode = QStringLiteral("%1").arg(value % 1000000u, 6, 10, QLatin1Char('0'));
        return code;
    }

    // The vault key the relay holds for this code, opened with the desktop's key `senderKey`.
    QCoro::Task<QByteArray> fetchKey(Code code, QString senderKey) const
    {
        const RelayDoor door(configuration_);
        const QByteArray reply = co_await door.send(
            door.request(QStringLiteral("v1/web-vault-unlock"), {{QStringLiteral("id"), uuidText(code.id)}}));
        const Json packet = parseJson(reply).at("packet");
        const SealedMessage box = packet.at("box").get<SealedMessage>();
        const QString id = uuidText(code.id);
        const QString additional = QStringLiteral("fr.parlume.group-packet.v1|") + id + u'|' + id + u'|' +
                                   uuidText(code.account) + u'|' + uuidText(installation_) + u'|' +
                                   QStringLiteral("fr.parlume.web-vault-unlock.v1|[\"") + code.origin +
                                   QStringLiteral("\",") + QString::number(code.expires) + u']';
        co_return identity_.open(box, senderKey, additional.toUtf8());
    }

private:
    DeviceIdentity identity_;
    QUuid installation_ = QUuid::createUuid();
    RelayConfiguration configuration_;
};

} // namespace parlume::testing
