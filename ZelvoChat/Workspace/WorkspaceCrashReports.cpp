// The workspace root's crash reports: a crash of an earlier run found in the reports folder is
// offered once in the bug-report sheet.

#include "ZelvoChat/Workspace/WorkspaceCrashReports.h"

#include "ZelvoChat/Workspace/ConversationList.h"

#include "ZelvoChat/Build/Logging.h"
#include <QCoreApplication>
#include <QCoroFuture>
#include <QtConcurrent>
#include <coroutine>

namespace zelvo {

namespace {

const QString lastCrashShownKey = QStringLiteral("bugReport.lastCrashShown");

} // namespace

double WorkspaceCrashReports::lastCrashShown() const
{
    return root_.context_.settings.value(lastCrashShownKey, 0.0);
}

QCoro::Task<void> WorkspaceCrashReports::checkForCrashReport(parlume::CancellationToken token)
{
    const parlume::CancellationToken lifetime = root_.lifetime_.token();
    parlume::ContinuousClock& clock = root_.context_.clock;
    const QString folder = root_.environment_.reportsDirectory.isEmpty()
                               ? parlume::MacDiagnosticReport::reportsDirectory()
                               : root_.environment_.reportsDirectory;
    // Three looks: at once, then 2 and 5 seconds after the previous one ended.
    for (const int wait : {0, 2, 5}) {
        if (wait > 0) {
            const bool slept = co_await clock.trySleep(std::chrono::seconds(wait), token);
            lifetime.throwIfCancelled();
            if (!slept) co_return;
        }
        const QDateTime shown = QDateTime::fromMSecsSinceEpoch(qint64(lastCrashShown() * 1000.0), Qt::UTC);
        const QDateTime start = std::max(shown, root_.now().addSecs(-86400));
        // Report files may be large: they are read away from the interface.
        QFuture<std::optional<parlume::MacDiagnosticReport::Found>> search =
            QtConcurrent::run([folder, start] { return parlume::MacDiagnosticReport::latestCrash(start, folder); });
        const std::optional<parlume::MacDiagnosticReport::Found> found = co_await search;
        lifetime.throwIfCancelled();
        if (token.isCancelled()) co_return;
        if (found) {
            root_.pendingCrash_ = found;
            presentPendingCrash();
            co_return;
        }
    }
}

void WorkspaceCrashReports::presentPendingCrash()
{
    if (root_.showBugReport_ || root_.sheet_ || !root_.pendingCrash_) return;
    const parlume::MacDiagnosticReport::Found crash = *std::exchange(root_.pendingCrash_, std::nullopt);
    root_.detectedCrash_ = crash.report;
    root_.context_.settings.setValue(lastCrashShownKey, double(crash.modified.toMSecsSinceEpoch()) / 1000.0);
    qCInfo(lcShell) << "Offering a crash report of an earlier run";
    root_.covers_.setShowBugReport(true);
}

void WorkspaceCrashReports::bugReportDismissed()
{
    root_.detectedCrash_.reset();
    root_.covers_.setShowBugReport(false);
    presentPendingCrash();
}

const std::optional<parlume::MacDiagnosticReport::Found>& WorkspaceCrashReports::pendingCrash() const
{
    return root_.pendingCrash_;
}

const std::optional<parlume::MacDiagnosticReport>& WorkspaceCrashReports::detectedCrash() const
{
    return root_.detectedCrash_;
}

} // namespace zelvo
