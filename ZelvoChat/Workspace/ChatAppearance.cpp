#include "ZelvoChat/Workspace/ChatAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace zelvo {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceSpace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

} // namespace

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

DesktopColorScheme::DesktopColorScheme(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceSpace << colorSchemeKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError()) return;
        // The portal wraps the value once more in a variant.
        QVariant value = reply.value().variant();
        if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
        apply(value);
    });
}

void DesktopColorScheme::settingChanged(const QString& space, const QString& key, const QDBusVariant& value)
{
    if (space == appearanceSpace && key == colorSchemeKey) apply(value.variant());
}

void DesktopColorScheme::apply(const QVariant& value)
{
    std::optional<bool> prefers;
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // 1 prefers dark, 2 prefers light, 0 states nothing.
    if (ok && scheme == 1) prefers = true;
    if (ok && scheme == 2) prefers = false;
    if (prefers == prefersDark_) return;
    prefersDark_ = prefers;
    Q_EMIT changed();
}

} // namespace zelvo
