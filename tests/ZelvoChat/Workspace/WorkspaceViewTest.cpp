// The workspace window's layout driven through its own QML, in the application as the entry point
// composes it, with Bob's profile and Alice's device on the loopback relay: Alice's message shows
// in Bob's sidebar; Bob searches by typing in the field, opens a conversation with a click, goes
// back with the rail's conversations entry, and narrows the window under 800 points. And the
// workspace of a lived-in account, drawn: a dozen contacts and groups, one pinned, one archived, a
// call running, friends who wrote on the relay, one conversation open. The picture is saved where
// ZELVO_SCREENSHOT_DIR says (the user guide's picture comes from
// tests/ZelvoChat/Workspace/workspace-screenshot.sh, which runs it under Xvfb), else in a
// temporary folder.

#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Direct/TypingClient.h"
#include "ZelvoChat/Banners/ForegroundMessageBannerModel.h"
#include "ZelvoChat/Banners/ZarazeriVacationsModel.h"
#include "ZelvoChat/CallSharedNotes/CallNotesHostModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Conversation/ConversationTranscript.h"
#include "ZelvoChat/DirectScreen/ConversationViewModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneComposerArea.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Inbox/ConversationTyping.h"
#include "ZelvoChat/Inbox/InboxProfileCardModel.h"
#include "ZelvoChat/Inbox/InboxStickerThumbnail.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/NavigationRailModel.h"
#include "ZelvoChat/Workspace/SidebarConversationListModel.h"
#include "ZelvoChat/Workspace/WorkspaceContent.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "relay/CallGuestRoutes.h"
#include "relay/DirectRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/EncodedImage.h"
#include "support/LoopbackNotesRoom.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

// `me`'s application with `contacts`, on a relay where `me` and `peer` are enrolled friends.
struct FriendsOnRelay {
    TestRelay relay;
    ManualClock clock;
    DesktopProfile profile;

    FriendsOnRelay(const TestDevice& me, const TestDevice& peer,
                   const std::vector<ConversationSettings::Contact>& contacts)
        : profile((enrolAsFriends(relay, relay.address(), me, peer), me), accountOf(me, relay.address(), contacts),
                  clock, QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC))
    {}
};

// Shows the profile's window and waits until it is on screen and its event stream connected.
::testing::AssertionResult shownAndConnected(DesktopProfile& profile)
{
    profile.window().show();
    if (!QTest::qWaitForWindowExposed(&profile.window())) return ::testing::AssertionFailure() << "never exposed";
    if (!processEventsUntil([&] { return profile.directory().context().relayEvents().connected(); }))
        return ::testing::AssertionFailure() << "the event stream never connected";
    return ::testing::AssertionSuccess();
}

QQuickItem* item(QQuickWindow& window, const char* name)
{
    return window.findChild<QQuickItem*>(QString::fromLatin1(name));
}

// Clicks the middle of `target` as laid out now: the window renders a frame first, so the views
// have placed what the models changed.
void click(QQuickWindow& window, QQuickItem* target)
{
    ASSERT_TRUE(target);
    window.grabWindow();
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
}

QQuickItem* row(QQuickItem* list, int index)
{
    QQuickItem* delegate = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate), Q_ARG(int, index));
    return delegate;
}

// Opens the menu of the list's row at `index` with a secondary click, as the user does. The row is
// looked up only once a frame is drawn: until the list lays out, its delegates keep the indexes
// they had before the model moved a row.
QObject* openRowMenu(QQuickWindow& window, QQuickItem* list, int index)
{
    QObject* menu = window.findChild<QObject*>(QStringLiteral("conversationRowMenu"));
    if (!menu) return nullptr;
    // A menu still closing would take the click.
    if (!processEventsUntil([&] { return !menu->property("visible").toBool(); })) return nullptr;
    window.grabWindow();
    QQuickItem* target = row(list, index);
    if (!target) return nullptr;
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(&window, Qt::RightButton, {}, centre.toPoint());
    return processEventsUntil([&] { return menu->property("opened").toBool(); }) ? menu : nullptr;
}

// The texts of an open menu's entries, and the entry that reads `text`.
QStringList entryTexts(QObject* menu)
{
    QStringList texts;
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
        texts.append(entry ? entry->property("text").toString() : QString());
    }
    return texts;
}

QQuickItem* entry(QObject* menu, const QString& text)
{
    const int at = entryTexts(menu).indexOf(text);
    if (at < 0) return nullptr;
    QQuickItem* found = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, found), Q_ARG(int, at));
    return found;
}

zelvo::VerifiedGroup group(const QString& title, const std::vector<QUuid>& members)
{
    zelvo::VerifiedGroup group;
    group.details.group.id = QUuid::createUuid();
    group.details.group.title = title;
    for (const QUuid& member : members)
        group.details.group.members.push_back({member, QString(), QString()});
    group.details.active = members;
    group.accepted = true;
    return group;
}

} // namespace

// Bob's window is titled by what it shows: the open sheet, the preferences or the selected
// conversation, with the application's name after it; the name alone when nothing is selected.
TEST(WorkspaceViewTest, TheTitleSaysWhatTheWindowShows)
{
    WarningWatch watch;
    {
        const TestDevice a = alice();
        const TestDevice b = bob();
        FriendsOnRelay session(b, a, {a.contact()});
        auto& [relay, clock, bobs] = session;
        ASSERT_TRUE(shownAndConnected(bobs));
        QQuickWindow& window = bobs.window();
        zelvo::ConversationList& root = bobs.root();
        const QUuid group = runTask(bobs.directory().groupCommands().createGroup(
            QUuid::createUuid(), QStringLiteral("Les Voisins"), {a.contact()}));
        using Kind = zelvo::ConversationList::Sheet::Kind;
        struct Case {
            const char* shown;
            std::function<void()> show;
            QString title;
        };
        const std::vector<Case> cases{
            {"nothing", [&] { root.setSelection(std::nullopt); }, QStringLiteral("ZelvoChat")},
            {"Alice", [&] { root.setSelection(a.id); }, QStringLiteral("Alice — ZelvoChat")},
            {"friends", [&] { root.sheets().setSheet(zelvo::ConversationList::Sheet::of(Kind::friends)); },
             QStringLiteral("Amis — ZelvoChat")},
            {"back to Alice", [&] { root.sheets().setSheet(std::nullopt); }, QStringLiteral("Alice — ZelvoChat")},
            {"the group", [&] { root.setSelection(group); }, QStringLiteral("Les Voisins — ZelvoChat")},
            {"preferences", [&] { bobs.app().openPreferences(); }, QStringLiteral("Réglages — ZelvoChat")},
            {"none selected",
             [&] {
                 bobs.app().setShowPreferences(false);
                 root.setSelection(std::nullopt);
             },
             QStringLiteral("ZelvoChat")},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.shown);
            c.show();
            EXPECT_TRUE(processEventsUntil([&] { return window.title() == c.title; })) << window.title().toStdString();
        }
    }
}

TEST(WorkspaceViewTest, TheUserSearchesOpensAConversationGoesBackAndNarrowsTheWindow)
{
    WarningWatch watch;
    {
        const TestDevice a = alice();
        const TestDevice b = bob();
        FriendsOnRelay session(b, a, {a.contact(), carol().contact(), dave().contact()});
        auto& [relay, clock, bobs] = session;
        QQuickWindow& window = bobs.window();
        window.show();
        window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(processEventsUntil([&] { return bobs.directory().context().relayEvents().connected(); }));

        zelvo::DesktopWorkspaceModel& layout = *bobs.app().workspace()->layout();
        zelvo::SidebarConversationListModel& sidebar = *layout.sidebar();
        QQuickItem* list = item(window, "conversationList");
        ASSERT_TRUE(list) << watch.warnings().text();
        EXPECT_TRUE(item(window, "navigationRail")->isVisible());
        EXPECT_EQ(list->property("count").toInt(), 3);

        // Alice writes: her conversation comes first, with her message under her name.
        runTask(RelayClient(a.configurationWith(b, relay.address()), clock)
                    .send(a.text(b, QStringLiteral("<b>Salut</b> Bob")), {}));
        ASSERT_TRUE(processEventsUntil([&] { return !sidebar.rows().empty() && sidebar.rows()[0].content.date; }))
            << "Alice's message never reached the sidebar";
        EXPECT_EQ(sidebar.rows()[0].id, a.id);
        EXPECT_EQ(sidebar.rows()[0].content.lineText, QStringLiteral("<b>Salut</b> Bob"));
        EXPECT_EQ(bobs.app().workspace()->layout()->rail()->unreadBadge(), QStringLiteral("1"));
        // The badge is read out with its meaning, not as a bare number.
        QAccessibleInterface* badge = QAccessible::queryAccessibleInterface(item(window, "unreadBadge"));
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->text(QAccessible::Name), QStringLiteral("1 messages non lus"));

        // Typing in the search field filters as the user types; the clear button brings all back.
        QQuickItem* search = item(window, "sidebarSearch");
        ASSERT_TRUE(search);
        search->forceActiveFocus();
        for (const char key : {'c', 'a', 'r'})
            QTest::keyClick(&window, key);
        EXPECT_EQ(sidebar.search(), QStringLiteral("car"));
        EXPECT_EQ(list->property("count").toInt(), 1);
        click(window, item(window, "clearSearch"));
        EXPECT_EQ(sidebar.search(), QString());
        EXPECT_EQ(list->property("count").toInt(), 3);

        // A click on Alice's row opens her conversation.
        window.grabWindow();
        click(window, row(list, 0));
        EXPECT_EQ(bobs.root().selection(), a.id);
        EXPECT_TRUE(row(list, 0)->property("selected").toBool());

        // Her conversation's wallpaper lies under the pane, until a call takes the column; with
        // none chosen, the colour scheme's own.
        QQuickItem* wallpaper = item(window, "wallpaper");
        ASSERT_TRUE(wallpaper);
        EXPECT_TRUE(wallpaper->isVisible());
        EXPECT_DOUBLE_EQ(wallpaper->opacity(), 1);
        bobs.directory().presentations().updatePresentation(a.id, [](zelvo::ChatPresentation& p) {
            p.wallpaper = QStringLiteral("lagon");
            p.wallpaperTransparency = 0.4;
        });
        EXPECT_TRUE(wallpaper->isVisible());
        EXPECT_DOUBLE_EQ(wallpaper->opacity(), 0.6);
        bobs.root().context().video.setState({.activeCallID = QUuid::createUuid(), .activeCallConversationID = a.id});
        EXPECT_FALSE(wallpaper->isVisible());
        bobs.root().context().video.setState({});
        EXPECT_TRUE(wallpaper->isVisible());

        // The rail's conversations entry closes it again.
        click(window, item(window, "navigation-conversations"));
        EXPECT_EQ(bobs.root().selection(), std::nullopt);
        EXPECT_FALSE(wallpaper->isVisible());

        // Narrow, with a conversation open: only the detail column, with a back button.
        click(window, row(list, 0));
        window.setWidth(799);
        ASSERT_TRUE(processEventsUntil([&] { return layout.columns()->compact(); }));
        EXPECT_FALSE(item(window, "sidebar")->isVisible());
        EXPECT_FALSE(item(window, "navigationRail")->isVisible());
        EXPECT_FALSE(item(window, "compactBack")->isVisible()) << "the header carries the back button";
        EXPECT_EQ(item(window, "conversationBack")->property("text").toString(),
                  QStringLiteral("Retour aux conversations"));
        click(window, item(window, "conversationBack"));
        EXPECT_EQ(bobs.root().selection(), std::nullopt);
        EXPECT_TRUE(item(window, "sidebar")->isVisible());
        EXPECT_EQ(item(window, "sidebar")->width(),
                  item(window, "workspaceContent")->width() - layout.columns()->railWidth() - 1);
        window.setWidth(800);
        ASSERT_TRUE(processEventsUntil([&] { return !layout.columns()->compact(); }));
        EXPECT_EQ(item(window, "sidebar")->width(), layout.columns()->sidebarWidth());

        // Nothing open: beside the wordmark, the friends on leave, as soon as their profile says so.
        QQuickItem* vacations = item(window, "vacationBanner");
        ASSERT_TRUE(vacations);
        EXPECT_FALSE(vacations->isVisible());
        EXPECT_TRUE(layout.vacations()->active());
        DeviceProfile away;
        away.absences =
            std::vector{ProfilePresence::Absence::fromDates(bobs.date().addDays(-1), bobs.date().addDays(3))};
        bobs.directory().profiles().setContactProfile(carol().id, away);
        EXPECT_TRUE(vacations->isVisible());
        ASSERT_EQ(layout.vacations()->rows().size(), 1);
        EXPECT_EQ(layout.vacations()->rows()[0].name, bobs.directory().names().profileName(carol().contact()));
    }
}

// A contact whose device says it is connected to a car system: the car shows beside their name in
// the conversation's header, named for assistive technologies, and goes once that time has passed.
TEST(WorkspaceViewTest, TheHeaderMarksAContactConnectedToACarUntilItEnds)
{
    WarningWatch watch;
    {
        const TestDevice a = alice();
        const TestDevice b = bob();
        TestRelay relay;
        ManualClock clock;
        enrolAsFriends(relay, relay.address(), a, b);
        // Alice shares her status with Bob; the relay keeps her car connection for an hour.
        const FriendsClient alicesFriends(a.configuration(relay.address()));
        runTask(alicesFriends.shareFocus(b.id, true));
        runTask(alicesFriends.updateFocusStatus(false, true));
        DesktopProfile bobs(b, accountOf(b, relay.address(), {a.contact()}), clock,
                            QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
        ASSERT_TRUE(shownAndConnected(bobs));
        QQuickWindow& window = bobs.window();
        bobs.root().setSelection(a.id);
        QQuickItem* mark = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            mark = item(window, "carPlayMark");
            return mark && mark->isVisible();
        })) << "no car beside Alice's name";
        EXPECT_EQ(mark->property("text").toString(), QStringLiteral("Connecté à CarPlay"));
        QAccessibleInterface* named = QAccessible::queryAccessibleInterface(mark);
        ASSERT_TRUE(named);
        EXPECT_EQ(named->text(QAccessible::Name), QStringLiteral("Connecté à CarPlay"));

        // Her row in the sidebar carries the car beside her name too.
        const auto rowCar = [&] {
            const std::vector<QQuickItem*> cars = drawnNamed(window, QStringLiteral("carPlayIndicator"));
            return cars.empty() ? nullptr : cars.front();
        };
        ASSERT_TRUE(processEventsUntil([&] { return rowCar() != nullptr; })) << "no car in Alice's row";
        QAccessibleInterface* rowNamed = QAccessible::queryAccessibleInterface(rowCar());
        ASSERT_TRUE(rowNamed);
        EXPECT_EQ(rowNamed->text(QAccessible::Name), QStringLiteral("Connecté à CarPlay"));

        clock.advance(std::chrono::seconds(3600 + 30));
        EXPECT_TRUE(processEventsUntil([&] { return !mark->isVisible() && rowCar() == nullptr; }))
            << "the car stayed after its end";
    }
}

TEST(WorkspaceViewTest, TheRowMenuPinsMutesAndArchivesTheConversationItOpensOn)
{
    WarningWatch watch;
    {
        const TestDevice a = alice();
        const TestDevice b = bob();
        FriendsOnRelay session(b, a, {a.contact(), carol().contact()});
        auto& [relay, clock, bobs] = session;
        QQuickWindow& window = bobs.window();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        zelvo::SidebarConversationListModel& sidebar = *bobs.app().workspace()->layout()->sidebar();
        QQuickItem* list = item(window, "conversationList");
        ASSERT_EQ(sidebar.rows().size(), 2u);
        ASSERT_EQ(sidebar.rows()[1].id, carol().id);

        // Carol's row, the second: pinned, it moves up under "Épinglées".
        QObject* menu = openRowMenu(window, list, 1);
        ASSERT_TRUE(menu) << "no menu opened on the row";
        EXPECT_EQ(entryTexts(menu), (QStringList{"Épingler la conversation", "Marquer comme non lue", "Ta gueule mec",
                                                 "Archiver", "Réglages de la conversation…"}));
        click(window, entry(menu, QStringLiteral("Épingler la conversation")));
        EXPECT_TRUE(bobs.directory().presentations().presentation(carol().id).pinned);
        EXPECT_EQ(sidebar.rows()[0].id, carol().id);
        EXPECT_EQ(sidebar.rows()[0].groupLabel, QStringLiteral("Épinglées"));

        // Muted for an hour through the lengths the mute entry opens; the menu then offers to
        // undo it.
        menu = openRowMenu(window, list, 0);
        ASSERT_TRUE(menu);
        EXPECT_EQ(entryTexts(menu).front(), QStringLiteral("Désépingler la conversation"));
        click(window, entry(menu, QStringLiteral("Ta gueule mec")));
        QObject* lengths = window.findChild<QObject*>(QStringLiteral("muteLengths"));
        ASSERT_TRUE(lengths);
        ASSERT_TRUE(processEventsUntil([&] { return lengths->property("opened").toBool(); }));
        EXPECT_EQ(entryTexts(lengths), (QStringList{"1 heure", "8 heures", "1 jour", "1 semaine", "Indéfiniment"}));
        click(window, entry(lengths, QStringLiteral("1 heure")));
        ASSERT_TRUE(processEventsUntil([&] {
            return bobs.directory().mutes().mutedUntil(carol().id, bobs.date()).has_value();
        })) << "the mute never reached the account";
        menu = openRowMenu(window, list, 0);
        ASSERT_TRUE(menu);
        EXPECT_TRUE(entryTexts(menu).contains(QStringLiteral("Réactiver les notifications")));

        // Archived, it leaves the list for the archive, and is no longer pinned.
        click(window, entry(menu, QStringLiteral("Archiver")));
        EXPECT_EQ(sidebar.rows().size(), 1u);
        EXPECT_EQ(sidebar.archivedCount(), 1);
        EXPECT_FALSE(bobs.directory().presentations().presentation(carol().id).pinned);
    }
}

TEST(WorkspaceViewTest, TheCallRowsTheCallNotesAndTheOwnProfileCard)
{
    WarningWatch watch;
    {
        const TestDevice a = alice();
        const TestDevice b = bob();
        FriendsOnRelay session(b, a, {a.contact()});
        auto& [relay, clock, bobs] = session;
        QQuickWindow& window = bobs.window();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        zelvo::VideoCallModel& video = bobs.root().context().video;
        const QString alicesName = bobs.directory().names().profileName(a.contact());
        QQuickItem* banner = item(window, "callBanner");
        QQuickItem* otherDevice = item(window, "otherDeviceCall");
        ASSERT_TRUE(banner && otherDevice);
        EXPECT_FALSE(banner->isVisible());
        EXPECT_FALSE(otherDevice->isVisible());

        // A call here: the banner over both columns names its conversation.
        video.setState({.activeCallID = QUuid::createUuid(), .activeCallConversationID = a.id});
        EXPECT_TRUE(banner->isVisible());
        EXPECT_EQ(banner->property("model").value<QObject*>()->property("title").toString(), alicesName);
        EXPECT_FALSE(otherDevice->isVisible());
        window.grabWindow();
        EXPECT_GE(item(window, "sidebar")->mapToScene({0, 0}).y(), banner->height());

        // The same call offered on another device: no banner, the sidebar's row offers to take it.
        video.setState({.activeCallID = video.state().activeCallID,
                        .activeCallConversationID = a.id,
                        .offeredOnOtherDevice = true});
        EXPECT_FALSE(banner->isVisible());
        EXPECT_TRUE(otherDevice->isVisible());
        ASSERT_TRUE(QMetaObject::invokeMethod(otherDevice, "clicked"));
        ASSERT_TRUE(item(window, "takeOverCall"));
        EXPECT_TRUE(item(window, "takeOverCall")->isEnabled());
        ASSERT_TRUE(QMetaObject::invokeMethod(otherDevice, "clicked"));
        // Alice's conversation: its call buttons join the call here, each with the running dot.
        bobs.root().setSelection(a.id);
        QQuickItem* videoButton = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return (videoButton = item(window, "videoCallButton")) != nullptr; }));
        EXPECT_EQ(videoButton->property("text").toString(), QStringLiteral("Rejoindre avec caméra"));
        EXPECT_EQ(item(window, "audioCallButton")->property("text").toString(),
                  QStringLiteral("Rejoindre sans caméra"));
        const auto dots = drawnNamed(window, QStringLiteral("runningCallDot"));
        EXPECT_EQ(dots.size(), 2u);
        bobs.root().setSelection(std::nullopt);
        bobs.app().workspace()->layout()->sidebar()->setShowsArchives(true);
        EXPECT_FALSE(otherDevice->parentItem()->isVisible());
        bobs.app().workspace()->layout()->sidebar()->setShowsArchives(false);
        video.setState({});

        // A call here with its media room hosts the call's shared notes over the main column,
        // and only then.
        zelvo::CallNotesHostModel& host = *bobs.app().workspace()->layout()->notesHost();
        QQuickItem* overlay = item(window, "callNotesOverlay");
        QQuickItem* toggle = item(window, "callNotesToggle");
        ASSERT_TRUE(overlay && toggle);
        video.notes().attach(std::make_shared<LoopbackNotesRoom>(), false);

        const QUuid call = QUuid::createUuid();
        struct Row {
            const char* name;
            zelvo::VideoCallModel::State state;
            bool shown;
        };
        const std::vector<Row> table{
            {"no call", {}, false},
            {"a call here, before its media room", {.activeCallID = call, .activeCallConversationID = a.id}, false},
            {"a call here in its media room",
             {.activeCallID = call, .activeCallConversationID = a.id, .room = QUuid::createUuid()},
             true},
            {"a call offered on another device",
             {.activeCallID = call,
              .activeCallConversationID = a.id,
              .offeredOnOtherDevice = true,
              .room = QUuid::createUuid()},
             false},
        };
        video.setState(table[2].state);
        EXPECT_TRUE(toggle->isVisible());
        // The button's own click, without a pointer: the window's clicks let the coordinator publish
        // its summary, which would replace the call this test puts in place.
        const auto press = [&] { QMetaObject::invokeMethod(toggle, "clicked"); };
        press();
        EXPECT_TRUE(overlay->isVisible()) << "the toggle opens the notes here";
        for (const Row& row : table) {
            SCOPED_TRACE(row.name);
            video.setState(row.state);
            EXPECT_EQ(host.enabled(), row.shown);
            EXPECT_EQ(overlay->isVisible(), row.shown);
            EXPECT_EQ(toggle->isVisible(), row.shown);
        }
        video.setState(table[2].state);
        EXPECT_TRUE(overlay->isVisible());
        // Closed with the toggle, the notes leave; moved to another host, they come back when it goes.
        press();
        EXPECT_FALSE(overlay->isVisible());
        press();
        EXPECT_TRUE(overlay->isVisible());
        {
            zelvo::CallNotesHostModel above(video.notes(), 1);
            above.setEnabled(true);
            above.toggle();
            EXPECT_TRUE(above.showsOverlay());
            EXPECT_FALSE(overlay->isVisible());
        }
        EXPECT_TRUE(overlay->isVisible());
        video.notes().reset();
        EXPECT_FALSE(overlay->isVisible()) << "the end of the call closes the notes";
        video.setState({});

        // The own card at the bottom; the own profile it leads to has no view yet and stays closed.
        QQuickItem* card = item(window, "profileCard");
        ASSERT_TRUE(card);
        EXPECT_TRUE(card->isVisible());
        EXPECT_EQ(card->property("text").toString(), bobs.app().workspace()->layout()->profileCard()->name());
        click(window, card);
        EXPECT_FALSE(bobs.root().sheets().sheet().has_value());
    }
}

TEST(WorkspaceViewTest, BobTypesAndAlicesRowSaysSoAndHerBadgeExplainsItself)
{
    WarningWatch watch;
    {
        const TestDevice a = alice();
        const TestDevice b = bob();
        FriendsOnRelay session(a, b, {b.contact(), carol().contact()});
        auto& [relay, clock, alices] = session;
        QQuickWindow& window = alices.window();
        ASSERT_TRUE(shownAndConnected(alices));
        const zelvo::SidebarConversationListModel& sidebar = *alices.app().workspace()->layout()->sidebar();
        QQuickItem* list = item(window, "conversationList");
        ASSERT_EQ(sidebar.rows()[0].id, b.id);
        ASSERT_TRUE(list);
        QQuickItem* bobsRow = row(list, 0);
        ASSERT_TRUE(bobsRow);
        QQuickItem* capsule = bobsRow->findChild<QQuickItem*>(QStringLiteral("typingCapsule"));
        ASSERT_TRUE(capsule);
        EXPECT_FALSE(capsule->isVisible());

        // Bob types to Alice through the relay: her row says so in place of its preview line.
        const TypingClient bobTyping(b.configurationWith(a, relay.address()));
        runTask(bobTyping.send(a.id, false, true));
        ASSERT_TRUE(processEventsUntil([&] { return capsule->isVisible(); })) << "Bob's typing never showed";
        const QString sentence = sidebar.rows()[0].typing;
        EXPECT_TRUE(sentence.startsWith(alices.directory().names().participantName(b.id).value_or(QStringLiteral("?"))))
            << sentence.toStdString();
        EXPECT_FALSE(bobsRow->findChild<QQuickItem*>(QStringLiteral("previewLine"))->isVisible());
        EXPECT_TRUE(sidebar.rows()[1].typing.isEmpty()) << "only Bob's row";

        // The figure beside the sentence moves with the clock alone: half a cycle after 0.625 s.
        QQuickItem* figure = capsule->findChild<QQuickItem*>(QStringLiteral("typingFigure"));
        ASSERT_TRUE(figure);
        EXPECT_DOUBLE_EQ(figure->property("phase").toDouble(), 0);
        clock.advance(std::chrono::milliseconds(625));
        drainEvents();
        EXPECT_NEAR(figure->property("phase").toDouble(), 0.5, 0.03);

        // He stops: the line comes back at once and the figures rest.
        runTask(bobTyping.send(a.id, false, false));
        ASSERT_TRUE(processEventsUntil([&] { return !capsule->isVisible(); }));
        EXPECT_DOUBLE_EQ(sidebar.typingPhase(), 0.25);

        // His published photo covers the letters; bytes that are no picture leave the letters.
        QQuickItem* photo = bobsRow->findChild<QQuickItem*>(QStringLiteral("avatarPhoto"));
        ASSERT_TRUE(photo);
        EXPECT_FALSE(photo->isVisible());
        const QByteArray jpeg = encodedImage(300, 200, "jpeg", Qt::darkMagenta);
        DeviceProfile published = alices.directory().profiles().contactProfiles().count(b.id)
                                      ? alices.directory().profiles().contactProfiles().at(b.id)
                                      : DeviceProfile{};
        for (const QByteArray& bytes : {jpeg, QByteArray("GIF89a garbage")}) {
            published.avatar = bytes;
            alices.directory().profiles().setContactProfile(b.id, published);
            ASSERT_TRUE(processEventsUntil([&] {
                return photo->isVisible() && photo->property("status").toInt() == 1 &&
                       photo->property("source").toUrl().toString().contains(QString::number(qHash(bytes, 0), 16));
            })) << "the photo never loaded";
        }
        EXPECT_EQ(photo->property("paintedWidth").toDouble(), 48);

        // In focus, his avatar carries the grey badge, whose tooltip says why.
        DeviceProfile focused = published;
        focused.focusUntil = truncatedUnixSeconds(alices.date()) + 3600;
        alices.directory().profiles().setContactProfile(b.id, focused);
        QQuickItem* badge = bobsRow->findChild<QQuickItem*>(QStringLiteral("avatarBadge"));
        ASSERT_TRUE(badge && badge->isVisible());
        window.grabWindow();
        const QPoint onBadge = badge->mapToScene({badge->width() / 2, badge->height() / 2}).toPoint();
        QTest::mouseMove(&window, onBadge - QPoint(30, 0));
        QTest::mouseMove(&window, onBadge);

        ASSERT_TRUE(processEventsUntil([&] { return !badge->property("shownTip").toString().isEmpty(); }))
            << "no tooltip on the badge";
        EXPECT_EQ(badge->property("shownTip").toString(), QStringLiteral("En concentration"));

        // An absence planned for tomorrow: the capsule beside the unread mark, read out whole.
        DeviceProfile away = focused;
        const std::int64_t tomorrow = truncatedUnixSeconds(alices.date()) + 86400;
        away.absences = std::vector{ProfilePresence::Absence{tomorrow, tomorrow + 3600}};
        alices.directory().profiles().setContactProfile(b.id, away);
        QQuickItem* absence = bobsRow->findChild<QQuickItem*>(QStringLiteral("upcomingAbsence"));
        ASSERT_TRUE(absence);
        ASSERT_TRUE(processEventsUntil([&] { return absence->isVisible(); }));
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(absence);
        ASSERT_TRUE(spoken);
        EXPECT_TRUE(spoken->text(QAccessible::Name).startsWith(QStringLiteral("Absent le ")))
            << spoken->text(QAccessible::Name).toStdString();

        // Bob asks to be called back, urgently: the tinted hand on his title line says so.
        zelvo::CallbackRequestsModel& callbacks = zelvo::CallbackRequestsModel::shared();
        callbacks.setSnapshot({.incoming = {CallbackRequest{QUuid::createUuid(), b.id, a.id, CallbackUrgency::urgent,
                                                            truncatedUnixSeconds(alices.date()) + 600}}});
        QQuickItem* callback = bobsRow->findChild<QQuickItem*>(QStringLiteral("callbackIndicator"));
        ASSERT_TRUE(callback);
        ASSERT_TRUE(processEventsUntil([&] { return callback->isVisible(); }));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(callback)->text(QAccessible::Name),
                  QStringLiteral("Demande de rappel reçue · Urgent"));
        // The rail counts it: filled green, the red arrow with its number, none sent.
        QQuickItem* rail = drawnOne(window, QStringLiteral("callback-requests-rail"));
        ASSERT_TRUE(rail);
        ASSERT_TRUE(processEventsUntil([&] { return rail->property("count").toInt() == 1; }));
        EXPECT_EQ(rail->property("value").toString(), QStringLiteral("1 reçues, 0 envoyées"));
        EXPECT_NE(drawnOne(window, QStringLiteral("requestRailReceived")), nullptr);
        EXPECT_EQ(drawnOne(window, QStringLiteral("requestRailSent")), nullptr);
        callbacks.setSnapshot({});
        EXPECT_TRUE(processEventsUntil([&] { return rail->property("count").toInt() == 0; }));
    }
}

// Bob sends Alice stickers as files through the relay: her row fetches each through her client
// for Bob and shows its picture at the end of the line; the second one replaces the first, whose
// picture never comes back on the rebuilt row.
TEST(WorkspaceViewTest, BobSendsStickersAndAlicesRowShowsTheirPictures)
{
    WarningWatch watch;
    {
        const TestDevice a = alice();
        const TestDevice b = bob();
        FriendsOnRelay session(a, b, {b.contact(), carol().contact()});
        auto& [relay, clock, alices] = session;
        QQuickWindow& window = alices.window();
        ASSERT_TRUE(shownAndConnected(alices));
        const zelvo::SidebarConversationListModel& sidebar = *alices.app().workspace()->layout()->sidebar();
        QQuickItem* list = item(window, "conversationList");
        ASSERT_TRUE(list);

        const RelayClient bobs(b.configurationWith(a, relay.address()), clock);
        const auto sendSticker = [&](QColor colour) {
            const auto file = sealed(encodedImage(240, 240, "png", colour), QStringLiteral("autocollant.png"),
                                     MessageFile::Kind::image, true, StickerPosition{});
            const QUuid id = QUuid::createUuid();
            runTask(bobs.uploadAttachmentData(file.body, id));
            runTask(bobs.send(MessageEnvelope::fromAttachmentContent(MessageContent::make({}, {.file = file.file}),
                                                                     b.id, b.identity, a.id, a.key(), id)));
            return id;
        };
        // The picture Bob's row shows, once it is the one of `message`.
        const auto shown = [&](const QUuid& message) -> std::optional<QImage> {
            if (sidebar.rows().empty() || sidebar.rows()[0].id != b.id) return std::nullopt;
            if (sidebar.rows()[0].sticker.message != message) return std::nullopt;
            QQuickItem* bobsRow = row(list, 0);
            auto* thumbnail =
                bobsRow ? bobsRow->findChild<zelvo::InboxStickerThumbnail*>(QStringLiteral("stickerThumbnail"))
                        : nullptr;
            return thumbnail && thumbnail->isVisible() ? thumbnail->image() : std::nullopt;
        };

        const QUuid first = sendSticker(Qt::darkGreen);
        ASSERT_TRUE(processEventsUntil([&] { return shown(first).has_value(); })) << "the sticker never showed";
        EXPECT_EQ(shown(first)->size(), QSize(104, 104)) << "decoded at the thumbnail's size";
        EXPECT_EQ(shown(first)->pixelColor(50, 50), QColor(Qt::darkGreen));
        QQuickItem* placeholder = row(list, 0)->findChild<QQuickItem*>(QStringLiteral("stickerPlaceholder"));
        ASSERT_TRUE(placeholder);
        EXPECT_FALSE(placeholder->isVisible());

        const QUuid second = sendSticker(Qt::darkMagenta);
        ASSERT_TRUE(processEventsUntil([&] { return shown(second).has_value(); })) << "the second never showed";
        EXPECT_EQ(shown(second)->pixelColor(50, 50), QColor(Qt::darkMagenta));
    }
}

// Pressed at the middle of `target`, moved by (dx, dy) in steps, let go.
void drag(QQuickWindow& window, QQuickItem* target, QPoint by)
{
    ASSERT_TRUE(target);
    window.grabWindow();
    const QPoint start = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    // The pointer comes over the window first, as a hand brings it: another window may have had it.
    QTest::mouseMove(&window, start);
    QTest::mousePress(&window, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(&window, start + by * step / 4);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, start + by);
}

TEST(WorkspaceViewTest, TheMessageCardOpensIsSwipedAwayAndAWizzIsSentAndShaken)
{
    WarningWatch watch;
    {
        const TestDevice a = alice();
        const TestDevice b = bob();
        const TestDevice c = carol();
        TestRelay relay;
        ManualClock clock;
        enrolAsFriends(relay, relay.address(), a, b);
        relay.addDevice(c.configuration(relay.address()));
        relay.seeding().befriend(c.id, b.id);
        DesktopProfile bobs(b, accountOf(b, relay.address(), {a.contact(), c.contact()}), clock,
                            QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
        bobs.store.setValue(QStringLiteral("zelvochat.notifications.quiet-hours.enabled"), false);
        QQuickWindow& window = bobs.window();
        window.show();
        window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(processEventsUntil([&] {
            return bobs.directory().context().relayEvents().connected() &&
                   bobs.inbox().unreadState().state().has_value() &&
                   bobs.directory().context().relayEvents().waiterCount() > 0;
        }));
        QQuickItem* card = item(window, "messageNotice");
        ASSERT_TRUE(card);
        EXPECT_FALSE(card->isVisible());

        // Alice writes while the window is in front: her card shows; a click opens her conversation.
        runTask(RelayClient(a.configurationWith(b, relay.address()), clock)
                    .send(a.text(b, QStringLiteral("Tu es là ?")), {}));
        ASSERT_TRUE(processEventsUntil([&] { return card->isVisible(); })) << "no card for Alice's message";
        EXPECT_EQ(item(window, "bannerTitle")->property("text").toString(), QStringLiteral("Alice"));
        EXPECT_EQ(item(window, "bannerBody")->property("text").toString(), QStringLiteral("Tu es là ?"));
        click(window, item(window, "bannerOpen"));
        EXPECT_EQ(bobs.root().selection(), a.id);
        ASSERT_TRUE(processEventsUntil([&] { return !card->isVisible(); }));

        // Carol writes meanwhile: her card is swiped away sideways; Alice's conversation stays.
        runTask(
            RelayClient(c.configurationWith(b, relay.address()), clock).send(c.text(b, QStringLiteral("Coucou")), {}));
        ASSERT_TRUE(processEventsUntil([&] { return card->isVisible(); })) << "no card for Carol's message";

        // What assistive technologies read of the card: the open button's hint, the close button's
        // title, and the named action that shows more of the preview, then less.
        QAccessibleInterface* open = QAccessible::queryAccessibleInterface(item(window, "bannerOpen"));
        QAccessibleInterface* close = QAccessible::queryAccessibleInterface(item(window, "bannerClose"));
        QAccessibleInterface* expand = QAccessible::queryAccessibleInterface(item(window, "bannerExpand"));
        ASSERT_TRUE(open && close && expand && expand->actionInterface());
        EXPECT_EQ(open->text(QAccessible::Description), QStringLiteral("Ouvre la conversation"));
        EXPECT_EQ(close->text(QAccessible::Name), QStringLiteral("Fermer la notification"));
        const auto* banner = bobs.app().workspace()->messageBanner();
        for (const auto& [name, expandedAfter] : {std::pair{QStringLiteral("Développer l’aperçu"), true},
                                                  std::pair{QStringLiteral("Réduire l’aperçu"), false}}) {
            EXPECT_EQ(expand->text(QAccessible::Name), name);
            expand->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            EXPECT_EQ(banner->expanded(), expandedAfter);
            EXPECT_EQ(item(window, "bannerBody")->property("maximumLineCount").toInt(), expandedAfter ? 8 : 1);
        }

        // During a call the card sits below the call banner, not over it, and goes back up after.
        window.grabWindow();
        const qreal resting = card->mapToScene({0, 0}).y();
        zelvo::VideoCallModel& video = bobs.root().context().video;
        video.setState({.activeCallID = QUuid::createUuid(), .activeCallConversationID = a.id});
        QQuickItem* callBanner = item(window, "callBanner");
        ASSERT_TRUE(callBanner && callBanner->isVisible());
        window.grabWindow();
        EXPECT_GE(card->mapToScene({0, 0}).y(), callBanner->mapToScene({0, callBanner->height()}).y());
        video.setState({});
        window.grabWindow();
        EXPECT_EQ(card->mapToScene({0, 0}).y(), resting);
        // The call's own window came and went; the offscreen desktop gives no focus back by itself.
        window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        drag(window, item(window, "bannerOpen"), QPoint(80, 0));
        EXPECT_FALSE(bobs.inbox().decisions().messageNotice());
        ASSERT_TRUE(processEventsUntil([&] { return !card->isVisible(); }));
        EXPECT_EQ(bobs.root().selection(), a.id);

        // The header's wizz button sends one wizz, plays it here, and waits its cool-down.
        QQuickItem* wizz = item(window, "wizzButton");
        ASSERT_TRUE(wizz);
        ASSERT_TRUE(processEventsUntil([&] { return wizz->isVisible() && wizz->isEnabled(); }));
        click(window, wizz);
        EXPECT_FALSE(wizz->isEnabled());
        ASSERT_TRUE(processEventsUntil([&] { return bobs.player.played.contains(QStringLiteral("wizz")); }))
            << "the wizz was never sent";
        EXPECT_FALSE(wizz->isEnabled());
        clock.advance(std::chrono::seconds(15));
        ASSERT_TRUE(processEventsUntil([&] { return wizz->isEnabled(); }));

        // A wizz the window cannot shake itself (here it is as wide as its screen) shakes the
        // content instead, which comes back to its place.
        QObject* layout = item(window, "workspaceContent");
        ASSERT_TRUE(layout);
        window.setGeometry(window.screen()->availableGeometry());
        ASSERT_TRUE(processEventsUntil([&] { return window.width() >= window.screen()->availableGeometry().width(); }));
        const int before = bobs.root().wizzShake();
        // Every move of the content, however late the frames come.
        QSignalSpy moves(layout, SIGNAL(shakeOffsetChanged()));
        Q_EMIT zelvo::ApplicationEvents::shared().wizzPlayed();
        EXPECT_EQ(bobs.root().wizzShake(), before + 1);
        ASSERT_TRUE(processEventsUntil([&] {
            return moves.count() >= 2 && layout->property("shakeOffset").toReal() == 0;
        })) << moves.count()
            << " moves, the content at " << layout->property("shakeOffset").toReal();
    }
}

TEST(WorkspaceViewTest, ALivedInAccountDrawn)
{
    WarningWatch watch;
    {
        const TestDevice me = bob();
        struct Friend {
            TestDevice device;
            QString name;
            QString message;
        };
        const std::vector<Friend> friends{
            {alice(), "Alice Martin", "On se voit demain à 18 h devant la gare ?"},
            {carol(), "Carole Dubois", "Merci pour les photos, elles sont superbes !"},
            {odile(), "Odile Bernard", "J’ai réservé la salle pour samedi."},
            {bastien(), "Bastien Moreau", "Tu as vu le match hier soir ?"},
            {dave(), "David Lefèvre", "Parfait, à tout à l’heure."},
            {capucine(), "Capucine Laurent", {}},
            {damien(), "Damien Roux", {}},
        };
        TestRelay relay;
        ManualClock clock;
        relay.addDevice(me.configuration(relay.address()));
        runTask(FriendsClient(me.configuration(relay.address())).registerPseudo(QStringLiteral("bob_b"), me.key()));
        std::vector<ConversationSettings::Contact> contacts;
        for (const Friend& f : friends) {
            relay.addDevice(f.device.configuration(relay.address()));
            relay.seeding().befriend(f.device.id, me.id);
            auto contact = f.device.contact();
            contact.name = f.name;
            contacts.push_back(contact);
        }
        DesktopProfile profile(me, accountOf(me, relay.address(), contacts), clock,
                               QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
        QQuickWindow& window = profile.window();
        window.resize(1020, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(processEventsUntil([&] {
            return profile.directory().context().relayEvents().connected() &&
                   profile.inbox().unreadState().state().has_value();
        }));

        for (const Friend& f : friends) {
            if (f.message.isEmpty()) continue;
            runTask(RelayClient(f.device.configurationWith(me, relay.address()), clock)
                        .send(f.device.text(me, f.message), {}));
            clock.advance(std::chrono::seconds(61));
        }
        // Capucine answers with a sticker of her own.
        {
            QImage smiley(240, 240, QImage::Format_ARGB32);
            smiley.fill(Qt::transparent);
            QPainter painter(&smiley);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(255, 204, 0));
            painter.setPen(QPen(QColor(120, 80, 0), 8));
            painter.drawEllipse(QRectF(12, 12, 216, 216));
            painter.setBrush(QColor(120, 80, 0));
            painter.drawEllipse(QRectF(75, 80, 24, 36));
            painter.drawEllipse(QRectF(141, 80, 24, 36));
            painter.setBrush(Qt::NoBrush);
            painter.drawArc(QRectF(64, 90, 112, 90), 200 * 16, 140 * 16);
            painter.end();
            const auto file = sealed(encodedImage(smiley, "png"), QStringLiteral("autocollant.png"),
                                     MessageFile::Kind::image, true, StickerPosition{});
            const RelayClient capucines(capucine().configurationWith(me, relay.address()), clock);
            const QUuid id = QUuid::createUuid();
            runTask(capucines.uploadAttachmentData(file.body, id));
            runTask(capucines.send(MessageEnvelope::fromAttachmentContent(MessageContent::make({}, {.file = file.file}),
                                                                          capucine().id, capucine().identity, me.id,
                                                                          me.key(), id)));
        }
        const auto& sidebar = *profile.app().workspace()->layout()->sidebar();
        ASSERT_TRUE(processEventsUntil([&] {
            return std::count_if(sidebar.rows().begin(), sidebar.rows().end(),
                                 [](const auto& row) { return row.content.date.has_value(); }) == 6;
        })) << "the friends' messages never reached the sidebar";
        // The minutes between the messages outlast the event stream's silence limit, so it may be
        // waiting to connect again; the typing report below reaches only a stream that is open.
        // Its back-off sleeps on the clock, which moves a second at a time while it waits: well
        // within the silence limit for the connection's own exchange.
        const auto connected = [&] { return profile.directory().context().relayEvents().connected(); };
        for (int second = 0; second < 300 && !processEventsUntil(connected, std::chrono::milliseconds(100)); ++second)
            clock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(connected()) << "the event stream never connected again";

        // The rows as a day leaves them: Carole typing, a call David missed, Odile muted, Bastien's
        // status; the groups come after, the relay knowing none of them.
        runTask(TypingClient(carol().configurationWith(me, relay.address())).send(me.id, false, true));
        const std::int64_t second = truncatedUnixSeconds(profile.date());
        relay.seeding().addMissedCall(me.id, MissedCall{QUuid::createUuid(), dave().id, second + 30, second + 86400});
        runTask(profile.directory().mutes().setMute(0, odile().id));
        // David would like to be called back soon.
        zelvo::CallbackRequestsModel::shared().setSnapshot(
            {.incoming = {
                 CallbackRequest{QUuid::createUuid(), dave().id, me.id, CallbackUrgency::soon, second + 3600}}});
        ProfileMessageStyle ski;
        ski.start = 3;
        ski.length = 3;
        ski.bold = true;
        ski.color = ProfileMessageStyle::Ink::blue;
        profile.directory().profiles().setContactProfile(
            bastien().id,
            DeviceProfile{.message = QStringLiteral("Au ski jusqu’à dimanche"),
                          .messageStyles = std::vector{ski},
                          .absences = std::vector{ProfilePresence::Absence{second + 2 * 86400, second + 4 * 86400}}});
        ASSERT_TRUE(processEventsUntil([&] {
            const auto has = [&](auto test) { return std::any_of(sidebar.rows().begin(), sidebar.rows().end(), test); };
            return has([](const auto& row) { return !row.typing.isEmpty(); }) &&
                   has([](const auto& row) { return row.content.muted.has_value(); });
        })) << "the rows never showed the day's state";
        processEventsUntil(
            [&] {
                return std::any_of(sidebar.rows().begin(), sidebar.rows().end(), [](const auto& row) {
                    return row.content.line == zelvo::ConversationInboxRowContent::Line::callMissed;
                });
            },
            std::chrono::seconds(2));

        profile.directory().context().setGroups(
            {group(QStringLiteral("Famille"), {me.id, alice().id, carol().id, odile().id, bastien().id}),
             group(QStringLiteral("Groupe 9 – Escalade"), {me.id, odile().id}),
             group(QStringLiteral("Groupe 10 – Chorale"), {me.id, dave().id}),
             group(QStringLiteral("Apéro du vendredi"), {me.id, bastien().id}),
             group(QStringLiteral("Projet Zarazeri"), {me.id, capucine().id})},
            true);
        profile.directory().presentations().updatePresentation(capucine().id,
                                                               [](zelvo::ChatPresentation& p) { p.pinned = true; });
        profile.directory().presentations().updatePresentation(damien().id,
                                                               [](zelvo::ChatPresentation& p) { p.archived = true; });
        const QUuid apero = profile.directory().context().groups()[3].id();
        profile.root().context().video.setState(
            {.activeCallID = QUuid::createUuid(), .activeCallConversationID = apero});
        profile.root().setSelection(alice().id);
        EXPECT_EQ(sidebar.rows().front().id, apero);
        EXPECT_EQ(sidebar.archivedCount(), 1);
        EXPECT_TRUE(std::any_of(sidebar.rows().begin(), sidebar.rows().end(),
                                [](const auto& row) { return row.content.overflow == QStringLiteral("+2"); }));

        // Capucine's sticker is fetched and drawn at the end of her line.
        EXPECT_TRUE(processEventsUntil([&] {
            const auto at = std::find_if(sidebar.rows().begin(), sidebar.rows().end(),
                                         [](const auto& row) { return row.id == capucine().id; });
            QQuickItem* capucinesRow = at == sidebar.rows().end()
                                           ? nullptr
                                           : row(item(window, "conversationList"), int(at - sidebar.rows().begin()));
            const auto* thumbnail =
                capucinesRow
                    ? capucinesRow->findChild<zelvo::InboxStickerThumbnail*>(QStringLiteral("stickerThumbnail"))
                    : nullptr;
            return thumbnail && thumbnail->isVisible() && thumbnail->hasImage();
        })) << "Capucine's sticker never showed";

        // Alice's conversation, open, has shown her message before the picture is taken.
        processEventsUntil([&] {
            const auto* transcript = profile.app().workspace()->layout()->conversation()->transcript();
            return transcript && transcript->rowCount() > 0;
        });
        drainEvents(20);
        const QImage picture = window.grabWindow();
        ASSERT_FALSE(picture.isNull());
        EXPECT_GE(picture.width(), 1020);
        QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
        ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
        EXPECT_TRUE(picture.save(folder.filePath(QStringLiteral("workspace.png"))));
        // The sidebar's rows alone, at the picture's own scale.
        QQuickItem* sidebarItem = item(window, "sidebar");
        ASSERT_TRUE(sidebarItem);
        const QRectF rows = sidebarItem->mapRectToScene(QRectF(0, 0, sidebarItem->width(), sidebarItem->height()));
        const double scale = picture.width() / double(window.width());
        EXPECT_TRUE(picture.copy(QRectF(rows.topLeft() * scale, rows.size() * scale).toRect())
                        .save(folder.filePath(QStringLiteral("sidebar-rows.png"))));

        // With the window in front, a message of Bastien's comes in (the relay's clock ran ahead of
        // the test's here, so it is handed to the inbox's decision directly): his card shows over
        // the workspace.
        window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        profile.inbox().decisions().notifyMessage(
            zelvo::InboxSelection{bastien().id}, bastien().id, QStringLiteral("Bastien Moreau"), std::nullopt,
            QStringLiteral("Tu viens ce soir ? On part à 19 h de chez Odile, pense à "
                           "prendre les cordes."),
            QUuid::createUuid(), std::nullopt);
        QQuickItem* card = item(window, "bannerCard");
        ASSERT_TRUE(card);
        ASSERT_TRUE(processEventsUntil([&] { return card->isVisible() && card->opacity() == 1.0; }))
            << "Bastien's card never came in";
        // Its entrance animation runs on the animation clock: the picture is taken once it stands still.
        QImage withCard = window.grabWindow();
        ASSERT_TRUE(processEventsUntil([&] {
            const QImage next = window.grabWindow();
            return std::exchange(withCard, next) == next;
        }));
        EXPECT_TRUE(withCard.save(folder.filePath(QStringLiteral("message-banner.png"))));
        profile.root().context().video.setState({});
        zelvo::CallbackRequestsModel::shared().setSnapshot({});
    }
}

// Alice and Bob, each in the application, talk on the relay: what Bob types in his composer shows
// in Alice's row and under her open conversation, and leaves her pane 0.18 s after he stops; in a
// call, Bob's presence line offers Alice to ask to join it, and the request reaches the relay.
TEST(WorkspaceViewTest, BobTypesInHisComposerAndAliceAsksToJoinHisCall)
{
    WarningWatch watch;
    {
        const TestDevice a = alice();
        const TestDevice b = bob();
        TestRelay relay;
        ManualClock clock;
        enrolAsFriends(relay, relay.address(), a, b);
        const QDateTime start = QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC);
        DesktopProfile alices(a, accountOf(a, relay.address(), {b.contact()}), clock, start);
        DesktopProfile bobs(b, accountOf(b, relay.address(), {a.contact()}), clock, start);
        for (DesktopProfile* profile : {&alices, &bobs}) {
            QQuickWindow& window = profile->window();
            window.resize(1000, 700);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            ASSERT_TRUE(processEventsUntil([&] { return profile->directory().context().relayEvents().connected(); }));
            // Each opens the conversation with the other.
            click(window, row(item(window, "conversationList"), 0));
            ASSERT_TRUE(processEventsUntil([&] { return profile->app().directPane()->isOpen(); }));
        }
        const zelvo::SidebarConversationListModel& sidebar = *alices.app().workspace()->layout()->sidebar();
        const zelvo::ConversationTyping& aliceLine = *alices.app().directPane()->area()->typing();
        QQuickItem* capsule = item(alices.window(), "conversationTypingCapsule");
        ASSERT_TRUE(capsule);
        EXPECT_FALSE(capsule->isVisible());

        // Bob types in his own composer.
        QQuickWindow& bobsWindow = bobs.window();
        bobsWindow.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&bobsWindow));
        QQuickItem* composer = item(bobsWindow, "composer");
        ASSERT_TRUE(composer);
        composer->forceActiveFocus();
        for (const char letter : std::string("Salut"))
            QTest::keyClick(&bobsWindow, letter);
        ASSERT_TRUE(processEventsUntil([&] { return aliceLine.typing(); })) << "Bob's typing never reached Alice";
        const QString sentence = aliceLine.text();
        EXPECT_TRUE(sentence.startsWith(alices.directory().names().participantName(b.id).value_or(QStringLiteral("?"))))
            << sentence.toStdString();
        EXPECT_EQ(sidebar.rows()[0].typing, sentence);
        EXPECT_TRUE(capsule->isVisible());
        EXPECT_EQ(item(alices.window(), "conversationTypingText")->property("text").toString(), sentence);

        // The figure beside it leaps with the clock: half a cycle after 0.625 s.
        QQuickItem* figure = item(alices.window(), "conversationTypingFigure");
        ASSERT_TRUE(figure);
        const double phase = figure->property("phase").toDouble();
        clock.advance(std::chrono::milliseconds(625));
        drainEvents();
        EXPECT_NEAR(std::fmod(figure->property("phase").toDouble() - phase + 1, 1), 0.5, 0.03);

        // He empties the field: the stop goes out, and Alice's line keeps the sentence, invisible,
        // for 0.18 s.
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(&bobsWindow, Qt::Key_Backspace);
        ASSERT_TRUE(processEventsUntil([&] { return !aliceLine.typing(); })) << "Bob's stop never reached Alice";
        EXPECT_TRUE(sidebar.rows()[0].typing.isEmpty());
        EXPECT_EQ(aliceLine.label(), sentence);
        EXPECT_TRUE(capsule->isVisible());
        clock.advance(std::chrono::milliseconds(179));
        drainEvents();
        EXPECT_EQ(aliceLine.label(), sentence);
        clock.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(processEventsUntil([&] { return aliceLine.label().isEmpty(); }));
        EXPECT_FALSE(capsule->isVisible());

        // The header: the avatar's tooltip says the conversation's security level, and verifying
        // Bob's key raises it; the bar grows with the text size, and the transcript's inset with it.
        QQuickWindow& window = alices.window();
        QQuickItem* avatar = item(window, "conversationAvatar");
        ASSERT_TRUE(avatar);
        const auto tip = [&] { return avatar->property("tip").toString(); };
        EXPECT_EQ(tip(), QStringLiteral("Sécurité de la conversation · À vérifier"));
        const zelvo::ConversationSecurityMember member{b.id, QString(), b.contact().publicKey};
        const auto key = zelvo::ConversationIdentityReview::reviewKey(member, a.identity.publicKeyText());
        ASSERT_TRUE(key);
        const QJsonObject reviews{
            {*key, QJsonObject{{QStringLiteral("fingerprint"), *zelvo::keyFingerprint(b.contact().publicKey)},
                               {QStringLiteral("compromised"), false}}}};
        alices.store.setValue(zelvo::ConversationIdentityReview::storageKey, QJsonDocument(reviews).toJson());
        alices.directory().profiles().setContactProfile(b.id, DeviceProfile{});
        ASSERT_TRUE(processEventsUntil([&] { return tip() == QStringLiteral("Sécurité de la conversation · Bonne"); }));
        QQuickItem* header = item(window, "conversationHeader");
        ASSERT_TRUE(header);
        EXPECT_EQ(header->height(), 56);
        const QFont font = QGuiApplication::font();
        QFont larger = font;
        larger.setPixelSize(26);
        QGuiApplication::setFont(larger);
        ASSERT_TRUE(processEventsUntil([&] { return header->height() > 80; })) << header->height();
        EXPECT_EQ(item(window, "transcript")->property("topMargin").toDouble(), header->height() + 20);
        QGuiApplication::setFont(font);
        ASSERT_TRUE(processEventsUntil([&] { return header->height() == 56; }));

        // Bob is in a call with Carole that takes join requests: the line under his name says so,
        // its popover names who he is with, and its button asks the relay to let Alice in.
        FriendStatus status = alices.directory().context().friendStatus().value_or(FriendStatus{});
        status.calls = std::vector<FriendStatus::ActiveCall>{
            {.peer = b.id,
             .camera = true,
             .with = std::vector<FriendStatus::ActiveCall::Person>{{carol().id, QStringLiteral("Carole")}},
             .canRequestJoin = true,
             .joinRequested = false}};
        alices.directory().context().setFriendStatus(status);
        QQuickItem* first = item(window, "presenceFirstText");
        ASSERT_TRUE(first);
        ASSERT_TRUE(processEventsUntil([&] { return first->isVisible(); }));
        EXPECT_EQ(first->property("text").toString(), QStringLiteral("En appel sur ZelvoChat"));
        click(window, item(window, "presenceStatus"));
        QObject* popover = window.findChild<QObject*>(QStringLiteral("presencePopover"));
        ASSERT_TRUE(popover);
        ASSERT_TRUE(processEventsUntil([&] { return popover->property("opened").toBool(); }));
        QQuickItem* join = item(window, "popoverJoin");
        ASSERT_TRUE(join && join->isVisible());
        EXPECT_EQ(join->property("text").toString(), QStringLiteral("Demander à rejoindre"));
        click(window, join);
        ASSERT_TRUE(processEventsUntil([&] { return !relay.calls().joinRequests().empty(); }))
            << "the join request never reached the relay";
        const auto requests = relay.calls().joinRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].requester, a.id);
        EXPECT_EQ(requests[0].participant, b.id);
    }
}
