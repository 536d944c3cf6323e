/*
 * Runs the friends client against a local HTTP relay and checks both the requests it sends and
 * what it makes of the answers. A test registers handlers on the relay, builds a client from the
 * fixture's configuration, runs one coroutine to its end and then reads the recorded requests.
 * Handlers can answer in turn, which is how the retries after a refusal are followed step by step.
 * Failures come back as an optional MessagingError, so the test can look at their case, status and
 * message. A few tests need no relay and cover pure rules, such as valid pseudonyms and device
 * matching.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"

#include <atomic>
#include <functional>

using namespace parlume;
using namespace parlume::testing;
using nlohmann::json;
using Case = MessagingError::Case;

namespace {

// Holds 43 characters, the accepted length; the construction test adds one more to make it
// invalid.
const QString token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
const QString device = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
// Parsed from lower case, while peerText below is in capitals, so the comparisons prove that the
// client writes ids in upper case.
const QUuid peer = QUuid::fromString(QStringLiteral("6b1d4c8e-2f3a-4e5b-9c7d-1a2b3c4d5e6f"));
const QUuid group = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
const std::string peerText = "6B1D4C8E-2F3A-4E5B-9C7D-1A2B3C4D5E6F";

// Answers with each handler in turn, the last one for every later request.
TestRelay::Handler inTurn(std::vector<TestRelay::Handler> handlers)
{
    // The counter sits behind a shared pointer because a handler can be copied, and copies must go
    // on counting together. It is atomic so that requests handled on other threads each get their
    // own turn.
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    return [handlers, next](const HttpRequest& req, HttpResponse& res) {
        // Stops at the last index: with two handlers, the first three requests use 0, 1 and 1. The
        // list must not be empty, as size() - 1 would then wrap to a huge value.
        const std::size_t i = std::min(next->fetch_add(1), handlers.size() - 1);
        handlers[i](req, res);
    };
}

// Keeps the raw request target (path and query as sent), which shows the order of query items.
struct Targets {
    std::mutex mutex;
    std::vector<std::string> seen;
    TestRelay::Handler recording(TestRelay::Handler then)
    {
        // Captures this, so the Targets object has to outlive the last request that can reach the
        // handler. Tests therefore read seen only once their tasks have run.
        return [this, then](const HttpRequest& req, HttpResponse& res) {
            {
                // Held just for the push, and released before the wrapped handler builds its
                // answer.
                std::lock_guard lock(mutex);
                seen.push_back(req.target);
            }
            then(req, res);
        };
    }
};

// Runs the task to its end and drops its result: empty means success. A DecodingError is not a
// MessagingError and passes through, so tests that expect one use EXPECT_THROW instead.
template <typename T>
std::optional<MessagingError> messagingErrorOf(QCoro::Task<T> task)
{
    try {
        // A QCoro task cannot be copied, so it is moved into the runner.
        runTask(std::move(task));
    } catch (const MessagingError& error) {
        return error;
    }
    return std::nullopt;
}

// Throws on a body that is not JSON, an empty one included, so tests check requests without a body
// through the raw text.
json bodyOf(const TestRelay::RecordedRequest& request)
{
    return json::parse(request.body);
}

// GoogleTest builds a new fixture for each test, so handlers and recorded requests never carry
// over from one test to the next.
class FriendsClientTest : public ::testing::Test {
protected:
    RelayConfiguration configuration(const QString& address) const
    {
        RelayConfiguration c;
        c.address = address;
        c.deviceID = device;
        c.token = token;
        return c;
    }
    // Makes a new client on each call, so whatever a test sees across two calls comes from the
    // relay or the arguments and not from state kept in a client.
    FriendsClient client() const { return FriendsClient(configuration(relay.address())); }

    TestRelay relay;
};

} // namespace

TEST_F(FriendsClientTest, ConstructionChecksTheConfigurationAndSendsNothing)
{
    // The constructor itself throws, so building the client is all that is needed to see the
    // error.
    auto caseOf = [&](RelayConfiguration c) -> std::optional<Case> {
        try {
            FriendsClient client(c);
        } catch (const MessagingError& error) {
            return error.errorCase();
        }
        return std::nullopt;
    };
    auto badDevice = configuration(relay.address());
    badDevice.deviceID = QStringLiteral("appareil");
    auto badToken = configuration(relay.address());
    badToken.token += QLatin1Char('x');
    // Plain http is refused for this host, although the local relay's own address is accepted
    // throughout these tests.
    EXPECT_EQ(caseOf(configuration(QStringLiteral("http://relais.example.org"))), Case::invalidServer);
    EXPECT_EQ(caseOf(badDevice), Case::invalidConfiguration);
    EXPECT_EQ(caseOf(badToken), Case::invalidConfiguration);
    EXPECT_EQ(client().endpoint, relay.url(QStringLiteral("v1/friends")));
    // Checked last, so it covers the three refused clients as well as the accepted one.
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(FriendsClientTest, StatusIsAPlainGetWithTheBearerToken)
{
    relay.on("GET", "/v1/friends",
             TestRelay::respondJson(200, R"({"invites":[],"stopped":[],"canInvite":true,"pseudo":"alice"})"));
    const auto status = runTask(client().status());
    EXPECT_EQ(status.pseudo, QStringLiteral("alice"));
    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + token.toStdString());
    // There is no body, so no content type is expected; header() gives an empty text for it.
    EXPECT_EQ(requests[0].header("Content-Type"), "");
    EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(FriendsClientTest, EveryCommandPostsItsActionAndItsFieldsOnly)
{
    // An empty list satisfies the calls that decode an answer, such as suggestions, and the plain
    // actions do not need a particular body. One handler can thus serve all rows.
    relay.on("POST", "/v1/friends", TestRelay::respondJson(200, "[]"));
    const QString key = DeviceIdentity().publicKeyText();
    // Made for this relay's own address, because claim refuses a link that names another one.
    const auto link = FriendInvitationLink::create(relay.address(), key);
    const FriendSearchResult found{peer, QStringLiteral("zoe"), key, std::nullopt};
    const QUuid invitation = QUuid::createUuid();
    const std::string invitationText = uuidText(invitation).toStdString();
    const std::string linkID = uuidText(link.id).toStdString();
    // Each row pairs a call with the complete body it must post. respond has a single flag: true
    // sends "accept" and false sends "decline". In "request" the deviceID is the id of the person
    // found, while in "claim" it is this device's own.
    const struct {
        const char* name;
        // All rows share one signature that returns nothing. search and suggestions do return a
        // list, so their rows wrap the call in a small coroutine that awaits it and drops the
        // result.
        std::function<QCoro::Task<void>(const FriendsClient&)> send;
        json expected;
    } cases[] = {
        {"create",
         [&](const FriendsClient& c) { return c.create(link, QStringLiteral("Alice"), key); },
         {{"action", "create"},
          {"id", linkID},
          {"secret", link.secret.toStdString()},
          {"name", "Alice"},
          {"publicKey", key.toStdString()}}},
        {"claim",
         [&](const FriendsClient& c) { return c.claim(link, QStringLiteral("Bob"), key); },
         {{"action", "claim"},
          {"id", linkID},
          {"secret", link.secret.toStdString()},
          {"deviceID", device.toStdString()},
          {"inviterKey", link.inviterKey.toStdString()},
          {"name", "Bob"},
          {"publicKey", key.toStdString()}}},
        {"request",
         [&](const FriendsClient& c) { return c.request(invitation, found); },
         {{"action", "request"}, {"id", invitationText}, {"deviceID", peerText}, {"publicKey", key.toStdString()}}},
        {"accept",
         [&](const FriendsClient& c) { return c.respond(invitation, true); },
         {{"action", "accept"}, {"id", invitationText}}},
        {"decline",
         [&](const FriendsClient& c) { return c.respond(invitation, false); },
         {{"action", "decline"}, {"id", invitationText}}},
        {"remove",
         [&](const FriendsClient& c) { return c.control(FriendsClient::Control::remove, peer); },
         {{"action", "remove"}, {"id", peerText}}},
        {"block",
         [&](const FriendsClient& c) { return c.control(FriendsClient::Control::block, peer); },
         {{"action", "block"}, {"id", peerText}}},
        {"unblock",
         [&](const FriendsClient& c) { return c.control(FriendsClient::Control::unblock, peer); },
         {{"action", "unblock"}, {"id", peerText}}},
        {"search for nothing",
         [&](const FriendsClient& c) -> QCoro::Task<void> { co_await c.search(QString()); },
         {{"action", "search"}, {"pseudo", ""}}},
        {"suggest",
         [&](const FriendsClient& c) -> QCoro::Task<void> { co_await c.suggestions(); },
         {{"action", "suggest"}}},
        {"share call presence off",
         [&](const FriendsClient& c) { return c.shareCallPresence(peer, false); },
         {{"action", "share-call-presence"}, {"id", peerText}, {"enabled", false}}},
        {"share external media on",
         [&](const FriendsClient& c) { return c.shareExternalMedia(peer, true); },
         {{"action", "share-external-media"}, {"id", peerText}, {"enabled", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the count below would include the requests of earlier rows.
        relay.clearRecords();
        // The temporary client lives until the end of this full expression, so it is still there
        // while the task runs.
        runTask(c.send(client()));
        const auto requests = relay.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + token.toStdString());
        // Compares whole objects, so an extra field fails just like a missing one.
        EXPECT_EQ(bodyOf(requests[0]), c.expected);
    }
}

TEST_F(FriendsClientTest, AnyTwoHundredCompletesAnActionAndRefusalsKeepTheirStatus)
{
    // Five answers for five calls in order: three successes for the loop, the 410 for the refused
    // one, and a broken list for suggestions. Adding or moving a call shifts the answers of those
    // after it.
    relay.on("POST", "/v1/friends",
             inTurn({TestRelay::respond(200, ""), TestRelay::respond(201, ""), TestRelay::respond(204, ""),
                     TestRelay::respond(410, "gone"), TestRelay::respondJson(200, R"([{"id":"x"}])")}));
    for (int i = 0; i < 3; ++i)
        EXPECT_NO_THROW(runTask(client().respond(peer, true)));
    const auto refused = messagingErrorOf(client().respond(peer, true));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->isRelayStatus(410));
    // The relay's own text, "gone", is not shown: the message is chosen from the status.
    EXPECT_EQ(refused->description(),
              QStringLiteral("Cette invitation a expiré, a été refusée ou a déjà été utilisée."));
    // The status is 200 but the entry lacks required keys, so the failure is one of decoding and
    // not a relay status.
    EXPECT_THROW(runTask(client().suggestions()), DecodingError);
}

TEST_F(FriendsClientTest, AClaimOnAnotherRelayFailsWithoutSendingAnything)
{
    // Would accept the claim, so an error can only come from the client's own comparison of
    // addresses.
    relay.on("POST", "/v1/friends", TestRelay::respond(200));
    const QString key = DeviceIdentity().publicKeyText();
    // The second address has the same host and differs only in its port, which is enough to make
    // it another relay.
    const QString others[] = {
        QStringLiteral("https://relais.example.org"),
        QStringLiteral("http://127.0.0.1:%1").arg(relay.port() + 1),
    };
    for (const QString& address : others) {
        const auto link = FriendInvitationLink::create(address, key);
        const auto error = messagingErrorOf(client().claim(link, QStringLiteral("Bob"), key));
        ASSERT_TRUE(error) << address.toStdString();
        EXPECT_TRUE(error->is(Case::invitationRelayMismatch));
    }
    EXPECT_TRUE(relay.requests().empty());
}

TEST(FriendsClientPseudo, ValidityFollowsTheRelayRule)
{
    // Outer white space goes first and then a single "@": " \t@zoe_42\n" becomes "zoe_42". "@@zoe"
    // keeps one "@" and "@ zoe" keeps a space, so both fail. The length runs from 3 to 24: the row
    // ending in "x" has 24 characters and the one ending in "y" has 25.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {" \t@zoe_42\n", true},
        {"ZoeLaPlage", true},
        {"abc", true},
        {"ab", false},
        {"@@zoe", false},
        {"@ zoe", false},
        {"zoé", false},
        {"zoe-42", false},
        {"abcdefghijklmnopqrstuvwx", true},
        {"abcdefghijklmnopqrstuvwxy", false},
        {"", false},
        {"zo e", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FriendsClient::isValidPseudo(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST_F(FriendsClientTest, ProfileQueriesNamePeerThenGroupInUpperCase)
{
    Targets targets;
    // Records the raw target, because the order of the query items is part of what is checked.
    relay.on("GET", "/v1/profile", targets.recording(TestRelay::respondJson(200, R"({"pseudo":"zoe"})")));
    EXPECT_EQ(runTask(client().profile()).pseudo, QStringLiteral("zoe"));
    // With both ids given, peer is written before group; an id that is not given leaves no empty
    // item behind.
    runTask(client().profile({.peer = peer, .group = group}));
    runTask(client().profile({.group = group}));
    ASSERT_EQ(targets.seen.size(), 3u);
    EXPECT_EQ(targets.seen[0], "/v1/profile");
    EXPECT_EQ(targets.seen[1], "/v1/profile?peer=" + peerText + "&group=11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(targets.seen[2], "/v1/profile?group=11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(client().profileRequest(QStringLiteral("v1/profile"), "GET").timeout, std::chrono::seconds(5));
}

TEST_F(FriendsClientTest, BatchedProfilesAreSentInChunksOfSixtyFour)
{
    // Echoes one delta per target, revision "r" followed by the target's position.
    relay.on("POST", "/v1/profiles", [](const HttpRequest& req, HttpResponse& res) {
        json deltas = json::array();
        for (std::size_t i = 0; i < json::parse(req.body)["targets"].size(); ++i)
            deltas.push_back({{"profile", {{"pseudo", "p"}}}, {"revision", "r" + std::to_string(i)}});
        res.set_content(json{{"profiles", deltas}}.dump(), "application/json");
    });
    // With nothing to ask for, the client returns an empty map and sends no request.
    EXPECT_TRUE(runTask(client().profiles({})).empty());
    EXPECT_TRUE(relay.requests().empty());

    std::map<FriendsClient::ProfileTarget, QString> known;
    // Adds 129 random devices with no known revision. With the own profile that makes 130 targets,
    // sent as 64, 64 and 2.
    for (int i = 0; i < 129; ++i)
        known[{QUuid::createUuid(), std::nullopt}] = QString();
    // A target with neither peer nor group is the own profile. An empty optional sorts before any
    // value, so this key comes first in the map even though it is added last.
    known[{std::nullopt, std::nullopt}] = QStringLiteral("r9");
    const auto deltas = runTask(client().profiles(known));
    // Each chunk's answer starts again at "r0", so all 130 entries survive only if they are filed
    // under their targets.
    EXPECT_EQ(deltas.size(), 130u);
    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 3u);
    std::vector<std::size_t> sizes;
    for (const auto& r : requests) {
        sizes.push_back(bodyOf(r)["targets"].size());
        EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{64, 64, 2}));
    // The own profile comes first in the map's order: only its revision is written.
    EXPECT_EQ(bodyOf(requests[0])["targets"][0], (json{{"revision", "r9"}}));
    // An unknown revision is sent as an empty text, not left out.
    EXPECT_EQ(bodyOf(requests[0])["targets"][1]["revision"], "");
    EXPECT_TRUE(bodyOf(requests[0])["targets"][1].contains("peer"));
}

TEST_F(FriendsClientTest, ABatchAnswerWithTheWrongCountFailsTheCall)
{
    // One entry for two targets. Entries are matched by position and carry no id, so a wrong count
    // leaves no way to tell whose profile is whose, and the whole call fails.
    relay.on("POST", "/v1/profiles", TestRelay::respondJson(200, R"({"profiles":[{"revision":"a"}]})"));
    std::map<FriendsClient::ProfileTarget, QString> known{{{peer, std::nullopt}, QString()},
                                                          {{std::nullopt, group}, QString()}};
    const auto error = messagingErrorOf(client().profiles(known));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(Case::invalidConfiguration));
}

TEST_F(FriendsClientTest, OneUnreadableProfileOfABatchLeavesOnlyThatTargetAsItWas)
{
    // The ids rise in their last digit, so the map's order, and with it the order of the request,
    // is that of the four entries answered below.
    const QUuid first = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    const QUuid second = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000002"));
    const QUuid third = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000003"));
    const QUuid fourth = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000004"));
    // The first entry is readable. The second and third carry a profile that the decoder rejects,
    // the third with the unavailable flag as well. The last has the flag alone.
    relay.on(
        "POST", "/v1/profiles",
        TestRelay::respondJson(
            200, json{{"profiles",
                       json::array({
                           {{"profile", {{"pseudo", "un"}}}, {"revision", "new-1"}},
                           {{"profile",
                             {{"messageStyles", json::array({{{"start", 0}, {"length", 1}, {"color", "magenta"}}})}}},
                            {"revision", "new-2"}},
                           {{"profile", {{"absences", json::array({{{"start", 5}}})}}},
                            {"revision", "new-3"},
                            {"unavailable", true}},
                           {{"unavailable", true}},
                       })}}
                     .dump()));
    const std::map<FriendsClient::ProfileTarget, QString> known{{{first, std::nullopt}, QStringLiteral("old-1")},
                                                                {{second, std::nullopt}, QStringLiteral("old-2")},
                                                                {{third, std::nullopt}, QStringLiteral("old-3")},
                                                                {{fourth, std::nullopt}, QStringLiteral("old-4")}};
    const auto deltas = runTask(client().profiles(known));
    using Delta = FriendsClient::ProfileDelta;
    DeviceProfile un;
    un.pseudo = QStringLiteral("un");
    EXPECT_EQ(deltas.at({first, std::nullopt}), (Delta{un, QStringLiteral("new-1"), std::nullopt}));
    // The profile could not be read, so the revision stays at the one already known and "new-2" is
    // not taken over. Otherwise the caller would hold a revision whose content it never got.
    EXPECT_EQ(deltas.at({second, std::nullopt}), (Delta{std::nullopt, QStringLiteral("old-2"), std::nullopt}));
    // The flag is still passed on, even though the profile beside it was unreadable.
    EXPECT_EQ(deltas.at({third, std::nullopt}), (Delta{std::nullopt, QStringLiteral("old-3"), true}));
    // This entry was readable and named no revision, so the result has none; the old one comes
    // back only in place of an unreadable profile.
    EXPECT_EQ(deltas.at({fourth, std::nullopt}), (Delta{std::nullopt, std::nullopt, true}));
}

TEST_F(FriendsClientTest, ProfileWritesUseTheirMethodsAndBodies)
{
    relay.on("PUT", "/v1/profile", TestRelay::respondJson(200, "{}"));
    relay.on("DELETE", "/v1/profile", TestRelay::respondJson(200, "{}"));
    relay.on("PATCH", "/v1/profile", TestRelay::respondJson(200, R"({"absentUntil":9})"));
    // Four bytes and then the six characters of " image" make ten. The space also ends the last
    // hexadecimal escape.
    const QByteArray jpeg("\xff\xd8\xff\xe0 image", 10);

    // No picture means removal and goes out as DELETE; the next call sends the bytes themselves as
    // PUT, not wrapped in JSON.
    runTask(client().setAvatar(std::nullopt));
    runTask(client().setAvatar(jpeg));
    // Fields that are set are written even when empty or false, as the [] and the false in the
    // expected body show. Fields that are not set stay out of it.
    runTask(client().updateProfile({.displayName = QStringLiteral("Zoé"),
                                    .messageStyles = std::vector<ProfileMessageStyle>{},
                                    .shareGender = false}));
    ProfilePresence presence;
    presence.temporaryUntil = 9;
    // The value read here comes from the relay's answer, not from the presence that was sent.
    EXPECT_EQ(runTask(client().updatePresence(presence)).absentUntil, 9);

    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "DELETE");
    EXPECT_TRUE(requests[0].body.empty());
    EXPECT_EQ(requests[0].header("Content-Type"), "");
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].header("Content-Type"), "image/jpeg");
    EXPECT_EQ(QByteArray::fromStdString(requests[1].body), jpeg);
    EXPECT_EQ(bodyOf(requests[2]),
              (json{{"displayName", "Zoé"}, {"messageStyles", json::array()}, {"shareGender", false}}));
    EXPECT_EQ(requests[3].method, "PATCH");
    EXPECT_EQ(bodyOf(requests[3]), (json{{"temporaryUntil", 9}}));
}

TEST_F(FriendsClientTest, FocusStatusDropsTheCarPlayValueOnlyAfterARefusal)
{
    // The 400 makes the client try again, and the 204 ends it. The second body lacks carPlay, so a
    // relay that refuses that key can still store the focus.
    relay.on("PATCH", "/v1/focus-status", inTurn({TestRelay::respond(400), TestRelay::respond(204)}));
    runTask(client().updateFocusStatus(true, false));
    auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(bodyOf(requests[0]), (json{{"focused", true}, {"carPlay", false}}));
    EXPECT_EQ(bodyOf(requests[1]), (json{{"focused", true}}));

    // A second relay is needed because the first one's turn has moved on to the 204. With no
    // carPlay value there is nothing left to drop, so the 400 is reported after one request.
    TestRelay other;
    other.on("PATCH", "/v1/focus-status", TestRelay::respond(400));
    const auto error =
        messagingErrorOf(FriendsClient(configuration(other.address())).updateFocusStatus(false, std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isRelayStatus(400));
    EXPECT_EQ(other.requests().size(), 1u);
}

TEST_F(FriendsClientTest, FocusSharingNamesThePeer)
{
    Targets targets;
    relay.on("PUT", "/v1/focus-status", targets.recording(TestRelay::respond(204)));
    relay.on("DELETE", "/v1/focus-status", targets.recording(TestRelay::respond(204)));
    // The flag chooses the method, PUT to share and DELETE to stop; the peer goes in the query and
    // there is no body.
    runTask(client().shareFocus(peer, true));
    runTask(client().shareFocus(peer, false));
    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(targets.seen[1], "/v1/focus-status?peer=" + peerText);
    EXPECT_EQ(requests[0].header("Content-Type"), "");
}

TEST_F(FriendsClientTest, AClientReportIsReducedStepByStepWhileRefusedWith400)
{
    // Refuses every attempt, so all the reductions are made and the last 400 reaches the caller.
    relay.on("PUT", "/v1/profile", TestRelay::respond(400));
    ProfileClient full{QStringLiteral("1.4"),
                       QStringLiteral("Mac"),
                       QStringLiteral("Debian"),
                       QStringLiteral("12"),
                       QStringLiteral("Firefox"),
                       QStringLiteral("ThinkPad"),
                       ProfileClient::DefaultBrowser{QStringLiteral("Firefox"), std::nullopt, 5},
                       77};
    const auto error = messagingErrorOf(client().reportClient(full));
    ASSERT_TRUE(error && error->isRelayStatus(400));
    auto requests = relay.requests();
    // Three attempts: the full report, then without defaultBrowser, then without hardwareModel
    // too. The reduction is cumulative, and the browser name is still there in the last body.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(bodyOf(requests[0])["lastClient"].contains("defaultBrowser"));
    EXPECT_EQ(bodyOf(requests[1])["lastClient"], (json{{"version", "1.4"},
                                                       {"device", "Mac"},
                                                       {"system", "Debian"},
                                                       {"systemVersion", "12"},
                                                       {"browser", "Firefox"},
                                                       {"hardwareModel", "ThinkPad"}}));
    EXPECT_EQ(bodyOf(requests[2])["lastClient"], (json{{"version", "1.4"},
                                                       {"device", "Mac"},
                                                       {"system", "Debian"},
                                                       {"systemVersion", "12"},
                                                       {"browser", "Firefox"}}));

    relay.clearRecords();
    // With neither of the two removable fields set there is no smaller report to try, so one
    // refusal is final.
    EXPECT_TRUE(messagingErrorOf(client().reportClient(ProfileClient{QStringLiteral("1.4"), QStringLiteral("Mac")})));
    EXPECT_EQ(relay.requests().size(), 1u);

    relay.clearRecords();
    ProfileClient onlyModel{QStringLiteral("1.4"), QStringLiteral("Mac")};
    // Just one removable field: the step for the default browser is skipped, since it would send
    // the same report again, and two requests remain instead of three.
    onlyModel.hardwareModel = QStringLiteral("ThinkPad");
    EXPECT_TRUE(messagingErrorOf(client().reportClient(onlyModel)));
    EXPECT_EQ(relay.requests().size(), 2u);
}

TEST_F(FriendsClientTest, AClientReportStopsAtAnyOtherFailureOrTheFirstSuccess)
{
    // The second attempt succeeds, so hardwareModel is still in the report that was taken and no
    // third request follows.
    relay.on("PUT", "/v1/profile",
             inTurn({TestRelay::respond(400), TestRelay::respondJson(200, R"({"pseudo":"zoe"})")}));
    ProfileClient full{QStringLiteral("1.4"), QStringLiteral("Mac")};
    full.hardwareModel = QStringLiteral("ThinkPad");
    full.defaultBrowser = ProfileClient::DefaultBrowser{QStringLiteral("Firefox"), std::nullopt, 5};
    EXPECT_EQ(runTask(client().reportClient(full)).pseudo, QStringLiteral("zoe"));
    EXPECT_EQ(relay.requests().size(), 2u);

    TestRelay other;
    // Only a 400 leads to a smaller report. A 500 is passed on at once, even though this report
    // could be reduced twice.
    other.on("PUT", "/v1/profile", TestRelay::respond(500));
    const auto error = messagingErrorOf(FriendsClient(configuration(other.address())).reportClient(full));
    ASSERT_TRUE(error && error->isRelayStatus(500));
    EXPECT_EQ(other.requests().size(), 1u);
}

TEST_F(FriendsClientTest, RegistrationSavesWhatTheRelayDidNotTake)
{
    const QByteArray jpeg("\xff\xd8\xff", 3);
    // Each row gives the answers to the register command, the optional name and avatar, and the
    // requests that must follow. When the answer shows "zoe" where "Zoé" was asked for, a profile
    // write adds the name. When the command with an avatar gets a 400, it is sent again without it
    // and the picture is uploaded separately. A 400 without an avatar has no such second try and
    // is reported.
    const struct {
        const char* why;
        std::vector<TestRelay::Handler> commandAnswers;
        std::optional<QString> displayName;
        std::optional<QByteArray> avatar;
        std::vector<std::string> expectedRequests; // method and path of each request
        std::optional<Case> error;
    } cases[] = {
        {"everything taken at once",
         {TestRelay::respondJson(200, R"({"pseudo":"zoe","displayName":"Zoé","avatarSaved":true})")},
         QStringLiteral("Zoé"),
         jpeg,
         {"POST /v1/friends"},
         std::nullopt},
        {"avatar refused inside the command",
         {TestRelay::respond(400), TestRelay::respondJson(200, R"({"pseudo":"zoe","displayName":"Zoé"})")},
         QStringLiteral("Zoé"),
         jpeg,
         {"POST /v1/friends", "POST /v1/friends", "PUT /v1/profile"},
         std::nullopt},
        {"display name not kept",
         {TestRelay::respondJson(200, R"({"pseudo":"zoe","displayName":"zoe"})")},
         QStringLiteral("Zoé"),
         std::nullopt,
         {"POST /v1/friends", "PUT /v1/profile"},
         std::nullopt},
        {"pseudonym taken",
         {TestRelay::respond(409)},
         std::nullopt,
         std::nullopt,
         {"POST /v1/friends"},
         Case::pseudoUnavailable},
        {"pseudonym refused by the rule",
         {TestRelay::respond(422)},
         std::nullopt,
         std::nullopt,
         {"POST /v1/friends"},
         Case::relayStatus},
        {"400 without an avatar",
         {TestRelay::respond(400)},
         std::nullopt,
         std::nullopt,
         {"POST /v1/friends"},
         Case::relayStatus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A relay for each row, so the turn of the answers and the list of requests both start
        // from nothing.
        TestRelay server;
        server.on("POST", "/v1/friends", inTurn(c.commandAnswers));
        server.on("PUT", "/v1/profile", TestRelay::respondJson(200, "{}"));
        const FriendsClient registering(configuration(server.address()));
        std::optional<Case> error;
        try {
            // Sends "Zoe" and expects "zoe", the spelling in the relay's answer. In the rows that
            // fail, the exception leaves this line before anything is compared.
            EXPECT_EQ(runTask(registering.registerPseudo(QStringLiteral("Zoe"), QStringLiteral("a2V5"),
                                                         {.displayName = c.displayName, .avatar = c.avatar})),
                      QStringLiteral("zoe"));
        } catch (const MessagingError& e) {
            error = e.errorCase();
        }
        // Also catches a row that should fail but went through, since the error is then empty.
        EXPECT_EQ(error, c.error);
        std::vector<std::string> seen;
        for (const auto& r : server.requests())
            seen.push_back(r.method + " " + r.path);
        EXPECT_EQ(seen, c.expectedRequests);
        const auto requests = server.requests();
        const json first = bodyOf(requests[0]);
        EXPECT_EQ(first["action"], "register");
        EXPECT_EQ(first["deviceID"], device.toStdString());
        EXPECT_EQ(first["pseudo"], "Zoe");
        EXPECT_EQ(first.contains("avatar"), c.avatar.has_value());
        // A second command only follows a refused avatar, so it must no longer carry one.
        if (requests.size() > 1 && requests[1].path == "/v1/friends") {
            EXPECT_FALSE(bodyOf(requests[1]).contains("avatar"));
        }
        // The picture is uploaded to the same path with the same method, so the content type is
        // what tells a name update apart from it.
        if (c.displayName && requests.back().path == "/v1/profile" &&
            requests.back().header("Content-Type") == "application/json") {
            EXPECT_EQ(bodyOf(requests.back()), (json{{"displayName", "Zoé"}}));
        }
    }
}

TEST_F(FriendsClientTest, ARegistrationWhoseLaterStepConflictsReportsTheTakenPseudonym)
{
    // The answer has no displayName, so the name counts as not kept and a profile write follows.
    // Its 409 is reported in the same way as a 409 from the command itself.
    relay.on("POST", "/v1/friends", TestRelay::respondJson(200, R"({"pseudo":"zoe"})"));
    relay.on("PUT", "/v1/profile", TestRelay::respond(409));
    const auto error = messagingErrorOf(
        client().registerPseudo(QStringLiteral("zoe"), QStringLiteral("a2V5"), {.displayName = QStringLiteral("Zoé")}));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(Case::pseudoUnavailable));
    EXPECT_EQ(error->description(), QStringLiteral("Ce pseudo n’est pas disponible."));
}

TEST_F(FriendsClientTest, ConversationDevicesAreListedNamedAndThisDeviceLeftOut)
{
    Targets targets;
    // One entry lacks the client and the other the platform, and both are still decoded and
    // returned.
    relay.on("GET", "/v1/conversation-devices",
             targets.recording(
                 TestRelay::respondJson(200, R"([{"platform":"web"},{"client":{"version":"1","device":"Mac"}}])")));
    const auto devices = runTask(client().conversationDevices(peer, group));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(targets.seen[0],
              "/v1/conversation-devices?peer=" + peerText + "&group=11111111-2222-3333-4444-555555555555");
    runTask(client().conversationDevices(peer, std::nullopt));
    EXPECT_EQ(targets.seen[1], "/v1/conversation-devices?peer=" + peerText);

    using Device = FriendsClient::ConversationDevice;
    ProfileClient mac{QStringLiteral("1.4"), QStringLiteral("Mac")};
    ProfileClient withModel = mac;
    withModel.hardwareModel = QStringLiteral("MacBookPro18,3");
    // The web platform wins over the client's device, so the first row gives "Navigateur" and not
    // "Mac". Elsewhere the client's device comes first, with the model after it if there is one,
    // and the platform only serves when there is no client. With neither, the label is "Appareil".
    const struct {
        Device device;
        const char* label;
    } labels[] = {
        {{QStringLiteral("web"), mac}, "Navigateur"},
        {{QStringLiteral("ios"), std::nullopt}, "iPhone ou iPad"},
        {{QStringLiteral("mac"), std::nullopt}, "Mac"},
        {{std::nullopt, std::nullopt}, "Appareil"},
        {{QStringLiteral("mac"), withModel}, "Mac · MacBookPro18,3"},
        {{QStringLiteral("ios"), mac}, "Mac"},
    };
    for (const auto& l : labels)
        EXPECT_EQ(l.device.label(), QString::fromUtf8(l.label));
}

TEST(ConversationDevices, OnlyTheFirstEntryMatchingThisDevicesReportIsRemoved)
{
    using Device = FriendsClient::ConversationDevice;
    ProfileClient own{QStringLiteral("1.4"), QStringLiteral("Mac"), QStringLiteral("Debian"), QStringLiteral("12")};
    own.reportedAt = 500;
    own.defaultBrowser = ProfileClient::DefaultBrowser{QStringLiteral("Firefox"), QStringLiteral("128"), 7};
    // Differs from the own report only in its model, which must not prevent a match.
    ProfileClient sameButModel = own;
    sameButModel.hardwareModel = QStringLiteral("autre");
    ProfileClient otherTime = own;
    otherTime.reportedAt = 501;
    ProfileClient otherBrowserCheck = own;
    otherBrowserCheck.defaultBrowser->checkedAt = 8;
    // These two differ from the own report in one time each, reportedAt or checkedAt, and either
    // difference is enough to keep the entry.
    const Device other{QStringLiteral("mac"), otherTime};
    const Device stale{QStringLiteral("mac"), otherBrowserCheck};
    const Device mine{QStringLiteral("mac"), sameButModel};

    // Of the two equal entries only the first goes and the rest keep their order: another device
    // could have sent the same report, so one call removes one entry at most.
    EXPECT_EQ(Device::removingOwnDevice({other, mine, stale, mine}, own), (std::vector<Device>{other, stale, mine}));
    ProfileClient unreported = own;
    // A report time of 0 does not match the entry's 500, so the list comes back whole.
    unreported.reportedAt = 0;
    EXPECT_EQ(Device::removingOwnDevice({mine}, unreported), (std::vector<Device>{mine}));
    // A browser report only matches an entry of the web platform.
    ProfileClient browser = own;
    browser.browser = QStringLiteral("Firefox");
    EXPECT_EQ(Device::removingOwnDevice({mine}, browser), (std::vector<Device>{mine}));
    // The entry names no browser while the report says Firefox, and it is still removed: the
    // platform decides here, not the browser's name.
    EXPECT_TRUE(Device::removingOwnDevice({Device{QStringLiteral("web"), own}}, browser).empty());
}
