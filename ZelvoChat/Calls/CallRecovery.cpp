// The loss of a call's media room: the end of the call, or the rebuilding of its connection.

#include "ZelvoChat/Calls/CallRecovery.h"

#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Calls/CallCapture.h"
#include "ZelvoChat/Calls/CallHeartbeats.h"
#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/CallSounds.h"
#include "ZelvoChat/Calls/CallWatch.h"
#include "ZelvoChat/Calls/DirectCallSession.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Errors/MessagingError.h"

namespace zelvo {

using parlume::CancellationToken;

void CallRecovery::handleRoomDisconnect(const MediaRoom* room, MediaRoomEnd why)
{
    // A late report of a room the call no longer has (replaced, recovered, torn down).
    if (!context_.room || context_.room.get() != room) return;
    if (context_.soloCallTask) context_.soloCallTask->cancel();
    context_.soloCallTask.reset();
    QObject::disconnect(context_.room.get(), nullptr, &context_.model, nullptr);
    context_.sounds->stopEffects();
    // The lost room's video choices went with it.
    context_.linkQuality->reset();
    if (endsCall(why)) {
        qCInfo(lcCalls, "Media server ended the call: %s", describe(why));
        const QPointer<ConversationDirectory> directory = context_.guestDirectory;
        context_.session->tearDownCall(false, false);
        // The relay is asked now whether the call goes on without this device.
        if (directory) directory->context().relayEvents().signal({RelayEvents::Topic::calls});
        return;
    }
    context_.sounds->setMicrophoneInterrupted(true, room, true);
    std::shared_ptr<MediaRoom> lost = std::exchange(context_.room, nullptr);
    context_.notesRoom.reset();
    context_.joins->probe().detach();
    // Left like any room the call lets go, so that nothing of it lingers on the server.
    context_.roomDisconnect = context_.launch([lost](CancellationToken) -> QCoro::Task<void> {
        auto leaving = lost->leave();
        co_await std::move(leaving);
    });
    context_.consent.reset();
    const std::optional<QUuid> callID = context_.activeCallID();
    if (!callID || !context_.key || !context_.resumeGrant) {
        // Nothing to join again with: the call stays current without a room.
        context_.publish();
        return;
    }
    const QUuid recoveryID = QUuid::createUuid();
    context_.recoveryID = recoveryID;
    context_.recovering = true;
    context_.error.reset();
    context_.joinTask =
        context_.launch([this, id = *callID, recoveryID, key = *context_.key, access = context_.resumeGrant](
                            CancellationToken token) { return recover(id, recoveryID, key, access, token); });
    context_.publish();
}

void CallRecovery::finishRecovery(const QUuid& id)
{
    if (context_.recoveryID != id) return;
    context_.recovering = false;
    context_.recoveryID.reset();
    context_.joinTask.reset();
    context_.publish();
}

QCoro::Task<void> CallRecovery::recover(QUuid callID, QUuid recoveryID, QByteArray callKey, RoomAccessRequest access,
                                        CancellationToken token)
{
    const Instant until = context_.now() + deadline;
    bool stopped = false;
    for (const std::chrono::seconds pause : pauses) {
        if (context_.now() >= until || token.isCancelled() || !stands(callID)) break;
        auto trying = attempt(pause, callID, recoveryID, callKey, access, token);
        if (co_await std::move(trying) == Attempt::stop) {
            stopped = true;
            break;
        }
    }
    // Cancelled, the recovery may outlive its model: nothing of it is touched.
    if (token.isCancelled()) co_return;
    if (!stopped && stands(callID) && current(recoveryID)) {
        qCWarning(lcCalls) << "Media connection not recovered";
        context_.callActivity.reset();
        context_.error = gaveUpText;
    }
    finishRecovery(recoveryID);
}

QCoro::Task<CallRecovery::Attempt> CallRecovery::attempt(std::chrono::seconds pause, QUuid callID, QUuid recoveryID,
                                                         QByteArray callKey, RoomAccessRequest access,
                                                         CancellationToken token)
{
    RoomGrant grant;
    std::shared_ptr<MediaRoom> room;
    std::exception_ptr failure;
    try {
        auto sleeping = context_.clock->sleep(pause, token);
        co_await std::move(sleeping);
        token.throwIfCancelled();
        auto asking = access(token);
        grant = co_await std::move(asking);
        token.throwIfCancelled();
        context_.serverAdministrator = grant.access.administrator;
        if (context_.roomDisconnect) {
            auto leaving = context_.roomDisconnect->waitForEnd();
            co_await std::move(leaving);
            token.throwIfCancelled();
        }
        if (!stands(callID) || !current(recoveryID)) co_return Attempt::stop;
        MediaRoomClient::Connection connection = context_.joins->makeRoom(callKey);
        const MediaRoomClient::Connection admitted =
            roomConnection(grant.access, callKey, grant.identity, context_.cameraEnabled);
        connection.url = admitted.url;
        connection.token = admitted.token;
        connection.identity = admitted.identity;
        connection.microphone = true;
        connection.camera = context_.cameraEnabled;
        auto connecting = context_.media->connect(std::move(connection), token);
        room = co_await std::move(connecting);
        token.throwIfCancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (room) {
            // Cancelled while the new room connected: it is left before the recovery stops.
            auto leaving = room->leave();
            co_await std::move(leaving);
            co_return Attempt::stop;
        }
        co_return afterFailure(failure, callID, token);
    }
    if (!stands(callID) || !current(recoveryID)) {
        auto leaving = room->leave();
        co_await std::move(leaving);
        co_return Attempt::stop;
    }
    context_.joins->setUpConnectedRoom(room, grant.access.notesExportAllowed);
    if (context_.microphoneEnabled) {
        auto speaking = context_.capture->setCapture(MediaTrackPublication::Kind::audio, true);
        co_await std::move(speaking);
        if (token.isCancelled()) co_return Attempt::stop;
    }
    if (context_.room == room && room->connected()) context_.sounds->setMicrophoneInterrupted(false, nullptr, true);
    if (context_.cameraEnabled) {
        auto showing = context_.capture->setCapture(MediaTrackPublication::Kind::video, true);
        co_await std::move(showing);
        if (token.isCancelled()) co_return Attempt::stop;
    }
    context_.relayMissingSince.reset();
    // A guest keeps the heartbeat of its session; the direct and group calls beat again.
    if (stands(callID)) context_.heartbeats->startFor(callID);
    qCInfo(lcCalls) << "Media connection recovered";
    context_.publish();
    co_return Attempt::stop;
}

CallRecovery::Attempt CallRecovery::afterFailure(std::exception_ptr failure, const QUuid& callID,
                                                 const CancellationToken& token)
{
    try {
        std::rethrow_exception(failure);
    } catch (const parlume::VideoCallError& error) {
        if (error.is(parlume::VideoCallError::Case::ended)) {
            if (token.isCancelled() || !stands(callID)) return Attempt::stop;
            // The relay may answer so for a moment around a change of the call: only a report that
            // holds for a while ends it.
            if (context_.watch->confirmCallMissing("reconnect")) {
                context_.session->tearDownCall(false, false);
                return Attempt::stop;
            }
            return Attempt::next;
        }
    } catch (const parlume::MessagingError& error) {
        if (error.isRelayStatus(403)) {
            if (!token.isCancelled() && stands(callID)) context_.session->tearDownCall(false, false);
            return Attempt::stop;
        }
    } catch (...) {
    }
    return token.isCancelled() ? Attempt::stop : Attempt::next;
}

} // namespace zelvo
