/*
 * Computes the bounce's pose from elapsed time alone, walking the keyframes and keeping no state
 * between calls.
 */
#include "ZelvoChat/Bubble/ReplyBounce.h"

#include <cmath>

namespace zelvo {

ReplyBounce ReplyBounce::at(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0 || seconds >= duration) return {};
    ReplyBounce from;
    double start = 0;
    for (const Step& step : steps) {
        if (seconds < start + step.seconds) {
            // At 0.136 s the second step is half done: t and eased are 0.5, offset -0.5, scale
            // 0.997.
            const double t = (seconds - start) / step.seconds;
            // A cubic that leaves and reaches each keyframe at rest.
            const double eased = t * t * (3 - 2 * t);
            return {from.offset + (step.offset - from.offset) * eased, from.scale + (step.scale - from.scale) * eased};
        }
        start += step.seconds;
        from = {step.offset, step.scale};
    }
    return {};
}

} // namespace zelvo
