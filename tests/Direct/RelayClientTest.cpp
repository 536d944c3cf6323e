/*
 * Checks the relay client of a direct conversation: what it refuses at construction, which
 * requests it sends and how it reads the answers. The fixture joins a TestRelay, a manual clock
 * and two devices, and client() builds a client from a to b. Tests run a call with runTask and
 * then look at the requests the relay recorded, or build a request without sending it when the
 * order of its headers or query items matters. A send takes one of three paths: a plain post, a
 * probe followed by a post, or a single request to the scheduled messages.
 */
#include "ParlumeCore/Direct/RelayClient.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <atomic>
#include <functional>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

using Query = std::multimap<std::string, std::string>;

class RelayClientTest : public ::testing::Test {
protected:
    RelayConfiguration configuration() const { return a.configurationWith(b, relay.address()); }
    // Builds a new client per call. The relay and the clock are shared, so requests from several
    // calls are recorded together.
    RelayClient client() const { return RelayClient(configuration(), clock); }

    // Answers the posts of "v1/messages" with these statuses, one after the other (then 201).
    void answerPosts(std::vector<int> statuses)
    {
        // The counter sits behind a shared pointer because the handler is a copyable function and
        // an atomic cannot be copied; all copies must count together. With {503} the first post
        // gets 503 and the second 201. With an empty list each post gets 201.
        relay.on(
            "POST", "/v1/messages",
            [statuses, count = std::make_shared<std::atomic<std::size_t>>(0)](const HttpRequest&, HttpResponse& res) {
                const auto n = (*count)++;
                res.status = n < statuses.size() ? statuses[n] : 201;
                res.set_content("{}", "application/json");
            });
    }

    // Keeps the order of arrival. The path is recorded without the query, so compare with the bare
    // path.
    std::vector<TestRelay::RecordedRequest> requestsTo(const std::string& path) const
    {
        std::vector<TestRelay::RecordedRequest> out;
        for (const auto& r : relay.requests()) {
            if (r.path == path) out.push_back(r);
        }
        return out;
    }

    // Returns the names in URL order. A Query is a multimap sorted by name, so it cannot show the
    // order in which items were added.
    static QStringList queryNames(const QUrl& url)
    {
        QStringList names;
        for (const auto& [name, value] : QUrlQuery(url).queryItems())
            names << name;
        return names;
    }

    TestRelay relay;
    // Mutable because client() is const and yet hands out the clock, on which the client sleeps
    // and which the test moves.
    mutable ManualClock clock;
    const TestDevice a = alice();
    const TestDevice b = bob();
    // Depends on b and must stay declared after it.
    const std::string peerText = uuidText(b.id).toStdString();
};

} // namespace

// The table breaks one thing at a time, except for its first case. There token and key are both
// wrong, and the configuration error must win over the key error.
TEST_F(RelayClientTest, ConstructionChecksTheConnectionFirstThenThePeer)
{
    struct Case {
        const char* what;
        std::function<void(RelayConfiguration&)> change;
        MessagingError::Case expected;
    };
    const QString keyText = b.identity.publicKeyText();
    // The raw 32 bytes of the peer's key. The cases with 31 and 33 bytes come from it and are
    // valid base64, so the length alone is wrong.
    const QByteArray key = QByteArray::fromBase64(keyText.toLatin1());
    const std::vector<Case> cases = {
        {"bad token, bad key too",
         [](auto& c) {
             c.token = QStringLiteral("court");
             c.peerKey = QStringLiteral("x");
         },
         MessagingError::Case::invalidConfiguration},
        {"bad address", [](auto& c) { c.address = QStringLiteral("http://relais.example.org"); },
         MessagingError::Case::invalidServer},
        {"peer not a UUID", [](auto& c) { c.peerID = QStringLiteral("pair"); },
         MessagingError::Case::invalidConfiguration},
        {"peer is this device in upper case", [](auto& c) { c.peerID = c.deviceID.toUpper(); },
         MessagingError::Case::invalidConfiguration},
        {"key of 31 bytes", [&](auto& c) { c.peerKey = QString::fromLatin1(key.left(31).toBase64()); },
         MessagingError::Case::invalidPublicKey},
        {"key of 33 bytes", [&](auto& c) { c.peerKey = QString::fromLatin1((key + 'x').toBase64()); },
         MessagingError::Case::invalidPublicKey},
        {"key in the URL-safe alphabet",
         [](auto& c) {
             // Three bytes of 0xFB encode to the values 62, 63, 47 and 59, which the URL-safe
             // alphabet writes as "-_v7" and the standard one as "+/v7". The length is right here,
             // so the alphabet is what gets refused.
             c.peerKey = QString::fromLatin1(QByteArray(32, '\xFB').toBase64(QByteArray::Base64UrlEncoding));
         },
         MessagingError::Case::invalidPublicKey},
        {"key with a line break", [&](auto& c) { c.peerKey = keyText.left(20) + QLatin1Char('\n') + keyText.mid(20); },
         MessagingError::Case::invalidPublicKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto changed = configuration();
        c.change(changed);
        // The error must come out of the constructor itself, before any request is made.
        expectMessagingError(c.expected, [&] { RelayClient client(changed); });
    }

    // Lower case is accepted, and the endpoints below carry the peer in the form that uuidText
    // gives.
    auto lowerCase = configuration();
    lowerCase.peerID = lowerCase.peerID.toLower();
    const RelayClient built(lowerCase);
    EXPECT_EQ(built.door.device(), a.id);
    EXPECT_EQ(built.peer, b.id);
    EXPECT_EQ(built.peerKey, keyText);
    EXPECT_EQ(built.door.request(QUrl()).header("Authorization"), "Bearer " + a.token.toUtf8());
    const QString base = relay.address();
    // The endpoints for messages and for the thread poll carry no peer: the post goes without one,
    // and the reading requests add it in front of their cursors. The scoped endpoints below
    // already end with it.
    EXPECT_EQ(built.endpoint.toString(), base + QStringLiteral("/v1/messages"));
    EXPECT_EQ(built.threadEndpoint.toString(), base + QStringLiteral("/v1/thread-poll"));
    const QString peerItem = QStringLiteral("?peer=") + QString::fromStdString(peerText);
    const std::vector<std::pair<QUrl, const char*>> scoped = {
        {built.scheduled.endpoint, "/v1/scheduled-messages"},
        {built.conversationEndpoint, "/v1/conversation"},
        {built.attachmentsEndpoint, "/v1/attachments"},
        {built.receiptEndpoint, "/v1/receipt"},
        {built.readEndpoint, "/v1/read-receipt"},
        {built.validityEndpoint, "/v1/message-validity"},
        {built.changesEndpoint, "/v1/message-changes"},
        {built.missedCallsEndpoint, "/v1/missed-calls"},
    };
    for (const auto& [url, path] : scoped)
        EXPECT_EQ(url.toString(), base + QLatin1String(path) + peerItem);
    // Scheduled messages must go through an equal door, with the same device, token and address,
    // or they would be sent under other credentials.
    EXPECT_EQ(built.scheduled.door, built.door);
}

// Without lifetime, reply or date the client does not ask the relay first, so a plain text costs a
// single request.
TEST_F(RelayClientTest, APlainTextIsOnePostWithItsHeadersAndNoProbe)
{
    answerPosts({});
    const MessageEnvelope envelope = a.text(b, QStringLiteral("Salut"));
    runTask(client().send(envelope));

    ASSERT_EQ(relay.requests().size(), 1u);
    const auto post = relay.requests().front();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/v1/messages");
    // No peer in the query, unlike the scoped endpoints.
    EXPECT_TRUE(post.query.empty());
    EXPECT_EQ(post.header("X-Parlume-Expiring"), "1");
    // An empty string stands for a header that was not sent.
    EXPECT_EQ(post.header("X-Parlume-Lifetime"), "");
    EXPECT_EQ(post.header("X-ZelvoChat-Wizz"), "");
    EXPECT_EQ(parseJson(QByteArray::fromStdString(post.body)), Codec<MessageEnvelope>::encode(envelope));

    // The header order the relay is promised.
    const auto request = client().postRequest(envelope, MessageLifetime::oneDay, true);
    // Order is read from the built request, since the recorded one is looked up by name. Lifetime
    // and wizz are both set so that all five headers are present.
    QList<QByteArray> names;
    for (const auto& header : request.headers)
        names << header.first;
    EXPECT_EQ(names, (QList<QByteArray>{"Authorization", "Content-Type", "X-Parlume-Expiring", "X-Parlume-Lifetime",
                                        "X-ZelvoChat-Wizz"}));
    EXPECT_EQ(request.header("Authorization"), "Bearer " + a.token.toUtf8());
    // One day in seconds, 24 times 3600.
    EXPECT_EQ(request.header("X-Parlume-Lifetime"), "86400");
    EXPECT_EQ(request.timeout, 10s);
}

// A lifetime or a reply needs a relay that knows message changes, so the client asks that endpoint
// first and posts only if it answers well.
TEST_F(RelayClientTest, ALifetimeOrAReplyProbesTheRelayFirst)
{
    struct Case {
        const char* what;
        std::optional<MessageLifetime> lifetime;
        bool reply;
        int probeStatus;
        std::string lifetimeHeader; // of the post; empty: none
    };
    // A permanent lifetime is sent as "0", which differs from no lifetime and no header. The reply
    // without lifetime still probes, though its post looks like that of a plain text.
    const std::vector<Case> cases = {
        {"permanent", MessageLifetime::permanent, false, 200, "0"},
        {"one hour reply", MessageLifetime::oneHour, true, 200, "3600"},
        {"reply without lifetime", std::nullopt, true, 200, ""},
        {"probe refused", MessageLifetime::oneMinute, false, 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestRelay caseRelay;
        caseRelay.on("GET", "/v1/message-changes", TestRelay::respond(c.probeStatus, "[]"));
        caseRelay.on("POST", "/v1/messages", TestRelay::respond(201, "{}"));
        MessageEnvelope::TextOptions options;
        if (c.reply) options.replyTo = QUuid::createUuid();
        const auto envelope = a.text(b, QStringLiteral("Réponse"), options);
        auto send = [&] {
            runTask(RelayClient(a.configurationWith(b, caseRelay.address())).send(envelope, {.lifetime = c.lifetime}));
        };

        // The refusal of the probe becomes the error of the send, with its status. The message
        // must not be posted first and checked afterwards.
        if (c.probeStatus != 200) {
            expectRelayStatus(c.probeStatus, send);
            ASSERT_EQ(caseRelay.requests().size(), 1u); // nothing posted
            continue;
        }
        send();
        const auto requests = caseRelay.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].path, "/v1/message-changes");
        // The largest signed 64-bit number: no sequence can lie after it, so the probe tests the
        // endpoint without fetching any changes.
        EXPECT_EQ(requests[0].query, (Query{{"peer", peerText}, {"after", "9223372036854775807"}}));
        EXPECT_EQ(requests[1].path, "/v1/messages");
        EXPECT_EQ(requests[1].header("X-Parlume-Lifetime"), c.lifetimeHeader);
    }
}

TEST_F(RelayClientTest, ARetryablePostFailureIsResentOnceAfter350Milliseconds)
{
    // Which failures are resent, the pause and a cancellation during it belong to the door and are
    // tested with it; here the post takes the door's resend, on the client's clock.
    answerPosts({503});
    // A client made for this one call: the send must not need it once started.
    Started<void> send(RelayClient(configuration(), clock).send(a.text(b, QStringLiteral("Encore"))));
    // Wait until the send sleeps before moving the clock. Moved earlier, the clock would wake
    // nobody, and the pause would then be counted from the later time and never end.
    ASSERT_TRUE(processEventsUntil([&] { return clock.pendingSleepers() == 1; }));
    EXPECT_EQ(clock.nextDeadline(), clock.now() + 350ms);
    // Exactly the pause. The second post gets 201, because answerPosts has run out of statuses.
    clock.advance(350ms);
    send.finish();
    EXPECT_EQ(requestsTo("/v1/messages").size(), 2u);
}

TEST_F(RelayClientTest, SilentAndWizzChangeOnlyTheBodyAndHeader)
{
    answerPosts({});
    MessageEnvelope::TextOptions options;
    // The send date gives the envelope a voice notification. The assertion below makes sure of it,
    // or the later check that the body lacks one would prove nothing.
    options.sendDate = QDateTime::currentDateTimeUtc();
    const auto envelope = a.text(b, QStringLiteral("Chut"), options);
    ASSERT_TRUE(envelope.voiceNotification.has_value());

    // Silent adds a flag to the body and removes the voice notification from it. Wizz is carried
    // by a header alone.
    runTask(client().send(envelope, {.wizz = true, .silent = true}));
    const auto post = relay.requests().at(0);
    const Json body = parseJson(QByteArray::fromStdString(post.body));
    EXPECT_EQ(body["silent"], true);
    EXPECT_FALSE(body.contains("voiceNotification"));
    // The sealed message must be the one in the envelope: a silent send changes what surrounds it
    // and does not seal it again.
    EXPECT_EQ(body["incoming"], Codec<SealedMessage>::encode(envelope.incoming));
    EXPECT_EQ(post.header("X-ZelvoChat-Wizz"), "1");
}

// This envelope is a reply and the first send has a lifetime, either of which would cause a probe
// on an immediate send. Exactly two requests for two sends show that a send date skips it.
TEST_F(RelayClientTest, AScheduledSendGoesToTheScheduledMessagesWithoutProbeOrPost)
{
    relay.on("POST", "/v1/scheduled-messages", TestRelay::respond(201, "{}"));
    const qint64 whole = 1'767'225'600;
    // Lies 900 milliseconds past a whole second. The relay gets whole seconds, cut and not
    // rounded: 1767225600.9 becomes 1767225600, not 1767225601.
    const QDateTime sendAt = QDateTime::fromMSecsSinceEpoch(whole * 1000 + 900, Qt::UTC);
    MessageEnvelope::TextOptions options;
    options.replyTo = QUuid::createUuid();
    const auto envelope = a.text(b, QStringLiteral("Demain"), options);

    runTask(client().send(envelope, {.lifetime = MessageLifetime::oneHour, .sendAt = sendAt, .wizz = true}));
    runTask(client().send(envelope, {.sendAt = sendAt}));

    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.path, "/v1/scheduled-messages");
        EXPECT_EQ(r.query, (Query{{"peer", peerText}}));
        // The first send asked for a wizz; on a scheduled message it is dropped without an error.
        EXPECT_EQ(r.header("X-ZelvoChat-Wizz"), "");
    }
    const Json first = parseJson(QByteArray::fromStdString(requests[0].body));
    EXPECT_EQ(first["id"], uuidText(envelope.id).toStdString());
    EXPECT_EQ(first["sendAt"], whole);
    // The lifetime travels in the body here, not in a header as with a post.
    EXPECT_EQ(first["seconds"], 3600);
    EXPECT_EQ(first["envelope"], Codec<MessageEnvelope>::encode(envelope));
    // No lifetime leaves the key out. A 0 would mean permanent.
    EXPECT_FALSE(parseJson(QByteArray::fromStdString(requests[1].body)).contains("seconds"));
}

// The peer and the five cursors come first in a fixed order, then the part that depends on the
// options.
TEST_F(RelayClientTest, TheThreadPollAsksForEveryCursorInOrder)
{
    struct Case {
        const char* what;
        std::optional<ConversationTimer> timer;
        bool wait;
        QStringList tail;
        QString lastValue;
    };
    // A poll either takes a snapshot or waits. The timer is sent only when waiting: the snapshot
    // has one hour set and yet ends with snapshot=1. A timer that is off still goes out as
    // seconds=0, while no timer sends no seconds, so the two must stay apart.
    const std::vector<Case> cases = {
        {"snapshot with a timer", ConversationTimer::oneHour, false, {QStringLiteral("snapshot")}, QStringLiteral("1")},
        {"wait with the timer off",
         ConversationTimer::off,
         true,
         {QStringLiteral("wait"), QStringLiteral("seconds")},
         QStringLiteral("0")},
        {"wait without a timer", std::nullopt, true, {QStringLiteral("wait")}, QStringLiteral("1")},
    };
    // All different, so two swapped cursors would be noticed. The last one, 4 for the visits, is
    // missing from the query and goes in a header.
    const ThreadCursors cursors{5, 6, 7, 8, 9, 4};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto request = client().threadPageRequest(cursors, {.timer = c.timer, .wait = c.wait});
        EXPECT_EQ(queryNames(request.url),
                  QStringList({QStringLiteral("peer"), QStringLiteral("after"), QStringLiteral("changes"),
                               QStringLiteral("extras"), QStringLiteral("delivered"), QStringLiteral("read")}) +
                      c.tail);
        EXPECT_EQ(QUrlQuery(request.url).queryItems().last().second, c.lastValue);
        // Holds for snapshots as well as for waiting polls.
        EXPECT_EQ(request.timeout, 33s);
    }

    // All eight keys are present because a thread page missing one does not decode.
    relay.on("GET", "/v1/thread-poll",
             TestRelay::respondJson(200, R"({"messages":[],"hippieVisits":[],"changes":[],"extras":[],)"
                                         R"("delivered":[],"read":[],"seconds":86400,"missedCalls":[]})"));
    // Wait is not set and therefore false, so the timer of one day is missing from the query. The
    // one day checked below comes from the relay's answer of 86400.
    const auto page = runTask(
        client().threadPage({.messages = 5, .changes = 6, .extras = 7, .delivered = 8, .read = 9, .hippieVisits = 4},
                            {.timer = ConversationTimer::oneDay}));
    EXPECT_EQ(page.seconds, ConversationTimer::oneDay);
    const auto poll = relay.requests().at(0);
    EXPECT_EQ(poll.query, (Query{{"peer", peerText},
                                 {"after", "5"},
                                 {"changes", "6"},
                                 {"extras", "7"},
                                 {"delivered", "8"},
                                 {"read", "9"},
                                 {"snapshot", "1"}}));
    EXPECT_EQ(poll.header("X-Zelvochat-Sticker-Placement"), "1");
    EXPECT_EQ(poll.header("X-Parlume-Expiring"), "1");
    EXPECT_EQ(poll.header("X-Parlume-Zavidi-After"), "4");
}

// Calls page, messages and changes in that order; the checks further down rely on it when they
// index the recorded requests.
TEST_F(RelayClientTest, PagesMessagesAndChangesReadTheirOwnForms)
{
    const Json stored{{"sequence", 3}, {"envelope", Codec<MessageEnvelope>::encode(a.text(b, QStringLiteral("x")))}};
    // Answering by header ties the two shapes together: a client that asked for visits by mistake
    // would get an object where it expects messages alone.
    relay.on("GET", "/v1/messages", [stored](const HttpRequest& req, HttpResponse& res) {
        // An object with visits for a caller that asks for them, the bare array otherwise.
        const Json body =
            req.has_header("X-Parlume-Zavidi-After")
                ? Json{{"messages", Json::array({stored})},
                       {"hippieVisits", Json::array({Json{{"sequence", 2}, {"phrase", "p"}, {"sentAt", 1}}})}}
                : Json::array({stored});
        res.set_content(body.dump(), "application/json");
    });
    relay.on("GET", "/v1/message-changes",
             TestRelay::respondJson(200, R"([{"sequence":1,"id":")" + uuidText(b.id).toStdString() + R"("}])"));

    // The first number is the message cursor and goes in the query, the second is the visit cursor
    // and goes in a header.
    const auto page = runTask(client().page(2, 1));
    EXPECT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.hippieVisits.size(), 1u);
    EXPECT_EQ(runTask(client().messages(2)).size(), 1u);
    EXPECT_EQ(runTask(client().changes(0)).at(0).id, b.id);

    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].query, (Query{{"peer", peerText}, {"after", "2"}}));
    EXPECT_EQ(requests[0].header("X-Parlume-Zavidi-After"), "1");
    EXPECT_EQ(requests[0].header("X-Parlume-Expiring"), "1");
    // Without this header the relay answers with the bare array, which messages() must be able to
    // read.
    EXPECT_EQ(requests[1].header("X-Parlume-Zavidi-After"), "");
    EXPECT_EQ(requests[1].header("X-Parlume-Expiring"), "1");
    EXPECT_EQ(requests[2].query, (Query{{"peer", peerText}, {"after", "0"}}));
    // Unlike the two message requests, the one for changes does not announce support for expiring
    // messages.
    EXPECT_EQ(requests[2].header("X-Parlume-Expiring"), "");
    // Checked on the URL because the multimap comparison above would accept the items in either
    // order.
    EXPECT_EQ(queryNames(client().pageRequest(2, 1).url),
              QStringList({QStringLiteral("peer"), QStringLiteral("after")}));
    EXPECT_EQ(queryNames(client().changesRequest(0).url),
              QStringList({QStringLiteral("peer"), QStringLiteral("after")}));
}

TEST_F(RelayClientTest, ChangingAMessageAndTheTimerSendTheirBodies)
{
    relay.on("POST", "/v1/message-changes", TestRelay::respond(200, "{}"));
    // The timer returned to the caller is read from this answer, so the handler sends the body
    // back.
    relay.on("PUT", "/v1/conversation", [](const HttpRequest& req, HttpResponse& res) {
        res.set_content(req.body, "application/json"); // the relay confirms what it was given
    });
    const QUuid id = QUuid::createUuid();
    // No lifetime means delete. The next call keeps the message and makes it permanent, written as
    // seconds 0.
    runTask(client().changeMessage(id));
    runTask(client().changeMessage(id, MessageLifetime::permanent));
    EXPECT_EQ(runTask(client().setConversationTimer(ConversationTimer::oneWeek)), ConversationTimer::oneWeek);

    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string idText = uuidText(id).toStdString();
    EXPECT_EQ(Json::parse(requests[0].body), (Json{{"id", idText}, {"delete", true}}));
    EXPECT_EQ(Json::parse(requests[1].body), (Json{{"id", idText}, {"delete", false}, {"seconds", 0}}));
    EXPECT_EQ(requests[0].query, (Query{{"peer", peerText}}));
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[2].method, "PUT");
    EXPECT_EQ(Json::parse(requests[2].body), (Json{{"seconds", 604800}}));

    TestRelay badTimer;
    badTimer.on("GET", "/v1/conversation", TestRelay::respondJson(200, R"({"seconds":7200})"));
    // Reading the timer is as strict as a thread page: a number that is no timer value throws
    // instead of falling back to off.
    EXPECT_THROW(runTask(RelayClient(a.configurationWith(b, badTimer.address())).conversationTimer()), DecodingError);
}

// Both calls get the same 405. unavailableMessagesIn returns an empty optional, so its caller can
// see that the relay does not know the query, while unavailableMessages returns an empty set,
// which looks the same as nothing gone.
TEST_F(RelayClientTest, TheValidityQueryOfTheClientTellsAMissingEndpointFromNothingGone)
{
    relay.on("POST", "/v1/message-validity", TestRelay::respond(405, "{}"));
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(runTask(client().unavailableMessagesIn({id})), std::nullopt);
    EXPECT_EQ(runTask(client().unavailableMessages({id})), QSet<QUuid>{});
    // The client supplies its own scoped endpoint, so the peer is in the query although the caller
    // passed only ids.
    EXPECT_EQ(relay.requests().at(0).query, (Query{{"peer", peerText}}));
}
