/*
 * Passes the call shell's current state on to the views and turns a switch press into a capture
 * request to the video model. Nothing is cached here: the getters read `shell_.current()` afresh,
 * so forwarding the shell's `changed` is enough to refresh the properties.
 */
#include "ZelvoChat/Calls/CallOwnMedia.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Calls/CallCapture.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"

namespace zelvo {

CallOwnMedia::CallOwnMedia(VideoCallModel& video, const VideoCallViewModel& shell, QObject* parent)
    : QObject(parent), video_(video), shell_(shell)
{
    connect(&shell_, &VideoCallViewModel::changed, this, &CallOwnMedia::changed);
}

bool CallOwnMedia::microphoneOn() const
{
    return shell_.current().microphoneOn;
}

bool CallOwnMedia::cameraOn() const
{
    return shell_.current().cameraOn;
}

bool CallOwnMedia::cameraAvailable() const
{
    return shell_.current().cameraAvailable;
}

QString CallOwnMedia::microphoneTitle() const
{
    return microphoneOn() ? QStringLiteral("Couper le micro") : QStringLiteral("Activer le micro");
}

QString CallOwnMedia::cameraTitle() const
{
    return cameraOn() ? QStringLiteral("Couper la caméra") : QStringLiteral("Activer la caméra");
}

QString CallOwnMedia::microphoneIssue() const
{
    return shell_.current().microphoneIssue;
}

QString CallOwnMedia::cameraIssue() const
{
    return shell_.current().cameraIssue;
}

void CallOwnMedia::toggleMicrophone()
{
    const VideoCallViewModel::Shown& shown = shell_.current();
    if (!shown.showsRoom) return;
    // Asks for the opposite of what the shell shows at the press. The task is detached, so nothing
    // here waits for it: the title changes once the shell shows the new state.
    parlume::detach(video_.capture().setCapture(MediaTrackPublication::Kind::audio, !shown.microphoneOn));
}

void CallOwnMedia::toggleCamera()
{
    const VideoCallViewModel::Shown& shown = shell_.current();
    // Without an available camera the press ends here, even if `cameraOn` still reads true.
    if (!shown.showsRoom || !shown.cameraAvailable) return;
    parlume::detach(video_.capture().setCapture(MediaTrackPublication::Kind::video, !shown.cameraOn));
}

} // namespace zelvo

#include "moc_CallOwnMedia.cpp"
