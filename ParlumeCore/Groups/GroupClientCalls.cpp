// Group call signalling: start, join, heartbeat, leave and end, all commands of the group frame on
// the group's thread path.

#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Groups/GroupClient.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>

namespace parlume {

namespace {

// Shared base of the call commands: the call's UUID travels as the command id. Camera stays unset
// unless given, so start and heartbeat report a camera state while join, leave and end send none.
GroupClient::Command callCommand(const QString& action, const QUuid& call, std::optional<bool> camera = std::nullopt)
{
    GroupClient::Command command;
    command.action = action;
    command.id = call;
    command.camera = camera;
    return command;
}

QByteArray freshCallKey()
{
    // Left uninitialised because the next line overwrites the whole buffer with random bytes from
    // the operating system's generator.
    QByteArray key(GroupCall::keySize, Qt::Uninitialized);
    QRandomGenerator::system()->generate(key.begin(), key.end());
    return key;
}

} // namespace

QCoro::Task<GroupCall> GroupClient::startCall(GroupChat group, std::vector<QUuid> members, DeviceIdentity identity,
                                              bool camera, CancellationToken cancellation) const
{
    // The coroutine works on its own copy of the client, which is still needed after the await, so
    // the caller's object may be gone by then.
    const GroupClient client = *this;
    const QUuid call = QUuid::createUuid();
    // A new key is drawn for each call and sealed for the listed members, with the call's UUID as
    // the packet id.
    auto packets = client.sealPackets(freshCallKey(), group, call, members, identity, GroupPacket::Purpose::call);
    const auto own = std::find_if(packets.begin(), packets.end(),
                                  [&](const GroupPacket& packet) { return packet.recipient == client.door.device(); });
    // The starter must be in the member list, otherwise there is no packet it can open itself.
    // This is checked before the relay hears of the call.
    if (own == packets.end()) throw MessagingError(MessagingError::Case::invalidGroup);
    // Copied out now, since moving the packets into the command below would leave the iterator
    // useless.
    const GroupPacket ownPacket = *own;

    FrameOptions frame{.command = callCommand(QStringLiteral("call-start"), call, camera)};
    frame.command->packets = std::move(packets);
    co_await client.request(group.id, std::move(frame), std::move(cancellation));
    // Reached only once the request has succeeded; the start time is this machine's clock at that
    // moment, in whole seconds.
    co_return GroupCall{QDateTime::currentSecsSinceEpoch(), call, client.door.device(), ownPacket};
}

QCoro::Task<VideoRoomAccess> GroupClient::joinCall(QUuid group, QUuid call, CancellationToken cancellation) const
{
    // A room on this machine is accepted only from a relay on this machine.
    const bool loopback = door.isLoopback();
    FrameOptions frame{.command = callCommand(QStringLiteral("call-join"), call)};
    QByteArray body;
    try {
        body = co_await request(group, std::move(frame), std::move(cancellation));
    } catch (const MessagingError& error) {
        // Three relay answers become call errors the caller can tell apart: 503 unavailable, 410
        // ended, 409 busy. Any other messaging error is rethrown unchanged.
        if (error.isRelayStatus(503)) throw VideoCallError(VideoCallError::Case::unavailable);
        if (error.isRelayStatus(410)) throw VideoCallError(VideoCallError::Case::ended);
        if (error.isRelayStatus(409)) throw VideoCallError(VideoCallError::Case::busy);
        throw;
    }
    // Checks the decoded access against the loopback flag read before the await, so this step
    // needs nothing more from the client object.
    co_return decodeJson<VideoRoomAccess>(body).validated(loopback);
}

QCoro::Task<void> GroupClient::callHeartbeat(QUuid group, QUuid call, bool camera, CancellationToken cancellation) const
{
    // Sends one heartbeat with the current camera state; repeating it is up to the caller.
    FrameOptions frame{.command = callCommand(QStringLiteral("call-heartbeat"), call, camera)};
    co_await request(group, std::move(frame), std::move(cancellation));
}

QCoro::Task<void> GroupClient::leaveCall(QUuid group, QUuid call, CancellationToken cancellation) const
{
    FrameOptions frame{.command = callCommand(QStringLiteral("call-leave"), call)};
    co_await request(group, std::move(frame), std::move(cancellation));
}

QCoro::Task<void> GroupClient::endCall(QUuid group, QUuid call, CancellationToken cancellation) const
{
    // Differs from leaving only in the action: "call-end" is about the call as a whole,
    // "call-leave" about this device's part in it.
    FrameOptions frame{.command = callCommand(QStringLiteral("call-end"), call)};
    co_await request(group, std::move(frame), std::move(cancellation));
}

} // namespace parlume
