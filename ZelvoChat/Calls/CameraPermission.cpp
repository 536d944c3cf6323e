/*
 * Provides one shared permission object, built on first use.
 */
#include "ZelvoChat/Calls/CameraPermission.h"

namespace zelvo {

DesktopCameraPermission& DesktopCameraPermission::shared()
{
    static DesktopCameraPermission permission;
    return permission;
}

} // namespace zelvo
