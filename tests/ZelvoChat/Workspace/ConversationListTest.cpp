#include "ZelvoChat/Workspace/ConversationList.h"

#include "ConversationListFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Calls/CallWindowHost.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Reports/BugReportForm.h"
#include "relay/ReportRoutes.h"
#include "support/CrashReports.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MemoryNotificationCenter.h"
#include "support/MemoryOfflineHistory.h"
#include "support/QtPrinters.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

namespace {

using namespace parlume;
using namespace parlume::testing;
using zelvo::ApplicationEvents;
using zelvo::ConversationDirectory;
using zelvo::ConversationList;
using zelvo::MessageNotificationNavigation;
using zelvo::NotificationAuthorization;
using zelvo::RelayEvents;
using zelvo::VideoCallModel;
using Configuration = ConversationList::Configuration;
using Kind = ConversationList::Sheet::Kind;
using Destination = MessageNotificationNavigation::Destination;
using Request = MessageNotificationNavigation::Request;

const QString relayAddress = QStringLiteral("https://relais.parlume.fr");
const QUuid groupID = QUuid::fromString(QStringLiteral("9a9a9a9a-1111-4222-8333-444444444444"));
const QUuid messageID = QUuid::fromString(QStringLiteral("5e5e5e5e-1111-4222-8333-444444444444"));

// The report form as the workspace presents it after the list found a crash.
std::unique_ptr<zelvo::BugReportForm> crashSheet(ConversationList& list)
{
    return std::make_unique<zelvo::BugReportForm>(
        zelvo::BugReportForm::Inputs{.directory = &list.context().directory,
                                     .clock = &list.context().clock,
                                     .detectedCrash = list.crashReports().detectedCrash()});
}

class ConversationListTest : public ConversationListFixture {
public:
    bool active = true;
    // The account-level tasks as they start: their row, and the token they run for ("-" for none).
    QStringList started;
    // What each catch-up stage of the notification navigation ran.
    QStringList stages;
    std::function<QCoro::Task<std::optional<QUuid>>(QUuid, RelayConfiguration, CancellationToken)> lookup;
    std::map<QString, std::function<void()>> stageEffects;
    std::optional<std::pair<std::optional<QUuid>, bool>> visible;

    void SetUp() override
    {
        // Most tests are about other sheets: the permission introduction was already shown.
        store.setValue(QStringLiteral("permissions.introduction.v1"), true);
    }

    ConversationSettings account(const QString& address = relayAddress) const
    {
        return ConversationSettings::fromConfiguration(owner.configuration(address));
    }

    static QCoro::Task<void> record(ConversationListTest* test, QString row, Configuration configuration,
                                    CancellationToken token)
    {
        test->started.append(row + QLatin1Char(':') +
                             (configuration ? configuration->token.left(5) : QStringLiteral("-")));
        co_await test->clock.trySleep(std::chrono::hours(24 * 365), token);
    }
    ConversationList::TaskBody recorder(const QString& row)
    {
        return [this, row](Configuration configuration, CancellationToken token) {
            return record(this, row, std::move(configuration), token);
        };
    }
    static QCoro::Task<void> stage(ConversationListTest* test, QString name, CancellationToken)
    {
        test->stages.append(name);
        if (const auto effect = test->stageEffects.find(name); effect != test->stageEffects.end()) effect->second();
        co_return;
    }

    ConversationList::Environment environment()
    {
        ConversationList::Environment environment = listEnvironment();
        environment.reportsDirectory = folder.filePath(QStringLiteral("DiagnosticReports"));
        environment.applicationActive = [this] { return active; };
        environment.tasks = {
            .watchExternalMedia = recorder(QStringLiteral("3")),
            .resumePendingDeviceLink =
                [this](CancellationToken token) { return record(this, QStringLiteral("4"), std::nullopt, token); },
            .syncAccountSounds = recorder(QStringLiteral("5")),
            .followRelayEvents = recorder(QStringLiteral("6")),
            .watchContactsAndGroups = recorder(QStringLiteral("7")),
            .runInbox = recorder(QStringLiteral("8")),
            .watchConversationMutes = recorder(QStringLiteral("9")),
            .handOverCacheAccount = recorder(QStringLiteral("19")),
            .watchProfilesAndPresence = recorder(QStringLiteral("20")),
            .watchCalls = recorder(QStringLiteral("21")),
        };
        environment.inbox.setVisibleConversation = [this](std::optional<QUuid> conversation, bool foreground) {
            visible = std::pair(conversation, foreground);
        };
        environment.navigationServices = {
            .conversationOfMessage = [this](QUuid message, RelayConfiguration configuration,
                                            CancellationToken token) { return lookup(message, configuration, token); },
            .restoreOfflineDirectory =
                [this](CancellationToken t) { return stage(this, QStringLiteral("restore"), t); },
            .refreshAccount = [this](CancellationToken t) { return stage(this, QStringLiteral("account"), t); },
            .refreshGroups = [this](CancellationToken t) { return stage(this, QStringLiteral("groups"), t); },
        };
        environment.randomIndex = [](int) { return 6; };
        return environment;
    }

    ConversationList& show(std::optional<ConversationList::Environment> given = std::nullopt)
    {
        root = std::make_unique<ConversationList>(given ? std::move(*given) : environment());
        root->start();
        drainEvents();
        return *root;
    }

    // The list shown on the account, its call window's owner driving `window`; none when the
    // list's call window is not the desktop's.
    zelvo::CallWindowHost* showWithCallWindow(QWindow& window)
    {
        startDirectory(account());
        auto* host = dynamic_cast<zelvo::CallWindowHost*>(&show().callWindows().callWindow());
        if (host) host->attach(&window);
        return host;
    }

    std::int64_t profilesSignals() const
    {
        return directory->context()
            .relayEvents()
            .revisions({RelayEvents::Topic::profiles})
            .at(RelayEvents::Topic::profiles);
    }
};

QStringList rows(const QStringList& started)
{
    QStringList names;
    for (const QString& entry : started)
        names.append(entry.section(u':', 0, 0));
    return names;
}

// ----- Account-level tasks ----------------------------------------------------------------------

TEST_F(ConversationListTest, TasksRestartOnlyForTheRelayConfiguration)
{
    const QStringList keyed{"3", "5", "6", "7", "8", "9", "19", "20", "21"};
    struct Row {
        const char* name;
        std::function<void(ConversationListTest&)> change;
        QStringList restarted;
    };
    const std::vector<Row> table{
        {"another token",
         [](ConversationListTest& t) {
             auto settings = *t.directory->context().settings();
             settings.token = QStringLiteral("otherTokenOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOO");
             t.directory->context().setSettings(settings);
         },
         keyed},
        {"another address",
         [](ConversationListTest& t) {
             auto settings = *t.directory->context().settings();
             settings.address = QStringLiteral("https://autre.parlume.fr");
             t.directory->context().setSettings(settings);
         },
         keyed},
        {"a new contact",
         [](ConversationListTest& t) {
             auto settings = *t.directory->context().settings();
             settings.contacts.push_back(bob().contact());
             t.directory->context().setSettings(settings);
         },
         {}},
        {"the camera and microphone switch",
         [](ConversationListTest& t) { t.store.setValue(QStringLiteral("call.share-external-media-busy"), false); },
         {"3"}},
        // Without an account the contacts and inbox tasks end at once, before reaching their owners.
        {"signing out",
         [](ConversationListTest& t) { t.directory->context().setSettings(std::nullopt); },
         {"3", "5", "6", "9", "19", "20", "21"}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        started.clear();
        startDirectory(account());
        store.setValue(QStringLiteral("call.share-external-media-busy"), true);
        show();
        const QStringList first{"3", "4", "5", "6", "7", "8", "9", "19", "20", "21"};
        EXPECT_EQ(rows(started), first);
        started.clear();
        row.change(*this);
        drainEvents();
        EXPECT_EQ(rows(started), row.restarted);
        root.reset();
        directory.reset();
    }
}

TEST_F(ConversationListTest, TasksRunWithoutAnAccountAndStartAgainWhenOneIsConfigured)
{
    startDirectory(std::nullopt);
    show();
    EXPECT_EQ(started, QStringList({"3:-", "4:-", "5:-", "6:-", "9:-", "19:-", "20:-", "21:-"}));
    started.clear();
    directory->context().setSettings(account());
    drainEvents();
    EXPECT_EQ(started, QStringList({"3:alice", "5:alice", "6:alice", "7:alice", "8:alice", "9:alice", "19:alice",
                                    "20:alice", "21:alice"}));
}

TEST_F(ConversationListTest, ARefusedCredentialRestartsOnlyTheCacheHandOver)
{
    TestRelay relay;
    relay.addDevice(owner.configuration(relay.address()));
    startDirectory(account(relay.address()));
    show();
    started.clear();
    relay.failNext("GET", "/v1/friends", 401);
    EXPECT_THROW(runTask(directory->access().refreshAccount()), MessagingError);
    ASSERT_TRUE(directory->setupCredentialRejected());
    drainEvents();
    EXPECT_EQ(started, QStringList({"19:-"}));
    started.clear();
    runTask(directory->access().refreshAccount());
    drainEvents();
    EXPECT_EQ(started, QStringList({"19:alice"}));
}

TEST_F(ConversationListTest, ActivityIsReportedOnceAndSignalsProfilesOnlyWhenItTurnsOn)
{
    startDirectory(account());
    const auto before = profilesSignals();
    auto& list = show();
    EXPECT_TRUE(directory->profileTask().clientReportingActive());
    EXPECT_EQ(profilesSignals(), before + 1);

    list.activity().applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(profilesSignals(), before + 1);
    list.activity().applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(directory->profileTask().clientReportingActive());
    EXPECT_EQ(profilesSignals(), before + 1);
    list.activity().applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(directory->profileTask().clientReportingActive());
    EXPECT_EQ(profilesSignals(), before + 2);

    // Shown while another application is in front: nothing is reported.
    root.reset();
    directory->profileTask().setClientReportingActive(false);
    active = false;
    show();
    EXPECT_FALSE(directory->profileTask().clientReportingActive());
    EXPECT_EQ(profilesSignals(), before + 2);
}

TEST_F(ConversationListTest, TheInboxGetsTheWizzActionOnlyWhileItRuns)
{
    startDirectory(account());
    std::function<void(QUuid)> openWizz;
    auto given = environment();
    given.inbox.setOpenWizz = [&](std::function<void(QUuid)> action) { openWizz = std::move(action); };
    auto& list = show(std::move(given));
    ASSERT_TRUE(openWizz);
    list.sheets().setSheet(ConversationList::Sheet::of(Kind::friends));
    openWizz(bob().id);
    EXPECT_EQ(list.selection(), bob().id);
    EXPECT_FALSE(list.sheets().sheet());
    directory->context().setSettings(std::nullopt);
    drainEvents();
    EXPECT_FALSE(openWizz);
}

// ----- Opening a conversation from a notification -----------------------------------------------

TEST_F(ConversationListTest, NotificationNavigation)
{
    struct Row {
        const char* name;
        Destination destination;
        std::function<void(ConversationListTest&)> prepare;
        std::optional<QUuid> opened;
        std::optional<QString> error;
        QStringList stages;
    };
    const QUuid bobID = bob().id;
    const auto withBob = [](ConversationListTest& t) {
        auto settings = *t.directory->context().settings();
        settings.contacts.push_back(bob().contact());
        t.directory->context().setSettings(settings);
    };
    const std::vector<Row> table{
        {"known contact", Destination::chat(bobID), withBob, bobID, std::nullopt, {}},
        {"known after restore",
         Destination::chat(bobID),
         [&](ConversationListTest& t) { t.stageEffects[QStringLiteral("restore")] = [&t, withBob] { withBob(t); }; },
         bobID,
         std::nullopt,
         {"restore"}},
        {"group accepted elsewhere, known after the group refresh",
         Destination::chat(groupID),
         [](ConversationListTest& t) {
             t.stageEffects[QStringLiteral("groups")] = [&t] {
                 zelvo::VerifiedGroup group;
                 group.details.group.id = groupID;
                 group.accepted = true;
                 t.directory->context().setGroups({group}, true);
             };
         },
         groupID,
         std::nullopt,
         {"restore", "account", "groups"}},
        {"stopped relationship",
         Destination::chat(bobID),
         [&](ConversationListTest& t) {
             withBob(t);
             FriendStatus status;
             status.pseudo = QStringLiteral("alice");
             status.stopped = {{bobID, false}};
             t.directory->context().setFriendStatus(status);
         },
         std::nullopt,
         ConversationList::unavailableConversationText,
         {"restore", "account", "groups"}},
        {"message found",
         Destination::message(messageID),
         [&](ConversationListTest& t) {
             withBob(t);
             t.lookup = [bobID](QUuid, RelayConfiguration, CancellationToken) -> QCoro::Task<std::optional<QUuid>> {
                 co_return bobID;
             };
         },
         bobID,
         std::nullopt,
         {}},
        {"lookup failed",
         Destination::message(messageID),
         [](ConversationListTest& t) {
             t.lookup = [](QUuid, RelayConfiguration, CancellationToken) -> QCoro::Task<std::optional<QUuid>> {
                 throw MessagingError(MessagingError::Case::invalidResponse);
                 co_return std::nullopt;
             };
         },
         std::nullopt,
         ConversationList::lookupFailedText,
         {}},
        // The relay answered 400 and the unread list does not hold the message either.
        {"message the relay no longer knows",
         Destination::message(messageID),
         [](ConversationListTest& t) {
             t.lookup = [](QUuid, RelayConfiguration, CancellationToken) -> QCoro::Task<std::optional<QUuid>> {
                 co_return std::nullopt;
             };
         },
         std::nullopt,
         ConversationList::outdatedNotificationText,
         {}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        stages.clear();
        stageEffects.clear();
        startDirectory(account());
        row.prepare(*this);
        auto& list = show();
        list.covers().setShowPreferences(true);
        list.panels().setChatPanel(
            ConversationList::ChatPanel{ConversationList::ChatPanel::Kind::contactProfile, bobID});
        navigation.setRequest(Request::make(row.destination));
        processEventsUntil([&] { return !navigation.request(); });
        EXPECT_FALSE(navigation.request());
        EXPECT_EQ(list.selection(), row.opened);
        EXPECT_EQ(list.contactError(), row.error);
        EXPECT_EQ(stages, row.stages);
        if (row.opened) {
            EXPECT_FALSE(list.covers().showPreferences());
            EXPECT_FALSE(list.panels().chatPanel());
        }
        root.reset();
        directory.reset();
    }
}

TEST_F(ConversationListTest, ARequestWaitsForAnActiveWindowAndAnAccount)
{
    startDirectory(std::nullopt);
    active = false;
    auto& list = show();
    navigation.setRequest(Request::make(Destination::chat(bob().id)));
    drainEvents();
    list.activity().applicationStateChanged(Qt::ApplicationActive);
    drainEvents();
    EXPECT_TRUE(navigation.request()); // no account yet

    auto settings = account();
    settings.contacts.push_back(bob().contact());
    directory->context().setSettings(settings);
    processEventsUntil([&] { return !navigation.request(); });
    EXPECT_EQ(list.selection(), bob().id);
}

TEST_F(ConversationListTest, ANewerClickCancelsTheOlderOne)
{
    startDirectory(account());
    auto settings = *directory->context().settings();
    settings.contacts.push_back(carol().contact());
    directory->context().setSettings(settings);
    // The first conversation is unknown: its catch-up waits on the relay while the second click comes.
    auto given = environment();
    given.navigationServices.refreshAccount = [this](CancellationToken token) -> QCoro::Task<void> {
        stages.append(QStringLiteral("account"));
        co_await clock.trySleep(std::chrono::seconds(30), token);
    };
    auto& list = show(std::move(given));
    navigation.setRequest(Request::make(Destination::chat(bob().id)));
    drainEvents();
    EXPECT_EQ(stages, QStringList({"restore", "account"}));
    navigation.setRequest(Request::make(Destination::chat(carol().id)));
    processEventsUntil([&] { return !navigation.request(); });
    clock.advance(std::chrono::seconds(30));
    drainEvents();
    EXPECT_EQ(list.selection(), carol().id);
    EXPECT_FALSE(list.contactError());
}

// ----- Deep links -------------------------------------------------------------------------------

TEST_F(ConversationListTest, DeepLinks)
{
    const QString fingerprint = QString(64, u'a');
    const auto verifyLink = [&](const QUuid& device) {
        return QStringLiteral("parlume://verifier-cle/%1?empreinte=%2")
            .arg(device.toString(QUuid::WithoutBraces), fingerprint);
    };
    const QString verify = verifyLink(bob().id);
    const QString invitation = FriendInvitationLink::create(relayAddress, owner.key()).url().toString();
    const QString broken = QStringLiteral("parlume://invitation?relais=x");
    struct Row {
        const char* name;
        QString link;
        bool configured;
        // The sheet after the link; friends is the one open before. A contact's key verification
        // opens its sheet; the device link opens its sheet with the link's text.
        std::optional<Kind> sheet;
        QString sheetText;
        QString invitationLink;
        std::optional<QString> error;
    };
    const std::vector<Row> table{
        {"device link, account", "parlume://associer?code=12&r=x", true, Kind::linkDevice,
         "parlume://associer?code=12&r=x", "", std::nullopt},
        {"device link, no account", "parlume://associer?code=12", false, Kind::linkDevice, "parlume://associer?code=12",
         "", std::nullopt},
        {"key of a contact", verify, true, Kind::verifyIdentity, "", "", std::nullopt},
        // Checked as written: QUrl would have lower-cased both before the check.
        {"key, upper-case scheme", QString(verify).replace(QStringLiteral("parlume:"), QStringLiteral("PARLUME:")),
         true, Kind::friends, "", "", ConversationList::unknownVerificationLinkText},
        {"key, upper-case host",
         QString(verify).replace(QStringLiteral("verifier-cle"), QStringLiteral("VERIFIER-CLE")), true, Kind::friends,
         "", "", ConversationList::unknownVerificationLinkText},
        {"key, no account", verify, false, Kind::friends, "", "", ConversationList::unknownVerificationLinkText},
        {"key of a stranger", verifyLink(carol().id), true, Kind::friends, "", "",
         ConversationList::unknownVerificationLinkText},
        {"key, malformed", "parlume://verifier-cle/x?empreinte=12", true, Kind::friends, "", "",
         ConversationList::unknownVerificationLinkText},
        {"vault, account", "parlume://coffre?x=1", true, Kind::friends, "", "", std::nullopt},
        {"vault, no account", "parlume://coffre?x=1", false, Kind::friends, "", "", std::nullopt},
        {"invitation, account", invitation, true, Kind::friends, "", invitation, std::nullopt},
        {"invitation, no account", invitation, false, std::nullopt, "", invitation, std::nullopt},
        {"broken invitation, account", broken, true, Kind::friends, "", broken, std::nullopt},
        {"broken invitation, no account", broken, false, Kind::friends, "", broken, std::nullopt},
        {"another scheme", "https://parlume.fr/invitation", false, Kind::friends, "", "", std::nullopt},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        auto settings = account();
        settings.contacts.push_back(bob().contact());
        startDirectory(row.configured ? std::optional(settings) : std::nullopt);
        auto& list = show();
        list.sheets().setSheet(ConversationList::Sheet::of(Kind::friends));
        list.navigation().openDeepLink(row.link);
        ASSERT_EQ(list.sheets().sheet().has_value(), row.sheet.has_value());
        if (row.sheet) {
            EXPECT_EQ(list.sheets().sheet()->kind, *row.sheet);
            EXPECT_EQ(list.sheets().sheet()->text, row.sheetText);
        }
        EXPECT_EQ(list.invitationLink(), row.invitationLink);
        EXPECT_EQ(list.contactError(), row.error);
        root.reset();
        directory.reset();
    }
}

TEST_F(ConversationListTest, TheStoredInvitationReachesTheOnboardingAndTheProfileSheet)
{
    startDirectory(std::nullopt);
    auto& list = show();
    const QString invitation = FriendInvitationLink::create(relayAddress, owner.key()).url().toString();
    list.navigation().openDeepLink(invitation);
    EXPECT_TRUE(list.hasStoredInvitation());
    // Spaces and a line break around a pasted link do not matter.
    list.setInvitationLink(QStringLiteral("  ") + invitation + QStringLiteral("\n"));
    ASSERT_TRUE(list.navigation().storedInvitation());
    EXPECT_EQ(list.navigation().storedInvitation()->url().toString(), invitation);
    list.setInvitationLink(QStringLiteral("parlume://invitation?relais=x"));
    EXPECT_FALSE(list.navigation().storedInvitation());

    // The own-profile sheet opens; a saved profile stays there, unless it came from the friends
    // sheet, which it goes back to.
    list.sheets().setSheet(ConversationList::Sheet{.kind = Kind::profile, .returnToFriends = false});
    ASSERT_TRUE(list.sheets().sheet());
    EXPECT_EQ(list.sheets().sheet()->kind, Kind::profile);
    list.navigation().profileSaved(false);
    ASSERT_TRUE(list.sheets().sheet());
    EXPECT_EQ(list.sheets().sheet()->kind, Kind::profile);
    list.navigation().profileSaved(true);
    ASSERT_TRUE(list.sheets().sheet());
    EXPECT_EQ(list.sheets().sheet()->kind, Kind::friends);
}

TEST_F(ConversationListTest, ACreatedConversationShowsSelectedAndArchivingSwitches)
{
    startDirectory(account());
    auto& list = show();
    directory->presentations().markRemoved(bob().id, 10, 20);
    list.sheets().setSheet(ConversationList::Sheet::of(Kind::friends));
    list.covers().setShowPreferences(true);
    list.navigation().openCreatedConversation(bob().id);
    EXPECT_FALSE(directory->presentations().presentation(bob().id).hidden);
    EXPECT_FALSE(list.sheets().sheet());
    EXPECT_FALSE(list.covers().showPreferences());
    EXPECT_EQ(list.selection(), bob().id);

    list.navigation().archiveConversation(bob().id);
    EXPECT_TRUE(directory->presentations().presentation(bob().id).archived.value_or(false));
    list.navigation().archiveConversation(bob().id);
    EXPECT_FALSE(directory->presentations().presentation(bob().id).archived.value_or(false));
}

// ----- Notification permission ------------------------------------------------------------------

TEST_F(ConversationListTest, ThePermissionBannerFollowsTheSettings)
{
    struct Row {
        const char* name;
        bool introductionShown;
        NotificationAuthorization status;
        bool banner;
        QString button;
        // After a click on the button: the banner, and whether the desktop's settings opened.
        bool bannerAfterClick;
        int settingsOpened;
    };
    const std::vector<Row> table{
        {"never asked", true, NotificationAuthorization::notDetermined, true, "Activer les notifications", false, 0},
        {"denied", true, NotificationAuthorization::denied, true, "Ouvrir les réglages", true, 1},
        {"authorized", true, NotificationAuthorization::authorized, false, "Ouvrir les réglages", false, 1},
        {"denied before the introduction", false, NotificationAuthorization::denied, false, "Ouvrir les réglages",
         false, 1},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        center.settingsOpened = 0;
        center.setAuthorization(row.status);
        store.setValue(QStringLiteral("permissions.introduction.v1"), row.introductionShown);
        startDirectory(account());
        // A call keeps the introduction away, so the row's own state holds.
        video.setState({.activeCallID = QUuid::createUuid()});
        auto& list = show();
        EXPECT_EQ(list.showsPermissionBanner(), row.banner);
        EXPECT_EQ(list.permissionButtonText(), row.button);
        list.permission().enableNotifications();
        drainEvents();
        EXPECT_EQ(list.showsPermissionBanner(), row.bannerAfterClick);
        EXPECT_EQ(center.settingsOpened, row.settingsOpened);
        root.reset();
        directory.reset();
        video.setState({});
    }
}

TEST_F(ConversationListTest, TheSettingsWatchReadsEveryFiveSecondsOnlyWhileActive)
{
    startDirectory(account());
    center.setAuthorization(NotificationAuthorization::denied);
    auto& list = show();
    EXPECT_TRUE(list.showsPermissionBanner());

    center.setAuthorization(NotificationAuthorization::authorized);
    clock.advance(std::chrono::seconds(4));
    drainEvents();
    EXPECT_TRUE(list.showsPermissionBanner());
    clock.advance(std::chrono::seconds(1));
    drainEvents();
    EXPECT_FALSE(list.showsPermissionBanner());

    list.activity().applicationStateChanged(Qt::ApplicationInactive);
    center.setAuthorization(NotificationAuthorization::denied);
    clock.advance(std::chrono::seconds(20));
    drainEvents();
    EXPECT_FALSE(list.showsPermissionBanner());
    list.activity().applicationStateChanged(Qt::ApplicationActive);
    drainEvents();
    EXPECT_TRUE(list.showsPermissionBanner());
}

// The permission introduction waits for the call to end, then opens its sheet once: it counts as
// shown from the moment it opens, so a closed sheet stays closed.
TEST_F(ConversationListTest, ThePermissionIntroductionOpensOnceAfterTheCall)
{
    store.setValue(QStringLiteral("permissions.introduction.v1"), false);
    startDirectory(account());
    video.setState({.activeCallID = QUuid::createUuid()});
    auto& list = show();
    drainEvents();
    EXPECT_FALSE(list.sheets().sheet());
    EXPECT_FALSE(list.permission().showedPermissionSetup());
    video.setState({});
    ASSERT_TRUE(processEventsUntil([&] { return list.sheets().sheet().has_value(); }));
    EXPECT_EQ(list.sheets().sheet()->kind, ConversationList::Sheet::Kind::permissions);
    EXPECT_TRUE(store.value(QStringLiteral("permissions.introduction.v1"), false));
    list.sheets().closeSheet();
    drainEvents();
    EXPECT_FALSE(list.sheets().sheet());
    EXPECT_FALSE(list.permission().permissionIntroductionDue());
}

// ----- Crash reports ----------------------------------------------------------------------------

class CrashReportTest : public ConversationListTest {
public:
    void writeReport(const QString& name, int hoursAgo, const std::string& report = parlume::testing::ourCrash())
    {
        QDir().mkpath(folder.filePath(QStringLiteral("DiagnosticReports")));
        QFile file(folder.filePath(QStringLiteral("DiagnosticReports/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(report.data(), qint64(report.size()));
        file.flush();
        ASSERT_TRUE(file.setFileTime(date.addSecs(-3600 * hoursAgo), QFileDevice::FileModificationTime));
    }
    // Without the notification settings watch, the crash search is the only short sleep.
    ConversationList& showQuiet()
    {
        auto given = environment();
        given.notifications = nullptr;
        return show(std::move(given));
    }
    // Lets each look at the folder finish, then moves the clock to the next one.
    void runLooks(ConversationList& list)
    {
        for (const int wait : {2, 5}) {
            // The previous look has ended once the next one is due `wait` seconds from now.
            const auto due = clock.now() + std::chrono::seconds(wait);
            ASSERT_TRUE(
                processEventsUntil([&] { return clock.nextDeadline() == due || list.covers().showBugReport(); }));
            if (list.covers().showBugReport()) return;
            clock.advance(std::chrono::seconds(wait));
        }
        processEventsUntil([&] { return list.covers().showBugReport(); }, std::chrono::milliseconds(300));
    }
};

TEST_F(CrashReportTest, ARecentCrashIsOfferedOnceAndAnOldOneNever)
{
    writeReport(QStringLiteral("ZelvoChat-old.ips"), 30);
    writeReport(QStringLiteral("ZelvoChat-hang.ips"), 1,
                parlume::testing::crashReport({{"zelvochat", 1, "main"}}, "HANG"));
    startDirectory(account());
    {
        auto& list = showQuiet();
        runLooks(list);
        EXPECT_FALSE(list.covers().showBugReport());
    }
    writeReport(QStringLiteral("ZelvoChat-recent.ips"), 10);
    {
        auto& list = showQuiet();
        processEventsUntil([&] { return list.covers().showBugReport(); });
        ASSERT_TRUE(list.crashReports().detectedCrash());
        EXPECT_TRUE(list.crashReports().detectedCrash()->excerpt.startsWith(u"Linux · SIGSEGV\n"));
        EXPECT_DOUBLE_EQ(list.crashReports().lastCrashShown(), double(date.addSecs(-36000).toSecsSinceEpoch()));
        list.crashReports().bugReportDismissed();
        EXPECT_FALSE(list.crashReports().detectedCrash());
    }
    {
        auto& list = showQuiet();
        runLooks(list);
        EXPECT_FALSE(list.covers().showBugReport());
    }
}

TEST_F(CrashReportTest, ACrashWrittenAfterTheFirstLookIsFoundByALaterOne)
{
    startDirectory(account());
    auto& list = show();
    processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    writeReport(QStringLiteral("ZelvoChat-late.ips"), 0);
    clock.advance(std::chrono::seconds(2));
    processEventsUntil([&] { return list.covers().showBugReport(); });
    EXPECT_TRUE(list.covers().showBugReport());
}

TEST_F(CrashReportTest, AFoundCrashWaitsForTheSheetInTheWay)
{
    writeReport(QStringLiteral("ZelvoChat-recent.ips"), 1);
    startDirectory(account());
    auto given = environment();
    root = std::make_unique<ConversationList>(std::move(given));
    root->sheets().setSheet(ConversationList::Sheet::of(Kind::friends));
    root->start();
    processEventsUntil([&] { return root->crashReports().pendingCrash().has_value(); });
    EXPECT_FALSE(root->covers().showBugReport());
    root->sheets().closeSheet();
    EXPECT_TRUE(root->covers().showBugReport());
    EXPECT_TRUE(root->crashReports().detectedCrash());
}

// The form files the crash the list offers as a problem report; the relay's sixth of the day is refused
// with the limit's text, and the draft stays to be sent again under the same id.
TEST_F(CrashReportTest, TheOfferedCrashIsFiledAndTheSixthOfTheDayIsRefused)
{
    TestRelay relay;
    relay.addDevice(owner.configuration(relay.address()));
    const BugReport::Client elsewhere{QStringLiteral("1.4"), QStringLiteral("3"), BugReport::platformName(), {}, {}};
    for (int i = 0; i < 4; ++i)
        runTask(BugReport{QUuid::createUuid(), BugReport::Category::other, QStringLiteral("Avant"), elsewhere}.submit(
            owner.configuration(relay.address())));
    writeReport(QStringLiteral("ZelvoChat-first.ips"), 2);
    startDirectory(account(relay.address()));
    {
        auto& list = showQuiet();
        ASSERT_TRUE(processEventsUntil([&] { return list.covers().showBugReport(); }));
        auto sheet = crashSheet(list);
        EXPECT_TRUE(sheet->excerpt().startsWith(u"Linux · SIGSEGV\nZelvoChat 1.4.2 (412)\n"));
        ASSERT_TRUE(sheet->canSend());
        const QUuid id = sheet->report().id;
        runTask(sheet->sendNow());
        EXPECT_EQ(sheet->receipt(), QStringLiteral("Référence : ") + uuidText(id));
        EXPECT_EQ(sheet->closeText(), QStringLiteral("Terminer")) << "filed once";
        const auto filed = relay.reports().reports();
        ASSERT_EQ(filed.size(), 5u);
        const nlohmann::json& record = filed.at(id).record;
        EXPECT_EQ(record.at("description").get<std::string>(),
                  (zelvo::BugReportDraft::excerptHeading + u'\n' + sheet->excerpt()).toStdString());
        EXPECT_EQ(record.at("client").at("platform"), "Linux");
        list.crashReports().bugReportDismissed();
        EXPECT_FALSE(list.crashReports().detectedCrash());
    }
    writeReport(QStringLiteral("ZelvoChat-second.ips"), 1);
    {
        auto& list = showQuiet();
        ASSERT_TRUE(processEventsUntil([&] { return list.covers().showBugReport(); }));
        auto sheet = crashSheet(list);
        const QUuid id = sheet->report().id;
        runTask(sheet->sendNow());
        EXPECT_EQ(sheet->failure(),
                  QStringLiteral("La limite de cinq rapports par jour est atteinte. Réessaie demain."));
        EXPECT_TRUE(sheet->receipt().isEmpty());
        EXPECT_TRUE(sheet->canSend());
        EXPECT_EQ(sheet->report().id, id) << "the same draft keeps its id";
        // The next day on the relay's clock, the same report goes.
        relay.advanceNow(86400);
        runTask(sheet->sendNow());
        EXPECT_EQ(sheet->receipt(), QStringLiteral("Référence : ") + uuidText(id));
        EXPECT_TRUE(sheet->failure().isEmpty());
    }
}

// ----- The conversation in view and the in-app notice -------------------------------------------

TEST_F(ConversationListTest, TheConversationInViewDecidesTheNoticeBanner)
{
    startDirectory(account());
    auto& list = show();
    const QUuid bobID = bob().id;
    const QUuid carolID = carol().id;
    struct Row {
        const char* name;
        std::function<void(ConversationList&)> cover;
        std::optional<QUuid> inView;
    };
    const std::vector<Row> table{
        {"nothing covers it", [](ConversationList&) {}, bobID},
        {"preferences", [](ConversationList& l) { l.covers().setShowPreferences(true); }, std::nullopt},
        {"a sheet", [](ConversationList& l) { l.sheets().setSheet(ConversationList::Sheet::of(Kind::friends)); },
         std::nullopt},
        {"expanded video", [](ConversationList& l) { l.covers().setVideoExpanded(true); }, std::nullopt},
        {"side panel",
         [&](ConversationList& l) {
             l.panels().setChatPanel(ConversationList::ChatPanel{ConversationList::ChatPanel::Kind::settings, bobID});
         },
         std::nullopt},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        list.covers().setShowPreferences(false);
        list.sheets().closeSheet();
        list.covers().setVideoExpanded(false);
        list.setSelection(bobID);
        list.panels().setChatPanel(std::nullopt);
        row.cover(list);
        EXPECT_EQ(list.reading().conversationInView(), row.inView);
        list.notice().setMessageNotice(ConversationList::MessageNotice{QUuid::createUuid(), bobID});
        EXPECT_EQ(list.notice().messageNoticeBanner().has_value(), !row.inView);
        list.notice().setMessageNotice(ConversationList::MessageNotice{QUuid::createUuid(), carolID});
        EXPECT_TRUE(list.notice().messageNoticeBanner());
    }

    // Opening the notice closes what covers the workspace and selects its conversation.
    QList<QUuid> dismissed;
    root.reset();
    auto given = environment();
    given.inbox.dismissNotice = [&](QUuid id) { dismissed.append(id); };
    auto& fresh = show(std::move(given));
    fresh.sheets().setSheet(ConversationList::Sheet::of(Kind::friends));
    const ConversationList::MessageNotice notice{QUuid::createUuid(), carolID};
    fresh.notice().setMessageNotice(notice);
    fresh.notice().openMessageNotice(notice);
    EXPECT_EQ(dismissed, QList<QUuid>{notice.id});
    EXPECT_FALSE(fresh.sheets().sheet());
    EXPECT_EQ(fresh.selection(), carolID);
    EXPECT_FALSE(fresh.notice().currentNotice());
}

// ----- Wizz and call-backs ----------------------------------------------------------------------

TEST_F(ConversationListTest, WizzShakesAndCallBacksOpenOnlyAConversationId)
{
    startDirectory(account());
    auto& list = show();
    Q_EMIT events.wizzPlayed();
    Q_EMIT events.wizzPlayed();
    EXPECT_EQ(list.wizzShake(), 2);

    list.sheets().setSheet(ConversationList::Sheet::of(Kind::friends));
    list.covers().setShowPreferences(true);
    Q_EMIT events.callbackConversation(QVariant(bob().id.toString()));
    EXPECT_TRUE(list.sheets().sheet());
    EXPECT_FALSE(list.selection());
    Q_EMIT events.callbackConversation(QVariant::fromValue(bob().id));
    EXPECT_FALSE(list.sheets().sheet());
    EXPECT_FALSE(list.covers().showPreferences());
    EXPECT_EQ(list.selection(), bob().id);
}

// ----- Removal ----------------------------------------------------------------------------------

TEST_F(ConversationListTest, RemovalRunsOneAtATimeAndShowsItsFailure)
{
    startDirectory(account());
    QList<QUuid> removed;
    std::optional<MessagingError> failure;
    std::vector<std::pair<QUuid, std::int64_t>> forgotten;
    auto given = environment();
    given.removeConversation = [&](QUuid conversation) -> QCoro::Task<void> {
        co_await clock.trySleep(std::chrono::seconds(1));
        if (failure) throw *failure;
        removed.append(conversation);
    };
    given.removedThrough = [](QUuid) { return std::optional<std::int64_t>(42); };
    given.inbox.forgetConversation = [&](QUuid conversation, std::int64_t through) {
        forgotten.emplace_back(conversation, through);
    };
    auto& list = show(std::move(given));
    list.setSelection(bob().id);

    list.navigation().requestRemoval(bob().id);
    list.navigation().confirmRemoval(bob().id);
    EXPECT_FALSE(list.navigation().chatToRemove());
    list.navigation().confirmRemoval(carol().id);
    EXPECT_TRUE(list.navigation().removalInProgress());
    clock.advance(std::chrono::seconds(1));
    drainEvents();
    EXPECT_EQ(removed, QList<QUuid>{bob().id});
    EXPECT_EQ(forgotten, (std::vector<std::pair<QUuid, std::int64_t>>{{bob().id, 42}}));
    EXPECT_FALSE(list.selection());
    EXPECT_FALSE(list.contactError());
    EXPECT_FALSE(list.navigation().removalInProgress());

    failure = MessagingError(MessagingError::Case::invalidResponse);
    list.navigation().confirmRemoval(carol().id);
    clock.advance(std::chrono::seconds(1));
    drainEvents();
    EXPECT_EQ(list.contactError(), failure->description());
    EXPECT_FALSE(list.navigation().removalInProgress());
    list.dismissError();
    EXPECT_FALSE(list.contactError());

    // Without a way to remove conversations, the user reads why in French.
    root.reset();
    show();
    root->navigation().confirmRemoval(bob().id);
    drainEvents();
    EXPECT_EQ(root->contactError(), ConversationList::removalFailedText);
}

// ----- Call windows -----------------------------------------------------------------------------

TEST_F(ConversationListTest, CallWindowsFollowTheCallModel)
{
    using Shown = zelvo::CallWindow::Shown;
    const QUuid call = QUuid::createUuid();
    const QUuid room = QUuid::createUuid();
    const QUuid ring = QUuid::createUuid();
    struct Step {
        const char* name;
        bool classicVideo;
        VideoCallModel::State state;
        Shown shown;
        bool aboveOthers;
    };
    const std::vector<Step> script{
        {"a call of ours is placed", false, {.activeCallID = call, .activeCallState = "ringing"}, Shown::call, false},
        {"connected to its room", false, {.activeCallID = call, .room = room}, Shown::none, false},
        {"classic video turned on", true, {.activeCallID = call, .room = room}, Shown::call, false},
        {"classic video turned off", false, {.activeCallID = call, .room = room}, Shown::none, false},
        {"answered on another device", false, {.activeCallID = call, .offeredOnOtherDevice = true}, Shown::none, false},
        {"call over, a group rings", false, {.groupRing = ring}, Shown::groupInvitation, true},
        {"the ring ends", false, {}, Shown::none, false},
        {"a classic call rings", true, {.activeCallID = call}, Shown::call, false},
        {"and connects", true, {.activeCallID = call, .room = room}, Shown::call, false},
    };
    // The real window follows: shown while there is something to show, above the others while it
    // rings, hidden after.
    QWindow window;
    ASSERT_TRUE(showWithCallWindow(window));
    ConversationList& list = *root;
    for (const Step& step : script) {
        SCOPED_TRACE(step.name);
        store.setValue(QStringLiteral("call.classicVideo"), step.classicVideo);
        video.setState(step.state);
        EXPECT_EQ(list.callWindows().callWindow().shown(), step.shown);
        EXPECT_EQ(list.callWindows().callWindow().aboveOthers(), step.aboveOthers);
        EXPECT_EQ(window.isVisible(), step.shown != Shown::none);
        EXPECT_EQ(window.flags().testFlag(Qt::WindowStaysOnTopHint), step.aboveOthers);
    }

    // A waiting call during a classic call brings the call window forward; its end does nothing.
    auto state = video.state();
    state.waitingCall = QUuid::createUuid();
    video.setState(state);
    EXPECT_EQ(list.callWindows().callWindow().raised(), 1);
    state.waitingCall.reset();
    video.setState(state);
    EXPECT_EQ(list.callWindows().callWindow().raised(), 1);

    root.reset();
    EXPECT_EQ(video.state().activeCallID, call);
}

// The user's close button: an invitation goes at once, a call's window stays while the call runs
// (the user leaves it, the others go on), a window without a call closes; and closing by the
// owner leaves full screen.
TEST_F(ConversationListTest, TheCallWindowsCloseButtonLeavesARunningCallAndClosesTheRest)
{
    using Shown = zelvo::CallWindow::Shown;
    struct Row {
        const char* name;
        VideoCallModel::State state;
        Shown before;
        bool closes;
        Shown after;
    };
    const QUuid call = QUuid::createUuid();
    const std::vector<Row> rows{
        {"a group rings", {.groupRing = QUuid::createUuid()}, Shown::groupInvitation, false, Shown::none},
        {"a call rings", {.activeCallID = call}, Shown::call, false, Shown::call},
    };
    QWindow window;
    zelvo::CallWindowHost* host = showWithCallWindow(window);
    ASSERT_TRUE(host);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        video.setState({});
        video.setState(row.state);
        ASSERT_EQ(host->shown(), row.before);
        EXPECT_EQ(host->userClose(), row.closes);
        EXPECT_EQ(host->shown(), row.after);
        EXPECT_EQ(window.isVisible(), row.after != Shown::none);
    }

    // Without a call any more, the window the owner did not close yet closes at the user's click.
    video.setState({});
    host->show(video, false);
    EXPECT_TRUE(host->userClose());
    EXPECT_FALSE(host->isOpen());
    EXPECT_FALSE(window.isVisible());

    // Full screen follows the window's state; closing leaves it.
    video.setState({.activeCallID = call});
    ASSERT_TRUE(window.isVisible());
    window.setWindowStates(Qt::WindowFullScreen);
    host->windowStateChanged();
    EXPECT_TRUE(host->fullScreen());
    video.setState({});
    EXPECT_FALSE(host->fullScreen());
    EXPECT_FALSE(window.windowStates().testFlag(Qt::WindowFullScreen));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ConversationListTest, AnEndedCallIsRecordedInItsConversation)
{
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    const QUuid chat = bob().id;
    const QDateTime started = QDateTime(QDate(2026, 3, 1), QTime(11, 0), Qt::UTC);
    const VideoCallModel::State running{.activeCallID = first, .activeCallConversationID = chat, .startedAt = started};
    struct Row {
        const char* name;
        VideoCallModel::State before;
        VideoCallModel::State after;
        std::optional<QUuid> recorded;
    };
    const std::vector<Row> table{
        {"the call ends", running, {}, first},
        {"it rang but never started", {.activeCallID = first, .activeCallConversationID = chat}, {}, std::nullopt},
        {"put on hold", running, {.heldCallID = first}, std::nullopt},
        {"switched to another call",
         running,
         {.activeCallID = second, .activeCallConversationID = chat, .startedAt = started},
         first},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        store.remove(QStringLiteral("chat-presentations"));
        startDirectory(account());
        video.setState({});
        show();
        video.setState(row.before);
        video.setState(row.after);
        EXPECT_EQ(directory->presentations().presentation(chat).lastCallID, row.recorded);
        root.reset();
        directory.reset();
        video.setState({});
    }
}

TEST_F(ConversationListTest, TheCallErrorWaitsForTheEndOfTheCall)
{
    startDirectory(account());
    auto& list = show();
    video.setState({.activeCallID = QUuid::createUuid(), .error = QStringLiteral("Micro indisponible")});
    EXPECT_FALSE(list.callWindows().showsCallError());
    video.setState({.error = QStringLiteral("Micro indisponible")});
    EXPECT_TRUE(list.callWindows().showsCallError());
    list.callWindows().dismissCallError();
    EXPECT_FALSE(list.callWindows().showsCallError());
}

TEST_F(ConversationListTest, EveryQuoteCanBeDrawnAndRowSixIsADedication)
{
    startDirectory(std::nullopt);
    EXPECT_TRUE(ConversationList::emptyConversationQuotes.at(6).contains(QStringLiteral("DJ")));
    for (int index : {0, 6, 23}) {
        auto given = environment();
        given.randomIndex = [index](int count) {
            EXPECT_EQ(count, 24);
            return index;
        };
        ConversationList list(std::move(given));
        EXPECT_EQ(list.emptyConversationQuote(), ConversationList::emptyConversationQuotes.at(index));
    }
}

} // namespace
