// The workspace root's call windows, kept in step with the call model.

#include "ZelvoChat/Workspace/WorkspaceCallWindows.h"

#include "ZelvoChat/Workspace/ConversationList.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include <QCoreApplication>
#include <QCoroFuture>
#include <QtConcurrent>
#include <coroutine>

namespace zelvo {

bool WorkspaceCallWindows::showsCallError() const
{
    return !root_.context_.video.state().activeCallID && root_.context_.video.state().error;
}

void WorkspaceCallWindows::dismissCallError()
{
    root_.context_.video.setError(std::nullopt);
}

// The model already holds the new state here, so each comparison sets the old snapshot against the
// current one. Several fields changing at once can run updateCallWindow more than once; it decides
// from the current state alone, so the repeats take the same branch.
void WorkspaceCallWindows::videoChanged(const VideoCallModel::State& previous)
{
    const VideoCallModel::State& now = root_.context_.video.state();
    if (previous.groupRing != now.groupRing) updateCallWindow();
    if (previous.activeCallID != now.activeCallID) {
        // Reads the setting afresh for the new call and ends in updateCallWindow, so no separate
        // window update is needed for a changed call ID.
        applyClassicVideoChoice();
        root_.updatePermissionIntroduction();
    }
    if (previous.room != now.room) updateCallWindow();
    if (previous.waitingCall != now.waitingCall) waitingCallChanged(now.waitingCall);
    if (previous.offeredOnOtherDevice != now.offeredOnOtherDevice) updateCallWindow();
    if (previous.activeCallState != now.activeCallState) updateCallWindow();
    if (previous.connecting != now.connecting) root_.context_.video.sounds().updateRingtone();
    if (previous.working != now.working) root_.context_.video.sounds().updateRingtone();
    // Runs on every change because it also depends on fields not compared above, such as startedAt
    // and heldCallID.
    callActivityMayHaveChanged();
}

std::optional<WorkspaceCallActivity> WorkspaceCallWindows::inboxCallActivity() const
{
    const VideoCallModel::State& call = root_.context_.video.state();
    if (!call.startedAt || call.offeredOnOtherDevice || !call.activeCallID || !call.activeCallConversationID)
        return std::nullopt;
    const ConversationList::Configuration account = root_.configuration();
    if (!account) return std::nullopt;
    return WorkspaceCallActivity{*call.activeCallID, *call.activeCallConversationID, *account};
}

void WorkspaceCallWindows::callActivityMayHaveChanged()
{
    const std::optional<WorkspaceCallActivity> now = inboxCallActivity();
    if (now == root_.lastCallActivity_) return;
    // Stored before the checks below, so each change is judged once even when one of them returns
    // early.
    const std::optional<WorkspaceCallActivity> previous = std::exchange(root_.lastCallActivity_, now);
    if (!previous) return;
    // Example: call A is put on hold for B, so A is skipped as held. When B ends and A resumes,
    // previous is B and now is A, and B is recorded.
    if (now && now->session == previous->session) return;
    // A call put on hold has not ended; a call of another account is not this one's to record.
    if (root_.context_.video.state().heldCallID == previous->session) return;
    // Having no account at this point differs from the stored configuration too, so nothing is
    // recorded then.
    if (root_.configuration() != previous->configuration) return;
    root_.context_.directory.presentations().recordCall(previous->session, previous->chat);
}

void WorkspaceCallWindows::applyClassicVideoChoice()
{
    root_.activeClassicVideo_ = root_.context_.settings.value(QStringLiteral("call.classicVideo"), false);
    updateCallWindow();
}

void WorkspaceCallWindows::updateCallWindow()
{
    root_.context_.video.sounds().updateRingtone();
    const VideoCallModel::State& call = root_.context_.video.state();
    // Order matters: a call in a room without classic video, or one offered on another device,
    // falls to the next branch and closes the window. A group ring is reached only when no call is
    // active, so it cannot replace one.
    if (!call.offeredOnOtherDevice && call.activeCallID && (!call.room || root_.activeClassicVideo_)) {
        root_.callWindow_->show(root_.context_.video, root_.activeClassicVideo_);
        root_.callWindow_->lowerAfterRinging(root_.context_.video);
    } else if (call.activeCallID) {
        root_.callWindow_->close();
    } else if (call.groupRing) {
        root_.callWindow_->showGroupInvitation(*call.groupRing);
    } else {
        root_.callWindow_->close();
    }
}

void WorkspaceCallWindows::waitingCallChanged(const std::optional<QUuid>& waiting)
{
    if (!waiting || root_.context_.video.state().offeredOnOtherDevice) return;
    if (root_.activeClassicVideo_ && root_.callWindow_->isOpen())
        root_.callWindow_->raise();
    else
        // A call from outside never takes keyboard focus: no key may answer it by accident.
        root_.workspaceFocus_.raiseWithoutFocus();
}

bool WorkspaceCallWindows::activeClassicVideo() const
{
    return root_.activeClassicVideo_;
}

CallWindow& WorkspaceCallWindows::callWindow()
{
    return *root_.callWindow_;
}

void WorkspaceCallWindows::setCallWindow(std::unique_ptr<CallWindow> window)
{
    // The former window is destroyed here, so a reference taken earlier from callWindow() must not
    // be kept. updateCallWindow uses the pointer unchecked and needs a window to be set.
    root_.callWindow_ = std::move(window);
}

} // namespace zelvo
