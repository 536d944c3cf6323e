#pragma once

// The small figure at the leading edge of a typing capsule: two round figures that leapfrog each
// other over a shadow, drawn from a phase in [0, 1) rather than from pictures. The phase comes from
// elapsed time on the continuous clock (whoever animates it), so the speed never depends on how
// often the figure is redrawn; a figure that does not animate shows the still pose, 0.25. The
// figure is drawn at the nearest of 48 poses a cycle (one every 26 ms, finer than its thirty steps
// a second), each painted once for the whole process and kept, so a step of the leap only picks
// the pose to show. A figure that is `animated` follows the application's one leap
// (TypingFigureLeap) and takes no phase from its view.

#include "ZelvoChat/Build/CachedFramesItem.h"
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace zelvo {

// Where one figure stands for a phase: x' = a·x + tx, y' = d·y + ty in the 165 × 248 design space.
struct TypingFigureTransform {
    double a = 1;
    double d = 1;
    double tx = 0;
    double ty = 0;
};

TypingFigureTransform typingFigureTransform(double phase);

// The phase after `elapsed` of animation: a cycle lasts 1.25 s.
double typingFigurePhase(std::chrono::nanoseconds elapsed);

class TypingBounceIndicator : public zelvo::CachedFramesItem {
    Q_OBJECT
    QML_ELEMENT
    // The size unit: the figure is size × 1.65 wide and size × 2.48 tall.
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY phaseChanged)
    // Whether the figure follows the leap; else it shows `phase` (the still pose unless set).
    Q_PROPERTY(bool animated READ animated WRITE setAnimated NOTIFY animatedChanged)

public:
    static constexpr double stillPhase = 0.25;
    static constexpr int posesPerCycle = 48;
    // The pose drawn for `phase`.
    static int poseOf(double phase);

    explicit TypingBounceIndicator(QQuickItem* parent = nullptr);

    double size() const { return size_; }
    void setSize(double size);
    double phase() const { return phase_; }
    void setPhase(double phase);
    bool animated() const { return animated_; }
    void setAnimated(bool animated);

Q_SIGNALS:
    void sizeChanged();
    void phaseChanged();
    void animatedChanged();

protected:
    int frameCount() const override { return posesPerCycle; }
    int currentFrame() const override { return poseOf(phase_); }
    void paintFrame(QPainter& painter, int pose) const override;
    const char* sharedFrames() const override { return "typing-figure"; }

private:
    void showPhase(double phase);

    double size_ = 11;
    double phase_ = stillPhase;
    bool animated_ = false;
    // The phase its view gave, shown again when the figure stops following the leap.
    double viewPhase_ = stillPhase;
    QMetaObject::Connection following_;
};

} // namespace zelvo
