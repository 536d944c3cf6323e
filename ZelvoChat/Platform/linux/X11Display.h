#pragma once

// One connection to the X display and the questions the desktop's windows are asked through it:
// atoms, properties, a window's frame, whether it shows. Each user keeps its own connection (the
// capture's streaming thread, the floating video's window watch), so none waits on another's.

#include <xcb/xcb.h>

#include <QByteArray>
#include <QRectF>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace zelvo {

// One connection to the display, for the calls of one thread at a time (xcb is thread-safe).
class X11Display {
public:
    X11Display()
    {
        if (!std::getenv("DISPLAY")) return;
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    // Asks its questions on a connection another owns (the toolkit's own, so that what is set
    // reaches the server in order with what the toolkit sends), which it never closes.
    explicit X11Display(xcb_connection_t* borrowed) : connection_(borrowed), owned_(false)
    {
        if (connection_) root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~X11Display()
    {
        if (connection_ && owned_) xcb_disconnect(connection_);
    }
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;
    bool open() const { return connection_ != nullptr; }
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_->root; }
    QRectF rootFrame() const { return QRectF(0, 0, root_->width_in_pixels, root_->height_in_pixels); }

    xcb_atom_t atom(const char* name) const
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return atom;
    }
    // A property's bytes; empty when absent.
    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t longest = 1024) const
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, name, type, 0, longest), nullptr);
        QByteArray value;
        if (reply) {
            // The value's length is counted in bytes already, whatever the property's format.
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        }
        std::free(reply);
        return value;
    }
    std::optional<QRectF> frame(xcb_window_t window) const
    {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (!geometry) return std::nullopt;
        xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root(), 0, 0), nullptr);
        std::optional<QRectF> frame;
        if (place) frame = QRectF(place->dst_x, place->dst_y, geometry->width, geometry->height);
        std::free(place);
        std::free(geometry);
        return frame;
    }
    bool viewable(xcb_window_t window) const
    {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                              attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(attributes);
        return viewable;
    }

    // The windows on screen from the bottom up: the window manager's stacking list, or the root's
    // children where no manager runs (whether they show is not asked).
    std::vector<xcb_window_t> stacking() const
    {
        std::vector<xcb_window_t> order;
        const QByteArray listed = property(root(), atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
        if (!listed.isEmpty()) {
            const auto* ids = reinterpret_cast<const xcb_window_t*>(listed.constData());
            order.assign(ids, ids + listed.size() / 4);
        } else if (xcb_query_tree_reply_t* tree =
                       xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root()), nullptr)) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            order.assign(children, children + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        return order;
    }

    // A request about `window` to the window manager, sent to the root as EWMH has clients and
    // pagers send them; whether the server took it.
    bool askManager(xcb_window_t window, xcb_atom_t type, const std::array<std::uint32_t, 5>& data) const
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = type;
        std::memcpy(message.data.data32, data.data(), sizeof message.data.data32);
        const xcb_void_cookie_t sent = xcb_send_event_checked(
            connection_, 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&message));
        xcb_generic_error_t* error = xcb_request_check(connection_, sent);
        std::free(error);
        return error == nullptr;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* root_ = nullptr;
    bool owned_ = true;
};

} // namespace zelvo
