#pragma once

// How one bubble's fill is drawn, decided from its colour, its side and its lifetime: solid with
// a bottom sheen when permanent; translucent with a remaining-life stroke when ephemeral (a blue
// stays opaque in its contrast-adjusted shade over a white backing); a plain fill for one that
// stands for no message. The view only draws what this says.

#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ZelvoChat/Voice/VoiceMessageStyle.h"

#include <QColor>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace zelvo {

struct BubbleColorInputs;

struct BubbleLook {
    Q_GADGET
    QML_VALUE_TYPE(bubbleLook)
    // The fill colour, its alpha already the opacity it is drawn at.
    Q_PROPERTY(QColor fill MEMBER fill)
    // A white shape lies under the fill.
    Q_PROPERTY(bool whiteBacking MEMBER whiteBacking)
    // The permanent sheen along the bottom edge.
    Q_PROPERTY(bool sheen MEMBER sheen)
    // The remaining-life stroke, its colour (the gradient's stops are this colour at 0.56, 0.30
    // and 0.08), its dash pattern in line widths (as a shape's dash pattern counts) and width.
    Q_PROPERTY(bool stroke MEMBER stroke)
    Q_PROPERTY(QColor strokeColor MEMBER strokeColor)
    Q_PROPERTY(QList<qreal> dashPattern MEMBER dashPattern)
    Q_PROPERTY(double lineWidth MEMBER lineWidth)
    // A one-minute bubble: its dots may march.
    Q_PROPERTY(bool marches MEMBER marches)
    Q_PROPERTY(QColor textColor MEMBER textColor)

public:
    static constexpr double cornerRadius = 14;
    static constexpr double strokeInset = 0.7;
    static constexpr double plainOverlayOpacity = 0.85;

    QColor fill;
    bool whiteBacking = false;
    bool sheen = false;
    bool stroke = false;
    QColor strokeColor;
    QList<qreal> dashPattern;
    double lineWidth = 0;
    bool marches = false;
    QColor textColor;

    bool operator==(const BubbleLook&) const = default;

    // The fill colour at opacity `opacity`: a blue in its readable shade, opaque; any other colour
    // translucent.
    static QColor fillColor(std::int64_t rgb, double opacity);
    // The stroke's colour: the fill's channels pulled towards white in the dark scheme, darkened
    // in the light one.
    static QColor retentionColor(std::int64_t rgb, bool dark);
    // The look of a fill; `lifetime` none for a fill that stands for no message.
    static BubbleLook of(std::int64_t rgb, bool outgoing, std::optional<parlume::MessageLifetime> lifetime,
                         bool reduceTransparency, bool dark);
    // The look of a message's bubble, its fill and text colours decided by the colour rules.
    static BubbleLook of(const BubbleColorInputs& inputs);
    // How a voice message inside this bubble draws: on this fill, in this text colour. The
    // bubble's own text line keeps the caption, so the style carries none.
    Q_INVOKABLE zelvo::VoiceMessageStyle voiceStyle(bool outgoing) const;
};

} // namespace zelvo
