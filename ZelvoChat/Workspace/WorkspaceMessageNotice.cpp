// The workspace root's in-app notice: the inbox's notice as the banner shows it, opened or
// dismissed.

#include "ZelvoChat/Workspace/WorkspaceMessageNotice.h"

#include "ZelvoChat/Workspace/ConversationList.h"

#include "ZelvoChat/Inbox/InboxNotifications.h"

namespace zelvo {

const std::optional<WorkspaceMessage>& WorkspaceMessageNotice::currentNotice() const
{
    return root_.messageNotice_;
}

void WorkspaceMessageNotice::followInboxNotice()
{
    const InboxNotifications* inbox = root_.environment_.workspace.inbox;
    if (!inbox) return;
    const auto& notice = inbox->decisions().messageNotice();
    setMessageNotice(notice ? std::optional(WorkspaceMessage{notice->id, notice->selection.chat}) : std::nullopt);
}

QString WorkspaceMessageNotice::messageNoticeTitle() const
{
    const InboxNotifications* inbox = root_.environment_.workspace.inbox;
    if (!inbox || !showsMessageNotice() || !inbox->decisions().messageNotice()) return {};
    return inbox->decisions().messageNotice()->title;
}

QString WorkspaceMessageNotice::messageNoticeText() const
{
    const InboxNotifications* inbox = root_.environment_.workspace.inbox;
    if (!inbox || !showsMessageNotice() || !inbox->decisions().messageNotice()) return {};
    return inbox->decisions().messageNotice()->body;
}

std::optional<QByteArray> WorkspaceMessageNotice::messageNoticeAvatar() const
{
    const InboxNotifications* inbox = root_.environment_.workspace.inbox;
    if (!inbox || !showsMessageNotice() || !inbox->decisions().messageNotice()) return {};
    return inbox->decisions().messageNotice()->avatar;
}

void WorkspaceMessageNotice::openShownNotice()
{
    if (const auto notice = messageNoticeBanner()) openMessageNotice(*notice);
}

void WorkspaceMessageNotice::dismissShownNotice()
{
    if (const auto notice = messageNoticeBanner()) dismissMessageNotice(*notice);
}

void WorkspaceMessageNotice::setMessageNotice(std::optional<WorkspaceMessage> notice)
{
    if (root_.messageNotice_ == notice) return;
    root_.messageNotice_ = notice;
    Q_EMIT root_.messageNoticeChanged();
}

std::optional<WorkspaceMessage> WorkspaceMessageNotice::messageNoticeBanner() const
{
    const std::optional<WorkspaceMessage>& notice = root_.messageNotice_;
    if (!notice) return std::nullopt;
    if (root_.reading_.conversationInView() == notice->conversation) return std::nullopt;
    return notice;
}

void WorkspaceMessageNotice::openMessageNotice(const WorkspaceMessage& notice)
{
    dismissMessageNotice(notice);
    root_.navigator_.openConversation(notice.conversation);
}

void WorkspaceMessageNotice::dismissMessageNotice(const WorkspaceMessage& notice)
{
    if (root_.environment_.inbox.dismissNotice) root_.environment_.inbox.dismissNotice(notice.id);
    if (root_.messageNotice_ && root_.messageNotice_->id == notice.id) setMessageNotice(std::nullopt);
}

} // namespace zelvo
