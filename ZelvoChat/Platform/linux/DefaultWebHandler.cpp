/*
 * Finds the desktop's default application for https links and the version its installation
 * declares. GIO supplies the entry's id, name and file, and declaredVersion uses id and file to
 * choose where to look: a Flatpak's own AppStream data, or the dpkg database and then the system's
 * AppStream folder. The lookups read files directly and start no program. A file that can't be
 * opened counts as one without an answer.
 */
#include "ZelvoChat/Platform/linux/DefaultWebHandler.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

// GLib's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <memory>

namespace zelvo {

namespace {

QString gioText(const char* utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// The first release's version of an AppStream file, when it has one.
std::optional<QString> appStreamVersion(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QXmlStreamReader xml(&file);
    // Malformed XML ends the loop too, as the reader's atEnd is true after an error.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("release")) {
            const auto version = xml.attributes().value(QLatin1String("version"));
            // A release without a version is passed over, and the next one is tried.
            if (!version.isEmpty()) return version.toString();
        }
    }
    return std::nullopt;
}

std::optional<QString> appStreamVersion(const QString& folder, const QString& application)
{
    for (const char* suffix : {".metainfo.xml", ".appdata.xml"}) {
        if (auto version = appStreamVersion(folder + QLatin1Char('/') + application + QLatin1String(suffix)))
            return version;
    }
    return std::nullopt;
}

// The installed package whose file list holds `path`, from the package database's lists.
std::optional<QString> owningPackage(const QString& root, const QString& path)
{
    const QDir info(root + QStringLiteral("/var/lib/dpkg/info"));
    const QByteArray line = path.toUtf8();
    for (const QString& name : info.entryList({QStringLiteral("*.list")}, QDir::Files, QDir::Name)) {
        QFile list(info.filePath(name));
        if (!list.open(QIODevice::ReadOnly)) continue;
        while (!list.atEnd()) {
            // The whole line must match, so "/usr/bin/web" is not found in "/usr/bin/webview".
            // From the list's name go ".list" and the architecture: "browser:amd64.list" gives
            // "browser".
            if (list.readLine().trimmed() == line) return name.chopped(5).section(QLatin1Char(':'), 0, 0);
        }
    }
    return std::nullopt;
}

// The version of an installed package in the package database's status file.
std::optional<QString> installedVersion(const QString& root, const QString& package)
{
    QFile status(root + QStringLiteral("/var/lib/dpkg/status"));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    bool inPackage = false;
    bool installed = false;
    std::optional<QString> version;
    while (!status.atEnd()) {
        const QString line = QString::fromUtf8(status.readLine()).trimmed();
        // An empty line ends one package's paragraph. A match that is not installed or has no
        // version is forgotten here, and the search goes on.
        if (line.isEmpty()) {
            if (inPackage && installed && version) return version;
            inPackage = installed = false;
            version.reset();
        } else if (line.startsWith(QLatin1String("Package: "))) {
            inPackage = line.mid(9) == package;
        } else if (inPackage && line.startsWith(QLatin1String("Status: "))) {
            // The space before the word matters: "install ok installed" passes, "install ok
            // not-installed" and "deinstall ok config-files" do not.
            installed = line.endsWith(QLatin1String(" installed"));
        } else if (inPackage && line.startsWith(QLatin1String("Version: "))) {
            version = line.mid(9);
        }
    }
    // The last paragraph may end with the file, with no empty line to close it.
    if (inPackage && installed && version) return version;
    return std::nullopt;
}

} // namespace

std::optional<DefaultWebHandler> defaultWebHandler()
{
    // The caller owns the returned reference, and the pointer gives it back on every way out.
    std::unique_ptr<GAppInfo, decltype(&g_object_unref)> info(g_app_info_get_default_for_uri_scheme("https"),
                                                              &g_object_unref);
    if (!info) return std::nullopt;
    DefaultWebHandler handler;
    handler.id = gioText(g_app_info_get_id(info.get()));
    if (handler.id.isEmpty()) return std::nullopt;
    handler.name = gioText(g_app_info_get_display_name(info.get()));
    if (handler.name.isEmpty()) handler.name = gioText(g_app_info_get_name(info.get()));
    // The last resort is the id without its final part: "org.example.Browser.desktop" gives
    // "org.example.Browser".
    if (handler.name.isEmpty()) handler.name = handler.id.section(QLatin1Char('.'), 0, -2);
    // Only a desktop entry has a file; for other kinds it stays empty, and declaredVersion then
    // skips the Flatpak and package lookups.
    if (G_IS_DESKTOP_APP_INFO(info.get()))
        handler.file = gioText(g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info.get())));
    return handler;
}

std::optional<QString> declaredVersion(const DefaultWebHandler& handler, const QString& root)
{
    const QString application = handler.id.endsWith(QLatin1String(".desktop")) ? handler.id.chopped(8) : handler.id;
    // A Flatpak's entry is exported from its installation, whose files carry its AppStream data.
    if (const qsizetype exports = handler.file.indexOf(QLatin1String("/exports/share/applications/")); exports > 0) {
        // The part before "/exports" is the installation:
        // "/var/lib/flatpak/exports/share/applications/x.desktop" gives "/var/lib/flatpak". The
        // result is final even when empty, as the dpkg database does not describe a Flatpak's
        // content.
        const QString installation = handler.file.left(exports);
        return appStreamVersion(root + installation + QStringLiteral("/app/") + application +
                                    QStringLiteral("/current/active/files/share/metainfo"),
                                application);
    }
    if (!handler.file.isEmpty()) {
        // The root goes before the database's path only; the entry's file is compared as the
        // package lists it, without the root.
        if (const auto package = owningPackage(root, handler.file)) {
            if (auto version = installedVersion(root, *package)) return version;
        }
    }
    // Also reached when no package owns the file or its version is not found.
    return appStreamVersion(root + QStringLiteral("/usr/share/metainfo"), application);
}

} // namespace zelvo
