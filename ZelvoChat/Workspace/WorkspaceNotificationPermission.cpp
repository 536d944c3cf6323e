// The workspace root's offer of notifications: the banner while the desktop does not let alerts
// through, the permission asked or its settings opened, and the introduction sheet shown once.

#include "ZelvoChat/Workspace/WorkspaceNotificationPermission.h"

#include "ZelvoChat/Workspace/ConversationList.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Notifications/ForegroundNotifications.h"
#include "ZelvoChat/Workspace/ConversationListTasks.h"
#include <QCoreApplication>
#include <QCoroFuture>
#include <QtConcurrent>
#include <coroutine>

namespace zelvo {

namespace {

// Keeps two flags on the root, offersNotifications_ and opensNotificationSettings_, in step with
// the desktop's authorization, and offers the permissions sheet until the flag stored under this
// key is set. The watch loop calls refreshNotificationSettings, which hands its result to
// setOffers; enableNotifications ends in the same refresh after its request. The introduction runs
// apart from that: updatePermissionIntroduction passes permissionIntroductionDue to a task of the
// root, and offerPermissionIntroduction tests the condition again before it sets the sheet. The
// coroutines hold the root's lifetime token, because the root may go away while they wait.
const QString permissionIntroductionKey = QStringLiteral("permissions.introduction.v1");

// Resumes the coroutine from the event loop, after the work already queued there.
struct YieldToEventLoop {
    bool await_ready() const noexcept { return false; }
    // A queued call runs only once control is back in the event loop, so the coroutine never
    // resumes inside this function, even on the main thread. With the application object as
    // context, it resumes on that object's thread.
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

QCoro::Task<void> enableNotificationsNow(ConversationList& root, NotificationCenter* center,
                                         parlume::CancellationToken lifetime)
{
    if (!center) co_return;
    // Read before the request suspends: a refresh during the wait can change the flag, and the
    // request has to match the button the user pressed.
    const bool openingSettings = root.permission().opensNotificationSettings();
    co_await parlume::guarded(lifetime, requestNotificationPermission(*center, openingSettings));
    // Reads the authorization at once, so the banner does not wait for the next pass of the watch
    // loop.
    co_await root.permission().refreshNotificationSettings();
}

} // namespace

bool WorkspaceNotificationPermission::showedPermissionSetup() const
{
    return root_.context_.settings.value(permissionIntroductionKey, false);
}

void WorkspaceNotificationPermission::permissionsSheetShown()
{
    root_.context_.settings.setValue(permissionIntroductionKey, true);
}

QString WorkspaceNotificationPermission::permissionButtonText() const
{
    return root_.opensNotificationSettings_ ? QStringLiteral("Ouvrir les réglages")
                                            : QStringLiteral("Activer les notifications");
}

void WorkspaceNotificationPermission::setOffers(bool offers, bool opensSettings)
{
    // The watch loop comes here on each pass, mostly with the same values; without this test each
    // pass would emit permissionBannerChanged.
    if (offers == root_.offersNotifications_ && opensSettings == root_.opensNotificationSettings_) return;
    root_.offersNotifications_ = offers;
    root_.opensNotificationSettings_ = opensSettings;
    Q_EMIT root_.permissionBannerChanged();
}

QCoro::Task<void> WorkspaceNotificationPermission::refreshNotificationSettings(parlume::CancellationToken token)
{
    NotificationCenter* center = root_.environment_.notifications;
    if (!center) co_return;
    const parlume::CancellationToken lifetime = root_.lifetime_.token();
    // The status becomes two flags for setOffers. notDetermined gives (true, false): a banner
    // whose button asks for the permission. authorized gives (false, true): no banner. Any other
    // status gives (true, true): a banner whose button opens the settings.
    const NotificationAuthorization status = co_await center->authorization();
    // This must come before root_ is used again. The end of the root throws, while a cancelled
    // caller's token only returns and leaves both flags as they were.
    lifetime.throwIfCancelled();
    if (token.isCancelled()) co_return;
    // The desktop either lets alerts through or not: anything short of authorized offers the banner.
    setOffers(status != NotificationAuthorization::authorized, status != NotificationAuthorization::notDetermined);
}

QCoro::Task<void> WorkspaceNotificationPermission::watchNotificationSettings(bool active,
                                                                             parlume::CancellationToken token)
{
    if (!active || !root_.environment_.notifications) co_return;
    const parlume::CancellationToken lifetime = root_.lifetime_.token();
    parlume::ContinuousClock& clock = root_.context_.clock;
    co_await prepareNotificationCenter(*root_.environment_.notifications);
    while (!lifetime.isCancelled() && !token.isCancelled()) {
        // Refreshing before the sleep makes the first state known without a five-second delay.
        co_await refreshNotificationSettings(token);
        const bool slept = co_await clock.trySleep(std::chrono::seconds(5), token);
        lifetime.throwIfCancelled();
        if (!slept) co_return;
    }
}

void WorkspaceNotificationPermission::enableNotifications()
{
    parlume::detach(enableNotificationsNow(root_, root_.environment_.notifications, root_.lifetime_.token()));
}

bool WorkspaceNotificationPermission::permissionIntroductionDue() const
{
    // An open sheet makes this false, the permissions sheet included, so the offer never asks to
    // replace one.
    return !showedPermissionSetup() && !root_.sheet_ && root_.appIsActive_ &&
           !root_.context_.video.state().activeCallID && !root_.covers_.videoExpanded() && !root_.showBugReport_;
}

void WorkspaceNotificationPermission::updatePermissionIntroduction()
{
    if (root_.started_) root_.tasks_->permissionIntroduction.update(permissionIntroductionDue());
}

QCoro::Task<void> WorkspaceNotificationPermission::offerPermissionIntroduction(bool due,
                                                                               parlume::CancellationToken token)
{
    if (!due) co_return;
    const parlume::CancellationToken lifetime = root_.lifetime_.token();
    // Other work queued on the main thread may open a sheet or start a call first.
    co_await YieldToEventLoop{};
    lifetime.throwIfCancelled();
    // The value of due dates from before the yield. If a queued event has opened a sheet since
    // then, the condition is now false and that sheet stays.
    if (token.isCancelled() || !permissionIntroductionDue()) co_return;
    // Setting the sheet does not store the introduction flag; permissionsSheetShown does, so a
    // sheet that never appeared can be offered again.
    root_.sheets_.setSheet(ConversationList::Sheet::of(ConversationList::Sheet::Kind::permissions));
}

bool WorkspaceNotificationPermission::offersNotifications() const
{
    return root_.offersNotifications_;
}

bool WorkspaceNotificationPermission::opensNotificationSettings() const
{
    return root_.opensNotificationSettings_;
}

} // namespace zelvo
