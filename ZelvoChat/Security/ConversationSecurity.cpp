/*
 * Maps a security level to what the views draw: a symbol, a French word, a colour, and the bar and
 * glow sizes, whose colour comes from the same tint function so that the two agree. Results depend
 * on the arguments alone. The switches have no default case, so a compiler that warns about
 * unhandled enumerators points at them when a level is added.
 */
#include "ZelvoChat/Security/ConversationSecurity.h"

#include <cmath>

namespace zelvo::ConversationSecurity {

QString symbolName(Level level)
{
    switch (level) {
    case Level::critical:
        return QStringLiteral("xmark.shield");
    case Level::optimal:
        return QStringLiteral("checkmark.shield");
    case Level::low:
    case Level::review:
    case Level::good:
        return QStringLiteral("shield");
    }
    // Reached only by a value outside the enumeration, which gets the neutral shield.
    return QStringLiteral("shield");
}

QString label(Level level)
{
    switch (level) {
    case Level::critical:
        return QStringLiteral("Très faible");
    case Level::low:
        return QStringLiteral("Faible");
    case Level::review:
        return QStringLiteral("À vérifier");
    case Level::good:
        return QStringLiteral("Bonne");
    case Level::optimal:
        return QStringLiteral("Optimale");
    }
    return {};
}

QColor tint(Level level, bool dark)
{
    switch (level) {
    case Level::critical:
    case Level::low:
        return dark ? QColor::fromRgbF(0.95f, 0.21f, 0.31f) : QColor::fromRgbF(0.77f, 0.15f, 0.30f);
    case Level::review:
        return dark ? QColor::fromRgbF(1.0f, 0.68f, 0.35f) : QColor::fromRgbF(0.64f, 0.34f, 0.0f);
    case Level::good:
    case Level::optimal:
        return dark ? QColor::fromRgbF(0.34f, 0.83f, 0.53f) : QColor::fromRgbF(0.09f, 0.47f, 0.26f);
    }
    return {};
}

BevelMetrics bevelMetrics(Level level, bool dark)
{
    BevelMetrics metrics;
    metrics.colour = tint(level, dark);
    switch (level) {
    case Level::critical:
        metrics.thickness = 3.0;
        metrics.glowFraction = 0.86;
        metrics.glowOpacity = 0.82;
        break;
    case Level::low:
        metrics.thickness = 2.5;
        metrics.glowFraction = 0.53;
        metrics.glowOpacity = 0.62;
        break;
    case Level::review:
        metrics.thickness = 2.0;
        metrics.glowFraction = 0.2;
        metrics.glowOpacity = 0.44;
        break;
    // Both keep the glow fraction and opacity at their default 0, so no glow is drawn.
    case Level::good:
    case Level::optimal:
        metrics.thickness = 1.5;
        break;
    }
    // Must follow the switch, which sets the thickness: 3.0 gives ceil(3.5) = 4, 2.5 gives 3, 2.0
    // gives 3 and 1.5 gives 2.
    metrics.barHeight = int(std::ceil(metrics.thickness + 0.5));
    return metrics;
}

bool darkWindow(const QColor& window)
{
    // HSL lightness from 0 to 1; exactly 0.5 counts as light.
    return window.lightnessF() < 0.5;
}

} // namespace zelvo::ConversationSecurity
