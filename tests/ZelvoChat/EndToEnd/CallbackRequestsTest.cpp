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

} // namespace
