#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QUrl>
#include <QUuid>

#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Calls/CallbackRequest.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"

namespace parlume {

// The relay's client for call-back requests ("v1/callbacks"). Every operation is one request
// that answers the whole snapshot of the account's requests; nothing is retried.
struct CallbackClient {
    // The body of one command; a field without a value is left out.
    struct Command {
        QString action;
        QUuid id;
        std::optional<QUuid> peer;
        std::optional<CallbackUrgency> urgency;
        std::optional<CallbackEstimate> estimate;
        std::optional<std::int64_t> eta;

        bool operator==(const Command&) const = default;
    };

    RelayDoor door;
    QUrl endpoint; // the relay base URL with "v1/callbacks"

    // Throws what RelayConnection throws for a bad address, device id or token.
    explicit CallbackClient(const RelayConfiguration& configuration);

    // GET without a body, or POST of the command; 15 seconds, never from a cache.
    RelayRequest request(const std::optional<Command>& command) const;
    QCoro::Task<CallbackSnapshot> perform(std::optional<Command> command, CancellationToken cancellation = {}) const;

    QCoro::Task<CallbackSnapshot> snapshot(CancellationToken cancellation = {}) const;
    // A fresh request id drawn here.
    QCoro::Task<CallbackSnapshot> send(QUuid to, CallbackUrgency urgency, CancellationToken cancellation = {}) const;
    QCoro::Task<CallbackSnapshot> escalate(QUuid request, CallbackUrgency to,
                                           CancellationToken cancellation = {}) const;
    QCoro::Task<CallbackSnapshot> setUrgency(CallbackUrgency urgency, QUuid request,
                                             CancellationToken cancellation = {}) const;
    // The time goes as whole seconds, truncated.
    QCoro::Task<CallbackSnapshot> reply(QUuid request, CallbackEstimate estimate, std::optional<QDateTime> eta,
                                        CancellationToken cancellation = {}) const;
    QCoro::Task<CallbackSnapshot> complete(QUuid request, CancellationToken cancellation = {}) const;
    QCoro::Task<CallbackSnapshot> cancel(QUuid request, CancellationToken cancellation = {}) const;

    bool operator==(const CallbackClient&) const = default;
};

void to_json(Json& j, const CallbackClient::Command& command);

} // namespace parlume
