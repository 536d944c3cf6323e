// The door to the relay over real HTTP: the request it builds, its one resend, its paging loop and
// the log line of a failure.

#include "ParlumeCore/Relay/RelayDoor.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>
#include <QUrlQuery>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

using Query = std::multimap<std::string, std::string>;

// The paths "/v1/slot" and "/v1/slot/<name>": each request takes the next answer of its path's
// script (a status, or 0 for a connection dropped in the middle of the answer); once the script is
// spent it answers 200. A case of a table takes a path of its own, so a request still on its way
// from an earlier case (Qt's HTTP layer may send a dropped GET again by itself, late) neither takes
// this case's answers nor counts among its hits.
class ScriptedSlot {
public:
    explicit ScriptedSlot(TestRelay& relay)
    {
        relay.on("GET", "/v1/slot(/[^/]+)?", [script = script_](const HttpRequest& req, HttpResponse& res) {
            int status = 200;
            {
                std::lock_guard lock(script->mutex);
                auto& answers = script->answers[req.path];
                if (!answers.empty()) {
                    status = answers.front();
                    answers.pop_front();
                }
            }
            if (status == 0) return TestRelay::dropAfter("{")(req, res);
            res.status = status;
            res.set_content("{}", "application/json");
        });
    }
    // `path` as the door names it, "v1/slot" or "v1/slot/<name>".
    void script(const QString& path, std::deque<int> answers)
    {
        std::lock_guard lock(script_->mutex);
        script_->answers["/" + path.toStdString()] = std::move(answers);
    }

private:
    struct Script {
        std::mutex mutex;
        std::map<std::string, std::deque<int>> answers;
    };
    std::shared_ptr<Script> script_ = std::make_shared<Script>();
};

class RelayDoorTest : public ::testing::Test {
protected:
    void SetUp() override { RelayQuota::shared().resetForTesting(ContinuousClock::system()); }

    RelayConfiguration configuration() const { return a.configurationWith(b, relay.address()); }
    // A door made for one call: what it sends must not need it once started.
    QCoro::Task<QByteArray> resendingOnce(const QString& path, CancellationToken cancellation = {}) const
    {
        const RelayDoor door(configuration(), clock);
        return door.sendResending(door.request(path), std::move(cancellation));
    }

    TestRelay relay;
    ScriptedSlot slot{relay};
    mutable ManualClock clock;
    const TestDevice a = alice();
    const TestDevice b = bob();
    const RelayDoor door{configuration(), clock};
};

} // namespace

TEST_F(RelayDoorTest, ARequestCarriesTheBearerTokenAndAFullyEncodedQuery)
{
    relay.on("POST", "/v1/echo", TestRelay::respondJson(200, R"({"ok":true})"));
    const QueryItems items{{QStringLiteral("after"), QStringLiteral("12")},
                           {QStringLiteral("name"), QStringLiteral("a b+c&d=%41é")}};
    const RelayRequest built = door.jsonRequest(door.url(QStringLiteral("v1/echo"), items), R"({"text":"salut"})");
    EXPECT_EQ(built.url.toString(QUrl::FullyEncoded),
              relay.address() + QStringLiteral("/v1/echo?after=12&name=a%20b%2Bc%26d%3D%2541%C3%A9"));
    EXPECT_EQ(built.method, "POST");
    EXPECT_EQ(built.headers.size(), 2) << "the token and the content type, nothing else";

    EXPECT_EQ(runTask(door.send(built)), QByteArray(R"({"ok":true})"));
    const auto recorded = relay.requests().back();
    EXPECT_EQ(recorded.header("Authorization"), "Bearer " + a.token.toStdString());
    EXPECT_EQ(recorded.header("Content-Type"), "application/json");
    EXPECT_EQ(recorded.query, (Query{{"after", "12"}, {"name", "a b+c&d=%41é"}}));
    EXPECT_EQ(recorded.body, R"({"text":"salut"})");

    // A path without items has no query at all; a plain request carries the token alone.
    const RelayRequest plain = door.request(QStringLiteral("v1/inbox"));
    EXPECT_EQ(plain.url.toString(QUrl::FullyEncoded), relay.address() + QStringLiteral("/v1/inbox"));
    EXPECT_EQ(plain.method, "GET");
    EXPECT_EQ(plain.headers.size(), 1);
    EXPECT_EQ(plain.header("Authorization"), "Bearer " + a.token.toUtf8());
    EXPECT_EQ(door.device(), a.id);
    EXPECT_EQ(&door.clock(), &clock);
}

TEST_F(RelayDoorTest, ATokenThatCouldBreakAHeaderNeverMakesADoor)
{
    struct Case {
        const char* what;
        std::function<void(RelayConfiguration&)> change;
        MessagingError::Case expected;
    };
    const std::vector<Case> cases = {
        {"line break in the token",
         [](auto& c) { c.token = c.token.left(20) + QStringLiteral("\r\nX-Evil: 1") + c.token.mid(31); },
         MessagingError::Case::invalidConfiguration},
        {"short token", [](auto& c) { c.token = QStringLiteral("court"); }, MessagingError::Case::invalidConfiguration},
        {"device id no UUID", [](auto& c) { c.deviceID = QStringLiteral("pas-un-uuid"); },
         MessagingError::Case::invalidConfiguration},
        {"address of no relay", [](auto& c) { c.address = QStringLiteral("ftp://relais.example.org"); },
         MessagingError::Case::invalidServer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto changed = configuration();
        c.change(changed);
        expectMessagingError(c.expected, [&] { RelayDoor refused(changed); });
    }
}

TEST_F(RelayDoorTest, OneResendAfterThePauseForARetryableFailureOnly)
{
    struct Case {
        const char* what;
        std::deque<int> answers;
        std::optional<std::int64_t> status; // of the relayStatus thrown; none: success
        std::size_t requests;               // sent by the door
        // A GET whose connection dropped in the middle of its answer may be sent once more by Qt's
        // HTTP layer on its own, at a time of its choosing, while the door still sees the failure.
        std::size_t transportCopies = 0;
    };
    const std::vector<Case> cases = {
        {"accepted", {200}, std::nullopt, 1},
        {"unavailable, then accepted", {503, 200}, std::nullopt, 2},
        {"bad gateway, then accepted", {502, 200}, std::nullopt, 2},
        {"connection lost, then accepted", {0, 200}, std::nullopt, 2, 1},
        {"gateway timeout twice", {504, 504}, 504, 2},
        {"unavailable, then not found", {503, 404}, 404, 2},
        {"server error", {500}, 500, 1},
        {"refused token", {401}, 401, 1},
        {"not found", {404}, 404, 1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const QString path = QStringLiteral("v1/slot/%1").arg(i);
        const std::string hitPath = "/" + path.toStdString();
        slot.script(path, c.answers);
        Started<QByteArray> sending(resendingOnce(path));
        if (c.requests == 2) {
            // The pause is 0.35 s on the door's clock, and nothing goes out before it ends.
            ASSERT_TRUE(processEventsUntil([&] { return clock.pendingSleepers() == 1; }));
            EXPECT_EQ(clock.nextDeadline(), clock.now() + 350ms);
            clock.advance(349ms);
            drainEvents();
            EXPECT_GE(relay.hits(hitPath), 1u);
            EXPECT_LE(relay.hits(hitPath), 1u + c.transportCopies);
            EXPECT_FALSE(sending.done());
            clock.advance(1ms);
        }
        if (c.status) {
            expectRelayStatus(*c.status, [&] { sending.finish(); });
        } else {
            EXPECT_EQ(sending.finish(), QByteArray("{}"));
        }
        EXPECT_GE(relay.hits(hitPath), c.requests);
        EXPECT_LE(relay.hits(hitPath), c.requests + c.transportCopies);
        EXPECT_EQ(clock.pendingSleepers(), 0u);
    }

    // A plain send never resends.
    slot.script(QStringLiteral("v1/slot"), {503, 200});
    expectRelayStatus(503, [&] { runTask(door.send(door.request(QStringLiteral("v1/slot")))); });
    EXPECT_EQ(relay.hits("/v1/slot"), 1u);
    EXPECT_EQ(clock.pendingSleepers(), 0u);
}

TEST_F(RelayDoorTest, ACancellationDuringThePauseSendsNothingMore)
{
    slot.script(QStringLiteral("v1/slot"), {503, 200});
    CancellationSource cancellation;
    Started<QByteArray> sending(resendingOnce(QStringLiteral("v1/slot"), cancellation.token()));
    ASSERT_TRUE(processEventsUntil([&] { return clock.pendingSleepers() == 1; }));
    cancellation.cancel();
    EXPECT_THROW(sending.finish(), CancelledError);
    clock.advance(1s);
    drainEvents();
    EXPECT_EQ(relay.hits("/v1/slot"), 1u);
}

// A request nobody awaits can outlive the owner of its clock: a withdrawal sent as a profile
// closes fails once its relay is gone too. Its failure then stands, without a resend.
TEST_F(RelayDoorTest, AFailureAfterTheClockWentIsNotResent)
{
    slot.script(QStringLiteral("v1/slot"), {503, 200});
    auto ownersClock = std::make_unique<ManualClock>();
    std::optional<Started<QByteArray>> sending;
    {
        const RelayDoor ownersDoor(configuration(), *ownersClock);
        sending.emplace(ownersDoor.sendResending(ownersDoor.request(QStringLiteral("v1/slot"))));
    }
    ownersClock.reset();
    expectRelayStatus(503, [&] { sending->finish(); });
    drainEvents();
    EXPECT_EQ(relay.hits("/v1/slot"), 1u);
}

TEST_F(RelayDoorTest, PagingReadsUntilAShortPageAndRefusesACursorThatStandsStill)
{
    // "/v1/list": the numbers 1 ... count after "after", at most three a page; when stuck, the
    // first page whatever the cursor.
    constexpr std::size_t pageSize = 3;
    struct List {
        std::atomic<std::int64_t> count{0};
        std::atomic<bool> stuck{false};
    };
    const auto list = std::make_shared<List>();
    relay.on("GET", "/v1/list", [list](const HttpRequest& req, HttpResponse& res) {
        const std::int64_t after = list->stuck ? 0 : std::stoll(req.get_param_value("after"));
        Json page = Json::array();
        for (std::int64_t n = after + 1; n <= list->count && page.size() < pageSize; ++n)
            page.push_back(n);
        res.set_content(page.dump(), "application/json");
    });
    relay.on("POST", "/v1/ack", TestRelay::respond(204));
    const auto serveList = [&](std::int64_t count, bool stuck) {
        list->count = count;
        list->stuck = stuck;
    };
    const auto readList = [&](std::int64_t after) {
        return door.send(door.request(QStringLiteral("v1/list"), {{QStringLiteral("after"), QString::number(after)}}));
    };
    const RelayRequest ack = door.request(QStringLiteral("v1/ack"), {}, "POST");
    std::vector<std::int64_t> seen;
    // A short page is the last; otherwise the next page starts after its last number.
    const auto take = [&](const QByteArray& body) -> std::optional<std::int64_t> {
        const auto numbers = decodeJson<std::vector<std::int64_t>>(body);
        seen.insert(seen.end(), numbers.begin(), numbers.end());
        if (numbers.size() < pageSize) return std::nullopt;
        return numbers.back();
    };
    const auto afters = [&] {
        std::vector<std::string> found;
        for (const auto& r : relay.requests()) {
            if (r.path == "/v1/list") found.push_back(r.query.find("after")->second);
        }
        return found;
    };

    struct Case {
        const char* what;
        std::int64_t count;
        std::vector<std::string> afters;
    };
    const std::vector<Case> cases = {
        {"seven: a short third page", 7, {"0", "3", "6"}},
        {"six: an empty third page", 6, {"0", "3", "6"}},
        {"none", 0, {"0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        relay.clearRecords();
        seen.clear();
        serveList(c.count, false);
        runTask(RelayDoor::readPages(0, readList, take));
        EXPECT_EQ(afters(), c.afters);
        std::vector<std::int64_t> all;
        for (std::int64_t n = 1; n <= c.count; ++n)
            all.push_back(n);
        EXPECT_EQ(seen, all);
    }

    // A step that is itself a coroutine is awaited before the next page is read.
    relay.clearRecords();
    serveList(5, false);
    const auto acknowledge = [&](QByteArray body) -> QCoro::Task<std::optional<std::int64_t>> {
        auto acknowledging = door.send(ack);
        co_await std::move(acknowledging);
        co_return take(body);
    };
    runTask(RelayDoor::readPages(0, readList, acknowledge));
    std::vector<std::string> order;
    for (const auto& r : relay.requests())
        order.push_back(r.path);
    EXPECT_EQ(order, (std::vector<std::string>{"/v1/list", "/v1/ack", "/v1/list", "/v1/ack"}));

    // A relay that hands the same full page back is not asked for it again.
    relay.clearRecords();
    serveList(5, true);
    expectMessagingError(MessagingError::Case::invalidResponse,
                         [&] { runTask(RelayDoor::readPages(0, readList, take)); });
    EXPECT_EQ(afters(), (std::vector<std::string>{"0", "3"}));
}

namespace {

// The lines of the relay's log category while it lives; Qt calls the handler on the thread that
// logs, and the door logs on the test's own.
class RelayLogCapture {
public:
    RelayLogCapture()
    {
        captured().clear();
        previous_ = qInstallMessageHandler(record);
    }
    ~RelayLogCapture() { qInstallMessageHandler(previous_); }
    static QStringList lines() { return captured(); }

private:
    static QStringList& captured()
    {
        static QStringList lines;
        return lines;
    }
    static void record(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (context.category && QByteArray(context.category) == "fr.parlume.development.Relay") captured() << text;
    }
    QtMessageHandler previous_ = nullptr;
};

} // namespace

TEST_F(RelayDoorTest, AFailureIsLoggedByMethodPathAndStatusWithoutTokenQueryOrBodies)
{
    const char* answerText = "the relay's own words";
    relay.on("POST", "/v1/refusal", TestRelay::respondJson(403, std::string(R"({"reason":")") + answerText + "\"}"));
    relay.on("POST", "/v1/outage", TestRelay::respondJson(503, std::string(R"({"reason":")") + answerText + "\"}"));
    relay.on("POST", "/v1/dropped", TestRelay::dropAfter(R"({"reason":")"));
    const QString queryValue = QStringLiteral("invitation-code-4711");
    const QByteArray messageText = R"({"text":"rendez-vous à la gare"})";
    const struct {
        const char* path;
        QString expected;
    } cases[] = {
        {"v1/refusal", QStringLiteral("POST /v1/refusal refused: relayStatus 403")},
        {"v1/outage", QStringLiteral("POST /v1/outage failed: relayStatus 503")},
        {"v1/dropped", QStringLiteral("POST /v1/dropped failed: transport networkConnectionLost")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const RelayLogCapture capture;
        const RelayRequest request = door.jsonRequest(
            door.url(QString::fromLatin1(c.path), {{QStringLiteral("code"), queryValue}}), messageText);
        EXPECT_ANY_THROW(runTask(door.send(request)));
        const QStringList lines = RelayLogCapture::lines();
        ASSERT_EQ(lines, QStringList{c.expected});
        for (const QString& secret : {a.token, QStringLiteral("Bearer"), queryValue, QStringLiteral("rendez-vous"),
                                      QString::fromLatin1(answerText)})
            EXPECT_FALSE(lines.front().contains(secret)) << lines.front().toStdString();
    }
}
