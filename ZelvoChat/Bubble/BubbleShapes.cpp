/*
 * Turns the raw lifetime numbers and sizes that QML passes into the stroke values and outlines
 * that RetentionStroke and RetentionBubbleShape compute.
 */
#include "ZelvoChat/Bubble/BubbleShapes.h"

#include "ZelvoChat/Bubble/RetentionStroke.h"

namespace zelvo {

using parlume::MessageLifetime;

QList<qreal> BubbleShapes::dash(qint64 lifetime, bool icon, double lineWidth) const
{
    const auto pattern = RetentionStroke::dashPattern(
        parlume::messageLifetimeFromRawValue(lifetime).value_or(MessageLifetime::permanent), icon);
    // A width of zero or less can't divide the pattern, so it goes out undivided. Otherwise a
    // pattern of 3 and 6 at width 1.5 becomes 2 and 4.
    if (lineWidth <= 0) return {pattern[0], pattern[1]};
    return {pattern[0] / lineWidth, pattern[1] / lineWidth};
}

double BubbleShapes::lineWidth(double given, bool icon) const
{
    return RetentionStroke::lineWidth(given > 0 ? std::optional(given) : std::nullopt, icon);
}

QString BubbleShapes::speechBubblePath(double width, double height) const
{
    return RetentionBubbleShape::svgPath(width, height);
}

bool BubbleShapes::isPermanent(qint64 lifetime) const
{
    return parlume::messageLifetimeFromRawValue(lifetime).value_or(MessageLifetime::permanent) ==
           MessageLifetime::permanent;
}

} // namespace zelvo

#include "moc_BubbleShapes.cpp"
