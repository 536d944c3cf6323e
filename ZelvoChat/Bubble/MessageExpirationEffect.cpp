/*
 * Computes how far an expiring message has faded and when to redraw it, and the pose a new message
 * starts from. of() fixes the start and end of the fade, next() walks the redraw dates, and
 * expiryProgress() maps a date to the fade curve. pose() is separate and depends on its arguments
 * alone.
 */
#include "ZelvoChat/Bubble/MessageExpirationEffect.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

std::optional<QDateTime> MessageExpirationSchedule::Entries::next()
{
    if (!nextDate) return std::nullopt;
    const QDateTime current = *nextDate;
    // For a fade from 0 to 1200 ms entered earlier, the dates after the first are 0, 500, 1000 and
    // 1200, then none.
    if (current >= expires)
        nextDate.reset();
    else if (current < fadeStart)
        nextDate = std::min(fadeStart, expires);
    else
        nextDate = std::min(expires, current.addMSecs(MessageExpirationSchedule::step.count()));
    return current;
}

std::optional<MessageExpirationEffect>
MessageExpirationEffect::of(std::optional<std::int64_t> sentAt, const std::optional<QDateTime>& expiresAt, bool album)
{
    if (album || !sentAt || !expiresAt || !expiresAt->isValid()) return std::nullopt;
    const std::int64_t lifetime = std::max<std::int64_t>(expiresAt->toMSecsSinceEpoch() - *sentAt * 1000, 0);
    if (lifetime == 0) return std::nullopt;
    // A message living 100 s starts fading 10 s before it expires.
    return MessageExpirationEffect{expiresAt->addMSecs(-lifetime / 10), *expiresAt};
}

double MessageExpirationEffect::expiryProgress(const QDateTime& at) const
{
    const double span = double(fadeStart.msecsTo(expires));
    // A lifetime under 10 ms rounds to an empty fade; this avoids dividing by zero.
    if (span <= 0) return at >= expires ? 1 : 0;
    double x = double(fadeStart.msecsTo(at)) / span;
    if (std::isnan(x)) x = 0;
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

MessageEntrancePose MessageEntrance::pose(const std::optional<QDateTime>& started, const QDateTime& now, bool outgoing,
                                          bool reduceMotion)
{
    MessageEntrancePose pose;
    pose.outgoing = outgoing;
    // At exactly 450 ms the message is already at rest.
    if (reduceMotion || !started || started->msecsTo(now) >= window.count()) return pose;
    pose.animates = true;
    pose.scale = outgoing ? 0.96 : 1;
    pose.x = outgoing ? -10 : -16;
    pose.y = outgoing ? 18 : 0;
    pose.opacity = outgoing ? 0.72 : 0.35;
    pose.duration = outgoing ? 180 : 150;
    return pose;
}

} // namespace zelvo

#include "moc_MessageExpirationEffect.cpp"
