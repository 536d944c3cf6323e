/*
 * Checks the relay's health probe and the query that tells which messages are no longer available,
 * over HTTP against a TestRelay. A test sets the relay's answer, runs the coroutine to its end
 * with runTask, then compares the result or error and the requests the relay recorded. The query
 * has two levels: unavailableMessagesIn sends one list and returns nothing when the relay lacks
 * the endpoint, while unavailableMessagesAmong splits a large set into batches and turns that case
 * into an empty set.
 */
#include "ParlumeCore/Direct/RelayAvailability.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

// Used both by doorTo and by the expected Authorization header, so the two cannot drift apart.
const QString token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");

// Tests that loop over answers start a relay of their own per case, so handlers and recorded
// requests do not carry over. The member relay serves the tests that need a single one.
class RelayHealthTest : public ::testing::Test {
protected:
    // The peer is already in the URL: the query function gets a finished endpoint, and the peer
    // must arrive at the relay unchanged.
    QUrl validityEndpoint(const TestRelay& on) const
    {
        return on.url(QStringLiteral("v1/message-validity?peer=A1B2C3D4-E5F6-4789-9ABC-DEF012345678"));
    }

    // The door of a device whose token is `token`, to the relay `on`.
    static RelayDoor doorTo(const TestRelay& on)
    {
        // The peer fields keep their defaults, because a door speaks for a device and needs no
        // peer.
        RelayConfiguration configuration;
        configuration.address = on.address();
        configuration.deviceID = QStringLiteral("6f9a4e52-3c1d-4b8a-a6f2-1d2e3f405161");
        configuration.token = token;
        return RelayDoor(configuration);
    }

    // With no ids the body is {"unavailable":[]}. An empty list means that all messages are still
    // there, which differs from a body without the key.
    static std::string answerOf(const QList<QUuid>& ids)
    {
        Json body{{"unavailable", Json::array()}};
        for (const auto& id : ids)
            body["unavailable"].push_back(uuidText(id).toStdString());
        return body.dump();
    }

    TestRelay relay;
    const QList<QUuid> three{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
};

} // namespace

// The address typed by a user is trimmed of spaces and of its final slash before use, and the
// caller gets that form back to store.
TEST_F(RelayHealthTest, TheProbeAsksHealthzWithoutTokenAndReturnsTheNormalisedAddress)
{
    relay.on("GET", "/healthz", TestRelay::respondJson(200, R"({"status":"ok"})"));
    EXPECT_EQ(runTask(RelayAvailability::check(QStringLiteral("  ") + relay.address() + QStringLiteral("/"))),
              relay.address());

    ASSERT_EQ(relay.requests().size(), 1u);
    const auto request = relay.requests().front();
    EXPECT_EQ(request.method, "GET");
    // A missing header reads as an empty string, so this shows that none was sent.
    EXPECT_TRUE(request.header("Authorization").empty());
    EXPECT_TRUE(request.body.empty());

    // Typed without a scheme, an address is a secure one.
    const auto typed = RelayAvailability::request(normalizedRelayAddress(QStringLiteral("127.0.0.1:8765")));
    // This request is built but never sent, so nothing has to listen on that port.
    EXPECT_EQ(typed.url, QUrl(QStringLiteral("https://127.0.0.1:8765/healthz")));
    EXPECT_EQ(typed.timeout, 6s);
    EXPECT_TRUE(typed.reloadIgnoringCache);
    EXPECT_EQ(normalizedRelayAddress(QStringLiteral("127.0.0.1:8765")), QStringLiteral("https://127.0.0.1:8765"));
}

TEST_F(RelayHealthTest, AnyAnswerButStatusOkIsInvalidAndFailuresPassThrough)
{
    // Every case answers 200, so the body alone decides. "OK" fails because the comparison
    // respects case, and the number 1 fails because the status must be a text.
    for (const std::string body :
         {R"({"status":"OK"})", R"({"state":"ok"})", R"({"status":1})", "<html>ok</html>", "", R"(["ok"])"}) {
        SCOPED_TRACE(body);
        TestRelay caseRelay;
        caseRelay.on("GET", "/healthz", TestRelay::respond(200, body, "text/html"));
        expectMessagingError(MessagingError::Case::invalidResponse,
                             [&] { runTask(RelayAvailability::check(caseRelay.address())); });
    }
    // A refusal keeps its status code and is not turned into invalidResponse, so a caller can tell
    // a relay in trouble from a server that is no relay.
    relay.on("GET", "/healthz", TestRelay::respond(503, "{}"));
    expectRelayStatus(503, [&] { runTask(RelayAvailability::check(relay.address())); });
    expectMessagingError(MessagingError::Case::invalidServer,
                         [] { runTask(RelayAvailability::check(QStringLiteral("http://relais.example.org"))); });
}

// Ids are compared as UUIDs, not as text, so an answer in lower case still matches.
TEST_F(RelayHealthTest, AValidityQueryReturnsOnlyIdsItAskedAbout)
{
    struct Case {
        const char* what;
        std::string answer;
        std::optional<QSet<QUuid>> expected; // none: invalidResponse
    };
    // The answer with the unknown id also holds three[0], which was asked about. One stray id
    // refuses the whole answer; filtering it out would return three[0] and fail the case.
    const std::vector<Case> cases = {
        {"all there", answerOf({}), QSet<QUuid>{}},
        {"one gone, in lower case", Json{{"unavailable", {uuidText(three[1]).toLower().toStdString()}}}.dump(),
         QSet<QUuid>{three[1]}},
        {"an id never asked about", answerOf({three[0], QUuid::createUuid()}), std::nullopt},
        {"no list", R"({"gone":[]})", std::nullopt},
        {"not UUIDs", R"({"unavailable":["x"]})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestRelay caseRelay;
        caseRelay.on("POST", "/v1/message-validity", TestRelay::respondJson(200, c.answer));
        auto query = [&] {
            return runTask(unavailableMessagesIn(three, validityEndpoint(caseRelay), doorTo(caseRelay)));
        };
        if (c.expected) {
            EXPECT_EQ(query(), c.expected);
        } else {
            expectMessagingError(MessagingError::Case::invalidResponse, query);
        }
    }

    // The result is ignored here, since what matters below is the request as the relay received
    // it.
    TestRelay shapeRelay;
    shapeRelay.on("POST", "/v1/message-validity", TestRelay::respondJson(200, answerOf({})));
    runTask(unavailableMessagesIn(three, validityEndpoint(shapeRelay), doorTo(shapeRelay)));
    const auto sent = shapeRelay.requests().at(0);
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + token.toStdString());
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.query, (std::multimap<std::string, std::string>{{"peer", "A1B2C3D4-E5F6-4789-9ABC-DEF012345678"}}));
    // JSON arrays compare in order, so the ids must go out in the order of the list, as a bare
    // array.
    EXPECT_EQ(Json::parse(sent.body), Json::parse(encodeJson(std::vector<QUuid>(three.begin(), three.end()))));
}

TEST_F(RelayHealthTest, ARelayWithoutTheQueryGivesNothingButOtherRefusalsFail)
{
    // Both statuses are taken as a relay that does not know the query. The result is an empty
    // optional, not an empty set.
    for (int status : {404, 405}) {
        TestRelay caseRelay;
        caseRelay.on("POST", "/v1/message-validity", TestRelay::respond(status, "{}"));
        // Nothing known is not the same as nothing gone.
        EXPECT_EQ(runTask(unavailableMessagesIn(three, validityEndpoint(caseRelay), doorTo(caseRelay))), std::nullopt)
            << status;
    }
    relay.on("POST", "/v1/message-validity", TestRelay::respond(401, "{}"));
    expectRelayStatus(401, [&] { runTask(unavailableMessagesIn(three, validityEndpoint(relay), doorTo(relay))); });

    // Cancelled before the call starts, so the query must throw without reaching the relay.
    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(runTask(unavailableMessagesIn(three, validityEndpoint(relay), doorTo(relay), cancelled.token())),
                 CancelledError);
    // The one request is the refused query with 401 above; the cancelled one left no trace.
    EXPECT_EQ(relay.requests().size(), 1u);
}

// Batches go one after the other, hold at most 100 ids and stop at the first one the relay does
// not know.
TEST_F(RelayHealthTest, ManyIdsGoInSequentialBatchesAndAMissingEndpointStopsThem)
{
    QSet<QUuid> ids;
    // Looping on the size of the set, not on a counter, gives 250 distinct ids.
    while (ids.size() < 250)
        ids.insert(QUuid::createUuid());
    const QUuid gone = *ids.begin();

    // The handler and the test body share these counters. The handler captures them by reference,
    // so the test can reset them and choose a failing batch without installing a new handler.
    std::atomic<int> inFlight{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> batches{0};
    std::atomic<int> failingBatch{0}; // 0: none
    relay.on("POST", "/v1/message-validity", [&](const HttpRequest& req, HttpResponse& res) {
        // The count goes up on entry and down at the end of the handler. A request that arrives
        // while another is being handled makes it 2 and is remembered in overlapped.
        if (++inFlight > 1) overlapped = true;
        const int number = ++batches;
        const auto asked = Json::parse(req.body);
        Json unavailable = Json::array();
        for (const auto& id : asked) {
            if (id == uuidText(gone).toStdString()) unavailable.push_back(id);
        }
        // Batches are numbered from 1, so a failingBatch of 0 never matches.
        res.status = number == failingBatch ? 404 : 200;
        res.set_content(Json{{"unavailable", unavailable}}.dump(), "application/json");
        --inFlight;
    });

    EXPECT_EQ(runTask(unavailableMessagesAmong(ids, validityEndpoint(relay), doorTo(relay))), QSet<QUuid>{gone});
    std::vector<std::size_t> sizes;
    QSet<QUuid> sentIds;
    for (const auto& r : relay.requests()) {
        const auto body = Json::parse(r.body);
        sizes.push_back(body.size());
        for (const auto& id : body)
            sentIds.insert(*parseUuidStrict(std::string_view(id.get<std::string>())));
    }
    // 250 ids make two full batches and a rest of 50. The sizes add up to 250 and the set below
    // has 250 members, so no id was sent twice.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
    EXPECT_EQ(sentIds, ids);
    EXPECT_FALSE(overlapped);

    // The second batch meets a relay without the query: what the first found is dropped too.
    relay.clearRecords();
    // Without this reset the numbers would go on from 4 and the batch to fail would never come up.
    batches = 0;
    failingBatch = 2;
    EXPECT_EQ(runTask(unavailableMessagesAmong(ids, validityEndpoint(relay), doorTo(relay))), QSet<QUuid>{});
    // The third batch is not sent once the second got 404.
    EXPECT_EQ(relay.requests().size(), 2u);

    relay.clearRecords();
    // No ids means no batch at all, not one request with an empty list.
    EXPECT_EQ(runTask(unavailableMessagesAmong({}, validityEndpoint(relay), doorTo(relay))), QSet<QUuid>{});
    EXPECT_TRUE(relay.requests().empty());
}
