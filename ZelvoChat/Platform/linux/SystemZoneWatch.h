#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>

namespace zelvo {

// Has the kept local zone read again whenever the files that name the system's zone change.
// Setting the zone replaces /etc/localtime (a new link) or rewrites /etc/timezone, so the folder
// holding them is watched too: a watch on a file ends when the file is replaced.
class SystemZoneWatch : public QObject {
    Q_OBJECT

public:
    // `files`: the files that name the zone; their folders are watched beside them.
    explicit SystemZoneWatch(QObject* parent = nullptr);
    SystemZoneWatch(QStringList files, QObject* parent);

private:
    void follow();

    QStringList files_;
    QFileSystemWatcher watcher_;
};

} // namespace zelvo
