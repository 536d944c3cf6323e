/*
 * Records whether the window is active, emitting changed on either switch, then activated when it
 * gains activity.
 */
#include "ZelvoChat/Bubble/AppearanceEnv.h"

namespace zelvo {

void AppearanceEnv::setWindowActive(bool active)
{
    if (active == windowActive_) return;
    windowActive_ = active;
    Q_EMIT changed();
    if (active) Q_EMIT activated();
}

} // namespace zelvo

#include "moc_AppearanceEnv.cpp"
