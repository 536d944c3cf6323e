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

#include <optional>

namespace zelvo {

class ConversationList;

class WorkspaceNavigation {
public:
    explicit WorkspaceNavigation(ConversationList& root) : root_(root) {}

    bool canOpenConversation(const QUuid& conversation) const;
    void openConversation(const QUuid& conversation);
    void focusConversation(const QUuid& conversation);
    void wizzConversation(const QUuid& conversation);
    // Closes the sheet, the panel, the preferences and the expanded video over the workspace, and
    // the photo viewer when asked.
    void closeCovering(bool photoViewer);
    // A notification's request once the window is active with an account.
    QCoro::Task<void> followNotificationNavigation(std::optional<MessageNotificationNavigation::Request> wanted,
                                                   std::optional<parlume::RelayConfiguration> account, bool ready,
                                                   parlume::CancellationToken token);
    void finishNotificationNavigation(std::optional<QUuid> chat, const QString& failure);

    std::optional<parlume::FriendInvitationLink> storedInvitation() const;
    void profileSaved(bool returnToFriends);
    void openCreatedConversation(const QUuid& conversation);
    void archiveConversation(const QUuid& conversation);

    void openDeepLink(const QString& link);
    // The links given while the account loaded, once it is loaded.
    void openWaitingLinks();
    void handleDeepLink(const QString& link);

    QCoro::Task<void> removeConversation(QUuid conversation);
    void confirmRemoval(const QUuid& conversation);

private:
    ConversationList& root_;
};

} // namespace zelvo
