// The camera preview shown before a call is joined.

#include "ZelvoChat/Calls/CallCameraPreview.h"

#include "ZelvoChat/Calls/VideoCallModel.h"

#include <QCoreApplication>

namespace zelvo {

using parlume::CancellationToken;

std::optional<QUuid> CallCameraPreview::directPreviewCallID() const
{
    if (context_.room || context_.offeredOnOtherDevice || context_.connecting || context_.recovering ||
        !context_.answersWithCamera())
        return std::nullopt;
    return context_.activeCallID();
}

std::optional<QUuid> CallCameraPreview::groupRingPreviewID() const
{
    if (context_.room || context_.activeCallID() || context_.working || !context_.groupRing ||
        !context_.groupRing->camera)
        return std::nullopt;
    return context_.groupRing->id;
}

bool CallCameraPreview::wantsCameraPreview(const QUuid& id) const
{
    return groupRingPreviewID() == id || directPreviewCallID() == id;
}

void CallCameraPreview::updateCameraPreview(std::optional<QUuid> id)
{
    if (id == context_.previewRequest) return;
    context_.previewRequest = id;
    std::shared_ptr<CallTask> previous = std::exchange(context_.previewTask, nullptr);
    std::shared_ptr<CameraPreviewTrack> track = std::exchange(context_.previewTrack, nullptr);
    if (previous) previous->cancel();
    context_.previewError.reset();
    context_.previewTask = context_.launch([this, previous, track, id](CancellationToken token) -> QCoro::Task<void> {
        auto running = runCameraPreview(previous, track, id, token);
        co_await std::move(running);
    });
    context_.announce();
}

void CallCameraPreview::stopCameraPreview(const QUuid& id)
{
    if (context_.previewRequest == id) updateCameraPreview(std::nullopt);
}

QCoro::Task<void> CallCameraPreview::runCameraPreview(std::shared_ptr<CallTask> previous,
                                                      std::shared_ptr<CameraPreviewTrack> track,
                                                      std::optional<QUuid> id, CancellationToken token)
{
    // The preview starts from the event loop, once the change that asked for it has settled: a
    // request the model no longer wants by then opens nothing.
    parlume::Completion<> turn;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [turn]() mutable { turn.resolve(); }, Qt::QueuedConnection);
    co_await turn;
    // One camera at a time: the next preview opens only once the previous one let go of it.
    if (previous) {
        auto waiting = previous->waitForEnd();
        co_await std::move(waiting);
    }
    if (track) track->stop();
    if (!id || token.isCancelled() || !wantsCameraPreview(*id)) co_return;
    CameraSource& source = camera();
    switch (source.access()) {
    case CameraSource::Access::granted:
        context_.previewTrack = source.open();
        // Granted but it would not open: busy elsewhere, unplugged or broken.
        if (!context_.previewTrack) context_.previewError = cameraUnavailableText;
        break;
    case CameraSource::Access::refused:
        context_.previewError = previewRefusedText;
        break;
    case CameraSource::Access::notAsked:
        context_.previewError = previewAskedLaterText;
        break;
    }
    context_.announce();
}

CameraSource& CallCameraPreview::camera() const
{
    return context_.environment.camera ? *context_.environment.camera : DesktopCameraSource::shared();
}

} // namespace zelvo
