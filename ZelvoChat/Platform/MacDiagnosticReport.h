#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace zelvo {

// A report of an earlier run left in the application's diagnostic-reports folder
// ($XDG_STATE_HOME/zelvochat/DiagnosticReports); the crash writer names crash reports
// "<anything>.crash", other reports have other endings.
struct MacDiagnosticReport {
    QString path;
    QString name;
    bool isCrash = false;

    bool operator==(const MacDiagnosticReport&) const = default;

    struct Found;

    static QString reportsDirectory();
    // The crash report modified last, strictly after `after`; none when the folder is missing or
    // unreadable or holds no such report. Reads the disk: call it off the main thread.
    static std::optional<Found> latestCrash(const QString& folder, const QDateTime& after);
};

struct MacDiagnosticReport::Found {
    MacDiagnosticReport report;
    QDateTime recordedAt;

    bool operator==(const Found&) const = default;
};

} // namespace zelvo
