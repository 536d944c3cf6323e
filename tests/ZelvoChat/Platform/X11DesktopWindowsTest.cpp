// The desktop's windows as the floating video's drops read them, on a display of its own
// (ZELVO_OWN_X_DISPLAY) where the test stands in for the window manager: its stacking list read
// front to back with each window's process, its frame with the manager's title bar and borders,
// an ordinary window told from a panel, a hidden one left out; the pointer where it was put; and
// a move asked of the manager for the frame's corner, as a pager asks it.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZelvoChat/Platform/DesktopWindowList.h"

using namespace zelvo;

namespace {

// The test's own connection: the windows it makes and the properties a window manager would set.
struct Manager {
    Manager()
    {
        c = xcb_connect(nullptr, nullptr);
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    }
    ~Manager() { xcb_disconnect(c); }
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply->atom;
        std::free(reply);
        return found;
    }
    xcb_window_t window(QRect frame, std::uint32_t pid, const char* type, bool mapped = true)
    {
        const xcb_window_t id = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, static_cast<std::int16_t>(frame.x()),
                          static_cast<std::int16_t>(frame.y()), static_cast<std::uint16_t>(frame.width()),
                          static_cast<std::uint16_t>(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (type) {
            const xcb_atom_t kind = atom(type);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &kind);
        }
        if (mapped) xcb_map_window(c, id);
        return id;
    }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    xcb_connection_t* c;
    xcb_screen_t* screen;
};

} // namespace

TEST(X11DesktopWindows, TheManagersListFrontToBackWithFramesOwnersAndKinds)
{
    Manager m;
    ASSERT_FALSE(xcb_connection_has_error(m.c));
    const xcb_window_t editor = m.window(QRect(100, 80, 400, 300), 4242, "_NET_WM_WINDOW_TYPE_NORMAL");
    // The manager's frame: 2 points of border, a 30-point title bar.
    const std::uint32_t extents[] = {2, 2, 30, 2};
    xcb_change_property(m.c, XCB_PROP_MODE_REPLACE, editor, m.atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, 4,
                        extents);
    const xcb_window_t taskBar = m.window(QRect(0, 835, 1440, 40), 1, "_NET_WM_WINDOW_TYPE_DOCK");
    const xcb_window_t untyped = m.window(QRect(600, 100, 300, 200), 5151, nullptr);
    const xcb_window_t hidden = m.window(QRect(700, 100, 300, 200), 5151, "_NET_WM_WINDOW_TYPE_NORMAL", false);
    // Bottom to top, as a manager lists them.
    const xcb_window_t stacking[] = {hidden, untyped, taskBar, editor};
    xcb_change_property(m.c, XCB_PROP_MODE_REPLACE, m.screen->root, m.atom("_NET_CLIENT_LIST_STACKING"),
                        XCB_ATOM_WINDOW, 32, 4, stacking);
    m.sync();

    const std::shared_ptr<DesktopWindowList> desktop = desktopWindowList();
    ASSERT_TRUE(desktop);
    const std::vector<DesktopWindowList::Entry> listed = desktop->stacking();
    ASSERT_EQ(listed.size(), 3u) << "the hidden window is left out";
    EXPECT_EQ(listed[0].id, editor) << "front to back";
    EXPECT_EQ(listed[0].bounds, QRectF(98, 50, 404, 332)) << "the frame holds the title bar the user grabs";
    EXPECT_EQ(listed[0].owner, 4242);
    EXPECT_TRUE(listed[0].normal);
    EXPECT_FALSE(listed[0].dock);
    EXPECT_EQ(listed[1].id, taskBar);
    EXPECT_TRUE(listed[1].dock);
    EXPECT_FALSE(listed[1].normal);
    EXPECT_EQ(listed[2].id, untyped);
    EXPECT_TRUE(listed[2].normal) << "a window of no type is an ordinary one";
    EXPECT_EQ(desktop->window(editor)->bounds, listed[0].bounds);
    EXPECT_FALSE(desktop->window(hidden));

    xcb_warp_pointer(m.c, XCB_NONE, m.screen->root, 0, 0, 0, 0, 321, 123);
    m.sync();
    EXPECT_EQ(desktop->pointer(), QPointF(321, 123));
    EXPECT_FALSE(desktop->leftButtonDown());
    EXPECT_TRUE(desktop->watchPresses([](bool, QPointF) {})) << "the display has the input extension";

    // The move goes to the manager (the one client that redirects the root's children).
    const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_generic_error_t* refused =
        xcb_request_check(m.c, xcb_change_window_attributes_checked(m.c, m.screen->root, XCB_CW_EVENT_MASK, &redirect));
    ASSERT_FALSE(refused) << "another window manager runs";
    ASSERT_TRUE(desktop->move(editor, QPointF(500, 400)));
    const xcb_atom_t moveResize = m.atom("_NET_MOVERESIZE_WINDOW");
    xcb_client_message_event_t asked{};
    while (xcb_generic_event_t* event = xcb_wait_for_event(m.c)) {
        const bool found = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                           reinterpret_cast<xcb_client_message_event_t*>(event)->type == moveResize;
        if (found) asked = *reinterpret_cast<xcb_client_message_event_t*>(event);
        std::free(event);
        if (found) break;
    }
    EXPECT_EQ(asked.window, editor);
    EXPECT_EQ(asked.data.data32[0] & 0xff, 1u) << "the frame's north-west corner";
    EXPECT_EQ((asked.data.data32[0] >> 8) & 0xf, 0x3u) << "x and y given, nothing else";
    EXPECT_EQ(asked.data.data32[0] >> 12, 2u) << "asked as a pager, which a manager obeys";
    EXPECT_EQ(asked.data.data32[1], 500u);
    EXPECT_EQ(asked.data.data32[2], 400u);
}
