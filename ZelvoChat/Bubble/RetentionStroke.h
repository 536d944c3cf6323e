#pragma once

// The dashed line that tells an ephemeral message's remaining life along its bubble's outline
// (and on the small speech bubble of the lifetime controls): dots for the shortest lifetimes,
// longer dashes for longer ones, and for a one-minute bubble on screen, dots that march one whole
// pattern period a second.

#include "ParlumeCore/Messages/MessageLifetime.h"

#include <QRectF>
#include <QString>

#include <array>
#include <optional>

namespace zelvo {

struct RetentionStroke {
    // [dash length, gap] in points.
    using Dash = std::array<double, 2>;

    static constexpr double bubbleLineWidth = 1.15;
    static constexpr double iconLineWidth = 1.3;
    // The dots are redrawn at most this many times a second.
    static constexpr int marchFramesPerSecond = 12;

    static Dash dashPattern(parlume::MessageLifetime lifetime, bool icon);
    static double lineWidth(std::optional<double> given, bool icon)
    {
        return given.value_or(icon ? iconLineWidth : bubbleLineWidth);
    }
    // Whether the stroke marches rather than being drawn once: a one-minute bubble (never an
    // icon) in an active window without reduce motion.
    static bool animates(parlume::MessageLifetime lifetime, bool icon, bool windowActive, bool reduceMotion);
    // The dash phase at `seconds` on a steady count: the fractional part, sign kept, times the
    // period 4.1, so the dots advance one whole period a second.
    static double marchPhase(double seconds);
    // The frame of the second that `seconds` falls in, 0 to 11: the marching dots are drawn at
    // twelve phases only, each a twelfth of the period further, so the view changes at most twelve
    // times a second whatever wakes it.
    static int marchFrame(double seconds);
    static double framePhase(int frame) { return double(frame) / marchFramesPerSecond * 4.1; }
};

// The outline of a small speech bubble with its tail at the bottom left, designed in a 24 × 24
// box, scaled to the rectangle's size and then moved to its corner, as SVG path data.
struct RetentionBubbleShape {
    static QString svgPath(const QRectF& rect);
    static QString svgPath(double width, double height) { return svgPath(QRectF(0, 0, width, height)); }
};

} // namespace zelvo
