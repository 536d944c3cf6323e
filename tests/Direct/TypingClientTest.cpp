/*
 * Checks the typing report as the relay sees it, then the ways it can fail. The first test sends
 * two reports to a TestRelay and reads back the recorded requests, so path, headers and body are
 * judged from what was really sent. The second separates errors thrown while the client is being
 * constructed, before any request, from a status the relay answers with, which surfaces only when
 * the send task runs.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Direct/TypingClient.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"

#include <nlohmann/json.hpp>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

const QString token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
const QString device = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
const QUuid chat = QUuid::fromString(QStringLiteral("6b1d4c8e-2f3a-4e5b-9c7d-1a2b3c4d5e6f"));

// Only the address varies; a test that needs another bad field alters the returned copy.
RelayConfiguration configurationFor(const QString& address)
{
    RelayConfiguration configuration;
    configuration.address = address;
    configuration.deviceID = device;
    configuration.token = token;
    return configuration;
}

} // namespace

TEST(TypingClient, ReportsTheStateToTheTypingPathWithTheBearerToken)
{
    TestRelay relay;
    relay.on("POST", "/v1/typing", TestRelay::respond(204));
    const TypingClient client(configurationFor(relay.address()));
    EXPECT_EQ(client.url, relay.url(QStringLiteral("v1/typing")));

    runTask(client.send(chat, true, true));
    runTask(client.send(chat, false, false));

    const auto requests = relay.requests();
    // Stops the test here on a wrong count, since requests[0] and requests[1] are indexed below.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/v1/typing");
        EXPECT_EQ(request.header("Authorization"), "Bearer " + token.toStdString());
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
    const auto chatText = uuidText(chat).toStdString();
    // Bodies are compared as parsed JSON, so key order and spacing do not matter.
    EXPECT_EQ(nlohmann::json::parse(requests[0].body),
              (nlohmann::json{{"chat", chatText}, {"group", true}, {"active", true}}));
    EXPECT_EQ(nlohmann::json::parse(requests[1].body),
              (nlohmann::json{{"chat", chatText}, {"group", false}, {"active", false}}));
    // A typing report is worthless after a few seconds: it gives up after 4.
    EXPECT_EQ(client.request(chat, true, true).timeout, 4s);
}

TEST(TypingClient, FailsWithTheErrorsOfTheConnectionAndOfTheSender)
{
    // Construction alone must throw; an accepted configuration gives an empty optional, which
    // matches no expected case.
    auto caseOf = [](const RelayConfiguration& configuration) {
        try {
            TypingClient client(configuration);
        } catch (const MessagingError& error) {
            return std::optional(error.errorCase());
        }
        return std::optional<MessagingError::Case>();
    };
    auto badToken = configurationFor(QStringLiteral("https://relais.example.org"));
    // Leaves 42 of the 43 characters; the address is https here, so the refusal comes from the
    // token.
    badToken.token.chop(1);
    EXPECT_EQ(caseOf(configurationFor(QStringLiteral("http://relais.example.org"))),
              MessagingError::Case::invalidServer);
    EXPECT_EQ(caseOf(badToken), MessagingError::Case::invalidConfiguration);

    TestRelay relay;
    relay.on("POST", "/v1/typing", TestRelay::respond(404));
    const TypingClient client(configurationFor(relay.address()));
    try {
        runTask(client.send(chat, false, true));
        // Without this, a send that returned normally would let the test pass.
        ADD_FAILURE() << "a 404 must fail the report";
    } catch (const MessagingError& error) {
        EXPECT_TRUE(error.isRelayStatus(404));
    }
}
