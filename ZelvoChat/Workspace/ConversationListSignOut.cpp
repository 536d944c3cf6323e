#include "ZelvoChat/Workspace/ConversationList.h"

#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

QCoro::Task<void> ConversationList::signOut()
{
    // No call outlives the account it was placed with: the new settings end the call watch, whose
    // end tears the call down.
    const parlume::CancellationToken lifetime = lifetime_.token();
    co_await context_.directory.signOut().startLinkedAccount();
    lifetime.throwIfCancelled();
    qCInfo(lcShell) << "Signed out; the workspace returns to the onboarding";
    if (environment_.inbox.reset) environment_.inbox.reset();
    navigation_.setRequest(std::nullopt);
    covers_.setShowPreferences(false);
    sheets_.setSheet(std::nullopt);
    chatToRemove_.reset();
    setContactError(std::nullopt);
    setInvitationLink(QString());
    setSelection(std::nullopt);
    panels_.setChatPanel(std::nullopt);
    callWindow_->close();
    if (environment_.stopRadio) environment_.stopRadio();
}

} // namespace zelvo
