#pragma once

// The crash reports of the workspace root: the reports folder looked at three times after the
// start for a crash of an earlier run newer than the last one shown, which the bug-report sheet
// then offers once nothing else is on screen. It works on the root's state; made with the root and
// gone with it.

#include "ParlumeCore/Async/Cancellation.h"

#include <QCoroTask>

namespace zelvo {

class ConversationList;

class WorkspaceCrashReports {
public:
    explicit WorkspaceCrashReports(ConversationList& root) : root_(root) {}

    double lastCrashShown() const;
    QCoro::Task<void> checkForCrashReport(parlume::CancellationToken token);
    void presentPendingCrash();
    void bugReportDismissed();

private:
    ConversationList& root_;
};

} // namespace zelvo
