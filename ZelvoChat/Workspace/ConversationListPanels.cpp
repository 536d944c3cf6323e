#include "ZelvoChat/Workspace/ConversationList.h"

#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Conversation/ConversationPerformance.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

// ----- Side panels ------------------------------------------------------------------------------

void ConversationList::openNewChatPanel()
{
    setChatPanel(ChatPanel{.kind = ChatPanel::Kind::newChat});
}

void ConversationList::showPanel(const ChatPanel& panel)
{
    setChatPanel(panel);
}

void ConversationList::closePanel()
{
    setChatPanel(std::nullopt);
}

void ConversationList::openSettings(const QUuid& conversation)
{
    // Selecting first: the selection observer then sees the panel of the new selection and keeps it
    // (and an already selected conversation keeps its pane).
    setSelection(conversation);
    setChatPanel(ChatPanel{.kind = ChatPanel::Kind::settings, .id = conversation});
}

// ----- Sign-out ---------------------------------------------------------------------------------

QCoro::Task<void> ConversationList::signOut()
{
    // No call outlives the account it was placed with: the new settings end the call watch, whose
    // end tears the call down.
    const parlume::CancellationToken lifetime = lifetime_.token();
    co_await directory_.signOut().startLinkedAccount();
    lifetime.throwIfCancelled();
    qCInfo(lcShell) << "Signed out; the workspace returns to the onboarding";
    if (environment_.inbox.reset) environment_.inbox.reset();
    navigation_.setRequest(std::nullopt);
    setShowPreferences(false);
    setSheet(std::nullopt);
    chatToRemove_.reset();
    setContactError(std::nullopt);
    setInvitationLink(QString());
    setSelection(std::nullopt);
    setChatPanel(std::nullopt);
    callWindow_->close();
    if (environment_.stopRadio) environment_.stopRadio();
}

void ConversationList::reportConversationProblem()
{
    setSheet(Sheet{.kind = Sheet::Kind::conversationReport, .text = ConversationPerformance::shared().report(clock_)});
}

} // namespace zelvo
