#pragma once

// The desktop's settings portal as it runs on the session bus (org.freedesktop.portal.Settings on
// org.freedesktop.portal.Desktop): it answers Read with the value wrapped twice, as the portal does,
// refuses a setting it does not hold, and announces a change through SettingChanged. On a
// connection of its own, so its signals travel through the bus like the real portal's.

#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include "support/SessionBusService.h"

namespace parlume::testing {

class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");

    bool registered() const { return service_.registered(); }
    // Holds `value` under the setting, announcing it when `announce` is set.
    void set(const QString& space, const QString& key, const QVariant& value, bool announce = true)
    {
        values_.insert(space + u'\n' + key, value);
        if (announce) Q_EMIT SettingChanged(space, key, QDBusVariant(value));
    }
    int reads() const { return reads_; }

public Q_SLOTS:
    QDBusVariant Read(const QString& space, const QString& key)
    {
        ++reads_;
        const auto found = values_.constFind(space + u'\n' + key);
        if (found == values_.constEnd()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
    }

Q_SIGNALS:
    void SettingChanged(const QString& space, const QString& key, const QDBusVariant& value);

private:
    QHash<QString, QVariant> values_;
    int reads_ = 0;
    SessionBusService service_{this, QStringLiteral("fake-settings-portal"), serviceName, objectPath};
};

} // namespace parlume::testing
