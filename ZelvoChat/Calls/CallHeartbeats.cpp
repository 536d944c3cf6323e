// The heartbeats of a joined call, direct and group.

#include "ZelvoChat/Calls/CallHeartbeats.h"

#include "ZelvoChat/Calls/CallWatch.h"
#include "ZelvoChat/Calls/DirectCallSession.h"

#include "ParlumeCore/Errors/MessagingError.h"

namespace zelvo {

using parlume::CancellationToken;

// Tells the relay, for as long as this device is in a call, that it is there and whether it sends
// video. A start launches a loop and keeps its handle in the shared context, so a new start can
// cancel the one before. The loops carry their own copies of the call's id and client. After a
// wait they look at their token or the sleep's result before going on. The direct loop swallows
// failures and ends once the room is gone or another call is active, while the group loop may tear
// the call down.
void CallHeartbeats::startFor(const QUuid& callID)
{
    if (context_.groupCallID == callID)
        startGroupHeartbeat(callID);
    else if (context_.call && context_.call->id == callID)
        startDirectHeartbeat(callID);
}

void CallHeartbeats::startDirectHeartbeat(QUuid callID)
{
    if (!context_.client) return;
    if (context_.heartbeat) context_.heartbeat->cancel();
    context_.heartbeat = context_.launch([this, callID, client = *context_.client](CancellationToken token) {
        return beatDirect(callID, client, token);
    });
}

void CallHeartbeats::startGroupHeartbeat(QUuid callID)
{
    if (!context_.groupClient || !context_.groupCallGroup) return;
    if (context_.heartbeat) context_.heartbeat->cancel();
    context_.heartbeat =
        context_.launch([this, callID, group = *context_.groupCallGroup, client = *context_.groupClient](
                            CancellationToken token) { return beatGroup(callID, group, client, token); });
}

// The first video publication found decides, and later ones are not looked at. Without a room, or
// without a video publication, the answer is false.
bool CallHeartbeats::sendsVideo() const
{
    if (!context_.room) return false;
    for (const MediaTrackPublication& publication : context_.room->localParticipant().publications) {
        if (publication.kind == MediaTrackPublication::Kind::video) return !publication.muted;
    }
    return false;
}

QCoro::Task<void> CallHeartbeats::beatDirect(QUuid callID, parlume::VideoCallClient client, CancellationToken token)
{
    for (;;) {
        // The token is asked before the context, which a cancelled loop may have outlived.
        if (token.isCancelled() || !context_.room || context_.activeCallID() != callID) co_return;
        // A room that is reconnecting skips the presence but keeps the loop, so presences resume
        // by themselves.
        if (context_.room->connected()) {
            try {
                auto beating = client.presence(callID, sendsVideo(), token);
                co_await std::move(beating);
            } catch (...) {
                // The watch's status poll decides whether a direct call goes on.
            }
            if (token.isCancelled()) co_return;
        }
        const bool slept = co_await context_.clock->trySleep(directHeartbeatInterval, token);
        if (!slept) co_return;
    }
}

QCoro::Task<void> CallHeartbeats::beatGroup(QUuid callID, QUuid group, parlume::GroupClient client,
                                            CancellationToken token)
{
    for (;;) {
        if (token.isCancelled()) co_return;
        // The pause comes first, so the first group heartbeat goes out one interval after the
        // start.
        const bool slept = co_await context_.clock->trySleep(groupHeartbeatInterval, token);
        if (!slept) co_return;
        bool heard = false;
        bool gone = false;
        try {
            auto beating = client.callHeartbeat(group, callID, sendsVideo(), token);
            co_await std::move(beating);
            heard = true;
        } catch (const parlume::MessagingError& error) {
            // Only status 410 counts as gone. Any other relay error leaves both flags false and so
            // neither clears nor adds to the suspicion.
            gone = error.isRelayStatus(410);
        } catch (...) {
            // Timeouts and failing relays never end a call from here.
        }
        if (token.isCancelled()) co_return;
        if (heard || gone) {
            // An answer about an earlier call must not change what is noted about the present one.
            if (context_.groupCallID != callID) co_return;
        }
        // A heartbeat that got through breaks the row: after 410, success, 410, the last one
        // counts as a first again.
        if (heard) context_.relayMissingSince.reset();
        if (gone && context_.watch->confirmCallMissing("group heartbeat")) {
            context_.session->tearDownCall(false, false);
            co_return;
        }
    }
}

} // namespace zelvo
