// The workspace root's onboarding, its actions and the sign-out inset under it.

#include "ZelvoChat/Workspace/WorkspaceOnboarding.h"

#include "ZelvoChat/Workspace/WorkspaceContent.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"

namespace zelvo {

// Answers the onboarding view from the workspace content's directory, store and root, keeping no
// state of its own, and turns the view's actions into sheets. The content's contentChanged is
// passed on as changed, the notify signal of the properties here, so they are read again together.
// While account settings exist, the invitation is withheld, the identity is the relay address and
// the sign-out inset shows; without them, a stored invitation supplies the identity. signOut runs
// detached and reports a failure through signOutFailed.
WorkspaceOnboarding::WorkspaceOnboarding(WorkspaceContent& content, QObject* parent)
    : QObject(parent), content_(content)
{
    connect(&content, &WorkspaceContent::contentChanged, this, &WorkspaceOnboarding::changed);
}

bool WorkspaceOnboarding::showsOnboarding() const
{
    return content_.directory_.needsOnboarding();
}

std::optional<parlume::FriendInvitationLink> WorkspaceOnboarding::onboardingInvitation() const
{
    if (content_.directory_.context().settings()) return std::nullopt;
    return content_.root_.navigation().storedInvitation();
}

std::optional<QString> WorkspaceOnboarding::onboardingIdentity() const
{
    if (const auto& settings = content_.directory_.context().settings()) return settings->relayConfiguration().address;
    if (const auto invitation = onboardingInvitation()) return parlume::uuidText(invitation->id);
    return std::nullopt;
}

bool WorkspaceOnboarding::showsSignOutInset() const
{
    return content_.directory_.context().settings().has_value();
}

QString WorkspaceOnboarding::enrollmentRelay() const
{
    return content_.store().value(enrollmentRelayKey, QString());
}

void WorkspaceOnboarding::setEnrollmentRelay(const QString& address)
{
    content_.store().setValue(enrollmentRelayKey, address);
}

void WorkspaceOnboarding::associate()
{
    content_.root_.sheets().setSheet(WorkspaceSheet{.kind = WorkspaceSheet::Kind::linkDevice, .text = QString()});
}

void WorkspaceOnboarding::onboardingCreated()
{
    using Kind = WorkspaceSheet::Kind;
    // With an invitation the friends sheet comes next, otherwise the recovery key;
    // onboardingRegistered opens no sheet in that second case.
    content_.root_.sheets().setSheet(WorkspaceSheet::of(onboardingInvitation() ? Kind::friends : Kind::recoveryKey));
}

void WorkspaceOnboarding::onboardingRegistered()
{
    if (onboardingInvitation()) content_.root_.sheets().setSheet(WorkspaceSheet::of(WorkspaceSheet::Kind::friends));
}

namespace {

QCoro::Task<void> runSignOut(ConversationList& root, WorkspaceOnboarding& onboarding,
                             parlume::CancellationToken lifetime)
{
    std::exception_ptr failure;
    try {
        co_await root.signOut();
    } catch (...) {
        // Kept rather than reported here, so that the lifetime is tested first: onboarding is a
        // plain reference and must not be used once its owner is gone.
        failure = std::current_exception();
    }
    lifetime.throwIfCancelled();
    if (failure) Q_EMIT onboarding.signOutFailed(relayErrorMessage(failure, QString()));
}

} // namespace

void WorkspaceOnboarding::signOut()
{
    parlume::detach(runSignOut(content_.root_, *this, content_.lifetime_.token()));
}

} // namespace zelvo
