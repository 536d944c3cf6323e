#pragma once

// The session's screensaver as a desktop offers it on the session bus
// (org.freedesktop.ScreenSaver): the test locks and unlocks the screen, and the application hears
// ActiveChanged. On a connection of its own, so its signals travel through the bus like a real
// screensaver's.

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace parlume::testing {

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.ScreenSaver");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/ScreenSaver");

    explicit FakeScreenSaver(bool active = false)
        : active_(active), bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
        registered_ = bus_.isConnected() &&
                      bus_.registerObject(objectPath, this,
                                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                      bus_.registerService(serviceName);
    }
    ~FakeScreenSaver() override
    {
        bus_.unregisterService(serviceName);
        bus_.unregisterObject(objectPath);
        QDBusConnection::disconnectFromBus(connectionName);
    }

    bool registered() const { return registered_; }
    void setActive(bool active)
    {
        active_ = active;
        Q_EMIT ActiveChanged(active);
    }

public Q_SLOTS:
    bool GetActive() const { return active_; }

Q_SIGNALS:
    void ActiveChanged(bool active);

private:
    static inline const QString connectionName = QStringLiteral("fake-screensaver");
    bool active_;
    QDBusConnection bus_;
    bool registered_ = false;
};

} // namespace parlume::testing
