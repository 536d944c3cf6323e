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
QCoro::Task<void> runInboxModel(QPointer<InboxNotifications> model, QPointer<ConversationDirectory> owner,
                                ConversationList::Configuration configuration, parlume::CancellationToken token)
{
    // Either object may be gone by the time the task runs. In that case, or with an empty
    // configuration, the task ends normally without starting the model.
    if (!model || !owner || !configuration) co_return;
    co_await model->run(*configuration, *owner, std::move(token));
}

} // namespace

// Each hook holds a QPointer rather than a reference, so the hooks may outlive the inbox. Once it
// is destroyed, calling any of them does nothing.
ConversationList::InboxHooks ConversationList::InboxHooks::of(InboxNotifications& inbox)
{
    const QPointer<InboxNotifications> model(&inbox);
    InboxHooks hooks;
    hooks.setOpenWizz = [model](std::function<void(QUuid)> open) {
        if (!model) return;
        // An empty function has to clear the handler. Wrapped in the lambda below, it would look
        // like a set handler and throw std::bad_function_call when called.
        if (!open) {
            model->decisions().openWizz = {};
            return;
        }
        model->decisions().openWizz = [open = std::move(open)](InboxSelection selection) { open(selection.chat); };
    };
    hooks.setVisibleConversation = [model](std::optional<QUuid> visible, bool foreground) {
        if (!model) return;
        std::optional<InboxSelection> selection;
        // With no visible conversation the selection stays empty, but the foreground flag is still
        // passed on.
        if (visible) selection = InboxSelection{*visible};
        model->setVisibleConversation(selection, foreground);
    };
    hooks.forgetConversation = [model](QUuid conversation, std::int64_t through) {
        if (model) model->forgetConversation(conversation, through);
    };
    hooks.dismissNotice = [model](QUuid notice) {
        if (model) model->decisions().dismissNotice(notice);
    };
    hooks.reset = [model] {
        if (model) model->reset();
    };
    return hooks;
}

// The body captures weak pointers only, while configuration and token arrive with each run. One
// body can therefore be started again after an account change, and runInboxModel checks both
// pointers each time.
ConversationList::TaskBody ConversationList::AccountTasks::inboxTask(InboxNotifications& inbox,
                                                                     ConversationDirectory& directory)
{
    const QPointer<InboxNotifications> model(&inbox);
    const QPointer<ConversationDirectory> owner(&directory);
    return [model, owner](Configuration configuration, parlume::CancellationToken token) {
        return runInboxModel(model, owner, std::move(configuration), std::move(token));
    };
}

} // namespace zelvo
