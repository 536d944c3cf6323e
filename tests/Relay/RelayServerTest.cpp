// The relay's HTTP server under its own clock: held polls and event streams wait without a thread,
// a client that goes away is let go at once with nothing left of it, an idle stream gets a blank
// line often enough that the clients' silence rule never fires, and a relay closes cleanly while
// requests still come.

#include <gtest/gtest.h>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "relay/AnswerBytes.h"
#include "relay/AttachmentRoutes.h"
#include "relay/MailboxRoutes.h"
#include "relay/RelayLimits.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/HttpProbe.h"
#include "support/ManualWriteClock.h"
#include "support/TestDevices.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

// Waits for something the relay's threads do; false when it never comes.
template <typename Condition>
bool eventually(Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// This process's resident memory, in KiB.
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

std::vector<std::pair<std::string, std::string>> bearer(const TestDevice& device)
{
    return {{"Authorization", "Bearer " + device.token.toStdString()}};
}

class RelayServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        relay.addDevice(alice.configuration(relay.address()));
        relay.addDevice(bob.configuration(relay.address()));
    }

    HttpProbe openStream(const TestDevice& device)
    {
        HttpProbe stream(relay.port());
        EXPECT_TRUE(stream.send(HttpProbe::request("GET", "/v1/events", bearer(device))));
        EXPECT_TRUE(stream.readUntil("[\"ready\"]"));
        return stream;
    }

    TestDevice alice = parlume::testing::alice();
    TestDevice bob = parlume::testing::bob();
    // Two threads for hundreds of waiting requests; a keep-alive period short enough to see.
    TestRelay relay{TestRelay::Options{.threads = 2, .keepAlive = 50ms}};
};

} // namespace

TEST_F(RelayServer, WaitingRequestsHoldNoThread)
{
    relay.setWaitLimit(60s);
    std::vector<HttpProbe> waiting;
    for (int i = 0; i < 200; ++i) {
        waiting.push_back(openStream(i % 2 ? alice : bob));
        waiting.emplace_back(relay.port());
        ASSERT_TRUE(waiting.back().send(
            HttpProbe::request("GET", "/v1/inbox?after=0&changed=0&wait=1", bearer(i % 2 ? alice : bob))));
    }
    // More held polls than a device may hold are refused rather than kept.
    ASSERT_TRUE(eventually([&] { return relay.seeding().waitingRequests() == 32; }));
    const auto answer = HttpProbe::exchange(relay.port(), "GET", "/healthz");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

TEST_F(RelayServer, AClientThatGoesAwayLeavesNothing)
{
    relay.setWaitLimit(60s);
    {
        HttpProbe stream = openStream(alice);
        HttpProbe poll(relay.port());
        ASSERT_TRUE(poll.send(HttpProbe::request("GET", "/v1/inbox?after=0&changed=0&wait=1", bearer(alice))));
        ASSERT_TRUE(eventually([&] { return relay.seeding().waitingRequests() == 1; }));
        EXPECT_EQ(relay.openConnections(), 2u);
    }
    // Both clients closed their side: the held poll and the stream are let go at once, not at the
    // next announcement or the end of the wait.
    EXPECT_TRUE(eventually([&] { return relay.seeding().waitingRequests() == 0 && relay.openConnections() == 0; }));
    const auto answer = HttpProbe::exchange(relay.port(), "GET", "/healthz");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

// Clients that ask for a large attachment and never read hold no copy of it each: the answer is
// written from what the relay keeps, part by part as the client reads. Others are served
// meanwhile, and the connections go once their clients do.
TEST_F(RelayServer, ClientsThatAskForALargeAttachmentAndNeverReadHoldNoCopyOfIt)
{
    const QUuid message = QUuid::createUuid();
    const QByteArray body(6 * 1024 * 1024, 'x');
    relay.seeding().storePart(alice.id, RelayScope::peer(bob.id), message, 0, body);
    const std::string path = "/v1/attachments?id=" + uuidText(message).toStdString() +
                             "&peer=" + uuidText(alice.id).toStdString() + "&part=0";
    // One client reads it whole: the body is as kept.
    const auto whole = HttpProbe::exchange(relay.port(), "GET", path, bearer(bob));
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body.size(), std::size_t(body.size()));
    const long before = residentKiB();
    constexpr int sleepers = 40;
    {
        std::vector<HttpProbe> clients;
        for (int i = 0; i < sleepers; ++i) {
            clients.emplace_back(relay.port());
            ASSERT_TRUE(clients.back().send(HttpProbe::request("GET", path, bearer(bob))));
        }
        ASSERT_TRUE(eventually([&] { return relay.hits("GET", "/v1/attachments") == sleepers + 1; }));
        const auto health = HttpProbe::exchange(relay.port(), "GET", "/healthz");
        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, 200);
        // A copy each would be 240 MiB.
        EXPECT_LT(residentKiB() - before, 48 * 1024)
            << "resident memory grew by " << (residentKiB() - before) << " KiB";
    }
    EXPECT_TRUE(eventually([&] { return relay.openConnections() == 0; }));
}

TEST_F(RelayServer, AnIdleStreamGetsABlankLineAndAnAnnouncementWakesAHeldPoll)
{
    relay.setWaitLimit(60s);
    HttpProbe stream = openStream(bob);
    // A chunk of one line break: blank lines, which the clients skip but count as life.
    EXPECT_TRUE(stream.readUntil("\r\n1\r\n\n\r\n"));

    HttpProbe poll(relay.port());
    ASSERT_TRUE(poll.send(HttpProbe::request("GET", "/v1/inbox?after=0&changed=0&wait=1", bearer(bob))));
    ASSERT_TRUE(eventually([&] { return relay.seeding().waitingRequests() == 1; }));
    auto headers = bearer(alice);
    headers.emplace_back("Content-Type", "application/json");
    const auto posted = HttpProbe::exchange(relay.port(), "POST", "/v1/messages", headers,
                                            encodeJson(alice.text(bob, QStringLiteral("Coucou"))).toStdString());
    ASSERT_TRUE(posted);
    ASSERT_TRUE(posted->status == 200 || posted->status == 201) << posted->status << posted->body;
    EXPECT_TRUE(stream.readUntil("[\"messages\"]"));
    const auto answer = poll.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_NE(answer->body.find(uuidText(alice.id).toStdString()), std::string::npos) << answer->body;
    EXPECT_EQ(relay.seeding().waitingRequests(), 0u);
}

// A device with a long unread list has its inbox polls served on threads of their own, a woken
// poll too: writing out its list held up every other connection of the server thread meanwhile.
// Here the list's answer is held while it is written, on a relay of one server thread, which must
// still answer others.
TEST_F(RelayServer, APollThatWritesALongUnreadListLeavesTheServerThreadToOthers)
{
    TestRelay single{TestRelay::Options{.threads = 1}};
    single.addDevice(alice.configuration(single.address()));
    single.addDevice(bob.configuration(single.address()));
    single.setWaitLimit(60s);
    single.setLongUnreadList(2);
    auto headers = bearer(alice);
    headers.emplace_back("Content-Type", "application/json");
    const auto post = [&](const QString& text) {
        const auto posted = HttpProbe::exchange(single.port(), "POST", "/v1/messages", headers,
                                                encodeJson(alice.text(bob, text)).toStdString());
        return posted && posted->status == 201;
    };
    ASSERT_TRUE(post(QStringLiteral("Un")));
    ASSERT_TRUE(post(QStringLiteral("Deux")));
    const auto first = HttpProbe::exchange(single.port(), "GET", "/v1/inbox", bearer(bob));
    ASSERT_TRUE(first && first->status == 200);
    const auto page = nlohmann::json::parse(first->body);
    ASSERT_EQ(page.at("unread").size(), 2u);

    std::mutex mutex;
    std::condition_variable changed;
    bool writing = false, released = false;
    single.tamperNextAnswer("/v1/inbox", [&](nlohmann::json&) {
        std::unique_lock lock(mutex);
        writing = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    const auto release = [&] {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    };
    HttpProbe poll(single.port());
    ASSERT_TRUE(poll.send(HttpProbe::request(
        "GET",
        "/v1/inbox?after=" + page.at("cursor").dump() + "&changed=" + page.at("changeCursor").dump() +
            "&wait=1&unreadRevision=" + page.at("unreadRevision").get<std::string>(),
        bearer(bob))));
    ASSERT_TRUE(eventually([&] { return single.seeding().waitingRequests() == 1; }));
    // The third message wakes the poll, whose list is then being written.
    EXPECT_TRUE(post(QStringLiteral("Trois")));
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return writing; }));
    }
    const auto meanwhile = HttpProbe::exchange(single.port(), "GET", "/healthz");
    release();
    ASSERT_TRUE(meanwhile) << "the server's one thread was writing the list";
    EXPECT_EQ(meanwhile->status, 200);
    const auto answer = poll.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(nlohmann::json::parse(answer->body).at("unread").size(), 3u);
}

TEST_F(RelayServer, AStreamedAnswerMadeAfterItsClientWentLetsItsWriterGo)
{
    // The answer is made once its client has gone, so no connection ever takes its body. Its
    // writer waits for its bytes to leave; left open, it would wait for ever, and the relay with
    // it when it stops.
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool clientGone = false;
    std::optional<bool> flushed;
    std::shared_ptr<ResponseStream> body;
    relay.on("GET", "/v1/late", [&](const HttpRequest&, HttpResponse& res) {
        std::unique_lock lock(mutex);
        started = true;
        changed.wait(lock, [&] { return clientGone; });
        body = res.startStream("application/json", 100);
        res.producer = [&](ResponseStream& stream) {
            const bool written = stream.write("{") && stream.flush();
            std::lock_guard done(mutex);
            flushed = written;
        };
    });
    {
        HttpProbe client(relay.port());
        ASSERT_TRUE(client.send(HttpProbe::request("GET", "/v1/late")));
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return started;
        }));
    }
    ASSERT_TRUE(eventually([&] { return relay.openConnections() == 0; }));
    {
        std::lock_guard lock(mutex);
        clientGone = true;
    }
    changed.notify_all();
    const bool ended = eventually([&] {
        std::lock_guard lock(mutex);
        return flushed.has_value();
    });
    if (!ended) body->close(); // so that the relay can still stop
    ASSERT_TRUE(ended) << "the writer still waits for a connection that is gone";
    EXPECT_FALSE(*flushed) << "the writer is told its body goes nowhere";
}

// Clients that ask for a page of Bob's mailbox (25 MB) and never read hold its bytes against his
// share until the write time passes on the relay's clock: then they are let go and the bytes come
// back, and others are served all along.
TEST(RelaySlowReaders, AClientThatNeverReadsIsLetGoOnceTheWriteTimePassesAndItsBytesComeBack)
{
    const TestDevice alice = parlume::testing::alice();
    const TestDevice bob = parlume::testing::bob();
    const auto clock = std::make_shared<ManualWriteClock>();
    TestRelay relay{TestRelay::Options{.threads = 2, .writeClock = clock}};
    relay.addDevice(alice.configuration(relay.address()));
    relay.addDevice(bob.configuration(relay.address()));
    for (int i = 0; i < 100; ++i) {
        relay.seeding().inject(bob.id, {{"id", uuidText(QUuid::createUuid()).toStdString()},
                                        {"sender", uuidText(alice.id).toStdString()},
                                        {"recipient", uuidText(bob.id).toStdString()},
                                        {"sealed", std::string(250'000, 'A')}});
    }
    auto headers = bearer(bob);
    headers.emplace_back("Content-Type", "application/json");
    const std::string receive =
        nlohmann::json{{"action", "receive"}, {"peer", uuidText(alice.id).toStdString()}}.dump();
    const auto receiveStatus = [&] {
        const auto answer = HttpProbe::exchange(relay.port(), "POST", "/v1/private-messages", headers, receive, 30s);
        return answer ? answer->status : 0;
    };

    // Each sleeper's page is taken against Bob's share before its head leaves: once its status
    // line is read, it holds those bytes (far more than the sockets take) whatever the order the
    // relay's threads served them in.
    std::vector<HttpProbe> sleepers;
    for (int i = 0; i < 2; ++i) {
        sleepers.emplace_back(relay.port());
        ASSERT_TRUE(sleepers.back().send(HttpProbe::request("POST", "/v1/private-messages", headers, receive)));
        ASSERT_TRUE(sleepers.back().readUntil("\r\n", 30s));
        const std::string& head = sleepers.back().received();
        ASSERT_TRUE(head.starts_with("HTTP/1.1 200 ")) << head.substr(0, head.find("\r\n"));
    }
    // Two pages unread hold 50 MB of Bob's 64 MiB: a third is refused until they are written.
    EXPECT_EQ(receiveStatus(), 503);
    const auto health = HttpProbe::exchange(relay.port(), "GET", "/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    auto posting = bearer(alice);
    posting.emplace_back("Content-Type", "application/json");
    const auto posted = HttpProbe::exchange(relay.port(), "POST", "/v1/messages", posting,
                                            encodeJson(alice.text(bob, QStringLiteral("Coucou"))).toStdString());
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 201);
    ASSERT_TRUE(eventually([&] { return relay.openConnections() == 2; }));

    // Short of the write time, nothing is let go.
    clock->advance(limits::writeTime - 1s);
    EXPECT_EQ(receiveStatus(), 503);
    EXPECT_TRUE(eventually([&] { return relay.openConnections() == 2; }));
    clock->advance(1s);
    EXPECT_TRUE(eventually([&] { return relay.openConnections() == 0; }));
    for (auto& sleeper : sleepers)
        EXPECT_TRUE(sleeper.closedWithin(10s));
    EXPECT_EQ(receiveStatus(), 200);
}

// Requests keep coming while the relay closes: those already being served still reach the server
// (a held poll arms its wait limit there) until the last of them is done, and the close waits.
TEST(RelayServerClosing, ARelayClosedWhileHeldPollsComeEndsWithoutAFault)
{
    const TestDevice alice = parlume::testing::alice();
    for (int round = 0; round < 20; ++round) {
        auto relay = std::make_unique<TestRelay>(TestRelay::Options{.threads = 4});
        relay->addDevice(alice.configuration(relay->address()));
        relay->setWaitLimit(60s);
        std::atomic<bool> closed = false;
        std::vector<std::thread> clients;
        for (int c = 0; c < 8; ++c) {
            clients.emplace_back([&, port = relay->port()] {
                while (!closed) {
                    try {
                        HttpProbe poll(port);
                        poll.send(HttpProbe::request("GET", "/v1/inbox?after=0&changed=0&wait=1", bearer(alice)));
                    } catch (const std::runtime_error&) {
                        // The relay has closed its door.
                    }
                }
            });
        }
        EXPECT_TRUE(eventually([&] { return relay->seeding().waitingRequests() > 0; }));
        relay.reset();
        closed = true;
        for (auto& client : clients)
            client.join();
    }
}

// The bytes answers hold: a device past its share, or all of them past the relay's, wait until
// an answer is written (its share given back); an answer larger than a share goes when nothing
// else is held against it.
TEST(RelayAnswerBytes, ADevicePastItsShareOrTheRelayPastItsOwnWaitsUntilAnAnswerIsWritten)
{
    AnswerBytes bytes(100, 250);
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    auto first = bytes.take(a, 400); // alone: larger than both bounds, and it goes
    ASSERT_TRUE(first);
    EXPECT_FALSE(bytes.take(b, 10)); // the relay's share is taken
    first.reset();
    EXPECT_EQ(bytes.total(), 0u);
    struct Step {
        QUuid device;
        std::uint64_t size;
        bool taken;
    };
    const Step steps[] = {
        {a, 60, true},  {a, 40, true}, // up to its share
        {a, 1, false},                 // past it
        {b, 100, true},                // another device has its own
        {c, 60, false},                // past the relay's
        {c, 50, true},
    };
    std::vector<std::shared_ptr<const void>> held;
    for (const auto& step : steps) {
        auto share = bytes.take(step.device, step.size);
        EXPECT_EQ(bool(share), step.taken) << step.size;
        if (share) held.push_back(std::move(share));
    }
    EXPECT_EQ(bytes.total(), 250u);
    held.erase(held.begin()); // a's first answer is written
    EXPECT_TRUE(bytes.take(a, 60));
}
