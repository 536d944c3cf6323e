#pragma once

// One person's application as it runs: the parts of their device (a settings file, a secret store,
// offline histories, a manual clock), the account directory over them and the application object
// with its workspace root and views. Several run side by side on one loopback relay, one per
// device; a restart makes a new directory and application over the same parts, as a new run of
// the program does.

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Onboarding/OnboardingView.h"
#include "ZelvoChat/Workspace/ParlumeApp.h"
#include "support/InProcessMediaRoomClient.h"
#include "support/OnboardingSteps.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/QuickItems.h"
#include "support/RecordingCallSounds.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace parlume::testing {

class RunningApplication {
public:
    // `device`'s account on the relay with `contacts` (each let in by the relay as well), not started.
    RunningApplication(const TestDevice& device, TestRelay& relay, const std::vector<TestDevice>& contacts = {})
        : device_(device)
    {
        relay.addDevice(device.configuration(relay.address()));
        std::vector<ConversationSettings::Contact> held;
        for (const TestDevice& contact : contacts) {
            relay.addDevice(contact.configuration(relay.address()));
            held.push_back(contact.contact());
        }
        storeAccount(parts.secrets, device.identity, accountOf(device, relay.address(), std::move(held)));
        // Someone who has used the application before: the notification introduction (a sheet that
        // takes the keyboard) was shown in an earlier run.
        parts.store.setValue(QStringLiteral("permissions.introduction.v1"), true);
    }

    ~RunningApplication() { stop(); }

    // The directory, loaded with its offline history open (the conversations' archive included),
    // then the application over it.
    void start()
    {
        startDirectory();
        startApplication();
    }

    // The directory; with `untilLoaded`, given once it has read the account and opened its history.
    void startDirectory(bool untilLoaded = true)
    {
        directory = std::make_unique<zelvo::ConversationDirectory>(parts.environment());
        if (!untilLoaded) return;
        processEventsUntil([&] { return !directory->loading(); });
        openHistory();
    }

    // The offline history of the loaded account, with the archive its conversations keep (the
    // one this device wrote in its former runs).
    std::shared_ptr<zelvo::OfflineHistory> openHistory()
    {
        const auto store =
            std::static_pointer_cast<MemoryOfflineHistory>(runTask(directory->history().openOfflineHistory(true)));
        if (!store) return nullptr;
        if (!store->threadArchive) {
            const RelayConfiguration account = directory->context().settings()->relayConfiguration();
            store->threadArchive =
                zelvo::OfflineHistory::create(account, zelvo::OfflineHistory::keyName(account, device_.identity),
                                              QByteArray(32, 't'), parts.folder.filePath(QStringLiteral("threads")));
        }
        return store->threadArchive;
    }

    void startApplication()
    {
        zelvo::ParlumeApp::Services services{.directory = directory.get(),
                                             .video = &video,
                                             .settings = &parts.store,
                                             .openUrl = [this](const QUrl& url) { openedUrls.push_back(url); }};
        if (watchesCalls)
            services.tasks.watchCalls = zelvo::ConversationList::AccountTasks::callWatchTask(video, *directory);
        app = std::make_unique<zelvo::ParlumeApp>(std::move(services));
    }

    // Ends this run: the application, then the directory; what the parts keep stays.
    void stop()
    {
        app.reset();
        drainEvents(20);
        if (directory) {
            if (const auto& store = directory->history().offlineHistory()) {
                if (const auto archive = store->threads()) processEventsUntil([&] { return !archive->isBusy(); });
            }
        }
        directory.reset();
        drainEvents(20);
    }

    zelvo::ParlumeApp& application() const { return *app; }
    zelvo::ConversationList& root() const { return *app->workspaceRoot(); }
    QQuickWindow* window() const { return app->window(zelvo::ParlumeApp::workspaceWindow); }
    // The view object of the workspace window with this object name (an item, a dialog).
    QObject* view(const char* name) const { return window()->findChild<QObject*>(QString::fromLatin1(name)); }
    QQuickItem* item(const char* name) const { return qobject_cast<QQuickItem*>(view(name)); }

    DirectoryParts parts;
    std::unique_ptr<zelvo::ConversationDirectory> directory;
    // The sounds of its calls, and the call model, on the device's clock.
    RecordingCallSounds callSounds;
    zelvo::VideoCallModel video{zelvo::VideoCallModel::Environment{
        .clock = &parts.clock, .media = &parlume::testing::InProcessMediaRoomClient::shared(), .sounds = &callSounds}};
    // Whether the workspace runs the call watch (set before start()).
    bool watchesCalls = false;
    std::unique_ptr<zelvo::ParlumeApp> app;
    // What the application handed to the browser; a test run never starts one.
    std::vector<QUrl> openedUrls;

private:
    TestDevice device_;
};

// ----- The account of a person ------------------------------------------------------------------

// Registers the pseudonym of an account that has none yet, through the onboarding's form.
inline void choosePseudo(RunningApplication& person, const QString& pseudo)
{
    createAccountThrough(*person.application().onboarding(), pseudo);
}

// `person`'s window, active and open on `peer`, once it shows the line `line`.
inline QQuickWindow* openOn(RunningApplication& person, const QUuid& peer, const QString& line)
{
    QQuickWindow* window = person.window();
    window->requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    zelvo::DirectPaneModel& pane = *person.application().directPane();
    pane.openPeer(peer);
    EXPECT_TRUE(processEventsUntil([&] { return pane.messages().contains(line); }))
        << pane.messages().join(u'\n').toStdString();
    return window;
}

} // namespace parlume::testing
