// The relay program under many clients and hostile ones, run as a process: each test breaks one
// limit (many held streams and polls, slow and idle connections, clients that never read, bodies
// too large or too deep, wrong types, a second relay on the same address) and checks that the
// relay refuses it as it should while it still answers another client.

#include <gtest/gtest.h>

#include "support/HttpProbe.h"
#include "support/RelayProgramStart.h"

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace parlume::testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A device that registers itself with the credentials it brings, as a new installation does.
struct Device {
    std::string id;
    std::string token;
    std::string pseudo;

    explicit Device(int number)
        : id(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()),
          pseudo("device" + std::to_string(number))
    {
        token = "tok" + std::to_string(number) + "_";
        token.resize(43, 'x');
    }
    Headers bearer(std::string contentType = "application/json") const
    {
        return {{"Authorization", "Bearer " + token}, {"Content-Type", std::move(contentType)}};
    }
    json registration() const
    {
        return {{"action", "register"}, {"deviceID", id}, {"pseudo", pseudo}, {"publicKey", "key-of-" + pseudo}};
    }
};

class RelayProgramLimits : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Hundreds of connections from this process too.
        if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
    }

    void SetUp() override { start(); }

    ~RelayProgramLimits() override
    {
        if (program && program->state() != QProcess::NotRunning) {
            program->terminate();
            program->waitForFinished(10'000);
        }
    }

    void start()
    {
        program = std::make_unique<QProcess>();
        const auto started = startRelayProgram(*program, QStringLiteral(PARLUME_RELAY_PROGRAM), [&](quint16 free) {
            port = free;
            return arguments();
        });
        ASSERT_TRUE(started.output.contains("listening")) << started.output.toStdString();
    }

    QStringList arguments() const
    {
        return {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--state"),
                directory.filePath(QStringLiteral("state.json"))};
    }

    // The relay still answers someone else, and is still running.
    void expectStillAnswers()
    {
        const auto health = HttpProbe::exchange(port, "GET", "/healthz", {}, std::nullopt, 5s);
        ASSERT_TRUE(health) << "the relay no longer answers";
        EXPECT_EQ(health->status, 200);
        EXPECT_EQ(program->state(), QProcess::Running);
    }

    std::optional<HttpProbe::Answer> call(const Device& device, std::string_view method, std::string_view target,
                                          std::optional<std::string> body = std::nullopt)
    {
        return HttpProbe::exchange(port, method, target, device.bearer(), body);
    }

    void registerDevice(const Device& device)
    {
        const auto answer = call(device, "POST", "/v1/friends", device.registration().dump());
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
    }

    // The highest resident memory of the relay so far, in KiB.
    long peakMemoryKiB() const
    {
        std::ifstream status("/proc/" + std::to_string(program->processId()) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        }
        return -1;
    }

    QTemporaryDir directory;
    std::unique_ptr<QProcess> program;
    int port = 0;
};

} // namespace

TEST_F(RelayProgramLimits, ManyDevicesHoldingStreamsAndPollsStillGetAnAnnouncement)
{
    constexpr int count = 1000;
    std::vector<Device> devices;
    for (int i = 0; i < count; ++i) {
        devices.emplace_back(i);
        registerDevice(devices.back());
    }
    std::vector<HttpProbe> streams;
    std::vector<HttpProbe> polls;
    for (const auto& device : devices) {
        streams.emplace_back(port);
        ASSERT_TRUE(streams.back().send(HttpProbe::request("GET", "/v1/events", device.bearer())));
        ASSERT_TRUE(streams.back().readUntil("[\"ready\"]"));
        polls.emplace_back(port);
        ASSERT_TRUE(
            polls.back().send(HttpProbe::request("GET", "/v1/inbox?after=0&changed=0&wait=1", device.bearer())));
    }
    expectStillAnswers();

    // One device writes to another's private mailbox: that device's stream says so.
    const json envelope{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                        {"sender", devices[0].id},
                        {"recipient", devices[count - 1].id}};
    const auto sent = call(devices[0], "POST", "/v1/private-messages",
                           json{{"action", "send"}, {"peer", devices[count - 1].id}, {"envelope", envelope}}.dump());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200) << sent->body;
    EXPECT_TRUE(streams.back().readUntil("[\"messages\"]"));
    expectStillAnswers();
}

TEST_F(RelayProgramLimits, SlowAndIdleConnectionsStarveNoOne)
{
    constexpr int count = 1000;
    std::vector<HttpProbe> connections;
    for (int i = 0; i < count; ++i) {
        connections.emplace_back(port);
        // Half of them idle, half trickling a header that never ends.
        if (i % 2) ASSERT_TRUE(connections.back().send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: a"));
    }
    expectStillAnswers();
    for (int i = 1; i < count; i += 2)
        connections[std::size_t(i)].send("b");
    expectStillAnswers();
}

TEST_F(RelayProgramLimits, ClientsThatNeverReadStarveNoOne)
{
    Device uploader(1), peer(2);
    registerDevice(uploader);
    registerDevice(peer);
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const std::string target = "/v1/attachments?peer=" + peer.id + "&id=" + id;
    const auto stored = HttpProbe::exchange(port, "PUT", target, uploader.bearer("application/octet-stream"),
                                            std::string(4 * 1024 * 1024, 'a'));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->status, 200) << stored->body;

    // Each asks for 4 MiB and reads none of it.
    std::vector<HttpProbe> readers;
    for (int i = 0; i < 20; ++i) {
        readers.emplace_back(port);
        ASSERT_TRUE(readers.back().send(HttpProbe::request("GET", target, uploader.bearer())));
    }
    expectStillAnswers();
}

TEST_F(RelayProgramLimits, OversizedBodiesAreRefusedBeforeTheyAreRead)
{
    Device device(1), peer(2);
    registerDevice(device);
    registerDevice(peer);
    const long before = peakMemoryKiB();

    struct Case {
        const char* what;
        const char* method;
        Headers headers;
        std::string target;
        int status;
    };
    const std::string hundredMiB = std::to_string(100 * 1024 * 1024);
    const std::string sixtyMiB = std::to_string(60 * 1024 * 1024);
    const std::vector<Case> cases = {
        {"100 MiB without a token",
         "PUT",
         {{"Content-Type", "application/octet-stream"}, {"Content-Length", hundredMiB}},
         "/v1/attachments?peer=" + peer.id + "&id=" + device.id,
         401},
        {"100 MiB with an unknown token",
         "POST",
         {{"Authorization", "Bearer " + std::string(43, 'z')}, {"Content-Length", hundredMiB}},
         "/v1/messages",
         401},
        {"a 60 MiB envelope",
         "POST",
         {{"Authorization", "Bearer " + device.token},
          {"Content-Type", "application/json"},
          {"Content-Length", sixtyMiB}},
         "/v1/messages",
         413},
        {"a 60 MiB mailbox envelope",
         "POST",
         {{"Authorization", "Bearer " + device.token},
          {"Content-Type", "application/json"},
          {"Content-Length", sixtyMiB}},
         "/v1/private-messages",
         413},
        {"100 MiB of attachment",
         "PUT",
         {{"Authorization", "Bearer " + device.token},
          {"Content-Type", "application/octet-stream"},
          {"Content-Length", hundredMiB}},
         "/v1/attachments?peer=" + peer.id + "&id=" + device.id,
         413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the head is sent: the answer comes without waiting for the body.
        HttpProbe probe(port);
        ASSERT_TRUE(probe.send(HttpProbe::request(c.method, c.target, c.headers)));
        const auto answer = probe.readAnswer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->headers.at("content-type"), "application/json");
        EXPECT_NE(answer->body.find("\"error\""), std::string::npos);
    }
    // A body sent whole but over the record limit is refused too, and nothing of it is stored.
    const std::string big(300 * 1024, 'x');
    const auto refused = call(device, "POST", "/v1/private-messages", big);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
    const auto inbox =
        call(peer, "POST", "/v1/private-messages", json{{"action", "receive"}, {"peer", device.id}}.dump());
    ASSERT_TRUE(inbox);
    EXPECT_EQ(inbox->body, "[]");

    EXPECT_LT(peakMemoryKiB() - before, 10 * 1024) << "a refused body was read";
    expectStillAnswers();
}

TEST_F(RelayProgramLimits, DeepJsonIsRefusedOnEveryRouteThatTakesJson)
{
    Device device(1), peer(2);
    registerDevice(device);
    registerDevice(peer);
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    const std::string group = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const std::vector<std::pair<std::string, std::string>> routes = {
        {"POST", "/v1/friends"},
        {"PUT", "/v1/profile"},
        {"PATCH", "/v1/profile"},
        {"POST", "/v1/profiles"},
        {"POST", "/v1/messages"},
        {"POST", "/v1/private-messages"},
        {"POST", "/v1/message-extras?peer=" + peer.id},
        {"POST", "/v1/message-changes?peer=" + peer.id},
        {"POST", "/v1/message-validity"},
        {"POST", "/v1/scheduled-messages"},
        {"PUT", "/v1/conversation?peer=" + peer.id},
        {"POST", "/v1/groups"},
        {"POST", "/v1/group-details"},
        {"POST", "/v1/group-thread?group=" + group},
        {"POST", "/v1/group-receipt?group=" + group},
        {"PUT", "/v1/chat-appearance?peer=" + peer.id},
        {"PUT", "/v1/account-contacts"},
        {"PUT", "/v1/sound-settings"},
        {"PUT", "/v1/focus-status"},
        {"PATCH", "/v1/focus-status"},
        {"POST", "/v1/push"},
        {"POST", "/v1/device-links"},
    };
    for (const auto& [method, target] : routes) {
        SCOPED_TRACE(method + " " + target);
        const auto answer = call(device, method, target, deep);
        ASSERT_TRUE(answer) << "no answer";
        // Refused as a request it cannot read (or, for a group nobody made, as a group it does not
        // know), never stored and never a crash.
        EXPECT_TRUE(answer->status == 400 || answer->status == 404) << answer->status << " " << answer->body;
    }
    // A first registration as deep as that, from a token the relay does not know yet.
    Device newcomer(3);
    const auto first = call(newcomer, "POST", "/v1/friends", deep);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->status == 400 || first->status == 401) << first->status;
    expectStillAnswers();
}

TEST_F(RelayProgramLimits, MalformedRequestsGetAFixedTextAndChangeNothing)
{
    Device device(1), later(2);
    struct Case {
        const char* what;
        std::string body;
    };
    const auto registration = [&](const char* key, int value) {
        json body = device.registration();
        body[key] = value;
        return body.dump();
    };
    const std::vector<Case> cases = {
        {"a numeric avatar", registration("avatar", 12)},
        {"a numeric display name", registration("displayName", 7)},
        {"a numeric public key", registration("publicKey", 5)},
        {"a numeric pseudonym", registration("pseudo", 5)},
        {"a numeric action", json{{"action", 5}, {"deviceID", device.id}}.dump()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = call(device, "POST", "/v1/friends", c.body);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400);
        // A fixed text: nothing of what the relay's libraries say goes out.
        EXPECT_TRUE(answer->body == "{}" || answer->body == R"({"error":"malformed request"})") << answer->body;
        for (const auto& [name, value] : answer->headers)
            EXPECT_TRUE(name == "content-type" || name == "content-length" || name == "connection") << name;
    }
    // None of them registered the device or took its pseudonym.
    const auto status = call(device, "GET", "/v1/friends");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 401);
    Device other(3);
    other.pseudo = device.pseudo;
    registerDevice(other);

    // Query items and headers that are not UTF-8 are refused where they come in.
    registerDevice(later);
    const auto badQuery = call(later, "GET", "/v1/profile?peer=%FF%FE");
    ASSERT_TRUE(badQuery);
    EXPECT_EQ(badQuery->status, 400);
    expectStillAnswers();
}

// Given the address or the state of a relay that runs, a second one stops at once, saying which is
// taken, and the first one goes on answering.
TEST_F(RelayProgramLimits, ASecondRelayOnTheSameAddressOrStateStopsWithItsReason)
{
    const QString otherState = directory.filePath(QStringLiteral("other.db"));
    // Free or not, the second relay never reaches it: it reads its state before it listens.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString otherAddress = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    struct Case {
        const char* what;
        QStringList arguments;
        const char* reason;
    };
    const Case cases[] = {
        {"the same address",
         {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--state"), otherState},
         "the address is in use"},
        {"the same state",
         {QStringLiteral("--listen"), otherAddress, QStringLiteral("--state"),
          directory.filePath(QStringLiteral("state.json"))},
         "is in use by another process"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess second;
        second.start(QStringLiteral(PARLUME_RELAY_PROGRAM), c.arguments);
        ASSERT_TRUE(second.waitForFinished(10'000)) << "the second relay kept running";
        EXPECT_NE(second.exitCode(), 0);
        const QByteArray error = second.readAllStandardError();
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        EXPECT_FALSE(error.contains("listening")) << error.toStdString();
        expectStillAnswers();
    }
}
