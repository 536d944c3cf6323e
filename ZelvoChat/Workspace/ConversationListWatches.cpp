#include "ZelvoChat/Workspace/ConversationList.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QtConcurrent>

#include <coroutine>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Notifications/ForegroundNotifications.h"
#include "ZelvoChat/Workspace/ConversationListTasks.h"

namespace zelvo {

namespace {

const QString permissionIntroductionKey = QStringLiteral("permissions.introduction.v1");
const QString lastCrashShownKey = QStringLiteral("bugReport.lastCrashShown");

// Resumes the coroutine from the event loop, after the work already queued there.
struct YieldToEventLoop {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

} // namespace

// ----- Notification permission ------------------------------------------------------------------

bool ConversationList::showedPermissionSetup() const
{
    return settings_.value(permissionIntroductionKey, false);
}

void ConversationList::permissionsSheetShown()
{
    settings_.setValue(permissionIntroductionKey, true);
}

QString ConversationList::permissionButtonText() const
{
    return opensNotificationSettings_ ? QStringLiteral("Ouvrir les réglages")
                                      : QStringLiteral("Activer les notifications");
}

void ConversationList::setOffers(bool offers, bool opensSettings)
{
    if (offers == offersNotifications_ && opensSettings == opensNotificationSettings_) return;
    offersNotifications_ = offers;
    opensNotificationSettings_ = opensSettings;
    Q_EMIT permissionBannerChanged();
}

QCoro::Task<void> ConversationList::refreshNotificationSettings(parlume::CancellationToken token)
{
    NotificationCenter* center = environment_.notifications;
    if (!center) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    const NotificationAuthorization status = co_await center->authorization();
    lifetime.throwIfCancelled();
    if (token.isCancelled()) co_return;
    // The desktop either lets alerts through or not: anything short of authorized offers the banner.
    setOffers(status != NotificationAuthorization::authorized, status != NotificationAuthorization::notDetermined);
}

QCoro::Task<void> ConversationList::watchNotificationSettings(bool active, parlume::CancellationToken token)
{
    if (!active || !environment_.notifications) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    parlume::ContinuousClock& clock = clock_;
    co_await prepareNotificationCenter(*environment_.notifications);
    while (!lifetime.isCancelled() && !token.isCancelled()) {
        co_await refreshNotificationSettings(token);
        const bool slept = co_await clock.trySleep(std::chrono::seconds(5), token);
        lifetime.throwIfCancelled();
        if (!slept) co_return;
    }
}

namespace {

QCoro::Task<void> enableNotificationsNow(ConversationList& root, NotificationCenter* center,
                                         parlume::CancellationToken lifetime)
{
    if (!center) co_return;
    const bool openingSettings = root.opensNotificationSettings();
    co_await parlume::guarded(lifetime, requestNotificationPermission(*center, openingSettings));
    co_await root.refreshNotificationSettings();
}

} // namespace

void ConversationList::enableNotifications()
{
    parlume::detach(enableNotificationsNow(*this, environment_.notifications, lifetime_.token()));
}

bool ConversationList::permissionIntroductionDue() const
{
    return !showedPermissionSetup() && !sheet_ && appIsActive_ && !video_.state().activeCallID && !videoExpanded() &&
           !showBugReport_;
}

void ConversationList::updatePermissionIntroduction()
{
    if (started_) tasks_->permissionIntroduction.update(permissionIntroductionDue());
}

QCoro::Task<void> ConversationList::offerPermissionIntroduction(bool due, parlume::CancellationToken token)
{
    if (!due) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    // Other work queued on the main thread may open a sheet or start a call first.
    co_await YieldToEventLoop{};
    lifetime.throwIfCancelled();
    if (token.isCancelled() || !permissionIntroductionDue()) co_return;
    setSheet(Sheet::of(Sheet::Kind::permissions));
}

bool ConversationList::showsCallError() const
{
    return !video_.state().activeCallID && video_.state().error;
}

void ConversationList::dismissCallError()
{
    video_.setError(std::nullopt);
}

// ----- Crash reports ----------------------------------------------------------------------------

double ConversationList::lastCrashShown() const
{
    return settings_.value(lastCrashShownKey, 0.0);
}

QCoro::Task<void> ConversationList::checkForCrashReport(parlume::CancellationToken token)
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    parlume::ContinuousClock& clock = clock_;
    const QString folder = environment_.reportsDirectory.isEmpty() ? parlume::MacDiagnosticReport::reportsDirectory()
                                                                   : environment_.reportsDirectory;
    // Three looks: at once, then 2 and 5 seconds after the previous one ended.
    for (const int wait : {0, 2, 5}) {
        if (wait > 0) {
            const bool slept = co_await clock.trySleep(std::chrono::seconds(wait), token);
            lifetime.throwIfCancelled();
            if (!slept) co_return;
        }
        const QDateTime shown = QDateTime::fromMSecsSinceEpoch(qint64(lastCrashShown() * 1000.0), Qt::UTC);
        const QDateTime start = std::max(shown, now().addSecs(-86400));
        // Report files may be large: they are read away from the interface.
        QFuture<std::optional<parlume::MacDiagnosticReport::Found>> search =
            QtConcurrent::run([folder, start] { return parlume::MacDiagnosticReport::latestCrash(start, folder); });
        const std::optional<parlume::MacDiagnosticReport::Found> found = co_await search;
        lifetime.throwIfCancelled();
        if (token.isCancelled()) co_return;
        if (found) {
            pendingCrash_ = found;
            presentPendingCrash();
            co_return;
        }
    }
}

void ConversationList::presentPendingCrash()
{
    if (showBugReport_ || sheet_ || !pendingCrash_) return;
    const parlume::MacDiagnosticReport::Found crash = *std::exchange(pendingCrash_, std::nullopt);
    detectedCrash_ = crash.report;
    settings_.setValue(lastCrashShownKey, double(crash.modified.toMSecsSinceEpoch()) / 1000.0);
    qCInfo(lcShell) << "Offering a crash report of an earlier run";
    setShowBugReport(true);
}

void ConversationList::bugReportDismissed()
{
    detectedCrash_.reset();
    setShowBugReport(false);
    presentPendingCrash();
}

// ----- Call windows -----------------------------------------------------------------------------

void ConversationList::videoChanged(const VideoCallModel::State& previous)
{
    const VideoCallModel::State& now = video_.state();
    if (previous.groupRing != now.groupRing) updateCallWindow();
    if (previous.activeCallID != now.activeCallID) {
        applyClassicVideoChoice();
        updatePermissionIntroduction();
    }
    if (previous.room != now.room) updateCallWindow();
    if (previous.waitingCall != now.waitingCall) waitingCallChanged(now.waitingCall);
    if (previous.offeredOnOtherDevice != now.offeredOnOtherDevice) updateCallWindow();
    if (previous.activeCallState != now.activeCallState) updateCallWindow();
    if (previous.connecting != now.connecting) video_.updateRingtone();
    if (previous.working != now.working) video_.updateRingtone();
    callActivityMayHaveChanged();
}

std::optional<ConversationList::InboxCallActivity> ConversationList::inboxCallActivity() const
{
    const VideoCallModel::State& call = video_.state();
    if (!call.startedAt || call.offeredOnOtherDevice || !call.activeCallID || !call.activeCallConversationID)
        return std::nullopt;
    const Configuration account = configuration();
    if (!account) return std::nullopt;
    return InboxCallActivity{*call.activeCallID, *call.activeCallConversationID, *account};
}

void ConversationList::callActivityMayHaveChanged()
{
    const std::optional<InboxCallActivity> now = inboxCallActivity();
    if (now == lastCallActivity_) return;
    const std::optional<InboxCallActivity> previous = std::exchange(lastCallActivity_, now);
    if (!previous) return;
    if (now && now->session == previous->session) return;
    // A call put on hold has not ended; a call of another account is not this one's to record.
    if (video_.state().heldCallID == previous->session) return;
    if (configuration() != previous->configuration) return;
    directory_.recordCall(previous->session, previous->chat);
}

void ConversationList::applyClassicVideoChoice()
{
    activeClassicVideo_ = settings_.value(QStringLiteral("call.classicVideo"), false);
    updateCallWindow();
}

void ConversationList::updateCallWindow()
{
    video_.updateRingtone();
    const VideoCallModel::State& call = video_.state();
    if (!call.offeredOnOtherDevice && call.activeCallID && (!call.room || activeClassicVideo_)) {
        callWindow_->show(video_, activeClassicVideo_);
        callWindow_->lowerAfterRinging(video_);
    } else if (call.activeCallID) {
        callWindow_->close();
    } else if (call.groupRing) {
        callWindow_->showGroupInvitation(*call.groupRing);
    } else {
        callWindow_->close();
    }
}

void ConversationList::waitingCallChanged(const std::optional<QUuid>& waiting)
{
    if (!waiting || video_.state().offeredOnOtherDevice) return;
    if (activeClassicVideo_ && callWindow_->isOpen())
        callWindow_->raise();
    else
        // A call from outside never takes keyboard focus: no key may answer it by accident.
        workspaceFocus_.raiseWithoutFocus();
}

} // namespace zelvo
