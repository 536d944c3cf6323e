#pragma once

// The one leap that every moving typing figure of the application follows: the rows of the
// sidebar and the capsule of the open conversation show the same pose at the same time. Whoever
// animates it (the sidebar, while a figure is seen) sets its phase; the figures that move follow it
// in C++, so a step of the leap re-evaluates no binding and repaints only the figures whose pose
// changed. Main thread only.

#include <QObject>

#include <chrono>

namespace zelvo {

class TypingFigureLeap : public QObject {
    Q_OBJECT

public:
    using Duration = std::chrono::nanoseconds;
    // The steps of the leap: about thirty a second.
    static constexpr std::chrono::milliseconds step{33};
    // How far a point of the drawing moves, in design units, before a new pose is worth drawing:
    // a pixel of the larger figure (13 units a size, 165 units across 21.45 pixels), less a little.
    static constexpr double visibleShift = 7;

    static TypingFigureLeap& shared();

    double phase() const { return phase_; }
    void setPhase(double phase);

    // The time from `elapsed` to the next step of the leap whose pose differs to the eye from the
    // pose of `shown`: one step while the figures move fast (take-off, landing), up to three while
    // they hardly move (the top of the arc), never more, so the leap keeps its pace.
    static Duration untilVisibleStep(double shown, Duration elapsed);
    // The largest distance a point of the two figures moves between the poses of two phases, in
    // design units.
    static double shift(double from, double to);

Q_SIGNALS:
    void phaseChanged();

private:
    double phase_ = 0.25;
};

} // namespace zelvo
