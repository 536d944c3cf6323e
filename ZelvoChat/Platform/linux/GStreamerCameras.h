#pragma once

// The machine's cameras through GStreamer's device monitor (its Video4Linux provider), each named
// by its link under /dev/v4l/by-id, and whether this user may open one: a node that answers
// EACCES or EPERM is refused.

#include <QString>

#include <vector>

#include "ZelvoChat/Platform/CaptureDevices.h"

namespace zelvo {

// Blocks while the monitor probes the devices: callers run it off the main thread.
std::vector<CameraDevice> listGStreamerCameras();

// Whether the node opens for capture; false only for a refusal (EACCES, EPERM). A node that is
// gone or busy is not a refusal: starting it fails instead.
bool cameraNodeAllowed(const QString& node);

// The by-id link that points at `node` in `folder`, else `node` itself.
QString stableCameraName(const QString& node, const QString& folder = QStringLiteral("/dev/v4l/by-id"));

} // namespace zelvo
