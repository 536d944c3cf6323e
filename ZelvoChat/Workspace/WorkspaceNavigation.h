#pragma once

// The workspace root's navigation: a conversation opened from a notification (looked up on the
// relay when the device does not hold it yet), from the in-app notice, a call-back or a wizz,
// whatever covered the workspace closed first; the deep links, which wait while the account
// loads; a created conversation selected, the archived mark, and a conversation's removal. It
// works on the root's state; made with the root and gone with it.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Notifications/MessageNotificationNavigation.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace zelvo {

class ConversationList;

class WorkspaceNavigation {
public:
    explicit WorkspaceNavigation(ConversationList& root) : root_(root) {}

    bool canOpenConversation(const QUuid& conversation) const;
    // The user's own request (a notification, the in-app notice): closes what covers the
    // workspace, selects the conversation and activates the window.
    void openConversation(const QUuid& conversation);
    // As openConversation, closing the photo viewer too: a call-back asks for a conversation.
    void focusConversation(const QUuid& conversation);
    // A peer's wizz: selects the conversation and draws attention without taking keyboard focus.
    void wizzConversation(const QUuid& conversation);
    // A wizz played: the window shakes, or its content when the window cannot be shaken.
    void shakeForWizz();
    // The desktop's wish for less motion: a wizz then shakes neither the window nor its content.
    bool reduceWizzMotion() const;
    void setReduceWizzMotion(bool reduce);
    // A call-back asks for its conversation: the conversation a QUuid names, focused.
    void callbackConversation(const QVariant& object);
    // Closes the sheet, the panel, the preferences and the expanded video over the workspace, and
    // the photo viewer when asked.
    void closeCovering(bool photoViewer);
    // A notification's request once the window is active with an account.
    QCoro::Task<void> followNotificationNavigation(std::optional<MessageNotificationNavigation::Request> wanted,
                                                   std::optional<parlume::RelayConfiguration> account, bool ready,
                                                   parlume::CancellationToken token);
    void finishNotificationNavigation(std::optional<QUuid> chat, const QString& failure);

    // The invitation the onboarding or the profile sheet is given: the stored link, trimmed, when
    // it is a valid friend invitation.
    std::optional<parlume::FriendInvitationLink> storedInvitation() const;
    // The own-profile sheet was saved: back to the friends sheet when it came from there.
    void profileSaved(bool returnToFriends);
    // A conversation was just created: it shows in the list, and is selected with nothing over it.
    void openCreatedConversation(const QUuid& conversation);
    // Switches the conversation's archived mark.
    void archiveConversation(const QUuid& conversation);

    // A link, as written (its letter case counts), given while the account still loads waits, in
    // order with the others, until the account is loaded; it is then handled as one given later.
    void openDeepLink(const QString& link);
    // The links given while the account loaded, once it is loaded.
    void openWaitingLinks();
    void handleDeepLink(const QString& link);

    // The conversation the removal dialog asks about.
    const std::optional<QUuid>& chatToRemove() const;
    void requestRemoval(const QUuid& conversation);
    void cancelRemoval();
    bool removalInProgress() const;
    // Throws CancelledError while another removal runs, and the directory's failure.
    QCoro::Task<void> removeConversation(QUuid conversation);
    // The dialog's destructive button: starts the removal and returns; a failure shows in the
    // "Conversation" alert.
    void confirmRemoval(const QUuid& conversation);

private:
    ConversationList& root_;
};

} // namespace zelvo
