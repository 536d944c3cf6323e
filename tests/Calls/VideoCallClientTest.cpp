// The direct-call client over real HTTP against the loopback relay: what each operation puts on
// the wire, how the relay's refusals reach the caller, and a call's road through the relay's own
// routes (start, status, watch, accept, join, end).

#include <gtest/gtest.h>

#include "ParlumeCore/Calls/VideoCallClient.h"
#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "relay/VideoRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CallPair.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <nlohmann/json.hpp>

#include <mutex>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

using Fixture = CallPair;

// Runs the statement and gives the call error it threw. No exception and an exception of another
// type both give nullopt, so a comparison with an expected case fails for either.
std::optional<VideoCallError::Case> callErrorOf(const std::function<void()>& statement)
{
    try {
        statement();
    } catch (const VideoCallError& error) {
        return error.errorCase();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

TEST(VideoCallClient, StatusPollsCarryTheirItemsInOrderWithTheirTimeouts)
{
    Fixture f;
    const VideoCallClient client = f.client(f.a);
    EXPECT_EQ(client.endpoint, f.relay.url(QStringLiteral("v1/video")));
    EXPECT_TRUE(client.loopback);
    const QUuid id = QUuid::createUuid();
    const QString text = uuidText(id);
    struct Row {
        VideoCallClient::Query query;
        QString items;
        std::chrono::milliseconds timeout;
    };
    // An empty query adds no items, while asking for guests alone still writes wait=0. The timeout
    // follows the wait: 5 s for an immediate answer, 14 s with wait, and 32 s when the relay may
    // hold the request for 25 s, which leaves 7 s for the answer to arrive.
    const Row rows[] = {
        {{}, QString(), 5s},
        {{.wait = true, .hold = true, .guests = true, .current = id}, "wait=1&guests=1&hold=25&current=" + text, 32s},
        {{.guests = true}, QStringLiteral("wait=0&guests=1"), 5s},
        {{.wait = true, .guests = true}, QStringLiteral("wait=1&guests=1"), 14s},
        {{.peerActivity = id}, "peerActivity=" + text, 5s},
    };
    for (const Row& row : rows) {
        const RelayRequest request = client.request(std::nullopt, row.query);
        // The query is compared as one string, so the order of the items counts as well as their
        // values.
        EXPECT_EQ(request.url.query(), row.items);
        EXPECT_EQ(request.timeout, row.timeout) << row.items.toStdString();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Authorization"), "Bearer " + f.a.token.toUtf8());
    }

    // A relay that refuses the long form is asked once in the short one, without "current".
    std::mutex lock;
    std::vector<std::string> targets;
    f.relay.on("GET", "/v1/video", [&](const HttpRequest& req, HttpResponse& res) {
        std::lock_guard guard(lock);
        targets.push_back(req.target);
        // The target is added before the size is read, so the first request sees 1 and gets 400,
        // and later ones get 200.
        TestRelay::respond(targets.size() == 1 ? 400 : 200, R"({"available": true})")(req, res);
    });
    const VideoCallStatus status = runTask(client.status(id, true, true));
    EXPECT_TRUE(status.available);
    // Exactly two requests: the retry happens once. It drops hold and current but keeps wait and
    // guests, and the caller sees only the successful status.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], "/v1/video?wait=1&guests=1&hold=25&current=" + text.toStdString());
    EXPECT_EQ(targets[1], "/v1/video?wait=1&guests=1");
}

TEST(VideoCallClient, RelayRefusalsBecomeCallErrorsExceptOnTheWatch)
{
    Fixture f;
    const VideoCallClient client = f.client(f.a);
    const QUuid id = QUuid::createUuid();
    // The refusals are tried on decline, where 404 and 503 both mean unavailable, 409 busy and 410
    // ended.
    for (const auto& [status, expected] :
         std::vector<std::pair<int, VideoCallError::Case>>{{404, VideoCallError::Case::unavailable},
                                                           {503, VideoCallError::Case::unavailable},
                                                           {409, VideoCallError::Case::busy},
                                                           {410, VideoCallError::Case::ended}}) {
        f.relay.failNext("POST", "/v1/video", status);
        EXPECT_EQ(callErrorOf([&] { runTask(client.decline(id)); }), expected) << status;
    }
    f.relay.failNext("GET", "/v1/video", 400);
    // 400 has no call error of its own, so it reaches the caller as the relay's status. This poll
    // does not wait, and the refusal is not retried in a shorter form.
    expectRelayStatus(400, [&] { runTask(client.status(std::nullopt, false, true)); });
    // An end the relay finds done already is what it asked for.
    f.relay.failNext("POST", "/v1/video", 410);
    // The same 410 that decline reports as ended is swallowed here, so ending a call twice is
    // harmless to the caller.
    runTask(client.end(id));
    f.relay.failNext("GET", "/v1/video", 404);
    // On decline a 404 becomes unavailable; the watch passes it on as a plain relay status.
    expectRelayStatus(404, [&] { runTask(client.watchIncoming(id, true)); });
    f.relay.tamperNextAnswer("/v1/video", [](nlohmann::json& body) { body["phase"] = "paused"; });
    // A phase the client does not know is a decoding error, not silently one of the known phases.
    EXPECT_THROW(runTask(client.watchIncoming(id, true)), DecodingError);
}

TEST(VideoCallClient, ACallGoesThroughTheRelayFromStartToEnd)
{
    Fixture f;
    const VideoCallClient caller = f.client(f.a);
    const VideoCallClient callee = f.client(f.b);
    const MessageEnvelope envelope = VideoCall::sealNewCallKey(f.a.id, f.a.identity, f.b.id, f.b.key());
    const VideoCall placed = runTask(caller.start(envelope, false));
    EXPECT_EQ(placed.id, envelope.id);
    EXPECT_EQ(placed.state, VideoCall::State::ringing);
    // Each side opens the envelope with its own identity and the other's public key, and both must
    // reach the same call key.
    EXPECT_EQ(placed.openCallKey(f.a.id, f.a.identity, f.b.id, f.b.key()),
              placed.openCallKey(f.b.id, f.b.identity, f.a.id, f.a.key()));
    const auto body = nlohmann::json::parse(f.relay.requests().back().body);
    EXPECT_EQ(body.at("action"), "start");
    EXPECT_EQ(body.at("camera"), false) << "the camera choice always travels";
    // The exact number of fields makes the test fail if something more is ever sent with a start.
    EXPECT_EQ(body.size(), 3u);

    // A second call while one rings: "Un des appareils est déjà en appel."
    const MessageEnvelope second = VideoCall::sealNewCallKey(f.a.id, f.a.identity, f.b.id, f.b.key());
    // The relay's refusal arrives as busy even though it is the caller's own first call that
    // stands in the way.
    EXPECT_EQ(callErrorOf([&] { runTask(caller.start(second, true)); }), VideoCallError::Case::busy);

    const VideoCallStatus ringing = runTask(callee.status(std::nullopt, false, true));
    ASSERT_TRUE(ringing.call);
    EXPECT_EQ(ringing.call->id, placed.id);
    EXPECT_TRUE(ringing.waiting.value_or(false));
    EXPECT_EQ(runTask(callee.watchIncoming(placed.id, true)), VideoCallClient::IncomingPhase::ringing);
    EXPECT_EQ(callErrorOf([&] { runTask(callee.join(placed.id, false)); }), VideoCallError::Case::busy)
        << "no room while it rings";

    const VideoCall accepted = runTask(callee.accept(placed.id));
    EXPECT_EQ(accepted.state, VideoCall::State::accepted);
    // With no earlier call to replace, the field is left out of the request altogether.
    EXPECT_FALSE(nlohmann::json::parse(f.relay.requests().back().body).contains("previous"));
    EXPECT_EQ(runTask(caller.watchIncoming(placed.id, true)), VideoCallClient::IncomingPhase::answered);
    const VideoRoomAccess room = runTask(caller.join(placed.id, false));
    // This fixture configures no media server, so the room's address is the relay's own port on
    // loopback. That is why the client's loopback flag was checked first in the polling test.
    EXPECT_EQ(room.url, "ws://127.0.0.1:" + QString::number(f.relay.port()));
    runTask(callee.presence(placed.id, true));
    // The request just recorded is the presence, so its body shows that waiting and camera both
    // travel.
    const auto presence = nlohmann::json::parse(f.relay.requests().back().body);
    EXPECT_EQ(presence.at("waiting"), true);
    EXPECT_EQ(presence.at("camera"), true);
    EXPECT_EQ(runTask(callee.peerActivity(placed.id)), true);

    runTask(caller.end(placed.id));
    // Asking for an ended call by its id is not an error: the status simply carries no call.
    EXPECT_FALSE(runTask(callee.status(placed.id, false, false)).call);
    EXPECT_EQ(callErrorOf([&] { runTask(callee.decline(placed.id)); }), VideoCallError::Case::ended);
    // A second end of the same call passes, although the decline just before it was refused as
    // ended.
    runTask(caller.end(placed.id));
    EXPECT_TRUE(f.relay.calls().directCalls().empty());

    // A relay elsewhere never hands out a room on this machine.
    RelayConfiguration remote = f.a.configuration(QStringLiteral("https://relais.example.fr"));
    // No request is made: the flag is already settled by the configured address when the client is
    // built.
    EXPECT_FALSE(VideoCallClient(remote).loopback);
}

TEST(VideoCallClient, WhetherTheOtherSideIsActiveComesFromItsHeartbeatsAndOnlyToTheCallsSides)
{
    CallPair ringing;
    const auto envelope = VideoCall::sealNewCallKey(ringing.a.id, ringing.a.identity, ringing.b.id, ringing.b.key());
    const QUuid placed = runTask(ringing.client(ringing.a).start(envelope, false)).id;
    // The answer has three values: true and false once the call is accepted, and nullopt while
    // nothing can be said yet.
    EXPECT_EQ(runTask(ringing.client(ringing.a).peerActivity(placed)), std::nullopt) << "unknown while it rings";

    RunningCall f;
    const VideoCallClient caller = f.client(f.a);
    const VideoCallClient callee = f.client(f.b);
    EXPECT_EQ(runTask(callee.peerActivity(f.id)), true) << "the caller placed it a moment ago";
    // The relay's clock is moved forward, so both sides' last signs of life become 20 s old
    // without the test waiting.
    f.relay.advanceNow(20);
    EXPECT_EQ(runTask(callee.peerActivity(f.id)), false) << "no heartbeat of the caller for 20 s";
    runTask(caller.presence(f.id, false));
    EXPECT_EQ(runTask(callee.peerActivity(f.id)), true);
    // The caller's heartbeat renewed the caller alone. The callee has sent none since the clock
    // moved, and asking about the other side does not count as one.
    EXPECT_EQ(runTask(caller.peerActivity(f.id)), false) << "the callee is silent still";
    // c is a registered device but no side of this call, so the relay refuses with 403, which
    // stays a relay status and does not become a call error.
    expectRelayStatus(403, [&] { runTask(f.client(f.c).peerActivity(f.id)); });

    runTask(caller.end(f.id));
    EXPECT_EQ(callErrorOf([&] { runTask(callee.peerActivity(f.id)); }), VideoCallError::Case::ended);
}
