#pragma once

// Whether a call may go on with the camera: asked once before every answer or start that sends
// video. The application's own answer is yes: outside a sandbox the desktop asks nothing before
// a camera opens, and a camera that refuses to open says so when the call turns it on.
// The tests put in an answer of their own.

#include <QCoroTask>

namespace zelvo {

class CameraPermission {
public:
    virtual ~CameraPermission() = default;
    // Waits for the desktop's answer: true when the camera may be used.
    virtual QCoro::Task<bool> requestAccess() = 0;
};

class DesktopCameraPermission : public CameraPermission {
public:
    static DesktopCameraPermission& shared();
    QCoro::Task<bool> requestAccess() override { co_return true; }
};

} // namespace zelvo
