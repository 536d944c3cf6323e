/*
 * Draws two figures that leapfrog over a shadow, shown as one of a fixed number of poses. A phase
 * comes from the view or, while animated, from the shared leap; showPhase stores it and asks for
 * another frame when the rounded pose differs. paintFrame turns a pose back into a phase and draws
 * the same shapes twice, half a cycle apart, each placed by typingFigureTransform.
 */
#include "ZelvoChat/Inbox/TypingBounceIndicator.h"

#include "ZelvoChat/Inbox/TypingFigureLeap.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

constexpr double designWidth = 165;

// Floor, unlike truncation, keeps negative input in range: -0.25 gives 0.75, and 1.25 gives 0.25.
double fraction(double v)
{
    return v - std::floor(v);
}

double bump(double x, double centre, double width)
{
    const double t = (x - centre) / width;
    return std::exp(-t * t);
}

const QPainterPath& hair()
{
    static const QPainterPath path = [] {
        struct Stroke {
            QPointF start, end, control;
        };
        // Each entry lists start, end, control, whereas quadTo takes the control point before the
        // end.
        const Stroke strokes[] = {
            {{-17, -27}, {-20, -40}, {-24, -32}}, {{-5, -33}, {-3, -45}, {-9, -40}},
            {{10, -31}, {13, -43}, {17, -37}},    {{24, -18}, {31, -30}, {32, -23}},
            {{-26, -8}, {-35, -18}, {-34, -12}},  {{18, 22}, {23, 12}, {24, 18}},
        };
        QPainterPath p;
        for (const Stroke& s : strokes) {
            p.moveTo(s.start);
            p.quadTo(s.control, s.end);
        }
        return p;
    }();
    return path;
}

// The figure's three shapes in design units, its two strokes turned into areas once: a frame then
// only fills them under the figure's transform (a pen that is not cosmetic scales with the
// transform, so the filled outline is the stroke the pen would draw), instead of stroking again.
struct FigureShapes {
    QPainterPath body;
    QPainterPath outline;
    QPainterPath hair;
};

const FigureShapes& figureShapes()
{
    static const FigureShapes shapes = [] {
        FigureShapes made;
        // Centred on the origin, so the transform squashes the body about its middle and tx, ty
        // place that middle.
        made.body.addEllipse(QRectF(-30, -35, 60, 70));
        QPainterPathStroker outline;
        outline.setWidth(2.3);
        made.outline = outline.createStroke(made.body);
        QPainterPathStroker strands;
        strands.setWidth(1.4);
        strands.setCapStyle(Qt::RoundCap);
        strands.setJoinStyle(Qt::RoundJoin);
        strands.setMiterLimit(10);
        made.hair = strands.createStroke(hair());
        return made;
    }();
    return shapes;
}

void drawFigure(QPainter& painter, double phase)
{
    const TypingFigureTransform t = typingFigureTransform(phase);
    const FigureShapes& shapes = figureShapes();
    painter.save();
    // Combined with the scale paintFrame has set instead of replacing it; the restore below gives
    // the second figure that scale without this one's placement.
    painter.setTransform(QTransform(t.a, 0, 0, t.d, t.tx, t.ty), true);
    painter.fillPath(shapes.body, QColor(228, 176, 146));
    painter.fillPath(shapes.outline, QColor(98, 66, 56));
    painter.fillPath(shapes.hair, QColor::fromRgbF(0.28f, 0.2f, 0.17f));
    painter.restore();
}

} // namespace

TypingFigureTransform typingFigureTransform(double phase)
{
    const double p = fraction(phase);
    const bool jumping = p < 0.5;
    const double s = jumping ? 2 * p : 2 * (p - 0.5);
    // The first and last 7 % of the jump half are spent on the ground: s = 0.07 gives 0, s = 0.5
    // gives 0.5, s = 0.93 gives 1.
    const double c = std::clamp((s - 0.07) / 0.86, 0.0, 1.0);
    double jump = 0, e = 0, f = 0;
    if (jumping) {
        // A parabola: zero at both ends, 138 units high at c = 0.5.
        jump = 4 * c * (1 - c) * 138;
        e = 2 * s - 1;
        f = 0.32 * bump(s, 0.17, 0.09) + 0.22 * bump(s, 0.83, 0.09);
    } else {
        // The way back along the ground, from 1 to -1, so the horizontal place is continuous where
        // the two halves meet.
        e = 1 - 2 * s;
    }
    // Squash peaks at mid-cycle and at the wrap. min(p, 1 - p) is the distance to the nearer end
    // of the cycle, so 0.01 and 0.99 squash alike.
    const double squash = std::min(bump(p, 0.5, 0.045) + bump(std::min(p, 1 - p), 0, 0.045), 1.0);
    TypingFigureTransform t;
    t.a = 1 + 0.58002 * squash - 0.16 * f;
    t.d = 1 - 0.6 * squash + f;
    t.tx = 82.5 + 26 * e;
    // At phase 0.25, jump is 138 and d is about 1, so the middle stands at (82.5, 61); the other
    // figure, at 0.75, is on the ground at (82.5, 199).
    t.ty = 244 - jump - 45 * t.d;
    return t;
}

double typingFigurePhase(std::chrono::nanoseconds elapsed)
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Negative time counts as zero; 3 s leaves 0.5 s of the third cycle, which is phase 0.4.
    return std::fmod(std::max(seconds, 0.0), 1.25) / 1.25;
}

TypingBounceIndicator::TypingBounceIndicator(QQuickItem* parent) : CachedFramesItem(parent)
{
    setImplicitWidth(size_ * 1.65);
    setImplicitHeight(size_ * 2.48);
}

void TypingBounceIndicator::setSize(double size)
{
    if (size == size_) return;
    size_ = size;
    setImplicitWidth(size_ * 1.65);
    setImplicitHeight(size_ * 2.48);
    Q_EMIT sizeChanged();
    invalidateFrames();
}

void TypingBounceIndicator::setPhase(double phase)
{
    viewPhase_ = phase;
    // While the leap drives the figure the value is merely remembered; setAnimated shows it when
    // the following ends.
    if (!animated_) showPhase(phase);
}

void TypingBounceIndicator::setAnimated(bool animated)
{
    if (animated == animated_) return;
    animated_ = animated;
    Q_EMIT animatedChanged();
    QObject::disconnect(following_);
    if (!animated_) {
        showPhase(viewPhase_);
        return;
    }
    TypingFigureLeap& leap = TypingFigureLeap::shared();
    following_ = connect(&leap, &TypingFigureLeap::phaseChanged, this, [this, &leap] { showPhase(leap.phase()); });
    // Joins at the leap's present phase, without waiting for its next change.
    showPhase(leap.phase());
}

void TypingBounceIndicator::showPhase(double phase)
{
    if (phase == phase_) return;
    // Compared before phase_ is overwritten: phaseChanged goes out for each new phase, a frame is
    // asked for just when the pose differs.
    const bool moved = poseOf(phase) != poseOf(phase_);
    phase_ = phase;
    Q_EMIT phaseChanged();
    if (moved) showFrame();
}

int TypingBounceIndicator::poseOf(double phase)
{
    // Rounding can reach 48, as 0.995 × 48 = 47.76 does; the modulo brings that back to pose 0.
    return int(std::lround(fraction(phase) * posesPerCycle)) % posesPerCycle;
}

void TypingBounceIndicator::paintFrame(QPainter& painter, int pose) const
{
    const double phase = double(pose) / posesPerCycle;
    const double scale = width() / designWidth;
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(0.16 * 255)));
    painter.drawEllipse(QRectF(28.5, 238, 108, 10));
    // The figure in its jump half is drawn on top.
    if (phase < 0.5) {
        drawFigure(painter, phase + 0.5);
        drawFigure(painter, phase);
    } else {
        drawFigure(painter, phase);
        drawFigure(painter, phase + 0.5);
    }
}

} // namespace zelvo

#include "moc_TypingBounceIndicator.cpp"
