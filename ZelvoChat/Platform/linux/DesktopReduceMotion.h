#pragma once

// Whether the user asked the desktop for less motion: GNOME's "enable-animations" of
// "org.gnome.desktop.interface" as the settings portal states it, followed while the application
// runs. Animations are allowed (no reduced motion) without a portal, without the setting, or when
// it is not a Boolean.

#include <QDBusConnection>
#include <QObject>

namespace zelvo {

class DesktopSetting;

class DesktopReduceMotion : public QObject {
    Q_OBJECT

public:
    explicit DesktopReduceMotion(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    bool reduceMotion() const { return reduceMotion_; }

Q_SIGNALS:
    void reduceMotionChanged();

private:
    void update();

    DesktopSetting* animations_;
    bool reduceMotion_ = false;
};

} // namespace zelvo
