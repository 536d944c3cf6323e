#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

namespace parlume {

// Tells the relay that this user is typing in a conversation, or has stopped; the relay passes it
// on to the other participants through their event streams.
struct TypingClient {
    // The body of one typing report.
    struct State {
        QUuid chat;
        bool group = false;
        bool active = false;

        bool operator==(const State&) const = default;
    };

    RelayDoor door;
    QUrl url; // the relay base URL with "v1/typing"

    // Throws what RelayConnection throws for a bad address, device id or token.
    explicit TypingClient(const RelayConfiguration& configuration);

    // The request of one report: POST with the bearer token and the JSON state, 4-second timeout.
    RelayRequest request(QUuid chat, bool group, bool active) const;

    // One report, given up after 4 seconds and never retried. Throws what sendRelayRequest throws.
    QCoro::Task<void> send(QUuid chat, bool group, bool active, CancellationToken cancellation = {}) const;

    bool operator==(const TypingClient&) const = default;
};

void to_json(Json& j, const TypingClient::State& state);

} // namespace parlume
