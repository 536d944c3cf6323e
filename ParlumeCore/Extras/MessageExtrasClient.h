#pragma once

// The relay client of the extras of one conversation ("v1/message-extras"): lists the extras
// after a sequence number, asks which participants a message concerns, and seals and posts a new
// extra for every recipient device.
//
// In a direct conversation the caller passes both devices as recipients (this device with its own
// key, the peer with the peer's key), so the sender reads its own extras back like the peer's. In
// a group the caller seals for exactly the participants recipients(ofMessage) names, once it has
// checked that each is a member.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Messages/GroupPacket.h"
#include "ParlumeCore/Messages/MessageExtra.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace parlume {

class MessageExtrasClient {
public:
    // The body of a new extra.
    struct Command {
        // Fresh for each extra; also the id of every packet.
        QUuid id;
        QUuid message;
        MessageExtra::Kind kind = MessageExtra::Kind::edit;
        // One per recipient, in the order the recipients were given.
        std::vector<GroupPacket> packets;

        bool operator==(const Command&) const = default;
    };

    // A query item: name and value.
    using QueryItem = std::pair<QString, QString>;

    // The extras of the group `group`, or without one, of the direct conversation with the
    // configuration's peer. Throws what RelayConnection throws; invalidConfiguration without a
    // group when the peer id is not a UUID.
    explicit MessageExtrasClient(const RelayConfiguration& configuration,
                                 const std::optional<QUuid>& group = std::nullopt);
    // The extras of the group `group`, through a door a client already holds.
    MessageExtrasClient(RelayDoor door, const QUuid& group);

    // This device: the sender of everything this client seals.
    const QUuid& device() const noexcept { return door_.device(); }
    const RelayDoor& door() const noexcept { return door_; }
    // "group" with the group id, or "peer" with the peer device id, upper case.
    const QueryItem& scope() const noexcept { return scope_; }

    // The extras after `sequence`, in the relay's order. Fails as sendRelayRequest, or with
    // DecodingError when the body is not a list of extras (one bad record fails the whole list).
    QCoro::Task<std::vector<MessageExtra>> extras(std::int64_t after, CancellationToken cancellation = {}) const;

    // The participant ids the relay lists for a message. Fails as sendRelayRequest, or with
    // DecodingError for a body that is not an array of UUID texts.
    QCoro::Task<std::vector<QUuid>> recipients(const QUuid& message, CancellationToken cancellation = {}) const;

    // Seals `payload` as an extra of `kind` on `message` for every recipient and posts it; the
    // answer's body is dropped. MessagingError::invalidMessage for a payload the kind refuses
    // (nothing is sent); sealing errors; what sendRelayRequest throws. Never retries.
    QCoro::Task<void> send(const QString& payload, MessageExtra::Kind kind, const QUuid& message,
                           const std::vector<GroupChat::Member>& recipients, const DeviceIdentity& identity,
                           CancellationToken cancellation = {}) const;

    // The command send() posts, with a fresh id. The payload of an edit and a plain reaction is
    // put in its dark-skin-tone form first; a reaction whose payload is a selection's JSON carries
    // one of its emoji in the main box (0x00 when it has none) and the JSON, unchanged, in every
    // packet's reaction box. Fails as send() before anything is sent.
    Command seal(const QString& payload, MessageExtra::Kind kind, const QUuid& message,
                 const std::vector<GroupChat::Member>& recipients, const DeviceIdentity& identity) const;

    // The request of each operation: the scope, then the operation's own item; 10-second timeout;
    // the bearer token and "X-Zelvochat-Sticker-Placement: 1" on every one.
    RelayRequest listRequest(std::int64_t after) const;
    RelayRequest recipientsRequest(const QUuid& message) const;
    RelayRequest sendRequest(const Command& command) const;

    bool operator==(const MessageExtrasClient&) const = default;

private:
    RelayRequest request(const std::optional<QueryItem>& item) const;

    RelayDoor door_;
    QueryItem scope_;
};

void to_json(Json& j, const MessageExtrasClient::Command& command);

} // namespace parlume
