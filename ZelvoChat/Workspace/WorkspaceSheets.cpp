// The workspace root's modal sheet: opened when it has a view, closed, and the problem report.

#include "ZelvoChat/Workspace/WorkspaceSheets.h"

#include "ZelvoChat/Workspace/ConversationList.h"

#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Conversation/ConversationPerformance.h"

namespace zelvo {

QString WorkspaceSheet::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::conversationReport:
        return QStringLiteral("conversationReport");
    case Kind::permissions:
        return QStringLiteral("permissions");
    case Kind::profile:
        return QStringLiteral("profile");
    case Kind::friends:
        return QStringLiteral("friends");
    case Kind::assistant:
        return QStringLiteral("assistant");
    case Kind::linkDevice:
        return QStringLiteral("linkDevice");
    case Kind::newChat:
        return QStringLiteral("newChat");
    case Kind::recoveryKey:
        return QStringLiteral("recoveryKey");
    case Kind::conversationInfo:
        return QStringLiteral("conversationInfo");
    case Kind::groupSettings:
        return QStringLiteral("groupSettings");
    case Kind::verifyIdentity:
        return QStringLiteral("verifyIdentity");
    }
    return {};
}

bool WorkspaceSheet::hasView(Kind kind)
{
    switch (kind) {
    case Kind::conversationReport:
    case Kind::friends:
    case Kind::recoveryKey:
    case Kind::permissions:
    case Kind::linkDevice:
    case Kind::profile:
    case Kind::assistant:
    case Kind::verifyIdentity:
        return true;
    case Kind::newChat:
    case Kind::conversationInfo:
    case Kind::groupSettings:
        return false;
    }
    return false;
}

const std::optional<WorkspaceSheet>& WorkspaceSheets::sheet() const
{
    return root_.sheet_;
}

void WorkspaceSheets::setSheet(std::optional<WorkspaceSheet> sheet)
{
    if (sheet && !WorkspaceSheet::hasView(sheet->kind)) {
        qCInfo(lcShell) << "No view for the sheet" << WorkspaceSheet::rawValue(sheet->kind) << "yet; it stays closed";
        return;
    }
    if (root_.sheet_ == sheet) return;
    root_.sheet_ = std::move(sheet);
    // The introduction counts as shown from the moment its sheet opens, closed at once or not.
    if (root_.sheet_ && root_.sheet_->kind == WorkspaceSheet::Kind::permissions)
        root_.permission_.permissionsSheetShown();
    Q_EMIT root_.sheetChanged();
    root_.reading_.inViewMayHaveChanged();
    root_.crashReports_.presentPendingCrash();
    root_.permission_.updatePermissionIntroduction();
}

void WorkspaceSheets::reportConversationProblem()
{
    setSheet(WorkspaceSheet{.kind = WorkspaceSheet::Kind::conversationReport,
                            .text = ConversationPerformance::shared().report(root_.context_.clock)});
}

} // namespace zelvo
