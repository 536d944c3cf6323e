/*
 * Each change of the call model runs refresh(), which asks for or releases the camera preview,
 * attaches its track to the output and emits changed() only if what the panel shows differs.
 */
#include "ZelvoChat/Calls/RingingCallPreviewModel.h"

#include "ZelvoChat/Calls/CameraPreview.h"
#include "ZelvoChat/Calls/VideoCallModel.h"

namespace zelvo {

RingingCallPreviewModel::RingingCallPreviewModel(VideoCallModel& video, QObject* parent)
    : QObject(parent), video_(video)
{
    connect(&video_, &VideoCallModel::changed, this, &RingingCallPreviewModel::refresh);
    refresh();
}

RingingCallPreviewModel::~RingingCallPreviewModel()
{
    // Without this the model would keep a preview requested for a panel that is gone.
    if (asked_) video_.stopCameraPreview(*asked_);
}

void RingingCallPreviewModel::refresh()
{
    const std::optional<QUuid> wanted = video_.directPreviewCallID();
    // Kept first: the switches below publish the model's change, which comes back here.
    const std::optional<QUuid> before = std::exchange(asked_, wanted);
    if (wanted)
        video_.updateCameraPreview(*wanted);
    else if (before)
        video_.stopCameraPreview(*before);
    // The track may appear after the output was set, so it is attached here as well as in
    // showPreviewIn().
    if (const auto& track = video_.previewTrack(); track && videoOutput_ && ours()) track->showIn(videoOutput_);
    // A nested refresh may already have stored and announced the new state; the outer one then
    // stops here.
    if (showsPreview() == shownPreview_ && previewError() == shownError_) return;
    shownPreview_ = showsPreview();
    shownError_ = previewError();
    Q_EMIT changed();
}

bool RingingCallPreviewModel::ours() const
{
    // With nothing asked for, nothing is ours, whatever request the model holds.
    return asked_ && video_.previewRequest() == asked_;
}

bool RingingCallPreviewModel::showsPreview() const
{
    return ours() && video_.previewTrack() != nullptr;
}

bool RingingCallPreviewModel::showsPreviewError() const
{
    return ours() && video_.previewError().has_value();
}

QString RingingCallPreviewModel::previewError() const
{
    return showsPreviewError() ? *video_.previewError() : QString();
}

void RingingCallPreviewModel::showPreviewIn(QObject* videoOutput)
{
    // Remembered even without a track, so that a later refresh can attach it.
    videoOutput_ = videoOutput;
    if (const auto& track = video_.previewTrack(); track && ours()) track->showIn(videoOutput);
}

} // namespace zelvo

#include "moc_RingingCallPreviewModel.cpp"
