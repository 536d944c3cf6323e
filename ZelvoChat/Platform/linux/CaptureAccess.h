#pragma once

// Whether this computer lets the application capture: the desktop keeps no per-application grant
// of the microphone or the camera, so what counts is what the application can really open.

#include "ZelvoChat/Platform/SystemSettings.h"

namespace zelvo {

// The camera: a V4L2 device (/dev/video*) that opens, else one that refuses this user (EACCES or
// EPERM), else none. The microphone: a capture source of the session's sound server, else none (a
// server lets every program of the session record). Blocks for the sound server's answer, two
// seconds at most.
CaptureAccess desktopCaptureAccess(SettingsPane device);

} // namespace zelvo
