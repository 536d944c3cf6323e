// A send killed with SIGKILL is finished by the next run over the same offline history: a child
// process sends through the loopback relay and is killed while the relay holds its request
// unstored, or once the relay stored the message but holds the answer. The next run takes the
// send back from the outbox and the peer ends up with exactly one copy.

#include <gtest/gtest.h>

#include "relay/DirectRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

using namespace parlume;
using namespace parlume::testing;

namespace {

class ConversationOutboxCrashTest : public ::testing::Test {
protected:
    ConversationOutboxCrashTest()
    {
        relay.addDevice(a.configuration(relay.address()));
        relay.addDevice(b.configuration(relay.address()));
    }

    void start(QProcess& sender, const QString& text)
    {
        sender.start(QStringLiteral(CONVERSATION_OUTBOX_SENDER), {relay.address(), folder, text});
        ASSERT_TRUE(sender.waitForStarted(10000));
    }

    std::size_t posts() const { return relay.hits("POST", "/v1/messages"); }

    // Kills the sender once the relay holds its post, then lets the held request go on, and waits
    // until the relay has recorded it.
    void killWhileHeld(QProcess& sender)
    {
        relay.clearRecords();
        ASSERT_TRUE(processEventsUntil([&] { return relay.heldRequests() > 0; }, std::chrono::seconds(30)))
            << "the post never reached the relay";
        ::kill(static_cast<pid_t>(sender.processId()), SIGKILL);
        ASSERT_TRUE(sender.waitForFinished(10000));
        EXPECT_EQ(sender.exitStatus(), QProcess::CrashExit);
        relay.release();
        ASSERT_TRUE(processEventsUntil([&] { return posts() == 1; })) << "the held post never ended";
    }

    // Runs the sender to its end; the last line it printed.
    QByteArray runToEnd(const QString& text)
    {
        QProcess sender;
        start(sender, text);
        EXPECT_TRUE(sender.waitForFinished(30000));
        EXPECT_EQ(sender.exitStatus(), QProcess::NormalExit);
        const QList<QByteArray> lines = sender.readAllStandardOutput().trimmed().split('\n');
        return lines.isEmpty() ? QByteArray() : lines.front() + ' ' + lines.back();
    }

    std::map<QString, int> copiesByText()
    {
        std::map<QString, int> copies;
        for (const auto& stored : relay.seeding().storedMessages(a.id, b.id))
            ++copies[stored.envelope.open(b.id, b.identity, a.id, a.key()).text];
        return copies;
    }

    QTemporaryDir root;
    QString folder = root.path() + QStringLiteral("/OfflineHistory/outbox-crash");
    TestRelay relay;
    TestDevice a = alice();
    TestDevice b = bob();
};

} // namespace

TEST_F(ConversationOutboxCrashTest, ASendKilledMidwayLeavesExactlyOneCopyAfterTheNextRun)
{
    struct Case {
        const char* name;
        TestRelay::HoldPoint point;
        QString text;
        std::size_t postsOfTheNextRun;
    };
    const std::vector<Case> cases{
        {"killed before the relay stored it", TestRelay::HoldPoint::unstored, QStringLiteral("Perdu en route"), 1},
        {"killed before the answer came", TestRelay::HoldPoint::storedUnanswered, QStringLiteral("Reçu sans réponse"),
         0},
    };
    std::map<QString, int> expected;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        relay.holdNext("POST", "/v1/messages", test.point);
        QProcess killed;
        start(killed, test.text);
        killWhileHeld(killed);
        ASSERT_EQ(copiesByText()[test.text], test.point == TestRelay::HoldPoint::unstored ? 0 : 1);

        relay.clearRecords();
        EXPECT_EQ(runToEnd(QStringLiteral("Jamais envoyé")), "restored done 0");
        EXPECT_EQ(posts(), test.postsOfTheNextRun);

        expected[test.text] = 1;
        EXPECT_EQ(copiesByText(), expected);
    }
    // Nothing is left to settle: a further run sends its own text.
    EXPECT_EQ(runToEnd(QStringLiteral("Et la suite")), "sending done 0");
}
