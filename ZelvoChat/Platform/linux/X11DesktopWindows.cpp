#include "ZelvoChat/Platform/DesktopWindowList.h"

#include "ZelvoChat/Platform/linux/X11Display.h"

#include <xcb/xinput.h>

#include <QSocketNotifier>

#include <cstdlib>
#include <mutex>
#include <utility>

namespace zelvo {

namespace {

// A window manager's frame around a client: its title bar above, its borders.
struct Extents {
    double left = 0, right = 0, top = 0, bottom = 0;
};

// The replies asked of one window, sent together and read together: a whole list costs one round
// trip rather than one per window.
struct Asked {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t place;
    xcb_get_property_cookie_t pid;
    xcb_get_property_cookie_t type;
    xcb_get_property_cookie_t extents;
};

template <typename Reply>
struct Freed {
    Reply* reply;
    ~Freed() { std::free(reply); }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

// The session's windows, pointer and moves through a connection of the watch's own: bounds are the
// window manager's frames (title bar included, where the user grabs a window), an ordinary window
// is one of type normal or of no type, a move goes through the window manager as a pager's.
class X11DesktopWindows : public DesktopWindowList {
public:
    std::vector<Entry> stacking() const override
    {
        std::lock_guard lock(mutex_);
        if (!open()) return {};
        const QByteArray listed = display_->property(display_->root(), atoms_.stacking, XCB_ATOM_WINDOW, 1 << 16);
        const auto* ids = reinterpret_cast<const xcb_window_t*>(listed.constData());
        std::vector<Asked> asked;
        // The manager lists bottom to top; we answer front to back.
        for (qsizetype i = listed.size() / 4; i-- > 0;)
            asked.push_back(ask(ids[i]));
        std::vector<Entry> windows;
        for (const Asked& each : asked)
            if (std::optional<Entry> entry = read(each)) windows.push_back(*entry);
        return windows;
    }

    std::optional<Entry> window(std::uint32_t id) const override
    {
        std::lock_guard lock(mutex_);
        if (!open()) return std::nullopt;
        return read(ask(id));
    }

    QPointF pointer() const override { return pointerState().first; }
    bool leftButtonDown() const override { return pointerState().second; }

    bool move(std::uint32_t id, QPointF corner) override
    {
        std::lock_guard lock(mutex_);
        if (!open()) return false;
        // North-west gravity (the frame's corner), x and y given, asked as a pager.
        return display_->askManager(id, atoms_.moveResize,
                                    {1u | (1u << 8) | (1u << 9) | (2u << 12),
                                     static_cast<std::uint32_t>(static_cast<std::int32_t>(corner.x())),
                                     static_cast<std::uint32_t>(static_cast<std::int32_t>(corner.y())), 0, 0});
    }

    std::unique_ptr<QObject> watchPresses(PressHandler handler) override;
    std::shared_ptr<DesktopWindowList> ownConnection() const override { return std::make_shared<X11DesktopWindows>(); }

private:
    struct Atoms {
        xcb_atom_t stacking = XCB_ATOM_NONE, pid = XCB_ATOM_NONE, type = XCB_ATOM_NONE, normal = XCB_ATOM_NONE,
                   dock = XCB_ATOM_NONE, extents = XCB_ATOM_NONE, moveResize = XCB_ATOM_NONE;
    };

    // The first question opens the connection: a desktop never asked costs nothing.
    bool open() const
    {
        if (!display_) {
            display_.emplace();
            if (display_->open()) {
                atoms_.stacking = display_->atom("_NET_CLIENT_LIST_STACKING");
                atoms_.pid = display_->atom("_NET_WM_PID");
                atoms_.type = display_->atom("_NET_WM_WINDOW_TYPE");
                atoms_.normal = display_->atom("_NET_WM_WINDOW_TYPE_NORMAL");
                atoms_.dock = display_->atom("_NET_WM_WINDOW_TYPE_DOCK");
                atoms_.extents = display_->atom("_NET_FRAME_EXTENTS");
                atoms_.moveResize = display_->atom("_NET_MOVERESIZE_WINDOW");
            }
        }
        return display_->open();
    }

    Asked ask(xcb_window_t window) const
    {
        xcb_connection_t* c = display_->connection();
        return {window,
                xcb_get_window_attributes(c, window),
                xcb_get_geometry(c, window),
                xcb_translate_coordinates(c, window, display_->root(), 0, 0),
                xcb_get_property(c, 0, window, atoms_.pid, XCB_ATOM_CARDINAL, 0, 1),
                xcb_get_property(c, 0, window, atoms_.type, XCB_ATOM_ATOM, 0, 16),
                xcb_get_property(c, 0, window, atoms_.extents, XCB_ATOM_CARDINAL, 0, 4)};
    }

    // Every reply is read, even of a window found unfit early, so that none is left pending.
    std::optional<Entry> read(const Asked& asked) const
    {
        xcb_connection_t* c = display_->connection();
        const Freed attributes{xcb_get_window_attributes_reply(c, asked.attributes, nullptr)};
        const Freed geometry{xcb_get_geometry_reply(c, asked.geometry, nullptr)};
        const Freed place{xcb_translate_coordinates_reply(c, asked.place, nullptr)};
        const Freed pid{xcb_get_property_reply(c, asked.pid, nullptr)};
        const Freed type{xcb_get_property_reply(c, asked.type, nullptr)};
        const Freed extents{xcb_get_property_reply(c, asked.extents, nullptr)};
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry || !place) return std::nullopt;
        Entry entry;
        entry.id = asked.window;
        if (pid && xcb_get_property_value_length(pid.reply) >= 4)
            entry.owner = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.reply));
        if (type && xcb_get_property_value_length(type.reply) >= 4) {
            const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(type.reply));
            // The first type the window names is the one it means.
            entry.normal = types[0] == atoms_.normal;
            entry.dock = types[0] == atoms_.dock;
        }
        Extents frame;
        if (extents && xcb_get_property_value_length(extents.reply) >= 16) {
            const auto* sides = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.reply));
            frame = {double(sides[0]), double(sides[1]), double(sides[2]), double(sides[3])};
        }
        entry.bounds = QRectF(place->dst_x - frame.left, place->dst_y - frame.top,
                              geometry->width + frame.left + frame.right, geometry->height + frame.top + frame.bottom);
        return entry;
    }

    std::pair<QPointF, bool> pointerState() const
    {
        std::lock_guard lock(mutex_);
        if (!open()) return {};
        const Freed reply{xcb_query_pointer_reply(
            display_->connection(), xcb_query_pointer(display_->connection(), display_->root()), nullptr)};
        if (!reply) return {};
        return {QPointF(reply->root_x, reply->root_y), (reply->mask & XCB_BUTTON_MASK_1) != 0};
    }

    // The restore asks from its own task while the main thread may list: one question at a time.
    mutable std::mutex mutex_;
    mutable std::optional<X11Display> display_;
    mutable Atoms atoms_;
};

// The left presses and releases of every device, as raw events of the input extension on a
// connection of the watch's own; each one's place is the pointer's as it is read then. Nothing else
// of an event is read or kept.
class X11PressWatch : public QObject {
public:
    explicit X11PressWatch(DesktopWindowList::PressHandler handler) : handler_(std::move(handler))
    {
        if (!display_.open()) return;
        xcb_connection_t* c = display_.connection();
        const xcb_query_extension_reply_t* input = xcb_get_extension_data(c, &xcb_input_id);
        if (!input || !input->present) return;
        opcode_ = input->major_opcode;
        // From version 2.1 on raw events come even while another client grabs the pointer; a client
        // of 2.0 misses exactly the presses that matter here: the window manager grabs the pointer
        // on a press in a title bar, to move the window.
        const Freed version{xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr)};
        if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1))
            return;
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t mask;
        } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                    XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE};
        xcb_input_xi_select_events(c, display_.root(), 1, &selection.head);
        xcb_flush(c);
        notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &X11PressWatch::readEvents);
    }

    // The notifier goes before the connection it listens to.
    ~X11PressWatch() override { delete notifier_; }

private:
    void readEvents()
    {
        xcb_connection_t* c = display_.connection();
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const Freed freed{event};
            if ((event->response_type & 0x7f) != XCB_GE_GENERIC) continue;
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            if (generic->extension != opcode_) continue;
            const bool down = generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
            if (!down && generic->event_type != XCB_INPUT_RAW_BUTTON_RELEASE) continue;
            if (reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event)->detail != 1) continue;
            const Freed pointer{xcb_query_pointer_reply(c, xcb_query_pointer(c, display_.root()), nullptr)};
            if (pointer) handler_(down, QPointF(pointer->root_x, pointer->root_y));
        }
    }

    DesktopWindowList::PressHandler handler_;
    X11Display display_;
    std::uint8_t opcode_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};

std::unique_ptr<QObject> X11DesktopWindows::watchPresses(PressHandler handler)
{
    return std::make_unique<X11PressWatch>(std::move(handler));
}

} // namespace

std::shared_ptr<DesktopWindowList> desktopWindowList()
{
    // Under Wayland no client sees the pointer or the windows of another, nor moves them.
    if (std::getenv("WAYLAND_DISPLAY") || !std::getenv("DISPLAY")) return nullptr;
    return std::make_shared<X11DesktopWindows>();
}

} // namespace zelvo
