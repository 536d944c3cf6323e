#include "ZelvoChat/Workspace/ConversationListTasks.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"

namespace zelvo {

namespace {

using parlume::CancellationToken;
using Configuration = ConversationList::Configuration;

// Runs a seam's body when there is one; an empty seam ends at once.
QCoro::Task<void> runBody(ConversationList::TaskBody body, Configuration configuration, CancellationToken token)
{
    if (body) {
        co_await body(std::move(configuration), token);
    }
}

} // namespace

ConversationList::Tasks::Tasks(ConversationList& owner)
    : root(owner), externalMedia([&owner](ExternalMediaScope scope, CancellationToken token) {
          // The watch lives inside its owner until it is handed another configuration; none stops it.
          return runBody(owner.environment_.tasks.watchExternalMedia,
                         scope.enabled ? scope.configuration : std::nullopt, token);
      }),
      deviceLink([&owner](int, CancellationToken token) -> QCoro::Task<void> {
          const auto resume = owner.environment_.tasks.resumePendingDeviceLink;
          try {
              if (resume)
                  co_await resume(token);
              else
                  co_await owner.context_.directory.linking().resumeDeviceLink(token);
          } catch (...) {
              if (!token.isCancelled()) qCWarning(lcShell) << "The pending device link could not be finished";
          }
      }),
      sounds([&owner](Configuration configuration, CancellationToken token) {
          return runBody(owner.environment_.tasks.syncAccountSounds, std::move(configuration), token);
      }),
      relayEvents([&owner](RelayEventScope scope, CancellationToken token) {
          if (const auto& follow = owner.environment_.tasks.followRelayEvents)
              return follow(scope.configuration, token);
          return owner.context_.directory.context().relayEvents().run(scope.configuration, scope.foreground, token);
      }),
      contacts([&owner](Configuration configuration, CancellationToken token) -> QCoro::Task<void> {
          if (!owner.context_.directory.context().settings()) co_return;
          if (const auto watch = owner.environment_.tasks.watchContactsAndGroups)
              co_await watch(std::move(configuration), token);
          else
              co_await owner.context_.directory.access().watchDirectory(token);
      }),
      inbox([&owner](Configuration configuration, CancellationToken token) {
          return owner.synchroniseInbox(std::move(configuration), token);
      }),
      mutes([&owner](Configuration configuration, CancellationToken token) {
          if (const auto& watch = owner.environment_.tasks.watchConversationMutes)
              return watch(std::move(configuration), token);
          return owner.context_.directory.mutes().watchMutes(std::move(configuration), token);
      }),
      caches([&owner](Configuration configuration, CancellationToken token) -> QCoro::Task<void> {
          // Without an account and with a connection error shown, the caches keep the account they had.
          if (!owner.context_.directory.context().settings() && owner.context_.directory.context().connectionError())
              co_return;
          co_await runBody(owner.environment_.tasks.handOverCacheAccount, std::move(configuration), token);
      }),
      profiles([&owner](Configuration configuration, CancellationToken token) {
          if (const auto& watch = owner.environment_.tasks.watchProfilesAndPresence)
              return watch(std::move(configuration), token);
          return owner.context_.directory.profileTask().watchProfiles(token);
      }),
      calls([&owner](Configuration configuration, CancellationToken token) {
          return runBody(owner.environment_.tasks.watchCalls, std::move(configuration), token);
      }),
      callbackRequests([&owner](Configuration configuration, CancellationToken token) -> QCoro::Task<void> {
          // Without an account the body still runs: it forgets the requests of the last one.
          if (!owner.context_.directory.context().settings()) configuration.reset();
          QCoro::Task<void> watching =
              runBody(owner.environment_.tasks.watchCallbackRequests, std::move(configuration), token);
          co_await std::move(watching);
      }),
      outboxes([&owner](Configuration configuration, CancellationToken token) -> QCoro::Task<void> {
          if (!configuration || !owner.context_.directory.context().settings()) co_return;
          if (const auto settle = owner.environment_.tasks.settleOutboxes)
              co_await settle(std::move(configuration), token);
          else
              co_await owner.context_.directory.conversationModels().settleOutboxes(token);
      }),
      navigation([&owner](NotificationNavigationScope scope, CancellationToken token) {
          return owner.followNotificationNavigation(std::move(scope), token);
      }),
      notificationSettings(
          [&owner](bool active, CancellationToken token) { return owner.watchNotificationSettings(active, token); }),
      permissionIntroduction(
          [&owner](bool due, CancellationToken token) { return owner.offerPermissionIntroduction(due, token); }),
      crashReport([&owner](int, CancellationToken token) { return owner.checkForCrashReport(token); })
{}

void ConversationList::Tasks::start()
{
    started = true;
    update();
}

void ConversationList::Tasks::update()
{
    if (!started) return;
    const Configuration configuration = root.configuration();
    const bool share = root.context_.settings.value(QStringLiteral("call.share-external-media-busy"), true);
    externalMedia.update({configuration, share});
    // Once per appearance: its identity never changes.
    deviceLink.update(0);
    sounds.update(configuration);
    relayEvents.update({configuration, true});
    contacts.update(configuration);
    inbox.update(configuration);
    mutes.update(configuration);
    caches.update(root.context_.directory.setupCredentialRejected() ? std::nullopt : configuration);
    profiles.update(configuration);
    calls.update(configuration);
    callbackRequests.update(configuration);
    outboxes.update(configuration);

    navigation.update({root.navigation_.request(), configuration, root.appIsActive_});
    notificationSettings.update(root.appIsActive_);
    crashReport.update(0);
}

ConversationList::TaskBody ConversationList::AccountTasks::callWatchTask(VideoCallModel& video,
                                                                         ConversationDirectory& directory)
{
    return [&video, &directory](Configuration configuration, CancellationToken token) {
        return video.watch().watchCalls(std::move(configuration), directory, std::move(token));
    };
}

QCoro::Task<void> ConversationList::synchroniseInbox(Configuration configuration, parlume::CancellationToken token)
{
    if (!context_.directory.context().settings() || !configuration) co_return;
    const InboxHooks hooks = environment_.inbox;
    // A peer's wizz selects its conversation and draws attention; it never takes keyboard focus.
    if (hooks.setOpenWizz)
        hooks.setOpenWizz([this, lifetime = lifetime_.token()](QUuid conversation) {
            if (!lifetime.isCancelled()) navigator_.wizzConversation(conversation);
        });
    const TaskBody run = environment_.tasks.runInbox;
    try {
        if (run) {
            co_await run(configuration, token);
        }
    } catch (const parlume::CancelledError&) {
        // The account changed or the workspace closed: the run ends here.
    } catch (...) {
        // The inbox retries its own cycles, so a failure that reaches here ended the run.
        qCWarning(lcInbox) << "The inbox run ended on a failure:" << failureSummary(std::current_exception());
    }
    if (hooks.setOpenWizz) hooks.setOpenWizz({});
}

} // namespace zelvo
