// The relay program on its own, as a first run starts it: new devices register with the
// credentials they bring, become friends by pseudonym and talk, the event stream tells each device
// what changed for it, and everything is still there once the program has been restarted. Its
// database keeps every answered change through kills and a full disk, holds nothing that lets
// anyone in, and a damaged row stops it (or, for a message, the request that reads it) without
// quoting what it holds.

#include <gtest/gtest.h>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Devices/AccountDevicesClient.h"
#include "ParlumeCore/Devices/AccountRecoveryKey.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ParlumeCore/Relay/RelayEventStream.h"
#include "relay/SqliteRelayStore.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/RelayProgramStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <csignal>
#include <memory>
#include <set>

using namespace parlume;
using namespace parlume::testing;
using json = nlohmann::json;

namespace {

class RelayProgram : public ::testing::Test {
protected:
    ~RelayProgram() override { stop(); }

    // Starts the program on a free port with the test's state file and waits until it listens.
    // `fileSizeLimit` limits the size of the files it writes, as a full disk would.
    void start(std::optional<rlim_t> fileSizeLimit = std::nullopt)
    {
        program = std::make_unique<QProcess>();
        if (fileSizeLimit) {
            program->setChildProcessModifier([limit = *fileSizeLimit] {
                const rlimit size{limit, limit};
                setrlimit(RLIMIT_FSIZE, &size);
            });
        }
        auto started = startRelayProgram(*program, QStringLiteral(PARLUME_RELAY_PROGRAM), [&](quint16 free) {
            return QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(free),
                               QStringLiteral("--state"), stateFile};
        });
        port = started.port;
        output = started.output;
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

    // Ends the program as a crash would.
    void kill()
    {
        ::kill(pid_t(program->processId()), SIGKILL);
        EXPECT_TRUE(program->waitForFinished(10'000));
    }

    // Starts the program when it is expected to refuse to: its exit code and what it said.
    std::pair<int, QByteArray> startRefused()
    {
        QProcess relay;
        relay.start(QStringLiteral(PARLUME_RELAY_PROGRAM),
                    {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:1"), QStringLiteral("--state"), stateFile});
        EXPECT_TRUE(relay.waitForFinished(10'000));
        return {relay.exitCode(), relay.readAllStandardError()};
    }

    struct Answer {
        int status = 0;
        QByteArray body;
    };

    // Sends a request without waiting for its answer; `bearer` empty: none.
    QNetworkReply* send(const QByteArray& method, const QString& pathAndQuery, const QString& bearer,
                        const QByteArray& body = {}, const std::map<QByteArray, QByteArray>& headers = {})
    {
        QNetworkRequest request(QUrl(address() + pathAndQuery, QUrl::TolerantMode));
        if (!bearer.isEmpty()) request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        return network.sendCustomRequest(request, method, body);
    }

    static Answer answerOf(QNetworkReply* reply)
    {
        EXPECT_TRUE(processEventsUntil([&] { return reply->isFinished(); }));
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return answer;
    }

    Answer request(const QByteArray& method, const QString& pathAndQuery, const QString& bearer,
                   const QByteArray& body = {}, const std::map<QByteArray, QByteArray>& headers = {})
    {
        return answerOf(send(method, pathAndQuery, bearer, body, headers));
    }

    // A text message from `from` to `to`, posted as a client posts it.
    QNetworkReply* postText(const TestDevice& from, const TestDevice& to, const QString& text, QString query = {},
                            const std::map<QByteArray, QByteArray>& headers = {})
    {
        const MessageEnvelope envelope = from.text(to, text);
        return send("POST", QStringLiteral("/v1/messages") + query, from.token,
                    QByteArray::fromStdString(Codec<MessageEnvelope>::encode(envelope).dump()), headers);
    }

    // The messages of the direct conversation as `device` reads them from the start.
    std::vector<StoredMessage> stored(const TestDevice& device, const TestDevice& peer)
    {
        // Page after page, as a reader does: one answer holds a page of them.
        const RelayClient client(device.configurationWith(peer, address()), clock);
        std::vector<StoredMessage> all;
        runTask(RelayDoor::readPages(
            0, [&](std::int64_t after) { return client.messages(after); },
            [&](const std::vector<StoredMessage>& page) -> std::optional<std::int64_t> {
                if (page.empty()) return std::nullopt;
                all.insert(all.end(), page.begin(), page.end());
                return page.back().sequence;
            }));
        return all;
    }

    void registerBoth()
    {
        runTask(friends(alice).registerPseudo(QStringLiteral("alice"), alice.key()));
        runTask(friends(bob).registerPseudo(QStringLiteral("bob"), bob.key()));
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
    QString stateFile = directory.filePath(QStringLiteral("zelvochat/relay/state.db"));
    QNetworkAccessManager network;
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

// A second device of Alice's account, restored with her recovery key, takes her first device's
// token back: that device hears it on its stream at once, is refused from then on, and stays
// refused after a restart, while the second goes on.
TEST_F(RelayProgram, ADeviceTakenBackByItsAccountStaysRefusedAfterARestart)
{
    start();
    runTask(friends(alice).registerPseudo(QStringLiteral("alice"), alice.key()));
    const AccountRecoveryKey key;
    runTask(key.storeBackup(key.seal("transfer"), alice.configuration(address()), false));
    TestDevice second = alice;
    second.token = bob.token;
    second.token.replace(0, 3, QStringLiteral("sec"));
    runTask(key.registerCredential(second.configuration(address())));

    QNetworkAccessManager* session = RelayEventStream::makeSession(nullptr);
    std::unique_ptr<QNetworkAccessManager> sessionOwner(session);
    RelayEventStream stream(*session, RelayDoor(alice.configuration(address()), clock), {});
    const auto ready = runTask(stream.nextLine());
    ASSERT_TRUE(ready && RelayEventStream::isReadyLine(*ready));

    const AccountDevicesClient devices{second.configuration(address())};
    const auto listed = runTask(devices.devices());
    ASSERT_EQ(listed.size(), 2u);
    const auto first = std::find_if(listed.begin(), listed.end(), [](const AccountDevice& d) { return d.original; });
    ASSERT_NE(first, listed.end());
    EXPECT_FALSE(first->current);
    runTask(devices.remove(first->id));
    EXPECT_TRUE(runTask(announces(stream, QStringLiteral("directory"))));
    EXPECT_FALSE(runTask(stream.nextLine()));

    const auto refused = [&](const TestDevice& device) {
        try {
            runTask(friends(device).status());
            return false;
        } catch (const MessagingError& error) {
            return error.isRelayStatus(401);
        }
    };
    EXPECT_TRUE(refused(alice));
    stop();
    start();
    EXPECT_TRUE(refused(alice));
    EXPECT_FALSE(refused(second));
    EXPECT_EQ(runTask(friends(second).status()).pseudo, QStringLiteral("alice"));
    // The relay listens on another port now.
    const auto left = runTask(AccountDevicesClient{second.configuration(address())}.devices());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.front().current);
    EXPECT_FALSE(left.front().original);
}

TEST_F(RelayProgram, AnEarlierJsonStateIsImportedOnceAndADamagedOneStopsItAndStaysAsItWas)
{
    const QString legacy = directory.filePath(QStringLiteral("zelvochat/relay/state.json"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(legacy).absolutePath()));
    const auto write = [&](const QByteArray& content) {
        QFile file(legacy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };

    // Cut inside a body: refused, the file as it was and nothing quoted from it.
    const QByteArray damaged = "{\"version\": 1, \"tokens\": {}, \"requests\": [{\"body\": \"U0VDUkVU";
    write(damaged);
    const auto [code, said] = startRefused();
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(said.contains("cannot be read")) << said.toStdString();
    EXPECT_FALSE(said.contains("U0VDUkVU")) << said.toStdString();
    QFile kept(legacy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    kept.close();

    // A whole one: Alice's mute served once more, then the file is set aside.
    const QByteArray body = QByteArray::fromStdString(json{{"chat", "broadcast"}, {"seconds", 0}}.dump());
    const std::string digest =
        QCryptographicHash::hash(alice.token.toUtf8(), QCryptographicHash::Sha256).toHex().toStdString();
    const json state{{"version", 1},
                     {"tokens", {{digest, uuidText(alice.id).toStdString()}}},
                     {"requests",
                      {{{"at", 1'767'225'600},
                        {"device", uuidText(alice.id).toStdString()},
                        {"method", "PUT"},
                        {"path", "/v1/conversation-mutes"},
                        {"query", json::array()},
                        {"headers", json::array({json::array({"Content-Type", "application/json"})})},
                        {"body", body.toBase64().toStdString()}}}}};
    write(QByteArray::fromStdString(state.dump()));
    const QByteArray muted = QByteArray::fromStdString(json{{"broadcast", 0}}.dump());
    start();
    EXPECT_EQ(request("GET", QStringLiteral("/v1/conversation-mutes"), alice.token).body, muted);
    EXPECT_FALSE(QFile::exists(legacy));
    EXPECT_TRUE(QFile::exists(legacy + QStringLiteral(".imported")));
    stop();
    start();
    EXPECT_EQ(request("GET", QStringLiteral("/v1/conversation-mutes"), alice.token).body, muted);
}

TEST_F(RelayProgram, TheDatabaseAndItsFolderAreTheUsersAlone)
{
    start();
    registerBoth();
    EXPECT_EQ(QFileInfo(stateFile).permissions() &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(QFileInfo(stateFile).absolutePath()).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                   QFile::ExeOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(SqliteRelayStore::isDatabase(stateFile.toStdString()));
}

TEST_F(RelayProgram, BytesThatAreNotUtf8NeverStopTheKeepingOfLaterPosts)
{
    start();
    registerBoth();
    // In a query item and in a header the relay keeps with a message: either refused or kept.
    const Answer query = answerOf(postText(alice, bob, QStringLiteral("note"), QStringLiteral("?note=%FF")));
    const Answer header =
        answerOf(postText(alice, bob, QStringLiteral("wizz"), {}, {{"X-ZelvoChat-Wizz", QByteArray("\xff\xfe", 2)}}));
    std::size_t kept = 0;
    for (const auto& answer : {query, header}) {
        if (answer.status == 201)
            ++kept;
        else
            EXPECT_GE(answer.status, 400);
    }
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(answerOf(postText(alice, bob, QStringLiteral("message %1").arg(i))).status, 201);
    stop();
    start();
    const auto messages = stored(bob, alice);
    ASSERT_EQ(messages.size(), kept + 20);
    EXPECT_EQ(messages.back().envelope.open(bob.id, bob.identity, alice.id, alice.key()).text,
              QStringLiteral("message 19"));
}

TEST_F(RelayProgram, ReadsAndRefusedRequestsWriteNothing)
{
    start();
    registerBoth();
    ASSERT_EQ(answerOf(postText(alice, bob, QStringLiteral("Bonjour"))).status, 201);
    // The first read of the inbox gives its unread list a revision: a change, kept like any other.
    EXPECT_EQ(request("GET", QStringLiteral("/v1/inbox"), bob.token).status, 200);
    // The relay lengthens the log's file with zeros ahead of the commits, behind the first ones:
    // they are no record, and are left out.
    const auto files = [&] {
        QByteArray bytes;
        for (const auto& suffix : {QString(), QStringLiteral("-wal")}) {
            QFile file(stateFile + suffix);
            if (!file.open(QIODevice::ReadOnly)) continue;
            QByteArray content = file.readAll();
            if (!suffix.isEmpty()) {
                qsizetype end = content.size();
                while (end > 0 && content[end - 1] == '\0')
                    --end;
                content.truncate(end);
            }
            bytes += content;
        }
        return bytes;
    };
    // Once idle a second, the relay copies its log back into the database and empties it: that
    // moves commits made before, and would change the files under the reads if it came during them
    // (a loaded machine). So the files are taken once it has.
    const auto logEmptied = [&] {
        QFile log(stateFile + QStringLiteral("-wal"));
        return !log.open(QIODevice::ReadOnly) || log.size() == 0;
    };
    ASSERT_TRUE(processEventsUntil(logEmptied)) << "the relay never emptied its log once idle";
    const QByteArray before = files();
    const QString peer = QStringLiteral("?peer=") + uuidText(alice.id);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(request("GET", QStringLiteral("/v1/messages") + peer + QStringLiteral("&after=0"), bob.token).status,
                  200);
        EXPECT_EQ(request("GET", QStringLiteral("/v1/inbox"), bob.token).status, 200);
        EXPECT_EQ(request("GET", QStringLiteral("/v1/conversation-mutes"), alice.token).status, 200);
        runTask(friends(alice).status());
    }
    // Refused: an unknown token, a body that is no envelope, one in another's name, a large one.
    EXPECT_EQ(answerOf(postText(alice, bob, QStringLiteral("x"), {}, {{"Authorization", "Bearer nobody"}})).status,
              401);
    EXPECT_EQ(request("POST", QStringLiteral("/v1/messages"), alice.token, "{\"not\": \"an envelope\"}").status, 400);
    EXPECT_EQ(
        answerOf(postText(bob, alice, QStringLiteral("x"), {}, {{"Authorization", "Bearer " + alice.token.toUtf8()}}))
            .status,
        403);
    EXPECT_EQ(request("POST", QStringLiteral("/v1/messages"), alice.token, QByteArray(4 << 20, 'x')).status, 413);
    EXPECT_EQ(files(), before);
}

TEST_F(RelayProgram, AFullDiskAnswers503AndLosesNothingItAcknowledged)
{
    start(256 * 1024);
    registerBoth();
    const QString filler(3000, QLatin1Char('x'));
    std::vector<QString> acknowledged;
    int refused = 0;
    for (int i = 0; i < 300 && refused < 3; ++i) {
        const QString text = QStringLiteral("%1 ").arg(i) + filler;
        const int status = answerOf(postText(alice, bob, text)).status;
        if (status == 201)
            acknowledged.push_back(text);
        else if (status == 503)
            ++refused;
        else
            ADD_FAILURE() << "status " << status;
    }
    ASSERT_EQ(refused, 3) << "the file size limit was never reached";
    ASSERT_FALSE(acknowledged.empty());
    // What could not be kept is not served either.
    EXPECT_EQ(stored(bob, alice).size(), acknowledged.size());
    kill();
    start();
    std::vector<QString> found;
    for (const auto& message : stored(bob, alice))
        found.push_back(message.envelope.open(bob.id, bob.identity, alice.id, alice.key()).text);
    EXPECT_EQ(found, acknowledged);
}

// Posts that come together are kept in one commit: when the disk refuses it, each of them is
// refused, none is half kept, and the ones answered 201 are exactly what the relay serves, before
// and after a restart.
TEST_F(RelayProgram, AFullDiskUnderPostsThatComeTogetherRefusesWholeCommitsOnly)
{
    start(256 * 1024);
    registerBoth();
    const QString filler(3000, QLatin1Char('x'));
    // Each text is named by the label before its filler.
    const auto label = [](const QString& text) { return text.section(QLatin1Char(' '), 0, 0).toStdString(); };
    std::set<std::string> acknowledged;
    int refused = 0;
    for (int round = 0; round < 60 && refused < 10; ++round) {
        std::vector<std::pair<QString, QNetworkReply*>> inFlight;
        for (int i = 0; i < 8; ++i) {
            const QString text = QStringLiteral("%1.%2 %3").arg(round).arg(i).arg(filler);
            inFlight.emplace_back(text, postText(alice, bob, text));
        }
        for (const auto& [text, reply] : inFlight) {
            const int status = answerOf(reply).status;
            if (status == 201)
                acknowledged.insert(label(text));
            else if (status == 503)
                ++refused;
            else
                ADD_FAILURE() << "status " << status;
        }
    }
    ASSERT_GE(refused, 10) << "the file size limit was never reached";
    ASSERT_FALSE(acknowledged.empty());
    const auto texts = [&] {
        std::set<std::string> out;
        for (const auto& message : stored(bob, alice))
            out.insert(label(message.envelope.open(bob.id, bob.identity, alice.id, alice.key()).text));
        return out;
    };
    EXPECT_EQ(texts(), acknowledged);
    kill();
    start();
    EXPECT_EQ(texts(), acknowledged);
}

TEST_F(RelayProgram, NoValueInTheDatabaseIsACredential)
{
    start();
    registerBoth();
    const AccountRecoveryKey key;
    runTask(key.storeBackup(key.seal("transfer"), alice.configuration(address()), false));
    ASSERT_EQ(request("GET", QStringLiteral("/v1/account-recovery"), key.verifier()).status, 200);
    stop();

    // Every value and key, and every digest-like text inside them, tried as a bearer.
    std::set<QString> candidates;
    {
        SqliteRelayStore store(stateFile.toStdString());
        store.forEachRow([&](const StoredRow& row) {
            for (const auto& part : {row.key, row.value}) {
                const QString text = QString::fromStdString(part);
                candidates.insert(text);
                auto found = QRegularExpression(QStringLiteral("[0-9a-f]{64}")).globalMatch(text);
                while (found.hasNext())
                    candidates.insert(found.next().captured());
                const auto slash = text.indexOf(QLatin1Char('/'));
                if (slash >= 0) candidates.insert(text.mid(slash + 1));
            }
        });
    }
    QByteArray files;
    for (const auto& suffix : {QString(), QStringLiteral("-wal")}) {
        QFile file(stateFile + suffix);
        if (file.open(QIODevice::ReadOnly)) files += file.readAll();
    }
    for (const auto& secret : {alice.token, bob.token, key.verifier()})
        EXPECT_FALSE(files.contains(secret.toUtf8()));

    start();
    ASSERT_GT(candidates.size(), 5u);
    for (const auto& candidate : candidates) {
        if (candidate.isEmpty() || candidate.contains(QRegularExpression(QStringLiteral("[\\s\\x00-\\x1f]")))) continue;
        SCOPED_TRACE(candidate.left(80).toStdString());
        EXPECT_EQ(request("GET", QStringLiteral("/v1/account-recovery"), candidate).status, 401);
        EXPECT_EQ(request("GET", QStringLiteral("/v1/conversation-mutes"), candidate).status, 401);
    }
}

TEST_F(RelayProgram, AnInboxCursorTakenBeforeARestartSeesTheNextMessage)
{
    start();
    registerBoth();
    const auto sendText = [&](const QString& text) {
        const MessageEnvelope envelope = alice.text(bob, text);
        EXPECT_EQ(answerOf(send("POST", QStringLiteral("/v1/messages"), alice.token,
                                QByteArray::fromStdString(Codec<MessageEnvelope>::encode(envelope).dump())))
                      .status,
                  201);
        return envelope.id;
    };
    const QUuid first = sendText(QStringLiteral("un"));
    sendText(QStringLiteral("deux"));
    const json page = json::parse(request("GET", QStringLiteral("/v1/inbox"), bob.token).body.toStdString());
    const std::int64_t cursor = page.at("cursor").get<std::int64_t>();
    EXPECT_EQ(page.at("messages").size(), 2u);
    // One message fewer to number once the relay starts again.
    const QByteArray removal =
        QByteArray::fromStdString(json{{"id", uuidText(first).toStdString()}, {"delete", true}}.dump());
    EXPECT_EQ(
        request("POST", QStringLiteral("/v1/message-changes?peer=") + uuidText(bob.id), alice.token, removal).status,
        200);
    stop();
    start();
    const QUuid third = sendText(QStringLiteral("trois"));
    const json next = json::parse(request("GET",
                                          QStringLiteral("/v1/inbox?after=%1&changed=%2")
                                              .arg(cursor)
                                              .arg(page.at("changeCursor").get<std::int64_t>()),
                                          bob.token)
                                      .body.toStdString());
    ASSERT_EQ(next.at("messages").size(), 1u);
    EXPECT_EQ(next.at("messages")[0].at("envelope").at("id").get<std::string>(), uuidText(third).toStdString());
    EXPECT_GT(next.at("cursor").get<std::int64_t>(), cursor);
}

// A row read at the start stops it when damaged: a conversation's counters, and its newest message
// when that holds later ones (the posts after the conversation's row was written). Any other message
// is read when its conversation is first reached, and a damaged one refuses that request. Either
// way the row is named by its number, never quoted.
TEST_F(RelayProgram, ADamagedRowIsNamedWithoutBeingQuoted)
{
    struct Case {
        const char* prefix; // of the last row of that kind damaged
        int posts;
        bool readAtStart;
    };
    for (const Case& damage : {Case{"c/", 1, true}, Case{"m/", 1, false}, Case{"m/", 2, true}}) {
        SCOPED_TRACE(std::string(damage.prefix) + " after " + std::to_string(damage.posts) + " posts");
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(stateFile + QLatin1String(suffix));
        start();
        registerBoth();
        for (int i = 0; i < damage.posts; ++i)
            ASSERT_EQ(answerOf(postText(alice, bob, QStringLiteral("Bonjour"))).status, 201);
        stop();
        {
            SqliteRelayStore store(stateFile.toStdString());
            std::optional<StoredRow> damaged;
            store.forEachRow([&](const StoredRow& row) {
                if (row.area == "direct" && row.key.rfind(damage.prefix, 0) == 0) damaged = row;
            });
            ASSERT_TRUE(damaged);
            store.apply({{damaged->area, damaged->key, std::string("{\"stored\": \"SEALED-BODY-TEXT")}});
        }
        if (damage.readAtStart) {
            const auto [code, said] = startRefused();
            EXPECT_EQ(code, 1);
            EXPECT_TRUE(said.contains("cannot be read")) << said.toStdString();
            EXPECT_TRUE(said.contains("row")) << said.toStdString();
            EXPECT_TRUE(said.contains(stateFile.toUtf8())) << "the file is not named: " << said.toStdString();
            EXPECT_FALSE(said.contains("SEALED-BODY-TEXT")) << said.toStdString();
            continue;
        }
        start();
        const Answer read =
            request("GET", QStringLiteral("/v1/messages?after=0&peer=%1").arg(uuidText(alice.id)), bob.token);
        EXPECT_EQ(read.status, 503);
        EXPECT_TRUE(read.body.contains("cannot be read")) << read.body.toStdString();
        EXPECT_FALSE(read.body.contains("SEALED-BODY-TEXT")) << read.body.toStdString();
        // Nothing of the conversation is half read: it is refused again, the same way.
        EXPECT_EQ(answerOf(postText(alice, bob, QStringLiteral("Encore"))).status, 503);
        output += program->readAllStandardError();
        EXPECT_TRUE(output.contains("cannot be read")) << output.toStdString();
        EXPECT_FALSE(output.contains("SEALED-BODY-TEXT")) << output.toStdString();
        stop();
    }
}

TEST_F(RelayProgram, KillsDuringPostsLoseNothingAcknowledgedAndDuplicateNothing)
{
    start();
    registerBoth();
    std::set<QUuid> acknowledged;
    std::size_t posted = 0;
    for (int round = 0; round < 200; ++round) {
        if (round > 0) start();
        // Ten posts at once; the relay is killed once half of them are answered.
        std::vector<std::pair<QUuid, QNetworkReply*>> inFlight;
        for (int i = 0; i < 10; ++i) {
            const MessageEnvelope envelope = alice.text(bob, QStringLiteral("%1.%2").arg(round).arg(i));
            inFlight.emplace_back(envelope.id,
                                  send("POST", QStringLiteral("/v1/messages"), alice.token,
                                       QByteArray::fromStdString(Codec<MessageEnvelope>::encode(envelope).dump())));
            ++posted;
        }
        const auto answered = [&] {
            return std::count_if(inFlight.begin(), inFlight.end(),
                                 [](const auto& p) { return p.second->isFinished(); });
        };
        ASSERT_TRUE(processEventsUntil([&] { return answered() >= 5; }));
        kill();
        for (const auto& [id, reply] : inFlight) {
            const Answer answer = answerOf(reply);
            if (answer.status == 201) acknowledged.insert(id);
        }
    }
    start();
    const auto messages = stored(bob, alice);
    std::set<QUuid> found;
    std::int64_t last = 0;
    for (const auto& message : messages) {
        EXPECT_TRUE(found.insert(message.envelope.id).second) << "a message kept twice";
        EXPECT_GT(message.sequence, last) << "a sequence given twice";
        last = message.sequence;
    }
    EXPECT_LE(found.size(), posted);
    for (const auto& id : acknowledged)
        EXPECT_TRUE(found.contains(id)) << "an acknowledged message was lost";
    EXPECT_GE(acknowledged.size(), 1000u);
}
