#pragma once

// The desktop's ways of staying awake, over D-Bus: the session's screensaver
// (org.freedesktop.ScreenSaver Inhibit, released with UnInhibit) keeps the display on, and logind
// ("idle:sleep" inhibitor, released by closing its descriptor) keeps the system from idle sleep.
// Either may be missing; what is there is asked, without blocking the thread.

#include <QDBusConnection>

#include "ZelvoChat/Platform/SystemActivity.h"

namespace zelvo {

class SleepInhibitor : public SystemActivity {
public:
    SleepInhibitor(QDBusConnection session = QDBusConnection::sessionBus(),
                   QDBusConnection system = QDBusConnection::systemBus());

    std::shared_ptr<void> begin(const QString& reason) override;

    static inline const QString applicationName = QStringLiteral("ZelvoChat");

private:
    QDBusConnection session_;
    QDBusConnection system_;
};

} // namespace zelvo
