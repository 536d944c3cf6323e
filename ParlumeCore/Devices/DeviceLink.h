#pragma once

// A device link: how a new device of an account meets an existing one on the relay. It names the
// link at the relay, the secret that authorises its commands, the relay that carries it and the
// existing device's link public key. It travels as a link text:
//
//     parlume://associer?id=<UUID>&relais=<address>&code=<secret>&cle=<public key>
//
// The secret authorises the link: the text is never logged or shown outside the linking sheet.

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/SecretBox.h"
#include "ParlumeCore/Devices/DevicePairingCode.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace parlume {
class DeviceIdentity;
}

namespace parlume {

struct DeviceLink {
    // The commands of the link; the raw values travel as "action".
    enum class Action {
        watch,
        claim,
        verify,
        approve,
        receive,
        finish,
        cancel,
        createPair,
        claimPair,
    };

    // The fields a command carries besides its action, id and secret; absent ones are left out.
    struct CommandFields {
        std::optional<QString> key;
        std::optional<QString> packet;
        std::optional<QString> code;
        std::optional<QString> proof;
    };

    // The relay's answer to a command; every field is optional and unknown keys are ignored.
    struct Status {
        std::optional<QString> key;
        std::optional<QString> packet;
        std::optional<QUuid> owner;
        std::optional<bool> finished;
        std::optional<QString> code;
        std::optional<bool> requiresCode;
        std::optional<bool> verified;
        std::optional<QString> proof;

        bool operator==(const Status&) const = default;
    };

    static constexpr std::chrono::seconds commandTimeout{10};

    QUuid id;
    // Taken unchanged from the link text.
    QString secret;
    // The relay's canonical base address.
    QString address;
    // Standard base64 of the existing device's 32-byte X25519 link public key.
    QString primaryKey;
    // The pairing code the link was derived from; none for a link read from a link text.
    std::optional<DevicePairingCode> pairing;

    bool operator==(const DeviceLink&) const = default;

    // The link a pairing code gives on a relay: the id and the secret come from the code alone, so
    // two devices holding the code agree on them whatever key each passes. The relay rules' error
    // for the relay, invalidPublicKey for a key that is not base64 of 32 bytes.
    static DeviceLink fromPairing(const DevicePairingCode& code, const QString& relay, const QString& primaryKey);

    // Reads a link text. MessagingError invalidInvitation for its form (scheme, host, not exactly
    // the four items, a missing value, an id that is no UUID), the relay rules' error for the
    // relay, invalidPublicKey for a key that is not base64 of 32 bytes.
    static DeviceLink fromURL(const QString& text);
    static DeviceLink fromURL(const QUrl& url);

    // The link text, items in the order id, relais, code, cle.
    QUrl url() const;

    // A fresh configuration for the link's relay (new device id, new token), for the joining device.
    RelayConfiguration makeRelayConfiguration() const;

    // POST of the command to "v1/device-links" with the configuration's token; 10-second time-out.
    // MessagingError invitationRelayMismatch, with nothing sent, when the configuration names
    // another relay than the link; what RelayConnection throws; the relay's failures; DecodingError
    // for an answer that is not a status.
    // The 32-byte key both devices derive for a purpose: X25519 of this device's link key with the
    // other device's, then HKDF-SHA256 bound to the link id, both public keys and the purpose word,
    // salted with the code's transfer salt (or the link's secret without a code). `peerKey` is
    // always the joining device's key. MessagingError invalidPublicKey when the peer key is the
    // primary key itself or the other key is not base64; CryptoError for a key agreement that
    // fails (a low-order key gives the all-zero secret, which is refused).
    secretbox::SecretBytes derivedKey(const DeviceIdentity& identity, const QString& peerKey,
                                      const char* purpose) const;
    // The account transfer sealed for the joining device (the existing device calls it with the
    // joining device's key): standard base64 of nonce, ciphertext and tag under the transfer key.
    QString sealTransfer(const QByteArray& plaintext, const DeviceIdentity& identity, const QString& peerKey) const;
    // Opens a transfer on the joining device. MessagingError invalidResponse for a packet that is
    // not base64; CryptoError for one too short or that does not authenticate.
    secretbox::SecretBytes openTransfer(const QString& packet, const DeviceIdentity& identity) const;

    QCoro::Task<Status> send(Action action, RelayConfiguration configuration, CommandFields fields = {},
                             CancellationToken cancellation = {}) const;
};

QString rawValue(DeviceLink::Action action);
std::optional<DeviceLink::Action> deviceLinkActionFromRawValue(const QString& raw);

void from_json(const Json& j, DeviceLink::Status& status);

} // namespace parlume
