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

// Brings `window` to the front after the user acted on a notification. A Wayland compositor lets a
// window take the focus only with the activation token of that action, which Qt's Wayland client
// reads from XDG_ACTIVATION_TOKEN when the window asks to be activated; elsewhere the token is
// not needed.
inline void bringWindowForward(QWindow* window, const QByteArray& activationToken = {})
{
    if (!window) return;
    if (!activationToken.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    if (window->windowStates() & Qt::WindowMinimized)
        window->showNormal();
    else
        window->show();
    window->raise();
    window->requestActivate();
}

} // namespace zelvo
