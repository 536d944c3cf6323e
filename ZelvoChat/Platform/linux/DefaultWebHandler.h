#pragma once

// Which application the desktop opens web links with, and the version its package or its
// AppStream data declares. Read from files and the desktop's MIME settings only: the
// application itself is never started. Blocking; any thread.

#include <QString>

#include <optional>

namespace zelvo {

struct DefaultWebHandler {
    // The desktop entry's id, "firefox-esr.desktop".
    QString id;
    // Its shown name.
    QString name;
    // The entry's file; empty when the desktop does not say.
    QString file;
};

// The handler of "https" links; none when the desktop names none.
std::optional<DefaultWebHandler> defaultWebHandler();

// The version its installation declares, as written: the installed package's in the package
// database, a Flatpak's or the system's AppStream release; none when nothing declares one.
// `root`: the file system's root, "/" but in tests.
std::optional<QString> declaredVersion(const DefaultWebHandler& handler, const QString& root = QStringLiteral("/"));

} // namespace zelvo
