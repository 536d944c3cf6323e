// The assistant client: who gets one, what a question may be, and the short-lived token that is
// the only credential the outside service sees, over real HTTP (the relay) and TLS (the service).

#include <gtest/gtest.h>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Reports/LocalAssistantClient.h"
#include "relay/ReportRoutes.h"
#include "support/LoopbackWebServer.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/TestRelay.h"

#include <nlohmann/json.hpp>

using namespace parlume;
using namespace parlume::testing;
using parlume::relay::ReportRoutes;

namespace {

const std::string assistantKey = "a key the relay shares with the assistant service";

} // namespace

TEST(LocalAssistantClient, OnlyABareHttpsOriginOnTheDefaultRelayGivesAClient)
{
    const RelayConfiguration onDefault = alice().configuration(QStringLiteral("https://relais.example"));
    struct Case {
        const char* origin;
        bool client;
    };
    // A port or a lone closing slash is accepted. Another scheme, a path, a query, a fragment or a
    // user name is refused, as is text without a scheme. The relay's own origin is well formed but
    // refused too, because the assistant has to be a separate service.
    const Case cases[] = {
        {"https://assistant.example", true},
        {"https://assistant.example/", true},
        {"https://assistant.example:8443", true},
        {"http://assistant.example", false},
        {"https://assistant.example/v2", false},
        {"https://assistant.example?x=1", false},
        {"https://assistant.example#top", false},
        {"https://someone@assistant.example", false},
        {"https://relais.example", false},
        {"", false},
        {"assistant.example", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        const auto client = LocalAssistantClient::make(onDefault, QString::fromLatin1(c.origin),
                                                       QStringLiteral("https://relais.example"));
        EXPECT_EQ(client.has_value(), c.client);
        // Checked for each accepted origin, so the one with a closing slash must not lead to a
        // doubled slash in the path.
        if (client) EXPECT_EQ(client->endpoint().path(), QStringLiteral("/v1/assistant"));
    }
    // An account on another relay (the loopback one among them) gets none; nor does a broken
    // configuration.
    EXPECT_FALSE(LocalAssistantClient::make(alice().configuration(QStringLiteral("http://127.0.0.1:8765")),
                                            QStringLiteral("https://assistant.example"),
                                            QStringLiteral("https://relais.example")));
    // A copy of the configuration that worked above, with the token alone changed, so the refusal
    // can only come from the token.
    RelayConfiguration broken = onDefault;
    broken.token = QStringLiteral("short");
    EXPECT_FALSE(LocalAssistantClient::make(broken, QStringLiteral("https://assistant.example"),
                                            QStringLiteral("https://relais.example")));
}

TEST(LocalAssistantClient, TheServiceSeesOnlyTheRelaysShortLivedToken)
{
    Relay::Options options;
    options.assistantKey = assistantKey;
    TestRelay relay(options);
    const TestDevice a = alice();
    const RelayConfiguration config = a.configuration(relay.address());
    relay.addDevice(config);
    TrustedLoopbackService service;
    std::vector<LoopbackWebServer::Request> asked;
    // The service has a clock of its own, apart from the relay's. Moving it later makes a newly
    // issued token look expired to the service while the relay goes on as before.
    std::int64_t serviceNow = relay.now();
    service.server().serve("/v1/assistant", [&](const LoopbackWebServer::Request& request) {
        // Recorded before the token is checked, so asked also counts the requests that the service
        // refuses.
        asked.push_back(request);
        // "Bearer " is seven characters long. The prefix is tested first in the condition below,
        // so a header of another form is refused before its remainder is checked as a token.
        const std::string bearer = request.authorization.mid(7).toStdString();
        if (!request.authorization.startsWith("Bearer ") ||
            !ReportRoutes::checkAssistantToken(bearer, assistantKey, serviceNow))
            return LoopbackWebServer::Answer{401, R"({"error":"token"})", {}, {}};
        const nlohmann::json body = nlohmann::json::parse(request.body.toStdString());
        const std::string prompt = body.at("prompt").get<std::string>();
        // The answer repeats the prompt as the service received it, which lets the test see the
        // trimming. The extra "model" field must not disturb the client.
        return LoopbackWebServer::Answer{
            200,
            QByteArray::fromStdString(nlohmann::json{{"text", "Réponse à : " + prompt}, {"model", "x"}}.dump()),
            {},
            {}};
    });
    // The last argument names the default relay. Passing the test relay's own address makes it the
    // default here; with any other address, make would return nothing for this account.
    const auto client = LocalAssistantClient::make(config, service.origin(), relay.address());
    ASSERT_TRUE(client);

    // White space goes from both ends of the question, but the tab inside it stays.
    EXPECT_EQ(runTask(client->ask(QStringLiteral("  \n Quelle heure\test-il ?\n "))),
              QStringLiteral("Réponse à : Quelle heure\test-il ?"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].authorization.contains(config.token.toUtf8())) << "the account's token stays home";
    // In a raw string, \t is a backslash and a letter, which is how JSON writes the tab. Comparing
    // the whole body also shows that nothing but the prompt is sent in it.
    EXPECT_EQ(asked[0].body, R"({"prompt":"Quelle heure\test-il ?"})");
    // The token names the account, for ten minutes.
    const std::string bearer = asked[0].authorization.mid(7).toStdString();
    EXPECT_EQ(ReportRoutes::checkAssistantToken(bearer, assistantKey, relay.now()), a.id);
    // The end of the token's life is exclusive: it passes 599 seconds after issue and fails at
    // exactly 600.
    EXPECT_TRUE(ReportRoutes::checkAssistantToken(bearer, assistantKey, relay.now() + 599));
    EXPECT_FALSE(ReportRoutes::checkAssistantToken(bearer, assistantKey, relay.now() + 600));
    EXPECT_FALSE(ReportRoutes::checkAssistantToken(bearer, "another key", relay.now()));
    std::string flipped = bearer;
    // The replacement depends on the letter found there, so the token really changes whatever it
    // held. One altered character must be enough to make it fail.
    flipped[2] = flipped[2] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(ReportRoutes::checkAssistantToken(flipped, assistantKey, relay.now()));

    // The length of a question, in UTF-8 bytes once trimmed: nothing is sent past it.
    struct Case {
        QString prompt;
        bool sent;
    };
    // The limit is 2048 bytes, not characters. "é" takes two bytes, so 1024 of them just fit and
    // 1025 make 2050. The padded question has 2051 characters but 2048 once trimmed. One made of
    // white space alone becomes empty and is refused as well.
    const Case cases[] = {
        {QString(2048, u'a'), true},
        {QString(2049, u'a'), false},
        {QString(1024, u'é'), true},
        {QString(1025, u'é'), false},
        {QStringLiteral("  ") + QString(2048, u'a') + QStringLiteral("\n"), true},
        {QStringLiteral(" \t\n "), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt.size());
        // Counting the requests before and after shows where a refusal happens: an invalid
        // question must not reach the service at all.
        const std::size_t before = asked.size();
        if (c.sent) {
            EXPECT_NO_THROW(runTask(client->ask(c.prompt)));
        } else {
            expectMessagingError(MessagingError::Case::invalidMessage, [&] { runTask(client->ask(c.prompt)); });
        }
        EXPECT_EQ(asked.size(), before + (c.sent ? 1 : 0));
    }

    // A service that no longer takes the token (it expired on the way): its refusal comes back.
    serviceNow += 3600;
    expectRelayStatus(401, [&] { runTask(client->ask(QStringLiteral("Encore ?"))); });
}

TEST(LocalAssistantClient, ARelayWithoutAnAssistantOrAServiceOutOfShapeFails)
{
    TestRelay relay;
    const TestDevice a = alice();
    relay.addDevice(a.configuration(relay.address()));
    TrustedLoopbackService service;
    service.server().serve("/v1/assistant", LoopbackWebServer::Answer{200, R"({"text":""})", {}, {}});
    // The client can be made even though this relay has no key. That is discovered when a question
    // is asked.
    const auto client = LocalAssistantClient::make(a.configuration(relay.address()), service.origin(), relay.address());
    ASSERT_TRUE(client);
    // No key on the relay: no token, and nothing reaches the service.
    expectRelayStatus(404, [&] { runTask(client->ask(QStringLiteral("Bonjour"))); });
    // The token is requested from the relay before the service is contacted, so the relay's 404
    // ends the call there. The service was ready to answer, which makes its empty list meaningful.
    EXPECT_TRUE(service.server().requested().isEmpty());
}

TEST(LocalAssistantClient, TheAnswerIsTakenAsItComes)
{
    Relay::Options options;
    options.assistantKey = assistantKey;
    TestRelay relay(options);
    const TestDevice a = alice();
    relay.addDevice(a.configuration(relay.address()));
    TrustedLoopbackService service;
    // The handler reads this variable at each request, so setting it before a question chooses the
    // next answer. The token is not checked here, as the test is about the reply.
    QByteArray reply;
    service.server().serve("/v1/assistant", [&](const LoopbackWebServer::Request&) {
        return LoopbackWebServer::Answer{200, reply, {}, {}};
    });
    const auto client = LocalAssistantClient::make(a.configuration(relay.address()), service.origin(), relay.address());
    ASSERT_TRUE(client);
    // An empty text is a valid answer, not an error. QString() compares equal to an empty string.
    reply = R"({"text":""})";
    EXPECT_EQ(runTask(client->ask(QStringLiteral("?"))), QString());
    // Unlike the question, the answer is not trimmed: its outer spaces are kept.
    reply = R"({"text":"  espacé  "})";
    EXPECT_EQ(runTask(client->ask(QStringLiteral("?"))), QStringLiteral("  espacé  "));
    // The reply must be an object with a "text" that is a string. A missing field, a number and an
    // array each end in a DecodingError.
    for (const QByteArray& bad : {QByteArray(R"({"answer":"x"})"), QByteArray(R"({"text":3})"), QByteArray("[]")}) {
        SCOPED_TRACE(bad.toStdString());
        reply = bad;
        EXPECT_THROW(runTask(client->ask(QStringLiteral("?"))), DecodingError);
    }
}
