// The call's video given up for voices on a weak link of this device.

#include "ZelvoChat/Calls/CallLinkQuality.h"

#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Calls/CallSounds.h"

namespace zelvo {

void CallLinkQuality::qualityChanged(const MediaRoom& room, MediaLinkQuality quality)
{
    if (context_.room.get() != &room || quality == MediaLinkQuality::unknown) return;
    if (quality == MediaLinkQuality::lost)
        context_.sounds->setMicrophoneInterrupted(true, &room, true);
    else if (room.connected())
        context_.sounds->setMicrophoneInterrupted(false, &room, true);
    Restriction target = Restriction::none;
    std::chrono::seconds delay = goodDelay;
    if (quality == MediaLinkQuality::lost) {
        target = Restriction::all;
        delay = lostDelay;
    } else if (quality == MediaLinkQuality::poor) {
        target = Restriction::cameras;
        delay = poorDelay;
    }
    if (target_ == target) return;
    target_ = target;
    if (task_) task_->cancel();
    task_ =
        context_.launch([this, watched = std::weak_ptr<MediaRoom>(context_.room), delay, target](
                            parlume::CancellationToken token) { return applyAfter(watched, delay, target, token); });
}

QCoro::Task<void> CallLinkQuality::applyAfter(std::weak_ptr<MediaRoom> watched, std::chrono::seconds delay,
                                              Restriction target, parlume::CancellationToken token)
{
    const bool slept = co_await context_.clock->trySleep(delay, token);
    if (!slept || token.isCancelled()) co_return;
    const std::shared_ptr<MediaRoom> room = watched.lock();
    if (!room || context_.room != room) co_return;
    // A room between connections reads nothing sure: the next reading starts over.
    if (!room->connected()) {
        target_.reset();
        co_return;
    }
    if (restriction_ == target) co_return;
    qCInfo(lcCalls) << "Incoming video restriction" << int(restriction_) << "->" << int(target);
    restriction_ = target;
    applyTo(*room);
    context_.announce();
}

void CallLinkQuality::participantsChanged(MediaRoom& room)
{
    if (context_.room.get() != &room || restriction_ == Restriction::none) return;
    applyTo(room);
}

void CallLinkQuality::applyTo(MediaRoom& room)
{
    // The room's publications do not tell a camera from a shared screen: every video of a
    // participant goes and comes back together.
    const bool refuse = restriction_ != Restriction::none;
    for (const MediaParticipant& participant : room.remoteParticipants()) {
        if (!participant.identity) continue;
        const bool refused = refused_.contains(*participant.identity);
        if (refuse == refused) continue;
        if (refuse)
            refused_.insert(*participant.identity);
        else
            refused_.erase(*participant.identity);
        room.setVideoReceived(*participant.identity, !refuse);
    }
    // Those who left are received again should they come back after the link recovered.
    if (!refuse) {
        for (auto it = refused_.begin(); it != refused_.end();) {
            room.setVideoReceived(*it, true);
            it = refused_.erase(it);
        }
    }
}

void CallLinkQuality::reset()
{
    if (task_) task_->cancel();
    task_.reset();
    target_.reset();
    refused_.clear();
    const bool changed = restriction_ != Restriction::none;
    restriction_ = Restriction::none;
    if (changed) context_.announce();
}

} // namespace zelvo
