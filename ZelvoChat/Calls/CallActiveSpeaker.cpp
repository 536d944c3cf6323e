// The speaker the call room puts on its stage.

#include "ZelvoChat/Calls/CallActiveSpeaker.h"

#include "ZelvoChat/Calls/CallCapture.h"

namespace zelvo {

namespace {

// Takes a video publication with its track present and not muted; a muted one, or one whose track
// has not arrived, counts as off.
bool cameraOn(const MediaParticipant& participant)
{
    return std::any_of(participant.publications.begin(), participant.publications.end(), [](const auto& p) {
        return p.kind == MediaTrackPublication::Kind::video && p.track.has_value() && !p.muted;
    });
}

} // namespace

// With A on the stage, hearing B then C, where only C shows a camera, makes C the candidate and
// starts its 850 ms. If A, camera on, is heard first before they pass, C's wait is cancelled and
// none is started for A.
void CallActiveSpeaker::speakersChanged(const MediaRoom& room, const QStringList& identities)
{
    if (context_.room.get() != &room) return;
    // Stored ahead of the returns below, so that participantsChanged can judge the same voices
    // again once a camera comes on.
    heard_ = identities;
    const std::optional<QString>& own = room.localParticipant().identity;
    const bool localSpeaking = own && identities.contains(*own);
    // Only this one warning is taken back; a different microphone issue stays.
    if (localSpeaking && context_.microphoneEnabled && context_.microphoneIssue == CallCapture::captureNotRunningText) {
        context_.microphoneIssue.reset();
        context_.publish();
    }
    // The first one heard who shows a camera; one heard with the camera off is passed over.
    std::optional<QString> candidate;
    const std::vector<MediaParticipant> remote = room.remoteParticipants();
    for (const QString& identity : identities) {
        if (own == identity) continue;
        const auto found = std::find_if(remote.begin(), remote.end(),
                                        [&](const MediaParticipant& p) { return p.identity == identity; });
        if (found != remote.end() && cameraOn(*found)) {
            candidate = identity;
            break;
        }
    }
    if (!candidate) {
        if (candidate_) cancelSwitch();
        candidate_.reset();
        return;
    }
    // Heard again: the pending switch goes on.
    if (candidate_ == candidate) return;
    candidate_ = candidate;
    // Comes before the check of the stage: otherwise the earlier candidate's wait would run on and
    // replace a speaker who was heard again.
    cancelSwitch();
    if (active_ == candidate) return;
    // The weak pointer lets the room go while the wait runs.
    switch_ = context_.launch([this, watched = std::weak_ptr<MediaRoom>(context_.room), next = *candidate](
                                  parlume::CancellationToken token) { return switchAfterDelay(watched, next, token); });
}

void CallActiveSpeaker::participantsChanged(const MediaRoom& room)
{
    if (context_.room.get() != &room || heard_.isEmpty()) return;
    // The same list again: a candidate that stays keeps its pending switch.
    speakersChanged(room, QStringList(heard_));
}

QCoro::Task<void> CallActiveSpeaker::switchAfterDelay(std::weak_ptr<MediaRoom> watched, QString candidate,
                                                      parlume::CancellationToken token)
{
    const bool slept = co_await context_.clock->trySleep(switchDelay, token);
    if (!slept || token.isCancelled()) co_return;
    // The call may have changed rooms during the wait; a candidate from the earlier one must not
    // reach the stage.
    const std::shared_ptr<MediaRoom> room = watched.lock();
    if (!room || context_.room != room) co_return;
    // candidate_ stays set, so hearing the same speaker again starts no second wait.
    active_ = std::move(candidate);
    context_.announce();
}

void CallActiveSpeaker::cancelSwitch()
{
    if (switch_) switch_->cancel();
}

void CallActiveSpeaker::reset()
{
    // Cancelled while the handle is still there; once switch_ is empty, cancelSwitch reaches
    // nothing.
    cancelSwitch();
    switch_.reset();
    candidate_.reset();
    active_.reset();
    heard_.clear();
}

} // namespace zelvo
