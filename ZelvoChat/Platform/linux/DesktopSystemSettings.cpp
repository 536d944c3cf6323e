/*
 * Maps the desktop's name and a settings pane to a command line, then looks its program up on the
 * PATH. offers() stops at that lookup while open() goes on to start the program, and both take the
 * command from commandFor(), so they agree on which panes exist.
 */
#include "ZelvoChat/Platform/linux/DesktopSystemSettings.h"

#include <QProcess>
#include <QStandardPaths>

namespace zelvo {

// An empty string passed in is kept as it is, an unknown desktop; the environment is read just
// when no value is given.
DesktopSystemSettings::DesktopSystemSettings(std::optional<QString> currentDesktop)
    : currentDesktop_(currentDesktop ? *currentDesktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP"))
{}

std::optional<QStringList> DesktopSystemSettings::commandFor(const QString& currentDesktop, SettingsPane pane)
{
    using Panes = std::initializer_list<std::pair<SettingsPane, QStringList>>;
    const auto pick = [pane](Panes panes) -> std::optional<QStringList> {
        for (const auto& [offered, command] : panes)
            if (offered == pane) return command;
        return std::nullopt;
    };
    const QString gnome = QStringLiteral("gnome-control-center");
    const QString kde = QStringLiteral("systemsettings");
    const QString cinnamon = QStringLiteral("cinnamon-settings");
    // The first name recognised decides, even when it lacks the pane. "ubuntu:GNOME" passes over
    // UBUNTU, which matches no branch, and takes GNOME; "XFCE:GNOME" asked for the camera gives
    // none, as the Xfce branch returns before GNOME is reached.
    for (const auto& desktop : currentDesktop.split(u':', Qt::SkipEmptyParts)) {
        const QString name = desktop.trimmed().toUpper();
        if (name == u"GNOME" || name == u"UNITY" || name == u"BUDGIE")
            return pick({{SettingsPane::notifications, {gnome, QStringLiteral("notifications")}},
                         {SettingsPane::microphone, {gnome, QStringLiteral("microphone")}},
                         {SettingsPane::camera, {gnome, QStringLiteral("camera")}}});
        if (name == u"KDE")
            return pick({{SettingsPane::notifications, {kde, QStringLiteral("kcm_notifications")}},
                         {SettingsPane::microphone, {kde, QStringLiteral("kcm_pulseaudio")}}});
        if (name == u"XFCE") return pick({{SettingsPane::notifications, {QStringLiteral("xfce4-notifyd-config")}}});
        if (name == u"X-CINNAMON" || name == u"CINNAMON")
            return pick({{SettingsPane::notifications, {cinnamon, QStringLiteral("notifications")}},
                         {SettingsPane::microphone, {cinnamon, QStringLiteral("sound")}}});
        if (name == u"MATE")
            return pick({{SettingsPane::notifications, {QStringLiteral("mate-notification-properties")}},
                         {SettingsPane::microphone, {QStringLiteral("mate-volume-control")}}});
    }
    return std::nullopt;
}

bool DesktopSystemSettings::start(QStringList command)
{
    if (command.isEmpty()) return false;
    // takeFirst() removes the program from the list, so what is left is exactly its arguments.
    const QString program = QStandardPaths::findExecutable(command.takeFirst());
    if (program.isEmpty()) return false;
    // Detached, so the settings window outlives this application and nothing here waits for it.
    return QProcess::startDetached(program, command);
}

bool DesktopSystemSettings::offers(SettingsPane pane) const
{
    const auto command = commandFor(currentDesktop_, pane);
    // first() needs a non-empty list, which holds because each command in the table begins with a
    // program.
    return command && !QStandardPaths::findExecutable(command->first()).isEmpty();
}

bool DesktopSystemSettings::open(SettingsPane pane)
{
    const auto command = commandFor(currentDesktop_, pane);
    return command && start(*command);
}

} // namespace zelvo
