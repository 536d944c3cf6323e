// The capture monitor of a call's microphone, its restart, and the check that remote sound plays.

#include "ZelvoChat/Calls/CallCaptureMonitor.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Calls/CallAudioRoutes.h"
#include "ZelvoChat/Calls/CallAudioSelection.h"
#include "ZelvoChat/Calls/CallCapture.h"
#include "ZelvoChat/Calls/MicrophoneNoiseProcessor.h"
#include "ZelvoChat/Calls/RaisedFlag.h"

namespace zelvo {

using parlume::CancellationToken;

CallCaptureMonitor::~CallCaptureMonitor()
{
    reset();
}

// playback_ keeps its task even after the check has ended, and watchRemotePlaybackStartup() does
// nothing while it is set. Clearing it here is what lets another check start.
void CallCaptureMonitor::reset()
{
    if (monitor_) monitor_->cancel();
    monitor_.reset();
    if (playback_) playback_->cancel();
    playback_.reset();
}

CallAudioRoutes& CallCaptureMonitor::routes() const
{
    return context_.audioSelection->routes();
}

std::int64_t CallCaptureMonitor::frames() const
{
    return context_.microphoneNoise->captureFrameCount();
}

bool CallCaptureMonitor::capturing(const MediaRoom& room) const
{
    return context_.room.get() == &room && room.connected() && room.microphoneEnabled() &&
           context_.capture->microphoneChanges() == 0;
}

void CallCaptureMonitor::startCaptureMonitor(const std::shared_ptr<MediaRoom>& room)
{
    // The old monitor goes first, so none is left running when the media carries no sound.
    if (monitor_) monitor_->cancel();
    monitor_.reset();
    if (!context_.media->carriesSound()) return;
    // The task holds the room weakly: watching it does not keep it alive, and a failed lock() ends
    // the loop.
    monitor_ = context_.launch(
        [this, watched = std::weak_ptr<MediaRoom>(room)](CancellationToken token) { return monitor(watched, token); });
}

QCoro::Task<void> CallCaptureMonitor::monitor(std::weak_ptr<MediaRoom> watched, CancellationToken token)
{
    std::int64_t last = 0;
    int stalled = 0;
    bool newBaseline = true;
    while (!token.isCancelled()) {
        const bool slept = co_await context_.clock->trySleep(checkInterval, token);
        if (!slept) co_return;
        const std::shared_ptr<MediaRoom> room = watched.lock();
        if (!room || context_.room != room) co_return;
        // A microphone off, being switched or repaired, or a link being mended says nothing of the
        // capture: counting starts again afterwards.
        if (!room->connected() || context_.recovering || context_.capture->microphoneChanges() != 0 || repairing_ ||
            !room->microphoneEnabled()) {
            last = 0;
            stalled = 0;
            newBaseline = true;
            continue;
        }
        const std::int64_t count = frames();
        // The first reading after a start or a pause is only a baseline: it shows no movement by
        // itself, so a stall can begin to count at the next check.
        if (newBaseline) {
            last = count;
            stalled = 0;
            newBaseline = false;
            continue;
        }
        // Any difference counts as buffers arriving, a lower count included. Just stalledText is
        // withdrawn here; another microphone issue stays.
        if (count != last) {
            if (context_.microphoneIssue == stalledText) {
                context_.microphoneIssue.reset();
                context_.announce();
            }
            last = count;
            stalled = 0;
            continue;
        }
        const int checks = stalled + 1;
        // With a baseline of 500 and later readings of 500, checks goes 1, 2, 3 and the capture
        // restarts; at 6 the text appears unless an issue is already set, as it is when the
        // restart found no buffers. Testing for equality makes each step happen once per stall,
        // since stalled keeps growing past 6.
        if (checks == restartAfter) {
            auto restarting = restartMicrophoneCapture(room);
            co_await std::move(restarting);
            if (token.isCancelled()) co_return;
        } else if (checks == reportAfter && !context_.microphoneIssue) {
            context_.microphoneIssue = stalledText;
            context_.announce();
        }
        stalled = checks;
    }
}

QCoro::Task<void> CallCaptureMonitor::restartMicrophoneCapture(std::shared_ptr<MediaRoom> room)
{
    if (!room || !capturing(*room) || repairing_) co_return;
    // monitor() drops its count while repairing_ is set, so a restart asked for from elsewhere is
    // not measured as a stall.
    const RaisedFlag raised(repairing_, context_.lifetime.token());
    // Read before the routes are asked, so buffers that arrive during the restart itself already
    // count as proof.
    const std::int64_t baseline = frames();
    // This is the context's lifetime token, not the monitor's: replacing the monitor does not cut
    // a restart short.
    const CancellationToken token = context_.lifetime.token();
    auto ensuring = routes().ensureCaptureRunning(true);
    const bool running = co_await parlume::guarded(token, std::move(ensuring));
    if (running) {
        const bool waited = co_await context_.clock->trySleep(restartGrace, token);
        if (!waited) co_return;
    }
    // The room or the microphone may have changed during the waits, and the result would then be
    // reported for the wrong capture.
    if (!capturing(*room)) co_return;
    // From a baseline of 800, a count of 812 clears any microphone issue, not just stalledText; a
    // count still at 800, or a start that failed, sets the text.
    if (running && frames() != baseline) {
        context_.microphoneIssue.reset();
    } else {
        context_.microphoneIssue = stalledText;
        qCWarning(lcCalls) << "No microphone buffers after the capture restart.";
    }
    context_.announce();
}

void CallCaptureMonitor::watchRemotePlaybackStartup(const std::shared_ptr<MediaRoom>& room)
{
    if (playback_ || !room || !context_.media->carriesSound()) return;
    bool heard = false;
    for (const MediaParticipant& participant : room->remoteParticipants()) {
        for (const MediaTrackPublication& publication : participant.publications) {
            if (publication.kind == MediaTrackPublication::Kind::audio && publication.track && !publication.muted)
                heard = true;
        }
    }
    if (!heard) return;
    playback_ = context_.launch([this, watched = std::weak_ptr<MediaRoom>(room)](CancellationToken token) {
        return checkPlayback(watched, token);
    });
}

QCoro::Task<void> CallCaptureMonitor::checkPlayback(std::weak_ptr<MediaRoom> watched, CancellationToken token)
{
    const bool slept = co_await context_.clock->trySleep(playbackGrace, token);
    if (!slept) co_return;
    {
        // The scope ends the strong reference before the next wait, so the check does not hold on
        // to a room the call has left.
        const std::shared_ptr<MediaRoom> room = watched.lock();
        if (!room || context_.room != room || !room->connected()) co_return;
    }
    CallAudioEngine& engine = routes().engine();
    if (engine.availability().output && engine.running() && !routes().failedOutput()) co_return;
    auto ensuring = routes().ensurePlaybackRunning();
    const bool playing = co_await parlume::guarded(token, std::move(ensuring));
    // Locked again because the call may have moved on during the wait; a failure is logged and no
    // text is set.
    const std::shared_ptr<MediaRoom> room = watched.lock();
    if (!playing && room && context_.room == room)
        qCWarning(lcCalls) << "Remote audio is subscribed, but playback did not start.";
}

} // namespace zelvo
