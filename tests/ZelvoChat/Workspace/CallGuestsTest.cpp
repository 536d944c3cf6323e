// Guests of a call between three running applications, each composed as the entry point does
// (DesktopServices, the application object, its QML window), on the loopback relay. Alice and Bob
// are in a call when Carol calls Bob: Bob's window shows the waiting call, and he refuses it from
// its card. Carol asks to join Alice's call from their conversation; Alice accepts from the waiting-call bar, Carol's
// window rings, she answers and keeps her place by heartbeats, and Alice's guests panel shows her
// in the call. Alice creates a meeting link and withdraws it, removes Carol, invites her again
// from the panel and, once she is back in the room, excludes her from its participant list. A
// guest whom a fourth person calls keeps her place: the call waits and she refuses it. The bar,
// the card and the panel are drawn where ZELVO_SCREENSHOT_DIR says, and so is a second waiting
// call over the bar of a held one
// (call-guests-screenshot.sh runs it under Xvfb for the user guide).

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>

#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Platform/SecretClipboard.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "relay/CallGuestRoutes.h"
#include "relay/FriendsRoutes.h"
#include "relay/MeetingLinkRoutes.h"
#include "relay/VideoRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CallWindows.h"
#include "support/DesktopProfile.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

QQuickItem* named(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = named(child, name)) return found;
    }
    return nullptr;
}

class CallGuestsTest : public ::testing::Test {
protected:
    CallGuestsTest()
    {
        for (const TestDevice* device : {&a, &b, &c, &d})
            relay.addDevice(device->configuration(relay.address()));
        runTask(FriendsClient(a.configuration(relay.address())).registerPseudo(QStringLiteral("alice_a"), a.key()));
        runTask(FriendsClient(b.configuration(relay.address())).registerPseudo(QStringLiteral("bob_b"), b.key()));
        runTask(FriendsClient(c.configuration(relay.address())).registerPseudo(QStringLiteral("carol_c"), c.key()));
        runTask(FriendsClient(d.configuration(relay.address())).registerPseudo(QStringLiteral("dave_d"), d.key()));
        relay.seeding().befriend(a.id, b.id);
        relay.seeding().befriend(a.id, c.id);
        relay.seeding().befriend(b.id, c.id);
        relay.seeding().befriend(c.id, d.id);
        alices = start(a, {b, c});
        bobs = start(b, {a, c});
        carols = start(c, {a, b, d});
    }
    ~CallGuestsTest() override
    {
        daves.reset();
        alices.reset();
        bobs.reset();
        carols.reset();
    }

    std::unique_ptr<DesktopProfile> start(const TestDevice& device, std::vector<TestDevice> contacts)
    {
        std::vector<ConversationSettings::Contact> known;
        for (const TestDevice& contact : contacts)
            known.push_back(contact.contact());
        return startShownProfile(device, accountOf(device, relay.address(), known), clock, relay.now(), {1000, 760});
    }

    bool until(const std::function<bool()>& condition) { return untilOnClock(clock, condition); }
    zelvo::VideoCallModel& video(DesktopProfile& profile) { return profile.root().context().video; }
    // Presses the enabled button showing `text`, under the item named `within` when given.
    bool press(DesktopProfile& profile, const QString& text, const QString& within = {})
    {
        QQuickItem* found = nullptr;
        for (QQuickItem* root : windowContents(profile.window())) {
            if (!within.isEmpty()) root = named(root, within);
            if (root && !found) found = shown(root, text, true);
        }
        return found && found->isEnabled() && QMetaObject::invokeMethod(found, "clicked");
    }
    void call(DesktopProfile& caller, const TestDevice& callee)
    {
        caller.root().setSelection(callee.id);
        ASSERT_TRUE(until([&] {
            QQuickItem* button = clickable(&caller.window(), QStringLiteral("Appel audio"));
            return button && button->isEnabled();
        }));
        ASSERT_TRUE(press(caller, QStringLiteral("Appel audio")));
    }
    // Alice calls Bob, who answers: both are in the room.
    void aliceAndBobInACall()
    {
        call(*alices, b);
        ASSERT_TRUE(until([&] { return video(*bobs).sounds().ringing(); }));
        ASSERT_TRUE(press(*bobs, QStringLiteral("Répondre sans caméra")));
        ASSERT_TRUE(until([&] { return video(*bobs).context().room && video(*alices).context().room; })) << "both join";
        ASSERT_TRUE(showCallRoom(*alices, clock) && showCallRoom(*bobs, clock));
    }
    void draw(DesktopProfile& profile, const char* name)
    {
        if (const QByteArray folder = qgetenv("ZELVO_SCREENSHOT_DIR"); !folder.isEmpty()) {
            drainEvents();
            EXPECT_TRUE(profile.window().grabWindow().save(QDir(QString::fromLocal8Bit(folder)).filePath(name)));
        }
    }

    WarningWatch warningWatch;
    TestRelay relay;
    TestDevice a = alice();
    TestDevice b = bob();
    TestDevice c = carol();
    TestDevice d = dave();
    ManualClock clock;
    std::unique_ptr<DesktopProfile> alices;
    std::unique_ptr<DesktopProfile> bobs;
    std::unique_ptr<DesktopProfile> carols;
    // Started by the test that needs a fourth person.
    std::unique_ptr<DesktopProfile> daves;
};

} // namespace

TEST_F(CallGuestsTest, BobHoldsAlicesCallToAnswerCarolsAndIsBackWithAliceOnceCarolHangsUp)
{
    const QString card = QStringLiteral("call.waiting.choices");
    ASSERT_NO_FATAL_FAILURE(aliceAndBobInACall());
    const QUuid alicesCall = *video(*bobs).context().activeCallID();

    call(*carols, b);
    ASSERT_TRUE(until([&] { return named(bobs->window().contentItem(), card) != nullptr; })) << "the waiting call";
    ASSERT_TRUE(press(*bobs, QStringLiteral("Attente et répondre"), card));
    ASSERT_TRUE(until([&] {
        return video(*bobs).context().activeCallID() != alicesCall && video(*bobs).context().room &&
               video(*carols).context().room;
    })) << video(*bobs).context().waitingCallFeedback.value_or(QString()).toStdString();
    EXPECT_TRUE(until([&] { return shown(&bobs->window(), QStringLiteral("En attente · Alice")) != nullptr; }))
        << "the bar names the call on hold";
    EXPECT_TRUE(video(*alices).context().activeCallID()) << "Alice waits on hold";

    ASSERT_TRUE(showCallRoom(*carols, clock));
    ASSERT_TRUE(press(*carols, QStringLiteral("Raccrocher")));
    ASSERT_TRUE(until([&] {
        return video(*bobs).context().activeCallID() == alicesCall && video(*bobs).context().room;
    })) << "Bob is back in Alice's call";
    EXPECT_TRUE(until([&] { return !shown(&bobs->window(), QStringLiteral("En attente · Alice")); }));
    EXPECT_TRUE(video(*alices).context().room);
}

TEST_F(CallGuestsTest, WithAliceOnHoldBobHangsUpOnCarolToAnswerDaveAndAliceKeepsWaiting)
{
    const QString card = QStringLiteral("call.waiting.choices");
    ASSERT_NO_FATAL_FAILURE(aliceAndBobInACall());
    const QUuid alicesCall = *video(*bobs).context().activeCallID();
    call(*carols, b);
    ASSERT_TRUE(until([&] { return named(bobs->window().contentItem(), card) != nullptr; }));
    ASSERT_TRUE(press(*bobs, QStringLiteral("Attente et répondre"), card));
    ASSERT_TRUE(until([&] { return video(*bobs).context().room && video(*carols).context().room; }));
    const QUuid carolsCall = *video(*bobs).context().activeCallID();

    // Dave, a friend of Bob's too, calls him now.
    relay.seeding().befriend(b.id, d.id);
    ConversationSettings settings = *bobs->directory().context().settings();
    settings.contacts.push_back(d.contact());
    bobs->directory().context().setSettings(settings);
    daves = start(d, {b, c});
    call(*daves, b);
    ASSERT_TRUE(until([&] {
        QQuickItem* shownCard = named(bobs->window().contentItem(), card);
        return shownCard && shown(shownCard, QStringLiteral("Dave"), false);
    })) << "Dave's call waits";
    EXPECT_TRUE(shown(&bobs->window(), QStringLiteral("En attente · Alice"))) << "over the bar of the held call";
    draw(*bobs, "waiting-over-held-call.png");
    EXPECT_FALSE(press(*bobs, QStringLiteral("Attente et répondre"), card)) << "one call at a time on hold";

    // « Ajouter »: Carol is the host of this call, Bob can only ask her.
    ASSERT_TRUE(press(*bobs, QStringLiteral("Ajouter"), card));
    ASSERT_TRUE(until([&] { return shown(&bobs->window(), QStringLiteral("Ajouter à l’appel en cours")) != nullptr; }));
    EXPECT_TRUE(shown(&bobs->window(), QStringLiteral("Demander à l’hôte")));
    ASSERT_TRUE(press(*bobs, QStringLiteral("Retour"), card));

    ASSERT_TRUE(press(*bobs, QStringLiteral("Quitter et répondre"), card));
    ASSERT_TRUE(until([&] {
        return video(*bobs).context().activeCallID() != carolsCall && video(*bobs).context().room &&
               video(*daves).context().room;
    })) << video(*bobs).context().waitingCallFeedback.value_or(QString()).toStdString();
    EXPECT_TRUE(until([&] { return !video(*carols).context().activeCallID(); })) << "Carol's call of two ended";
    ASSERT_TRUE(video(*bobs).context().heldCall);
    EXPECT_EQ(video(*bobs).context().heldCall->id, alicesCall) << "Alice still waits on hold";
    EXPECT_TRUE(shown(&bobs->window(), QStringLiteral("En attente · Alice")));
}

TEST_F(CallGuestsTest, BobRefusesAWaitingCallAndCarolJoinsAlicesCallAsAGuest)
{
    const QString card = QStringLiteral("call.waiting.choices");
    ASSERT_NO_FATAL_FAILURE(aliceAndBobInACall());

    // Carol's call waits behind Alice's on Bob's side; he refuses it from the card.
    call(*carols, b);
    ASSERT_TRUE(until([&] { return named(bobs->window().contentItem(), card) != nullptr; })) << "the waiting call";
    EXPECT_TRUE(shown(named(bobs->window().contentItem(), card), QStringLiteral("Carol"), false));
    EXPECT_TRUE(shown(named(bobs->window().contentItem(), card), QStringLiteral("Appel audio entrant"), false));
    draw(*bobs, "waiting-call.png");
    ASSERT_TRUE(press(*bobs, QStringLiteral("Refuser"), card));
    ASSERT_TRUE(until([&] { return !video(*carols).context().activeCallID(); }))
        << "Carol's call ends with the refusal";
    ASSERT_TRUE(until([&] { return !named(bobs->window().contentItem(), card); }));
    EXPECT_TRUE(video(*bobs).context().room) << "Bob's call goes on";

    // Carol sees Alice's call in their conversation and asks to be let in; Alice accepts from the bar.
    carols->root().setSelection(a.id);
    ASSERT_TRUE(until([&] {
        QQuickItem* ask = clickable(&carols->window(), QStringLiteral("Demander à rejoindre"));
        return ask && ask->isEnabled();
    })) << "the friends' status shows Alice's call";
    ASSERT_TRUE(press(*carols, QStringLiteral("Demander à rejoindre")));
    ASSERT_TRUE(
        until([&] { return shown(&alices->window(), QStringLiteral("Carol demande à rejoindre")) != nullptr; }));
    draw(*alices, "call-join-request.png");
    // The request's menu « Demande »: « Accepter », « Refuser ».
    ASSERT_TRUE(press(*alices, QStringLiteral("Demande"), QStringLiteral("waitingCallBar")));
    ASSERT_TRUE(until([&] { return press(*alices, QStringLiteral("Accepter")); }));
    ASSERT_TRUE(until([&] { return video(*carols).sounds().ringing(); })) << "Carol's invitation rings";
    EXPECT_TRUE(shown(&carols->window(), QStringLiteral("Appel entrant · intervenant temporaire")))
        << "she is asked in as a guest";
    EXPECT_TRUE(shown(&carols->window(), QStringLiteral("Alice")));
    ASSERT_TRUE(press(*carols, QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(until([&] { return video(*carols).context().room != nullptr; }));
    // Who she is in the room comes from the token the relay minted, not from her.
    EXPECT_EQ(video(*carols).context().room->localParticipant().metadata, QStringLiteral(R"({"role":"guest"})"));
    EXPECT_FALSE(video(*alices).context().room->localParticipant().metadata);

    // She keeps her place: the relay hears her heartbeat on the continuous clock's pace.
    relay.advanceNow(10);
    ASSERT_TRUE(until([&] {
        const auto guests = relay.calls().guests();
        return guests.size() == 1 && guests[0].joined && guests[0].keptAt == relay.now();
    })) << "a heartbeat after the relay's clock moved";

    // Alice's panel shows her in the call.
    ASSERT_TRUE(press(*alices, QStringLiteral("Gérer les participants")));
    ASSERT_TRUE(until([&] {
        QQuickItem* panel = named(alices->window().contentItem(), QStringLiteral("callGuestsPanel"));
        return panel && shown(panel, QStringLiteral("Dans l’appel · 3"), false) &&
               shown(panel, QStringLiteral("Carol"), false);
    }));
    EXPECT_EQ(video(*alices).guests().orderedGuests().size(), 1u);

    // A meeting link, then withdrawn.
    ASSERT_TRUE(press(*alices, QStringLiteral("Créer un lien de réunion"), QStringLiteral("callGuestsPanel")));
    ASSERT_TRUE(
        until([&] { return video(*alices).context().meetingLink && relay.calls().meetingLinks().size() == 1; }));
    EXPECT_TRUE(video(*alices).context().meetingLink->fragment().contains(QStringLiteral("&key=")));
    // On the clipboard at once, without a click: marked secret, as it admits whoever opens it, so
    // that the clipboard managers that honour the hint keep no history of it.
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(until([&] {
        return clipboard->text() == video(*alices).context().meetingLink->toString(QUrl::FullyEncoded) &&
               clickable(&alices->window(), QStringLiteral("Lien copié")) != nullptr;
    }));
    EXPECT_EQ(clipboard->mimeData()->data(zelvo::secretClipboardHint), QByteArray("secret"));
    draw(*alices, "call-guests.png");
    ASSERT_TRUE(press(*alices, QStringLiteral("Révoquer le lien"), QStringLiteral("callGuestsPanel")));
    ASSERT_TRUE(until([&] { return !video(*alices).context().meetingLink && relay.calls().meetingLinks().empty(); }));
    EXPECT_TRUE(until([&] { return clickable(&alices->window(), QStringLiteral("Créer un lien de réunion")); }));

    // Removed, Carol's place ends once the relay has told her twice, 5 s apart. (Alice may exclude
    // her, so the panel offers the exclusion, tried below; the guest entry is withdrawn here.)
    ASSERT_EQ(video(*alices).guests().orderedGuests().size(), 1u);
    parlume::testing::runTask(video(*alices).guests().removeGuest(video(*alices).guests().orderedGuests().front().id));
    ASSERT_TRUE(until([&] { return !video(*carols).context().activeCallID(); })) << "Carol leaves the call";
    ASSERT_TRUE(until([&] { return video(*alices).guests().orderedGuests().empty(); }));

    // Invited again from the panel, she rings once more.
    ASSERT_TRUE(until([&] {
        QQuickItem* row = named(alices->window().contentItem(), QStringLiteral("invitableContactRow"));
        return row && shown(row, QStringLiteral("Carol"), false);
    }));
    ASSERT_TRUE(press(*alices, QStringLiteral("Appeler Carol"), QStringLiteral("invitableContactRow")));
    ASSERT_TRUE(until([&] { return video(*carols).sounds().ringing(); }))
        << "the panel's invitation rings; Alice's error: "
        << video(*alices).context().error.value_or(QStringLiteral("none")).toStdString()
        << "; invitations on the relay: " << relay.calls().guests().size();

    // Back in the room, she is among Alice's participants; only Alice, who runs the call, may
    // exclude, and Bob's own place is not hers to take.
    ASSERT_TRUE(press(*carols, QStringLiteral("Répondre sans caméra")));
    const auto rowOf = [&](DesktopProfile& profile, const QString& name) -> QQuickItem* {
        for (QQuickItem* row : drawnNamed(profile.window(), QStringLiteral("participantRow"))) {
            if (shown(row, name, false)) return row;
        }
        return nullptr;
    };
    ASSERT_TRUE(
        until([&] { return rowOf(*alices, QStringLiteral("Carol")) && rowOf(*alices, QStringLiteral("Bob")); }));
    EXPECT_TRUE(shown(rowOf(*alices, QStringLiteral("Bob")), QStringLiteral("Exclure Bob"), true));
    ASSERT_TRUE(press(*bobs, QStringLiteral("Gérer les participants")));
    ASSERT_TRUE(until([&] { return rowOf(*bobs, QStringLiteral("Carol")) != nullptr; }));
    EXPECT_FALSE(shown(rowOf(*bobs, QStringLiteral("Carol")), QStringLiteral("Exclure Carol"), true))
        << "Bob does not run the call";
    // « Exclure » asks first; « Annuler » keeps her, « Exclure » in the question excludes her.
    const auto askToExclude = [&] {
        QQuickItem* exclude = shown(rowOf(*alices, QStringLiteral("Carol")), QStringLiteral("Exclure Carol"), true);
        return exclude && QMetaObject::invokeMethod(exclude, "clicked") &&
               until([&] { return shown(&alices->window(), QStringLiteral("Exclure Carol ?")) != nullptr; });
    };
    ASSERT_TRUE(askToExclude());
    EXPECT_TRUE(shown(&alices->window(), QStringLiteral("Cette personne sera déconnectée de la réunion.")));
    ASSERT_TRUE(press(*alices, QStringLiteral("Annuler"), QStringLiteral("exclusionConfirmation")));
    ASSERT_TRUE(until([&] { return !shown(&alices->window(), QStringLiteral("Exclure Carol ?")); }));
    EXPECT_EQ(relay.calls().guests().size(), 1u) << "cancelled, Carol stays";
    EXPECT_TRUE(video(*carols).context().activeCallID());
    ASSERT_TRUE(askToExclude());
    ASSERT_TRUE(press(*alices, QStringLiteral("Exclure"), QStringLiteral("exclusionConfirmation")));
    ASSERT_TRUE(until([&] { return relay.calls().guests().empty(); })) << "the relay drops her entry";
    ASSERT_TRUE(until([&] { return !video(*carols).context().activeCallID(); })) << "excluded, Carol leaves the call";
    ASSERT_TRUE(until([&] { return !rowOf(*alices, QStringLiteral("Carol")); }));
    EXPECT_TRUE(video(*alices).context().room && video(*bobs).context().room) << "Alice and Bob's call goes on";
}

TEST_F(CallGuestsTest, AGuestCalledBySomeoneElseKeepsHerPlaceUntilSheAnswers)
{
    const QString card = QStringLiteral("call.waiting.choices");
    ASSERT_NO_FATAL_FAILURE(aliceAndBobInACall());
    const auto aliceCall = video(*alices).context().activeCallID();

    // Alice invites Carol from her panel; Carol answers and is in the room as a guest.
    ASSERT_TRUE(press(*alices, QStringLiteral("Gérer les participants")));
    ASSERT_TRUE(until([&] {
        QQuickItem* row = named(alices->window().contentItem(), QStringLiteral("invitableContactRow"));
        return row && shown(row, QStringLiteral("Carol"), false);
    }));
    ASSERT_TRUE(press(*alices, QStringLiteral("Appeler Carol"), QStringLiteral("invitableContactRow")));
    ASSERT_TRUE(until([&] { return video(*carols).sounds().ringing(); }));
    ASSERT_TRUE(press(*carols, QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(until([&] { return video(*carols).context().room != nullptr; }));
    const auto guestRoom = video(*carols).context().room;

    // Dave calls her: his call waits behind Alice's, and she stays where she is.
    daves = start(d, {c});
    call(*daves, c);
    ASSERT_TRUE(until([&] { return named(carols->window().contentItem(), card) != nullptr; }))
        << "Dave's call waits on Carol's side";
    EXPECT_TRUE(shown(named(carols->window().contentItem(), card), QStringLiteral("Dave"), false));
    EXPECT_TRUE(video(*carols).context().guestSession);
    EXPECT_EQ(video(*carols).context().activeCallID(), aliceCall);
    EXPECT_EQ(video(*carols).context().room, guestRoom);

    // She refuses it from the card: Dave's call ends, her place in Alice's call remains.
    ASSERT_TRUE(press(*carols, QStringLiteral("Refuser"), card));
    ASSERT_TRUE(until([&] { return !video(*daves).context().activeCallID(); })) << "Dave's call ends with the refusal";
    ASSERT_TRUE(until([&] { return !named(carols->window().contentItem(), card); }));
    EXPECT_EQ(video(*carols).context().room, guestRoom);
    EXPECT_EQ(relay.calls().guests().size(), 1u);
}
