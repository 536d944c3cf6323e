#include "ParlumeCore/Calls/CallGuestClient.h"

namespace parlume {

using namespace std::chrono_literals;

void to_json(Json& j, const CallGuestClient::Command& command)
{
    put(j, "action", command.action);
    if (command.id) put(j, "id", *command.id);
    if (command.participant) put(j, "participant", *command.participant);
}

CallGuestClient::CallGuestClient(const RelayConfiguration& configuration)
    : door(configuration), endpoint(door.url(QStringLiteral("v1/call-guests"))), loopback(door.isLoopback())
{}

RelayRequest CallGuestClient::request(const Command& command) const
{
    RelayRequest request = door.jsonRequest(endpoint, encodeJson(command));
    request.timeout = 5s;
    return request;
}

QCoro::Task<void> CallGuestClient::requestJoin(QUuid participant, CancellationToken cancellation) const
{
    auto command = request(
        {.action = QStringLiteral("request-join"), .id = QUuid::createUuid(), .participant = uuidText(participant)});
    // The answer's body means nothing; only a failure does.
    co_await door.send(std::move(command), std::move(cancellation));
}

} // namespace parlume
