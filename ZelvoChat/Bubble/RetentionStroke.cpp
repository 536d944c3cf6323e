/*
 * Derives the dash pattern, marching phase and frame number from a lifetime or a time, and builds
 * the speech bubble's path. These are pure calculations, so callers may repeat them in any order.
 */
#include "ZelvoChat/Bubble/RetentionStroke.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

using parlume::MessageLifetime;

RetentionStroke::Dash RetentionStroke::dashPattern(MessageLifetime lifetime, bool icon)
{
    // The bubble's dash, and the icon's base dash (scaled by 5/6, with a gap of 2.5).
    const auto pattern = [&](double bubbleDash, double bubbleGap, double iconBase) -> Dash {
        // The gap stays 2.5 for each lifetime; a one-day icon gets a dash of 4 × 5/6, about 3.33.
        if (icon) return {iconBase * 5.0 / 6.0, 2.5};
        return {bubbleDash, bubbleGap};
    };
    switch (lifetime) {
    case MessageLifetime::oneMinute:
    case MessageLifetime::fiveMinutes:
        return pattern(0.1, 4, 0.1);
    case MessageLifetime::oneHour:
        return pattern(6, 5, 1.7);
    case MessageLifetime::oneDay:
    case MessageLifetime::thirtyHours:
        return pattern(9, 5, 4);
    case MessageLifetime::oneWeek:
        return pattern(14, 6, 8);
    case MessageLifetime::permanent:
        break;
    }
    return pattern(0, 5, 0);
}

bool RetentionStroke::animates(MessageLifetime lifetime, bool icon, bool windowActive, bool reduceMotion)
{
    return !icon && lifetime == MessageLifetime::oneMinute && windowActive && !reduceMotion;
}

// Whole seconds drop out: 2.5 gives 2.05, and -0.5 gives -2.05.
double RetentionStroke::marchPhase(double seconds)
{
    double whole = 0;
    return std::modf(seconds, &whole) * 4.1;
}

int RetentionStroke::marchFrame(double seconds)
{
    double whole = 0;
    double fraction = std::modf(seconds, &whole);
    // Negative times wrap into the same second: -0.25 becomes 0.75, frame 9.
    if (fraction < 0) fraction += 1;
    // A tiny negative fraction plus 1 can round to exactly 1, which would give frame 12 without
    // the cap.
    return std::min(int(fraction * marchFramesPerSecond), marchFramesPerSecond - 1);
}

QString RetentionBubbleShape::svgPath(const QRectF& rect)
{
    const double sx = rect.width() / 24, sy = rect.height() / 24;
    // Scaled first, then moved: the corner is not scaled with the outline.
    const auto p = [&](double x, double y) {
        // In a 48 × 48 rectangle at (10, 20), the tail's tip (3, 21) lands at 16 62.
        return QStringLiteral("%1 %2").arg(x * sx + rect.x()).arg(y * sy + rect.y());
    };
    // The first arg call fills the nine lowest markers, %1 to %9, leaving %10 to %18 for the
    // second, so the points must stay in this order.
    return QStringLiteral("M %1 C %2 %3 %4 C %5 %6 %7 L %8 L %9 C %10 %11 %12 C %13 %14 %15 C %16 %17 %18 Z")
        .arg(p(21, 11.5), p(21, 16.75), p(16.75, 21), p(11.5, 21), p(9.8, 21), p(8.2, 20.5), p(6.8, 19.8), p(3, 21),
             p(4.2, 17.2))
        .arg(p(3.4, 15.7), p(3, 13.7), p(3, 11.5), p(3, 6.8), p(6.8, 3), p(11.5, 3), p(16.8, 3), p(21, 6.8),
             p(21, 11.5));
}

} // namespace zelvo
