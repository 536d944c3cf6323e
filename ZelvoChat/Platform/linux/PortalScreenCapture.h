#pragma once

// Screen capture through the desktop's ScreenCast portal (org.freedesktop.portal.ScreenCast),
// where the session has no X display: its own dialog chooses a screen or a window (the answer 1,
// a cancel, chooses nothing; any other refusal asks for the permission), then the stream it gives
// is read from PipeWire (GStreamer's pipewiresrc on the remote the portal opens) with the pointer
// drawn in. The portal offers no application and names no window: « Partager une application… »
// is not offered and a shared window has no outline. The session is closed with its stream, and the
// capture stops when the portal closes it. A machine without PipeWire's GStreamer element cannot
// read the stream: the share then fails as unsupported. Main thread.

#include <QDBusConnection>

#include <memory>

#include "ZelvoChat/Platform/ScreenCapture.h"

namespace zelvo {

std::unique_ptr<ScreenCapture> portalScreenCapture(QDBusConnection connection = QDBusConnection::sessionBus());

} // namespace zelvo
