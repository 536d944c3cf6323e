/*
 * Answers from Qt's current screen list on each call and stores no copy of it, so the answers need
 * no refreshing. The screen signals are passed on as screensChanged(), which tells a listener to
 * ask again.
 */
#include "ZelvoChat/Platform/linux/DesktopCallScreens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace zelvo {

DesktopCallScreens::DesktopCallScreens(QObject* parent) : CallDesktopScreens(parent)
{
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        Q_EMIT screensChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &CallDesktopScreens::screensChanged);
}

void DesktopCallScreens::watch(QScreen* screen)
{
    // The connection ends with the screen that sends the signal, so a removed screen needs no
    // cleanup here.
    connect(screen, &QScreen::availableGeometryChanged, this, &CallDesktopScreens::screensChanged);
}

CallScreenInfo DesktopCallScreens::infoOf(const QScreen& screen)
{
    return {callScreenIdentifier(screen.manufacturer(), screen.model(), screen.serialNumber(), screen.name()),
            QRectF(screen.availableGeometry())};
}

std::vector<CallScreenInfo> DesktopCallScreens::screens() const
{
    std::vector<CallScreenInfo> out;
    for (const QScreen* screen : QGuiApplication::screens())
        out.push_back(infoOf(*screen));
    return out;
}

std::optional<CallScreenInfo> DesktopCallScreens::activeScreen() const
{
    const QWindow* focused = QGuiApplication::focusWindow();
    // Without a focused window, as when another application has the focus, the primary screen
    // stands in. The result is none when Qt has no primary screen either.
    const QScreen* screen = focused && focused->screen() ? focused->screen() : QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return infoOf(*screen);
}

bool desktopPlacesWindows()
{
    // The prefix also covers variants of the platform name such as "wayland-egl".
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool DesktopCallScreens::placesWindows() const
{
    return desktopPlacesWindows();
}

std::optional<QPointF> DesktopCallScreens::pointerPosition() const
{
    // Wayland tells a client nothing of the pointer outside its own windows.
    if (!placesWindows()) return std::nullopt;
    return QPointF(QCursor::pos());
}

} // namespace zelvo

#include "moc_DesktopCallScreens.cpp"
