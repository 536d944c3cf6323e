/*
 * Checks what PushRegistration::registerToken posts to /v1/push and how it treats the reply, using
 * a TestRelay in place of a real one. Each test sets a route on a relay, drives the coroutine to
 * its end with runTask, then inspects either the recorded request or the exception thrown. The
 * fixture holds a relay and builds a valid configuration pointing at it, so tests change only the
 * part they are about. A route must be set before the call that is expected to reach it.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Account/PushRegistration.h"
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

namespace {

const QString token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
const QString device = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
// The explicit length keeps the final zero byte, which a plain C string conversion would drop. The
// bytes also exercise the hex form: 0x0a needs its leading zero and 0xff shows the letter case,
// giving "0aff00".
const QByteArray pushToken("\x0a\xff\x00", 3);

class PushRegistrationTest : public ::testing::Test {
protected:
    RelayConfiguration configuration() const { return configurationOf(relay); }

    // Static and given its relay as an argument, so a test can also target a relay other than the
    // fixture's.
    static RelayConfiguration configurationOf(const TestRelay& relay)
    {
        RelayConfiguration configuration;
        configuration.address = relay.address();
        configuration.deviceID = device;
        configuration.token = token;
        return configuration;
    }

    // A registration with only the required parameters.
    QCoro::Task<void> registerPlain(const QByteArray& bytes, bool remove, std::optional<bool> test = std::nullopt,
                                    std::optional<RelayConfiguration> config = std::nullopt) const
    {
        // Leaving config empty targets the fixture's relay, and leaving test empty passes on an
        // absent value, which is distinct from false.
        return PushRegistration::registerToken(bytes, QStringLiteral("bureau"), config.value_or(configuration()),
                                               {.remove = remove, .test = test});
    }

    // Needs at least one recorded request, since it takes the last one; it reads the fixture's
    // relay only.
    nlohmann::json lastBody() const { return nlohmann::json::parse(relay.requests().back().body); }

    TestRelay relay;
};

} // namespace

TEST_F(PushRegistrationTest, OnlyTheRequiredKeysWithTheTokenInLowerCaseHex)
{
    relay.on("POST", "/v1/push", TestRelay::respond(204));
    runTask(registerPlain(pushToken, false));
    // An assertion that stops the test, because front() below needs an element.
    ASSERT_EQ(relay.requests().size(), 1u);
    const auto request = relay.requests().front();
    EXPECT_EQ(request.path, "/v1/push");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token.toStdString());
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Comparing the whole object means an unexpected optional key, even one set to null, fails the
    // test as surely as a missing one.
    EXPECT_EQ(lastBody(), (nlohmann::json{{"token", "0aff00"}, {"kind", "bureau"}, {"remove", false}}));

    // Empty bytes still produce a "token" key holding an empty string when removing.
    runTask(registerPlain(QByteArray(), true));
    EXPECT_EQ(lastBody(), (nlohmann::json{{"token", ""}, {"kind", "bureau"}, {"remove", true}}));
}

TEST_F(PushRegistrationTest, GivenSettingsAreWrittenAndAGivenFalseStaysFalse)
{
    relay.on("POST", "/v1/push", TestRelay::respondJson(200, R"({"accepted":true})"));
    const std::map<QString, QString> sounds{
        {QStringLiteral("6B1D4C8E-2F3A-4E5B-9C7D-1A2B3C4D5E6F"), QStringLiteral("cloche")}};
    runTask(PushRegistration::registerToken(pushToken, QStringLiteral("bureau"), configuration(),
                                            {.remove = false,
                                             .sound = QStringLiteral("carillon"),
                                             .groupCalls = false,
                                             .acceptWizz = true,
                                             .urgentCallbacksThroughFocus = false,
                                             .test = false,
                                             .conversationSounds = sounds,
                                             .callbackSound = QStringLiteral("sirène"),
                                             .privateMessageReferences = true}));
    // The doubled braces make conversationSounds a JSON object with one key, whose upper-case
    // identifier must come through unchanged.
    EXPECT_EQ(lastBody(), (nlohmann::json{{"token", "0aff00"},
                                          {"kind", "bureau"},
                                          {"remove", false},
                                          {"sound", "carillon"},
                                          {"groupCalls", false},
                                          {"acceptWizz", true},
                                          {"urgentCallbacksThroughFocus", false},
                                          {"test", false},
                                          {"conversationSounds", {{"6B1D4C8E-2F3A-4E5B-9C7D-1A2B3C4D5E6F", "cloche"}}},
                                          {"callbackSound", "sirène"},
                                          {"privateMessageReferences", true}}));
}

TEST_F(PushRegistrationTest, OnlyATestRegistrationReadsTheAnswer)
{
    enum class Outcome {
        succeeds,
        relay502,
        decodingError
    };
    struct Case {
        std::optional<bool> test;
        std::string answer;
        Outcome outcome;
    };
    // Every answer arrives with status 200, so the outcomes depend on the body alone. For a test
    // registration, a missing or false "accepted" becomes a relay 502, while an empty body, the
    // number 1 or an extra string value fails decoding; an extra boolean is tolerated. With test
    // false or absent, even "pas du JSON" succeeds.
    const std::vector<Case> cases = {
        {true, R"({"accepted":true})", Outcome::succeeds},
        {true, R"({"accepted":true,"delivered":false})", Outcome::succeeds},
        {true, "{}", Outcome::relay502},
        {true, R"({"accepted":false})", Outcome::relay502},
        {true, R"({"accepted":true,"detail":"ok"})", Outcome::decodingError},
        {true, R"({"accepted":1})", Outcome::decodingError},
        {true, "", Outcome::decodingError},
        {false, "", Outcome::succeeds},
        {false, "pas du JSON", Outcome::succeeds},
        {std::nullopt, R"({"accepted":false})", Outcome::succeeds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "test " << (c.test ? (*c.test ? "true" : "false") : "absent") << ", answer " << c.answer);
        TestRelay caseRelay; // a route, once set, answers for the relay's whole life
        caseRelay.on("POST", "/v1/push", TestRelay::respondJson(200, c.answer));
        // Stays empty when a MessagingError carries a status other than 502, and an empty optional
        // never equals an expected outcome, so the case then fails.
        std::optional<Outcome> outcome;
        try {
            runTask(registerPlain(pushToken, false, c.test, configurationOf(caseRelay)));
            outcome = Outcome::succeeds;
        } catch (const MessagingError& error) {
            if (error.isRelayStatus(502)) outcome = Outcome::relay502;
        } catch (const DecodingError&) {
            outcome = Outcome::decodingError;
        }
        EXPECT_EQ(outcome, c.outcome);
    }
}

TEST_F(PushRegistrationTest, AnInvalidConfigurationSendsNothing)
{
    auto bad = configuration();
    bad.token = QStringLiteral("court");
    try {
        runTask(registerPlain(pushToken, false, std::nullopt, bad));
        ADD_FAILURE() << "a bad token must be refused";
    } catch (const MessagingError& error) {
        EXPECT_EQ(error.errorCase(), MessagingError::Case::invalidConfiguration);
    }
    // The refusal must come before any request goes out, not from the relay's reply.
    EXPECT_TRUE(relay.requests().empty());

    // With a valid configuration and test set to true, the relay's own 503 must surface as it is,
    // not as the 502 used for an unaccepted answer.
    relay.on("POST", "/v1/push", TestRelay::respond(503));
    try {
        runTask(registerPlain(pushToken, false, true));
        ADD_FAILURE() << "a 503 must fail the registration";
    } catch (const MessagingError& error) {
        EXPECT_TRUE(error.isRelayStatus(503));
    }
}
