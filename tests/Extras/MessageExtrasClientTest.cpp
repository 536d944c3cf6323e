/*
 * Drives MessageExtrasClient against an in-process TestRelay, from building a request to opening
 * the sealed payload on the receiving device. Clients are made afresh from a configuration, so
 * what one device posts reaches another only through the relay held by the fixture. The first
 * tests check scope and request format, the next ones exchange edits, reactions and stickers in
 * direct and group conversations, and the last ones feed in bad records and error statuses. Those
 * failure tests use relays of their own with canned answers, which leaves the fixture's relay
 * untouched.
 */
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/MessageReactions.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

#include "relay/ExtrasRoutes.h"
#include "relay/GroupRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/ExtrasDevices.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <string>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using Kind = MessageExtra::Kind;

namespace {

QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

const QString aliceToken = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
const QString bobToken = QStringLiteral("ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrqpon_-98");
const QString carolToken = QStringLiteral("carolcarolcarolcarolcarolcarolcarolcarol123");

// Alice and Bob in a direct conversation through one relay that keeps their extras.
class MessageExtrasClientTest : public ::testing::Test, public ExtrasDevices {
protected:
    // GoogleTest builds a new fixture for each test, so every test starts with an empty relay that
    // knows these three devices. They must be registered with the same tokens the clients use
    // later. Carol is set up with Alice as her peer, which gives the tests an outsider who still
    // has a valid conversation of her own.
    void SetUp() override
    {
        relay.addDevice(configuration(aliceId, aliceToken, uuidText(bobId)));
        relay.addDevice(configuration(bobId, bobToken, uuidText(aliceId)));
        relay.addDevice(configuration(carolId, carolToken, uuidText(aliceId)));
    }

    // The address is read from the running relay at call time. Tests that need another server
    // overwrite it on the returned copy, and group clients pass an empty peer because their scope
    // comes from the group id.
    RelayConfiguration configuration(const QUuid& device, const QString& token, const QString& peer) const
    {
        RelayConfiguration c;
        c.address = relay.address();
        c.deviceID = uuidText(device);
        c.token = token;
        c.peerID = peer;
        return c;
    }
    MessageExtrasClient aliceClient() const
    {
        return MessageExtrasClient(configuration(aliceId, aliceToken, uuidText(bobId)));
    }
    MessageExtrasClient bobClient() const
    {
        // The peer id as stored in lower case: the client sends it in upper case.
        return MessageExtrasClient(configuration(bobId, bobToken, uuidText(aliceId).toLower()));
    }

    TestRelay relay;
};

} // namespace

TEST_F(MessageExtrasClientTest, ConstructionChoosesTheScope)
{
    // With a group id, the empty peer in the configuration is accepted and the scope becomes the
    // group. The same configuration without a group is the first refused row below.
    const QUuid group = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
    const MessageExtrasClient inGroup(configuration(aliceId, aliceToken, QString()), group);
    EXPECT_EQ(inGroup.scope(), (MessageExtrasClient::QueryItem{"group", "11111111-2222-4333-8444-555555555555"}));
    EXPECT_EQ(inGroup.device(), aliceId);
    EXPECT_EQ(inGroup.door(), RelayDoor(configuration(aliceId, aliceToken, QString())));

    // bobClient() is configured with Alice's id in lower case, so this checks that the scope is
    // built from the normalised id and not copied from the configuration.
    EXPECT_EQ(bobClient().scope(), (MessageExtrasClient::QueryItem{"peer", "6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161"}));
    EXPECT_EQ(bobClient().door().base(), QUrl(relay.address()));

    struct Row {
        const char* what;
        RelayConfiguration configuration;
        MessagingError::Case expected;
    };
    auto noPeer = configuration(aliceId, aliceToken, QString());
    // QUuid::fromString accepts braces, so parsing alone would let this peer through. The client
    // is expected to be stricter and refuse any text that is not the plain form.
    auto bracedPeer = configuration(aliceId, aliceToken, QStringLiteral("{A1B2C3D4-E5F6-4789-9ABC-DEF012345678}"));
    auto badDevice = configuration(aliceId, aliceToken, uuidText(bobId));
    badDevice.deviceID = QStringLiteral("pas-un-uuid");
    // The address is the only wrong field here, and it has its own error case, invalidServer,
    // where the bad ids give invalidConfiguration.
    auto badAddress = configuration(aliceId, aliceToken, uuidText(bobId));
    badAddress.address = QStringLiteral("ftp://relais.example.org");
    const std::vector<Row> rows = {
        {"no group and no peer", noPeer, MessagingError::Case::invalidConfiguration},
        {"no group and a peer id that is no UUID", bracedPeer, MessagingError::Case::invalidConfiguration},
        {"bad device id", badDevice, MessagingError::Case::invalidConfiguration},
        {"bad address", badAddress, MessagingError::Case::invalidServer},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The constructor itself must throw, before any request is made. The cast to void only
        // discards the unused object.
        expectMessagingError(row.expected, [&] { (void)MessageExtrasClient(row.configuration); });
    }
}

TEST_F(MessageExtrasClientTest, EveryRequestCarriesTheScopeFirstTheTokenAndThePlacementHeader)
{
    const auto client = aliceClient();
    struct Row {
        const char* what;
        RelayRequest request;
        QString query;
        QByteArray method;
    };
    // Sealing is separate from sending. Keeping the command in a variable lets the body check
    // below compare the request with the very command it was built from.
    const auto command = client.seal(q("😂"), Kind::reaction, message, bothDevices(), alice);
    const std::vector<Row> rows = {
        {"list", client.listRequest(-1), "peer=A1B2C3D4-E5F6-4789-9ABC-DEF012345678&after=-1", "GET"},
        {"participants", client.recipientsRequest(message),
         "peer=A1B2C3D4-E5F6-4789-9ABC-DEF012345678&message=0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11", "GET"},
        {"send", client.sendRequest(command), "peer=A1B2C3D4-E5F6-4789-9ABC-DEF012345678", "POST"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.request.url.path(), QStringLiteral("/v1/message-extras"));
        // The encoded query is compared as one string, so the order of its items counts: the scope
        // comes first, then the item of the particular request. A cursor of -1 is passed on as it
        // is.
        EXPECT_EQ(row.request.url.query(QUrl::FullyEncoded), row.query);
        EXPECT_EQ(row.request.method, row.method);
        EXPECT_EQ(row.request.timeout, 10s);
        EXPECT_FALSE(row.request.reloadIgnoringCache);
        EXPECT_EQ(row.request.header("Authorization"), "Bearer " + aliceToken.toUtf8());
        EXPECT_EQ(row.request.header("X-Zelvochat-Sticker-Placement"), "1");
    }
    EXPECT_EQ(rows[2].request.header("Content-Type"), "application/json");
    // Both sides are compared as parsed JSON, so key order and spacing in the body do not matter.
    // Index 2 is the POST row; the list request at index 0 must have no body.
    EXPECT_EQ(Json::parse(rows[2].request.body.toStdString()), Codec<MessageExtrasClient::Command>::encode(command));
    EXPECT_TRUE(rows[0].request.body.isEmpty());

    // And so they reach the relay, GETs included.
    runTask(client.send(q("😂"), Kind::reaction, message, bothDevices(), alice));
    runTask(client.extras(0));
    runTask(client.recipients(message));
    const auto recorded = relay.requests();
    // Three calls give exactly three requests. send() therefore does not ask the relay for the
    // participants on its own: the caller hands them over.
    ASSERT_EQ(recorded.size(), 3u);
    for (const auto& request : recorded) {
        SCOPED_TRACE(request.method);
        EXPECT_EQ(request.path, "/v1/message-extras");
        EXPECT_EQ(request.header("X-Zelvochat-Sticker-Placement"), "1");
        EXPECT_EQ(request.header("Authorization"), "Bearer " + aliceToken.toStdString());
    }
}

TEST_F(MessageExtrasClientTest, AnEditAReactionAndAStickerPostedByOneDeviceAreReadByBoth)
{
    // A reaction payload can be a single emoji, as in the other tests, or a JSON selection like
    // this one, with several emoji, the one just added and their times.
    const QString selection = q(R"({"emojis":["😂","🔥"],"added":"🔥","timestamps":[1767225600,1767225660]})");
    runTask(aliceClient().send(q("Rendez-vous à 19 h 👍"), Kind::edit, message, bothDevices(), alice));
    runTask(aliceClient().send(selection, Kind::reaction, message, bothDevices(), alice));
    runTask(aliceClient().send(q("840,250,96,-30"), Kind::sticker, message, bothDevices(), alice));
    // Each send is posted once although it is sealed for two devices: one command carries the
    // packets for both.
    ASSERT_EQ(relay.seeding().extrasPosted().size(), 3u);

    const std::vector<std::pair<Kind, QString>> expected = {{Kind::edit, q("Rendez-vous à 19 h 👍🏿")},
                                                            {Kind::reaction, selection},
                                                            {Kind::sticker, q("840,250,96,-30")}};

    const auto forBob = runTask(bobClient().extras(0));
    ASSERT_EQ(forBob.size(), expected.size());
    for (std::size_t i = 0; i < forBob.size(); ++i) {
        SCOPED_TRACE(i);
        // The relay numbers extras from 1 in the order they were posted, so index 0 has sequence 1
        // and index 2 has sequence 3. These numbers are what the cursor further down refers to.
        EXPECT_EQ(forBob[i].sequence, static_cast<std::int64_t>(i) + 1);
        EXPECT_EQ(forBob[i].message, message);
        EXPECT_EQ(forBob[i].kind, expected[i].first);
        EXPECT_EQ(forBob[i].sender(), aliceId);
        // Each device is served the packet sealed for it, not the whole command, so the same extra
        // names Bob here and Alice in her own listing.
        EXPECT_EQ(forBob[i].packet.recipient, bobId);
        EXPECT_EQ(forBob[i].openInDirectConversation(bobId, bob, aliceId, alice.publicKeyText()), expected[i].second);
    }
    // Index 1 is the reaction. open() is given the sender's public key directly, while
    // openInDirectConversation() above takes the peer's id and key. The opened text must then
    // parse as a selection again.
    const auto opened = MessageReactions::Selection::fromJson(forBob[1].open(bobId, bob, alice.publicKeyText()));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->added, q("🔥"));

    // Alice reads her own extras back, sealed to her own key.
    const auto forAlice = runTask(aliceClient().extras(0));
    ASSERT_EQ(forAlice.size(), expected.size());
    for (std::size_t i = 0; i < forAlice.size(); ++i) {
        EXPECT_EQ(forAlice[i].packet.recipient, aliceId);
        // Alice passes Bob as the peer although she sent these extras herself. The call has to
        // cope with a sender that is the reading device as well as one that is the peer, or a
        // device could not read back its own edits.
        EXPECT_EQ(forAlice[i].openInDirectConversation(aliceId, alice, bobId, bob.publicKeyText()), expected[i].second);
    }

    // The cursor: nothing after the last sequence, the rest after an earlier one, page by page.
    EXPECT_TRUE(runTask(bobClient().extras(3)).empty());
    // With two records to a page, extras(0) returns sequences 1 and 2. Asking again with the last
    // sequence, 2, returns only 3, the sticker. The cursor is exclusive, so nothing is repeated or
    // skipped between pages.
    relay.seeding().setExtrasPageLimit(2);
    const auto firstPage = runTask(bobClient().extras(0));
    ASSERT_EQ(firstPage.size(), 2u);
    const auto secondPage = runTask(bobClient().extras(firstPage.back().sequence));
    ASSERT_EQ(secondPage.size(), 1u);
    EXPECT_EQ(secondPage.front().kind, Kind::sticker);

    // Carol, outside the conversation, sees none of it in hers with Alice.
    const MessageExtrasClient carolClient(configuration(carolId, carolToken, uuidText(aliceId)));
    // Carol's scope is her conversation with Alice, so sharing a participant with the other
    // conversation is not enough to see its extras.
    EXPECT_TRUE(runTask(carolClient.extras(0)).empty());
    // The vectors are compared in order: the relay names the asking device first, then its peer.
    EXPECT_EQ(runTask(bobClient().recipients(message)), (std::vector<QUuid>{bobId, aliceId}));
}

TEST_F(MessageExtrasClientTest, AGroupExtraIsSealedForTheParticipantsTheRelayNames)
{
    const QUuid group = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
    // The relay has to know the group's members before anyone asks for its participants; Bob is
    // left out.
    relay.seeding().addGroup(group, {aliceId, carolId});
    const MessageExtrasClient aliceInGroup(configuration(aliceId, aliceToken, QString()), group);
    const MessageExtrasClient carolInGroup(configuration(carolId, carolToken, QString()), group);

    const auto participants = runTask(aliceInGroup.recipients(message));
    // This must stay an ASSERT: the loop below dereferences chat.member(id) for each id, which is
    // only valid while every id the relay names is a member of the chat.
    ASSERT_EQ(participants, (std::vector<QUuid>{aliceId, carolId}));
    const GroupChat chat{group,
                         aliceId,
                         q("Équipe"),
                         {{aliceId, q("Alice"), alice.publicKeyText()}, {carolId, q("Carole"), carol.publicKeyText()}}};
    std::vector<GroupChat::Member> recipients;
    for (const auto& id : participants)
        recipients.push_back(*chat.member(id));
    runTask(aliceInGroup.send(q("😂"), Kind::reaction, message, recipients, alice));

    const auto forCarol = runTask(carolInGroup.extras(0));
    ASSERT_EQ(forCarol.size(), 1u);
    // A group has no single peer whose key could be used, so the key is looked up from the sender
    // named in the record.
    EXPECT_EQ(forCarol.front().open(carolId, carol, chat.member(forCarol.front().sender())->key), q("😂"));
    // The direct conversation of the same devices is another scope.
    EXPECT_TRUE(runTask(MessageExtrasClient(configuration(carolId, carolToken, uuidText(aliceId))).extras(0)).empty());
}

TEST_F(MessageExtrasClientTest, AMalformedRecordFailsThePageAsAWhole)
{
    runTask(aliceClient().send(q("😂"), Kind::reaction, message, bothDevices(), alice));
    // A real post supplies a record that is known to decode, fetched as Bob would receive it. Each
    // variant below then breaks one thing in a copy, so a failure can only come from that change.
    const Json good = relay.seeding().extrasListing(bobId, RelayScope::peer(aliceId), 0).at(0);
    Json unknownKind = good;
    unknownKind["kind"] = "like";
    Json noPacket = good;
    noPacket.erase("packet");
    Json badBox = good;
    badBox["packet"]["box"]["ciphertext"] = "pas du base64";

    struct Row {
        const char* what;
        std::string body;
    };
    // The first two rows place a broken record beside good ones: the call must throw and not
    // return the readable part, since a caller moving its cursor on would never see the dropped
    // record again. The other rows break the box, the outer list or the JSON text itself.
    const std::vector<Row> rows = {
        {"unknown kind among good records", Json::array({good, unknownKind, good}).dump()},
        {"record without packet", Json::array({good, noPacket}).dump()},
        {"box that is not base64", Json::array({badBox}).dump()},
        {"object instead of list", good.dump()},
        {"cut body", Json::array({good}).dump().substr(0, 40)},
        {"empty body", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new relay for each row answers 200 with the prepared body, so the failure comes from
        // decoding and not from a status code. That is why DecodingError is expected and not
        // MessagingError.
        TestRelay caseRelay;
        caseRelay.on("GET", "/v1/message-extras", TestRelay::respondJson(200, row.body));
        auto config = configuration(bobId, bobToken, uuidText(aliceId));
        config.address = caseRelay.address();
        EXPECT_THROW(runTask(MessageExtrasClient(config).extras(0)), DecodingError);
    }

    // Recipients come from the same path as the extras but decode as a list of ids. One bad id
    // after a good one, an object, and a list of numbers must each fail the whole answer.
    for (const std::string body : {R"(["6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161","moi"])", R"({})", R"([1])"}) {
        SCOPED_TRACE(body);
        TestRelay caseRelay;
        caseRelay.on("GET", "/v1/message-extras", TestRelay::respondJson(200, body));
        auto config = configuration(bobId, bobToken, uuidText(aliceId));
        config.address = caseRelay.address();
        EXPECT_THROW(runTask(MessageExtrasClient(config).recipients(message)), DecodingError);
    }
}

TEST_F(MessageExtrasClientTest, ARefusedPayloadSendsNothingAndRelayErrorsPassThrough)
{
    try {
        runTask(aliceClient().send(q("👍👍"), Kind::reaction, message, bothDevices(), alice));
        // Reached only if nothing was thrown; without it the test would pass when the refusal is
        // missing. An exception of another type is not caught here and fails the test as well.
        ADD_FAILURE() << "two emoji must be refused";
    } catch (const MessagingError& error) {
        EXPECT_TRUE(error.is(MessagingError::Case::invalidMessage));
    }
    // The payload is checked before any network use: not even a request that the relay could
    // refuse has gone out.
    EXPECT_TRUE(relay.requests().empty());
    EXPECT_EQ(relay.seeding().extrasPosted().size(), 0u);

    TestRelay failing;
    // Answers are set by method on the shared path, so sending and listing fail with different
    // codes and each code can be followed to its caller.
    failing.on("POST", "/v1/message-extras", TestRelay::respond(503, "{}"));
    failing.on("GET", "/v1/message-extras", TestRelay::respond(401, "{}"));
    auto config = configuration(aliceId, aliceToken, uuidText(bobId));
    config.address = failing.address();
    const MessageExtrasClient client(config);
    try {
        runTask(client.send(q("😂"), Kind::reaction, message, bothDevices(), alice));
        ADD_FAILURE() << "a 503 must fail the send";
    } catch (const MessagingError& error) {
        EXPECT_TRUE(error.isRelayStatus(503));
    }
    try {
        runTask(client.extras(0));
        ADD_FAILURE() << "a 401 must fail the listing";
    } catch (const MessagingError& error) {
        EXPECT_TRUE(error.isRelayStatus(401));
    }
    // One POST and one GET account for the two hits; a repeated attempt after either error would
    // raise the count.
    EXPECT_EQ(failing.hits("/v1/message-extras"), 2u) << "never retried";
}
