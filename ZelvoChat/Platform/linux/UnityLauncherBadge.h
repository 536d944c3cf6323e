#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "ZelvoChat/Platform/NotificationCenter.h"

class QDBusServiceWatcher;

namespace zelvo {

// The launcher badge of the desktop: the "Update" signal of com.canonical.Unity.LauncherEntry,
// which docks and task managers (Unity, Dash to Dock, Plasma, Plank) read. A signal is not kept by
// the bus, so a launcher that starts later learns the count when it appears on the bus.
class UnityLauncherBadge : public QObject, public LauncherBadge {
    Q_OBJECT

public:
    static inline const QString interface = QStringLiteral("com.canonical.Unity.LauncherEntry");
    static inline const QString path = QStringLiteral("/fr/parlume/ZelvoChat/LauncherEntry");

    struct Options {
        QDBusConnection connection = QDBusConnection::sessionBus();
        // Names the application as "application://<entry>.desktop"; the application's own when empty.
        QString desktopEntry;
        // Bus names whose appearance means a launcher that wants the count again.
        QStringList launchers{QStringLiteral("com.canonical.Unity")};
    };

    UnityLauncherBadge();
    explicit UnityLauncherBadge(Options options);

    void setCount(qint64 count) override;

private:
    void send();

    Options options_;
    QDBusServiceWatcher* watcher_;
    std::optional<qint64> count_;
};

} // namespace zelvo
