/*
 * Checks the HTTP exchange of ConversationMuteClient against a local test relay: the requests it
 * sends, the answers it accepts and the errors it lets through. A fetch is a GET and a change is a
 * PUT on the same path, and both return a map from chat to a signed integer. Each test sets its
 * route before it runs the call, then reads the recorded request. Tests with several answers build
 * a relay for each case.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Account/ConversationMuteClient.h"
#include "ParlumeCore/Codec/Json.h"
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
const QString chat = QStringLiteral("6B1D4C8E-2F3A-4E5B-9C7D-1A2B3C4D5E6F");

class ConversationMuteClientTest : public ::testing::Test {
protected:
    ConversationMuteClient client() const { return clientOf(relay); }

    // Takes the relay as a parameter so that the table tests can point a client at their own
    // relay. The relay must outlive the calls made through the client, as the configuration holds
    // only its address.
    static ConversationMuteClient clientOf(const TestRelay& relay)
    {
        RelayConfiguration configuration;
        configuration.address = relay.address();
        configuration.deviceID = device;
        configuration.token = token;
        return ConversationMuteClient{configuration};
    }

    TestRelay relay;
};

} // namespace

TEST_F(ConversationMuteClientTest, FetchIsABodilessGetAndReturnsTheMap)
{
    relay.on("GET", "/v1/conversation-mutes",
             TestRelay::respondJson(200, R"({")" + chat.toStdString() + R"(":1767225600,"broadcast":0})"));
    // A temporary client: the call must not need it once started.
    const auto mutes = runTask(client().fetchMutes());
    // The map keeps the chat text and the number as received, and a value of 0 stays an entry
    // instead of being dropped.
    EXPECT_EQ(mutes, (ConversationMuteClient::MuteMap{{chat, 1767225600}, {QStringLiteral("broadcast"), 0}}));

    // Asserting the count first keeps front() from reading an empty list, and shows that one call
    // makes one request.
    ASSERT_EQ(relay.requests().size(), 1u);
    const auto request = relay.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/v1/conversation-mutes");
    EXPECT_TRUE(request.query.empty());
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token.toStdString());
    // With no body there must be no content type either; a PUT, in contrast, has to declare JSON.
    EXPECT_EQ(request.headers.count("Content-Type"), 0u);
    EXPECT_TRUE(request.body.empty());
    EXPECT_EQ(client().request(std::nullopt).timeout, 12s);
}

TEST_F(ConversationMuteClientTest, ChangesAreAPutOfTheChatAndOnlyAGivenLength)
{
    struct Case {
        const char* what;
        std::optional<std::int64_t> seconds;
        nlohmann::json body;
        std::string answer;
        ConversationMuteClient::MuteMap expected;
    };
    const auto chatText = chat.toStdString();
    // No length and a length of 0 are different changes: lifting leaves "seconds" out of the body,
    // while muting without end sends it as 0. The last answer also shows that a negative value for
    // another chat comes back unchanged.
    const std::vector<Case> cases = {
        {"lift", std::nullopt, {{"chat", chatText}}, "{}", {}},
        {"without end", 0, {{"chat", chatText}, {"seconds", 0}}, R"({")" + chatText + R"(":0})", {{chat, 0}}},
        {"one hour",
         3600,
         {{"chat", chatText}, {"seconds", 3600}},
         R"({")" + chatText + R"(":1767229200,"broadcast":-5})",
         {{chat, 1767229200}, {QStringLiteral("broadcast"), -5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestRelay caseRelay; // a route, once set, answers for the relay's whole life
        caseRelay.on("PUT", "/v1/conversation-mutes", TestRelay::respondJson(200, c.answer));
        // The result is the map the relay answered with, not one worked out from the requested
        // length: for one hour it holds 1767229200, not 3600.
        EXPECT_EQ(runTask(clientOf(caseRelay).setMute(c.seconds, chat)), c.expected);
        ASSERT_EQ(caseRelay.requests().size(), 1u);
        const auto request = caseRelay.requests().front();
        EXPECT_EQ(request.method, "PUT");
        EXPECT_EQ(request.path, "/v1/conversation-mutes");
        EXPECT_EQ(request.header("Authorization"), "Bearer " + token.toStdString());
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(nlohmann::json::parse(request.body), c.body);
    }
    const auto put = client().request(ConversationMuteClient::Change{QStringLiteral("broadcast"), 86400});
    EXPECT_EQ(put.timeout, 12s);
    // Compared as bytes, which also fixes the order of the fields and the absence of spaces; the
    // parsed comparison above would accept either.
    EXPECT_EQ(put.body, QByteArray(R"({"chat":"broadcast","seconds":86400})"));
}

TEST_F(ConversationMuteClientTest, AnAnswerThatIsNotAnObjectOfIntegersFailsEvenAfter200)
{
    // Text, fractions and booleans are not converted to integers. 9223372036854775808 is one more
    // than a signed 64-bit integer can hold, so it must fail rather than wrap. The first and last
    // answers are not complete JSON.
    for (const std::string answer : {"", "[]", "null", R"({"a":"1"})", R"({"a":1.5})", R"({"a":true})",
                                     R"({"a":9223372036854775808})", R"({"a":)"}) {
        SCOPED_TRACE(answer);
        TestRelay caseRelay;
        caseRelay.on("GET", "/v1/conversation-mutes", TestRelay::respondJson(200, answer));
        EXPECT_THROW(runTask(clientOf(caseRelay).fetchMutes()), DecodingError);
    }
}

TEST_F(ConversationMuteClientTest, ConfigurationAndRelayErrorsPassThrough)
{
    // Gives no value when the fetch succeeds, so a missing error fails the comparison as well as a
    // wrong one. Exceptions of other types are not caught here.
    auto caseOf = [](const ConversationMuteClient& badClient) -> std::optional<MessagingError::Case> {
        try {
            runTask(badClient.fetchMutes());
        } catch (const MessagingError& error) {
            return error.errorCase();
        }
        return std::nullopt;
    };
    auto badAddress = client();
    // The configuration is changed after the client was built, so it has to be checked when the
    // call runs.
    badAddress.configuration.address = QStringLiteral("http://relais.example.org");
    auto badDevice = client();
    badDevice.configuration.deviceID = QStringLiteral("pas-un-uuid");
    EXPECT_EQ(caseOf(badAddress), MessagingError::Case::invalidServer);
    EXPECT_EQ(caseOf(badDevice), MessagingError::Case::invalidConfiguration);
    // Both configurations were refused before anything was sent. This has to be checked before the
    // PUT below reaches the same relay.
    EXPECT_TRUE(relay.requests().empty());

    relay.on("PUT", "/v1/conversation-mutes", TestRelay::respond(403, "{}"));
    try {
        runTask(client().setMute(3600, chat));
        ADD_FAILURE() << "a 403 must fail the change";
    } catch (const MessagingError& error) {
        // The relay's status stays readable in the error, so a caller can tell a 403 from other
        // failures.
        EXPECT_TRUE(error.isRelayStatus(403));
    }
}
