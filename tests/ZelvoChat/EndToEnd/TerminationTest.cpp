// The application ended by SIGTERM (a logout, a shutdown, `kill`) quits as the user does: with
// exit status 0, and what it had just written into the offline history there at the next start.

#include "ZelvoChat/EndToEnd/TwoProfiles.h"

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

using TerminationTest = TwoProfiles;

TEST_F(TerminationTest, SigtermQuitsAndKeepsTheMessageJustReceived)
{
    Application alice(QStringLiteral("aliceterm"), address(), folder.path());
    auto bob = std::make_unique<Application>(QStringLiteral("bobterm"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_term"), *bob, QStringLiteral("bob_term"));
    if (HasFatalFailure()) return;
    befriend(alice, *bob, QStringLiteral("bob_term"));
    if (HasFatalFailure()) return;
    openConversation(*bob);
    openConversation(alice);
    const QString text = QStringLiteral("Dernier message avant l’arrêt");
    write(alice, text);
    const Application::Item transcript{QStringLiteral("transcript")};
    // The message shows; its copy in the offline history is being written when the signal comes.
    ASSERT_TRUE(bob->until([&] { return bob->shows(transcript, text); }));
    EXPECT_TRUE(bob->quitsOnTermination());

    // Without a relay, only the offline history can show it.
    relay.terminate();
    ASSERT_TRUE(relay.waitForFinished(10'000));
    bob = std::make_unique<Application>(QStringLiteral("bobterm"), address(), folder.path());
    ASSERT_TRUE(bob->connect());
    openConversation(*bob);
    EXPECT_TRUE(bob->until([&] { return bob->shows(transcript, text); }))
        << bob->texts(transcript).join(QLatin1Char('\n')).toStdString();
}

} // namespace
