/*
 * Converts the theme choice to and from its stored text, decides whether windows are dark and
 * follows the desktop's preference. A desktop change arrives through DesktopSetting and goes to
 * apply(), which signals only a real difference; isDark() gets the preference as an argument and
 * keeps no state.
 */
#include "ZelvoChat/Platform/ChatAppearance.h"

#include <QDBusConnection>

#include "ZelvoChat/Platform/linux/DesktopSetting.h"

namespace zelvo {

QString ChatAppearance::rawValue(Theme theme)
{
    switch (theme) {
    case Theme::system:
        return QStringLiteral("system");
    case Theme::light:
        return QStringLiteral("light");
    case Theme::dark:
        return QStringLiteral("dark");
    }
    return QStringLiteral("system");
}

ChatAppearance::Theme ChatAppearance::themeFromRawValue(const QString& text)
{
    // Compares with rawValue(), so both directions share one spelling. The match is exact: "Dark"
    // reads as system.
    for (Theme theme : {Theme::system, Theme::light, Theme::dark})
        if (rawValue(theme) == text) return theme;
    return Theme::system;
}

bool ChatAppearance::isDark(Theme theme, std::optional<bool> desktopPrefersDark)
{
    switch (theme) {
    case Theme::light:
        return false;
    case Theme::dark:
        return true;
    case Theme::system:
        return desktopPrefersDark.value_or(false);
    }
    return false;
}

DesktopColorScheme::DesktopColorScheme(QObject* parent)
    : QObject(parent),
      setting_(new DesktopSetting(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.appearance"),
                                  QStringLiteral("color-scheme"), this))
{
    // A missing value becomes an invalid QVariant, which toUInt() rejects, so the preference
    // returns to none.
    connect(setting_, &DesktopSetting::changed, this, [this] { apply(setting_->value().value_or(QVariant())); });
}

void DesktopColorScheme::apply(const QVariant& value)
{
    std::optional<bool> prefers;
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // 1 prefers dark, 2 prefers light, 0 states nothing.
    if (ok && scheme == 1) prefers = true;
    // Any other number leaves the preference at none, just as 0 does.
    if (ok && scheme == 2) prefers = false;
    if (prefers == prefersDark_) return;
    prefersDark_ = prefers;
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_ChatAppearance.cpp"
