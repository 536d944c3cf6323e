/*
 * Runs sendRelayRequest against servers on the loopback address and checks what comes back: the
 * body, a MessagingError for what the relay answered, or a TransportError for what went wrong on
 * the way. TestRelay serves the ordinary routes, while two small socket servers write answers by
 * hand where the exact bytes, or the absence of an answer, matter. Requests are coroutine tasks
 * that runTask drives to their end, rethrowing what they throw. The pause of a throttled origin
 * lives in a quota shared by the whole process, so the fixture resets it before each of its tests
 * and ties it to a clock moved by hand. The remaining tests check two plain functions, the origin
 * key and the retry rule.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>

#include <vector>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

class RelayRequestSenderTest : public ::testing::Test {
protected:
    // Without the reset, a pause set by one test could make a later one fail with 429 if its relay
    // got the same port. With the manual clock, a pause of a minute passes without sleeping.
    void SetUp() override { RelayQuota::shared().resetForTesting(clock); }

    // Paths come without their leading slash, unlike the routes given to relay.on: "v1/empty" here
    // reaches the route "/v1/empty". The request is a local, which is enough because runTask
    // returns only once the task has ended.
    QByteArray send(const QString& path, QByteArray method = "GET", QByteArray body = {})
    {
        RelayRequest request;
        request.url = relay.url(path);
        request.method = std::move(method);
        request.body = std::move(body);
        return runTask(sendRelayRequest(request));
    }

    // Runs f and hands back a copy of the MessagingError it throws, so that a test can look at
    // both its case and its status. An exception of another type is not caught here and ends the
    // test as a failure.
    template <typename F>
    static MessagingError messagingErrorOf(F&& f)
    {
        try {
            f();
        } catch (const MessagingError& e) {
            return e;
        }
        // ADD_FAILURE rather than FAIL, which needs a function returning void. The error returned
        // next only satisfies the signature; the test is already marked as failed.
        ADD_FAILURE() << "no MessagingError";
        return MessagingError(MessagingError::Case::invalidGroup);
    }

    ManualClock clock;
    TestRelay relay;
};

// Answers every connection with the same bytes, whatever was asked, then closes it: for answers
// that no HTTP server library would write.
class RawResponder {
public:
    // The handlers capture this, so the object has to stay where it was built. The server is the
    // context of the connection and the parent of its sockets, so the handlers go away with it; as
    // answer_ is declared before server_, it is destroyed after it and outlives them.
    explicit RawResponder(QByteArray answer) : answer_(std::move(answer))
    {
        // No port is given, so the system picks a free one and url() reads it back.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            // One newConnection signal may stand for several waiting connections, hence the loop
            // until none is left.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // Each connection gets its own buffer, since headers may arrive split over several
                // reads. The lambda shares its ownership, so it lives as long as the connection to
                // readyRead.
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    *request += socket->readAll();
                    if (!request->contains("\r\n\r\n")) return; // the request's headers are not all in
                    socket->write(answer_);
                    // Closes only after the written bytes have gone out, so the client sees the
                    // whole answer and then the end of the connection.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/raw").arg(server_.serverPort())); }

private:
    QByteArray answer_;
    QTcpServer server_;
};

// Never answers a request for "/v1/held"; answers any other at once, on a connection kept open.
class HoldingResponder {
public:
    HoldingResponder()
    {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, request] {
                    *request += socket->readAll();
                    // Several requests may sit in one buffer on a connection that stays open, so
                    // each block of headers is taken off in turn and an unfinished one waits for
                    // the next read. Requests are taken to have no body: its bytes would be read
                    // as the start of the next request.
                    while (request->contains("\r\n\r\n")) {
                        const qsizetype end = request->indexOf("\r\n\r\n") + 4;
                        // The spaces on both sides match the path as it stands in the request
                        // line, "GET /v1/held HTTP/1.1", and so not a longer path that merely
                        // begins the same way.
                        const bool held = request->left(end).contains(" /v1/held ");
                        request->remove(0, end);
                        // The length of 2 tells the client where "{}" ends, as no closing does.
                        // For a held request nothing is written and the connection stays occupied,
                        // which is what the queueing test relies on.
                        if (!held) socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/%2").arg(server_.serverPort()).arg(path));
    }

private:
    QTcpServer server_;
};

} // namespace

TEST(RelayOriginKey, PortDefaultsTo443WhateverTheScheme)
{
    EXPECT_EQ(relayOriginKey(QUrl(QStringLiteral("http://127.0.0.1:8765/v1/inbox"))),
              QStringLiteral("http://127.0.0.1:8765"));
    // Without a port in the URL the key gets 443 even for http, not the 80 that the scheme would
    // suggest.
    EXPECT_EQ(relayOriginKey(QUrl(QStringLiteral("http://127.0.0.1/v1/inbox"))),
              QStringLiteral("http://127.0.0.1:443"));
    EXPECT_EQ(relayOriginKey(QUrl(QStringLiteral("https://relais.example.org/v1"))),
              QStringLiteral("https://relais.example.org:443"));
    EXPECT_NE(relayOriginKey(QUrl(QStringLiteral("http://127.0.0.1:8765"))),
              relayOriginKey(QUrl(QStringLiteral("http://127.0.0.1:8766"))));
    // A relative URL has no scheme or host to build a key from, and gives an empty one.
    EXPECT_TRUE(relayOriginKey(QUrl(QStringLiteral("v1/inbox"))).isEmpty());
}

TEST_F(RelayRequestSenderTest, SendsTheRequestAsBuiltAndReturnsTheBody)
{
    relay.on("POST", "/v1/messages", TestRelay::respondJson(200, R"({"ok":true})"));
    // A 204 has nothing to return; the last check wants an empty body, not an error.
    relay.on("GET", "/v1/empty", TestRelay::respond(204));
    RelayRequest request;
    request.url = relay.url(QStringLiteral("v1/messages?after=12"));
    request.method = "POST";
    request.setHeader("Authorization", "Bearer abc");
    request.setHeader("Content-Type", "application/json");
    request.body = R"({"text":"salut"})";
    EXPECT_EQ(runTask(sendRelayRequest(request)), QByteArray(R"({"ok":true})"));
    const auto recorded = relay.requests().back();
    EXPECT_EQ(recorded.header("Authorization"), "Bearer abc");
    EXPECT_EQ(recorded.header("Content-Type"), "application/json");
    // Its one header of its own: answers unencoded, so that their length counts what came.
    EXPECT_EQ(recorded.header("Accept-Encoding"), "identity");
    EXPECT_EQ(recorded.body, R"({"text":"salut"})");
    // The route was registered without a query, so "after=12" must arrive apart from the path and
    // unchanged.
    EXPECT_EQ(recorded.query.find("after")->second, "12");

    EXPECT_EQ(send(QStringLiteral("v1/empty")), QByteArray());
}

TEST_F(RelayRequestSenderTest, MapsStatusesToErrors)
{
    struct Case {
        std::string path;
        TestRelay::Handler handler;
        MessagingError::Case expected;
        // The status the error must carry: 0 for the cases that stand for a refusal of their own
        // rather than for a status.
        int status;
    };
    // A 403 gets a case of its own only if its body is a JSON object with exactly the known text
    // under "error". A further string member does no harm ("why":"vpn"), but a number beside it
    // ("n":1), a capital letter, an array or a body that is not JSON leaves it a plain relayStatus
    // 403.
    const std::vector<Case> cases = {
        {"/401", TestRelay::respond(401), MessagingError::Case::relayStatus, 401},
        {"/500", TestRelay::respond(500, "oops", "text/plain"), MessagingError::Case::relayStatus, 500},
        {"/429json", TestRelay::respondJson(429, "{}"), MessagingError::Case::relayStatus, 429},
        {"/403ip", TestRelay::respondJson(403, R"({"error":"account IP not allowed"})"),
         MessagingError::Case::accountIPDenied, 0},
        {"/403ip2", TestRelay::respondJson(403, R"({"error":"account IP not allowed","why":"vpn"})"),
         MessagingError::Case::accountIPDenied, 0},
        {"/403held", TestRelay::respondJson(403, R"({"error":"device suspended"})"),
         MessagingError::Case::deviceSuspended, 0},
        {"/403heldnum", TestRelay::respondJson(403, R"({"error":"device suspended","n":1})"),
         MessagingError::Case::relayStatus, 403},
        {"/403cap", TestRelay::respondJson(403, R"({"error":"Account IP not allowed"})"),
         MessagingError::Case::relayStatus, 403},
        {"/403num", TestRelay::respondJson(403, R"({"error":"account IP not allowed","n":1})"),
         MessagingError::Case::relayStatus, 403},
        {"/403empty", TestRelay::respond(403), MessagingError::Case::relayStatus, 403},
        {"/403html", TestRelay::respond(403, "<html>non</html>", "text/html"), MessagingError::Case::relayStatus, 403},
        {"/403array", TestRelay::respondJson(403, R"(["account IP not allowed"])"), MessagingError::Case::relayStatus,
         403},
        // Qt reports this status as a proxy failure; the relay's status comes first.
        {"/407", TestRelay::respond(407), MessagingError::Case::relayStatus, 407},
    };
    for (const auto& c : cases)
        relay.on("GET", c.path, c.handler);
    for (const auto& c : cases) {
        const auto e = messagingErrorOf([&] { send(QString::fromStdString(c.path.substr(1))); });
        EXPECT_EQ(e.errorCase(), c.expected) << c.path;
        EXPECT_EQ(e.statusCode(), c.status) << c.path;
    }
}

// A redirect comes out as an error with its own status. Both a GET and a POST are tried, because
// 308 asks a client to repeat the method and the body at the new address.
TEST_F(RelayRequestSenderTest, RedirectsAreRefusedAndNeverFollowed)
{
    relay.on("GET", "/v1/target", TestRelay::respondJson(200, "{}"));
    relay.on("GET", "/v1/moved",
             TestRelay::redirectTo(302, relay.url(QStringLiteral("v1/target")).toString().toStdString()));
    relay.on("POST", "/v1/moved-permanently",
             TestRelay::redirectTo(308, relay.url(QStringLiteral("v1/target")).toString().toStdString()));
    EXPECT_TRUE(messagingErrorOf([&] { send(QStringLiteral("v1/moved")); }).isRelayStatus(302));
    EXPECT_TRUE(
        messagingErrorOf([&] { send(QStringLiteral("v1/moved-permanently"), "POST", "{}"); }).isRelayStatus(308));
    EXPECT_EQ(relay.hits("/v1/target"), 0u);
}

// The times run on the manual clock: the page comes at 0 s, the request at 10 s is refused
// locally, and the one at 61 s goes through.
TEST_F(RelayRequestSenderTest, TheFrontsThrottlePagePausesItsOriginForSixtySeconds)
{
    // The server's name in mixed case must be recognised too.
    relay.on("GET", "/v1/inbox", TestRelay::frontThrottle("CloudFlare"));
    relay.on("GET", "/v1/friends", TestRelay::respondJson(200, "[]"));

    EXPECT_TRUE(messagingErrorOf([&] { send(QStringLiteral("v1/inbox")); }).isRelayStatus(429));
    const QString key = relayOriginKey(relay.url(QStringLiteral("v1/inbox")));
    EXPECT_TRUE(RelayQuota::shared().hasEntry(key));

    clock.advance(10s);
    // Forgets the request that met the throttle page, so that the empty list below speaks only of
    // what came after it.
    relay.clearRecords();
    // Any path of the same origin fails at once, without traffic.
    EXPECT_TRUE(messagingErrorOf([&] { send(QStringLiteral("v1/friends")); }).isRelayStatus(429));
    EXPECT_TRUE(relay.requests().empty());

    // Another origin (another port of the loopback address) is not paused.
    TestRelay other;
    other.on("GET", "/v1/friends", TestRelay::respondJson(200, "[]"));
    RelayRequest elsewhere;
    elsewhere.url = other.url(QStringLiteral("v1/friends"));
    EXPECT_EQ(runTask(sendRelayRequest(elsewhere)), QByteArray("[]"));

    clock.advance(51s); // 61 s after the throttle page
    EXPECT_EQ(send(QStringLiteral("v1/friends")), QByteArray("[]"));
    EXPECT_FALSE(RelayQuota::shared().hasEntry(key));
}

// The pause needs both the front's server name and an HTML content type. The type is compared with
// its case: "TEXT/HTML" sets no pause, although the server's name may be written in any mix.
TEST_F(RelayRequestSenderTest, OnlyTheFrontsOwnPageSetsAPause)
{
    relay.on("GET", "/json", TestRelay::frontThrottle("cloudflare", "application/json"));
    relay.on("GET", "/caps", TestRelay::frontThrottle("cloudflare", "TEXT/HTML"));
    relay.on("GET", "/other", TestRelay::frontThrottle("nginx"));
    relay.on("GET", "/noserver", TestRelay::respond(429, "<html></html>", "text/html"));
    const QString key = relayOriginKey(relay.url(QStringLiteral("json")));
    for (const char* path : {"json", "caps", "other", "noserver"}) {
        EXPECT_TRUE(messagingErrorOf([&] { send(QString::fromLatin1(path)); }).isRelayStatus(429)) << path;
        // Checked after each request, as all four share one origin: had one of them set a pause,
        // the next would get its 429 from the pause and prove nothing about its own route.
        EXPECT_FALSE(RelayQuota::shared().hasEntry(key)) << path;
    }
}

TEST_F(RelayRequestSenderTest, TransportFailuresStayDistinguishable)
{
    // Nothing listens on a port that was just freed.
    QTcpServer probe;
    // Listening for a moment is how the test learns a port number that was free.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    RelayRequest refused;
    refused.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/inbox").arg(closedPort));
    try {
        runTask(sendRelayRequest(refused));
        ADD_FAILURE();
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::cannotConnectToHost);
        EXPECT_TRUE(isRetryableRelayError(e));
    }

    // The answer would come after 600 ms, well past the request's limit of 100 ms, so the time-out
    // is what ends it.
    relay.on("GET", "/slow", TestRelay::delayed(600ms, TestRelay::respond(200)));
    RelayRequest slow;
    slow.url = relay.url(QStringLiteral("slow"));
    slow.timeout = 100ms;
    try {
        runTask(sendRelayRequest(slow));
        ADD_FAILURE();
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::timedOut);
        EXPECT_TRUE(isRetryableRelayError(e));
    }

    // The connection breaks off inside the body, after the headers have come with their status;
    // that status must not make the part received a success.
    relay.on("GET", "/dropped", TestRelay::dropAfter(R"({"partial":)"));
    try {
        send(QStringLiteral("dropped"));
        ADD_FAILURE() << "a truncated body passed as success";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::networkConnectionLost);
    }
}

// A gzip stream of one stored block announcing all of `text`, cut after its first `kept` bytes: a
// decoder hands over those bytes and reports nothing.
static QByteArray gzipCutShort(const QByteArray& text, qsizetype kept)
{
    // The size is given because the bytes contain zeros, at which a plain literal would end.
    QByteArray stream("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x01", 11);
    const auto length = static_cast<quint16>(text.size());
    // A stored block gives its length and then the complement of it, each with the low byte first.
    // For a text of 32 bytes that is 0x0020 and 0xffdf, written 20 00 df ff. The length is that of
    // the whole text, whatever is kept, and must fit in 16 bits.
    for (const quint16 half : {length, static_cast<quint16>(~length)}) {
        stream += static_cast<char>(half & 0xff);
        stream += static_cast<char>(half >> 8);
    }
    return stream + text.left(kept);
}

// A hostile or broken relay's answers, byte for byte. Qt 6.4 reports some of these cuts and not
// others; whatever it says, only a body shown whole is a success or a status.
TEST_F(RelayRequestSenderTest, AnAnswerThatCannotBeShownWholeIsALostConnection)
{
    const QByteArray plain = R"({"ok":true})";
    const QByteArray length = "Content-Length: " + QByteArray::number(plain.size()) + "\r\n";
    const QByteArray chunked = "Transfer-Encoding: chunked\r\n\r\n";
    // Keeps {"messages": and drops the rest. The stream is 11 + 4 + 12 = 27 bytes long, and its
    // row announces just that, so the Content-Length agrees and only the gzip data itself is
    // short.
    const QByteArray gzipped = gzipCutShort(R"({"messages":["Salut","Bonjour"]})", 12);
    // No relay status is 0, so one int can hold all three outcomes. The 204 rows also expect
    // success, which means a returned body and not the number 200.
    constexpr int lost = 0;
    constexpr int success = 200;
    struct Row {
        const char* what;
        QByteArray answer;
        int expected; // lost, success, or the relay status that must come out
    };
    // Chunk sizes are hexadecimal: "b" is the 11 bytes of the plain body, and "20" promises 32
    // bytes where 5 follow. Of the two bodies ended by closing, the one under 200 is lost while
    // the one under 404 still yields its status.
    const std::vector<Row> rows = {
        {"a body with its length", "HTTP/1.1 200 OK\r\n" + length + "\r\n" + plain, success},
        {"an empty answer without a length", "HTTP/1.1 204 No Content\r\n\r\n", success},
        // A 204 has no body, whatever length it announces.
        {"a 204 announcing a body", "HTTP/1.1 204 No Content\r\nContent-Length: 2\r\n\r\n{}", success},
        {"a body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + plain, lost},
        {"a chunk size that is not hexadecimal",
         "HTTP/1.1 200 OK\r\n" + chunked + "5\r\n{\"ok\"\r\nzz\r\n:true}\r\n0\r\n\r\n", lost},
        {"a chunked body cut inside a chunk", "HTTP/1.1 200 OK\r\n" + chunked + "20\r\n{\"ok\"", lost},
        // Whole, but its end cannot be told from a cut.
        {"a whole chunked body", "HTTP/1.1 200 OK\r\n" + chunked + "b\r\n" + plain + "\r\n0\r\n\r\n", lost},
        {"a body without a length, cut by closing", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"ok\":", lost},
        {"gzip cut short, with the length of what was sent",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + QByteArray::number(gzipped.size()) +
             "\r\n\r\n" + gzipped,
         lost},
        {"gzip over plain bytes", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n" + length + "\r\n" + plain, lost},
        {"br over plain bytes", "HTTP/1.1 200 OK\r\nContent-Encoding: br\r\n" + length + "\r\n" + plain, lost},
        // Any other status counts only with its whole body.
        {"a 500 whose body breaks off", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\n\r\n{", lost},
        {"an address refusal that breaks off",
         "HTTP/1.1 403 Forbidden\r\nContent-Length: 100\r\n\r\n{\"error\":\"account IP", lost},
        {"a whole 500", "HTTP/1.1 500 Internal Server Error\r\n" + length + "\r\n" + plain, 500},
        {"a 404 ended by closing", "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n{}", 404},
        // Qt reports a whole 407 as a proxy failure: the relay's status still counts.
        {"a whole 407", "HTTP/1.1 407 Proxy Authentication Required\r\n" + length + "\r\n" + plain, 407},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new server for each row, so no row can reuse a connection the one before it left
        // behind.
        RawResponder responder(row.answer);
        RelayRequest request;
        request.url = responder.url();
        try {
            const QByteArray body = runTask(sendRelayRequest(request));
            // Reaching this line means a body was returned, so a row expecting a loss or an error
            // status fails here and shows the body that got through.
            EXPECT_EQ(row.expected, success) << "returned as a success: " << body.toStdString();
        } catch (const TransportError& e) {
            EXPECT_EQ(row.expected, lost) << e.what();
            EXPECT_EQ(e.kind(), TransportError::Kind::networkConnectionLost) << e.what();
            EXPECT_TRUE(isRetryableRelayError(e));
        } catch (const MessagingError& e) {
            EXPECT_TRUE(e.isRelayStatus(row.expected)) << e.what();
        }
    }
}

// Qt's network classes can also read file: and data: URLs, and both of these hold readable JSON.
// Without an HTTP status the body must still not count as an answer.
TEST_F(RelayRequestSenderTest, AnAnswerThatIsNotHTTPIsInvalid)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(R"({"ok":true})");
    // Writes are buffered, so without the flush the reader could find the file empty.
    file.flush();
    for (const QUrl& url : {QUrl::fromLocalFile(file.fileName()), QUrl(QStringLiteral("data:,%7B%7D"))}) {
        SCOPED_TRACE(url.toString().toStdString());
        RelayRequest request;
        request.url = url;
        expectMessagingError(MessagingError::Case::invalidResponse, [&] { runTask(sendRelayRequest(request)); });
    }
}

// The bound itself is still allowed: 1000 bytes pass under a bound of 1000 and 1001 do not. The
// chunked rows end as invalidResponse and not as the lost connection that a whole chunked 200
// gives, so the excess is what decides.
TEST_F(RelayRequestSenderTest, AnAnswerLongerThanItsBoundIsRefused)
{
    // A request that sets no bound gets the JSON limit.
    EXPECT_EQ(RelayRequest().maxBodyBytes, relayJSONAnswerLimit);
    struct Row {
        const char* what;
        std::int64_t bound;
        std::int64_t length; // -1: an answer that never ends
        bool announced;      // with Content-Length, else chunked
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"JSON cap plus one, announced", relayJSONAnswerLimit, relayJSONAnswerLimit + 1, true, false},
        {"JSON cap plus one, chunked", relayJSONAnswerLimit, relayJSONAnswerLimit + 1, false, false},
        {"exactly the bound, announced", 1000, 1000, true, true},
        {"one byte more, announced", 1000, 1001, true, false},
        {"one byte more, chunked", 1000, 1001, false, false},
        {"an answer that never ends", 1000, -1, false, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        const std::string path = "/v1/long" + std::to_string(i); // the first route of a path wins
        relay.on("GET", path, TestRelay::filler(row.length, row.announced));
        RelayRequest request;
        request.url = relay.url(QString::fromStdString(path));
        request.maxBodyBytes = row.bound;
        if (row.accepted) {
            EXPECT_EQ(runTask(sendRelayRequest(request)).size(), row.length);
        } else {
            expectMessagingError(MessagingError::Case::invalidResponse, [&] { runTask(sendRelayRequest(request)); });
        }
    }
}

// The cancellation at 30 ms comes well before the answer at 400 ms, and runTask's limit of 1 s is
// there in case neither ends the task.
TEST_F(RelayRequestSenderTest, CancellationAbortsTheReply)
{
    relay.on("GET", "/hang", TestRelay::delayed(400ms, TestRelay::respond(200)));
    CancellationSource source;
    RelayRequest request;
    request.url = relay.url(QStringLiteral("hang"));
    auto task = sendRelayRequest(request, source.token());
    // The timer fires only once runTask runs the event loop, so the cancellation meets a request
    // already under way.
    QTimer::singleShot(30, [&] { source.cancel(); });
    try {
        runTask(std::move(task), 1s);
        ADD_FAILURE();
    } catch (const CancelledError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::cancelled);
        // A cancelled request was given up on purpose, so it must not count as worth retrying.
        EXPECT_FALSE(isRetryableRelayError(e));
    }
}

// Qt opens six connections to one host per session and queues the rest, while their time-outs
// run. Neither a device's held polls nor another device's requests may hold up an ordinary one.
TEST_F(RelayRequestSenderTest, NoRequestWaitsBehindHeldPollsOrAnotherDevicesRequests)
{
    HoldingResponder responder;
    const QUuid device = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    CancellationSource pending;
    std::vector<QCoro::Task<QByteArray>> unanswered;
    // Three seconds are plenty for a server that answers at once, but far less than the 60 s of
    // the waiting requests: if this one is queued behind them, it times out and the test fails.
    const auto quick = [&] {
        RelayRequest request;
        request.url = responder.url(QStringLiteral("quick"));
        request.device = device;
        request.timeout = 3s;
        return runTask(sendRelayRequest(request), 5s);
    };
    // Six requests take up all the connections one session opens to a host. The path "held" goes
    // unanswered whatever the flag says, so with held false they still block ordinary connections,
    // here those of the other device.
    const auto hold = [&](const QUuid& sender, bool held) {
        for (int i = 0; i < 6; ++i) {
            RelayRequest request;
            request.url = responder.url(QStringLiteral("held"));
            request.device = sender;
            request.held = held;
            request.timeout = 60s;
            unanswered.push_back(sendRelayRequest(request, pending.token()));
        }
    };

    hold(device, true);
    EXPECT_EQ(quick(), "{}") << "behind the device's own held polls";
    hold(other, false);
    // By now twelve requests are waiting, six of each device, and the ordinary one must still get
    // through.
    EXPECT_EQ(quick(), "{}") << "behind another device's requests";

    // One source covers all twelve, which would otherwise wait out their 60 s. Each is then run to
    // its end while the responder still exists, and must report the cancellation.
    pending.cancel();
    for (auto& task : unanswered)
        EXPECT_THROW(runTask(std::move(task), 5s), CancelledError);
}

// Only 502, 503 and 504 are worth another try among the statuses tested; 500 and the throttling
// 429 are not. On the transport side a time-out or a lost connection is, but being offline,
// cancelled or refused a secure connection is not.
TEST(RetryableRelayError, OnlyGatewayStatusesAndFlakyTransport)
{
    using K = TransportError::Kind;
    EXPECT_TRUE(isRetryableRelayError(MessagingError::relayStatus(502)));
    EXPECT_TRUE(isRetryableRelayError(MessagingError::relayStatus(503)));
    EXPECT_TRUE(isRetryableRelayError(MessagingError::relayStatus(504)));
    EXPECT_TRUE(isRetryableRelayError(TransportError(K::timedOut, {})));
    EXPECT_TRUE(isRetryableRelayError(TransportError(K::networkConnectionLost, {})));
    EXPECT_FALSE(isRetryableRelayError(MessagingError::relayStatus(500)));
    EXPECT_FALSE(isRetryableRelayError(MessagingError::relayStatus(429)));
    EXPECT_FALSE(isRetryableRelayError(MessagingError(MessagingError::Case::accountIPDenied)));
    EXPECT_FALSE(isRetryableRelayError(MessagingError(MessagingError::Case::invalidResponse)));
    EXPECT_FALSE(isRetryableRelayError(TransportError(K::notConnectedToInternet, {})));
    EXPECT_FALSE(isRetryableRelayError(TransportError(K::cancelled, {})));
    EXPECT_FALSE(isRetryableRelayError(TransportError(K::secureConnectionFailed, {})));
    EXPECT_FALSE(isRetryableRelayError(std::runtime_error("other")));
    // Rethrowing a null exception_ptr is undefined behaviour, so the function has to answer false
    // for it without looking inside.
    EXPECT_FALSE(isRetryableRelayError(std::exception_ptr{}));
    EXPECT_TRUE(isRetryableRelayError(std::make_exception_ptr(MessagingError::relayStatus(503))));
}
