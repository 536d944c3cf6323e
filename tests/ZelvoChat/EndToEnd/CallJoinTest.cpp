// Asking to join a friend's call from the header of their conversation, with three profiles of the
// application on the relay program: Alice calls Bob and he answers; Carol's header with Alice says
// she is in a call and offers « Demander à rejoindre »; Carol asks, Alice's waiting-call bar shows
// the request and she accepts it; Carol's window rings and she answers into the call.

#include "ZelvoChat/EndToEnd/TwoProfiles.h"

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

using CallJoinTest = TwoProfiles;

TEST_F(CallJoinTest, CarolAsksToJoinAlicesCallFromTheirConversationAndIsLetIn)
{
    Application alice(QStringLiteral("alicejoin"), address(), folder.path());
    Application bob(QStringLiteral("bobjoin"), address(), folder.path());
    Application carol(QStringLiteral("caroljoin"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_join"), bob, QStringLiteral("bob_join"));
    if (HasFatalFailure()) return;
    start(carol, QStringLiteral("carol_join"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_join"));
    if (HasFatalFailure()) return;
    befriend(carol, alice, QStringLiteral("alice_join"));
    if (HasFatalFailure()) return;
    const QString call = QStringLiteral("workspace.layout.call");

    // Alice calls Bob from their conversation; he answers.
    alice.click({.name = QStringLiteral("conversationRow"), .showing = QStringLiteral("bob_join")});
    ASSERT_TRUE(alice.until([&] { return alice.get("directPane", "open").toBool(); }));
    ring(alice, bob);
    if (HasFatalFailure()) return;
    bob.click({.name = {}, .showing = QStringLiteral("Répondre sans caméra"), .window = QStringLiteral("call")});
    ASSERT_TRUE(alice.until([&] { return alice.get(call, "showsRoom").toBool(); })) << "the call never started";
    ASSERT_TRUE(alice.showRoom());

    // Carol's header with Alice offers to join the call Alice is in.
    openConversation(carol);
    const Application::Item join{QStringLiteral("presenceJoin")};
    ASSERT_TRUE(carol.until([&] { return carol.read(join, "visible").toBool(); }))
        << "Carol's header never showed Alice's call: offered "
        << carol.get("workspace.layout.conversation.presence", "joinOffered").toBool() << ", line shown "
        << carol.get("workspace.layout.conversation.presence", "shown").toBool() << ", "
        << QJsonDocument(carol.get("workspace.layout.conversation.presence", "statuses").toArray())
               .toJson()
               .toStdString();
    EXPECT_EQ(carol.read(join, "text").toString(), QStringLiteral("Demander à rejoindre"));
    carol.click(join);
    EXPECT_TRUE(carol.until([&] { return carol.read(join, "text").toString() == QStringLiteral("Demande envoyée"); }));
    EXPECT_FALSE(carol.read(join, "enabled").toBool()) << "a request already sent can be sent again";

    // Alice sees the request on her waiting-call bar and lets Carol in; Carol's window rings.
    const Application::Item request{QStringLiteral("joinRequestRow")};
    ASSERT_TRUE(alice.until([&] { return alice.count(request) == 1; })) << "Alice never heard of the request";
    EXPECT_TRUE(alice.shows(request, QStringLiteral("carol_join demande à rejoindre")))
        << alice.texts(request).join(QLatin1Char('\n')).toStdString();
    alice.click({.name = {}, .showing = QStringLiteral("Demande"), .within = QStringLiteral("waitingCallBar")});
    alice.click({.name = {}, .showing = QStringLiteral("Accepter")});
    ASSERT_TRUE(carol.until([&] { return carol.get(call, "showsAnswerButtons").toBool(); }))
        << "Carol's window does not ring";
    carol.click({.name = {}, .showing = QStringLiteral("Répondre sans caméra"), .window = QStringLiteral("call")});
    EXPECT_TRUE(carol.until([&] { return carol.get(call, "showsRoom").toBool(); })) << "Carol never joined";
    ASSERT_TRUE(carol.showRoom());
    EXPECT_TRUE(alice.until([&] { return alice.count(request) == 0; })) << "the answered request stays on the bar";

    carol.click({.name = {}, .showing = QStringLiteral("Raccrocher")});
    EXPECT_TRUE(carol.until([&] { return !carol.get(call, "shown").toBool(); }));
    EXPECT_TRUE(alice.running() && bob.running() && carol.running());
}

} // namespace
