#pragma once

// Screen capture through the desktop's ScreenCast portal (org.freedesktop.portal.ScreenCast),
// where the session has no X display: its own dialog chooses a screen or a window (the answer 1,
// a cancel, chooses nothing; any other refusal asks for the permission), then the stream it gives
// is read from PipeWire (our own stream on the remote the portal opens, PipeWireScreenStream.h),
// with the pointer the portal describes beside the pictures drawn in by us where it offers that,
// and drawn in by the desktop otherwise. The portal offers no application and names no window:
// « Partager une application… » is not offered and a shared window has no outline. The session is
// closed with its stream, and the capture stops when the portal closes it. Main thread.

#include <QDBusConnection>

#include <memory>

#include "ZelvoChat/Platform/ScreenCapture.h"

namespace zelvo {

std::unique_ptr<ScreenCapture> portalScreenCapture(QDBusConnection connection = QDBusConnection::sessionBus());

} // namespace zelvo
