// The window's inbox model behind the workspace's inbox hooks and its synchronisation task.

#include "ZelvoChat/Workspace/ConversationList.h"

#include <QPointer>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"

namespace zelvo {

namespace {

// A plain function, so the coroutine keeps its own copies rather than a lambda's captures.
QCoro::Task<void> runInbox(QPointer<InboxNotifications> model, QPointer<ConversationDirectory> owner,
                           ConversationList::Configuration configuration, parlume::CancellationToken token)
{
    if (!model || !owner || !configuration) co_return;
    co_await model->run(*configuration, *owner, std::move(token));
}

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

void ConversationList::readConversationInView()
{
    const WorkspaceServices& services = environment_.workspace;
    if (!started_ || !services.inbox || !services.markConversationRead) return;
    if (!workspaceFocus_.windowHasFocus() || sheet_) return;
    const std::optional<QUuid> chat = conversationInView();
    if (!chat || services.inbox->markingRead().contains(*chat) || services.inbox->unreadSequences(*chat).empty())
        return;
    if (acknowledgesSeenRows_ && acknowledgesSeenRows_(*chat)) return;
    markReadQuietly(services.markConversationRead, *chat);
}

void ConversationList::followInboxNotice()
{
    const InboxNotifications* inbox = environment_.workspace.inbox;
    if (!inbox) return;
    const auto& notice = inbox->messageNotice();
    setMessageNotice(notice ? std::optional(MessageNotice{notice->id, notice->selection.chat}) : std::nullopt);
}

QString ConversationList::messageNoticeTitle() const
{
    const InboxNotifications* inbox = environment_.workspace.inbox;
    if (!inbox || !showsMessageNotice() || !inbox->messageNotice()) return {};
    return inbox->messageNotice()->title;
}

QString ConversationList::messageNoticeText() const
{
    const InboxNotifications* inbox = environment_.workspace.inbox;
    if (!inbox || !showsMessageNotice() || !inbox->messageNotice()) return {};
    return inbox->messageNotice()->body;
}

std::optional<QByteArray> ConversationList::messageNoticeAvatar() const
{
    const InboxNotifications* inbox = environment_.workspace.inbox;
    if (!inbox || !showsMessageNotice() || !inbox->messageNotice()) return {};
    return inbox->messageNotice()->avatar;
}

void ConversationList::openShownNotice()
{
    if (const auto notice = messageNoticeBanner()) openMessageNotice(*notice);
}

void ConversationList::dismissShownNotice()
{
    if (const auto notice = messageNoticeBanner()) dismissMessageNotice(*notice);
}

// ----- The in-app notice ------------------------------------------------------------------------

void ConversationList::setMessageNotice(std::optional<MessageNotice> notice)
{
    if (messageNotice_ == notice) return;
    messageNotice_ = notice;
    Q_EMIT messageNoticeChanged();
}

std::optional<ConversationList::MessageNotice> ConversationList::messageNoticeBanner() const
{
    if (!messageNotice_) return std::nullopt;
    if (conversationInView() == messageNotice_->conversation) return std::nullopt;
    return messageNotice_;
}

void ConversationList::openMessageNotice(const MessageNotice& notice)
{
    dismissMessageNotice(notice);
    navigator_.openConversation(notice.conversation);
}

void ConversationList::dismissMessageNotice(const MessageNotice& notice)
{
    if (environment_.inbox.dismissNotice) environment_.inbox.dismissNotice(notice.id);
    if (messageNotice_ && messageNotice_->id == notice.id) setMessageNotice(std::nullopt);
}

// ----- Removal ----------------------------------------------------------------------------------

ConversationList::InboxHooks ConversationList::InboxHooks::of(InboxNotifications& inbox)
{
    const QPointer<InboxNotifications> model(&inbox);
    InboxHooks hooks;
    hooks.setOpenWizz = [model](std::function<void(QUuid)> open) {
        if (!model) return;
        if (!open) {
            model->openWizz = {};
            return;
        }
        model->openWizz = [open = std::move(open)](InboxSelection selection) { open(selection.chat); };
    };
    hooks.setVisibleConversation = [model](std::optional<QUuid> visible, bool foreground) {
        if (!model) return;
        std::optional<InboxSelection> selection;
        if (visible) selection = InboxSelection{*visible};
        model->setVisibleConversation(selection, foreground);
    };
    hooks.forgetConversation = [model](QUuid conversation, std::int64_t through) {
        if (model) model->forgetConversation(conversation, through);
    };
    hooks.dismissNotice = [model](QUuid notice) {
        if (model) model->dismissNotice(notice);
    };
    hooks.reset = [model] {
        if (model) model->reset();
    };
    return hooks;
}

ConversationList::TaskBody ConversationList::inboxTask(InboxNotifications& inbox, ConversationDirectory& directory)
{
    const QPointer<InboxNotifications> model(&inbox);
    const QPointer<ConversationDirectory> owner(&directory);
    return [model, owner](Configuration configuration, parlume::CancellationToken token) {
        return runInbox(model, owner, std::move(configuration), std::move(token));
    };
}

} // namespace zelvo
