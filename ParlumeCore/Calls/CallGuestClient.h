#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"

namespace parlume {

// The relay's client for the guests of a call ("v1/call-guests"). For now it carries the one
// command the conversation list sends: asking to be let into a contact's running call. Every
// command is a JSON body with an "action" word and the fields that action needs.
struct CallGuestClient {
    // The body of one command; a field without a value is left out.
    struct Command {
        QString action;
        std::optional<QUuid> id;
        std::optional<QString> participant;

        bool operator==(const Command&) const = default;
    };

    RelayDoor door;
    QUrl endpoint; // the relay base URL with "v1/call-guests"
    // The relay is reached in plain HTTP on this machine's loopback address.
    bool loopback = false;

    // Throws what RelayConnection throws for a bad address, device id or token.
    explicit CallGuestClient(const RelayConfiguration& configuration);

    // The request of one command: POST with the bearer token and the JSON body, 5-second timeout.
    RelayRequest request(const Command& command) const;

    // Asks the contact `participant`, who is in a call, to let this device in: "request-join" with
    // a fresh id. Throws what sendRelayRequest throws.
    QCoro::Task<void> requestJoin(QUuid participant, CancellationToken cancellation = {}) const;

    bool operator==(const CallGuestClient&) const = default;
};

void to_json(Json& j, const CallGuestClient::Command& command);

} // namespace parlume
