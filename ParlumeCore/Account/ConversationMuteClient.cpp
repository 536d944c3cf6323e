#include "ParlumeCore/Account/ConversationMuteClient.h"

#include "ParlumeCore/Relay/RelayDoor.h"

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
    const RelayDoor door(configuration);
    const QUrl url = door.url(QStringLiteral("v1/conversation-mutes"));
    RelayRequest request = change ? door.jsonRequest(url, encodeJson(*change), "PUT") : door.request(url);
    request.timeout = 12s;
    return request;
}

// Each call builds its whole request before its first suspension and never reads the client after
// it, so a temporary client may be gone by the time the relay answers. A bad configuration fails
// the task with nothing sent.
QCoro::Task<ConversationMuteClient::MuteMap> ConversationMuteClient::fetchMutes(CancellationToken cancellation) const
{
    MuteMap mutes = co_await send(RelayDoor(configuration), request(std::nullopt), std::move(cancellation));
    co_return mutes;
}

QCoro::Task<ConversationMuteClient::MuteMap> ConversationMuteClient::setMute(std::optional<std::int64_t> seconds,
                                                                             const QString& chat,
                                                                             CancellationToken cancellation) const
{
    // Built as named locals: g++ 12 destroys braced temporaries of a co_await expression twice.
    const Change change{chat, seconds};
    RelayRequest built = request(change);
    MuteMap mutes = co_await send(RelayDoor(configuration), std::move(built), std::move(cancellation));
    co_return mutes;
}

QCoro::Task<ConversationMuteClient::MuteMap> ConversationMuteClient::send(RelayDoor door, RelayRequest request,
                                                                          CancellationToken cancellation)
{
    const QByteArray body = co_await door.send(std::move(request), std::move(cancellation));
    co_return decodeJson<MuteMap>(body);
}

} // namespace parlume
