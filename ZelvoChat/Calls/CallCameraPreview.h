#pragma once

#include <QUuid>

#include <memory>
#include <optional>

#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

// The camera preview shown before a call is joined: for a direct call answered with the camera,
// or a video group ring; one camera at a time, opened from the event loop once the change that
// asked for it has settled.
class CallCameraPreview : public CallVocabulary {
public:
    explicit CallCameraPreview(CallContext& context) : context_(context) {}

    std::optional<QUuid> directPreviewCallID() const;
    std::optional<QUuid> groupRingPreviewID() const;
    bool wantsCameraPreview(const QUuid& id) const;
    // Switches the preview to `id` (none stops it); the same id again changes nothing.
    void updateCameraPreview(std::optional<QUuid> id);
    // Stops the preview only when it was asked for `id`.
    void stopCameraPreview(const QUuid& id);
    // The machine's cameras, or the environment's.
    CameraSource& camera() const;

private:
    QCoro::Task<void> runCameraPreview(std::shared_ptr<CallTask> previous, std::shared_ptr<CameraPreviewTrack> track,
                                       std::optional<QUuid> id, parlume::CancellationToken token);

    CallContext& context_;
};

} // namespace zelvo
