#pragma once

// The red strip along the top of every screen while the user's screen share runs: a 3-pixel window
// per screen at the top of its work area (under a top panel), above the other windows, on every
// desktop, never focused and letting every click through to what lies below. On X11 each strip is
// a window the window manager leaves alone (override-redirect): it belongs to no desktop and so
// shows on all of them, and nothing of the manager's can put it under another window. Wayland
// lets a client neither keep a window above the others nor place it: there are no strips there,
// the room's red backdrop is the sign. The strips follow screens added, removed or resized.

#include <QObject>
#include <QRect>

#include <memory>
#include <vector>

class QQuickWindow;
class QScreen;

namespace zelvo {

class DesktopCallEdge : public QObject {
    Q_OBJECT

public:
    static constexpr int thickness = 3;

    // A screen as the strips see it: its whole area and the part windows may use.
    struct Screen {
        QRect geometry;
        QRect available;
    };
    // The strips wanted, one per screen in order: its whole width, its top edge at the top of the
    // work area. None when not visible or where strips cannot stay above.
    static std::vector<QRect> stripsFor(bool visible, const std::vector<Screen>& screens, bool placesWindows = true);

    explicit DesktopCallEdge(QObject* parent = nullptr);
    ~DesktopCallEdge() override;

    // Shows the strips on the screens of now, or closes them; strips already where they should be
    // are kept.
    void update(bool visible);
    // The strips open, for the tests.
    std::vector<QRect> strips() const;
    const std::vector<std::unique_ptr<QQuickWindow>>& windows() const { return windows_; }

private:
    void follow(QScreen* screen);

    bool visible_ = false;
    std::vector<std::unique_ptr<QQuickWindow>> windows_;
};

} // namespace zelvo
