/*
 * Keeps one thin red window along the top of each screen, matched to the screens Qt reports.
 * update() stores the visibility asked for, has stripsFor() turn the screens into rectangles, and
 * rebuilds the windows when those differ from the open ones. The screen signals run update() again
 * with the stored visibility, so a caller needs it just to show or hide the strips.
 */
#include "ZelvoChat/Platform/linux/DesktopCallEdge.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include "ZelvoChat/Platform/linux/DesktopCallScreens.h"

namespace zelvo {

namespace {

// The share's red, as the strips and the stop tab draw it.
const QColor edgeColour = QColor::fromRgbF(0.98f, 0.25f, 0.3f);

} // namespace

// A screen at (0, 0) of 1920 x 1080 whose work area starts at y = 32 gets the strip (0, 32) of
// 1920 x 3.
std::vector<QRect> DesktopCallEdge::stripsFor(bool visible, const std::vector<Screen>& screens, bool placesWindows)
{
    std::vector<QRect> out;
    if (!visible || !placesWindows) return out;
    for (const Screen& screen : screens) {
        // A work area outside its screen (a stale reading) leaves the strip at the screen's top.
        const int top =
            screen.geometry.contains(screen.available.topLeft()) ? screen.available.top() : screen.geometry.top();
        out.push_back(QRect(screen.geometry.left(), top, screen.geometry.width(), thickness));
    }
    return out;
}

DesktopCallEdge::DesktopCallEdge(QObject* parent) : QObject(parent)
{
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        follow(screen);
        update(visible_);
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { update(visible_); });
    for (QScreen* screen : QGuiApplication::screens())
        follow(screen);
}

DesktopCallEdge::~DesktopCallEdge() = default;

void DesktopCallEdge::follow(QScreen* screen)
{
    // A panel can change the work area while the screen keeps its size, so both signals are
    // followed. A call that finds the strips already in place returns early.
    connect(screen, &QScreen::geometryChanged, this, [this] { update(visible_); });
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { update(visible_); });
}

std::vector<QRect> DesktopCallEdge::strips() const
{
    std::vector<QRect> out;
    for (const auto& window : windows_)
        out.push_back(window->geometry());
    return out;
}

void DesktopCallEdge::update(bool visible)
{
    visible_ = visible;
    std::vector<Screen> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back({screen->geometry(), screen->availableGeometry()});
    const std::vector<QRect> wanted = stripsFor(visible, screens, desktopPlacesWindows());
    // The rectangles are read back from the windows, so there is no second list to keep in step.
    // Hiding with nothing open compares two empty lists and ends here.
    if (wanted == strips()) return;
    // A change of the screens rebuilds every strip: a strip is never moved to another screen.
    windows_.clear();
    for (const QRect& strip : wanted) {
        auto window = std::make_unique<QQuickWindow>();
        window->setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
        window->setTitle(QStringLiteral("Partage d’écran en cours"));
        window->setColor(edgeColour);
        window->setGeometry(strip);
        window->show();
        window->raise();
        windows_.push_back(std::move(window));
    }
}

} // namespace zelvo

#include "moc_DesktopCallEdge.cpp"
