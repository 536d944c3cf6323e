/*
 * Locates the reports folder and picks the newest crash report in it with a single pass that keeps
 * the best match so far.
 */
#include "ZelvoChat/Platform/MacDiagnosticReport.h"

#include <QDir>
#include <QFileInfo>

namespace zelvo {

QString MacDiagnosticReport::reportsDirectory()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value would make the folder depend on the working directory, so it counts as
    // unset.
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/zelvochat/DiagnosticReports");
}

std::optional<MacDiagnosticReport::Found> MacDiagnosticReport::latestCrash(const QString& folder,
                                                                           const QDateTime& after)
{
    std::optional<Found> latest;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        // Only the text after the last dot counts, in exact case: "a.b.crash" matches,
        // "a.crash.txt" and "a.CRASH" do not.
        MacDiagnosticReport report{entry.absoluteFilePath(), entry.fileName(),
                                   entry.suffix() == QLatin1String("crash")};
        if (!report.isCrash) continue;
        const QDateTime modified = entry.lastModified().toUTC();
        // Being strict, passing back an earlier `recordedAt` as `after` does not return that same
        // report again.
        if (!modified.isValid() || modified <= after) continue;
        if (!latest || modified > latest->recordedAt) latest = Found{std::move(report), modified};
    }
    return latest;
}

} // namespace zelvo
