/*
 * Turns a send time in seconds and an expiry into a fade window, then maps a moment in that window
 * to an opacity.
 */
#include "ZelvoChat/Bubble/MessageExpiryFade.h"

#include <algorithm>

namespace zelvo {

std::optional<MessageExpiryFade> MessageExpiryFade::of(std::optional<std::int64_t> sentAt,
                                                       const std::optional<QDateTime>& expiresAt, bool album)
{
    if (album || !sentAt || !expiresAt || !expiresAt->isValid()) return std::nullopt;
    const std::int64_t lifetime = std::max<std::int64_t>(expiresAt->toMSecsSinceEpoch() - *sentAt * 1000, 0);
    if (lifetime == 0) return std::nullopt;
    // A lifetime of 60 s puts the start 6 s before the expiry, so with 3 s left the opacity is
    // 0.5.
    return MessageExpiryFade{expiresAt->addMSecs(-lifetime / 10), *expiresAt};
}

double MessageExpiryFade::opacity(const QDateTime& now) const
{
    if (now < fadeStart) return 1;
    if (now >= expires) return 0;
    const double span = double(fadeStart.msecsTo(expires));
    return span > 0 ? double(now.msecsTo(expires)) / span : 0;
}

} // namespace zelvo
