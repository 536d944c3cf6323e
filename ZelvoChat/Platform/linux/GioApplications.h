#pragma once

// Starting another installed application through the desktop's own records (GIO): by its desktop
// entry, or as the handler of a link's scheme. Unlike QDesktopServices, both say whether the
// desktop actually started something, so a caller can tell the user when nothing could.

#include <QString>
#include <QUrl>

namespace zelvo {

// Launches the application of desktop entry `desktopId` ("name.desktop", found in the XDG data
// folders). False when no such entry is installed or the desktop refused to start it.
bool launchDesktopApplication(const QString& desktopId);

// Hands `link` to the default handler of its scheme. False when no application is registered for
// the scheme or its handler could not be started.
bool openWithSchemeHandler(const QUrl& link);

} // namespace zelvo
