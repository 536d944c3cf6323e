#include "ZelvoChat/Workspace/DesktopServices.h"

#include <QGuiApplication>

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Inbox/SoundSlots.h"
#include "ZelvoChat/Notifications/ForegroundNotifications.h"
#include "ZelvoChat/Platform/linux/DesktopEntry.h"
#include "ZelvoChat/Platform/linux/FreedesktopNotificationCenter.h"
#include "ZelvoChat/Platform/linux/ResourceSoundPlayer.h"
#include "ZelvoChat/Platform/linux/SecretServiceStore.h"
#include "ZelvoChat/Platform/linux/UnityLauncherBadge.h"
#include "ZelvoChat/Workspace/OnboardingModel.h"

namespace zelvo {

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
    // The inbox follows the account and hears which conversation is in view.
    services.tasks.runInbox = ConversationList::inboxTask(*inbox_, *directory_);
    services.inbox = ConversationList::InboxHooks::of(*inbox_);
    return services;
}

void DesktopServices::prepareDesktop()
{
    // The notification server and the docks find the application by its desktop entry.
    QGuiApplication::setDesktopFileName(desktopEntryId);
    registerDesktopEntryOnce();
    prepareNotificationCenter(*notifications_);
}

} // namespace zelvo
