// Hanging up a group call through the windows of two running applications, each composed as the
// entry point does (DesktopServices, the application object, its QML window), on the loopback
// relay. Alice starts the call of her group, Bob joins it from his invitation; Alice's notes held
// content, so her « Raccrocher » first shows the end-of-meeting sheet; she lets the members of the
// conversation find the notes for one day and presses « Terminer la réunion »: the notes are
// posted into the group, where Bob's window shows them, and the call ends for both. The sheet
// over the call is drawn where ZELVO_SCREENSHOT_DIR says (notes-end-screenshot.sh runs it under
// Xvfb for the user guide). Before that, the notes themselves: Bob opens them from his window and
// types in their page; Alice's open by themselves with his words, and what she adds reaches him.
// The call's own button opens Bob's notes over the call; the workspace's takes their one page,
// still running, and the call's takes it back.

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QTest>

#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/CallSharedNotes/CallNotesHostModel.h"
#include "ZelvoChat/CallSharedNotes/CallNotesRetentionSheetModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CallWindows.h"
#include "support/DesktopProfile.h"
#include "support/NotesPages.h"
#include "support/QuickItems.h"
#include "support/RelayActions.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

// The notes' page of the test: ready at once, with content, and a document to export.
class WrittenNotesPage : public zelvo::NotesPage {
public:
    explicit WrittenNotesPage(std::shared_ptr<bool> told) : told_(std::move(told)) {}
    QCoro::Task<void> configure(QJsonObject) override { co_return; }
    QCoro::Task<void> receive(QJsonObject, QString) override { co_return; }
    // Once ready, the model tells the page whether the room is connected.
    QCoro::Task<void> connected(bool) override
    {
        *told_ = true;
        co_return;
    }
    QCoro::Task<QJsonValue> exportDocument() override
    {
        co_return QJsonObject{{QStringLiteral("text"), QStringLiteral("Itinéraire : le col par le nord.")},
                              {QStringLiteral("html"), QStringLiteral("<p>Itinéraire : le col par le nord.</p>")}};
    }

private:
    std::shared_ptr<bool> told_;
};

class GroupHangUpViewTest : public ::testing::Test {
protected:
    GroupHangUpViewTest()
    {
        enrolAsFriends(relay, relay.address(), a, b);
        alices = start(a, {b.contact()});
        bobs = start(b, {a.contact()});
        group = runTask(alices->directory().groupCommands().createGroup(QUuid::createUuid(),
                                                                        QStringLiteral("La Cordée"), {b.contact()}));
        runTask(bobs->directory().groupSync().refreshGroups());
    }
    ~GroupHangUpViewTest() override
    {
        alices.reset();
        bobs.reset();
    }
    std::unique_ptr<DesktopProfile> start(const TestDevice& device, std::vector<ConversationSettings::Contact> contacts)
    {
        return startShownProfile(device, accountOf(device, relay.address(), std::move(contacts)), clock, relay.now(),
                                 {980, 680});
    }
    bool until(const std::function<bool()>& condition) { return untilOnClock(clock, condition); }
    zelvo::VideoCallModel& video(DesktopProfile& profile) { return profile.root().context().video; }
    bool press(DesktopProfile& profile, const QString& text)
    {
        QQuickItem* found = clickable(&profile.window(), text);
        return found && found->isEnabled() && QMetaObject::invokeMethod(found, "clicked");
    }
    // Alice starts her group's call, Bob joins it from his invitation.
    void joinGroupCall()
    {
        std::optional<zelvo::VerifiedGroup> chosen;
        for (const auto& candidate : alices->directory().context().groups()) {
            if (candidate.id() == group) chosen = candidate;
        }
        ASSERT_TRUE(chosen);
        runTask(video(*alices).groups().startGroupCall(*chosen, GroupClient(a.configuration(relay.address()), clock), 0,
                                                       0, a.identity, false, std::nullopt));
        ASSERT_TRUE(until([&] { return video(*alices).context().room != nullptr; }))
            << video(*alices).context().error.value_or(QString()).toStdString();
        ASSERT_TRUE(until([&] { return clickable(&bobs->window(), QStringLiteral("Rejoindre")) != nullptr; }));
        ASSERT_TRUE(press(*bobs, QStringLiteral("Rejoindre")));
        ASSERT_TRUE(until([&] { return video(*bobs).context().room != nullptr; }));
        ASSERT_TRUE(showCallRoom(*alices, clock) && showCallRoom(*bobs, clock));
    }
    bool groupCallRuns()
    {
        return runTask(GroupClient(a.configuration(relay.address()), clock).thread(group, 0, 0)).call.has_value();
    }
    // The posts of the group that carry a file, as the relay holds them.
    std::size_t groupMessages()
    {
        return runTask(GroupClient(b.configuration(relay.address()), clock).thread(group, 0, 0)).messages.size();
    }

    WarningWatch warningWatch;
    TestRelay relay;
    TestDevice a = alice();
    TestDevice b = bob();
    ManualClock clock;
    std::unique_ptr<DesktopProfile> alices;
    std::unique_ptr<DesktopProfile> bobs;
    QUuid group;
};

} // namespace

TEST_F(GroupHangUpViewTest, TheAdministratorKeepsTheNotesForTheMembersAndEndsTheCallForEveryone)
{
    zelvo::CallSharedNotes& notes = video(*alices).notes();
    const auto ready = std::make_shared<bool>(false);
    notes.setPageFactory(
        [ready](std::function<void(const QJsonValue&)>) { return std::make_unique<WrittenNotesPage>(ready); });
    joinGroupCall();
    if (HasFatalFailure()) return;

    // Alice writes in the notes: their page is ready and reports content.
    ASSERT_TRUE(until([&] { return notes.available(); }));
    const QUuid host = QUuid::createUuid();
    notes.registerHost(host, 100);
    notes.toggle(host);
    notes.handlePageMessage(QJsonObject{{QStringLiteral("type"), QStringLiteral("ready")}});
    ASSERT_TRUE(until([&] { return *ready; }));
    notes.handlePageMessage(QJsonObject{{QStringLiteral("type"), QStringLiteral("content")}});
    notes.unregisterHost(host);

    ASSERT_TRUE((showCallRoom(*alices, clock) && press(*alices, QStringLiteral("Raccrocher"))));
    ASSERT_TRUE(until([&] { return clickable(&alices->window(), QStringLiteral("Terminer la réunion")) != nullptr; }))
        << "the end-of-meeting sheet shows";
    EXPECT_TRUE(video(*alices).context().activeCallID()) << "the call goes on while the question is open";
    EXPECT_TRUE(shown(&alices->window(), QStringLiteral("Qui peut retrouver les notes ?")));
    zelvo::CallNotesRetentionSheetModel* sheet = alices->app().workspace()->layout()->call()->notesEnd();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->retentionTitles().size(), 3);
    sheet->setRetentionIndex(2); // « Membres de la conversation »
    sheet->setLifetimeIndex(1);  // « 1 jour »
    ASSERT_TRUE(until([&] { return shown(&alices->window(), QStringLiteral("Durée d’accès")) != nullptr; }));
    if (const QByteArray folder = qgetenv("ZELVO_SCREENSHOT_DIR"); !folder.isEmpty()) {
        drainEvents();
        EXPECT_TRUE(alices->window().grabWindow().save(QDir(QString::fromLocal8Bit(folder)).filePath("notes-end.png")));
    }
    const std::size_t before = groupMessages();
    ASSERT_TRUE(press(*alices, QStringLiteral("Terminer la réunion")));
    ASSERT_TRUE(until([&] { return !video(*alices).context().activeCallID(); }))
        << sheet->error().toStdString() << " " << video(*alices).context().error.value_or(QString()).toStdString();
    EXPECT_EQ(groupMessages(), before + 1) << "the notes went into the group";
    EXPECT_TRUE(std::ranges::count(actionsSent(relay, a, "/v1/group-thread"), "call-end") == 1);
    EXPECT_FALSE(groupCallRuns()) << "the relay ended the call for everyone";
    ASSERT_TRUE(until([&] { return !video(*bobs).context().activeCallID(); })) << "Bob's call ends too";
    // The notes are in the group's transcript in Bob's window.
    bobs->root().setSelection(group);
    EXPECT_TRUE(until([&] { return drawnOne(bobs->window(), QStringLiteral("meetingNotesLink")) != nullptr; }));
    EXPECT_TRUE(shown(&bobs->window(), QStringLiteral("Ouvrir les notes de la réunion")));
}

TEST_F(GroupHangUpViewTest, AMembersHangUpMenuOffersOnlyToLeaveAndTheCallGoesOnForTheOthers)
{
    joinGroupCall();
    if (HasFatalFailure()) return;

    zelvo::VideoCallViewModel* alicesShell = alices->app().workspace()->layout()->call();
    zelvo::VideoCallViewModel* bobsShell = bobs->app().workspace()->layout()->call();
    ASSERT_TRUE(until([&] { return alicesShell->offersEndForEveryone(); })) << "Alice administers the call";
    EXPECT_EQ(alicesShell->hangupHelp(),
              QStringLiteral("Terminer l’appel pour tous · Clic droit pour quitter seulement"));
    EXPECT_TRUE(bobsShell->showsHangupMenu());
    EXPECT_FALSE(bobsShell->offersEndForEveryone());
    EXPECT_EQ(bobsShell->hangupHelp(), QStringLiteral("Quitter l’appel"));

    // Bob's right click on « Raccrocher » opens his menu: leaving only. The controls row wraps as
    // the window settles, so the button is clicked again where it stands until the menu is open.
    const QString leaveText = QStringLiteral("Quitter en laissant l’appel actif");
    QQuickItem* leave = nullptr;
    ASSERT_TRUE(until([&] {
        if ((leave = clickable(&bobs->window(), leaveText))) return true;
        const auto found = drawnNamed(bobs->window(), QStringLiteral("callHangupButton"));
        if (found.size() != 1) return false;
        QQuickItem* hangup = found.front();
        const QPointF centre = hangup->mapToScene(QPointF(hangup->width() / 2, hangup->height() / 2));
        QTest::mouseClick(&bobs->window(), Qt::RightButton, {}, centre.toPoint());
        // A right click is no click of the button: it opens the menu and hangs nothing up.
        if (!video(*bobs).context().activeCallID()) {
            ADD_FAILURE() << "Bob's right click hung up";
            return true;
        }
        processEventsUntil([&] { return clickable(&bobs->window(), leaveText) != nullptr; }, 2s);
        leave = clickable(&bobs->window(), leaveText);
        return leave != nullptr;
    })) << "the menu opens";
    ASSERT_TRUE(leave);
    EXPECT_FALSE(clickable(&bobs->window(), QStringLiteral("Terminer l’appel pour tous")))
        << "only the administrator ends the call for everyone";
    ASSERT_TRUE(QMetaObject::invokeMethod(leave, "triggered"));
    ASSERT_TRUE(until([&] { return !video(*bobs).context().activeCallID(); })) << "Bob left the call";
    drainEvents(20);
    EXPECT_TRUE(video(*alices).context().room) << "Alice's call goes on";
    EXPECT_TRUE(groupCallRuns()) << "the relay keeps the call";
}

TEST_F(GroupHangUpViewTest, TheCallsNotesButtonShowsTheNotesOverTheCallAndTheOneViewMovesBetweenHosts)
{
    joinGroupCall();
    if (HasFatalFailure()) return;
    zelvo::CallSharedNotes& bobsNotes = video(*bobs).notes();
    ASSERT_TRUE(until([&] { return bobsNotes.available(); }));
    QQuickWindow& window = bobs->window();
    // Every view of the notes' page in the window, drawn or not.
    const auto pageViews = [&] {
        std::vector<QQuickItem*> found;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == QLatin1String("callNotesPage")) found.push_back(item);
            for (QQuickItem* child : viewChildItems(item))
                walk(child);
        };
        for (QQuickItem* content : windowContents(window))
            walk(content);
        return found;
    };

    // Among the call's controls, the button opens the notes over the call.
    QQuickItem* button = nullptr;
    ASSERT_TRUE(until([&] { return (button = drawnOne(window, QStringLiteral("callNotesButton"))); }));
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Ouvrir les notes partagées"));
    ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Fermer les notes partagées"));
    EXPECT_TRUE(button->property("checked").toBool());
    QQuickItem* page = nullptr;
    ASSERT_TRUE(
        until([&] { return (page = drawnOne(window, QStringLiteral("callNotesPage"))) && notesEditable(page); }));
    QQuickItem* shell = drawnOne(window, QStringLiteral("callShellNotes"));
    ASSERT_TRUE(shell);
    EXPECT_TRUE(shell->isAncestorOf(page)) << "the notes float over the call shell's window";
    // Where every host's panel starts, and folded to its header there.
    QQuickItem* panel = drawnOne(window, QStringLiteral("callNotesOverlay"));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(shell->isAncestorOf(panel));
    EXPECT_EQ(QRectF(panel->position(), panel->size()), QRectF(18, 65, 420, 330));
    ASSERT_TRUE(QMetaObject::invokeMethod(drawnOne(window, QStringLiteral("callNotesFold")), "clicked"));
    EXPECT_EQ(QRectF(panel->position(), panel->size()), QRectF(18, 65, 420, 42));
    ASSERT_TRUE(QMetaObject::invokeMethod(drawnOne(window, QStringLiteral("callNotesFold")), "clicked"));
    typeInNotes(page, QStringLiteral("Bivouac au lac."));
    ASSERT_TRUE(askNotesPage(page, QStringLiteral("window.marque = 'gardée'")));

    // The workspace's own button takes the same view, the page still running, and gives it back.
    QQuickItem* toggle = drawnOne(window, QStringLiteral("callNotesToggle"));
    ASSERT_TRUE(toggle);
    for (QQuickItem* press : {toggle, button}) {
        ASSERT_TRUE(QMetaObject::invokeMethod(press, "clicked"));
        ASSERT_TRUE(until([&] { return drawnOne(window, QStringLiteral("callNotesPage")) == page; }));
        EXPECT_EQ(shell->isAncestorOf(page), press == button);
        EXPECT_EQ(pageViews().size(), 1u) << "never two views of the page";
        const std::optional<QJSValue> mark = askNotesPage(page, QStringLiteral("window.marque"));
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->toString(), QStringLiteral("gardée")) << "moved, not reloaded";
        EXPECT_EQ(notesShown(page), QStringLiteral("Bivouac au lac."));
    }

    // Asked, then allowed while the notes are closed: the save opens them over the call with the
    // dialog for that export.
    QQuickItem* save = drawnOne(window, QStringLiteral("callNotesSave"));
    ASSERT_TRUE(save);
    ASSERT_TRUE(QMetaObject::invokeMethod(save, "clicked"));
    EXPECT_EQ(bobsNotes.saveStatus(), QStringLiteral("Autorisation demandée à l’administrateur…"));
    ASSERT_TRUE(QMetaObject::invokeMethod(drawnOne(window, QStringLiteral("callNotesClose")), "clicked"));
    EXPECT_FALSE(bobsNotes.open());
    ASSERT_TRUE(until([&] { return press(*alices, QStringLiteral("Autoriser pour tous")); }));
    QObject* dialog = shell->findChild<QObject*>(QStringLiteral("callNotesSaveDialog"));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(until([&] { return dialog->property("visible").toBool(); }));
    EXPECT_EQ(drawnOne(window, QStringLiteral("callNotesPage")), page);
    EXPECT_TRUE(shell->isAncestorOf(page));
    ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "reject"));
    EXPECT_FALSE(dialog->property("visible").toBool());

    ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
    EXPECT_FALSE(bobsNotes.open());
    EXPECT_FALSE(drawnOne(window, QStringLiteral("callNotesPage")));
    EXPECT_EQ(pageViews().size(), 1u) << "closed, the page stays loaded";

    // Bob's call over, its page goes and takes its view along.
    runTask(video(*bobs).session().endCall());
    EXPECT_EQ(bobsNotes.editor(), nullptr);
    ASSERT_TRUE(until([&] { return pageViews().empty(); }));
}

TEST_F(GroupHangUpViewTest, BobOpensTheNotesAndTypesAlicesOpenByThemselvesWithHisWords)
{
    joinGroupCall();
    if (HasFatalFailure()) return;
    zelvo::CallSharedNotes& alicesNotes = video(*alices).notes();
    zelvo::CallSharedNotes& bobsNotes = video(*bobs).notes();
    ASSERT_TRUE(until([&] { return alicesNotes.available() && bobsNotes.available(); }));

    // Bob's button opens the notes over his window; their page loads and takes his typing.
    QQuickItem* toggle = nullptr;
    ASSERT_TRUE(until([&] { return (toggle = drawnOne(bobs->window(), QStringLiteral("callNotesToggle"))); }));
    EXPECT_EQ(toggle->property("text").toString(), QStringLiteral("Ouvrir les notes partagées"));
    ASSERT_TRUE(QMetaObject::invokeMethod(toggle, "clicked"));
    EXPECT_EQ(toggle->property("text").toString(), QStringLiteral("Fermer les notes partagées"));
    QQuickItem* bobsPage = nullptr;
    ASSERT_TRUE(until([&] {
        bobsPage = drawnOne(bobs->window(), QStringLiteral("callNotesPage"));
        return bobsPage && notesEditable(bobsPage);
    }));
    EXPECT_FALSE(alicesNotes.open());
    typeInNotes(bobsPage, QStringLiteral("Départ à 7 h du refuge."));

    // Alice's notes open by themselves, with what Bob wrote.
    ASSERT_TRUE(until([&] { return drawnOne(alices->window(), QStringLiteral("callNotesPage")) != nullptr; }));
    ASSERT_TRUE(until([&] { return notesText(alicesNotes) == QStringLiteral("Départ à 7 h du refuge."); }));
    EXPECT_TRUE(alicesNotes.open());
    QQuickItem* alicesPage = drawnOne(alices->window(), QStringLiteral("callNotesPage"));
    typeInNotes(alicesPage, QStringLiteral("\nCrampons pour tous."));
    ASSERT_TRUE(until([&] {
        return notesEditable(alicesPage) &&
               notesText(alicesNotes) == QStringLiteral("Départ à 7 h du refuge.\nCrampons pour tous.");
    }));
    EXPECT_EQ(bobsNotes.error(), QString());
    EXPECT_EQ(alicesNotes.error(), QString());

    // Bob folds his panel to its header and unfolds it, then closes it with its own button: the
    // page stays loaded under the folded panel, and the notes close on his side only.
    QQuickItem* bobsPanel = drawnOne(bobs->window(), QStringLiteral("callNotesOverlay"));
    ASSERT_TRUE(bobsPanel);
    const qreal unfolded = bobsPanel->height();
    QQuickItem* fold = drawnOne(bobs->window(), QStringLiteral("callNotesFold"));
    ASSERT_TRUE(fold);
    EXPECT_EQ(fold->property("text").toString(), QStringLiteral("Replier les notes"));
    ASSERT_TRUE(QMetaObject::invokeMethod(fold, "clicked"));
    EXPECT_EQ(bobsPanel->height(), 42);
    EXPECT_FALSE(drawnOne(bobs->window(), QStringLiteral("callNotesPage")));
    EXPECT_EQ(fold->property("text").toString(), QStringLiteral("Déplier les notes"));
    ASSERT_TRUE(QMetaObject::invokeMethod(fold, "clicked"));
    EXPECT_EQ(bobsPanel->height(), unfolded);
    EXPECT_EQ(drawnOne(bobs->window(), QStringLiteral("callNotesPage")), bobsPage) << "the same page, not reloaded";
    EXPECT_EQ(drawnTexts(bobs->window(), QStringLiteral("callNotesConnection")),
              QStringList{QStringLiteral("Effacées à la fin de l’appel")});
    QQuickItem* close = drawnOne(bobs->window(), QStringLiteral("callNotesClose"));
    ASSERT_TRUE(close);
    ASSERT_TRUE(QMetaObject::invokeMethod(close, "clicked"));
    EXPECT_FALSE(bobsNotes.open());
    EXPECT_FALSE(bobsPanel->isVisible());
    EXPECT_TRUE(alicesNotes.open());
    if (const QByteArray folder = qgetenv("ZELVO_SCREENSHOT_DIR"); !folder.isEmpty()) {
        // Over the conversation, Alice moves her panel below the call's card, as a user does to read
        // both; over the call, where they opened by themselves, it stays where it opened.
        zelvo::CallNotesHostModel* workspace = alices->app().workspace()->layout()->notesHost();
        if (workspace->showsOverlay()) {
            workspace->panel()->moveBy(440, 230);
            workspace->panel()->endMove();
        }
        drainEvents();
        // The page paints its text on frames of its own: the picture waits for dark letters on its
        // second line, Alice's.
        QImage picture;
        const QRectF area = alicesPage->mapRectToScene(QRectF(0, 0, alicesPage->width(), alicesPage->height()));
        processEventsUntil([&] {
            picture = alices->window().grabWindow();
            const QRect inside = area.toRect().adjusted(0, 28, 0, 0).intersected(picture.rect());
            const int last = std::min(inside.bottom(), inside.top() + 20);
            for (int y = inside.top(); y < last; y += 2)
                for (int x = inside.left(); x < inside.right(); x += 2)
                    if (qGray(picture.pixel(x, y)) < 80) return true;
            return false;
        });
        EXPECT_TRUE(picture.save(QDir(QString::fromLocal8Bit(folder)).filePath("notes-editor.png")));
        // Alice hangs up: over her call and its notes, the question of who keeps them.
        ASSERT_TRUE((showCallRoom(*alices, clock) && press(*alices, QStringLiteral("Raccrocher"))));
        ASSERT_TRUE(until([&] { return clickable(&alices->window(), QStringLiteral("Terminer la réunion")); }));
        drainEvents();
        EXPECT_TRUE(
            alices->window().grabWindow().save(QDir(QString::fromLocal8Bit(folder)).filePath("notes-over-call.png")));
    }
}
