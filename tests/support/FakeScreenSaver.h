#pragma once

// The session's screensaver as a desktop offers it on the session bus
// (org.freedesktop.ScreenSaver): the test locks and unlocks the screen, and the application hears
// ActiveChanged. On a connection of its own, so its signals travel through the bus like a real
// screensaver's.

#include <QObject>
#include <QString>

#include <vector>

#include "support/SessionBusService.h"

namespace parlume::testing {

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.ScreenSaver");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/ScreenSaver");

    explicit FakeScreenSaver(bool active = false) : active_(active) {}

    bool registered() const { return service_.registered(); }
    void setActive(bool active)
    {
        active_ = active;
        Q_EMIT ActiveChanged(active);
    }

    // The inhibitions asked for and not given back: cookie, application, reason.
    struct Inhibition {
        uint cookie;
        QString application;
        QString reason;
    };
    const std::vector<Inhibition>& inhibitions() const { return inhibitions_; }
    // How many inhibitions were asked for in all.
    uint asked() const { return lastCookie_; }

public Q_SLOTS:
    bool GetActive() const { return active_; }
    uint Inhibit(const QString& application, const QString& reason)
    {
        inhibitions_.push_back({++lastCookie_, application, reason});
        return lastCookie_;
    }
    void UnInhibit(uint cookie)
    {
        std::erase_if(inhibitions_, [cookie](const Inhibition& inhibition) { return inhibition.cookie == cookie; });
    }

Q_SIGNALS:
    void ActiveChanged(bool active);

private:
    bool active_;
    std::vector<Inhibition> inhibitions_;
    uint lastCookie_ = 0;
    SessionBusService service_{this, QStringLiteral("fake-screensaver"), serviceName, objectPath};
};

} // namespace parlume::testing
