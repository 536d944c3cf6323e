#pragma once

// The notification permission of the workspace root: whether the desktop lets alerts through (the
// banner and its button), watched every five seconds while the application is active, the request
// of the permission, and the introduction sheet offered once when nothing else is on screen. It
// works on the root's state; made with the root and gone with it.

#include "ParlumeCore/Async/Cancellation.h"

#include <QCoroTask>
#include <QString>

namespace zelvo {

class ConversationList;

class WorkspaceNotificationPermission {
public:
    explicit WorkspaceNotificationPermission(ConversationList& root) : root_(root) {}

    // Whether the desktop lets alerts through now, and whether its settings are what opens them.
    bool offersNotifications() const;
    bool opensNotificationSettings() const;
    bool showedPermissionSetup() const;
    // Marks the permission introduction as shown; the permissions sheet calls it when it appears.
    void permissionsSheetShown();
    QString permissionButtonText() const;
    QCoro::Task<void> refreshNotificationSettings(parlume::CancellationToken token = {});
    QCoro::Task<void> watchNotificationSettings(bool active, parlume::CancellationToken token);
    void enableNotifications();
    bool permissionIntroductionDue() const;
    void updatePermissionIntroduction();
    QCoro::Task<void> offerPermissionIntroduction(bool due, parlume::CancellationToken token);

private:
    void setOffers(bool offers, bool opensSettings);

    ConversationList& root_;
};

} // namespace zelvo
