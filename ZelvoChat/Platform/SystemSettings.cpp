/*
 * Derives the display session from the name of Qt's platform plugin.
 */
#include "ZelvoChat/Platform/SystemSettings.h"

#include <QGuiApplication>

namespace zelvo {

DisplaySession currentDisplaySession()
{
    const QString plugin = QGuiApplication::platformName();
    if (plugin == u"xcb") return DisplaySession::x11;
    // Matches by prefix, so "wayland-egl" counts as well as "wayland".
    if (plugin.startsWith(QLatin1String("wayland"))) return DisplaySession::wayland;
    return DisplaySession::unknown;
}

} // namespace zelvo
