/*
 * Creates the shared signal object on first use and never deletes it.
 */
#include "ZelvoChat/Notifications/ApplicationEvents.h"

namespace zelvo {

ApplicationEvents& ApplicationEvents::shared()
{
    static auto* instance = new ApplicationEvents;
    return *instance;
}

} // namespace zelvo

#include "moc_ApplicationEvents.cpp"
