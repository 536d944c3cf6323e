/*
 * Turns a bubble's colour, direction and lifetime into drawing instructions. The overload taking
 * the colour inputs resolves the fill through the colour rules, hands it to the other overload for
 * the shape's look, then adds the text colour. That second overload has three outcomes: a plain
 * fill without a lifetime, a solid fill with sheen when permanent, and a stroked fill otherwise.
 */
#include "ZelvoChat/Bubble/BubbleLook.h"

#include "ZelvoChat/Bubble/BubbleColors.h"
#include "ZelvoChat/Bubble/RetentionStroke.h"

namespace zelvo {

using parlume::MessageLifetime;

namespace {

QColor opaque(std::int64_t rgb)
{
    return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

} // namespace

QColor BubbleLook::fillColor(std::int64_t rgb, double opacity)
{
    // For a blue the opacity becomes the strength of the adjustment and the result has no
    // transparency. Even at opacity 1 the shade may be darker than the colour given.
    if (isBlueBubbleColor(rgb)) return opaque(readableBubbleBlue(rgb, opacity));
    QColor color = opaque(rgb);
    color.setAlphaF(float(opacity));
    return color;
}

QColor BubbleLook::retentionColor(std::int64_t rgb, bool dark)
{
    const QColor base = opaque(rgb);
    // In the dark scheme channels land in 0.32...1, in the light one in 0...0.68: a channel of 0.5
    // becomes 0.66 or 0.34.
    const auto channel = [&](float c) { return dark ? c * 0.68f + 0.32f : c * 0.68f; };
    return QColor::fromRgbF(channel(base.redF()), channel(base.greenF()), channel(base.blueF()));
}

BubbleLook BubbleLook::of(const BubbleColorInputs& inputs)
{
    BubbleLook look =
        of(BubbleColors::fillRGB(inputs), inputs.outgoing, inputs.lifetime, inputs.reduceTransparency, inputs.dark);
    // Only this overload sets the text colour; a look made directly by the other one leaves it an
    // invalid QColor.
    look.textColor = opaque(BubbleColors::textRGB(inputs));
    return look;
}

BubbleLook BubbleLook::of(std::int64_t rgb, bool outgoing, std::optional<MessageLifetime> lifetime,
                          bool reduceTransparency, bool dark)
{
    BubbleLook look;
    const bool blue = isBlueBubbleColor(rgb);
    // No lifetime is not the same as permanent: this branch adds neither sheen nor stroke.
    if (!lifetime) {
        if (outgoing || reduceTransparency) {
            look.fill = fillColor(rgb, 1);
        } else if (blue) {
            look.whiteBacking = true;
            look.fill = fillColor(rgb, plainOverlayOpacity);
        } else {
            // No backdrop blur here: the material is the colour's own translucent fill.
            look.fill = opaque(rgb);
            look.fill.setAlphaF(float(plainOverlayOpacity));
        }
        return look;
    }
    if (*lifetime == MessageLifetime::permanent) {
        look.fill = fillColor(rgb, 1);
        look.sheen = true;
        return look;
    }
    look.fill = fillColor(rgb, reduceTransparency ? 1.0 : fillOpacity(*lifetime));
    look.whiteBacking = blue;
    look.stroke = true;
    look.strokeColor = retentionColor(rgb, dark);
    look.lineWidth = RetentionStroke::lineWidth(std::nullopt, false);
    const auto dash = RetentionStroke::dashPattern(*lifetime, false);
    look.dashPattern = {dash[0] / look.lineWidth, dash[1] / look.lineWidth};
    look.marches = *lifetime == MessageLifetime::oneMinute;
    return look;
}

VoiceMessageStyle BubbleLook::voiceStyle(bool outgoing) const
{
    // The mask drops the alpha, so the voice message gets the fill's plain colour; for a blue that
    // is the adjusted shade.
    return {.background = int(fill.rgb() & 0xffffff), .foreground = textColor, .outgoing = outgoing};
}

} // namespace zelvo

#include "moc_BubbleLook.cpp"
