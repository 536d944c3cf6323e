#pragma once

// A desktop of the test's own for the watcher of windows dropped onto the floating video: its
// windows front to back, the pointer and its button, and the moves asked of it (refused on demand).

#include <QObject>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ZelvoChat/Platform/DesktopWindowList.h"

namespace zelvo::testing {

using Entry = DesktopWindowList::Entry;

class FakeDesktop : public DesktopWindowList {
public:
    std::vector<Entry> stacking() const override
    {
        ++stackingAsked;
        return windows;
    }
    std::optional<Entry> window(std::uint32_t id) const override
    {
        for (const Entry& each : windows)
            if (each.id == id) return each;
        return std::nullopt;
    }
    QPointF pointer() const override { return pointerAt; }
    bool leftButtonDown() const override { return buttonDown; }
    bool move(std::uint32_t id, QPointF corner) override
    {
        moves.push_back({id, corner});
        if (refusesMoves) return false;
        for (Entry& each : windows)
            if (each.id == id) each.bounds.moveTopLeft(corner);
        return true;
    }
    // The watch counts itself while it lives; `press` reaches the live one's handler.
    std::unique_ptr<QObject> watchPresses(PressHandler handler) override
    {
        struct Watch : QObject {
            Watch(FakeDesktop& desktop, PressHandler handler) : desktop(desktop)
            {
                ++desktop.watches;
                desktop.handler = std::move(handler);
            }
            ~Watch() override
            {
                --desktop.watches;
                desktop.handler = {};
            }
            FakeDesktop& desktop;
        };
        return std::make_unique<Watch>(*this, std::move(handler));
    }
    void press(bool down, QPointF point)
    {
        if (handler) handler(down, point);
    }
    Entry& at(std::uint32_t id)
    {
        for (Entry& each : windows)
            if (each.id == id) return each;
        throw std::out_of_range("no such window");
    }

    std::vector<Entry> windows;
    QPointF pointerAt;
    bool buttonDown = false;
    bool refusesMoves = false;
    int watches = 0;
    mutable int stackingAsked = 0;
    PressHandler handler;
    std::vector<std::pair<std::uint32_t, QPointF>> moves;
};

} // namespace zelvo::testing
