// A call-back request between two profiles of the application on the relay program: Alice presses
// the hand button of her conversation with Bob; Bob's strip names her on dark green and the
// desktop's notification server holds « Demande de rappel ». « Ignorer » puts the strip away,
// « Voir la demande » brings it back; Alice's second press withdraws the request, Bob is told, and
// that notification opens Alice's conversation.

#include "ZelvoChat/EndToEnd/TwoProfiles.h"

#include <QColor>

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

using CallbackRequestsTest = TwoProfiles;
// The record of one post (the server's D-Bus method shares its name).
using Posted = struct RecordingNotificationServer::Notify;

TEST_F(CallbackRequestsTest, AliceAsksBobIgnoresAndOpensAliceWithdraws)
{
    Application alice(QStringLiteral("alicecallback"), address(), folder.path());
    Application bob(QStringLiteral("bobcallback"), address(), folder.path());
    start(alice, QStringLiteral("alice_rappel"), QStringLiteral("Alice"));
    if (HasFatalFailure()) return;
    start(bob, QStringLiteral("bob_rappel"), QStringLiteral("Bob"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_rappel"));
    if (HasFatalFailure()) return;
    // Bob learns which conversation is Alice's, then leaves it.
    openConversation(bob);
    const QString alicesConversation = bob.get("workspaceRoot", "selectedConversation").toString();
    bob.call("directPane", "close");
    ASSERT_TRUE(bob.until([&] { return bob.get("workspaceRoot", "selectedConversation").toString().isEmpty(); }));
    const auto posted = [&](const QString& summary) -> std::optional<Posted> {
        for (const auto& notify : notifications.notifies)
            if (notify.summary == summary) return notify;
        return std::nullopt;
    };

    // Alice presses the hand beside the call buttons of her conversation with Bob.
    openConversation(alice);
    const Application::Item send{QStringLiteral("callback-send")};
    ASSERT_TRUE(alice.until([&] { return alice.read(send, "enabled").toBool(); })) << "the hand never took a press";
    EXPECT_EQ(alice.read(send, "text").toString(), QStringLiteral("Demander un rappel"));
    alice.click(send);

    // Bob's strip names her on dark green; the desktop holds the notification.
    const Application::Item strip{QStringLiteral("callback-request-banner")};
    const Application::Item title{QStringLiteral("callbackBannerTitle")};
    ASSERT_TRUE(bob.until([&] {
        return bob.read(title, "text").toString() == QStringLiteral("Alice aimerait être rappelé");
    })) << bob.read(title, "text").toString().toStdString();
    EXPECT_EQ(QColor(bob.read(strip, "color").toString()).name(), QColor::fromRgbF(0.1f, 0.4f, 0.25f).name());
    ASSERT_TRUE(processEventsUntil([&] { return posted(QStringLiteral("Demande de rappel")).has_value(); }, patience));
    const Posted asked = *posted(QStringLiteral("Demande de rappel"));
    EXPECT_EQ(asked.body, QStringLiteral("Alice aimerait être rappelé."));
    EXPECT_TRUE(asked.actions.contains(QStringLiteral("Voir la demande")));
    // Alice's button now withdraws, and says so.
    EXPECT_TRUE(alice.until(
        [&] { return alice.read(send, "text").toString() == QStringLiteral("Annuler la demande de rappel"); }));

    // « Ignorer »: the strip goes; « Voir la demande » brings it back.
    bob.click({QStringLiteral("callbackBannerIgnore")});
    ASSERT_TRUE(bob.until([&] { return bob.count(strip) == 0; }));
    notifications.invokeAction(asked.id, QStringLiteral("CALLBACK_OPEN"));
    ASSERT_TRUE(bob.until([&] { return bob.count(strip) == 1; })) << "« Voir la demande » did not bring it back";

    // Alice withdraws with a second press: Bob is told, and the strip goes.
    ASSERT_TRUE(alice.until([&] { return alice.read(send, "enabled").toBool(); }));
    alice.click(send);
    ASSERT_TRUE(
        processEventsUntil([&] { return posted(QStringLiteral("Demande de rappel annulée")).has_value(); }, patience));
    const Posted withdrawn = *posted(QStringLiteral("Demande de rappel annulée"));
    EXPECT_EQ(withdrawn.body, QStringLiteral("Alice a annulé sa demande de rappel."));
    EXPECT_TRUE(bob.until([&] { return bob.count(strip) == 0; }));
    EXPECT_TRUE(
        alice.until([&] { return alice.read(send, "text").toString() == QStringLiteral("Demander un rappel"); }));

    // A click on it opens Alice's conversation.
    notifications.invokeAction(withdrawn.id, QStringLiteral("default"));
    EXPECT_TRUE(bob.until([&] {
        return bob.get("workspaceRoot", "selectedConversation").toString() == alicesConversation;
    })) << "the click did not open Alice's conversation";
    EXPECT_TRUE(alice.running() && bob.running());
}

// Alice asks urgently from the hand's menu: her button turns red, both cards tell it, Bob's rail
// counts it and its popover lists it; « Annuler » in Alice's « Mes demandes » withdraws it.
TEST_F(CallbackRequestsTest, UrgentFromTheMenuListedAndCancelledFromThePanels)
{
    Application alice(QStringLiteral("alicepanel"), address(), folder.path());
    Application bob(QStringLiteral("bobpanel"), address(), folder.path());
    start(alice, QStringLiteral("alice_panel"), QStringLiteral("Alice"));
    if (HasFatalFailure()) return;
    start(bob, QStringLiteral("bob_panel"), QStringLiteral("Bob"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_panel"));
    if (HasFatalFailure()) return;
    openConversation(alice);

    // « Urgent » from the hand's menu: the button turns red, both cards tell it.
    const Application::Item send{QStringLiteral("callback-send")};
    ASSERT_TRUE(alice.until([&] { return alice.read(send, "enabled").toBool(); }));
    alice.act(send, {{QStringLiteral("click"), true}, {QStringLiteral("button"), QStringLiteral("right")}});
    alice.click({QStringLiteral("callbackUrgency2")});
    const Application::Item transcript{QStringLiteral("transcript")};
    const auto shows = [](Application& app, const Application::Item& item, const QString& part) {
        for (const QString& text : app.texts(item))
            if (text.contains(part)) return true;
        return false;
    };
    ASSERT_TRUE(alice.until([&] { return shows(alice, transcript, QStringLiteral("Tu as demandé à être rappelé")); }))
        << alice.texts(transcript).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(QColor(alice.read({QStringLiteral("callbackSendArrow")}, "color").toString()).name(),
              QColor::fromRgb(255, 59, 48).name());
    const Application::Item rail{QStringLiteral("callback-requests-rail")};
    ASSERT_TRUE(bob.until([&] { return bob.read(rail, "count").toInt() == 1; })) << "no request on Bob's rail";
    EXPECT_EQ(bob.read(rail, "value").toString(), QStringLiteral("1 reçues, 0 envoyées"));
    openConversation(bob);
    EXPECT_TRUE(bob.until([&] {
        return shows(bob, transcript, QStringLiteral("Alice aimerait être rappelé · Urgent"));
    })) << bob.texts(transcript).join(QLatin1Char('|')).toStdString();

    // Bob's rail popover lists it under « À rappeler »; Alice's under « Mes demandes ».
    bob.click(rail);
    EXPECT_TRUE(bob.until([&] { return shows(bob, {QStringLiteral("callback-inbox")}, QStringLiteral("Urgent")); }));
    const Application::Item aliceRail{QStringLiteral("callback-requests-rail")};
    EXPECT_EQ(alice.read(aliceRail, "value").toString(), QStringLiteral("0 reçues, 1 envoyées"));
    alice.click(aliceRail);
    EXPECT_TRUE(alice.until([&] { return alice.count({QStringLiteral("callbackSentRow")}) == 1; }));

    // « Annuler » in « Mes demandes »: the request leaves both sides.
    alice.click({QStringLiteral("callbackSentCancel")});
    EXPECT_TRUE(bob.until([&] { return bob.read(rail, "count").toInt() == 0; }));
    EXPECT_TRUE(alice.until([&] { return alice.count({QStringLiteral("callbackSentRow")}) == 0; }));
    EXPECT_TRUE(alice.running() && bob.running());
}

} // namespace
