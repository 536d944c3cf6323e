/*
 * Gathers what the client reports about itself: application version, system, hardware model and
 * default browser. platformDescription() reads the system's details once through readOsRelease()
 * and keeps them for the life of the process. currentProfileClient() copies them into a report and
 * asks for the default browser again on each call.
 */
#include "ZelvoChat/Platform/ClientReport.h"

#include "ZelvoChat/Platform/HardwareModel.h"
#include "ZelvoChat/Platform/MacBrowserDiagnostic.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#ifndef ZELVO_APPLICATION_VERSION
// Not empty, so a build that defines no version still yields a report from currentProfileClient().
#define ZELVO_APPLICATION_VERSION "0.0.0"
#endif

namespace zelvo {

namespace {

// A value of os-release: shell-like, possibly quoted with " or ', with backslash escapes.
QString unquoted(QString value)
{
    value = value.trimmed();
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
        static const QRegularExpression escape(QStringLiteral(R"(\\(.))"));
        // Keeps the character after each backslash: \" becomes ", and a doubled backslash becomes
        // one. Values without quotes keep their backslashes.
        value.replace(escape, QStringLiteral("\\1"));
    }
    return value;
}

} // namespace

OsRelease readOsRelease(const QString& root)
{
    const QDir base(root);
    // The first file that opens decides the result, even if it lacks a name or version; the second
    // is tried only when the first cannot be opened.
    for (const char* path : {"etc/os-release", "usr/lib/os-release"}) {
        QFile file(base.filePath(QString::fromLatin1(path)));
        if (!file.open(QIODevice::ReadOnly)) continue;
        OsRelease release;
        QString versionId;
        // A small file; a larger one is not os-release.
        const QString text = QString::fromUtf8(file.read(64 * 1024));
        for (const QString& line : text.split(u'\n')) {
            const qsizetype equals = line.indexOf(u'=');
            // Skips lines with no equals sign or nothing before it. The split is at the first one,
            // so a value may contain others.
            if (equals <= 0 || line.startsWith(u'#')) continue;
            const QString key = line.left(equals).trimmed();
            const QString value = unquoted(line.mid(equals + 1));
            if (value.isEmpty()) continue;
            if (key == u"NAME") release.name = value;
            if (key == u"VERSION_ID") versionId = value;
        }
        // Debian's os-release names only the major version; the point release, which is what
        // security fixes are published as, is in its version file ("12.11"). It counts only when
        // it continues the same major version (a testing system writes "trixie/sid").
        if (!versionId.isEmpty() && !versionId.contains(u'.')) {
            QFile debian(base.filePath(QStringLiteral("etc/debian_version")));
            if (debian.open(QIODevice::ReadOnly)) {
                const QString point = QString::fromUtf8(debian.read(256)).trimmed();
                static const QRegularExpression form(QStringLiteral(R"(^\d+\.\d+(\.\d+)?$)"));
                // The added dot makes the whole major version match: "12" accepts "12.11", while
                // "1" does not.
                if (point.startsWith(versionId + u'.') && form.match(point).hasMatch()) versionId = point;
            }
        }
        // The version stays unset when the file gives none or gives one that does not begin with a
        // digit.
        if (!versionId.isEmpty()) release.version = threePartVersion(versionId);
        return release;
    }
    return {};
}

std::optional<QString> threePartVersion(QStringView text)
{
    // Anchored at the start only, so trailing text is ignored: "22.04.3 LTS" gives "22.4.3".
    static const QRegularExpression leading(QStringLiteral(R"(^(\d+)(?:\.(\d+))?(?:\.(\d+))?)"));
    const auto match = leading.match(text.toString());
    if (!match.hasMatch()) return std::nullopt;
    QStringList parts;
    for (int i = 1; i <= 3; ++i) {
        // A group that took no part in the match is captured as empty and counts as 0, so "12"
        // becomes "12.0.0".
        const QString part = match.captured(i);
        // Leading zeros dropped, as numbers are written.
        parts.append(part.isEmpty() ? QStringLiteral("0") : QString::number(part.toULongLong()));
    }
    return parts.join(u'.');
}

const PlatformDescription& platformDescription()
{
    // Initialised by the first call, once even if several threads arrive together; a system
    // updated while the application runs is reported with its old version until restart.
    static const PlatformDescription description = [] {
        PlatformDescription d;
        d.version = QStringLiteral(ZELVO_APPLICATION_VERSION);
        const OsRelease release = readOsRelease(QStringLiteral("/"));
        d.system = release.name;
        d.systemVersion = release.version;
        d.hardwareModel = macHardwareModel();
        return d;
    }();
    return description;
}

std::optional<parlume::ProfileClient> currentProfileClient()
{
    const PlatformDescription& platform = platformDescription();
    if (platform.version.isEmpty()) return std::nullopt;
    parlume::ProfileClient report;
    report.version = platform.version;
    report.device = PlatformDescription::device;
    report.system = platform.system;
    report.systemVersion = platform.systemVersion;
    report.hardwareModel = platform.hardwareModel;
    report.defaultBrowser = MacBrowserDiagnostic::shared().defaultBrowserReport();
    return report;
}

} // namespace zelvo
