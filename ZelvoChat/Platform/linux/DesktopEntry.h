#pragma once

// The application's desktop entry: how the desktop names, starts and badges it, which program opens
// "parlume://" links, and which application a notification comes from.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelvo {

// The desktop entry's id: the file "<id>.desktop", the "desktop-entry" hint of notifications and
// the launcher badge's "application://<id>.desktop".
inline const QString desktopEntryId = QStringLiteral("fr.parlume.ZelvoChat");

struct DesktopEntryOptions {
    // The running program when empty.
    QString program;
    // The user's applications folder (~/.local/share/applications) when empty.
    QString applicationsFolder;
    // The profile whose run writes the entry (`--profile`); the default one when empty. The entry
    // starts the profile that wrote it, so a link reaches the profile that took the links last.
    QString profile;
    // The program that makes the entry the handler of "parlume://" links; run with a fixed argv.
    QString xdgMime = QStringLiteral("xdg-mime");
};

// The text of the entry that starts `program` (for `profile` when one is named) with the link as
// its last argument; none when the path or the profile cannot be written in an entry (a control
// character).
std::optional<QString> desktopEntryText(const QString& program, const QString& profile = {});

// Writes the entry when it is missing or differs (the program moved), then makes it the handler of
// the scheme. True when the entry is in place afterwards; failures are logged, never thrown.
QCoro::Task<bool> installDesktopEntry(DesktopEntryOptions options = {});

// The once-only registration, for the profile this process runs: the first call installs the
// entry, later calls do nothing (also while the first one still runs).
QCoro::Task<void> registerDesktopEntryOnce(QString profile = {});

} // namespace zelvo
