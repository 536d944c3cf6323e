// A profile restarted while the relay accepts connections but never answers (its process held):
// the conversation kept in the offline history shows at once, as it does with no relay at all.

#include "ZelvoChat/EndToEnd/TwoProfiles.h"

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

using HeldRelayStartTest = TwoProfiles;

// The connections to the relay's port that the other end gave up while the relay could not close
// its own (CLOSE_WAIT): a request of the application that ran out of patience.
int abandonedConnections(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) return -1;
    const QString local = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    int count = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
        if (fields.size() > 3 && fields[1].endsWith(local) && fields[3] == QStringLiteral("08")) ++count;
    }
    return count;
}

TEST_F(HeldRelayStartTest, TheStoredConversationShowsWhileTheRelayIsHeld)
{
    auto alice = std::make_unique<Application>(QStringLiteral("aliceheld"), address(), folder.path());
    auto bob = std::make_unique<Application>(QStringLiteral("bobheld"), address(), folder.path());
    startBoth(*alice, QStringLiteral("alice_held"), *bob, QStringLiteral("bob_held"));
    if (HasFatalFailure()) return;
    befriend(*alice, *bob, QStringLiteral("bob_held"));
    if (HasFatalFailure()) return;
    openConversation(*bob);
    openConversation(*alice);
    const QString text = QStringLiteral("On se voit à la gare");
    write(*alice, text);
    const Application::Item transcript{QStringLiteral("transcript")};
    ASSERT_TRUE(bob->until([&] { return bob->shows(transcript, text); }));
    ASSERT_TRUE(bob->until([&] { return bob->get("directPane", "historyCurrent").toBool(); }));
    // Nobody else speaks to the relay, which closed every connection it had.
    alice.reset();
    bob.reset();
    ASSERT_TRUE(processEventsUntil([&] { return abandonedConnections(port) == 0; }, patience));

    // The relay takes the connections and answers none of them: the conversation shows before
    // the first request of the application gives up on it.
    const auto holdRelay = [&](bool held) {
        if (const qint64 pid = relay.processId(); pid > 0) ::kill(pid_t(pid), held ? SIGSTOP : SIGCONT);
    };
    holdRelay(true);
    bob = std::make_unique<Application>(QStringLiteral("bobheld"), address(), folder.path());
    ASSERT_TRUE(bob->connect());
    openConversation(*bob);
    const bool shown = bob->until([&] { return bob->shows(transcript, text); });
    const int abandoned = abandonedConnections(port);
    holdRelay(false);
    EXPECT_TRUE(shown) << bob->texts(transcript).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(abandoned, 0) << "the conversation waited for the relay";
}

} // namespace
