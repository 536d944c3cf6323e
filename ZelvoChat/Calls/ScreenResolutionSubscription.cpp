/*
 * Derives the ask from the stream shown, so `asking_` follows `track_` and `local_` at each
 * change.
 */
#include "ZelvoChat/Calls/ScreenResolutionSubscription.h"

namespace zelvo {

void ScreenResolutionSubscription::attach(const QString& track, bool local)
{
    if (track == track_ && local == local_) return;
    track_ = track;
    local_ = local;
    asking_ = !track_.isEmpty() && !local_;
    Q_EMIT changed();
}

} // namespace zelvo
