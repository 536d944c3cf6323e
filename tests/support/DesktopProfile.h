#pragma once

// One profile of the application as it runs on the desktop, over the in-memory parts of one
// installation: the objects DesktopServices makes (directory, inbox, prefetcher and download
// folder, the workspace root's tasks, hooks and services) and the application object over them
// (workspace root, windows, view-models), exactly as the entry point composes them. Tests act on
// it as the user does and read what the running application shows.

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QQuickWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Friends/FriendsClient.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "ParlumeCore/Security/ConversationSecurity.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Calls/CameraPermission.h"
#include "ZelvoChat/Calls/CameraPreview.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Platform/linux/GStreamerAudioCapture.h"
#include "ZelvoChat/Workspace/DesktopServices.h"
#include "ZelvoChat/Workspace/ParlumeApp.h"
#include "relay/FriendsRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/InProcessMediaRoomClient.h"
#include "support/MemoryFileChooser.h"
#include "support/MemoryNotificationCenter.h"
#include "support/RecordingCallSounds.h"
#include "support/RelayAccountSeeding.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

namespace parlume::testing {

// Alice and Bob let in by `relay` (which the devices reach at `address`), each enrolled under a
// pseudonym, and friends: the two ends of a conversation the running applications can open.
inline void enrolAsFriends(Relay& relay, const QString& address, const TestDevice& alice, const TestDevice& bob)
{
    RelayAccountSeeding(relay).addDevice(alice.configuration(address));
    RelayAccountSeeding(relay).addDevice(bob.configuration(address));
    runTask(FriendsClient(alice.configuration(address)).registerPseudo(QStringLiteral("alice_a"), alice.key()));
    runTask(FriendsClient(bob.configuration(address)).registerPseudo(QStringLiteral("bob_b"), bob.key()));
    RelaySeeding(relay).befriend(alice.id, bob.id);
}

// The desktop's own parts a profile's application makes, as the program does, in place of the
// in-memory ones that record what it asks: the notification centre on the session bus (which plays
// the posted notification's sound itself), and the slots' sounds and call sounds on the sound
// server.
struct OwnDesktopParts {
    bool notifications = false;
    bool sounds = false;
};

// The desktop's answer when a call asks for the camera: yes, unless the test says no.
struct AnsweringCameraPermission : zelvo::CameraPermission {
    bool granted = true;
    int asked = 0;
    QCoro::Task<bool> requestAccess() override
    {
        ++asked;
        co_return granted;
    }
};

// The outside services a profile's application is built to reach, in place of the build's: the
// assistant's origin and the operator's relay whose accounts may ask it.
struct OutsideServices {
    std::optional<QString> assistantOrigin;
    std::optional<QString> defaultRelay;
    // The cameras a call may capture: the machine's when none.
    zelvo::CameraSource* camera = nullptr;
    // The update feed, release keys, install prefix, program and relauncher: the build's when none.
    std::optional<zelvo::DesktopServices::Environment::Updates> updates;
    // The desktop's password prompt of the web-vault approval (polkit when none) and the launch
    // arguments it reads (the test program's when none).
    zelvo::OwnerPresence* presence = nullptr;
    std::optional<QStringList> arguments;
};

class DesktopProfile : public DirectoryParts {
public:
    // `device`'s installation, with `settings` stored as its account (only its key without them).
    // It runs on `clock` (the profiles of one test share one), and its date follows that clock from
    // `start` (the relay's date, so that send times and expiries agree).
    // `applicationActive`, when given, answers in place of the desktop whether the application is
    // in front (the test then reports the changes to the workspace root itself). `notifications`,
    // when given, is the desktop's notification centre in place of the in-memory one. Its calls meet
    // in `media`, the in-process room of this test's profiles when none. Without `untilLoaded` the
    // application object follows at once, as in the program, while the account is still being read
    // (the store answers from the event loop). `own` names the desktop parts it makes itself.
    DesktopProfile(const TestDevice& device, const std::optional<ConversationSettings>& settings, ManualClock& clock,
                   QDateTime start, std::function<bool()> applicationActive = {},
                   zelvo::NotificationCenter* notifications = nullptr, zelvo::MediaRoomClient* media = nullptr,
                   bool untilLoaded = true, OwnDesktopParts own = {}, OutsideServices outside = {})
        : sharedClock_(clock), startInstant_(clock.now()), start_(std::move(start))
    {
        storeAccount(secrets, device.identity, settings);
        // As the desktop's store does over its bus: the account is read after the start.
        secrets.readsLater = !untilLoaded;
        // The permission introduction was shown on an earlier run: no sheet covers the workspace.
        store.setValue(QStringLiteral("permissions.introduction.v1"), true);
        services_ = std::make_unique<zelvo::DesktopServices>(zelvo::DesktopServices::Environment{
            .directory = directoryEnvironment(secrets, store, &histories, &sharedClock_, [this] { return date(); }),
            .notifications = own.notifications ? nullptr
                             : notifications   ? notifications
                                               : &center,
            .badge = &badge,
            .player = own.sounds ? nullptr : &player,
            .callSounds = own.sounds ? nullptr : &callSounds,
            .fileChooser = &fileChooser,
            .media = media ? media : &InProcessMediaRoomClient::shared(),
            .cameraPermission = &cameraPermission,
            .camera = outside.camera,
            .assistantOrigin = std::move(outside.assistantOrigin),
            .defaultRelay = std::move(outside.defaultRelay),
            .updates = std::move(outside.updates),
        });
        if (untilLoaded) processEventsUntil([&] { return !services_->directory().loading(); });
        zelvo::ParlumeApp::Services services = services_->services();
        services.applicationActive = std::move(applicationActive);
        services.workspace.advisoryCatalog = &advisoryCatalog;
        // Recorded speech in place of a microphone.
        services.audio = &microphone_;
        services.webVault.presence = outside.presence;
        services.webVaultArguments = std::move(outside.arguments);
        app_ = std::make_unique<zelvo::ParlumeApp>(std::move(services));
    }

    // The application goes first, then what it ran over; their cancelled tasks end on the event loop.
    ~DesktopProfile()
    {
        app_.reset();
        services_.reset();
        // Idle connections kept for reuse would stay open on the relay, counted against the connections
        // it allows one address, until they time out.
        closeIdleRelayConnections();
        drainEvents(20);
    }

    QDateTime date() const
    {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(sharedClock_.now() - startInstant_);
        return start_.addMSecs(elapsed.count());
    }

    zelvo::ParlumeApp& app() const { return *app_; }
    zelvo::ConversationList& root() const { return *app_->workspaceRoot(); }
    zelvo::DesktopServices& services() const { return *services_; }
    zelvo::ConversationDirectory& directory() const { return services_->directory(); }
    zelvo::InboxNotifications& inbox() const { return services_->inbox(); }
    zelvo::AttachmentDownloads& downloads() const { return services_->downloads(); }
    QQuickWindow& window() const { return *app_->window(zelvo::ParlumeApp::workspaceWindow); }

    MemoryNotificationCenter center;
    MemoryLauncherBadge badge;
    MemorySoundPlayer player;
    RecordingCallSounds callSounds;
    MemoryFileChooser fileChooser;
    AnsweringCameraPermission cameraPermission;
    // What the security levels rate systems against. The machine's own system must not decide
    // what a test reads: a catalogue that rates no system, unless a test sets its own.
    std::optional<parlume::ConversationSecurity::Catalog> advisoryCatalog = parlume::ConversationSecurity::Catalog{};

private:
    ManualClock& sharedClock_;
    ManualClock::Instant startInstant_;
    QDateTime start_;
    zelvo::GStreamerAudioCapture microphone_{
        QStringLiteral("filesrc location=\"" ZELVO_TESTDATA_DIR "/Voice/voix.wav\" ! wavparse")};
    std::unique_ptr<zelvo::DesktopServices> services_;
    std::unique_ptr<zelvo::ParlumeApp> app_;
};

} // namespace parlume::testing
