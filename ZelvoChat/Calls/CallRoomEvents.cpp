// Arrivals and departures in the call's media room, and the shared screens that start and stop in it.

#include "ZelvoChat/Calls/CallRoomEvents.h"

#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/CallSounds.h"
#include "ZelvoChat/Calls/DirectCallSession.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Calls/VideoCallError.h"

#include <algorithm>

namespace zelvo {

namespace {

std::set<QString> identitiesIn(const std::vector<MediaParticipant>& participants)
{
    std::set<QString> identities;
    for (const MediaParticipant& participant : participants) {
        if (participant.identity) identities.insert(*participant.identity);
    }
    return identities;
}

// One entry a share: its sharer, and whether it is this device's own.
std::set<std::pair<QString, bool>> sharesIn(const MediaRoom& room)
{
    std::set<std::pair<QString, bool>> shares;
    for (const MediaScreenShare& share : room.screenShares())
        shares.insert({share.owner, share.isLocal});
    return shares;
}

} // namespace

void CallRoomEvents::follow(const MediaRoom& room)
{
    present_ = identitiesIn(room.remoteParticipants());
    shares_ = sharesIn(room);
    updateSoloCallWatch(room);
}

void CallRoomEvents::participantsChanged(const MediaRoom& room)
{
    if (context_.room.get() != &room) return;
    const std::vector<MediaParticipant> remote = room.remoteParticipants();
    std::set<QString> now = identitiesIn(remote);
    const bool connected = room.connected();
    bool arrived = false;
    for (const QString& identity : now)
        arrived = arrived || !present_.contains(identity);
    bool left = false;
    for (const QString& identity : present_)
        left = left || !now.contains(identity);
    present_ = std::move(now);
    std::set<std::pair<QString, bool>> shares = sharesIn(room);
    const bool shareStarted = !std::includes(shares_.begin(), shares_.end(), shares.begin(), shares.end());
    const bool shareStopped = !std::includes(shares.begin(), shares.end(), shares_.begin(), shares_.end());
    shares_ = std::move(shares);
    if (!connected) return;
    if (arrived) context_.sounds->playEffect(QStringLiteral("joined"));
    // Anyone's shared screen, this device's own too, starts and stops with a sound; a shared
    // application's sound and the cameras make none, nor what changes while the room finds its
    // server again.
    if (!room.reconnecting()) {
        if (shareStarted) context_.sounds->playEffect(QStringLiteral("sharing"));
        if (shareStopped) context_.sounds->playEffect(QStringLiteral("stoppedSharing"));
    }
    // The last one of another account going is the end of the conversation, not a departure: the
    // relay decides whether the call goes on.
    if (left && roomHasOtherAccount(room)) context_.sounds->playEffect(QStringLiteral("left"));
    updateSoloCallWatch(room);
}

void CallRoomEvents::updateSoloCallWatch(const MediaRoom& room)
{
    if (context_.room.get() != &room || !room.connected()) return;
    if (roomHasOtherAccount(room)) {
        context_.hadCallPeer = true;
        if (context_.soloCallTask) context_.soloCallTask->cancel();
        context_.soloCallTask.reset();
        return;
    }
    if (!context_.hadCallPeer || context_.soloCallTask) return;
    const std::optional<QUuid> callID = context_.activeCallID();
    const QPointer<ConversationDirectory> directory = context_.guestDirectory;
    if (!callID || !directory || !directory->context().settings()) return;
    parlume::VideoCallClient client(directory->context().settings()->relayConfiguration());
    context_.soloCallTask =
        context_.launch([this, watched = std::weak_ptr<MediaRoom>(context_.room), id = *callID,
                         client](parlume::CancellationToken token) { return watchAlone(watched, id, client, token); });
}

QCoro::Task<void> CallRoomEvents::watchAlone(std::weak_ptr<MediaRoom> watched, QUuid callID,
                                             parlume::VideoCallClient client, parlume::CancellationToken token)
{
    bool oneEmpty = false;
    std::chrono::seconds pause = soloCheckInterval;
    for (;;) {
        const bool slept = co_await context_.clock->trySleep(pause, token);
        if (!slept) co_return;
        const std::shared_ptr<MediaRoom> room = watched.lock();
        // A room or a call that changed belongs to whoever changed it.
        if (!room || context_.room != room || context_.activeCallID() != callID) co_return;
        if (!room->connected() || roomHasOtherAccount(*room)) {
            context_.soloCallTask.reset();
            co_return;
        }
        std::optional<bool> active;
        bool ended = false;
        bool failed = false;
        try {
            auto asking = client.peerActivity(callID, token);
            active = co_await std::move(asking);
        } catch (const parlume::VideoCallError& error) {
            ended = error.is(parlume::VideoCallError::Case::ended);
            failed = !ended;
        } catch (...) {
            failed = true;
        }
        if (token.isCancelled() || context_.room != room || context_.activeCallID() != callID) co_return;
        if (failed) {
            // A relay that fails says nothing of the others: the count starts again.
            oneEmpty = false;
            pause = soloCheckInterval;
            continue;
        }
        if (!ended && !active) {
            // The relay cannot tell: the watch stops for this call.
            context_.soloCallTask.reset();
            co_return;
        }
        if (!ended && *active) {
            oneEmpty = false;
            pause = soloCheckInterval;
            continue;
        }
        if (!oneEmpty) {
            oneEmpty = true;
            pause = soloConfirmInterval;
            continue;
        }
        context_.soloCallTask.reset();
        if (!room->connected() || roomHasOtherAccount(*room)) co_return;
        qCInfo(lcCalls) << "Ending call after two reports of an empty room";
        auto ending = context_.session->endCall();
        co_await std::move(ending);
        co_return;
    }
}

void CallRoomEvents::reconnectStarted(const MediaRoom& room)
{
    if (context_.room.get() != &room) return;
    if (context_.soloCallTask) context_.soloCallTask->cancel();
    context_.soloCallTask.reset();
    context_.sounds->setMicrophoneInterrupted(true, &room, true);
    // The views say the call reconnects, whether or not the microphone was on.
    context_.announce();
}

void CallRoomEvents::reconnectCompleted(const MediaRoom& room)
{
    if (context_.room.get() != &room) return;
    context_.sounds->setMicrophoneInterrupted(false, nullptr, true);
    updateSoloCallWatch(room);
    context_.announce();
}

void CallRoomEvents::reset()
{
    present_.clear();
    shares_.clear();
}

} // namespace zelvo
