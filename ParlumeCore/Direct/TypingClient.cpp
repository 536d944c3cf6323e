/*
 * Reports typing to the relay with one independent request per call: the constructor fixes the
 * address, the flags and chat id become a JSON body, and sending waits for the answer only to
 * learn of a failure.
 */
#include "ParlumeCore/Direct/TypingClient.h"

namespace parlume {

using namespace std::chrono_literals;

void to_json(Json& j, const TypingClient::State& state)
{
    put(j, "chat", state.chat);
    put(j, "group", state.group);
    put(j, "active", state.active);
}

TypingClient::TypingClient(const RelayConfiguration& configuration)
    : door(configuration), url(door.url(QStringLiteral("v1/typing")))
{}

RelayRequest TypingClient::request(QUuid chat, bool group, bool active) const
{
    // State is filled by position, so its fields must keep this order; swapping the two flags
    // would still compile.
    RelayRequest request = door.jsonRequest(url, encodeJson(State{chat, group, active}));
    request.timeout = 4s;
    return request;
}

QCoro::Task<void> TypingClient::send(QUuid chat, bool group, bool active, CancellationToken cancellation) const
{
    // The answer's body means nothing; only a failure does.
    auto report = request(chat, group, active);
    co_await door.send(std::move(report), std::move(cancellation));
}

} // namespace parlume
