#include "ParlumeCore/Calls/CallGuestClient.h"

#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"

#include <QUrlQuery>

namespace parlume {

using namespace std::chrono_literals;

void to_json(Json& j, const CallGuestClient::Command& command)
{
    put(j, "action", command.action);
    putOptional(j, "call", command.call);
    putOptional(j, "id", command.id);
    putOptional(j, "packet", command.packet);
    putOptional(j, "camera", command.camera);
    putOptional(j, "secret", command.secret);
    putOptional(j, "participant", command.participant);
    putOptional(j, "waiting", command.waiting);
    putOptional(j, "joinRequest", command.joinRequest);
}

CallGuestClient::CallGuestClient(const RelayConfiguration& configuration)
    : door(configuration), endpoint(door.url(QStringLiteral("v1/call-guests"))), loopback(door.isLoopback())
{}

RelayRequest CallGuestClient::request(const std::optional<Command>& command, std::optional<QUuid> call,
                                      bool meetingLinks) const
{
    QUrl url = endpoint;
    if (meetingLinks) {
        QString path = url.path();
        path.chop(QStringLiteral("call-guests").size());
        url.setPath(path + QStringLiteral("meeting-links"));
    }
    if (call) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("call"), uuidText(*call));
        url.setQuery(query);
    }
    RelayRequest request = command ? door.jsonRequest(url, encodeJson(*command)) : door.request(url);
    request.timeout = 5s;
    return request;
}

QCoro::Task<QByteArray> CallGuestClient::send(RelayRequest request, CancellationToken cancellation) const
{
    const RelayDoor sender = door;
    try {
        auto sending = sender.send(std::move(request), std::move(cancellation));
        QByteArray body = co_await std::move(sending);
        co_return body;
    } catch (const MessagingError& error) {
        throwCallRefusal(error);
        throw;
    }
}

QCoro::Task<void> CallGuestClient::command(Command command, CancellationToken cancellation, bool meetingLinks) const
{
    const CallGuestClient client = *this;
    RelayRequest prepared = client.request(command, std::nullopt, meetingLinks);
    // The answer's body means nothing; only a failure does.
    auto sending = client.send(std::move(prepared), std::move(cancellation));
    co_await std::move(sending);
}

QCoro::Task<std::vector<CallGuestInvitation>> CallGuestClient::invitations(CancellationToken cancellation) const
{
    const CallGuestClient client = *this;
    RelayRequest prepared = client.request(std::nullopt);
    auto sending = client.send(std::move(prepared), std::move(cancellation));
    const QByteArray body = co_await std::move(sending);
    co_return decodeJson<std::vector<CallGuestInvitation>>(body);
}

QCoro::Task<CallGuestRoster> CallGuestClient::roster(QUuid call, CancellationToken cancellation) const
{
    const CallGuestClient client = *this;
    RelayRequest prepared = client.request(std::nullopt, call);
    auto sending = client.send(std::move(prepared), std::move(cancellation));
    const QByteArray body = co_await std::move(sending);
    co_return decodeJson<CallGuestRoster>(body);
}

QCoro::Task<void> CallGuestClient::invite(ConversationSettings::Contact contact, QUuid call, QByteArray callKey,
                                          bool camera, DeviceIdentity identity, InviteReasons reasons,
                                          CancellationToken cancellation) const
{
    // A wrong key is refused by the sealing, before anything is sent.
    GroupPacket packet = CallGuestInvitation::sealKeyPacket(contact, call, callKey, camera, device(), identity);
    auto sending = command({.action = QStringLiteral("invite"),
                            .call = call,
                            .packet = std::move(packet),
                            .camera = camera,
                            .waiting = reasons.waiting,
                            .joinRequest = reasons.joinRequest},
                           std::move(cancellation));
    co_await std::move(sending);
}

QCoro::Task<void> CallGuestClient::requestJoin(QUuid participant, CancellationToken cancellation) const
{
    auto sending = command(
        {.action = QStringLiteral("request-join"), .id = QUuid::createUuid(), .participant = uuidText(participant)},
        std::move(cancellation));
    co_await std::move(sending);
}

QCoro::Task<void> CallGuestClient::declineJoinRequest(QUuid id, QUuid call, CancellationToken cancellation) const
{
    auto sending =
        command({.action = QStringLiteral("decline-join-request"), .call = call, .id = id}, std::move(cancellation));
    co_await std::move(sending);
}

QCoro::Task<VideoRoomAccess> CallGuestClient::join(QUuid id, CancellationToken cancellation) const
{
    const CallGuestClient client = *this;
    RelayRequest prepared = client.request(Command{.action = QStringLiteral("join"), .id = id});
    auto sending = client.send(std::move(prepared), std::move(cancellation));
    const QByteArray body = co_await std::move(sending);
    co_return decodeJson<VideoRoomAccess>(body).validated(client.loopback);
}

QCoro::Task<void> CallGuestClient::keep(QUuid id, bool camera, CancellationToken cancellation) const
{
    auto sending = command({.action = QStringLiteral("keep"), .id = id, .camera = camera}, std::move(cancellation));
    co_await std::move(sending);
}

QCoro::Task<void> CallGuestClient::leave(QUuid id, CancellationToken cancellation) const
{
    auto sending = command({.action = QStringLiteral("leave"), .id = id}, std::move(cancellation));
    co_await std::move(sending);
}

QCoro::Task<void> CallGuestClient::takeOver(QUuid call, CancellationToken cancellation) const
{
    auto sending = command({.action = QStringLiteral("takeover"), .call = call}, std::move(cancellation));
    co_await std::move(sending);
}

QCoro::Task<void> CallGuestClient::allowNotesExport(QUuid call, CancellationToken cancellation) const
{
    auto sending = command({.action = QStringLiteral("allow-notes-export"), .call = call}, std::move(cancellation));
    co_await std::move(sending);
}

QCoro::Task<void> CallGuestClient::endCall(QUuid call, CancellationToken cancellation) const
{
    auto sending = command({.action = QStringLiteral("end-call"), .call = call}, std::move(cancellation));
    co_await std::move(sending);
}

QCoro::Task<void> CallGuestClient::leaveCall(QUuid call, CancellationToken cancellation) const
{
    auto sending = command({.action = QStringLiteral("leave-call"), .call = call}, std::move(cancellation));
    co_await std::move(sending);
}

QCoro::Task<void> CallGuestClient::remove(QUuid id, CancellationToken cancellation) const
{
    auto sending = command({.action = QStringLiteral("remove"), .id = id}, std::move(cancellation));
    co_await std::move(sending);
}

QCoro::Task<void> CallGuestClient::exclude(QString participant, QUuid call, CancellationToken cancellation) const
{
    auto sending = command({.action = QStringLiteral("exclude"), .call = call, .participant = std::move(participant)},
                           std::move(cancellation));
    co_await std::move(sending);
}

QUrl CallGuestClient::meetingLink(const QUrl& endpoint, const QUuid& id, const QString& secret, const QByteArray& key)
{
    if (key.size() != CallGuestInvitation::callKeySize)
        throw MessagingError(MessagingError::Case::invalidConfiguration);
    // The relay base: the endpoint without "v1/call-guests", whatever path stands before them.
    QStringList parts = endpoint.path().split(u'/');
    if (parts.size() < 3) throw MessagingError(MessagingError::Case::invalidConfiguration);
    parts.resize(parts.size() - 2);
    QUrl link = endpoint;
    link.setQuery(QString());
    link.setPath(parts.join(u'/') + QStringLiteral("/web/"));
    QUrlQuery fragment;
    fragment.addQueryItem(QStringLiteral("reunion"), uuidText(id));
    fragment.addQueryItem(QStringLiteral("invitation"), secret);
    fragment.addQueryItem(QStringLiteral("key"), QString::fromLatin1(key.toBase64(QByteArray::Base64UrlEncoding |
                                                                                  QByteArray::OmitTrailingEquals)));
    link.setFragment(fragment.toString(QUrl::FullyEncoded));
    if (!link.isValid()) throw MessagingError(MessagingError::Case::invalidConfiguration);
    return link;
}

QCoro::Task<QUrl> CallGuestClient::createMeetingLink(QUuid call, QByteArray key, QUuid id,
                                                     CancellationToken cancellation) const
{
    const QString secret = randomRelaySecret();
    // Formed before anything is sent: a link that cannot be made is never created on the relay.
    const QUrl link = meetingLink(endpoint, id, secret, key);
    auto sending = command({.action = QStringLiteral("create"), .call = call, .id = id, .secret = secret},
                           std::move(cancellation), true);
    co_await std::move(sending);
    co_return link;
}

QCoro::Task<void> CallGuestClient::revoke(QUuid id, CancellationToken cancellation) const
{
    auto sending = command({.action = QStringLiteral("revoke"), .id = id}, std::move(cancellation), true);
    co_await std::move(sending);
}

} // namespace parlume
