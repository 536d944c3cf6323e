#include "ParlumeCore/Account/ConversationMuteClient.h"

namespace parlume {

using namespace std::chrono_literals;

void to_json(Json& j, const ConversationMuteClient::Change& change)
{
    put(j, "chat", change.chat);
    // 0 is a mute without end and must travel as 0; only an absent length lifts the mute.
    putOptional(j, "seconds", change.seconds);
}

void from_json(const Json& j, ConversationMuteClient::Change& change)
{
    change.chat = required<QString>(j, "chat");
    change.seconds = optional<std::int64_t>(j, "seconds");
}

RelayRequest ConversationMuteClient::request(const std::optional<Change>& change) const
{
    const RelayConnection connection(configuration);
    RelayRequest request;
    request.url = relayURL(connection.base, QStringLiteral("v1/conversation-mutes"));
    request.timeout = 12s;
    request.setHeader("Authorization", "Bearer " + configuration.token.toUtf8());
    if (change) {
        request.method = "PUT";
        request.setHeader("Content-Type", "application/json");
        request.body = encodeJson(*change);
    } else {
        request.method = "GET";
    }
    return request;
}

// Each call builds its whole request before its first suspension and never reads the client after
// it, so a temporary client may be gone by the time the relay answers. A bad configuration fails
// the task with nothing sent.
QCoro::Task<ConversationMuteClient::MuteMap> ConversationMuteClient::fetchMutes(CancellationToken cancellation) const
{
    co_return co_await send(request(std::nullopt), std::move(cancellation));
}

QCoro::Task<ConversationMuteClient::MuteMap> ConversationMuteClient::setMute(std::optional<std::int64_t> seconds,
                                                                             const QString& chat,
                                                                             CancellationToken cancellation) const
{
    co_return co_await send(request(Change{chat, seconds}), std::move(cancellation));
}

QCoro::Task<ConversationMuteClient::MuteMap> ConversationMuteClient::send(RelayRequest request,
                                                                          CancellationToken cancellation)
{
    const QByteArray body = co_await sendRelayRequest(std::move(request), std::move(cancellation));
    co_return decodeJson<MuteMap>(body);
}

} // namespace parlume
