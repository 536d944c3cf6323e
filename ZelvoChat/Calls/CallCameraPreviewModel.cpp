/*
 * Turns the coordinator's camera preview into a few plain values for the view and hands its
 * picture to the view's output. The video model's change signal, the mirror setting and a newly
 * given output all lead to refresh, which first connects the track to the output, then signals
 * only when a shown value differs. showIn and forget bracket the time an output is used.
 */
#include "ZelvoChat/Calls/CallCameraPreviewModel.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Calls/CameraPreview.h"
#include "ZelvoChat/Calls/VideoCallModel.h"

namespace zelvo {

CallCameraPreviewModel::CallCameraPreviewModel(VideoCallModel& video, parlume::SettingsStore* settings, QObject* parent)
    : QObject(parent), video_(video), settings_(settings)
{
    connect(&video_, &VideoCallModel::changed, this, &CallCameraPreviewModel::refresh);
    if (settings_) {
        connect(settings_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
            if (key == mirrorCameraKey) refresh();
        });
    }
    refresh();
}

void CallCameraPreviewModel::refresh()
{
    const std::shared_ptr<CameraPreviewTrack>& track = video_.context().previewTrack;
    // shownTrack_ remembers which track already has the output, so repeated refreshes hand it over
    // once per track.
    if (track && output_ && shownTrack_.lock() != track) {
        shownTrack_ = track;
        track->showIn(output_);
    }
    const bool picture = track != nullptr;
    const QString error = video_.context().previewError.value_or(QString());
    const bool mirrored = settings_ ? settings_->value(mirrorCameraKey, true) : true;
    if (picture == showsPicture_ && error == errorText_ && mirrored == mirrored_) return;
    showsPicture_ = picture;
    errorText_ = error;
    mirrored_ = mirrored;
    Q_EMIT changed();
}

void CallCameraPreviewModel::showIn(QObject* videoOutput)
{
    output_ = videoOutput;
    shownTrack_.reset();
    refresh();
}

void CallCameraPreviewModel::forget(QObject* videoOutput)
{
    // A late forget for an output that was already replaced must not detach the new one.
    if (output_ != videoOutput) return;
    if (const auto track = shownTrack_.lock(); track && !track->stopped()) track->showIn(nullptr);
    output_ = nullptr;
    shownTrack_.reset();
}

} // namespace zelvo

#include "moc_CallCameraPreviewModel.cpp"
