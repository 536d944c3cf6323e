// A group the user has not accepted yet: its screen shows only the relay-update notice, with the
// invitation's two answers under it, and asks the relay nothing until the answer.

#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Build/SymbolIcon.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"

namespace zelvo {

QUrl GroupConversationViewModel::noticeIcon() const
{
    return symbolIcon(relayUpdateSymbol);
}

QString GroupConversationViewModel::invitationText() const
{
    return invitationPrefix + title() + invitationSuffix;
}

void GroupConversationViewModel::answerInvitation(bool accept)
{
    parlume::detach(respondToInvitation(accept));
}

QCoro::Task<void> GroupConversationViewModel::respondToInvitation(bool accept)
{
    if (entry_.accepted || answeringInvitation_ || !environment_.directory) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    // Kept by value: a refusal that went through is told even when the screen went meanwhile.
    const std::function<void(QUuid)> declined = environment_.declined;
    const QUuid id = group();
    const QString address = environment_.directory->context().settings()
                                ? environment_.directory->context().settings()->relayConfiguration().address
                                : QString();
    answeringInvitation_ = true;
    Q_EMIT invitationChanged();
    std::exception_ptr failure;
    try {
        auto answering = environment_.directory->groupCommands().respondToGroupInvitation(id, accept);
        co_await std::move(answering);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && !accept && declined) declined(id);
    // An acceptance replaces this screen by one of the accepted group.
    if (lifetime.isCancelled()) co_return;
    answeringInvitation_ = false;
    Q_EMIT invitationChanged();
    if (failure) setError(relayErrorMessage(failure, address));
}

} // namespace zelvo
