// The application as the entry point composes it (DesktopServices, then the application object
// and its workspace root), over in-memory desktop parts, with Bob's profile on the loopback relay
// and Alice writing to him: what the models do on their own must reach the running application.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QTemporaryDir>

#include "ParlumeCore/Account/AccountSoundsClient.h"
#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/AttachmentPrefetcher.h"
#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Composer/ChatComposerBarModel.h"
#include "ZelvoChat/Composer/ComposerSpelling.h"
#include "ZelvoChat/Composer/SpellService.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Directory/OfflineHistoryStore.h"
#include "ZelvoChat/Notifications/ForegroundNotifications.h"
#include "ZelvoChat/Preferences/DeviceSetupEntries.h"
#include "ZelvoChat/Preferences/PreferencesModel.h"
#include "ZelvoChat/Reports/LocalAssistantView.h"
#include "ZelvoChat/Setup/SetupView.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"
#include "ZelvoChat/Sounds/ConversationSoundSettings.h"
#include "ZelvoChat/Sounds/SoundSettingsModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/SidebarConversationListModel.h"
#include "ZelvoChat/Workspace/WorkspaceContent.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "relay/ReportRoutes.h"
#include "support/LoopbackWebServer.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/MemoryOfflineHistory.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTest>

using namespace std::chrono_literals;
using namespace parlume;
using namespace parlume::testing;
using zelvo::InboxDecisions;

namespace {

QCoro::Task<AttachmentBytes> fetchedBytes(QByteArray body)
{
    co_return AttachmentBytes(std::move(body));
}

class DesktopServicesTest : public ::testing::Test {
protected:
    DesktopServicesTest() { enrolAsFriends(relay, relay.address(), a, b); }

    // Bob's application with Alice among his contacts, its event stream up and its inbox caught up.
    DesktopProfile& startBob(std::function<bool()> applicationActive = {})
    {
        bobs = std::make_unique<DesktopProfile>(b, accountOf(b, relay.address(), {a.contact()}), clock,
                                                QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC),
                                                std::move(applicationActive));
        // Whatever the hour of the machine, no quiet hours hold notifications and wizz back.
        bobs->store.setValue(NotificationQuietHours::enabledKey, false);
        EXPECT_TRUE(processEventsUntil([&] {
            return bobs->directory().context().relayEvents().connected() &&
                   bobs->inbox().unreadState().state().has_value() &&
                   bobs->directory().context().relayEvents().waiterCount() > 0;
        })) << "Bob's application never caught up with the relay";
        return *bobs;
    }

    QUuid aliceSends(const MessageEnvelope& envelope, DirectSendOptions options = {})
    {
        runTask(RelayClient(a.configurationWith(b, relay.address()), clock).send(envelope, options));
        return envelope.id;
    }
    QUuid aliceWrites(const QString& text) { return aliceSends(a.text(b, text)); }

    // The transcript acknowledges what stayed on screen a moment: the frames are drawn and the
    // clock runs while Bob looks.
    bool whileReading(const std::function<bool()>& condition)
    {
        return processEventsUntil([&] {
            (void)bobs->window().grabWindow();
            clock.advance(50ms);
            return condition();
        });
    }

    // Bob's window in front with the focus, or behind every other window.
    void focusBob(bool focused)
    {
        QQuickWindow& window = bobs->window();
        if (focused) {
            window.show();
            window.requestActivate();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        } else {
            window.hide();
            ASSERT_FALSE(bobs->root().workspaceFocus().isFocused());
        }
    }

    // The key the relay signs the assistant's tokens with, which the stand-in service checks.
    static inline const std::string assistantKey = "the relay's key for the assistant service";
    static Relay::Options relayOptions()
    {
        Relay::Options options;
        options.assistantKey = assistantKey;
        return options;
    }

    const TestDevice a = alice();
    const TestDevice b = parlume::testing::bob();
    QTemporaryDir folder;
    TestRelay relay{relayOptions()};
    ManualClock clock;
    // After the relay: the application's connections end before the relay stops.
    std::unique_ptr<DesktopProfile> bobs;
};

// The window is shown once it knows what to show, as the program starts it (the application object
// right after the services, the account still being read): a configured account's first frame is
// the workspace with its list, never the onboarding; a device without one sees the onboarding.
TEST_F(DesktopServicesTest, TheStoredAccountDecidesTheFirstFrame)
{
    const struct {
        const char* what;
        std::optional<ConversationSettings> account;
        bool workspace;
    } cases[] = {
        {"a configured account", accountOf(b, relay.address(), {a.contact()}), true},
        {"no account yet", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bobs =
            std::make_unique<DesktopProfile>(b, c.account, clock, QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC),
                                             std::function<bool()>{}, nullptr, nullptr, false);
        QQuickWindow& window = bobs->window();
        ASSERT_TRUE(bobs->directory().loading());
        EXPECT_FALSE(window.isVisible()) << "shown before the account was read";
        struct Frame {
            bool onboarding = false;
            bool workspace = false;
            int rows = 0;
        };
        std::optional<Frame> first;
        const auto shown = [&](const char* name) {
            const auto* item = window.findChild<QQuickItem*>(QString::fromLatin1(name));
            return item && item->isVisible();
        };
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [&] {
                if (!first)
                    first = Frame{shown("onboarding"), shown("workspaceContent"),
                                  bobs->app().workspace()->layout()->sidebar()->rowCount()};
            },
            Qt::DirectConnection);
        ASSERT_TRUE(processEventsUntil([&] { return first.has_value(); })) << "no frame was drawn";
        EXPECT_EQ(first->workspace, c.workspace);
        EXPECT_EQ(first->onboarding, !c.workspace);
        EXPECT_EQ(first->rows, c.workspace ? 1 : 0);
        bobs.reset();
    }
}

// The spelling dictionaries, some 20 MB, load once a conversation opens, not while the window shows
// only the list.
TEST_F(DesktopServicesTest, TheDictionariesLoadWithTheFirstConversation)
{
    DesktopProfile& profile = startBob();
    zelvo::SpellService& spell = *profile.app().directPane()->composer()->spelling()->service();
    drainEvents(20);
    EXPECT_FALSE(spell.ready()) << "loaded before any conversation opened";
    profile.app().directPane()->openPeer(a.id);
    EXPECT_TRUE(processEventsUntil([&] { return spell.ready(); }));
}

TEST_F(DesktopServicesTest, AReceivedWizzShakesTheWorkspaceAndShowsItsConversation)
{
    DesktopProfile& profile = startBob();
    const int before = profile.root().wizzShake();
    MessageEnvelope::TextOptions options;
    aliceSends(MessageEnvelope::fromTextContent(MessageContent::wizzText(), a.id, a.identity, b.id, b.key(), options),
               {.lifetime = MessageLifetime::oneMinute, .wizz = true});

    ASSERT_TRUE(processEventsUntil([&] { return profile.root().wizzShake() > before; }))
        << "the wizz never reached the workspace";
    EXPECT_EQ(profile.root().selection(), a.id);
    EXPECT_EQ(profile.player.played, QStringList{QStringLiteral("wizz")});
}

TEST_F(DesktopServicesTest, TheInAppNoticeShowsOverTheWorkspaceAndOpensItsConversation)
{
    DesktopProfile& profile = startBob();
    focusBob(true);
    const QUuid message = aliceWrites(QStringLiteral("Tu es là ?"));

    const zelvo::WorkspaceModel& window = *profile.app().workspace();
    ASSERT_TRUE(processEventsUntil([&] { return window.showsMessageNotice(); }))
        << "the inbox's notice never reached the workspace";
    EXPECT_EQ(profile.root().notice().currentNotice()->id, message);
    EXPECT_EQ(window.messageNoticeText(), QStringLiteral("Tu es là ?"));
    auto* banner = profile.window().findChild<QQuickItem*>(QStringLiteral("messageNotice"));
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisible());

    profile.app().workspace()->openMessageNotice();
    EXPECT_EQ(profile.root().selection(), a.id);
    EXPECT_FALSE(window.showsMessageNotice());
    EXPECT_FALSE(profile.inbox().decisions().messageNotice());
}

// Unread counts and the launcher badge fall once the conversation shows with the window focused
// and its transcript has shown the messages a moment, the sender gets the read receipts, and what
// comes while it shows is read once it has shown.
TEST_F(DesktopServicesTest, AConversationShownIsMarkedReadAndTheBadgeFalls)
{
    DesktopProfile& profile = startBob();
    focusBob(true);
    aliceWrites(QStringLiteral("Un"));
    aliceWrites(QStringLiteral("Deux"));
    ASSERT_TRUE(processEventsUntil([&] { return profile.inbox().totalUnread() == 2; }));
    EXPECT_EQ(profile.badge.current(), 2);

    profile.app().directPane()->openContact(0);
    ASSERT_EQ(profile.root().selection(), a.id);
    ASSERT_TRUE(whileReading([&] { return profile.inbox().totalUnread() == 0; }))
        << "the conversation on screen stays unread";
    EXPECT_EQ(profile.badge.current(), 0);
    // What Alice learns of Bob's reading.
    const auto readReceipts = [&] {
        return runTask(RelayClient(a.configurationWith(b, relay.address()), clock).receipts(0, true)).size();
    };
    EXPECT_EQ(readReceipts(), 2u);

    aliceWrites(QStringLiteral("Trois"));
    ASSERT_TRUE(whileReading([&] { return readReceipts() == 3u; }));
    EXPECT_TRUE(whileReading([&] { return profile.inbox().totalUnread() == 0; }));

    // Behind other windows the conversation is not being read.
    focusBob(false);
    aliceWrites(QStringLiteral("Quatre"));
    ASSERT_TRUE(processEventsUntil([&] { return profile.inbox().totalUnread() == 1; }));
    drainEvents();
    EXPECT_EQ(readReceipts(), 3u);
}

// Alice takes a message back while Bob's read acknowledgement of it is on its way: the relay takes
// the reads of the messages it still holds for Bob, and the sidebar's unread mark goes. The
// paperclip's file chooser, open over the conversation, holds the reads back until it closes.
TEST_F(DesktopServicesTest, TheUnreadMarkGoesPastATakenBackMessageAndAfterTheFileChooser)
{
    DesktopProfile& profile = startBob();
    focusBob(true);
    aliceWrites(QStringLiteral("Un"));
    aliceWrites(QStringLiteral("Deux"));
    const QUuid taken = aliceWrites(QStringLiteral("Trois"));
    const zelvo::SidebarConversationListModel& sidebar = *profile.app().workspace()->layout()->sidebar();
    const auto unreadMark = [&] {
        return sidebar.rowCount() == 1
                   ? sidebar.index(0).data(zelvo::SidebarConversationListModel::UnreadRole).toLongLong()
                   : -1;
    };
    ASSERT_TRUE(processEventsUntil([&] { return unreadMark() == 3; }));

    // The first acknowledgement finds the relay busy; Alice takes "Trois" back before the next.
    relay.holdNext("POST", "/v1/read-receipt", TestRelay::HoldPoint::unstored);
    profile.app().directPane()->openContact(0);
    ASSERT_TRUE(whileReading([&] { return relay.heldRequests() == 1; }));
    runTask(RelayClient(a.configurationWith(b, relay.address()), clock).changeMessage(taken));
    relay.release();
    ASSERT_TRUE(whileReading([&] { return unreadMark() == 0; })) << "the conversation stays unread";
    EXPECT_EQ(profile.inbox().totalUnread(), 0);
    EXPECT_EQ(runTask(RelayClient(a.configurationWith(b, relay.address()), clock).receipts(0, true)).size(), 2u);

    // While the paperclip's file chooser covers the conversation, what comes stays unread; it is
    // read once the chooser closes.
    QQuickItem* paperclip = profile.window().findChild<QQuickItem*>(QStringLiteral("attachButton"));
    ASSERT_TRUE(paperclip);
    QObject* chooser = paperclip->findChild<QObject*>(QStringLiteral("composerFilePicker"));
    ASSERT_TRUE(chooser);
    QMetaObject::invokeMethod(paperclip, "clicked");
    ASSERT_TRUE(processEventsUntil([&] { return chooser->property("visible").toBool(); }));
    aliceWrites(QStringLiteral("Quatre"));
    ASSERT_TRUE(processEventsUntil([&] { return unreadMark() == 1; }));
    int frames = 0;
    whileReading([&] { return ++frames == 40 || unreadMark() == 0; });
    EXPECT_EQ(unreadMark(), 1) << "read under the file chooser";
    QMetaObject::invokeMethod(chooser, "reject");
    EXPECT_TRUE(whileReading([&] { return unreadMark() == 0; }));
}

TEST_F(DesktopServicesTest, AttachmentsAreFetchedAheadIntoTheDownloadFolder)
{
    const QString downloads = folder.filePath(QStringLiteral("Téléchargements"));
    ASSERT_TRUE(QDir().mkpath(downloads));
    DesktopProfile& profile = startBob();
    profile.downloads().chooseFolder(downloads);

    const auto file =
        sealed("%PDF compte rendu", QStringLiteral("compte-rendu.pdf"), MessageFile::Kind::document, false);
    const QUuid id = QUuid::createUuid();
    const RelayClient client(a.configurationWith(b, relay.address()), clock);
    runTask(client.uploadAttachmentData(file.body, id));
    aliceSends(MessageEnvelope::fromAttachmentContent(MessageContent::make({}, {.file = file.file}), a.id, a.identity,
                                                      b.id, b.key(), id));

    const QString saved = QDir(downloads).filePath(QStringLiteral("compte-rendu.pdf"));
    ASSERT_TRUE(processEventsUntil([&] { return QFileInfo::exists(saved); })) << "nothing was fetched ahead";
    QFile content(saved);
    ASSERT_TRUE(content.open(QIODevice::ReadOnly));
    EXPECT_EQ(content.readAll(), QByteArray("%PDF compte rendu"));

    // The body fetched stays in the account's image cache, still sealed, for the next opening.
    const auto shelf = parlume::EncryptedImageCache::shared().shelf();
    ASSERT_TRUE(shelf) << "the account was not handed to the image cache";
    QFile cached(*shelf + QLatin1Char('/') + parlume::uuidText(a.id) + QLatin1Char('/') + parlume::uuidText(id));
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly)) << cached.fileName().toStdString();
    EXPECT_EQ(cached.readAll(), file.body);

    // The job went through the application's one prefetcher, now Bob's: the same message offered
    // again is not fetched twice, another of his messages is.
    parlume::AttachmentPrefetcher& prefetcher = parlume::AttachmentPrefetcher::shared();
    const RelayConfiguration bobs = profile.directory().context().settings()->relayConfiguration();
    int loads = 0;
    const auto count = [&loads](CancellationToken) -> QCoro::Task<void> {
        ++loads;
        co_return;
    };
    prefetcher.enqueue(file.file, id, a.id, bobs, count);
    EXPECT_EQ(loads, 0) << "the application's inbox handed its job to another prefetcher";
    prefetcher.enqueue(file.file, QUuid::createUuid(), a.id, bobs, count);
    EXPECT_EQ(loads, 1);
}

// The encrypted image store keeps its expiries on the composition's date and clock, not the
// machine's: a photo that expires an hour after the relay's date is kept (the machine's date may lie
// long after it), and goes once that hour has run on the composition's clock.
TEST_F(DesktopServicesTest, TheEncryptedImageStoreKeepsTimeOnTheCompositionsClock)
{
    DesktopProfile& profile = startBob();
    EncryptedImageCache& images = EncryptedImageCache::shared();
    ASSERT_TRUE(images.shelf()) << "the account was not handed to the image cache";
    const auto photo = sealed("photo qui expire", QStringLiteral("photo.jpg"), MessageFile::Kind::image, false);
    const QUuid id = QUuid::createUuid();
    const QDateTime expires = QDateTime::fromSecsSinceEpoch(relay.now() + 3600, Qt::UTC);
    const QString account =
        EncryptedImageCache::Account(profile.directory().context().settings()->relayConfiguration()).name;
    const EncryptedImageCache::Fetch fetch = [body = photo.body] { return fetchedBytes(body); };
    const AttachmentBytes opened = runTask(images.cachedFile(photo.file, a.id, id, account, expires, fetch, false));
    EXPECT_EQ(opened.read(0, opened.size()), QByteArray("photo qui expire"));
    const QFileInfo cached(*images.shelf() + QLatin1Char('/') + uuidText(a.id) + QLatin1Char('/') + uuidText(id));
    EXPECT_TRUE(QFileInfo::exists(cached.filePath())) << "a photo that expires in an hour was not kept";

    clock.advance(59min);
    drainEvents();
    EXPECT_TRUE(QFileInfo::exists(cached.filePath())) << "the photo went before its expiry";
    clock.advance(2min);
    EXPECT_TRUE(processEventsUntil([&] { return !QFileInfo::exists(cached.filePath()); }))
        << "the photo stayed past its expiry on the composition's clock";
}

TEST_F(DesktopServicesTest, RemovingAConversationGoesThroughTheDirectory)
{
    DesktopProfile& profile = startBob();
    aliceWrites(QStringLiteral("À effacer"));
    ASSERT_TRUE(processEventsUntil([&] { return profile.inbox().totalUnread() == 1; }));
    profile.root().setSelection(a.id);

    profile.root().navigation().requestRemoval(a.id);
    profile.root().navigation().confirmRemoval(a.id);
    ASSERT_TRUE(processEventsUntil([&] { return !profile.root().navigation().removalInProgress(); }));
    EXPECT_EQ(profile.root().contactError(), std::nullopt);
    EXPECT_TRUE(profile.directory().presentations().presentation(a.id).removedThrough.has_value());
    EXPECT_FALSE(profile.root().selection());
    // What the removed messages counted goes with them.
    EXPECT_EQ(profile.inbox().totalUnread(), 0);
}

// At quit, the writes still waiting their turn in the history run before its objects go, which
// would drop them.
TEST_F(DesktopServicesTest, AQuitFinishesTheWritesWaitingInTheHistory)
{
    DesktopProfile& profile = startBob();
    // The profile's history in memory, with an archive of threads on disk as the application's.
    auto* memory = dynamic_cast<MemoryOfflineHistory*>(profile.directory().history().offlineHistory().get());
    ASSERT_TRUE(memory);
    memory->threadArchive =
        zelvo::OfflineHistory::create({}, QStringLiteral("quit-test"), QByteArray(32, 'k'), folder.path());
    const std::shared_ptr<zelvo::OfflineHistory> history = profile.directory().history().offlineHistory()->threads();
    std::vector<QUuid> peers;
    std::vector<Started<bool>> writes;
    for (int i = 0; i < 4; ++i) {
        peers.push_back(QUuid::createUuid());
        writes.emplace_back(history->writeOutbox(
            peers.back(), zelvo::ConversationOutbox{.envelope = b.text(a, QStringLiteral("Envoi %1").arg(i))}));
    }
    ASSERT_TRUE(history->isBusy());

    profile.services().finishHistoryWrites(60s);
    for (const Started<bool>& write : writes)
        EXPECT_TRUE(write.done() && !write.state->error);
    std::vector<QUuid> stored = runTask(history->outboxPeers());
    std::sort(stored.begin(), stored.end());
    std::sort(peers.begin(), peers.end());
    EXPECT_EQ(stored, peers);
}

// The preferences' switch withdraws the notifications that show a sender and a text; posted in
// front, a notification follows the application's presentation rule.
TEST_F(DesktopServicesTest, SwitchingPreviewsOffWithdrawsWhatTheDesktopShows)
{
    DesktopProfile& profile = startBob();
    focusBob(false);
    const QUuid message = aliceWrites(QStringLiteral("Un secret"));
    const QString identifier = message.toString(QUuid::WithoutBraces).toUpper();
    ASSERT_TRUE(processEventsUntil([&] { return !profile.center.shown.isEmpty(); }));
    ASSERT_EQ(profile.center.shown.front().identifier, identifier);

    profile.app().workspace()->layout()->preferences()->setShowMessagePreview(false);
    ASSERT_TRUE(processEventsUntil([&] { return profile.center.shown.isEmpty(); }))
        << "the notification still shows the text";
    EXPECT_TRUE(profile.center.removedDelivered.contains(identifier));

    zelvo::NotificationRequest quiet;
    quiet.userInfo.insert(InboxDecisions::quietHoursInfoKey, true);
    EXPECT_EQ(profile.center.presentationInFront(quiet),
              (zelvo::PresentationOptions{.banner = false, .list = true, .sound = false}));
    EXPECT_EQ(profile.center.presentationInFront(zelvo::NotificationRequest{}), zelvo::PresentationOptions{});
}

// A click on a notification while the application is behind others brings its window forward with
// the desktop's token, and the conversation opens in it once the application is in front.
TEST_F(DesktopServicesTest, AClickOnANotificationBringsTheWindowForward)
{
    bool inFront = false;
    DesktopProfile& profile = startBob([&] { return inFront; });
    focusBob(false);
    const QUuid message = aliceWrites(QStringLiteral("Viens voir"));
    const QString identifier = message.toString(QUuid::WithoutBraces).toUpper();
    ASSERT_TRUE(processEventsUntil([&] { return !profile.center.shown.isEmpty(); }));

    profile.center.respond(identifier, zelvo::NotificationResponse::defaultAction, "jeton-d-activation");
    ASSERT_TRUE(QTest::qWaitForWindowActive(&profile.window())) << "the window stayed away";
    // The token served its one activation and went.
    EXPECT_TRUE(qgetenv("XDG_ACTIVATION_TOKEN").isEmpty());
    // The desktop now reports the application in front: the conversation opens.
    inFront = true;
    profile.root().activity().applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(processEventsUntil([&] { return profile.root().selection() == a.id; }));

    // Minimised, the window comes back the same way.
    profile.window().showMinimized();
    ASSERT_TRUE(processEventsUntil([&] { return !profile.root().workspaceFocus().isFocused(); }));
    profile.center.respond(identifier);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&profile.window()));
    EXPECT_NE(profile.window().windowState(), Qt::WindowMinimized);
}

// The relay set-up form and the problem report form open from the running window.
TEST_F(DesktopServicesTest, TheRelaySetupAndTheBugReportSheetOpenFromTheWindow)
{
    DesktopProfile& profile = startBob();
    profile.app().openPreferences();
    ASSERT_TRUE(processEventsUntil([&] { return click(&profile.window(), QStringLiteral("À propos")); }));
    QQuickItem* button = nullptr;
    ASSERT_TRUE(processEventsUntil(
        [&] { return (button = profile.window().findChild<QQuickItem*>(QStringLiteral("relaySetupButton"))); }));
    ASSERT_TRUE(processEventsUntil([&] { return button->isVisible(); }));
    QMetaObject::invokeMethod(button, "clicked");

    zelvo::PreferencesModel& preferences = *profile.app().workspace()->layout()->preferences();
    zelvo::SetupView* form = preferences.deviceSetup()->relaySetup();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->title(), QStringLiteral("Réglages de cet appareil"));
    EXPECT_EQ(form->address(), relay.address());
    EXPECT_EQ(form->deviceID(), profile.directory().context().settings()->relayConfiguration().deviceID);
    ASSERT_TRUE(processEventsUntil([&] {
        auto* sheet = profile.window().findChild<QObject*>(QStringLiteral("relaySetup"));
        return sheet && sheet->property("visible").toBool();
    }));

    // A refused save keeps the form with the reason; another address saved closes it.
    form->setAddress(QStringLiteral("http://relais.example"));
    EXPECT_FALSE(runTask(form->save()));
    EXPECT_FALSE(form->error().isEmpty());
    form->setAddress(QStringLiteral(" ") + relay.address() + QStringLiteral("\n"));
    EXPECT_TRUE(runTask(form->save())) << form->error().toStdString();
    ASSERT_TRUE(processEventsUntil([&] { return !preferences.deviceSetup()->relaySetup(); }));

    profile.app().openBugReport();
    QObject* report = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        report = profile.window().findChild<QObject*>(QStringLiteral("bugReportForm"));
        return report && report->property("visible").toBool();
    }));
    profile.app().workspace()->closeBugReport();
    EXPECT_FALSE(profile.app().showBugReport());
    EXPECT_TRUE(processEventsUntil([&] { return !profile.app().workspace()->bugReport(); }));
    EXPECT_FALSE(profile.window().findChild<QObject*>(QStringLiteral("bugReportForm")) &&
                 profile.window().findChild<QObject*>(QStringLiteral("bugReportForm"))->property("visible").toBool());
}

// The sound page of the preferences, in the real window: a sound picked in a row's menu is the
// account's record on the relay, which its other devices read, and Bob's own sound settings hold it.
TEST_F(DesktopServicesTest, ASoundPickedOnThePreferencesPageIsTheAccountsOnTheRelay)
{
    DesktopProfile& profile = startBob();
    zelvo::AccountSoundSettings& sounds = profile.services().accountSounds();
    ASSERT_TRUE(processEventsUntil([&] { return sounds.hasClient() && sounds.passes() > 0; }));
    profile.app().openPreferences();
    profile.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&profile.window()));
    ASSERT_TRUE(processEventsUntil([&] { return click(&profile.window(), QStringLiteral("ZelvoBeat")); }));

    QQuickItem* categories = nullptr;
    ASSERT_TRUE(processEventsUntil(
        [&] { return (categories = profile.window().findChild<QQuickItem*>(QStringLiteral("soundCategories"))); }));
    ASSERT_TRUE(processEventsUntil([&] { return categories->isVisible(); }));
    categories->setProperty("currentIndex", 1);
    QQuickItem* menu = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        const auto shown = drawnNamed(profile.window(), QStringLiteral("menu-sent"));
        menu = shown.empty() ? nullptr : shown.front();
        return menu != nullptr;
    }));
    const int drop = int(menu->property("model").toStringList().indexOf(QStringLiteral("Goutte")));
    ASSERT_GE(drop, 0);
    QMetaObject::invokeMethod(menu, "activated", Q_ARG(int, drop));
    ASSERT_TRUE(processEventsUntil([&] { return sounds.choice(zelvo::SoundSlot::sent) == "message-drop.wav"; }));

    // Another device of Bob's account reads the same record.
    const AccountSoundsClient other(profile.directory().context().settings()->relayConfiguration(), b.identity);
    EXPECT_EQ(runTask(other.load<zelvo::SoundChoice>(QStringLiteral("sent.tone"))).choice, "message-drop.wav");
}

// The microphone's noise reduction chosen in the calls pane of the preferences, in the real
// window: the call model takes the level (a running call's microphone with it) and keeps it for the
// next start.
TEST_F(DesktopServicesTest, TheNoiseReductionPickedOnThePreferencesPageIsTheCallsAndStored)
{
    DesktopProfile& profile = startBob();
    profile.app().openPreferences();
    ASSERT_TRUE(processEventsUntil([&] { return click(&profile.window(), QStringLiteral("Paramètres des appels")); }));
    QQuickItem* picker = nullptr;
    ASSERT_TRUE(processEventsUntil(
        [&] { return (picker = profile.window().findChild<QQuickItem*>(QStringLiteral("noiseReductionPicker"))); }));
    ASSERT_TRUE(processEventsUntil([&] { return picker->isVisible(); }));
    EXPECT_EQ(picker->property("model").toStringList(),
              (QStringList{QStringLiteral("Sans"), QStringLiteral("Faible"), QStringLiteral("Normal"),
                           QStringLiteral("Élevé")}));
    EXPECT_EQ(picker->property("currentIndex").toInt(), 2) << "normal when nothing is stored";
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 3));
    zelvo::CallCapture& capture = profile.root().context().video.capture();
    ASSERT_TRUE(processEventsUntil([&] { return capture.noiseReduction() == zelvo::MicrophoneNoiseReduction::high; }));
    EXPECT_EQ(profile.store.value(zelvo::VideoCallModel::noiseReductionKey, QString()), QStringLiteral("high"));
    EXPECT_EQ(picker->property("currentIndex").toInt(), 3);
    // Another change of the level, from elsewhere, shows on the picker.
    capture.setNoiseReduction(zelvo::MicrophoneNoiseReduction::off);
    EXPECT_TRUE(processEventsUntil([&] { return picker->property("currentIndex").toInt() == 0; }));
}

} // namespace

// "ZelvoBeat en solo" in the settings of the conversation with Alice, in the real window (the sheet
// of « Notifications et sons »): a sound
// picked for her messages is the conversation's record on the relay and the picker shows it.
TEST_F(DesktopServicesTest, AConversationsOwnMessageSoundIsPickedInItsSettings)
{
    DesktopProfile& profile = startBob();
    zelvo::AccountSoundSettings& sounds = profile.services().accountSounds();
    zelvo::ConversationSoundSettings& conversations = profile.services().conversationSounds();
    ASSERT_TRUE(processEventsUntil([&] { return sounds.hasClient() && sounds.passes() > 0; }));
    profile.app().directPane()->openPeer(a.id);
    profile.root().panels().showPanel(
        zelvo::ConversationList::ChatPanel{zelvo::ConversationList::ChatPanel::Kind::settings, a.id});
    profile.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&profile.window()));
    // The sounds are in the sheet of « Notifications et sons ».
    QQuickItem* row = nullptr;
    ASSERT_TRUE(
        processEventsUntil([&] { return (row = drawnOne(profile.window(), QStringLiteral("notificationsRow"))); }));
    QMetaObject::invokeMethod(row, "clicked");

    QQuickItem* menu = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        const auto shown = drawnNamed(profile.window(), QStringLiteral("conversationMessageSound"));
        menu = shown.empty() ? nullptr : shown.front();
        return menu != nullptr;
    }));
    EXPECT_TRUE(shown(&profile.window(), QStringLiteral("ZelvoBeat en solo")));
    const QStringList titles = menu->property("model").toStringList();
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.front(), QStringLiteral("Par défaut de l’app"));
    EXPECT_EQ(titles.back(), QStringLiteral("Silencieux"));
    EXPECT_EQ(menu->property("currentIndex").toInt(), 0);
    const int drop = int(titles.indexOf(QStringLiteral("Goutte")));
    ASSERT_GE(drop, 0);
    QMetaObject::invokeMethod(menu, "activated", Q_ARG(int, drop));
    ASSERT_TRUE(processEventsUntil([&] {
        return conversations.choice(zelvo::SoundSlot::notification, a.id) == "message-drop.wav" &&
               !conversations.working();
    }));
    EXPECT_EQ(menu->property("currentIndex").toInt(), drop);

    const AccountSoundsClient other(profile.directory().context().settings()->relayConfiguration(), b.identity);
    const QString key = zelvo::ConversationSoundSettings::recordKey(zelvo::SoundSlot::notification, a.id);
    EXPECT_EQ(runTask(other.load<QString>(key)), "message-drop.wav");
    EXPECT_TRUE(conversations.notificationSound(a.id).path.has_value());
}

// The same sheet in a group's settings panel: a group's own ring is kept under the group's id,
// the one its rings carry, and reaches the relay like a direct conversation's.
TEST_F(DesktopServicesTest, AGroupsOwnRingIsPickedInItsSettingsPanel)
{
    DesktopProfile& profile = startBob();
    zelvo::AccountSoundSettings& sounds = profile.services().accountSounds();
    zelvo::ConversationSoundSettings& conversations = profile.services().conversationSounds();
    ASSERT_TRUE(processEventsUntil([&] { return sounds.hasClient() && sounds.passes() > 0; }));
    const QUuid group = runTask(profile.directory().groupCommands().createGroup(
        QUuid::createUuid(), QStringLiteral("Les Cousins"), {a.contact()}));
    profile.root().panels().openSettings(group);
    profile.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&profile.window()));
    // As in a direct conversation, the sounds are in the sheet of « Notifications et sons ».
    QQuickItem* row = nullptr;
    ASSERT_TRUE(
        processEventsUntil([&] { return (row = drawnOne(profile.window(), QStringLiteral("notificationsRow"))); }));
    QMetaObject::invokeMethod(row, "clicked");

    QQuickItem* menu = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        const auto shown = drawnNamed(profile.window(), QStringLiteral("conversationCallSound"));
        menu = shown.empty() ? nullptr : shown.front();
        return menu != nullptr;
    }));
    EXPECT_TRUE(shown(&profile.window(), QStringLiteral("ZelvoBeat en solo")));
    EXPECT_TRUE(shown(&profile.window(), QStringLiteral("Appel entrant")));
    const QStringList titles = menu->property("model").toStringList();
    EXPECT_EQ(menu->property("currentIndex").toInt(), 0) << titles.join(QLatin1Char(',')).toStdString();
    const int silent = int(titles.indexOf(QStringLiteral("Silencieux")));
    ASSERT_GE(silent, 0);
    QMetaObject::invokeMethod(menu, "activated", Q_ARG(int, silent));
    ASSERT_TRUE(processEventsUntil(
        [&] { return conversations.choice(zelvo::SoundSlot::call, group) == "silent" && !conversations.working(); }));
    EXPECT_EQ(menu->property("currentIndex").toInt(), silent);

    const AccountSoundsClient other(profile.directory().context().settings()->relayConfiguration(), b.identity);
    EXPECT_EQ(runTask(other.load<QString>(zelvo::ConversationSoundSettings::recordKey(zelvo::SoundSlot::call, group))),
              "silent");
}

// "Assistant IA" in the rail opens the real sheet; "Demander" sends the question to the outside
// service with the relay's short-lived token, which the stand-in checks, and the answer shows. A
// refusal shows its text; an account on another relay than the operator's is offered nothing.
TEST_F(DesktopServicesTest, TheAssistantAnswersInItsSheetWithTheRelaysShortLivedToken)
{
    TrustedLoopbackService service;
    int status = 200;
    service.server().serve("/v1/assistant", [&](const LoopbackWebServer::Request& request) {
        const auto account =
            ReportRoutes::checkAssistantToken(request.authorization.mid(7).toStdString(), assistantKey, relay.now());
        if (!request.authorization.startsWith("Bearer ") || account != b.id)
            return LoopbackWebServer::Answer{401, R"({"error":"token"})", {}, {}};
        const std::string prompt = nlohmann::json::parse(request.body.toStdString()).at("prompt");
        return LoopbackWebServer::Answer{
            status,
            QByteArray::fromStdString(nlohmann::json{{"text", "Bonjour ! Tu as demandé : " + prompt}}.dump()),
            {},
            {}};
    });
    bobs = std::make_unique<DesktopProfile>(b, accountOf(b, relay.address(), {a.contact()}), clock,
                                            QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC),
                                            std::function<bool()>{}, nullptr, nullptr, true, OwnDesktopParts{},
                                            OutsideServices{service.origin(), relay.address()});
    QQuickWindow& window = bobs->window();
    QQuickItem* entry = namedItem(window, "navigation-assistant");
    ASSERT_TRUE(entry);
    ASSERT_TRUE(processEventsUntil([&] { return entry->isVisible(); }));
    QMetaObject::invokeMethod(entry, "clicked");
    auto* sheet = window.findChild<QObject*>(QStringLiteral("assistantSheet"));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(processEventsUntil([&] { return sheet->property("visible").toBool(); }));
    EXPECT_EQ(sheet->property("title").toString(), QStringLiteral("Assistant IA"));

    QQuickItem* field = namedItem(window, "assistantPrompt");
    QQuickItem* ask = namedItem(window, "assistantAsk");
    ASSERT_TRUE(field && ask);
    EXPECT_FALSE(ask->isEnabled()) << "nothing to ask yet";
    field->setProperty("text", QString(2049, u'x'));
    EXPECT_TRUE(shown(&window, QStringLiteral("La question est trop longue.")));
    EXPECT_FALSE(ask->isEnabled());
    field->setProperty("text", QStringLiteral("  Quel temps fait-il ?\n"));
    EXPECT_FALSE(shown(&window, QStringLiteral("La question est trop longue.")));
    ASSERT_TRUE(ask->isEnabled());
    QMetaObject::invokeMethod(ask, "clicked");
    QQuickItem* answer = namedItem(window, "assistantAnswer");
    ASSERT_TRUE(answer);
    ASSERT_TRUE(processEventsUntil([&] { return answer->isVisible(); }));
    EXPECT_EQ(answer->property("text").toString(), QStringLiteral("Bonjour ! Tu as demandé : Quel temps fait-il ?"));
    // Under the screenshot script, the sheet with its answer for the user guide.
    window.show();
    drainEvents();
    const QImage picture = window.grabWindow();
    QDir shots(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    ASSERT_TRUE(shots.mkpath(QStringLiteral(".")));
    EXPECT_TRUE(picture.save(shots.filePath(QStringLiteral("assistant.png"))));

    // A busy service: its text, and the answer before it gone.
    status = 429;
    QMetaObject::invokeMethod(ask, "clicked");
    QQuickItem* error = namedItem(window, "assistantError");
    ASSERT_TRUE(processEventsUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->property("text").toString(),
              QStringLiteral("L’assistant est occupé. Réessaie dans quelques secondes."));
    EXPECT_FALSE(answer->isVisible());

    // Closed and opened again: an empty sheet.
    bobs->app().workspace()->closeSheet();
    ASSERT_TRUE(processEventsUntil([&] { return !sheet->property("visible").toBool(); }));
    EXPECT_FALSE(bobs->app().workspace()->assistant());
    QMetaObject::invokeMethod(entry, "clicked");
    ASSERT_TRUE(processEventsUntil([&] { return sheet->property("visible").toBool(); }));
    EXPECT_TRUE(bobs->app().workspace()->assistant()->prompt().isEmpty());
    EXPECT_TRUE(bobs->app().workspace()->assistant()->answer().isEmpty());
    EXPECT_TRUE(bobs->app().workspace()->assistant()->error().isEmpty());
}

TEST_F(DesktopServicesTest, AnAccountOnAnotherRelayIsOfferedNoAssistant)
{
    TrustedLoopbackService service;
    bobs = std::make_unique<DesktopProfile>(
        b, accountOf(b, relay.address(), {a.contact()}), clock, QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC),
        std::function<bool()>{}, nullptr, nullptr, true, OwnDesktopParts{},
        OutsideServices{service.origin(), QStringLiteral("https://relais.parlume.fr")});
    QQuickItem* entry = namedItem(bobs->window(), "navigation-assistant");
    ASSERT_TRUE(entry);
    drainEvents();
    EXPECT_FALSE(entry->isVisible());
    EXPECT_FALSE(bobs->root().content()->offersAssistant());
}
