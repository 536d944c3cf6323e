#pragma once

// The long-lived objects of one run of the application on the Linux desktop, made in start-up
// order: the secret store of the profile, the settings, the account directory (with its relay
// event stream), the desktop's notification centre, launcher badge and sounds, and the inbox
// model; then the account-level tasks and inbox hooks the workspace root runs with them.

#include <QString>

#include <memory>

#include "ZelvoChat/Workspace/ParlumeApp.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class ConversationDirectory;
class FreedesktopNotificationCenter;
class InboxNotifications;
class ResourceSoundPlayer;
class SecretServiceStore;
class SoundSlots;
class UnityLauncherBadge;
class VideoCallModel;

class DesktopServices {
public:
    // The profile's secret store must already be chosen (SecretServiceStore::setProfile).
    DesktopServices();
    ~DesktopServices();
    DesktopServices(const DesktopServices&) = delete;
    DesktopServices& operator=(const DesktopServices&) = delete;

    // What the application object works with: these objects, the tasks and hooks below, and the
    // relay the onboarding offers (ZELVOCHAT_RELAY, else the loopback relay).
    ParlumeApp::Services services();
    // Registers the desktop entry once and makes the notification listener follow the centre.
    // Runs on its own; never fails.
    void prepareDesktop();

    ConversationDirectory& directory() { return *directory_; }
    InboxNotifications& inbox() { return *inbox_; }

private:
    std::unique_ptr<SecretServiceStore> secrets_;
    parlume::SettingsStore* settings_ = nullptr;
    std::unique_ptr<ConversationDirectory> directory_;
    std::unique_ptr<VideoCallModel> video_;
    std::unique_ptr<FreedesktopNotificationCenter> notifications_;
    std::unique_ptr<UnityLauncherBadge> badge_;
    std::unique_ptr<ResourceSoundPlayer> player_;
    std::unique_ptr<SoundSlots> sounds_;
    std::unique_ptr<InboxNotifications> inbox_;
};

} // namespace zelvo
