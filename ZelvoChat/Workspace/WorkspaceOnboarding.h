#pragma once

// The workspace root's onboarding while the account needs it: whether it shows, the identity that
// resets its own state, the friend invitation it is given, the relay a new device enrols with, its
// actions (associate a device, the account created or registered), and the sign-out inset under
// it. Owned by the workspace content.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ParlumeCore/Friends/FriendInvitationLink.h"

namespace zelvo {

class WorkspaceContent;

class WorkspaceOnboarding : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace content")
    Q_PROPERTY(bool showsOnboarding READ showsOnboarding NOTIFY changed)
    Q_PROPERTY(bool showsSignOutInset READ showsSignOutInset NOTIFY changed)
    Q_PROPERTY(QString onboardingIdentity READ onboardingIdentityText NOTIFY changed)
    Q_PROPERTY(bool hasOnboardingInvitation READ hasOnboardingInvitation NOTIFY changed)
    Q_PROPERTY(QString enrollmentRelay READ enrollmentRelay WRITE setEnrollmentRelay NOTIFY changed)

public:
    explicit WorkspaceOnboarding(WorkspaceContent& content, QObject* parent = nullptr);

    bool showsOnboarding() const;
    // The invitation the onboarding gets: only while no account settings exist.
    std::optional<parlume::FriendInvitationLink> onboardingInvitation() const;
    bool hasOnboardingInvitation() const { return onboardingInvitation().has_value(); }
    // Resets the onboarding's own state when it changes: the settings' relay address, else the
    // invitation's id in upper case, else none.
    std::optional<QString> onboardingIdentity() const;
    QString onboardingIdentityText() const { return onboardingIdentity().value_or(QString()); }
    // The sign-out button under the onboarding, for an account that needs attention.
    bool showsSignOutInset() const;
    QString enrollmentRelay() const;
    void setEnrollmentRelay(const QString& address);

    // The onboarding's actions.
    Q_INVOKABLE void associate();
    Q_INVOKABLE void onboardingCreated();
    Q_INVOKABLE void onboardingRegistered();
    // The sign-out button's action; a failure shows in the button's own alert.
    Q_INVOKABLE void signOut();

Q_SIGNALS:
    // With the workspace content's own change.
    void changed();
    void signOutFailed(const QString& text);

private:
    WorkspaceContent& content_;
};

} // namespace zelvo
