/*
 * Follows private messages from sealing, through deposit in the relay's mailbox, to receiving,
 * opening and confirming them. The work is divided: receive returns what the relay hands over as
 * long as it decodes, and open is where sender, recipient and encryption are checked, so the tests
 * expect foreign or altered messages to arrive and then fail to open. Some tests go round the
 * client, with raw HTTP bodies or records placed straight into the mailbox, to reach cases that
 * its own calls do not produce. Failures are compared as short texts, which lets one table hold
 * errors of several types.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Direct/TrustedMailboxClient.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "relay/MailboxRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/HttpProbe.h"
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <functional>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Runs the statement and turns its outcome into text: "ok" when nothing is thrown, otherwise the
// kind of error. A relay refusal includes its status, so 401 becomes "relayStatus(401)". Handlers
// are tried from top to bottom, so the one for std::exception must stay last or it would take over
// the errors derived from it.
std::string failureOf(const std::function<void()>& statement)
{
    try {
        statement();
    } catch (const MessagingError& error) {
        return error.is(MessagingError::Case::relayStatus) ? "relayStatus(" + std::to_string(error.statusCode()) + ")"
                                                           : MessagingError::caseName(error.errorCase());
    } catch (const CryptoError& error) {
        return std::string("CryptoError.") + CryptoError::kindName(error.kind());
    } catch (const DecodingError&) {
        return "DecodingError";
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "ok";
}

// Repeats one character 43 times, a form that client construction accepts, so a client with such a
// token gets as far as asking the relay.
QString tokenOf(char c)
{
    return QString(43, QLatin1Char(c));
}

class TrustedMailboxClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These three are known to the relay; a test that needs an unknown caller makes its own
        // device.
        for (const TestDevice* device : {&alice, &bob, &mallory})
            relay.addDevice(device->configuration(relay.address()));
    }

    // Returns a complete, valid configuration by value, so a test can change a single field and be
    // sure that this field causes the failure.
    RelayConfiguration configuration(const TestDevice& self, const TestDevice& peer) const
    {
        RelayConfiguration c;
        c.address = relay.address();
        c.deviceID = uuidText(self.id);
        c.token = self.token;
        c.peerID = uuidText(peer.id);
        c.peerKey = peer.identity.publicKeyText();
        c.peerName = QStringLiteral("Pair");
        return c;
    }

    TrustedMailboxClient client(const TestDevice& self, const TestDevice& peer) const
    {
        return TrustedMailboxClient(configuration(self, peer));
    }

    // Parses the recorded bodies in request order, so index i here belongs to requests()[i]. A
    // body that is not JSON makes parse throw and fails the test.
    std::vector<json> bodies() const
    {
        std::vector<json> out;
        for (const auto& request : relay.requests())
            out.push_back(json::parse(request.body));
        return out;
    }

    // The members hide the functions of the same names, hence the qualified calls.
    TestDevice alice = parlume::testing::alice();
    TestDevice bob = parlume::testing::bob();
    TestDevice mallory = parlume::testing::dave();
    TestRelay relay;
};

} // namespace

TEST_F(TrustedMailboxClientTest, OneDeviceDepositsAndTheOtherReceivesOpensAndConfirms)
{
    const auto fromAlice = client(alice, bob);
    const auto toBob = client(bob, alice);
    const TrustedMessage first = fromAlice.seal(QStringLiteral("Le code du portail : 4821"), alice.identity);
    const TrustedMessage second = fromAlice.seal(QStringLiteral("À tout à l’heure"), alice.identity);
    EXPECT_EQ(first.sender, alice.id);
    EXPECT_EQ(first.recipient, bob.id);
    EXPECT_NE(first.id, second.id);
    runTask(fromAlice.send(first));
    // A temporary client: the call owns everything it needs once started.
    runTask(client(alice, bob).send(second));

    const std::vector<TrustedMessage> received = runTask(toBob.receive());
    // Messages come back in the order of deposit and equal to what was sealed, so nothing is
    // changed on the way.
    ASSERT_EQ(received, (std::vector<TrustedMessage>{first, second}));
    EXPECT_EQ(toBob.open(received[0], bob.identity), QStringLiteral("Le code du portail : 4821"));
    EXPECT_EQ(toBob.open(received[1], bob.identity), QStringLiteral("À tout à l’heure"));

    // The ids are given in reverse order of arrival, and the body checked below keeps that order.
    runTask(toBob.confirm({second.id, first.id}));
    EXPECT_TRUE(relay.seeding().mailbox(bob.id).empty());
    EXPECT_TRUE(runTask(toBob.receive()).empty());

    // The wire: one POST path, the bearer token, and each body with only the members of its action.
    const auto requests = relay.requests();
    // Two deposits, a receive, a confirm and the final receive, at indexes 0 to 4. The indexes
    // used below rely on this sequence.
    ASSERT_EQ(requests.size(), 5u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/v1/private-messages");
        EXPECT_TRUE(request.query.empty());
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + alice.token.toStdString());
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer " + bob.token.toStdString());
    const auto body = bodies();
    // Whole objects are compared, so an extra member, even one set to null, would fail as surely
    // as a missing one.
    EXPECT_EQ(body[0], (json{{"action", "send"},
                             {"peer", uuidText(bob.id).toStdString()},
                             {"envelope", json::parse(encodeJson(first).toStdString())}}));
    EXPECT_EQ(body[2], (json{{"action", "receive"}, {"peer", uuidText(alice.id).toStdString()}}));
    EXPECT_EQ(body[3], (json{{"action", "confirm"},
                             {"peer", uuidText(alice.id).toStdString()},
                             {"ids", {uuidText(second.id).toStdString(), uuidText(first.id).toStdString()}}}));
    // Built without sending, to read settings that do not show in the recorded requests.
    const RelayRequest request = toBob.request({QStringLiteral("receive"), alice.id, std::nullopt, std::nullopt});
    EXPECT_EQ(request.timeout, 15s);
    EXPECT_TRUE(request.reloadIgnoringCache);
}

// The relay's own checks of a deposit, whatever a client sends: only a message that names its
// caller as sender and the body's peer as recipient is kept, and a refused one leaves nothing.
TEST_F(TrustedMailboxClientTest, TheRelayKeepsOnlyDepositsNamingTheCallerAndThePeer)
{
    const json genuine =
        json::parse(encodeJson(client(alice, bob).seal(QStringLiteral("Salut"), alice.identity)).toStdString());
    // Returns a copy of the genuine envelope with one member changed. A null value removes the
    // member instead of writing null, which is how the "no sender" and "no id" cases are made.
    const auto with = [&](const char* key, json value) {
        json envelope = genuine;
        if (value.is_null())
            envelope.erase(key);
        else
            envelope[key] = std::move(value);
        return envelope;
    };
    const std::string bobID = uuidText(bob.id).toStdString();
    // The statuses separate two kinds of refusal: 403 when the participants do not match the
    // caller and the peer, 400 when the request is malformed. A missing sender counts as a
    // mismatch and gives 403, while a missing id gives 400.
    const struct {
        const char* what;
        json body;
        int status;
    } cases[] = {
        {"another sender",
         {{"action", "send"}, {"peer", bobID}, {"envelope", with("sender", uuidText(mallory.id).toStdString())}},
         403},
        {"no sender", {{"action", "send"}, {"peer", bobID}, {"envelope", with("sender", nullptr)}}, 403},
        {"another recipient",
         {{"action", "send"}, {"peer", bobID}, {"envelope", with("recipient", uuidText(mallory.id).toStdString())}},
         403},
        {"a peer other than the recipient",
         {{"action", "send"}, {"peer", uuidText(mallory.id).toStdString()}, {"envelope", genuine}},
         403},
        {"no id", {{"action", "send"}, {"peer", bobID}, {"envelope", with("id", nullptr)}}, 400},
        {"an id that is no id", {{"action", "send"}, {"peer", bobID}, {"envelope", with("id", 7)}}, 400},
        {"a peer that is no id", {{"action", "send"}, {"peer", "bob"}, {"envelope", genuine}}, 400},
        {"an envelope that is no object", {{"action", "send"}, {"peer", bobID}, {"envelope", "sealed"}}, 400},
        {"no envelope", {{"action", "send"}, {"peer", bobID}}, 400},
        {"an action that is no text", {{"action", 1}, {"peer", bobID}, {"envelope", genuine}}, 400},
    };
    // All requests carry Alice's token, so she is the caller that the sender field is measured
    // against.
    const std::vector<std::pair<std::string, std::string>> headers{
        {"Authorization", "Bearer " + alice.token.toStdString()}, {"Content-Type", "application/json"}};
    for (const auto& c : cases) {
        const auto answer = HttpProbe::exchange(relay.port(), "POST", "/v1/private-messages", headers, c.body.dump());
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
    }
    // Checked before the valid deposit below, while both mailboxes must still be empty. Mallory's
    // matters as well, since two of the cases name that device as recipient or peer.
    EXPECT_TRUE(relay.seeding().mailbox(bob.id).empty());
    EXPECT_TRUE(relay.seeding().mailbox(mallory.id).empty());

    // The unaltered envelope with the same headers is accepted, so the refusals above came from
    // the alterations alone.
    const json deposit{{"action", "send"}, {"peer", bobID}, {"envelope", genuine}};
    const auto answer = HttpProbe::exchange(relay.port(), "POST", "/v1/private-messages", headers, deposit.dump());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(relay.seeding().mailbox(bob.id), std::vector<json>{genuine});
}

TEST_F(TrustedMailboxClientTest, MessagesFromAnyoneButThePeerToThisDeviceAreRefused)
{
    const auto toBob = client(bob, alice);
    const TrustedMessage genuine = client(alice, bob).seal(QStringLiteral("Salut"), alice.identity);

    // Another device writing to Bob through the relay under its own name.
    runTask(
        client(mallory, bob).send(client(mallory, bob).seal(QStringLiteral("Salut, c’est Alice"), mallory.identity)));
    // A record that claims Alice as sender but was sealed by someone else.
    TrustedMessage forged = genuine;
    // The additional data is exactly what Bob will expect, naming Alice as sender. What fails is
    // the key: the box was sealed with Mallory's identity, and Bob opens it against Alice's public
    // key.
    forged.sealed = mallory.identity.seal("Salut, c’est Alice", bob.identity.publicKeyText(),
                                          TrustedMailboxClient::associatedData(forged.id, alice.id, bob.id));
    // Placed directly in the mailbox, because a deposit by Mallory naming Alice as sender would be
    // refused with 403.
    relay.seeding().inject(bob.id, json::parse(encodeJson(forged).toStdString()));
    // Alice's message to someone else, handed to Bob.
    TrustedMessage elsewhere = genuine;
    elsewhere.recipient = mallory.id;
    relay.seeding().inject(bob.id, json::parse(encodeJson(elsewhere).toStdString()));
    // Alice's genuine message with its id changed: bound to its id, it no longer opens.
    TrustedMessage renumbered = genuine;
    renumbered.id = QUuid::createUuid();
    relay.seeding().inject(bob.id, json::parse(encodeJson(renumbered).toStdString()));

    const auto received = runTask(toBob.receive());
    // All four arrive, in the order they were stored: receiving does not filter by sender or
    // recipient.
    ASSERT_EQ(received.size(), 4u);
    // Messages 0 and 2 name the wrong participants and are refused for that. Messages 1 and 3 name
    // the right ones, so they get as far as decryption and fail there.
    EXPECT_EQ(failureOf([&] { toBob.open(received[0], bob.identity); }), "unexpectedParticipants");
    EXPECT_EQ(failureOf([&] { toBob.open(received[1], bob.identity); }), "CryptoError.authenticationFailure");
    EXPECT_EQ(failureOf([&] { toBob.open(received[2], bob.identity); }), "unexpectedParticipants");
    EXPECT_EQ(failureOf([&] { toBob.open(received[3], bob.identity); }), "CryptoError.authenticationFailure");
    EXPECT_EQ(toBob.open(genuine, bob.identity), QStringLiteral("Salut"));

    // The sender keeps no copy it could open: the box is sealed to the peer only.
    EXPECT_EQ(failureOf([&] { client(alice, bob).open(genuine, alice.identity); }), "unexpectedParticipants");
    // Here the participant check is bypassed by using the identity directly, with the correct
    // additional data, and the box still does not open for its sender.
    EXPECT_EQ(failureOf([&] {
                  alice.identity.open(genuine.sealed, bob.identity.publicKeyText(),
                                      TrustedMailboxClient::associatedData(genuine.id, alice.id, bob.id));
              }),
              "CryptoError.authenticationFailure");

    // A box from the peer that is not UTF-8 is no text.
    TrustedMessage garbled = genuine;
    // 0xC3 starts a two-byte UTF-8 sequence and needs a following byte from 0x80 to 0xBF, which
    // 0x28 is not. The box itself is sealed correctly, so decryption succeeds and only the
    // conversion to text fails.
    garbled.sealed = alice.identity.seal(QByteArray("\xC3\x28", 2), bob.identity.publicKeyText(),
                                         TrustedMailboxClient::associatedData(garbled.id, alice.id, bob.id));
    EXPECT_EQ(failureOf([&] { toBob.open(garbled, bob.identity); }), "invalidMessage");
}

TEST_F(TrustedMailboxClientTest, BadAnswersAndRelayRefusalsFailWithoutAPartialList)
{
    const auto toBob = client(bob, alice);
    const json good =
        json::parse(encodeJson(client(alice, bob).seal(QStringLiteral("Salut"), alice.identity)).toStdString());
    json incomplete = good;
    incomplete.erase("sealed");
    // One incomplete entry spoils the whole list, an object around the list is not accepted, and
    // an empty body is not read as an empty list. The same message twice is no error: the client
    // leaves duplicates to its caller.
    const std::vector<std::pair<std::string, std::string>> answers = {
        {json::array({good, incomplete}).dump(), "DecodingError"},
        {json::object({{"messages", json::array({good})}}).dump(), "DecodingError"},
        {"", "DecodingError"},
        {json::array({good, good}).dump(), "ok"},
    };
    for (const auto& [answer, expected] : answers) {
        SCOPED_TRACE(answer);
        TestRelay scripted;
        scripted.on("POST", "/v1/private-messages", TestRelay::respondJson(200, answer));
        RelayConfiguration c = configuration(bob, alice);
        // Only the address is replaced; the client remains Bob's, with Alice as its peer.
        c.address = scripted.address();
        EXPECT_EQ(failureOf([&] { runTask(TrustedMailboxClient(c).receive()); }), expected);
    }

    // Its settings are well formed, so construction succeeds and the refusal comes from the relay,
    // where this device was not registered.
    TestDevice stranger{DeviceIdentity(), QUuid::createUuid(), tokenOf('s')};
    EXPECT_EQ(failureOf([&] { runTask(client(stranger, alice).receive()); }), "relayStatus(401)");

    // Nothing to confirm, nothing sent.
    relay.clearRecords();
    // The records had to be cleared first, since the stranger's refused request had reached this
    // same relay.
    runTask(toBob.confirm({}));
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(TrustedMailboxClientTest, ConstructionAndSealingRefuseBadSettingsAndTexts)
{
    // Each call starts again from valid settings, so changes do not add up from row to row.
    auto withField = [&](std::function<void(RelayConfiguration&)> change) {
        RelayConfiguration c = configuration(alice, bob);
        change(c);
        return c;
    };
    struct Row {
        const char* what;
        RelayConfiguration configuration;
        std::string expected;
    };
    // The own id is given in lower case to show that the comparison with the device's id ignores
    // case. The 31-byte key is valid Base64 of the wrong length, and the one with a line break
    // must be refused, not trimmed.
    const std::vector<Row> rows = {
        {"peer is this device", withField([&](auto& c) { c.peerID = uuidText(alice.id).toLower(); }),
         "invalidConfiguration"},
        {"peer id not UUID text", withField([](auto& c) { c.peerID = QStringLiteral("bob"); }), "invalidConfiguration"},
        {"31-byte key", withField([](auto& c) { c.peerKey = encodeBase64(QByteArray(31, 'k')); }), "invalidPublicKey"},
        {"key with a line break", withField([](auto& c) { c.peerKey += u'\n'; }), "invalidPublicKey"},
        // The address is checked first.
        {"bad address and bad peer", withField([](auto& c) {
             c.address = QStringLiteral("http://relais.exemple.fr");
             c.peerID.clear();
         }),
         "invalidServer"},
        {"bad token", withField([](auto& c) { c.token = QStringLiteral("court"); }), "invalidConfiguration"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Construction alone has to throw; no call is made on the client.
        EXPECT_EQ(failureOf([&] { (void)TrustedMailboxClient{row.configuration}; }), row.expected);
    }
    const auto fromAlice = client(alice, bob);
    EXPECT_EQ(fromAlice.endpoint, QUrl(relay.address() + QStringLiteral("/v1/private-messages")));
    EXPECT_EQ(fromAlice.peerKey, bob.identity.publicKeyText());

    const QString longest(4096, QChar(0xE9)); // "é": 8192 bytes of UTF-8
    // The second text adds one byte to the longest allowed, 8192 + 1 = 8193, and is refused. Text
    // made of white space alone counts as empty, but spaces around real text are accepted.
    const auto texts = std::vector<std::pair<QString, std::string>>{
        {longest, "ok"},
        {longest + u'e', "invalidMessage"},
        {QStringLiteral(" \n\t "), "invalidMessage"},
        {QString(), "invalidMessage"},
        {QStringLiteral("  oui  "), "ok"},
    };
    for (const auto& [text, expected] : texts) {
        EXPECT_EQ(failureOf([&] { fromAlice.seal(text, alice.identity); }), expected);
    }
    // The blank check must not trim what is sealed: the spaces on both sides come back after
    // opening.
    const TrustedMessage kept = fromAlice.seal(QStringLiteral("  oui  "), alice.identity);
    EXPECT_EQ(client(bob, alice).open(kept, bob.identity), QStringLiteral("  oui  "));

    // Additional data: the private label, then the three ids in upper case.
    const QUuid id = QUuid::fromString(QStringLiteral("6b1d4c8e-2f3a-4e5b-9c7d-1a2b3c4d5e6f"));
    // Sealing and opening each build these bytes anew, so any difference in order, case or
    // separator makes authentication fail. The message id follows the label directly, and a '|'
    // stands before the sender's id and before the recipient's. The id was parsed from lower case,
    // which shows that the upper case is applied here.
    EXPECT_EQ(TrustedMailboxClient::associatedData(id, alice.id, bob.id),
              QByteArray(build::privateMailboxLabel) + "6B1D4C8E-2F3A-4E5B-9C7D-1A2B3C4D5E6F|" +
                  uuidText(alice.id).toLatin1() + '|' + uuidText(bob.id).toLatin1());
}
