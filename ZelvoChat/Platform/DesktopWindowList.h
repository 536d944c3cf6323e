#pragma once

// What the floating video knows of the other applications' windows to take one dropped onto it:
// the windows on screen with their owners, the pointer and its left button, and asking the window
// manager to move a window. The desktop answers where it lets a client see and move other
// windows (X11); tests give their own.

#include <QObject>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelvo {

// The desktop's windows, pointer and moves, in the desktop's coordinates (origin at the top left).
class DesktopWindowList {
public:
    struct Entry {
        std::uint32_t id = 0;
        std::int64_t owner = 0;
        QRectF bounds;
        // An ordinary application window (not a panel, a dock or the desktop).
        bool normal = true;
        // A panel or a task bar.
        bool dock = false;
    };
    virtual ~DesktopWindowList() = default;
    // The windows on screen, front to back.
    virtual std::vector<Entry> stacking() const = 0;
    virtual std::optional<Entry> window(std::uint32_t id) const = 0;
    virtual QPointF pointer() const = 0;
    virtual bool leftButtonDown() const = 0;
    // Asks the window manager to move the window's top left corner to `corner`.
    virtual bool move(std::uint32_t id, QPointF corner) = 0;
    // A left press (`down`) or release anywhere on the desktop, and where the pointer stands.
    using PressHandler = std::function<void(bool down, QPointF point)>;
    // Reports every left press and release for as long as the returned watch lives, and nothing
    // else of them; none where presses cannot be watched.
    virtual std::unique_ptr<QObject> watchPresses(PressHandler handler) = 0;
    // The same desktop through a connection of its own, for work off the main thread; none: this
    // one serves.
    virtual std::shared_ptr<DesktopWindowList> ownConnection() const { return nullptr; }
};

// The desktop's list where one can be read (an X11 session); none otherwise.
std::shared_ptr<DesktopWindowList> desktopWindowList();

} // namespace zelvo
