#pragma once

// The settings program of the running desktop (XDG_CURRENT_DESKTOP), started on the pane asked
// for: GNOME's control centre, KDE's system settings, and the settings tools of Xfce, Cinnamon and
// MATE where they have that pane. It is started directly, with no shell between.

#include <QString>
#include <QStringList>

#include <optional>

#include "ZelvoChat/Platform/SystemSettings.h"

namespace zelvo {

class DesktopSystemSettings : public SystemSettings {
public:
    // `currentDesktop` as XDG_CURRENT_DESKTOP gives it ("ubuntu:GNOME"); the process's by default.
    explicit DesktopSystemSettings(std::optional<QString> currentDesktop = std::nullopt);

    bool offers(SettingsPane pane) const override;
    bool open(SettingsPane pane) override;

    // The argv that opens a pane of a desktop's settings, none for a desktop without that pane.
    static std::optional<QStringList> commandFor(const QString& currentDesktop, SettingsPane pane);
    // Starts argv[0], found on the PATH, with the rest as its arguments; false when it is not
    // installed or could not start.
    static bool start(QStringList command);

private:
    QString currentDesktop_;
};

} // namespace zelvo
