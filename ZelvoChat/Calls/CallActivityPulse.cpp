/*
 * Computes the halo from the time alone, so that late or skipped ticks never make the pulse drift.
 */
#include "ZelvoChat/Calls/CallActivityPulse.h"

#include <cmath>
#include <numbers>

namespace zelvo {

CallActivityPulse::Halo CallActivityPulse::haloAt(double seconds)
{
    // The second fmod brings negative times into the period: -0.8 s becomes 2.4 s.
    const double phase = std::fmod(std::fmod(seconds, period) + period, period);
    // Runs from 0 to 1 and back: at 1.6 s it is 1, giving opacity 0.20 and scale 1.55.
    const double swell = (1 - std::cos(2 * std::numbers::pi * phase / period)) / 2;
    return {0.07 + 0.13 * swell, 1.2 + 0.35 * swell};
}

void CallActivityPulse::setReduceMotion(bool reduce)
{
    if (reduce == reduceMotion_) return;
    reduceMotion_ = reduce;
    halo_ = reduce ? Halo{} : haloAt(0);
    Q_EMIT changed();
}

void CallActivityPulse::tick(double seconds)
{
    if (reduceMotion_) return;
    halo_ = haloAt(seconds);
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_CallActivityPulse.cpp"
