/*
 * Derives the field's placeholder, text opacity and background tint from the bar's lifetime in
 * force and its inputs. Nothing is stored here, so each call reflects the bar's present state.
 * Editing a message overrides the lifetime in all three, and reduced transparency turns off both
 * the dimming and the tint.
 */
#include "ZelvoChat/Composer/ComposerFieldLook.h"

namespace zelvo {

using parlume::MessageLifetime;

QString ComposerFieldLook::placeholder() const
{
    const auto lifetime = bar_.lifetimeInForce();
    if (bar_.inputs().editingMessage || !lifetime) return QStringLiteral("Message");
    return QStringLiteral("Message (") + lifetimeShortName(*lifetime) + QStringLiteral(")");
}

double ComposerFieldLook::textOpacity() const
{
    const auto lifetime = bar_.lifetimeInForce();
    if (bar_.inputs().reduceTransparency || bar_.inputs().editingMessage || !lifetime) return 1;
    if (*lifetime == MessageLifetime::oneMinute) return 0.5;
    if (*lifetime == MessageLifetime::oneHour) return 0.75;
    return 1;
}

double ComposerFieldLook::backgroundTint() const
{
    // showsLifetimeStroke() is false when no lifetime is in force, so this test must come before
    // the dereference in the switch.
    if (!showsLifetimeStroke() || bar_.inputs().reduceTransparency) return 0;
    switch (*bar_.lifetimeInForce()) {
    case MessageLifetime::oneMinute:
        return 0.09;
    case MessageLifetime::fiveMinutes:
        return 0.18;
    case MessageLifetime::oneHour:
        return 0.31;
    case MessageLifetime::oneDay:
    case MessageLifetime::thirtyHours:
        return 0.57;
    case MessageLifetime::oneWeek:
        return 0.82;
    case MessageLifetime::permanent:
        return 0;
    }
    return 0;
}

} // namespace zelvo

#include "moc_ComposerFieldLook.cpp"
