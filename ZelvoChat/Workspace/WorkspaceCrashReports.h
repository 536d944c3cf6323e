#pragma once

// The crash reports of the workspace root: the reports folder looked at three times after the
// start for a crash of an earlier run newer than the last one shown, which the bug-report sheet
// then offers once nothing else is on screen. It works on the root's state; made with the root and
// gone with it.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Reports/MacDiagnosticReport.h"

#include <QCoroTask>

#include <optional>

namespace zelvo {

class ConversationList;

class WorkspaceCrashReports {
public:
    explicit WorkspaceCrashReports(ConversationList& root) : root_(root) {}

    // The crash found and not offered yet, and the one the bug-report sheet offers.
    const std::optional<parlume::MacDiagnosticReport::Found>& pendingCrash() const;
    const std::optional<parlume::MacDiagnosticReport>& detectedCrash() const;
    double lastCrashShown() const;
    QCoro::Task<void> checkForCrashReport(parlume::CancellationToken token);
    void presentPendingCrash();
    // The bug-report sheet closed: the crash report it offered goes, a waiting one comes next.
    void bugReportDismissed();

private:
    ConversationList& root_;
};

} // namespace zelvo
