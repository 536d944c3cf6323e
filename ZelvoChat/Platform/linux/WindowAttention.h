#pragma once

#include <QWindow>

namespace zelvo {

// Asks the desktop to draw the user's eye to `window` (a blinking task-bar entry, an "urgent" hint)
// until it is next activated; nothing when the window is gone or already active.
inline void requestWindowAttention(QWindow* window)
{
    if (window && !window->isActive()) window->alert(0);
}

} // namespace zelvo
