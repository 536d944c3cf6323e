#pragma once

#include <QObject>
#include <QTimeZone>

#include <mutex>

namespace parlume {

// The zone of the user's local time, read from the system once and kept. Qt asks the system for
// its zone (three files looked at) on every QTimeZone::systemTimeZone() and a glibc local-time
// conversion looks at /etc/localtime each time; a list of a few hundred rows did that hundreds of
// thousands of times while it was built. Every local time of the application goes through this
// zone instead. Whatever watches the system (the desktop's zone watch) calls reread() when the zone
// may have changed; `changed` follows on the thread that reread it.
class LocalZone : public QObject {
    Q_OBJECT

public:
    static LocalZone& instance();

    // The kept zone; safe from any thread.
    QTimeZone zone() const;
    // Reads the system's zone again; true, after `changed`, when it differs from the kept one.
    bool reread();

Q_SIGNALS:
    void changed();

private:
    LocalZone();

    mutable std::mutex mutex_;
    QTimeZone zone_;
};

// The kept zone, for default arguments and one-off conversions.
QTimeZone localZone();
// `moment` in the kept zone: what QDateTime::toLocalTime() gives, without asking the system.
QDateTime inLocalZone(const QDateTime& moment);

} // namespace parlume
