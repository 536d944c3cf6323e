#pragma once

// The long-lived objects of one run of the application on the Linux desktop, made in start-up
// order: the secret store of the profile, the settings, the account directory (with its relay
// event stream), the desktop's notification centre, launcher badge and sounds, the download
// folder and the inbox model (which hands the application's shared attachment prefetcher its
// jobs); then the account-level tasks, inbox hooks and workspace services the workspace root runs
// with them.

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Updates/SoftwareUpdates.h"
#include "ZelvoChat/Workspace/ParlumeApp.h"

namespace parlume {
class ContinuousClock;
class SettingsStore;
} // namespace parlume

namespace zelvo {

class AttachmentDownloads;
class InboxNotifications;
class LauncherBadge;
class NotificationCenter;
class SoundPlayer;
class SystemActivity;
class CallSoundOutput;
class FileChooser;
class MediaRoomClient;
class SoundSlots;
class AccountSoundSettings;
class ConversationSoundSettings;
class VideoCallModel;
class CameraPermission;
class CameraSource;
class CallbackDirectory;
class ConversationDirectory;

class DesktopServices {
public:
    // What the objects run over. Each part left empty is the desktop's own: the profile's secret
    // store over the Secret Service (SecretServiceStore::setProfile chooses it first), then what
    // the directory takes when none is given (the application's settings, histories in the user's
    // data folder, the machine's clock and date), the freedesktop notification server, the
    // launcher entry and the sound output. The tests hand in-memory parts and keep everything else
    // as the application makes it.
    struct Environment {
        // Its settings, clock and date are the inbox's and the workspace root's too.
        DirectoryContext::Environment directory;
        NotificationCenter* notifications = nullptr;
        LauncherBadge* badge = nullptr;
        SoundPlayer* player = nullptr;
        // Where the ringtone, the ringback and the end of a call play.
        CallSoundOutput* callSounds = nullptr;
        // The desktop's file chooser (its portal), which every chooser of several files asks.
        FileChooser* fileChooser = nullptr;
        // Where calls meet: the media server's client on the machine's devices when none.
        MediaRoomClient* media = nullptr;
        // The settings panes of the running desktop when none.
        SystemSettings* systemSettings = nullptr;
        // What keeps the machine awake during a call: the desktop's inhibitors when none.
        SystemActivity* activity = nullptr;
        // Whether a call may go on with the camera: the desktop's answer when none.
        CameraPermission* cameraPermission = nullptr;
        // The cameras a call may capture: the machine's when none.
        CameraSource* camera = nullptr;
        // The assistant service's https origin (the build's when none; empty: no assistant) and
        // the operator's relay, the only one whose accounts may ask it (the build's when none).
        std::optional<QString> assistantOrigin;
        std::optional<QString> defaultRelay;
        // The update feed and release keys (the build's when none), where builds install, this
        // copy's program (the running one when empty) and what relaunches it (the desktop's).
        struct Updates {
            QString feed;
            QList<QByteArray> releaseKeys;
            QString prefix;
            QString program;
            UpdateRelauncher* relauncher = nullptr;
        };
        std::optional<Updates> updates;
    };

    DesktopServices();
    explicit DesktopServices(Environment environment);
    ~DesktopServices();
    DesktopServices(const DesktopServices&) = delete;
    DesktopServices& operator=(const DesktopServices&) = delete;

    // What the application object works with: these objects, the tasks, hooks and services below,
    // and the relay the onboarding offers (ZELVOCHAT_RELAY, else the loopback relay).
    ParlumeApp::Services services();
    // Registers the desktop entry once, for the profile this process runs (the default one when
    // empty), makes the notification listener follow the centre and starts the daily check of the
    // default browser. Runs on its own; never fails.
    void prepareDesktop(const QString& profile = {});

    // At quit, before the objects go: lets the writes that still wait their turn in the account's
    // history run, for at most `bound` on the machine's clock. Going with the history, they would
    // be lost, and what came in just before the quit would be missing on the next start.
    void finishHistoryWrites(std::chrono::milliseconds bound);

    ConversationDirectory& directory() { return *directory_; }
    InboxNotifications& inbox() { return *inbox_; }
    NotificationCenter& notifications() { return *notifications_; }
    AttachmentDownloads& downloads() { return *downloads_; }
    AccountSoundSettings& accountSounds() { return *accountSounds_; }
    ConversationSoundSettings& conversationSounds() { return *conversationSounds_; }

private:
    void makeUpdates();

    Environment environment_;
    // The desktop's own parts, made where the environment gives none.
    std::unique_ptr<SecretStore> ownSecrets_;
    std::unique_ptr<NotificationCenter> ownNotifications_;
    std::unique_ptr<LauncherBadge> ownBadge_;
    std::unique_ptr<SystemActivity> ownActivity_;
    std::unique_ptr<SoundPlayer> ownPlayer_;
    std::unique_ptr<CallSoundOutput> ownCallSounds_;
    std::unique_ptr<FileChooser> ownFileChooser_;
    std::unique_ptr<SystemSettings> ownSystemSettings_;
    ProcessRelauncher ownRelauncher_;
    std::unique_ptr<SoftwareUpdates> updates_;

    parlume::SettingsStore* settings_ = nullptr;
    NotificationCenter* notifications_ = nullptr;
    std::unique_ptr<ConversationDirectory> directory_;
    std::unique_ptr<VideoCallModel> video_;
    std::unique_ptr<SoundSlots> sounds_;
    // The account's chosen sounds, kept alike on its devices by the workspace's sound task.
    std::unique_ptr<AccountSoundSettings> accountSounds_;
    std::unique_ptr<ConversationSoundSettings> conversationSounds_;
    std::unique_ptr<AttachmentDownloads> downloads_;
    std::unique_ptr<InboxNotifications> inbox_;
    // What the shared call-back requests read of this run's directory.
    std::unique_ptr<CallbackDirectory> callbackDirectory_;
    // Cancelled first when the objects go: what the workspace started through them ends with them.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
