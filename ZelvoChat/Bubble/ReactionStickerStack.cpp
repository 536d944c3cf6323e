/*
 * Computes how a pile of papers looks from its count and side, and how a stamped sticker looks
 * from the milliseconds elapsed. Nothing is stored between calls, so equal arguments give equal
 * results. The stamp runs through wait, drop, hold and spring, and its poses are blended field by
 * field.
 */
#include "ZelvoChat/Bubble/ReactionStickerStack.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelvo {

namespace {

struct Offset {
    double x;
    double y;
};

// Where the papers underneath go, by depth under the top sticker (1: just under it).
constexpr Offset depthOffsets[] = {{0, -7}, {18, -4}, {0.55 * 9, -10}, {1.45 * 9, -10}};

double easeOut(double t)
{
    const double u = 1 - std::clamp(t, 0.0, 1.0);
    return 1 - u * u * u;
}

// The share is not clamped, so a negative one carries the pose beyond `from`, which the spring
// relies on.
ReactionStampPose mix(const ReactionStampPose& from, const ReactionStampPose& to, double f)
{
    const auto lerp = [f](double a, double b) { return a + (b - a) * f; };
    return {lerp(from.y, to.y),         lerp(from.width, to.width),     lerp(from.height, to.height),
            lerp(from.angle, to.angle), lerp(from.opacity, to.opacity), lerp(from.halo, to.halo)};
}

// The share of the way still to go, `t` seconds into a spring released at rest speed.
double springRemaining(double t)
{
    const double omega = 2 * std::numbers::pi / ReactionStampPose::springResponse;
    const double zeta = ReactionStampPose::springDamping;
    // Needs a damping below 1, otherwise the root is zero or not a number.
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    // Starts at 1 and dips to about -0.04, so the sticker swings slightly past rest before it
    // settles.
    return std::exp(-zeta * omega * t) * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
}

// Seconds until the spring stays within a thousandth of rest.
double springSettles()
{
    const double omega = 2 * std::numbers::pi / ReactionStampPose::springResponse;
    // The decay factor reaches a thousandth after about 0.29 seconds.
    return std::log(1000.0) / (ReactionStampPose::springDamping * omega);
}

} // namespace

ReactionPile ReactionPile::of(int count, bool byAuthor)
{
    const int n = std::max(count, 1);
    ReactionPile pile;
    pile.glyphSize = byAuthor ? 19 : 30;
    // Covers at most four papers, the length of depthOffsets. A count of 7 gives indices 2 to 5 at
    // depths 4 to 1.
    for (int i = std::max(n - 5, 0); i <= n - 2; ++i) {
        const int depth = n - 1 - i;
        const Offset offset = depthOffsets[depth - 1];
        ReactionPaper paper;
        paper.index = i;
        // Scale, turn and tint follow the index, not the depth, so a paper keeps its look as newer
        // ones push it down.
        paper.scale = (i % 5) * 0.04 + 0.73;
        paper.rotation = 5 * jitter(i);
        paper.hue = 9 * jitter(i);
        paper.saturation = 0.84;
        paper.brightness = 0.025 * jitter(i);
        paper.x = offset.x;
        paper.y = offset.y;
        paper.z = 4 - depth;
        paper.underneath = true;
        pile.underneath.append(paper);
    }
    ReactionPaper& top = pile.top;
    top.index = n - 1;
    const int base = byAuthor ? 8 : (n >= 2 ? 7 : -10);
    top.rotation = base + jitter(n - 1);
    top.hue = 2 * jitter(n - 1);
    top.x = n >= 2 ? 9 : 0;
    top.y = byAuthor ? -4 : (n >= 2 ? 3 : 0);
    top.z = 5;
    // Grows for the first two extra papers only: 34, 43, then 52 at glyph size 30.
    pile.width = std::min(n - 1, 2) * 9 + pile.glyphSize + 4;
    pile.height = pile.glyphSize + 4;
    return pile;
}

double ReactionStampPose::duration(bool reduceMotion)
{
    return reduceMotion ? delay + fade : delay + drop + hold + springSettles() * 1000;
}

ReactionStampPose ReactionStampPose::at(double elapsed, bool reduceMotion)
{
    if (elapsed >= duration(reduceMotion)) return rest();
    if (reduceMotion) {
        if (elapsed < delay) return reducedStart();
        return mix(reducedStart(), rest(), easeOut((elapsed - delay) / fade));
    }
    if (elapsed < delay) return start();
    // At 104 ms the drop is half way in time but 0.875 of the way in distance, so y is -0.75.
    if (elapsed < delay + drop) return mix(start(), impact(), easeOut((elapsed - delay) / drop));
    if (elapsed < delay + drop + hold) return impact();
    const double t = (elapsed - delay - drop - hold) / 1000;
    // Blends from rest because the spring gives the share still to go: 1 is impact, which joins on
    // to the hold without a jump.
    return mix(rest(), impact(), springRemaining(t));
}

} // namespace zelvo

#include "moc_ReactionStickerStack.cpp"
