// A group the user has not accepted yet: its screen shows only the relay-update notice, with the
// invitation's two answers under it, and asks the relay nothing until the answer.

#include "ZelvoChat/GroupScreen/GroupConversationInvitation.h"

#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Build/SymbolIcon.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"

namespace zelvo {

QString GroupConversationInvitation::noticeTitle() const
{
    return GroupConversationViewModel::relayUpdateTitle;
}

QUrl GroupConversationInvitation::noticeIcon() const
{
    return symbolIcon(GroupConversationViewModel::relayUpdateSymbol);
}

QString GroupConversationInvitation::noticeDescription() const
{
    return GroupConversationViewModel::relayUpdateDescription;
}

QString GroupConversationInvitation::invitationText() const
{
    return GroupConversationViewModel::invitationPrefix + screen_.title() +
           GroupConversationViewModel::invitationSuffix;
}

void GroupConversationInvitation::answerInvitation(bool accept)
{
    parlume::detach(respondToInvitation(accept));
}

QCoro::Task<void> GroupConversationInvitation::respondToInvitation(bool accept)
{
    const GroupConversationViewModel::Environment& environment = screen_.environment_;
    if (screen_.entry_.accepted || answering_ || !environment.directory) co_return;
    const parlume::CancellationToken lifetime = screen_.lifetime_.token();
    // Kept by value: a refusal that went through is told even when the screen went meanwhile.
    const std::function<void(QUuid)> declined = environment.declined;
    const QUuid id = screen_.group();
    const QString address = environment.directory->context().settings()
                                ? environment.directory->context().settings()->relayConfiguration().address
                                : QString();
    answering_ = true;
    Q_EMIT screen_.invitationChanged();
    std::exception_ptr failure;
    try {
        auto answering = environment.directory->groupCommands().respondToGroupInvitation(id, accept);
        co_await std::move(answering);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && !accept && declined) declined(id);
    // An acceptance replaces this screen by one of the accepted group.
    if (lifetime.isCancelled()) co_return;
    answering_ = false;
    Q_EMIT screen_.invitationChanged();
    if (failure) screen_.setError(relayErrorMessage(failure, address));
}

} // namespace zelvo
