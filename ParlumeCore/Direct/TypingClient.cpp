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
    : url(relayURL(RelayConnection(configuration).base, QStringLiteral("v1/typing"))), token(configuration.token)
{}

RelayRequest TypingClient::request(QUuid chat, bool group, bool active) const
{
    RelayRequest request;
    request.url = url;
    request.method = "POST";
    request.timeout = 4s;
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader("Content-Type", "application/json");
    request.body = encodeJson(State{chat, group, active});
    return request;
}

QCoro::Task<void> TypingClient::send(QUuid chat, bool group, bool active, CancellationToken cancellation) const
{
    // The answer's body means nothing; only a failure does.
    auto report = request(chat, group, active);
    co_await sendRelayRequest(std::move(report), std::move(cancellation));
}

} // namespace parlume
