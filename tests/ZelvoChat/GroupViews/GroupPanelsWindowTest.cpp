#include <gtest/gtest.h>

// The group panels in the real workspace window, over a real directory and the test relay: the new
// chat panel opened from the sidebar's button creates a group of the contacts picked in it, and
// the group's settings add a participant, all through the views' own controls. And the settings of
// a lived-in group, drawn: the picture is saved where ZELVO_SCREENSHOT_DIR says (the user guide's
// comes from tests/ZelvoChat/GroupViews/group-settings-screenshot.sh, under Xvfb), else in a
// temporary folder.

#include "ZelvoChat/Workspace/ParlumeApp.h"

#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/ConversationSecurityWatch.h"
#include "ZelvoChat/GroupViews/GroupAvatarLayout.h"
#include "ZelvoChat/GroupViews/GroupManagementModel.h"
#include "ZelvoChat/GroupViews/GroupMembersSecurity.h"
#include "ZelvoChat/GroupViews/GroupSettingsPanelModel.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/GroupPanelsModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/DirectoryStart.h"
#include "support/MemorySecretStore.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

using namespace parlume;
using namespace parlume::testing;
using zelvo::GroupManagementModel;
using zelvo::ParlumeApp;

void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& items)
{
    if (!item->isVisible() || !item->isEnabled()) return;
    if (item->objectName() == name) items.push_back(item);
    for (QQuickItem* child : item->childItems())
        collect(child, name, items);
}

// The visible, enabled items of that name, walking the items as drawn: list delegates and the
// overlay's popups have no QObject parent to be found by.
QList<QQuickItem*> shown(QQuickWindow* window, const QString& name)
{
    QQuickItem* root =
        window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem();
    QList<QQuickItem*> items;
    collect(root, name, items);
    return items;
}

QQuickItem* waitFor(QQuickWindow* window, const QString& name)
{
    QQuickItem* found = nullptr;
    processEventsUntil([&] {
        const auto items = shown(window, name);
        found = items.isEmpty() ? nullptr : items.front();
        return found != nullptr;
    });
    return found;
}

void click(QQuickWindow* window, QQuickItem* item)
{
    ASSERT_TRUE(item);
    // The layouts place their items when a frame is made: one is made before the point is taken.
    window->grabWindow();
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    // Each click far from the one before on the events' own clock: two quick clicks would make a
    // double click, whose second press a button does not count as a click. Nothing waits.
    static ulong timestamp = 0;
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        timestamp += 5000;
        QMouseEvent event(type, centre, window->mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        event.setTimestamp(timestamp);
        QCoreApplication::sendEvent(window, &event);
    }
}

// The plain-text placeholder drawn inside a field.
QQuickItem* placeholderOf(QQuickItem* field)
{
    for (QQuickItem* child : field->childItems())
        if (child->objectName() == QStringLiteral("plainPlaceholder")) return child;
    return nullptr;
}

void type(QQuickWindow* window, QQuickItem* field, const QString& text)
{
    click(window, field);
    field->forceActiveFocus();
    for (const QChar character : text)
        QTest::keyClick(window, character.toLatin1());
}

// What the popup named `name` draws outside its frame, each part by its object name or its type: a
// text counts with all it paints, and what a clipping item holds is left to it.
QStringList drawnOutsideFrame(QQuickWindow* window, const QString& name)
{
    auto* popup = window->findChild<QObject*>(name);
    if (!popup) return {QStringLiteral("no popup ") + name};
    auto* frame = popup->property("background").value<QQuickItem*>();
    auto* content = popup->property("contentItem").value<QQuickItem*>();
    if (!frame || !content) return {QStringLiteral("no frame")};
    const QRectF bounds = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height())).adjusted(-1, -1, 1, 1);
    QStringList outside;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible() || item->opacity() == 0) return;
        qreal width = item->width();
        if (item->inherits("QQuickText"))
            width = std::max(width, item->property("leftPadding").toReal() + item->property("contentWidth").toReal() +
                                        item->property("rightPadding").toReal());
        const QRectF drawn = item->mapRectToScene(QRectF(0, 0, width, item->height()));
        if (!drawn.isEmpty() && !bounds.contains(drawn))
            outside << (item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                     : item->objectName());
        if (item->clip()) return;
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(content);
    return outside;
}

// Alice's and Bob's applications on the test relay, enrolled and friends; the others given are
// enrolled under their pseudonyms and friends of Alice's. Warnings of the views fail the test.
class GroupPanelsWindowTest : public ::testing::Test {
public:
    const TestDevice a = alice(), b = bob();
    std::unique_ptr<TestRelay> relay = std::make_unique<TestRelay>();
    ManualClock clock;
    std::unique_ptr<DesktopProfile> alices;
    std::unique_ptr<DesktopProfile> bobs;
    // The name Bob's account keeps for Alice.
    QString alicesNameAtBobs = QStringLiteral("Alice");
    std::optional<QtWarnings> warnings;

    void SetUp() override { warnings.emplace(); }

    void TearDown() override
    {
        // The applications go first, then the relay; their cancelled loops end on the event loop.
        alices.reset();
        bobs.reset();
        relay.reset();
        drainEvents(20);
        EXPECT_TRUE(warnings->empty()) << warnings->text();
        warnings.reset();
    }

    // Alice's window, shown and active.
    QQuickWindow* start(const std::vector<std::pair<TestDevice, const char*>>& others)
    {
        enrolAsFriends(*relay, relay->address(), a, b);
        std::vector<ConversationSettings::Contact> contacts{b.contact()};
        for (const auto& [device, pseudo] : others) {
            relay->addDevice(device.configuration(relay->address()));
            runTask(FriendsClient(device.configuration(relay->address()))
                        .registerPseudo(QLatin1String(pseudo), device.key()));
            relay->seeding().befriend(a.id, device.id);
            contacts.push_back(device.contact());
        }
        const QDateTime date = QDateTime::fromSecsSinceEpoch(relay->now(), Qt::UTC);
        alices = std::make_unique<DesktopProfile>(a, accountOf(a, relay->address(), contacts), clock, date);
        ConversationSettings::Contact alicesContact = a.contact();
        alicesContact.name = alicesNameAtBobs;
        bobs = std::make_unique<DesktopProfile>(b, accountOf(b, relay->address(), {alicesContact}), clock, date);
        QQuickWindow* window = &alices->window();
        window->resize(1100, 760);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return window;
    }
};

TEST_F(GroupPanelsWindowTest, CreatingAGroupAndAddingAParticipantThroughTheViews)
{
    const TestDevice c = carol(), d = dave();
    QQuickWindow* window = start({{c, "carol_c"}, {d, "dave_d"}});
    zelvo::ConversationDirectory* directory = &alices->directory();
    zelvo::ParlumeApp& app = alices->app();
    DesktopProfile& bobsApp = *bobs;

    // The sidebar's button opens the panel.
    click(window, waitFor(window, QStringLiteral("newChat")));
    QQuickItem* search = waitFor(window, QStringLiteral("newChatSearch"));
    ASSERT_TRUE(search);
    QQuickItem* contacts = waitFor(window, QStringLiteral("newChatContacts"));
    ASSERT_TRUE(contacts);
    EXPECT_EQ(contacts->property("count").toInt(), 3);
    EXPECT_EQ(waitFor(window, QStringLiteral("newChatCount"))->property("text").toString(),
              QStringLiteral("0 sélectionnés"));

    // Search and pick Bob, then Carol.
    type(window, search, QStringLiteral("bo"));
    ASSERT_TRUE(processEventsUntil([&] { return shown(window, QStringLiteral("newChatContact")).size() == 1; }));
    click(window, shown(window, QStringLiteral("newChatContact")).front());
    click(window, waitFor(window, QStringLiteral("newChatClearSearch")));
    ASSERT_TRUE(processEventsUntil([&] { return contacts->property("count").toInt() == 3; }));
    EXPECT_EQ(search->property("text").toString(), QString());
    type(window, search, QStringLiteral("carol"));
    ASSERT_TRUE(processEventsUntil([&] { return shown(window, QStringLiteral("newChatContact")).size() == 1; }));
    click(window, shown(window, QStringLiteral("newChatContact")).front());
    ASSERT_TRUE(processEventsUntil([&] {
        return waitFor(window, QStringLiteral("newChatCount"))->property("text").toString() ==
               QStringLiteral("2 sélectionnés");
    }));
    QQuickItem* title = waitFor(window, QStringLiteral("newChatTitle"));
    ASSERT_TRUE(title);
    ASSERT_TRUE(placeholderOf(title));
    EXPECT_EQ(placeholderOf(title)->property("text").toString(), QStringLiteral("Bob · Carol"));
    type(window, title, QStringLiteral("Les Voisins"));

    // "Chat Fresh !" creates it and selects it.
    click(window, waitFor(window, QStringLiteral("newChatCreate")));
    ASSERT_TRUE(processEventsUntil([&] { return directory->context().groups().size() == 1; }));
    const QUuid group = directory->context().groups().front().id();
    EXPECT_EQ(directory->context().groups().front().details.group.title, QStringLiteral("Les Voisins"));
    ASSERT_TRUE(processEventsUntil([&] { return app.workspaceRoot()->selection() == group; }));
    EXPECT_TRUE(shown(window, QStringLiteral("newChatSearch")).isEmpty());
    // Bob's application lists it, waiting for his answer.
    runTask(bobsApp.directory().groupSync().refreshGroups());
    ASSERT_EQ(bobsApp.directory().context().groups().size(), 1u);
    EXPECT_EQ(bobsApp.directory().context().groups().front().id(), group);

    // Its settings: add Dave from the popover.
    app.workspaceRoot()->panels().openSettings(group);
    click(window, waitFor(window, QStringLiteral("groupAddParticipant")));
    QQuickItem* candidate = waitFor(window, QStringLiteral("groupCandidate"));
    ASSERT_TRUE(candidate);
    EXPECT_EQ(shown(window, QStringLiteral("groupCandidate")).size(), 1);
    // Each page of the popover fits in its frame.
    window->grabWindow();
    EXPECT_EQ(drawnOutsideFrame(window, QStringLiteral("groupAddPopover")), QStringList());
    click(window, candidate);
    // With and without the history's hint under its box.
    for (int round = 0; round < 2; ++round) {
        click(window, waitFor(window, QStringLiteral("groupAddShareHistory")));
        window->grabWindow();
        EXPECT_EQ(drawnOutsideFrame(window, QStringLiteral("groupAddPopover")), QStringList()) << round;
    }
    click(window, waitFor(window, QStringLiteral("groupAddTemporary")));
    click(window, waitFor(window, QStringLiteral("groupAddConfirm")));
    ASSERT_TRUE(processEventsUntil([&] {
        const auto& groups = directory->context().groups();
        return !groups.empty() && groups.front().details.active.size() == 4;
    }));
    EXPECT_TRUE(directory->context().groups().front().details.temporaryMembers.contains(d.id));
    ASSERT_TRUE(processEventsUntil([&] { return shown(window, QStringLiteral("groupMember")).size() == 4; }));
    EXPECT_EQ(waitFor(window, QStringLiteral("conversationSettingsName"))->property("text").toString(),
              QStringLiteral("Les Voisins"));
    // The lifetime was read and can be changed.
    EXPECT_TRUE(waitFor(window, QStringLiteral("groupDurationChoice")));
}

TEST_F(GroupPanelsWindowTest, ALivedInGroupsSettingsDrawn)
{
    const TestDevice c = carol(), d = dave(), o = odile(), e = bastien();
    QQuickWindow* window = start({{c, "carol_c"}, {d, "dave_d"}, {o, "odile"}, {e, "bastien"}});
    zelvo::ConversationDirectory& directory = alices->directory();
    const QUuid group =
        runTask(directory.groupCommands().createGroup(QUuid::createUuid(), QStringLiteral("Randonnée du dimanche"),
                                                      {b.contact(), c.contact(), d.contact(), o.contact()}));
    runTask(directory.groupCommands().changeMembership(e.contact(), group, GroupClient::TemporaryMembership::oneDay));
    runTask(GroupClient(a.configuration(relay->address())).setTimer(MessageLifetime::thirtyHours, group));
    runTask(GroupClient(b.configuration(relay->address())).respondToInvitation(group, true));

    // Bob is away this week: his avatar in the group's picture says so.
    parlume::DeviceProfile away;
    if (const auto known = directory.profiles().contactProfiles().find(b.id);
        known != directory.profiles().contactProfiles().end())
        away = known->second;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    away.absences = std::vector{parlume::ProfilePresence::Absence::fromDates(now.addDays(-1), now.addDays(5))};
    directory.profiles().setContactProfile(b.id, away);

    alices->root().setSelection(group);
    alices->root().panels().openSettings(group);
    ASSERT_TRUE(processEventsUntil([&] { return shown(window, QStringLiteral("groupMember")).size() == 6; }));
    ASSERT_TRUE(waitFor(window, QStringLiteral("groupDurationChoice")));
    drainEvents(20);
    const QImage picture = window->grabWindow();
    ASSERT_FALSE(picture.isNull());
    QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    EXPECT_TRUE(picture.save(folder.filePath(QStringLiteral("group-settings.png"))));
}

// A group's picture as each member's sidebar draws it, and names from peers in the fields'
// placeholders, written as they are and never read as markup.
TEST_F(GroupPanelsWindowTest, TheGroupsPictureReachesTheOtherMembersSidebar)
{
    alicesNameAtBobs = QStringLiteral("<b>x</b>");
    start({});
    QQuickWindow* window = &bobs->window();
    // Tall enough for the whole settings panel, down to its deletion row.
    window->resize(1100, 1300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QString title = QStringLiteral("<i>Les Cousins</i>");
    const QUuid group =
        runTask(alices->directory().groupCommands().createGroup(QUuid::createUuid(), title, {b.contact()}));
    runTask(GroupClient(b.configuration(relay->address())).respondToInvitation(group, true));
    runTask(bobs->directory().groupSync().refreshGroups());
    runTask(alices->directory().groupSync().refreshGroups());

    const auto pictureShown = [&] {
        QQuickItem* avatar = waitFor(window, QStringLiteral("rowGroupAvatar"));
        return avatar ? avatar->property("picture").value<zelvo::GroupAvatarPicture>() : zelvo::GroupAvatarPicture{};
    };
    // Without an image: the two members cascaded, Bob as "Moi".
    ASSERT_TRUE(processEventsUntil([&] { return pictureShown().form == zelvo::GroupAvatarPicture::Form::cascade; }));
    EXPECT_EQ(pictureShown().pieces.size(), 2);
    EXPECT_EQ(pictureShown().accessibleLabel, QStringLiteral("<b>x</b>, Moi"));

    // Alice chooses an image in her settings of the group; Bob's row shows it.
    alices->root().panels().openSettings(group);
    zelvo::GroupManagementModel* panel = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        const auto* settings = alices->app().workspace()->layout()->groupPanels()->groupSettings();
        panel = settings ? settings->management() : nullptr;
        return panel && panel->hasGroup();
    }));
    QTemporaryDir folder;
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = folder.filePath(QStringLiteral("cousins.png"));
    ASSERT_TRUE(image.save(path));
    runTask(panel->chooseImageNow(path));
    ASSERT_EQ(panel->error(), QString());
    runTask(bobs->directory().groupSync().refreshGroups());
    ASSERT_TRUE(processEventsUntil([&] { return pictureShown().form == zelvo::GroupAvatarPicture::Form::image; }));
    ASSERT_EQ(pictureShown().pieces.size(), 1);
    EXPECT_TRUE(pictureShown().pieces.front().picture.image.toString().startsWith(QStringLiteral("image://peer/")));
    EXPECT_EQ(pictureShown().accessibleLabel, title);

    // Bob's rename sheet offers the group's title as it was written.
    bobs->root().panels().openSettings(group);
    click(window, waitFor(window, QStringLiteral("conversationSettingsEdit")));
    click(window, waitFor(window, QStringLiteral("groupRename")));
    QQuickItem* renameField = waitFor(window, QStringLiteral("renameField"));
    ASSERT_TRUE(renameField);
    EXPECT_EQ(renameField->property("placeholderText").toString(), QString());
    QQuickItem* renamePlaceholder = placeholderOf(renameField);
    ASSERT_TRUE(renamePlaceholder);
    EXPECT_EQ(renamePlaceholder->property("text").toString(), title);
    EXPECT_EQ(renamePlaceholder->property("textFormat").toInt(), int(Qt::PlainText));
    click(window, waitFor(window, QStringLiteral("renameCancel")));
    ASSERT_TRUE(processEventsUntil([&] { return shown(window, QStringLiteral("renameField")).isEmpty(); }));

    // The security row shows the group's level and opens the sheet of the members' identities.
    EXPECT_EQ(waitFor(window, QStringLiteral("conversationSecurityValue"))->property("text").toString(),
              QStringLiteral("À vérifier"));
    click(window, waitFor(window, QStringLiteral("conversation-security")));
    ASSERT_TRUE(processEventsUntil([&] { return shown(window, QStringLiteral("groupSecurityMember")).size() == 1; }));
    // Named as the security checks before a send name her, by the one list of the group's members.
    const auto& groups = bobs->directory().context().groups();
    const auto shownGroup = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.id() == group; });
    ASSERT_NE(shownGroup, groups.end());
    const auto members = zelvo::groupSecurityMembers(shownGroup->details, bobs->directory());
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members.front().id, a.id);
    EXPECT_EQ(waitFor(window, QStringLiteral("groupSecurityMemberName"))->property("text").toString(),
              members.front().name);
    EXPECT_EQ(waitFor(window, QStringLiteral("groupSecurityMemberName"))->property("textFormat").toInt(),
              int(Qt::PlainText));
    EXPECT_EQ(waitFor(window, QStringLiteral("groupSecurityMemberState"))->property("text").toString(),
              zelvo::GroupMembersSecurity::memberUnverifiedText);
    bobs->app().workspace()->layout()->groupPanels()->groupSettings()->management()->security()->setShowing(false);
    ASSERT_TRUE(processEventsUntil([&] { return shown(window, QStringLiteral("groupSecurityMember")).isEmpty(); }));

    // « Notifications et sons » and « Organisation » are a direct conversation's: the row's sheet
    // mutes the group for « 1 heure », and the pin row pins it on this device.
    const auto textOf = [&](const char* name) {
        QQuickItem* item = waitFor(window, QString::fromLatin1(name));
        return item ? item->property("text").toString() : QString();
    };
    EXPECT_EQ(textOf("notificationsValue"), QStringLiteral("Actives"));
    click(window, waitFor(window, QStringLiteral("notificationsRow")));
    click(window, waitFor(window, QStringLiteral("muteMenuButton")));
    QQuickItem* hour = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        for (QQuickItem* length : shown(window, QStringLiteral("muteLength")))
            if (length->property("text").toString() == QStringLiteral("1 heure")) hour = length;
        return hour != nullptr;
    }));
    QMetaObject::invokeMethod(hour, "triggered");
    ASSERT_TRUE(processEventsUntil([&] { return textOf("notificationsValue") == QStringLiteral("En sourdine"); }))
        << textOf("notificationsValue").toStdString();
    click(window, waitFor(window, QStringLiteral("notificationsClose")));
    EXPECT_EQ(textOf("pinRow"), QStringLiteral("Épingler"));
    click(window, waitFor(window, QStringLiteral("pinRow")));
    EXPECT_TRUE(processEventsUntil([&] { return textOf("pinRow") == QStringLiteral("Désépingler"); }));

    // The deletion asks first.
    click(window, waitFor(window, QStringLiteral("groupDelete")));
    ASSERT_TRUE(waitFor(window, QStringLiteral("groupDeleteButton")));
    EXPECT_TRUE(!bobs->directory().presentations().presentation(group).removedThrough.has_value());
    click(window, waitFor(window, QStringLiteral("groupDeleteButton")));
    ASSERT_TRUE(processEventsUntil(
        [&] { return bobs->directory().presentations().presentation(group).removedThrough.has_value(); }));

    // His new chat panel names Alice by the markup his account keeps for her, literally.
    bobs->root().panels().closePanel();
    click(window, waitFor(window, QStringLiteral("newChat")));
    click(window, waitFor(window, QStringLiteral("newChatContact")));
    QQuickItem* nameField = waitFor(window, QStringLiteral("newChatTitle"));
    ASSERT_TRUE(nameField);
    QQuickItem* namePlaceholder = placeholderOf(nameField);
    ASSERT_TRUE(namePlaceholder);
    EXPECT_EQ(namePlaceholder->property("text").toString(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(namePlaceholder->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(nameField->property("placeholderText").toString(), QString());
}

} // namespace
