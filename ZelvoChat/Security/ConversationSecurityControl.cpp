/*
 * Setters that signal only on a real change, so a binding that writes back the same value ends
 * there instead of looping; the one changed signal covers all that is derived from level and
 * colour scheme.
 */
#include "ZelvoChat/Security/ConversationSecurityControl.h"

#include "ZelvoChat/Build/SymbolIcon.h"

namespace zelvo {

void ConversationSecurityControl::setLevel(Level level)
{
    if (level == level_) return;
    level_ = level;
    Q_EMIT changed();
}

void ConversationSecurityControl::setLevelValue(int raw)
{
    if (const auto level = parlume::ConversationSecurity::levelFromRaw(raw)) setLevel(*level);
}

QUrl ConversationSecurityControl::symbol() const
{
    return symbolIcon(symbolName());
}

void ConversationSecurityControl::setDark(bool dark)
{
    if (dark == dark_) return;
    dark_ = dark;
    Q_EMIT changed();
}

void ConversationSecurityControl::setShown(bool shown)
{
    if (shown == shown_) return;
    shown_ = shown;
    Q_EMIT shownChanged();
}

void ConversationSecurityControl::open()
{
    // The callback runs before the signal, which is emitted even when no callback is set.
    if (open_) open_();
    Q_EMIT opened();
}

} // namespace zelvo
