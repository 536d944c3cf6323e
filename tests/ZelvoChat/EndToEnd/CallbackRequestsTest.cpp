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

// The record of one post (the server's D-Bus method shares its name).
using Posted = struct RecordingNotificationServer::Notify;

class CallbackRequestsTest : public TwoProfiles {
protected:
    // The first notification the desktop was handed with that summary.
    std::optional<Posted> posted(const QString& summary) const
    {
        for (const auto& notify : notifications.notifies)
            if (notify.summary == summary) return notify;
        return std::nullopt;
    }

    // Whether a text of the item holds `part`.
    static bool shows(Application& app, const Application::Item& item, const QString& part)
    {
        for (const QString& text : app.texts(item))
            if (text.contains(part)) return true;
        return false;
    }

    // Alice and Bob become friends; in her conversation with him Alice asks to be called back
    // « Urgent » from the hand's menu.
    void askUrgently(Application& alice, Application& bob, const QString& aliceName, const QString& bobName)
    {
        start(alice, aliceName, QStringLiteral("Alice"));
        if (HasFatalFailure()) return;
        start(bob, bobName, QStringLiteral("Bob"));
        if (HasFatalFailure()) return;
        befriend(alice, bob, bobName);
        if (HasFatalFailure()) return;
        openConversation(alice);
        const Application::Item send{QStringLiteral("callback-send")};
        ASSERT_TRUE(alice.until([&] { return alice.read(send, "enabled").toBool(); }));
        alice.act(send, {{QStringLiteral("click"), true}, {QStringLiteral("button"), QStringLiteral("right")}});
        alice.click({QStringLiteral("callbackUrgency2")});
    }
};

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
    // « Urgent » from the hand's menu: the button turns red, both cards tell it.
    askUrgently(alice, bob, QStringLiteral("alice_panel"), QStringLiteral("bob_panel"));
    if (HasFatalFailure()) return;
    const Application::Item transcript{QStringLiteral("transcript")};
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

    // Asked again with the hand, withdrawn from her conversation's card.
    alice.click({QStringLiteral("callbackRequestsClose")});
    const Application::Item send{QStringLiteral("callback-send")};
    ASSERT_TRUE(alice.until([&] { return alice.read(send, "enabled").toBool(); }));
    alice.click(send);
    ASSERT_TRUE(bob.until([&] { return bob.read(rail, "count").toInt() == 1; })) << "the second request never came";
    // Her snapshot holds it, and so her transcript its card.
    ASSERT_TRUE(alice.until(
        [&] { return alice.read(aliceRail, "value").toString() == QStringLiteral("0 reçues, 1 envoyées"); }));
    const Application::Item cancel{QStringLiteral("callback-cancel"), std::nullopt, QStringLiteral("transcript")};
    ASSERT_TRUE(alice.until([&] { return alice.read(cancel, "enabled").toBool(); }));
    alice.click(cancel);
    EXPECT_TRUE(bob.until([&] { return bob.read(rail, "count").toInt() == 0; }));
    EXPECT_TRUE(alice.running() && bob.running());
}

// Bob answers « 30 min » from his rail's popover: his row shows when he will call back, Alice is
// told with « Réponse au rappel » and her card and « Mes demandes » show the time; she lowers the
// urgency, Bob's row follows, and his « Fait » ends the request on both sides.
TEST_F(CallbackRequestsTest, AnsweredFromTheRailLoweredAndDone)
{
    Application alice(QStringLiteral("aliceanswer"), address(), folder.path());
    Application bob(QStringLiteral("bobanswer"), address(), folder.path());
    askUrgently(alice, bob, QStringLiteral("alice_reponse"), QStringLiteral("bob_reponse"));
    if (HasFatalFailure()) return;
    const Application::Item rail{QStringLiteral("callback-requests-rail")};
    ASSERT_TRUE(bob.until([&] { return bob.read(rail, "count").toInt() == 1; })) << "no request on Bob's rail";

    // « Répondre » of Bob's row in the rail's popover, then « 30 min »: the answer reaches the relay,
    // the answer's popover closes and the row tells when Bob calls back, the rail's popover still open.
    bob.click(rail);
    const Application::Item inbox{QStringLiteral("callback-inbox")};
    ASSERT_TRUE(bob.until([&] { return shows(bob, inbox, QStringLiteral("Urgent")); }));
    bob.click({QStringLiteral("callback-reply"), std::nullopt, QStringLiteral("callbackRequestsPanel")});
    const Application::Item name{QStringLiteral("callbackResponseName")};
    ASSERT_TRUE(bob.until([&] { return bob.read(name, "visible").toBool(); })) << "no answer's popover";
    EXPECT_EQ(bob.read(name, "text").toString(), QStringLiteral("Alice"));
    bob.click({QStringLiteral("callback-estimate-30m")});
    const Application::Item time{QStringLiteral("callbackInboxTime")};
    const auto answered = [](const QString& text) {
        return text.startsWith(QStringLiteral("Vers ")) && text.endsWith(QStringLiteral(" · indicatif"));
    };
    ASSERT_TRUE(bob.until([&] { return answered(bob.read(time, "text").toString()); }))
        << "the answer never reached the relay: " << bob.texts(inbox).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(bob.until([&] { return !bob.read(name, "visible").toBool(); })) << "the answer's popover stayed open";
    EXPECT_EQ(bob.count({QStringLiteral("callbackRequestsPanel")}), 1);
    const QString when = bob.read(time, "text").toString();

    // Alice is told, and her card and « Mes demandes » show the time.
    ASSERT_TRUE(processEventsUntil([&] { return posted(QStringLiteral("Réponse au rappel")).has_value(); }, patience));
    EXPECT_EQ(posted(QStringLiteral("Réponse au rappel"))->body,
              QStringLiteral("Bob prévoit de te rappeler · ") + when);
    const Application::Item transcript{QStringLiteral("transcript")};
    EXPECT_TRUE(alice.until([&] {
        return shows(alice, transcript, QStringLiteral("Bob prévoit de te rappeler · ") + when);
    })) << alice.texts(transcript).join(QLatin1Char('|')).toStdString();
    alice.click(rail);
    const Application::Item sentRow{QStringLiteral("callbackSentRow")};
    ASSERT_TRUE(alice.until([&] { return shows(alice, sentRow, when); }))
        << alice.texts(sentRow).join(QLatin1Char('|')).toStdString();

    // Alice lowers the urgency to « Dès que possible »: Bob's row follows.
    // The conversation's card offers the same control: the panel's is meant.
    const QString panel = QStringLiteral("callbackRequestsPanel");
    const Application::Item urgency{QStringLiteral("callback-sent-urgency"), std::nullopt, panel};
    ASSERT_TRUE(alice.until([&] { return alice.read(urgency, "enabled").toBool(); }))
        << "the relay lets no urgency change";
    alice.click(urgency);
    alice.click({QStringLiteral("callbackSentUrgency1")});
    EXPECT_TRUE(alice.until([&] { return shows(alice, sentRow, QStringLiteral("Dès que possible")); }));
    EXPECT_TRUE(bob.until([&] {
        return shows(bob, inbox, QStringLiteral("Dès que possible")) && !shows(bob, inbox, QStringLiteral("Urgent"));
    })) << bob.texts(inbox).join(QLatin1Char('|')).toStdString();

    // Bob's « Fait »: the request leaves both sides.
    ASSERT_TRUE(bob.until([&] { return bob.read({QStringLiteral("callbackDone")}, "enabled").toBool(); }));
    bob.click({QStringLiteral("callbackDone")});
    EXPECT_TRUE(bob.until([&] { return bob.read(rail, "count").toInt() == 0; }));
    EXPECT_TRUE(bob.until([&] { return bob.count({QStringLiteral("callbackRequestsEmpty")}) == 1; }));
    EXPECT_TRUE(alice.until([&] { return alice.count(sentRow) == 0; }));
    EXPECT_TRUE(alice.running() && bob.running());
}

} // namespace
