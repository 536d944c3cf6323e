#pragma once

#include <QByteArray>
#include <QWindow>

namespace zelvo {

// Asks the desktop to draw the user's eye to `window` (a blinking task-bar entry, an "urgent" hint)
// until it is next activated; nothing when the window is gone or already active.
inline void requestWindowAttention(QWindow* window)
{
    if (window && !window->isActive()) window->alert(0);
}

// Brings `window` to the front, restored when minimised, and asks for it to be activated: the
// user's own action (a click on a notification, on the in-app notice). A Wayland compositor lets a
// window take the focus only with the activation token of the action that asked for it, which Qt's
// Wayland client reads from XDG_ACTIVATION_TOKEN as the window asks to be activated (and then
// clears); X11 raises and activates without one. A token is good for one activation only, so it
// never stays behind in the environment for another window or a program started later.
inline void bringWindowForward(QWindow* window, const QByteArray& activationToken = {})
{
    if (!window) return;
    // Set before the window shows: a hidden window asks for activation as it maps.
    if (!activationToken.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    if (window->windowStates() & Qt::WindowMinimized)
        window->showNormal();
    else
        window->show();
    window->raise();
    window->requestActivate();
    if (!activationToken.isEmpty()) qunsetenv("XDG_ACTIVATION_TOKEN");
}

} // namespace zelvo
