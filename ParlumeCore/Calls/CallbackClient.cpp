/*
 * Sends call-back commands to the relay and decodes the snapshot that answers them. Each public
 * operation only fills a Command, or none for a plain read, and passes it to perform, which builds
 * the request, awaits the body and decodes it. The client keeps no snapshot: the caller gets the
 * new state from the returned task.
 */
#include "ParlumeCore/Calls/CallbackClient.h"

namespace parlume {

using namespace std::chrono_literals;

// The action and id go out with every command, while the optional fields depend on the action. A
// "complete" command therefore encodes to just those two keys.
void to_json(Json& j, const CallbackClient::Command& command)
{
    put(j, "action", command.action);
    put(j, "id", command.id);
    if (command.peer) put(j, "peer", *command.peer);
    if (command.urgency) put(j, "urgency", *command.urgency);
    if (command.estimate) put(j, "estimate", *command.estimate);
    if (command.eta) put(j, "eta", *command.eta);
}

CallbackClient::CallbackClient(const RelayConfiguration& configuration)
    : door(configuration), endpoint(door.url(QStringLiteral("v1/callbacks")))
{}

// The presence of a command alone selects the method: none gives the bodiless read, one gives the
// JSON post. The timeout and cache settings apply to both.
RelayRequest CallbackClient::request(const std::optional<Command>& command) const
{
    RelayRequest request = command ? door.jsonRequest(endpoint, encodeJson(*command)) : door.request(endpoint);
    request.timeout = 15s;
    request.reloadIgnoringCache = true;
    return request;
}

// The command is taken by value, so the coroutine owns it across the suspension. A failure in
// sending or decoding leaves through the awaited task, and no partial snapshot is returned.
QCoro::Task<CallbackSnapshot> CallbackClient::perform(std::optional<Command> command,
                                                      CancellationToken cancellation) const
{
    RelayRequest built = request(command);
    auto sending = door.send(std::move(built), std::move(cancellation));
    const QByteArray body = co_await std::move(sending);
    CallbackSnapshot snapshot = decodeJson<CallbackSnapshot>(body);
    co_return snapshot;
}

QCoro::Task<CallbackSnapshot> CallbackClient::snapshot(CancellationToken cancellation) const
{
    return perform(std::nullopt, std::move(cancellation));
}

QCoro::Task<CallbackSnapshot> CallbackClient::send(QUuid to, CallbackUrgency urgency,
                                                   CancellationToken cancellation) const
{
    // The peer is set only here, since the request does not exist yet; the later commands find it
    // by its id. Calling this twice draws two ids and so sends two distinct requests.
    return perform(Command{.action = QStringLiteral("send"), .id = QUuid::createUuid(), .peer = to, .urgency = urgency},
                   std::move(cancellation));
}

QCoro::Task<CallbackSnapshot> CallbackClient::escalate(QUuid request, CallbackUrgency to,
                                                       CancellationToken cancellation) const
{
    // Differs from setUrgency only in the action word. Nothing here checks that the new level is
    // higher than the current one.
    return perform(Command{.action = QStringLiteral("escalate"), .id = request, .urgency = to},
                   std::move(cancellation));
}

QCoro::Task<CallbackSnapshot> CallbackClient::setUrgency(CallbackUrgency urgency, QUuid request,
                                                         CancellationToken cancellation) const
{
    return perform(Command{.action = QStringLiteral("set-urgency"), .id = request, .urgency = urgency},
                   std::move(cancellation));
}

QCoro::Task<CallbackSnapshot> CallbackClient::reply(QUuid request, CallbackEstimate estimate,
                                                    std::optional<QDateTime> eta, CancellationToken cancellation) const
{
    std::optional<std::int64_t> seconds;
    // Toward zero: a time 0.9 s past a whole second sends that second, before 1970 too.
    if (eta) seconds = eta->toMSecsSinceEpoch() / 1000;
    // The estimate and the time travel independently: without an eta the key is omitted, and no
    // time is worked out from the estimate.
    return perform(Command{.action = QStringLiteral("reply"), .id = request, .estimate = estimate, .eta = seconds},
                   std::move(cancellation));
}

QCoro::Task<CallbackSnapshot> CallbackClient::complete(QUuid request, CancellationToken cancellation) const
{
    return perform(Command{.action = QStringLiteral("complete"), .id = request}, std::move(cancellation));
}

QCoro::Task<CallbackSnapshot> CallbackClient::cancel(QUuid request, CancellationToken cancellation) const
{
    return perform(Command{.action = QStringLiteral("cancel"), .id = request}, std::move(cancellation));
}

} // namespace parlume
