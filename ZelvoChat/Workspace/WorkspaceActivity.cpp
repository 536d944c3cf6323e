// The workspace root's following of the application's activity.

#include "ZelvoChat/Workspace/WorkspaceActivity.h"

#include "ZelvoChat/Workspace/ConversationList.h"

#include <QGuiApplication>

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Workspace/ConversationListTasks.h"

namespace zelvo {

void WorkspaceActivity::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        applicationBecameActive();
    else if (root_.appIsActive_)
        applicationResignedActive();
}

void WorkspaceActivity::reportActivityOnAppear()
{
    root_.appIsActive_ = root_.environment_.applicationActive
                             ? root_.environment_.applicationActive()
                             : QGuiApplication::applicationState() == Qt::ApplicationActive;
    root_.tasks_->update();
    // The directory signals "profiles" itself when the flag turns on.
    root_.context_.directory.profileTask().setClientReportingActive(root_.appIsActive_);
}

void WorkspaceActivity::applicationBecameActive()
{
    root_.appIsActive_ = true;
    root_.context_.directory.profileTask().setClientReportingActive(true);
    if (root_.started_) root_.tasks_->update();
    root_.updatePermissionIntroduction();
    root_.reading_.updateInboxForeground();
}

void WorkspaceActivity::applicationResignedActive()
{
    root_.appIsActive_ = false;
    root_.context_.directory.profileTask().setClientReportingActive(false);
    if (root_.started_) root_.tasks_->update();
    root_.updatePermissionIntroduction();
    root_.reading_.updateInboxForeground();
}

bool WorkspaceActivity::appIsActive() const
{
    return root_.appIsActive_;
}

} // namespace zelvo
