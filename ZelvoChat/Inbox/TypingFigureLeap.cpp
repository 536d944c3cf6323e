/*
 * Holds the phase shared by the moving figures and works out how long the next redraw can wait.
 * untilVisibleStep tries the coming steps in turn and uses shift to measure how far the drawing
 * would move.
 */
#include "ZelvoChat/Inbox/TypingFigureLeap.h"

#include "ZelvoChat/Inbox/TypingBounceIndicator.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

// The pose drawn for a phase, as the phase of that pose.
double posePhase(double phase)
{
    return double(TypingBounceIndicator::poseOf(phase)) / TypingBounceIndicator::posesPerCycle;
}

} // namespace

TypingFigureLeap& TypingFigureLeap::shared()
{
    // Created on first use and never deleted, so references to it stay valid until the process
    // ends.
    static auto* instance = new TypingFigureLeap;
    return *instance;
}

void TypingFigureLeap::setPhase(double phase)
{
    if (phase == phase_) return;
    phase_ = phase;
    Q_EMIT phaseChanged();
}

double TypingFigureLeap::shift(double from, double to)
{
    // The body's edges and the tips of the hair: the points that travel farthest.
    static constexpr double points[][2] = {{-30, 0}, {30, 0}, {0, -35}, {0, 35}, {-20, -40}, {31, -30}, {-35, -18}};
    double largest = 0;
    // The second figure runs half a cycle ahead, so both are measured and the larger movement
    // counts.
    for (const double half : {0.0, 0.5}) {
        const TypingFigureTransform a = typingFigureTransform(from + half);
        const TypingFigureTransform b = typingFigureTransform(to + half);
        for (const auto& [x, y] : points)
            largest = std::max(largest, std::hypot((a.a - b.a) * x + a.tx - b.tx, (a.d - b.d) * y + a.ty - b.ty));
    }
    return largest;
}

TypingFigureLeap::Duration TypingFigureLeap::untilVisibleStep(double shown, Duration elapsed)
{
    // Poses are compared, not raw phases: two phases that round to one pose give a shift of 0.
    const double from = posePhase(shown);
    int steps = 1;
    // Steps one and two are tested; if neither moves the drawing enough, the loop ends with 3,
    // which is 99 ms.
    for (; steps < 3; ++steps) {
        const double next = posePhase(typingFigurePhase(elapsed + steps * Duration(step)));
        if (shift(from, next) >= visibleShift) break;
    }
    return steps * Duration(step);
}

} // namespace zelvo

#include "moc_TypingFigureLeap.cpp"
