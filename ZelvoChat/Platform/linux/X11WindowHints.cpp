#include "ZelvoChat/Platform/linux/X11WindowHints.h"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zelvo {

namespace {

// The desktop number that stands for every desktop.
constexpr std::uint32_t allDesktops = 0xFFFFFFFF;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t out = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return out;
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window)
{
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const xcb_window_t root = geometry ? geometry->root : XCB_WINDOW_NONE;
    std::free(geometry);
    return root;
}

// A request to the window manager about `window`, as EWMH has clients send them to the root.
void requestOfManager(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 5> data)
{
    const xcb_window_t root = rootOf(c, window);
    if (root == XCB_WINDOW_NONE) return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::memcpy(message.data.data32, data.data(), sizeof message.data.data32);
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

} // namespace

bool keepOnEveryDesktopUnlisted(QWindow& window, bool mapped)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return false;
    // The toolkit's own connection: what is set here reaches the server before the toolkit maps
    // the window, and the states the toolkit sets then (above the others) are added to these.
    xcb_connection_t* c = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP"), state = atom(c, "_NET_WM_STATE");
    const std::array<xcb_atom_t, 2> unlisted{atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                             atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (mapped) {
        requestOfManager(c, id, desktop, {allDesktops, 1, 0, 0, 0});
        // Add both states; the last word says a normal application asks.
        requestOfManager(c, id, state, {1, unlisted[0], unlisted[1], 1, 0});
    } else {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
        std::vector<xcb_atom_t> states;
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* held = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            states.assign(held, held + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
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
