// Two or three people's applications, as they run, on one loopback relay: what a person does in
// the window (typing, clicking a contact, Return, « Envoyer une ZelvoQuest ») and what the program does by
// itself at start (a link it was started with, the sends a killed run left unsettled).

#include "RunningApplication.h"

#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Friends/FriendRequestsSectionModel.h"
#include "ZelvoChat/Friends/FriendsSheetModel.h"
#include "ZelvoChat/Onboarding/OnboardingView.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/NavigationRailModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/FriendsActions.h"

#include <QFileInfo>
#include <QTest>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using namespace parlume;
using namespace parlume::testing;
using zelvo::FriendsSheetModel;

class RunningApplicationTest : public ::testing::Test {
protected:
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    const TestDevice c = carol();

    std::size_t friendRequests() const { return friendsActions(relay, "request").size(); }
    std::size_t posts() const { return relay.hits("POST", "/v1/messages"); }
};

// Waits until `person`'s pane, open on `peer`, shows `line`.
bool shows(RunningApplication& person, const QUuid& peer, const QString& line)
{
    zelvo::DirectPaneModel& pane = *person.application().directPane();
    pane.openPeer(peer);
    return processEventsUntil([&] { return pane.messages().contains(line); });
}

// Bob's text typed but not sent stays in Bob's conversation: clicking Carol and pressing Return
// sends her nothing, and each conversation gets its own text back when it shows again.
TEST_F(RunningApplicationTest, EachConversationKeepsItsOwnDraft)
{
    RunningApplication alices(a, relay, {b, c});
    RunningApplication bobs(b, relay, {a});
    alices.start();
    bobs.start();
    choosePseudo(alices, QStringLiteral("alice_b"));
    QQuickWindow* window = alices.window();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    zelvo::DirectPaneModel& pane = *alices.application().directPane();
    QQuickItem* composer = alices.item("composer");
    ASSERT_TRUE(composer);
    const auto field = [&] { return composer->property("text").toString(); };

    ASSERT_TRUE(click(window, QStringLiteral("Bob")));
    ASSERT_EQ(pane.peer(), b.id);
    composer->forceActiveFocus();
    type(window, "pour Bob");

    ASSERT_TRUE(click(window, QStringLiteral("Carol")));
    ASSERT_EQ(pane.peer(), c.id);
    EXPECT_EQ(field(), QString());
    composer->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(posts(), 0u) << "a text went out of Carol's empty field";
    type(window, "pour Carol");

    ASSERT_TRUE(click(window, QStringLiteral("Bob")));
    EXPECT_EQ(field(), QStringLiteral("pour Bob"));
    composer->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return posts() == 1 && !pane.sending(); }));
    EXPECT_EQ(pane.error(), QString());
    EXPECT_EQ(field(), QString());
    ASSERT_TRUE(click(window, QStringLiteral("Carol")));
    EXPECT_EQ(field(), QStringLiteral("pour Carol"));
    EXPECT_EQ(posts(), 1u);

    EXPECT_TRUE(shows(bobs, a.id, QStringLiteral("Alice : pour Bob")))
        << bobs.application().directPane()->messages().join(QLatin1Char('\n')).toStdString();
}

// The rail's popover leads to the friends window, where « Envoyer une ZelvoQuest » clicked twice
// sends one request; the one who received it cannot ask back, and accepts it in the rail's
// popover; once the two are friends, the results found before send nothing. Searching one's own
// pseudonym says so.
TEST_F(RunningApplicationTest, AFriendRequestGoesOnceAndNeverToAFriend)
{
    RunningApplication alices(a, relay);
    RunningApplication bobs(b, relay);
    alices.start();
    bobs.start();
    choosePseudo(alices, QStringLiteral("alice_b"));
    choosePseudo(bobs, QStringLiteral("bob_b"));
    FriendsSheetModel& asking = *alices.application().friends();
    FriendsSheetModel& asked = *bobs.application().friends();

    asking.setQuery(QStringLiteral(" @Alice_B "));
    runTask(asking.searchNow());
    EXPECT_TRUE(asking.results().isEmpty());
    EXPECT_EQ(asking.status(), FriendsSheetModel::ownPseudoText);

    // The rail's popover leads to the friends window: it closes before the window is asked for.
    QQuickWindow* window = alices.window();
    zelvo::NavigationRailModel& rail = *alices.application().workspace()->layout()->rail();
    ASSERT_TRUE(click(window, QStringLiteral("ZelvoQuests")));
    EXPECT_TRUE(rail.showsFriendRequests());
    // Nothing waits for Alice yet.
    EXPECT_TRUE(processEventsUntil([&] { return shown(window, QStringLiteral("Aucune nouvelle ZelvoQuest.")); }));
    std::optional<bool> popoverOpenAsTheWindowCame;
    QObject::connect(&alices.root(), &zelvo::ConversationList::sheetChanged, &rail,
                     [&] { popoverOpenAsTheWindowCame = rail.showsFriendRequests(); });
    QQuickItem* addFriend = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (addFriend = clickable(window, QStringLiteral("Ajouter un ami"))); }));
    QMetaObject::invokeMethod(addFriend, "clicked");
    EXPECT_EQ(popoverOpenAsTheWindowCame, std::optional(false));
    EXPECT_EQ(alices.root().sheetName(), QStringLiteral("friends"));
    QObject* sheet = alices.view("friendsSheet");
    ASSERT_TRUE(processEventsUntil([&] { return sheet && sheet->property("opened").toBool(); }));

    asking.editAddText(QStringLiteral("bob_b"));
    QQuickItem* ask = nullptr;
    ASSERT_TRUE(
        processEventsUntil([&] { return (ask = clickable(window, QStringLiteral("Envoyer une ZelvoQuest"))); }));
    QMetaObject::invokeMethod(ask, "clicked");
    // The request on its way disables its button; a second click meanwhile is dropped.
    EXPECT_TRUE(asking.busy());
    EXPECT_FALSE(ask->isEnabled());
    QMetaObject::invokeMethod(ask, "clicked");
    ASSERT_TRUE(processEventsUntil([&] { return !asking.busy(); }));
    EXPECT_EQ(asking.status(), FriendsSheetModel::requestSentText);
    EXPECT_EQ(asking.error(), QString());
    EXPECT_EQ(friendRequests(), 1u);
    alices.root().sheets().closeSheet();

    struct Row {
        const char* name;
        FriendsSheetModel& sheet;
        QString pseudo;
        QString status;
    };
    const auto askAgain = [&](const Row& row) {
        SCOPED_TRACE(row.name);
        row.sheet.setQuery(row.pseudo);
        runTask(row.sheet.searchNow());
        ASSERT_EQ(row.sheet.results(), QStringList{QLatin1Char('@') + row.pseudo});
        runTask(row.sheet.requestNow(0));
        EXPECT_EQ(row.sheet.status(), row.status);
        EXPECT_EQ(row.sheet.error(), QString());
        EXPECT_EQ(friendRequests(), 1u);
    };
    askAgain({"once more", asking, QStringLiteral("bob_b"), FriendsSheetModel::alreadyPendingText});
    runTask(bobs.directory->access().refreshAccount());
    askAgain({"the other way", asked, QStringLiteral("alice_b"), FriendsSheetModel::alreadyPendingText});

    // Bob accepts in his rail's popover.
    zelvo::FriendRequestsSectionModel& card = *bobs.application().workspace()->layout()->rail()->friendRequests();
    ASSERT_EQ(card.rowCount(), 1);
    ASSERT_TRUE(click(bobs.window(), QStringLiteral("ZelvoQuests")));
    QQuickItem* accept = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (accept = clickable(bobs.window(), QStringLiteral("✓"))); }));
    QMetaObject::invokeMethod(accept, "clicked");
    ASSERT_TRUE(processEventsUntil([&] { return card.rowCount() == 0; })) << card.error().toStdString();
    ASSERT_EQ(card.error(), QString());
    // Nothing waits any more: the card gives way to the empty text, and the popover's close
    // button closes it.
    EXPECT_TRUE(card.showsNothing());
    EXPECT_TRUE(
        processEventsUntil([&] { return shown(bobs.window(), QStringLiteral("Aucune nouvelle ZelvoQuest.")); }));
    zelvo::NavigationRailModel& bobsRail = *bobs.application().workspace()->layout()->rail();
    EXPECT_TRUE(bobsRail.showsFriendRequests());
    QQuickItem* close = bobs.item("friendRequestsClose");
    ASSERT_TRUE(close);
    QMetaObject::invokeMethod(close, "clicked");
    EXPECT_FALSE(bobsRail.showsFriendRequests());
    runTask(alices.directory->access().refreshAccount());
    ASSERT_TRUE(alices.directory->names().activeContact(b.id));
    // The results found before the friendship still list Bob.
    runTask(asking.requestNow(0));
    EXPECT_EQ(asking.status(), FriendsSheetModel::alreadyContactText.arg(QStringLiteral("bob_b")));
    EXPECT_EQ(friendRequests(), 1u);
}

// A link the application was started with waits for the account, then opens exactly as one handed
// over later by a second launch.
TEST_F(RunningApplicationTest, ALinkGivenAtStartIsHandledOnceTheAccountIsLoaded)
{
    const QUrl invitation = FriendInvitationLink::create(relay.address(), b.key()).url();
    struct Row {
        const char* name;
        bool atStart;
    };
    for (const Row row : {Row{"given at start", true}, Row{"handed over later", false}}) {
        SCOPED_TRACE(row.name);
        RunningApplication alices(a, relay);
        alices.parts.secrets.readsLater = true;
        alices.startDirectory(!row.atStart);
        if (row.atStart) ASSERT_TRUE(alices.directory->loading());
        alices.startApplication();
        alices.application().openLinks({invitation.toString(QUrl::FullyEncoded)});
        ASSERT_TRUE(processEventsUntil([&] { return !alices.directory->loading(); }));
        EXPECT_TRUE(alices.directory->configured());
        EXPECT_EQ(alices.root().sheetName(), QStringLiteral("friends"));
        EXPECT_EQ(alices.root().invitationLink(), invitation.toString(QUrl::FullyEncoded));
        ASSERT_TRUE(alices.view("friendsSheet"));
        EXPECT_TRUE(alices.view("friendsSheet")->property("visible").toBool());
        EXPECT_EQ(alices.application().friends()->addText(), invitation.toString(QUrl::FullyEncoded));
    }
}

// A killed run left two sends in the outbox: at the next start both settle without their
// conversation being opened; the one the relay never got goes out once, the one it stored does
// not go again.
TEST_F(RunningApplicationTest, UnsettledSendsSettleAtStartWithoutOpeningTheirConversation)
{
    RunningApplication alices(a, relay, {b, c});
    RunningApplication bobs(b, relay, {a});
    alices.startDirectory();
    const auto threads = alices.openHistory();
    ASSERT_TRUE(threads);
    const MessageEnvelope lost = a.text(b, QStringLiteral("Parti pendant la coupure"));
    const MessageEnvelope stored = a.text(c, QStringLiteral("Déjà sur le relais"));
    ASSERT_TRUE(runTask(threads->writeOutbox(b.id, {lost, std::nullopt, false, {}})));
    ASSERT_TRUE(runTask(threads->writeOutbox(c.id, {stored, std::nullopt, false, {}})));
    runTask(RelayClient(a.configurationWith(c, relay.address()), alices.parts.clock).send(stored));
    alices.stop();
    ASSERT_EQ(posts(), 1u);

    const auto outboxOnDisk = [&](const TestDevice& peer) {
        return QFileInfo::exists(alices.parts.folder.filePath(QStringLiteral("threads")) + QLatin1Char('/') +
                                 zelvo::OfflineHistory::outboxRecord(peer.id));
    };
    ASSERT_TRUE(outboxOnDisk(b) && outboxOnDisk(c));

    alices.start();
    // A record goes once its send is settled: after the post it needed, never before.
    ASSERT_TRUE(processEventsUntil([&] { return !outboxOnDisk(b) && !outboxOnDisk(c); }));
    EXPECT_FALSE(alices.application().directPane()->isOpen());
    EXPECT_EQ(posts(), 2u) << "the stored send went again, or the lost one did not";
    for (const auto& [peer, model] : alices.directory->conversationModels().models()) {
        EXPECT_FALSE(model->composerSender().pending().has_value());
        EXPECT_EQ(model->composerSender().sendError(), std::nullopt);
    }

    bobs.start();
    EXPECT_TRUE(shows(bobs, a.id, QStringLiteral("Alice : Parti pendant la coupure")))
        << bobs.application().directPane()->messages().join(QLatin1Char('\n')).toStdString();
}

// Return in Bob's conversation: the field empties only once the text is in the outbox on disk,
// so a run killed at that moment leaves the text to be sent by the next one.
TEST_F(RunningApplicationTest, TheFieldEmptiesOnlyOnceTheTextIsOnDisk)
{
    RunningApplication alices(a, relay, {b});
    alices.start();
    QQuickWindow* window = alices.window();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QQuickItem* composer = alices.item("composer");
    ASSERT_TRUE(composer);
    ASSERT_TRUE(click(window, QStringLiteral("Bob")));
    composer->forceActiveFocus();
    type(window, "ne me perds pas");

    const QString record = alices.parts.folder.filePath(QStringLiteral("threads")) + QLatin1Char('/') +
                           zelvo::OfflineHistory::outboxRecord(b.id);
    std::optional<bool> onDiskAsTheFieldEmptied;
    zelvo::ConversationDraft& draft = alices.directory->conversationModels().model(b.contact())->composerDraft();
    QObject::connect(&draft, &zelvo::ConversationDraft::textChanged, composer, [&] {
        if (draft.text().isEmpty() && !onDiskAsTheFieldEmptied) onDiskAsTheFieldEmptied = QFileInfo::exists(record);
    });
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return posts() == 1 && !alices.application().directPane()->sending(); }));
    EXPECT_EQ(onDiskAsTheFieldEmptied, std::optional(true));
    EXPECT_EQ(composer->property("text").toString(), QString());
}

// Signing out asks first, in the words of the confirmation, and removes nothing until its own
// button is pressed; « Annuler » leaves the account as it was.
TEST_F(RunningApplicationTest, SigningOutAsksFirst)
{
    RunningApplication alices(a, relay);
    alices.start();
    choosePseudo(alices, QStringLiteral("alice_b"));
    alices.application().openPreferences();
    QQuickWindow* window = alices.window();
    ASSERT_TRUE(processEventsUntil([&] { return click(window, QStringLiteral("Compte et appareils")); }));
    const QString title = QStringLiteral("Déconnecter ce périphérique ?");
    const QString message = QStringLiteral(
        "L’accès à ton compte sera retiré de cet appareil. Les autres appareils restent connectés. Pour revenir, "
        "utilise ta clé de récupération ou associe cet appareil depuis une autre session ouverte.");
    const auto confirmation = [&]() -> QObject* {
        for (QObject* dialog : window->findChildren<QObject*>(QStringLiteral("signOutConfirmation")))
            if (dialog->property("visible").toBool()) return dialog;
        return nullptr;
    };
    const auto keyItems = [&] { return alices.parts.secrets.items().size(); };
    const std::size_t stored = keyItems();

    for (const char* answer : {"Annuler", "Déconnecter ce périphérique"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(click(window, QStringLiteral("Déconnecter ce périphérique…")));
        ASSERT_TRUE(processEventsUntil([&] { return confirmation() && shown(window, message); }));
        EXPECT_EQ(confirmation()->property("title").toString(), title);
        EXPECT_TRUE(alices.directory->configured());
        EXPECT_EQ(keyItems(), stored);
        ASSERT_TRUE(click(window, QString::fromUtf8(answer)));
        ASSERT_TRUE(processEventsUntil([&] { return !confirmation(); }));
    }
    ASSERT_TRUE(processEventsUntil([&] { return !alices.directory->configured(); }));
    EXPECT_TRUE(alices.directory->needsOnboarding());
}

} // namespace
