#include "ZelvoChat/Shell/DesktopServices.h"

#include <QGuiApplication>

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Inbox/SoundSlots.h"
#include "ZelvoChat/Notifications/ForegroundNotifications.h"
#include "ZelvoChat/Platform/linux/DesktopEntry.h"
#include "ZelvoChat/Platform/linux/FreedesktopNotificationCenter.h"
#include "ZelvoChat/Platform/linux/ResourceSoundPlayer.h"
#include "ZelvoChat/Platform/linux/SecretServiceStore.h"
#include "ZelvoChat/Platform/linux/UnityLauncherBadge.h"
#include "ZelvoChat/Shell/OnboardingModel.h"
#include "ZelvoChat/Shell/VideoCallModel.h"

namespace zelvo {

namespace {

// The inbox model's synchronisation loop, where the model has one.
template <typename Inbox>
QCoro::Task<void> runInboxLoop(Inbox& inbox, ConversationDirectory& directory,
                               parlume::RelayConfiguration configuration, parlume::CancellationToken token)
{
    if constexpr (requires { inbox.run(configuration, directory, token); }) {
        auto loop = inbox.run(configuration, directory, token);
        co_await loop;
    }
}

QCoro::Task<void> synchroniseInbox(QPointer<InboxNotifications> inbox, QPointer<ConversationDirectory> directory,
                                   ConversationList::Configuration configuration, parlume::CancellationToken token)
{
    if (!configuration || !inbox || !directory) co_return;
    auto loop = runInboxLoop(*inbox, *directory, *configuration, token);
    co_await loop;
}

QCoro::Task<void> prepareNotifications(QPointer<FreedesktopNotificationCenter> center)
{
    if (!center) co_return;
    auto prepared = prepareNotificationCenter(*center);
    co_await prepared;
}

} // namespace

DesktopServices::DesktopServices()
    : secrets_(std::make_unique<SecretServiceStore>()), settings_(&parlume::SettingsStore::standard())
{
    directory_ = std::make_unique<ConversationDirectory>(
        ConversationDirectory::Environment{.secrets = secrets_.get(), .settings = settings_});
    video_ = std::make_unique<VideoCallModel>();
    notifications_ = std::make_unique<FreedesktopNotificationCenter>();
    badge_ = std::make_unique<UnityLauncherBadge>();
    player_ = std::make_unique<ResourceSoundPlayer>();
    sounds_ = std::make_unique<SoundSlots>(player_.get());
    inbox_ = std::make_unique<InboxNotifications>(InboxNotifications::Environment{
        .notifications = notifications_.get(),
        .badge = badge_.get(),
        .sounds = sounds_.get(),
        .settings = settings_,
    });
}

DesktopServices::~DesktopServices() = default;

ParlumeApp::Services DesktopServices::services()
{
    ParlumeApp::Services services;
    services.directory = directory_.get();
    services.video = video_.get();
    services.notifications = notifications_.get();
    services.settings = settings_;
    services.defaultRelay = OnboardingModel::relayFromEnvironment();
    services.tasks.runInbox = inboxLoop(*inbox_, *directory_);
    services.inbox = inboxHooks(*inbox_);
    return services;
}

void DesktopServices::prepareDesktop()
{
    // The notification server and the docks find the application by its desktop entry.
    QGuiApplication::setDesktopFileName(desktopEntryId);
    registerDesktopEntryOnce();
    prepareNotifications(notifications_.get());
}

ConversationList::TaskBody DesktopServices::inboxLoop(InboxNotifications& inbox, ConversationDirectory& directory)
{
    // Not a coroutine itself: the frame must not depend on the lambda that starts it.
    return [inbox = QPointer<InboxNotifications>(&inbox), directory = QPointer<ConversationDirectory>(&directory)](
               ConversationList::Configuration configuration, parlume::CancellationToken token) {
        return synchroniseInbox(inbox, directory, std::move(configuration), token);
    };
}

ConversationList::InboxHooks DesktopServices::inboxHooks(InboxNotifications& model)
{
    const QPointer<InboxNotifications> inbox(&model);
    ConversationList::InboxHooks hooks;
    hooks.setOpenWizz = [inbox](std::function<void(QUuid)> open) {
        if (!inbox) return;
        if (open)
            inbox->openWizz = [open = std::move(open)](InboxSelection selection) { open(selection.chat); };
        else
            inbox->openWizz = {};
    };
    hooks.setVisibleConversation = [inbox](std::optional<QUuid> visible, bool foreground) {
        if (!inbox) return;
        inbox->setForeground(foreground);
        inbox->setVisibleConversation(visible ? std::optional(InboxSelection{*visible}) : std::nullopt);
    };
    hooks.dismissNotice = [inbox](QUuid notice) {
        if (inbox) inbox->dismissNotice(notice);
    };
    return hooks;
}

} // namespace zelvo
