/*
 * Keeps the restart button's two states in step with the call: a change of the video model
 * recomputes whether it is shown, and a press runs the capture restart as a detached coroutine.
 * That coroutine is bound to the lifetime token, which the destructor cancels.
 */
#include "ZelvoChat/Calls/CallMicrophoneRestartModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Calls/VideoCallModel.h"

namespace zelvo {

CallMicrophoneRestartModel::CallMicrophoneRestartModel(VideoCallModel& video, QObject* parent)
    : QObject(parent), video_(video)
{
    connect(&video_, &VideoCallModel::changed, this, &CallMicrophoneRestartModel::refresh);
    refresh();
}

CallMicrophoneRestartModel::~CallMicrophoneRestartModel()
{
    lifetime_.cancel();
}

void CallMicrophoneRestartModel::refresh()
{
    const std::shared_ptr<MediaRoom>& room = video_.context().room;
    // The issue is matched by its text, so other microphone issues do not show the button.
    const bool shown = room && room->connected() && room->microphoneEnabled() &&
                       video_.capture().microphoneIssue() == CallCaptureMonitor::stalledText;
    if (shown == shown_) return;
    shown_ = shown;
    Q_EMIT changed();
}

void CallMicrophoneRestartModel::restart()
{
    const std::shared_ptr<MediaRoom> room = video_.context().room;
    if (restarting_ || !room) return;
    restarting_ = true;
    Q_EMIT changed();
    parlume::detach([](CallMicrophoneRestartModel* self, std::shared_ptr<MediaRoom> room,
                       parlume::CancellationToken alive) -> QCoro::Task<void> {
        auto restarting = self->video_.capture().monitor().restartMicrophoneCapture(std::move(room));
        co_await parlume::guarded(alive, std::move(restarting));
        self->restarting_ = false;
        // Announces only a change of `shown_`, hence the separate signal for `restarting_` below.
        self->refresh();
        Q_EMIT self->changed();
    }(this, room, lifetime_.token()));
}

} // namespace zelvo
