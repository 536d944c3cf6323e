// The relay program on its own, as a first run starts it: new devices register with the
// credentials they bring, become friends by pseudonym and talk, the event stream tells each device
// what changed for it, and everything is still there once the program has been restarted.

#include <gtest/gtest.h>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ParlumeCore/Relay/RelayEventStream.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

using namespace parlume;
using namespace parlume::testing;

namespace {

class RelayProgram : public ::testing::Test {
protected:
    ~RelayProgram() override { stop(); }

    // Starts the program on a free port with the test's state file and waits until it listens.
    void start()
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
        probe.close();
        output.clear();
        program = std::make_unique<QProcess>();
        program->start(QStringLiteral(PARLUME_RELAY_PROGRAM),
                       {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--state"),
                        stateFile});
        ASSERT_TRUE(processEventsUntil([&] {
            output += program->readAllStandardError();
            return output.contains("listening") || program->state() == QProcess::NotRunning;
        })) << "the relay never said it listens";
        ASSERT_TRUE(output.contains("listening")) << output.toStdString();
    }

    void stop()
    {
        if (!program || program->state() == QProcess::NotRunning) return;
        program->terminate();
        EXPECT_TRUE(program->waitForFinished(10'000));
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    FriendsClient friends(const TestDevice& device) const { return FriendsClient(device.configuration(address())); }

    // The texts of the direct conversation as `device` reads them from the start.
    std::vector<QString> texts(const TestDevice& device, const TestDevice& peer)
    {
        RelayClient client(device.configurationWith(peer, address()), clock);
        std::vector<QString> out;
        for (const auto& stored : runTask(client.messages(0)))
            out.push_back(stored.envelope.open(device.id, device.identity, peer.id, peer.key()).text);
        return out;
    }

    void send(const TestDevice& from, const TestDevice& to, const QString& text)
    {
        RelayClient client(from.configurationWith(to, address()), clock);
        runTask(client.send(from.text(to, text)));
    }

    static bool isFriend(const FriendStatus& status, const TestDevice& peer)
    {
        return std::any_of(status.invites.begin(), status.invites.end(),
                           [&](const FriendInvitation& i) { return i.complete && i.peer == uuidText(peer.id); });
    }

    ManualClock clock;
    QTemporaryDir directory;
    // In a folder that does not exist yet, as on a first run.
    QString stateFile = directory.filePath(QStringLiteral("zelvochat/relay/state.json"));
    std::unique_ptr<QProcess> program;
    QByteArray output;
    int port = 0;
    TestDevice alice = parlume::testing::alice();
    TestDevice bob = parlume::testing::bob();
};

// Reads the stream until a line names `topic`; false when the stream ends first.
QCoro::Task<bool> announces(RelayEventStream& stream, QString topic)
{
    while (true) {
        const auto line = co_await stream.nextLine();
        if (!line) co_return false;
        if (line->contains(topic)) co_return true;
    }
}

} // namespace

TEST_F(RelayProgram, NewDevicesRegisterBecomeFriendsTalkAndFindItAllAfterARestart)
{
    start();
    EXPECT_EQ(runTask(friends(alice).registerPseudo(QStringLiteral("Alice"), alice.key())), QStringLiteral("alice"));
    EXPECT_EQ(runTask(friends(bob).registerPseudo(QStringLiteral("bob"), bob.key())), QStringLiteral("bob"));

    // Bob listens on the event stream while Alice asks for his friendship and writes to him.
    QNetworkAccessManager* session = RelayEventStream::makeSession(nullptr);
    std::unique_ptr<QNetworkAccessManager> sessionOwner(session);
    RelayEventStream stream(*session, RelayDoor(bob.configuration(address()), clock), {});
    const auto ready = runTask(stream.nextLine());
    ASSERT_TRUE(ready && RelayEventStream::isReadyLine(*ready));

    const auto found = runTask(friends(alice).search(QStringLiteral("bo")));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, bob.id);
    const QUuid request = QUuid::createUuid();
    runTask(friends(alice).request(request, found[0]));
    EXPECT_TRUE(runTask(announces(stream, QStringLiteral("directory"))));
    runTask(friends(bob).respond(request, true));
    EXPECT_TRUE(isFriend(runTask(friends(alice).status()), bob));

    send(alice, bob, QStringLiteral("Bonjour Bob"));
    EXPECT_TRUE(runTask(announces(stream, QStringLiteral("messages"))));
    EXPECT_EQ(texts(bob, alice), std::vector<QString>{QStringLiteral("Bonjour Bob")});

    stop();
    // What the relay keeps lets no one in: no token is in its state.
    QFile saved(stateFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray state = saved.readAll();
    EXPECT_FALSE(state.contains(alice.token.toUtf8()));
    EXPECT_FALSE(state.contains(bob.token.toUtf8()));

    start();
    // The same tokens still name the same devices, friends are still friends, the message is still
    // there and the conversation goes on after it.
    EXPECT_TRUE(isFriend(runTask(friends(bob).status()), alice));
    EXPECT_EQ(texts(bob, alice), std::vector<QString>{QStringLiteral("Bonjour Bob")});
    send(bob, alice, QStringLiteral("Salut Alice"));
    EXPECT_EQ(texts(alice, bob), (std::vector<QString>{QStringLiteral("Bonjour Bob"), QStringLiteral("Salut Alice")}));
    // A pseudonym stays taken.
    TestDevice carol = parlume::testing::carol();
    try {
        runTask(friends(carol).registerPseudo(QStringLiteral("bob"), carol.key()));
        ADD_FAILURE() << "a registered pseudonym was given again after a restart";
    } catch (const MessagingError& error) {
        EXPECT_TRUE(error.is(MessagingError::Case::pseudoUnavailable));
    }
}

TEST_F(RelayProgram, ANewTokenNeverTakesOverADeviceTheRelayKnows)
{
    start();
    runTask(friends(alice).registerPseudo(QStringLiteral("alice"), alice.key()));

    TestDevice impostor = alice;
    impostor.token = bob.token; // a well-formed token the relay has not seen
    impostor.token.replace(0, 3, QStringLiteral("xyz"));
    for (const bool registering : {true, false}) {
        SCOPED_TRACE(registering);
        try {
            if (registering)
                runTask(friends(impostor).registerPseudo(QStringLiteral("alice2"), impostor.key()));
            else
                runTask(friends(impostor).status());
            ADD_FAILURE() << "an unknown token was let in as a known device";
        } catch (const MessagingError& error) {
            EXPECT_TRUE(error.isRelayStatus(401)) << error.description().toStdString();
        }
    }
    // Alice's own token still works.
    EXPECT_EQ(runTask(friends(alice).status()).pseudo, QStringLiteral("alice"));
}

TEST_F(RelayProgram, AStateItCannotReadStopsItAndStaysAsItWas)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(stateFile).absolutePath()));
    QFile damaged(stateFile);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"version\": 1, \"tokens\": {}, \"requests\": [");
    damaged.close();

    QProcess relay;
    relay.start(QStringLiteral(PARLUME_RELAY_PROGRAM),
                {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:1"), QStringLiteral("--state"), stateFile});
    ASSERT_TRUE(relay.waitForFinished(10'000));
    EXPECT_EQ(relay.exitCode(), 1);
    EXPECT_TRUE(relay.readAllStandardError().contains("cannot be read"));
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    EXPECT_EQ(damaged.readAll(), QByteArray("{\"version\": 1, \"tokens\": {}, \"requests\": ["));
}
