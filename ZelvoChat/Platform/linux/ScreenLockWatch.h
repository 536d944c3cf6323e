#pragma once

// Whether the session's screen is locked, from the screensaver interface of the session bus
// (org.freedesktop.ScreenSaver, and GNOME's own org.gnome.ScreenSaver): asked once at the start,
// then followed through its ActiveChanged signal. Without a bus, or without a screensaver on it,
// the screen reads as unlocked.

#include <QDBusConnection>
#include <QObject>

namespace zelvo {

class ScreenLockWatch : public QObject {
    Q_OBJECT

public:
    explicit ScreenLockWatch(QDBusConnection bus, QObject* parent = nullptr);

    bool locked() const { return locked_; }

Q_SIGNALS:
    void lockedChanged();

private Q_SLOTS:
    void activeChanged(bool active);

private:
    void ask(const QString& service, const QString& path);

    QDBusConnection bus_;
    bool locked_ = false;
};

} // namespace zelvo
