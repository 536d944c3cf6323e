#include "ZelvoChat/Platform/linux/SystemZoneWatch.h"

#include <QFileInfo>

#include "ParlumeCore/Async/LocalZone.h"

namespace zelvo {

SystemZoneWatch::SystemZoneWatch(QObject* parent)
    : SystemZoneWatch({QStringLiteral("/etc/localtime"), QStringLiteral("/etc/timezone")}, parent)
{}

SystemZoneWatch::SystemZoneWatch(QStringList files, QObject* parent) : QObject(parent), files_(std::move(files))
{
    for (const QString& file : std::as_const(files_)) {
        const QString folder = QFileInfo(file).absolutePath();
        if (!watcher_.directories().contains(folder)) watcher_.addPath(folder);
    }
    follow();
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &SystemZoneWatch::follow);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &SystemZoneWatch::follow);
}

void SystemZoneWatch::follow()
{
    // A replaced file is a new one to watch; a missing one is watched through its folder.
    for (const QString& file : std::as_const(files_))
        if (!watcher_.files().contains(file) && QFileInfo::exists(file)) watcher_.addPath(file);
    parlume::LocalZone::instance().reread();
}

} // namespace zelvo

#include "moc_SystemZoneWatch.cpp"
