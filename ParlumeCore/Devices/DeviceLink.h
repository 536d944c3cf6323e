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
#include "ParlumeCore/Relay/RelayConfiguration.h"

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
        createCode,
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

    bool operator==(const DeviceLink&) const = default;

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
    QCoro::Task<Status> send(Action action, RelayConfiguration configuration, CommandFields fields = {},
                             CancellationToken cancellation = {}) const;
};

QString rawValue(DeviceLink::Action action);
std::optional<DeviceLink::Action> deviceLinkActionFromRawValue(const QString& raw);

void from_json(const Json& j, DeviceLink::Status& status);

} // namespace parlume
