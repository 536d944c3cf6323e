// The workspace root's conversation in view, told to the inbox and marked read while it is seen.

#include "ZelvoChat/Workspace/WorkspaceReading.h"

#include "ZelvoChat/Workspace/ConversationList.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"

namespace zelvo {

namespace {

// A plain function, so the coroutine keeps its own copies rather than a lambda's captures.
QCoro::Task<void> markReadQuietly(std::function<QCoro::Task<void>(QUuid)> mark, QUuid chat)
{
    try {
        co_await mark(chat);
    } catch (const parlume::CancelledError&) {
    } catch (...) {
        // Nobody asked: no alert. The next change of view or counts tries again.
        qCInfo(lcShell) << "The conversation in view could not be marked read";
    }
}

} // namespace

std::optional<QUuid> WorkspaceReading::conversationInView() const
{
    if (root_.showPreferences_ || root_.sheet_ || root_.covers_.videoExpanded() || root_.chatPanel_)
        return std::nullopt;
    return root_.selection_;
}

void WorkspaceReading::inViewMayHaveChanged()
{
    const auto inView = conversationInView();
    if (inView == lastInView_) return;
    lastInView_ = inView;
    Q_EMIT root_.messageNoticeChanged();
    updateInboxForeground();
}

void WorkspaceReading::updateInboxForeground()
{
    const bool focus = root_.workspaceFocus_.windowHasFocus();
    // A sheet covers the conversation even while the window has focus.
    const std::optional<QUuid> visible = focus && !root_.sheet_ ? conversationInView() : std::nullopt;
    if (root_.environment_.inbox.setVisibleConversation)
        root_.environment_.inbox.setVisibleConversation(visible, focus);
    readConversationInView();
}

void WorkspaceReading::readConversationInView()
{
    const WorkspaceServices& services = root_.environment_.workspace;
    if (!root_.started_ || !services.inbox || !services.markConversationRead) return;
    if (!root_.workspaceFocus_.windowHasFocus() || root_.sheet_) return;
    const std::optional<QUuid> chat = conversationInView();
    const InboxReadMarking* reading = chat ? &services.inbox->readMarking() : nullptr;
    if (!reading || reading->markingRead().contains(*chat) || reading->unreadSequences(*chat).empty()) return;
    if (acknowledgesSeenRows_ && acknowledgesSeenRows_(*chat)) return;
    markReadQuietly(services.markConversationRead, *chat);
}

} // namespace zelvo
