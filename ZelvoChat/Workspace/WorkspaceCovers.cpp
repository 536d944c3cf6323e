// The workspace root's preferences, bug-report form and expanded video over the conversation.

#include "ZelvoChat/Workspace/WorkspaceCovers.h"

#include "ZelvoChat/Workspace/ConversationList.h"

#include "ZelvoChat/Attachments/AttachmentVideoPresenter.h"

namespace zelvo {

bool WorkspaceCovers::showPreferences() const
{
    return root_.showPreferences_;
}

void WorkspaceCovers::setShowPreferences(bool shown)
{
    if (root_.showPreferences_ == shown) return;
    root_.showPreferences_ = shown;
    Q_EMIT root_.showPreferencesChanged();
    root_.reading_.inViewMayHaveChanged();
}

bool WorkspaceCovers::showBugReport() const
{
    return root_.showBugReport_;
}

void WorkspaceCovers::setShowBugReport(bool shown)
{
    if (root_.showBugReport_ == shown) return;
    root_.showBugReport_ = shown;
    Q_EMIT root_.showBugReportChanged();
    root_.permission_.updatePermissionIntroduction();
}

bool WorkspaceCovers::videoExpanded() const
{
    return root_.videoExpanded_ || AttachmentVideoPresenter::shared().presentedVideo().has_value();
}

void WorkspaceCovers::setVideoExpanded(bool expanded)
{
    root_.videoExpanded_ = expanded;
    root_.reading_.inViewMayHaveChanged();
    root_.permission_.updatePermissionIntroduction();
}

} // namespace zelvo
