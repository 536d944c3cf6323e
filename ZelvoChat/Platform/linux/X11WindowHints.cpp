#include "ZelvoChat/Platform/linux/X11WindowHints.h"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZelvoChat/Platform/linux/X11Display.h"

namespace zelvo {

namespace {

// The desktop number that stands for every desktop.
constexpr std::uint32_t allDesktops = 0xFFFFFFFF;

} // namespace

bool keepOnEveryDesktopUnlisted(QWindow& window, bool mapped)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return false;
    // The toolkit's own connection: what is set here reaches the server before the toolkit maps
    // the window, and the states the toolkit sets then (above the others) are added to these.
    const X11Display x(x11->connection());
    xcb_connection_t* c = x.connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t desktop = x.atom("_NET_WM_DESKTOP"), state = x.atom("_NET_WM_STATE");
    const std::array<xcb_atom_t, 2> unlisted{x.atom("_NET_WM_STATE_SKIP_TASKBAR"), x.atom("_NET_WM_STATE_SKIP_PAGER")};
    if (mapped) {
        x.askManager(id, desktop, {allDesktops, 1, 0, 0, 0});
        // Add both states; the last word says a normal application asks.
        x.askManager(id, state, {1, unlisted[0], unlisted[1], 1, 0});
    } else {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
        const QByteArray held = x.property(id, state, XCB_ATOM_ATOM);
        std::vector<xcb_atom_t> states(static_cast<std::size_t>(held.size()) / sizeof(xcb_atom_t));
        if (!states.empty()) std::memcpy(states.data(), held.constData(), states.size() * sizeof(xcb_atom_t));
        for (const xcb_atom_t wanted : unlisted) {
            if (std::find(states.begin(), states.end(), wanted) == states.end()) states.push_back(wanted);
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(states.size()), states.data());
    }
    xcb_flush(c);
    return true;
}

EveryDesktopWindow::EveryDesktopWindow(QObject* parent) : QObject(parent) {}

void EveryDesktopWindow::setWindow(QWindow* window)
{
    if (window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) {
        window_->installEventFilter(this);
        if (window_->isVisible() && window_->handle()) keepOnEveryDesktopUnlisted(*window_, true);
    }
    Q_EMIT windowChanged();
}

bool EveryDesktopWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A window about to show has its native window, not mapped yet: the window manager removed the
    // states of a window it withdrew, so they are set again.
    if (watched == window_ && event->type() == QEvent::Show) keepOnEveryDesktopUnlisted(*window_, false);
    return QObject::eventFilter(watched, event);
}

} // namespace zelvo

#include "moc_X11WindowHints.cpp"
