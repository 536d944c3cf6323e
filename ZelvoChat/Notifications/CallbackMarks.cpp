/*
 * Maps an urgency to its symbol, its colour and the look of a row's accent. The QML-facing methods
 * take a plain number, turn it into an urgency and pass it to the free functions, so C++ and QML
 * callers get the same answers.
 */
#include "ZelvoChat/Notifications/CallbackMarks.h"

#include <algorithm>

namespace zelvo {

using parlume::CallbackUrgency;

namespace {

// Out-of-range numbers go to the nearest end, -1 to index 0 and 7 to index 2, so the array is not
// read outside its bounds.
CallbackUrgency urgencyOf(int value)
{
    return parlume::allCallbackUrgencies[std::clamp(value, 0, 2)];
}

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

} // namespace

QString callbackUrgencySymbol(CallbackUrgency urgency)
{
    switch (urgency) {
    case CallbackUrgency::occasion:
        return QStringLiteral("hand.wave");
    case CallbackUrgency::soon:
        return QStringLiteral("clock");
    case CallbackUrgency::urgent:
        return QStringLiteral("exclamationmark.circle");
    }
    return {};
}

QColor callbackUrgencyColour(CallbackUrgency urgency)
{
    switch (urgency) {
    case CallbackUrgency::occasion:
        return QColor::fromRgbF(0.16f, 0.62f, 0.38f);
    case CallbackUrgency::soon:
        return QColor::fromRgbF(0.93f, 0.58f, 0.12f);
    case CallbackUrgency::urgent:
        return QColor::fromRgbF(0.86f, 0.16f, 0.2f);
    }
    return {};
}

// An urgent row with pulse off has a 0.35 outline of width 1 and no glow; with pulse on, 0.95,
// width 3 and a 0.45 glow. The fill depends on the urgency alone.
CallbackAccentLook callbackAccentLook(CallbackUrgency urgency, bool animate, bool reduceMotion, bool pulse)
{
    const bool urgent = urgency == CallbackUrgency::urgent;
    const QColor colour = callbackUrgencyColour(urgency);
    CallbackAccentLook look;
    look.fill = withOpacity(colour, urgent ? 0.17 : 0.09);
    look.outline = withOpacity(colour, pulse ? 0.95 : 0.35);
    look.outlineWidth = pulse ? 3 : 1;
    look.glow =
        urgent && pulse ? withOpacity(callbackUrgencyColour(CallbackUrgency::urgent), 0.45) : QColor(Qt::transparent);
    // Does not depend on pulse, so the answer stays the same while the view swings that value.
    look.pulses = urgent && animate && !reduceMotion;
    look.animated = look.pulses;
    return look;
}

QString CallbackMarks::word(int urgency)
{
    return parlume::label(urgencyOf(urgency));
}

QColor CallbackMarks::colour(int urgency)
{
    return callbackUrgencyColour(urgencyOf(urgency));
}

CallbackAccentLook CallbackMarks::accent(int urgency, bool animate, bool reduceMotion, bool pulse)
{
    return callbackAccentLook(urgencyOf(urgency), animate, reduceMotion, pulse);
}

} // namespace zelvo
