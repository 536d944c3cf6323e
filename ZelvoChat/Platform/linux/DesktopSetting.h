#pragma once

// One setting of the desktop as the freedesktop settings portal states it
// (org.freedesktop.portal.Settings on the session bus): read once at the start, then followed
// through the portal's SettingChanged signal while the application runs. Without a bus, a portal,
// or the setting on it, the value is none and the caller keeps its own default.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace zelvo {

class DesktopSetting : public QObject {
    Q_OBJECT

public:
    static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

    // Follows `key` of the namespace `space` on the portal of `bus`.
    DesktopSetting(QDBusConnection bus, QString space, QString key, QObject* parent = nullptr);

    const std::optional<QVariant>& value() const { return value_; }

Q_SIGNALS:
    // The value changed (the first answer included).
    void changed();

private Q_SLOTS:
    void settingChanged(const QString& space, const QString& key, const QDBusVariant& value);

private:
    void apply(QVariant value);

    QString space_;
    QString key_;
    std::optional<QVariant> value_;
    // A change announced before the first read answered is newer than that answer.
    bool announced_ = false;
};

} // namespace zelvo
