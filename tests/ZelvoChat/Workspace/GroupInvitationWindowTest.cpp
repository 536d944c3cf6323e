// A group the user was invited to, as the running application shows it before the answer: Bob's
// profile composed as the entry point does (DesktopServices, the application object, its QML
// window) on the loopback relay. The screen shows the relay-update notice with the invitation
// and asks the relay nothing; « Accepter » opens the group's thread, « Refuser » takes the group
// out of the window. And the invitation drawn: the picture is saved where ZELVO_SCREENSHOT_DIR
// says (tests/ZelvoChat/Workspace/group-invitation-screenshot.sh runs it under Xvfb), else in a
// temporary folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QTest>

#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/QtWarnings.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

// Searches depth first and returns the first match by object name, or null. A named item under a
// hidden parent counts as absent, which lets the tests read null as "not on the screen".
QQuickItem* visibleItem(QQuickItem* item, const QString& name)
{
    // An invisible item ends the search of its whole branch, because the children of a hidden item
    // are not shown either.
    if (!item->isVisible()) return nullptr;
    if (item->objectName() == name) return item;
    // childItems() follows the visual tree rather than QObject ownership, so an item is found
    // wherever it is drawn, whoever owns it.
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = visibleItem(child, name)) return found;
    return nullptr;
}

// Alice runs as a bare installation, enough to create the group and post in it, while Bob gets the
// full application with a window. Each test starts with the notice on Bob's screen and a relay
// record that begins just before he selected the group.
class GroupInvitationWindowTest : public ::testing::Test {
protected:
    // The checks in here are EXPECTs because an ASSERT returns from its function, which a
    // constructor does not allow. After a failed wait the set-up therefore goes on to its end.
    GroupInvitationWindowTest()
    {
        enrolAsFriends(relay, relay.address(), a, b);
        alices = std::make_unique<TestInstallation>(a.identity, accountOf(a, relay.address(), {b.contact()}));
        group = runTask((*alices)->groupCommands().createGroup(QUuid::createUuid(), QStringLiteral("Les Randonneurs"),
                                                               {b.contact()}));
        // This is the one group created for Alice, so the front entry is the group just made.
        const auto& groups = (*alices)->context().groups();
        const auto& details = groups.front().details;
        // Posted before Bob answers, so that the thread already holds one message. The accepting
        // test counts on it when it waits for exactly one row.
        runTask(GroupClient(a.configuration(relay.address()))
                    .send(GroupPost::make(QStringLiteral("Bienvenue Bob !")), QUuid::createUuid(), details.group,
                          details.active, a.identity));

        bobs = std::make_unique<DesktopProfile>(b, accountOf(b, relay.address(), {a.contact()}), clock,
                                                QDateTime::currentDateTimeUtc());
        // Waiting for the event connection here keeps its opening out of the records, which are
        // cleared further down.
        EXPECT_TRUE(processEventsUntil([&] { return bobs->directory().context().relayEvents().connected(); }));
        runTask(bobs->directory().groupSync().refreshGroups());
        QQuickWindow& window = bobs->window();
        window.resize(900, 640);
        window.show();
        window.requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Cleared after the refresh and before the selection: whatever opening the invitation asks
        // of the relay stays in the record, and the requests of the set-up do not blur it.
        relay.clearRecords();
        bobs->root().setSelection(group);
        EXPECT_TRUE(processEventsUntil([&] { return screen() && shown(QStringLiteral("groupNoticeTitle")); }));
    }

    // The applications go first, while the relay still runs, and the event loop then turns until
    // their connections are closed. The result of that wait is not checked, so a connection that
    // lingers delays the teardown without failing the test.
    ~GroupInvitationWindowTest() override
    {
        bobs.reset();
        alices.reset();
        processEventsUntil([&] { return relay.openConnections() == 0; });
        drainEvents(20);
    }

    // Null when no group conversation is on screen, as after a refusal. The waits call it afresh
    // at each look instead of keeping the pointer, since an answer can change what is shown.
    zelvo::GroupConversationViewModel* screen() { return bobs->app().workspace()->layout()->groupConversation(); }
    QQuickItem* shown(const QString& name) { return visibleItem(bobs->window().contentItem(), name); }
    // Sends a real mouse click to the item's centre in scene coordinates: an item of 120 by 40
    // whose corner is at (300, 200) is clicked at (360, 220).
    void click(const QString& name)
    {
        QQuickItem* item = shown(name);
        // A missing item ends only this helper. The test itself goes on, and its next wait then
        // fails.
        ASSERT_TRUE(item) << name.toStdString();
        QTest::mouseClick(&bobs->window(), Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    // Whether the relay lists the group as accepted by Bob.
    bool acceptedOnRelay()
    {
        // Asks with a new client rather than reading the window's state, so it tells what the
        // relay recorded. A group missing from the list gives false, just like one listed but not
        // accepted.
        for (const auto& entry : runTask(GroupClient(b.configuration(relay.address())).directory()))
            if (entry.id == group) return entry.accepted;
        return false;
    }

    // Declared first, so it is built before everything else and outlives it. The relay and the
    // clock likewise precede the two installations, which work with them.
    QtWarnings warnings;
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    ManualClock clock;
    std::unique_ptr<TestInstallation> alices;
    std::unique_ptr<DesktopProfile> bobs;
    QUuid group;
};

} // namespace

TEST_F(GroupInvitationWindowTest, TheNoticeShowsTheInvitationAndAcceptingOpensTheThread)
{
    ASSERT_FALSE(screen()->accepted());
    QQuickItem* title = shown(QStringLiteral("groupNoticeTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Relais à mettre à jour"));
    EXPECT_EQ(shown(QStringLiteral("groupNoticeDescription"))->property("text").toString(),
              QStringLiteral("Ce relais doit être mis à jour pour l’ajout direct aux groupes."));
    EXPECT_EQ(shown(QStringLiteral("groupInvitation"))->property("text").toString(),
              QStringLiteral("Invitation au groupe « Les Randonneurs »"));
    // Only the notice: no transcript, composer nor header, and nothing asked of the thread.
    for (const char* name : {"groupTranscript", "groupComposer", "groupHeader"})
        EXPECT_FALSE(shown(QString::fromLatin1(name))) << name;
    // Absence cannot be waited for, so the event loop gets some turns in which a late request
    // could still reach the record.
    drainEvents(10);
    // Nothing of the group is asked of the relay before the answer.
    const std::string id = group.toString(QUuid::WithoutBraces).toStdString();
    // Path, query and body are searched as one text, without regard to case, so the group's id is
    // found wherever a request carries it. A query key "k" with the value "7" adds "k=7&".
    for (const auto& request : relay.requests()) {
        std::string query;
        for (const auto& [key, value] : request.query)
            query += key + "=" + value + "&";
        EXPECT_EQ(QString::fromStdString(request.path + "?" + query + request.body)
                      .contains(QString::fromStdString(id), Qt::CaseInsensitive),
                  false)
            << request.method << " " << request.path << "?" << query;
    }

    click(QStringLiteral("acceptGroupInvitation"));
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->accepted(); }));
    EXPECT_TRUE(acceptedOnRelay());
    // The single row is the welcome message Alice posted during the set-up; it loads only after
    // the acceptance, hence the wait.
    ASSERT_TRUE(processEventsUntil([&] { return screen()->rowCount() == 1; })) << screen()->rowCount();
    EXPECT_TRUE(shown(QStringLiteral("groupTranscript")));
    EXPECT_TRUE(shown(QStringLiteral("groupComposer")));
    EXPECT_FALSE(shown(QStringLiteral("groupNoticeTitle")));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST_F(GroupInvitationWindowTest, RefusingTakesTheGroupOutOfTheWindow)
{
    click(QStringLiteral("declineGroupInvitation"));
    // The selection emptying by itself marks the end of the refusal; the checks below rely on
    // that.
    ASSERT_TRUE(processEventsUntil([&] { return !bobs->root().selection().has_value(); }));
    const auto& left = bobs->directory().context().groups();
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&](const auto& g) { return g.id() == group; }));
    EXPECT_EQ(screen(), nullptr);
    // The count covers the time since the selection, so neither showing the invitation nor
    // refusing it fetched the thread.
    EXPECT_EQ(relay.hits("/v1/group-thread"), 0u);
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST_F(GroupInvitationWindowTest, AFailedAnswerShowsInTheAlertAndTheInvitationStays)
{
    // Only the next POST to this path fails, which is why the second click further down succeeds
    // without resetting anything.
    relay.failNext("POST", "/v1/groups", 500);
    click(QStringLiteral("acceptGroupInvitation"));
    ASSERT_TRUE(processEventsUntil([&] { return screen()->showsError(); }));
    EXPECT_EQ(screen()->errorText(), QStringLiteral("Le serveur a répondu avec une erreur (500)."));
    // The answer must no longer count as under way, otherwise the invitation could not be answered
    // again.
    EXPECT_FALSE(screen()->invitation()->answeringInvitation());
    EXPECT_FALSE(screen()->accepted());
    EXPECT_FALSE(acceptedOnRelay());
    // A second try goes through.
    screen()->acknowledgeError();
    click(QStringLiteral("acceptGroupInvitation"));
    EXPECT_TRUE(processEventsUntil([&] { return screen() && screen()->accepted(); }));
    // The whole list is compared: the provoked failure is logged once, and the successful second
    // try adds nothing.
    EXPECT_EQ(warnings.list(), QStringList{QStringLiteral("POST /v1/groups failed: relayStatus 500")});
}

TEST_F(GroupInvitationWindowTest, TheInvitationDrawn)
{
    // Each grab renders a frame, and what one frame sets off may only be drawn in a later one.
    // Three pictures are thrown away and the fourth is kept.
    for (int round = 0; round < 3; ++round) {
        drainEvents();
        (void)bobs->window().grabWindow();
    }
    const QImage picture = bobs->window().grabWindow();
    ASSERT_FALSE(picture.isNull());
    // The temporary folder is used only when the variable is not set at all.
    QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    // Creates the folder itself with its missing parents, and also succeeds when it already
    // exists.
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    EXPECT_TRUE(picture.save(folder.filePath(QStringLiteral("group-invitation.png"))));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}
