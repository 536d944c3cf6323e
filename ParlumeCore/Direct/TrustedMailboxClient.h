#pragma once

// Short private texts between this device and one peer device through the relay's private
// mailbox. Each message is one sealed box to the peer only (the sender keeps no copy it could
// open), bound by its additional data to the message id, the sender and the recipient. One POST
// path whose JSON body names the action: "send" deposits a message, "receive" returns the messages
// waiting for this device, "confirm" acknowledges received ones by id.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <optional>
#include <vector>

namespace parlume {

// One message of the mailbox; identified by id.
struct TrustedMessage {
    QUuid id;
    QUuid sender;
    QUuid recipient;
    SealedMessage sealed;

    bool operator==(const TrustedMessage&) const = default;
};

void to_json(Json& j, const TrustedMessage& message);
void from_json(const Json& j, TrustedMessage& message);

// An immutable value: copies may be used from any task, and calls may overlap.
struct TrustedMailboxClient {
    // The body of every request; absent fields are left out.
    struct Body {
        // "send", "receive" or "confirm".
        QString action;
        QUuid peer;
        // Only with "send".
        std::optional<TrustedMessage> envelope;
        // Only with "confirm".
        std::optional<std::vector<QUuid>> ids;

        bool operator==(const Body&) const = default;
    };

    RelayDoor door; // this device and its token
    QUuid peer;
    QString peerKey; // as configured
    QUrl endpoint;   // "v1/private-messages"

    static constexpr qsizetype maximumTextBytes = 8192;
    static constexpr std::chrono::seconds timeout{15};

    // Throws what RelayConnection throws (address, device id, token; first),
    // MessagingError::invalidConfiguration for a peer id that is no UUID or is this device,
    // invalidPublicKey for a peer key that is not base64 of 32 bytes, and the cryptography
    // library's refusal of the key.
    explicit TrustedMailboxClient(const RelayConfiguration& configuration);

    // A message from this device to the peer, under a fresh id. Throws
    // MessagingError::invalidMessage for a blank text or one over 8192 UTF-8 bytes, CryptoError
    // for a failure of the sealing.
    TrustedMessage seal(const QString& text, const DeviceIdentity& identity) const;

    // The text of a received message. Throws MessagingError::unexpectedParticipants, before any
    // decryption, unless it comes from the peer to this device; CryptoError when the box does not
    // open; invalidMessage when its plaintext is not UTF-8.
    QString open(const TrustedMessage& message, const DeviceIdentity& identity) const;

    // Deposits a message. Throws what sendRelayRequest throws.
    QCoro::Task<void> send(const TrustedMessage& message, CancellationToken cancellation = {}) const;
    // The messages waiting for this device, in the relay's order. Throws what sendRelayRequest
    // throws, or DecodingError when the answer is not an array of complete messages (no partial
    // list).
    QCoro::Task<std::vector<TrustedMessage>> receive(CancellationToken cancellation = {}) const;
    // Acknowledges received messages, in the given order; an empty list sends nothing.
    QCoro::Task<void> confirm(std::vector<QUuid> ids, CancellationToken cancellation = {}) const;

    // The one request of an action: POST to the endpoint, bypassing any cache, 15-second timeout,
    // bearer token, JSON body. Sent through sendRelayRequest; the result is the answer's body.
    RelayRequest request(const Body& body) const;
    QCoro::Task<QByteArray> post(const QString& action, std::optional<TrustedMessage> envelope,
                                 std::optional<std::vector<QUuid>> ids, CancellationToken cancellation) const;

    // The private label, then id, sender and recipient as upper-case UUID text, "|"-separated.
    static QByteArray associatedData(const QUuid& id, const QUuid& sender, const QUuid& recipient);
};

void to_json(Json& j, const TrustedMailboxClient::Body& body);

} // namespace parlume
