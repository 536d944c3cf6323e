#include "ZelvoChat/Workspace/WorkspaceContent.h"

#include "ConversationListFixture.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/DirectScreen/ConversationViewModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Preferences/PreferencesModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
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
using zelvo::InboxNotifications;
using zelvo::MessageNotificationNavigation;
using zelvo::VerifiedGroup;
using zelvo::VideoCallModel;
using zelvo::WorkspaceContent;
using zelvo::WorkspaceServices;
using Contact = ConversationSettings::Contact;
using ChatPanel = ConversationList::ChatPanel;
using PanelKind = ChatPanel::Kind;
using SheetKind = ConversationList::Sheet::Kind;

const QString invitationRelay = QStringLiteral("https://relais.parlume.fr");

Contact contactOf(const TestDevice& device, QString key = {})
{
    return Contact{.id = device.id, .publicKey = key.isEmpty() ? device.key() : key, .name = device.name};
}

VerifiedGroup groupWith(const QUuid& id, bool accepted)
{
    VerifiedGroup group;
    group.details.group.id = id;
    group.accepted = accepted;
    return group;
}

class WorkspaceContentTest : public ConversationListFixture {
public:
    TestRelay relay;
    WorkspaceServices services;
    std::function<QCoro::Task<void>(QUuid)> removal;
    // What the sign-out reached, in order.
    QStringList steps;

    // The list and the directory go before the relay they reach.
    void TearDown() override
    {
        ConversationListFixture::TearDown();
        directory.reset();
        drainEvents();
    }

    ConversationSettings account(std::vector<Contact> contacts = {}) const
    {
        return accountOf(owner, relay.address(), std::move(contacts));
    }

    ConversationDirectory& startDirectory(std::optional<ConversationSettings> settings)
    {
        root.reset();
        directory.reset();
        relay.addDevice(owner.configuration(relay.address()));
        return ConversationListFixture::startDirectory(std::move(settings));
    }

    WorkspaceContent& show()
    {
        ConversationList::Environment environment = listEnvironment();
        environment.applicationActive = [] { return true; };
        environment.workspace = services;
        environment.removeConversation = removal;
        environment.inbox.reset = [this] { steps.append(QStringLiteral("inbox")); };
        environment.stopRadio = [this] { steps.append(QStringLiteral("radio")); };
        root = std::make_unique<ConversationList>(std::move(environment));
        QObject::connect(&video, &VideoCallModel::stateChanged, root.get(), [this] {
            if (!video.state().activeCallID) steps.append(QStringLiteral("calls"));
        });
        return *root->content();
    }

    void stop(const QUuid& peer)
    {
        FriendStatus status = directory->context().friendStatus().value_or(FriendStatus{});
        status.pseudo = QStringLiteral("alice_a");
        status.stopped.push_back({.peer = peer});
        directory->context().setFriendStatus(status);
    }
};

// ----- Root content -----------------------------------------------------------------------------

TEST_F(WorkspaceContentTest, TheRootShowsTheOnboardingWithItsIdentityAndActions)
{
    const auto invitation = FriendInvitationLink::create(invitationRelay, bob().key());
    const QString valid = invitation.url().toString(QUrl::FullyEncoded);
    const QString invitationID = invitation.id.toString(QUuid::WithoutBraces).toUpper();
    enum class Account {
        none,
        withoutPseudonym,
        rejected,
        complete
    };
    struct Row {
        const char* name;
        Account account;
        QString link;
        bool onboarding;
        bool inset;
        bool invitation;
        // Without an invitation, a creation opens the recovery key sheet.
        std::optional<SheetKind> afterCreation;
        bool friendsAfterRegistration;
    };
    const Row rows[] = {
        {"fresh device", Account::none, {}, true, false, false, SheetKind::recoveryKey, false},
        {"link that is no invitation", Account::none, QStringLiteral("parlume://ami?id=x"), true, false, false,
         SheetKind::recoveryKey, false},
        {"invitation waiting", Account::none, valid, true, false, true, SheetKind::friends, true},
        // An account needing attention keeps its sign-out button and never takes the invitation.
        {"account without pseudonym", Account::withoutPseudonym, valid, true, true, false, SheetKind::recoveryKey,
         false},
        {"credential rejected", Account::rejected, valid, true, true, false, SheetKind::recoveryKey, false},
        {"configured account", Account::complete, valid, false, true, false, SheetKind::recoveryKey, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto settings = account();
        // A token the relay does not know: the access probe is refused.
        if (row.account == Account::rejected) settings.token = carol().token;
        startDirectory(row.account == Account::none ? std::nullopt : std::optional(settings));
        if (row.account == Account::rejected) {
            EXPECT_ANY_THROW(runTask(directory->access().refreshAccount()));
            EXPECT_TRUE(directory->setupCredentialRejected());
        } else if (row.account != Account::none) {
            FriendStatus status;
            if (row.account == Account::complete) status.pseudo = QStringLiteral("alice_a");
            directory->context().setFriendStatus(status);
        }
        auto& content = show();
        root->setInvitationLink(row.link);
        EXPECT_EQ(content.onboarding()->showsOnboarding(), row.onboarding);
        EXPECT_EQ(content.onboarding()->showsSignOutInset(), row.inset);
        EXPECT_EQ(content.onboarding()->hasOnboardingInvitation(), row.invitation);
        const std::optional<QString> identity = row.account != Account::none ? std::optional(relay.address())
                                                : row.invitation             ? std::optional(invitationID)
                                                                             : std::nullopt;
        EXPECT_EQ(content.onboarding()->onboardingIdentity(), identity);

        content.onboarding()->onboardingRegistered();
        EXPECT_EQ(root->sheets().sheet().has_value(), row.friendsAfterRegistration);
        const auto sheetKind = [&] {
            return root->sheets().sheet() ? std::optional(root->sheets().sheet()->kind) : std::nullopt;
        };
        content.onboarding()->onboardingCreated();
        EXPECT_EQ(sheetKind(), row.afterCreation);
        // « Entrer un code d’association » opens the linking sheet in the new device's role.
        content.onboarding()->associate();
        EXPECT_EQ(sheetKind(), SheetKind::linkDevice);
        EXPECT_FALSE(root->sheets().sheet()->existingDevice);
        EXPECT_TRUE(root->sheets().sheet()->text.isEmpty());
    }
    // The enrolment relay plays no part in the choice.
    store.setValue(zelvo::enrollmentRelayKey, QStringLiteral("https://ailleurs.example"));
    EXPECT_FALSE(root->content()->onboarding()->showsOnboarding());
    EXPECT_EQ(root->content()->onboarding()->enrollmentRelay(), QStringLiteral("https://ailleurs.example"));
}

// ----- Detail column and selection --------------------------------------------------------------

TEST_F(WorkspaceContentTest, ASelectionChangeKeepsOnlyThePanelOfTheNewSelection)
{
    const QUuid a = bob().id;
    const QUuid b = carol().id;
    struct Row {
        const char* name;
        std::optional<ChatPanel> panel;
        std::optional<QUuid> from;
        std::optional<QUuid> to;
        bool kept;
    };
    const Row rows[] = {
        {"settings of A, B selected", ChatPanel{PanelKind::settings, a}, a, b, false},
        {"settings of A, A selected", ChatPanel{PanelKind::settings, a}, b, a, true},
        {"appearance of A, A selected", ChatPanel{PanelKind::appearance, a}, std::nullopt, a, true},
        {"profile of A, selection cleared", ChatPanel{PanelKind::contactProfile, a}, a, std::nullopt, false},
        {"new conversation, A selected", ChatPanel{PanelKind::newChat, {}}, std::nullopt, a, false},
        {"new conversation, B selected", ChatPanel{PanelKind::newChat, {}}, a, b, false},
    };
    startDirectory(account({contactOf(bob()), contactOf(carol())}));
    auto& content = show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        root->setSelection(row.from);
        root->panels().setChatPanel(row.panel);
        root->setSelection(row.to);
        EXPECT_EQ(root->panels().chatPanel(), row.kept ? row.panel : std::nullopt);
        EXPECT_EQ(video.selectedScreenshotConversation(), row.to);
        EXPECT_EQ(content.showsPane(), row.to.has_value());
        EXPECT_EQ(content.paneCovered(), row.kept);
    }

    // Opening A's settings from its row while B shows: A is selected and its panel stays open.
    root->setSelection(b);
    content.openSettingsFor(a.toString(QUuid::WithoutBraces));
    EXPECT_EQ(root->selection(), a);
    EXPECT_EQ(root->panels().chatPanel(), (ChatPanel{PanelKind::settings, a}));
    // Of the conversation already selected: the pane is not rebuilt.
    int selections = 0;
    QObject::connect(root.get(), &ConversationList::selectionChanged, [&] { ++selections; });
    root->panels().closePanel();
    root->panels().openSettings(a);
    EXPECT_EQ(selections, 0);

    // No selection under a panel: no placeholder either.
    root->setSelection(std::nullopt);
    root->panels().openNewChatPanel();
    EXPECT_FALSE(content.showsPlaceholder());
    EXPECT_TRUE(content.showsSecondaryPanel());
    root->panels().closePanel();
    EXPECT_TRUE(content.showsPlaceholder());
    EXPECT_TRUE(content.radioAvailable());
    video.setState({.activeCallID = QUuid::createUuid(), .activeCallConversationID = b});
    EXPECT_FALSE(content.radioAvailable());
    EXPECT_EQ(content.activeCallChat(), b);

    // Opening the preferences takes the keyboard focus away; closing them does nothing.
    content.openPreferences();
    EXPECT_EQ(content.focusReleases(), 1);
    root->covers().setShowPreferences(false);
    EXPECT_EQ(content.focusReleases(), 1);
    // Without a local assistant the layout gets no assistant action.
    EXPECT_FALSE(content.offersAssistant());
    content.openAssistant();
    EXPECT_FALSE(root->sheets().sheet());
}

// The layout stand-in lays out what the content decides: the pane stays under a panel, invisible
// and out of reach, and the placeholder shows only with neither.
TEST_F(WorkspaceContentTest, TheLayoutHidesThePaneUnderAPanelWithoutRemovingIt)
{
    startDirectory(account({contactOf(bob())}));
    show();
    zelvo::DesktopWorkspaceModel model(root.get(), store);
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ZelvoChat/DesktopWorkspace.qml")));
    std::unique_ptr<QObject> layout(
        component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)},
                                               {QStringLiteral("width"), 1020},
                                               {QStringLiteral("height"), 690}}));
    ASSERT_TRUE(layout) << component.errorString().toStdString();
    auto* pane = layout->findChild<QQuickItem*>(QStringLiteral("pane"));
    auto* placeholder = layout->findChild<QQuickItem*>(QStringLiteral("emptyWorkspace"));
    auto* panel = layout->findChild<QQuickItem*>(QStringLiteral("sidePanel"));
    ASSERT_TRUE(pane && placeholder && panel);
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(pane->isVisible() || panel->isVisible());

    root->setSelection(bob().id);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_EQ(pane->opacity(), 1);
    root->panels().openSettings(bob().id);
    EXPECT_TRUE(pane->isVisible() && panel->isVisible());
    EXPECT_EQ(pane->opacity(), 0);
    EXPECT_FALSE(pane->isEnabled());
    root->panels().closePanel();
    EXPECT_EQ(pane->opacity(), 1);
    EXPECT_TRUE(pane->isEnabled());
}

// The layout's model shows the detail host's choice for the selection, and the side panel's
// back button and title, each as a property of its own.
TEST_F(WorkspaceContentTest, TheLayoutModelShowsThePaneTheDetailHostChooses)
{
    const QUuid group = QUuid::fromString(QStringLiteral("9a9a9a9a-1111-4222-8333-444444444444"));
    startDirectory(account({contactOf(bob())}));
    directory->context().setGroups({groupWith(group, false)}, true);
    directory->presentations().setCustomTitle(QStringLiteral("Bobby"), bob().id);
    show();
    zelvo::DesktopWorkspaceModel layout(root.get(), store);
    QSignalSpy changes(&layout, &zelvo::DesktopWorkspaceModel::changed);
    enum class Pane {
        none,
        direct,
        group,
        unavailable
    };
    struct Row {
        const char* name;
        std::optional<QUuid> selection;
        Pane pane;
    };
    const Row rows[] = {
        {"nothing selected", std::nullopt, Pane::none},
        {"a contact", bob().id, Pane::direct},
        {"a group", group, Pane::group},
        {"neither", dave().id, Pane::unavailable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        root->setSelection(row.selection);
        EXPECT_EQ(layout.showsPlaceholder(), row.pane == Pane::none);
        EXPECT_EQ(layout.showsConversation(), row.pane == Pane::direct);
        EXPECT_EQ(layout.showsGroupConversation(), row.pane == Pane::group);
        EXPECT_EQ(layout.showsUnavailableConversation(), row.pane == Pane::unavailable);
        EXPECT_EQ(layout.unavailableTitle(),
                  row.pane == Pane::unavailable ? WorkspaceContent::unavailableConversationTitle : QString());
        EXPECT_EQ(layout.conversation()->title(), row.pane == Pane::direct ? QStringLiteral("Bobby") : QString());
        EXPECT_EQ(layout.conversation()->transcript() != nullptr, row.pane == Pane::direct);
    }
    // A change that shows nothing new is not announced.
    const int before = static_cast<int>(changes.count());
    Q_EMIT root->content()->detailChanged();
    EXPECT_EQ(changes.count(), before);

    root->panels().openSettings(bob().id);
    EXPECT_TRUE(layout.showsSidePanel() && layout.paneCovered() && layout.showsDirectSettings());
    EXPECT_EQ(layout.directSettingsName(), QStringLiteral("Bobby"));
    EXPECT_EQ(layout.panelBackTitle(), WorkspaceContent::panelBackText);
    root->panels().showPanel({PanelKind::contactProfile, dave().id});
    EXPECT_FALSE(layout.showsDirectSettings());
    EXPECT_EQ(layout.panelBackTitle(), WorkspaceContent::contactProfileTitle);
    layout.panelBack();
    EXPECT_FALSE(layout.showsSidePanel());

    root->covers().setShowPreferences(true);
    EXPECT_TRUE(layout.showsPreferences());
    EXPECT_FALSE(layout.showsDetailColumn());
    layout.preferences()->goBack();
    EXPECT_TRUE(layout.showsDetailColumn());
}

// ----- Side panel -------------------------------------------------------------------------------

TEST_F(WorkspaceContentTest, ThePanelShowsAnAcceptedGroupFirstThenAContact)
{
    using Kind = WorkspaceContent::Panel::Kind;
    const QUuid pendingGroup = QUuid::fromString(QStringLiteral("9a9a9a9a-1111-4222-8333-444444444444"));
    startDirectory(account({contactOf(bob()), contactOf(carol())}));
    // Bob's id also names an accepted group, Carol's a group not yet accepted.
    directory->context().setGroups(
        {groupWith(bob().id, true), groupWith(carol().id, false), groupWith(pendingGroup, false)}, true);
    auto& content = show();
    struct Row {
        const char* name;
        ChatPanel panel;
        Kind shown;
    };
    const Row rows[] = {
        {"an accepted group wins", {PanelKind::settings, bob().id}, Kind::groupSettings},
        {"a pending group with a contact", {PanelKind::settings, carol().id}, Kind::directSettings},
        {"a pending group only", {PanelKind::settings, pendingGroup}, Kind::none},
        {"a contact's profile", {PanelKind::contactProfile, carol().id}, Kind::contactProfile},
        {"a contact gone", {PanelKind::contactProfile, dave().id}, Kind::contactProfileGone},
        {"colours", {PanelKind::appearance, carol().id}, Kind::appearance},
        {"new conversation", {PanelKind::newChat, {}}, Kind::newChat},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        root->panels().showPanel(row.panel);
        EXPECT_EQ(content.panelContent().kind, row.shown);
        EXPECT_TRUE(root->panels().hasPanelCloseAction());
    }
    // The back button of the contact that is gone closes the panel; the one of a contact's profile
    // returns to its settings.
    root->panels().showPanel({PanelKind::contactProfile, dave().id});
    EXPECT_EQ(content.panelContent().backTitle, QStringLiteral("Profil du contact"));
    content.panelBack();
    EXPECT_FALSE(root->panels().chatPanel());
    EXPECT_FALSE(root->panels().hasPanelCloseAction());
    content.openContactProfile(carol().id);
    content.panelBack();
    EXPECT_EQ(root->panels().chatPanel(), (ChatPanel{PanelKind::settings, carol().id}));

    // The colours row opens the appearance, whose back action returns to the settings.
    content.openAppearance(carol().id);
    content.panelBack();
    EXPECT_EQ(root->panels().chatPanel(), (ChatPanel{PanelKind::settings, carol().id}));

    // A relay address the group client refuses: no group settings, and Bob's direct settings.
    startDirectory(account({contactOf(bob())}));
    directory->context().setGroups({groupWith(bob().id, true)}, true);
    auto settings = *directory->context().settings();
    settings.token = QStringLiteral("pas un jeton");
    directory->context().setSettings(settings);
    show();
    root->panels().showPanel({PanelKind::settings, bob().id});
    EXPECT_EQ(root->content()->panelContent().kind, Kind::directSettings);
}

TEST_F(WorkspaceContentTest, TheDirectSettingsFollowTheContact)
{
    QList<QUuid> removed;
    removal = [&](QUuid chat) -> QCoro::Task<void> {
        removed.append(chat);
        co_return;
    };
    const TestDevice b = bob();
    const QString key31 = QString::fromLatin1(QByteArray(31, 'k').toBase64());
    const QString key33 = QString::fromLatin1(QByteArray(33, 'k').toBase64());
    Contact withProfile = contactOf(b);
    Contact stoppedContact = contactOf(carol());
    Contact shortKey = contactOf(dave(), key31);
    Contact longKey = contactOf(odile(), key33);
    Contact malformed = contactOf(bastien(), QStringLiteral("pas du base64!"));
    startDirectory(account({withProfile, stoppedContact, shortKey, longKey, malformed}));
    DeviceProfile profile;
    profile.pseudo = QStringLiteral("bob_b");
    directory->profiles().setContactProfile(b.id, profile);
    directory->profiles().setContactProfile(carol().id, profile);
    stop(carol().id);
    directory->presentations().setCustomTitle(QStringLiteral("Bobby"), b.id);
    auto& content = show();

    struct Row {
        const char* name;
        Contact contact;
        bool active;
        bool verification;
        std::optional<QString> handle;
        QString title;
    };
    const Row rows[] = {
        {"active with profile and custom title", withProfile, true, true, QStringLiteral("@bob_b"),
         QStringLiteral("Bobby")},
        {"stopped", stoppedContact, false, false, std::nullopt, directory->names().profileName(stoppedContact)},
        {"key of 31 bytes", shortKey, true, false, std::nullopt, directory->names().profileName(shortKey)},
        {"key of 33 bytes", longKey, true, false, std::nullopt, directory->names().profileName(longKey)},
        {"malformed key", malformed, true, false, std::nullopt, directory->names().profileName(malformed)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto settings = content.directSettings(row.contact);
        EXPECT_EQ(settings.active, row.active);
        EXPECT_EQ(settings.profile.has_value(), row.active && row.handle.has_value());
        EXPECT_EQ(settings.showsKeyVerification, row.verification);
        EXPECT_EQ(settings.showsSharingDetails, row.active);
        EXPECT_EQ(settings.handleLine, row.handle);
        EXPECT_EQ(settings.name, row.title);
        EXPECT_EQ(settings.member,
                  (WorkspaceContent::SecurityMember{row.contact.id, row.title, row.contact.publicKey}));
    }
    EXPECT_TRUE(content.directSettings(withProfile).durationModel);
    EXPECT_FALSE(content.directSettings(stoppedContact).durationModel);

    // The organisation blocks act on the conversation: archive switches, delete removes it.
    const auto actions = content.directSettings(withProfile).actions;
    actions.archive();
    EXPECT_TRUE(directory->presentations().presentation(b.id).archived.value_or(false));
    actions.archive();
    EXPECT_FALSE(directory->presentations().presentation(b.id).archived.value_or(false));
    root->setSelection(b.id);
    runTask(actions.deleteHistory());
    EXPECT_EQ(removed, QList<QUuid>{b.id});
    EXPECT_FALSE(root->selection());
}

// ----- Detail host ------------------------------------------------------------------------------

TEST_F(WorkspaceContentTest, TheDetailHostChoosesThePane)
{
    using Kind = WorkspaceContent::Detail::Kind;
    const QUuid group = QUuid::fromString(QStringLiteral("9a9a9a9a-1111-4222-8333-444444444444"));
    bool available = true;
    services.callsAvailable = [&] { return available; };

    // Without settings a group's client cannot be built and its id names no contact.
    startDirectory(std::nullopt);
    directory->context().setGroups({groupWith(group, true)}, true);
    EXPECT_EQ(show().conversationDetail(group).kind, Kind::unavailable);
    EXPECT_EQ(root->content()->conversationDetail(group).title, QStringLiteral("Conversation indisponible"));

    startDirectory(account({contactOf(bob()), contactOf(carol())}));
    directory->context().setGroups({groupWith(group, false)}, true);
    DeviceProfile profile;
    profile.carPlayUntil = 1234;
    directory->profiles().setContactProfile(bob().id, profile);
    directory->profiles().setContactProfile(carol().id, profile);
    stop(carol().id);
    directory->presentations().setCustomTitle(QStringLiteral("Bobby"), bob().id);
    auto& content = show();

    EXPECT_EQ(content.conversationDetail(group).kind, Kind::group);
    EXPECT_EQ(content.conversationDetail(dave().id).kind, Kind::unavailable);

    const auto direct = content.conversationDetail(bob().id);
    ASSERT_EQ(direct.kind, Kind::direct);
    EXPECT_TRUE(direct.model);
    EXPECT_EQ(direct.title, QStringLiteral("Bobby"));
    EXPECT_EQ(direct.members, (std::vector<WorkspaceContent::SecurityMember>{{bob().id, "Bobby", bob().key()}}));
    EXPECT_EQ(direct.ownName, QStringLiteral("Toi"));
    EXPECT_FALSE(direct.stopped);
    EXPECT_EQ(direct.carPlayUntil, 1234);
    EXPECT_TRUE(direct.showsConversationActions);
    EXPECT_TRUE(direct.callButtons.enabled);
    EXPECT_FALSE(direct.callButtons.joining);

    const auto stopped = content.conversationDetail(carol().id);
    ASSERT_EQ(stopped.kind, Kind::direct);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.profile);
    EXPECT_FALSE(stopped.showsConversationActions);

    // The call buttons: a call on this device, the call model at work, or no call service.
    struct Row {
        const char* name;
        VideoCallModel::State state;
        bool available;
    };
    const Row rows[] = {
        {"a call runs here", {.activeCallID = QUuid::createUuid()}, true},
        {"the call model works", {.working = true}, true},
        {"no call service", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        video.setState(row.state);
        available = row.available;
        EXPECT_FALSE(content.conversationDetail(bob().id).callButtons.enabled);
    }
}

TEST_F(WorkspaceContentTest, TheParticipantsAreAFrenchList)
{
    startDirectory(account({contactOf(carol())}));
    auto& content = show();
    using Person = FriendStatus::ActiveCall::Person;
    const Person carolInCall{carol().id, QStringLiteral("Nom du relais")};
    const Person dave{parlume::testing::dave().id, QStringLiteral("Dave")};
    const Person odile{parlume::testing::odile().id, QStringLiteral("Odile")};
    const Person stranger{QUuid::createUuid(), QString()};
    const QString carolName = directory->names().profileName(contactOf(carol()));
    struct Row {
        const char* name;
        std::optional<FriendStatus::ActiveCall> call;
        std::optional<QString> text;
    };
    const Row rows[] = {
        {"no call", std::nullopt, std::nullopt},
        {"nobody listed", FriendStatus::ActiveCall{.with = std::vector<Person>{}}, std::nullopt},
        {"one", FriendStatus::ActiveCall{.with = std::vector{dave}}, QStringLiteral("Dave")},
        {"two, a contact by its own name", FriendStatus::ActiveCall{.with = std::vector{carolInCall, dave}},
         carolName + QStringLiteral(" et Dave")},
        {"three", FriendStatus::ActiveCall{.with = std::vector{dave, odile, carolInCall}},
         QStringLiteral("Dave, Odile et ") + carolName},
        // Without a name the call would seem to have nobody in it, and could not be joined.
        {"a stranger the relay does not name", FriendStatus::ActiveCall{.with = std::vector{stranger}},
         QStringLiteral("quelqu’un")},
        {"a stranger beside a contact", FriendStatus::ActiveCall{.with = std::vector{carolInCall, stranger}},
         carolName + QStringLiteral(" et quelqu’un")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(content.callParticipantsText(row.call), row.text);
    }
}

TEST_F(WorkspaceContentTest, AJoinRequestIsSentOnceAndItsFailureShowsItsText)
{
    int requests = 0;
    int refreshes = 0;
    bool fail = false;
    services.requestCallJoin = [&](RelayConfiguration, QUuid) -> QCoro::Task<void> {
        ++requests;
        co_await clock.trySleep(std::chrono::seconds(1));
        if (fail) throw MessagingError::relayStatus(404);
    };
    services.refreshAccount = [&]() -> QCoro::Task<void> {
        ++refreshes;
        co_return;
    };
    startDirectory(account({contactOf(bob())}));
    FriendStatus status;
    status.pseudo = QStringLiteral("alice_a");
    status.calls = std::vector{FriendStatus::ActiveCall{.peer = bob().id, .canRequestJoin = true}};
    directory->context().setFriendStatus(status);
    auto& content = show();

    EXPECT_TRUE(content.conversationDetail(bob().id).canRequestJoin);
    content.requestCallJoin(bob().id);
    content.requestCallJoinFor(bob().id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(content.conversationDetail(bob().id).joinRequested);
    clock.advance(std::chrono::seconds(1));
    drainEvents();
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(content.requestingCallJoin().empty());
    EXPECT_FALSE(root->contactError());

    fail = true;
    content.requestCallJoin(bob().id);
    clock.advance(std::chrono::seconds(1));
    drainEvents();
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(root->contactError(), WorkspaceContent::joinRequestFailedText);
    EXPECT_FALSE(content.conversationDetail(bob().id).joinRequested);

    // While this device takes part in a call, no request is offered.
    video.setState({.activeCallID = QUuid::createUuid()});
    EXPECT_FALSE(content.conversationDetail(bob().id).canRequestJoin);
}

// ----- Row menu ---------------------------------------------------------------------------------

TEST_F(WorkspaceContentTest, TheRowMenuFollowsUnreadStoppedAndMuted)
{
    InboxNotifications inbox({.settings = &store, .clock = &clock, .currentDate = [this] { return date; }});
    services.inbox = &inbox;
    std::optional<MessagingError> readFailure;
    services.markConversationRead = [&](QUuid) -> QCoro::Task<void> {
        if (readFailure) throw *readFailure;
        co_return;
    };
    startDirectory(account({contactOf(bob()), contactOf(carol()), contactOf(dave()), contactOf(odile())}));
    inbox.unreadState().state() =
        InboxNotifications::State{.unread = {{bob().id, {{.id = QUuid::createUuid(), .sequence = 1}}}}};
    inbox.commitState();
    directory->presentations().markUnread(carol().id);
    stop(odile().id);
    auto& content = show();

    const auto texts = [&](const QUuid& chat) {
        QStringList list;
        for (const auto& entry : content.rowMenu()->conversationMenu(chat))
            list.append(entry.text);
        return list.join(QStringLiteral(" | "));
    };
    struct Row {
        const char* name;
        QUuid chat;
        QString menu;
    };
    const Row rows[] = {
        {"unread by count", bob().id,
         "Épingler la conversation | Marquer comme lue | Ta gueule mec | Archiver | Réglages de la conversation…"},
        {"unread by mark", carol().id,
         "Épingler la conversation | Marquer comme lue | Ta gueule mec | Archiver | Réglages de la conversation…"},
        {"read", dave().id,
         "Épingler la conversation | Marquer comme non lue | Ta gueule mec | Archiver | Réglages de la "
         "conversation…"},
        {"stopped", odile().id, "Épingler la conversation | Ta gueule mec | Réglages de la conversation…"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(texts(row.chat), row.menu);
    }

    // Archiving a pinned conversation unpins it; un-archiving does not pin it again.
    content.rowMenu()->activate(WorkspaceContent::MenuEntry::Action::togglePin, dave().id);
    content.rowMenu()->activate(WorkspaceContent::MenuEntry::Action::toggleArchive, dave().id);
    EXPECT_EQ(texts(dave().id), "Épingler la conversation | Marquer comme non lue | Ta gueule mec | Désarchiver | "
                                "Réglages de la conversation…");
    content.rowMenu()->activate(WorkspaceContent::MenuEntry::Action::toggleArchive, dave().id);
    EXPECT_FALSE(directory->presentations().presentation(dave().id).pinned);
    content.rowMenu()->activate(WorkspaceContent::MenuEntry::Action::togglePin, dave().id);
    EXPECT_EQ(content.rowMenu()->conversationMenu(dave().id).front().text,
              QStringLiteral("Désépingler la conversation"));

    // A view reads the same entries as typed values, their actions by name.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import ZelvoChat
        QtObject {
            required property WorkspaceContent content
            required property string chat
            readonly property conversationMenuEntry first: content.rowMenu.menuFor(chat)[0]
            readonly property bool unpins: first.action === ConversationMenu.Action.togglePin
        })",
                      QUrl());
    std::unique_ptr<QObject> menu(
        component.createWithInitialProperties({{QStringLiteral("content"), QVariant::fromValue(&content)},
                                               {QStringLiteral("chat"), dave().id.toString(QUuid::WithoutBraces)}}));
    ASSERT_TRUE(menu) << component.errorString().toStdString();
    EXPECT_EQ(menu->property("first").value<WorkspaceContent::MenuEntry>().text,
              QStringLiteral("Désépingler la conversation"));
    EXPECT_TRUE(menu->property("unpins").toBool());

    // A mute without end, sent while the entries wait; afterwards the unmute is offered.
    relay.holdNext("PUT", "/v1/conversation-mutes", TestRelay::HoldPoint::storedUnanswered);
    content.rowMenu()->muteFor(bob().id.toString(QUuid::WithoutBraces), 0);
    processEventsUntil([&] { return relay.heldRequests() == 1; });
    const auto inFlight = content.rowMenu()->conversationMenu(bob().id);
    const auto mute = std::find_if(inFlight.begin(), inFlight.end(), [](const auto& entry) {
        return entry.action == WorkspaceContent::MenuEntry::Action::mute;
    });
    ASSERT_NE(mute, inFlight.end());
    EXPECT_FALSE(mute->enabled);
    relay.release();
    processEventsUntil([&] { return !directory->mutes().changingMute(); });
    const auto after = content.rowMenu()->conversationMenu(bob().id);
    const auto unmute = std::find_if(after.begin(), after.end(), [](const auto& entry) {
        return entry.action == WorkspaceContent::MenuEntry::Action::unmute;
    });
    ASSERT_NE(unmute, after.end());
    EXPECT_EQ(unmute->text, QStringLiteral("Réactiver les notifications"));
    EXPECT_TRUE(unmute->enabled);

    // A failed mark-read shows the error's description in the workspace alert.
    readFailure = MessagingError(MessagingError::Case::invalidResponse);
    content.rowMenu()->setReadState(true, bob().id);
    drainEvents();
    ASSERT_TRUE(root->contactError());
    EXPECT_FALSE(root->contactError()->isEmpty());
    content.rowMenu()->setReadState(false, dave().id);
    EXPECT_TRUE(directory->presentations().presentation(dave().id).manuallyUnread.value_or(false));
}

// ----- Preferences ------------------------------------------------------------------------------

TEST_F(WorkspaceContentTest, PreferencesReadTheirKeysOrTheirDefaults)
{
    using Preferences = WorkspaceContent::Preferences;
    const Preferences defaults = Preferences::read(store);
    EXPECT_EQ(defaults, Preferences{});
    EXPECT_TRUE(defaults.showLinkPreviews && defaults.acceptWizz && defaults.automaticVoiceTranscription &&
                defaults.slowAtNight && defaults.showMessagePreview && defaults.foregroundSound &&
                defaults.mirrorCamera);
    EXPECT_FALSE(defaults.urgentCallbacksThroughFocus || defaults.classicVideo);
    EXPECT_EQ(defaults.foregroundPreview, QStringLiteral("message"));
    EXPECT_EQ(defaults.theme, zelvo::ChatAppearance::Theme::system);
    EXPECT_TRUE(defaults.enrollmentRelay.isEmpty() && defaults.camera.isEmpty() && defaults.microphone.isEmpty() &&
                defaults.output.isEmpty());
    EXPECT_EQ(defaults.previousFill, 31976);
    EXPECT_EQ(defaults.previousInk, 0xFFFFFF);
    EXPECT_FALSE(defaults.lightFill || defaults.darkFill || defaults.lightInk || defaults.darkInk);

    struct Row {
        const char* name;
        std::vector<std::pair<QString, Json>> stored;
        QString foreground;
        zelvo::ChatAppearance::Theme theme;
    };
    const Row rows[] = {
        {"previews off, no in-app choice",
         {{"zelvochat.notifications.show-message-preview", false}},
         "identity",
         zelvo::ChatAppearance::Theme::system},
        {"unknown in-app case",
         {{"zelvochat.notifications.foreground-preview", "tout"}},
         "message",
         zelvo::ChatAppearance::Theme::system},
        {"stored case",
         {{"zelvochat.notifications.foreground-preview", "hidden"}},
         "hidden",
         zelvo::ChatAppearance::Theme::system},
        {"unknown theme", {{"appearance.theme", "sepia"}}, "message", zelvo::ChatAppearance::Theme::system},
        {"dark theme", {{"appearance.theme", "dark"}}, "message", zelvo::ChatAppearance::Theme::dark},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir rowFolder;
        SettingsStore rowStore(rowFolder.filePath(QStringLiteral("settings.json")));
        for (auto [key, value] : row.stored)
            rowStore.setValue(key, std::move(value));
        const Preferences read = Preferences::read(rowStore);
        EXPECT_EQ(read.foregroundPreview, row.foreground);
        EXPECT_EQ(read.theme, row.theme);
    }

    // The pane writes its switches back under their keys, and nothing else.
    startDirectory(std::nullopt);
    auto& content = show();
    EXPECT_TRUE(content.setStoredSwitch(QStringLiteral("call.classicVideo"), true));
    EXPECT_TRUE(content.preferences().classicVideo);
    EXPECT_FALSE(content.setStoredSwitch(QStringLiteral("permissions.introduction.v1"), true));
    EXPECT_FALSE(store.contains(QStringLiteral("permissions.introduction.v1")));
}

// The preferences pane's model has one property per switch, read from its key and written back
// there; a change of the store from elsewhere reaches it.
TEST_F(WorkspaceContentTest, ThePreferencesModelKeepsEachSwitchUnderItsKey)
{
    using Switch = zelvo::PreferencesModel::Switch;
    zelvo::PreferencesModel preferences(store, {});
    QSignalSpy changes(&preferences, &zelvo::PreferencesModel::switchesChanged);
    EXPECT_TRUE(preferences.showLinkPreviews() && preferences.acceptWizz() && preferences.foregroundSound());
    EXPECT_FALSE(preferences.urgentCallbacksThroughFocus() || preferences.classicVideo());

    preferences.setShowLinkPreviews(false);
    EXPECT_FALSE(store.value(QStringLiteral("privacy.showLinkPreviews"), true));
    EXPECT_FALSE(preferences.showLinkPreviews());
    store.setValue(QStringLiteral("zelvochat.notifications.foreground-sound"), false);
    EXPECT_FALSE(preferences.value(Switch::foregroundSound));
    EXPECT_EQ(changes.count(), 2);
    // Another key, or the same value again, changes nothing the pane shows.
    store.setValue(QStringLiteral("permissions.introduction.v1"), true);
    preferences.setShowLinkPreviews(false);
    EXPECT_EQ(changes.count(), 2);
    // Without an account directory the pane has no way back and no account to sign out.
    preferences.goBack();
    EXPECT_FALSE(preferences.account());
}

// ----- Sign-out ---------------------------------------------------------------------------------

TEST_F(WorkspaceContentTest, SignOutEndsTheCallsThenResetsTheRootInOrder)
{
    const auto dirty = [this] {
        root->covers().setShowPreferences(true);
        root->setSelection(bob().id);
        root->panels().openSettings(bob().id);
        root->sheets().setSheet(ConversationList::Sheet::of(SheetKind::friends));
        root->setContactError(QStringLiteral("Erreur"));
        root->setInvitationLink(QStringLiteral("parlume://ami"));
        root->navigation().requestRemoval(bob().id);
        root->callWindows().callWindow().showGroupInvitation(QUuid::createUuid());
        navigation.setRequest(
            MessageNotificationNavigation::Request::make(MessageNotificationNavigation::Destination::chat(bob().id)));
    };

    // Without an account the directory's step fails: nothing of the root changes.
    startDirectory(std::nullopt);
    show();
    dirty();
    EXPECT_THROW(runTask(root->signOut()), MessagingError);
    EXPECT_TRUE(root->covers().showPreferences());
    EXPECT_EQ(root->selection(), bob().id);
    EXPECT_EQ(root->panels().chatPanel(), (ChatPanel{PanelKind::settings, bob().id}));
    EXPECT_TRUE(root->sheets().sheet() && root->contactError() && root->navigation().chatToRemove() &&
                root->callWindows().callWindow().isOpen());
    EXPECT_FALSE(root->invitationLink().isEmpty());
    EXPECT_TRUE(navigation.request());
    EXPECT_EQ(steps, QStringList{});

    startDirectory(account({contactOf(bob())}));
    auto& content = show();
    dirty();
    steps.clear();
    runTask(root->signOut());
    // The calls end with the account's call watch, which the new settings end.
    EXPECT_EQ(steps, (QStringList{"inbox", "radio"}));
    EXPECT_FALSE(root->covers().showPreferences() || root->selection() || root->panels().chatPanel() ||
                 root->sheets().sheet() || root->contactError() || root->navigation().chatToRemove() ||
                 root->callWindows().callWindow().isOpen());
    EXPECT_TRUE(root->invitationLink().isEmpty());
    EXPECT_FALSE(navigation.request());
    EXPECT_TRUE(content.onboarding()->showsOnboarding());
    EXPECT_FALSE(content.onboarding()->showsSignOutInset());
}

TEST_F(WorkspaceContentTest, ASecondRemovalFailsWithCancellation)
{
    QList<QUuid> removed;
    removal = [&](QUuid chat) -> QCoro::Task<void> {
        co_await clock.trySleep(std::chrono::seconds(1));
        removed.append(chat);
    };
    startDirectory(account({contactOf(bob()), contactOf(carol())}));
    show();
    root->setSelection(bob().id);
    auto first = root->navigation().removeConversation(bob().id);
    EXPECT_THROW(runTask(root->navigation().removeConversation(carol().id)), CancelledError);
    EXPECT_TRUE(root->navigation().removalInProgress());
    clock.advance(std::chrono::seconds(1));
    runTask(std::move(first));
    EXPECT_EQ(removed, QList<QUuid>{bob().id});
    EXPECT_FALSE(root->selection());
    EXPECT_FALSE(root->navigation().removalInProgress());
}

} // namespace
