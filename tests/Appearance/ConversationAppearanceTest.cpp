// A conversation's shared appearance stored by one participant and read by the others through a
// relay that keeps one box per recipient device.

#include "ParlumeCore/Appearance/ConversationAppearanceClient.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/GroupDirectoryEntry.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "relay/AppearanceRoutes.h"
#include "relay/GroupRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CryptoExpectations.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace parlume;
using namespace parlume::testing;
using nlohmann::json;

namespace {

// The name is left empty and both trailing optionals unset. A client built from such a contact
// falls back to the device id as the member's name.
ConversationSettings::Contact contactOf(const TestDevice& device)
{
    return {device.id, device.identity.publicKeyText(), QString(), std::nullopt, std::nullopt};
}

GroupChat::Member memberOf(const TestDevice& device, const QString& name)
{
    return {device.id, name, device.identity.publicKeyText()};
}

// Wallpaper, image, transparency, then the outgoing, incoming and text colours. The image is
// absent here, so a test that needs one takes a copy and sets it.
const SharedAppearance dunes{QStringLiteral("dunes"), std::nullopt, 0.2, 0x1E88E5, 0xECEFF1, 0x212121};

// Gives each test its own relay and four devices. Clients are built afresh for every call, so the
// relay is the only place where one participant's store can reach another's fetch.
class ConversationAppearanceTest : public ::testing::Test {
protected:
    // All four devices are registered, including d, which no group here contains. A 403 for d
    // therefore comes from its place in the group and not from an unknown device.
    void SetUp() override
    {
        for (const TestDevice* device : {&a, &b, &c, &d})
            relay.addDevice(configurationOf(*device));
    }

    RelayConfiguration configurationOf(const TestDevice& device) const
    {
        // The appearance client reads nothing of the peer fields.
        return device.configurationWith(b, relay.address());
    }

    // The view that self has of its conversation with peer. Swapping the two arguments gives the
    // other side, which has to arrive at the same scope to open the same boxes.
    ConversationAppearanceClient direct(const TestDevice& self, const TestDevice& peer) const
    {
        return ConversationAppearanceClient::forContact(configurationOf(self), contactOf(peer));
    }

    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    const TestDevice c = carol();
    const TestDevice d = dave();
};

TEST_F(ConversationAppearanceTest, AnAppearanceStoredByOneSideOpensOnTheOther)
{
    // An image takes the place of the wallpaper, so the round trip covers an absent field as well
    // as a large one. 300,000 bytes become 400,000 characters in base64, well under the
    // 1,050,000-byte limit on the encoded record.
    SharedAppearance picture = dunes;
    picture.wallpaper.reset();
    picture.image = QByteArray(300'000, '\x7f');
    const QUuid revision = runTask(direct(a, b).store(picture, a.identity));

    // One box for the contact first, then one for this device, all of the new revision.
    const auto packets = relay.seeding().directAppearancePackets(a.id, b.id);
    // An assertion rather than an expectation, because the next lines index both packets.
    ASSERT_EQ(packets.size(), 2u);
    const auto first = Codec<GroupPacket>::decode(packets[0]);
    const auto second = Codec<GroupPacket>::decode(packets[1]);
    EXPECT_EQ(first.recipient, b.id);
    EXPECT_EQ(second.recipient, a.id);
    // Both boxes carry the id that store returned. That shared id is what lets either side later
    // ask for anything after the revision it holds.
    for (const auto& packet : {first, second}) {
        EXPECT_EQ(packet.id, revision);
        EXPECT_EQ(packet.sender, a.id);
    }

    // Each side fetches with its own identity and so opens its own box. The author's read works
    // only because store sealed a second box for the author's device.
    EXPECT_EQ(runTask(direct(b, a).fetch(std::nullopt, b.identity)),
              (ConversationAppearanceClient::Fetched{revision, picture}));
    EXPECT_EQ(runTask(direct(a, b).fetch(std::nullopt, a.identity)),
              (ConversationAppearanceClient::Fetched{revision, picture}));
    // The same empty result as for a conversation without any appearance: a caller that passes a
    // revision can't tell the two apart, and needs no change in either case.
    EXPECT_EQ(runTask(direct(b, a).fetch(revision, b.identity)), std::nullopt) << "nothing after the revision held";

    // The other side answers with its own revision.
    const QUuid answer = runTask(direct(b, a).store(dunes, b.identity));
    EXPECT_NE(answer, revision);
    // The revision passed here is a's own earlier one. The answer from b replaces it for both
    // sides, whoever stored first.
    EXPECT_EQ(runTask(direct(a, b).fetch(revision, a.identity)),
              (ConversationAppearanceClient::Fetched{answer, dunes}));
}

TEST_F(ConversationAppearanceTest, NoOneOutsideTheConversationReadsIt)
{
    runTask(direct(a, b).store(dunes, a.identity));

    // Carol's own conversation with Alice holds nothing.
    EXPECT_EQ(runTask(direct(c, a).fetch(std::nullopt, c.identity)), std::nullopt);

    // A relay that hands Carol Bob's box: addressed to another device, refused before any key.
    std::mutex handedMutex;
    // Copied before the route is replaced below. Index 0 is b's box, since the contact's box is
    // stored ahead of the author's.
    json handed = relay.seeding().directAppearancePackets(a.id, b.id).at(0);
    // Swaps the packet under the same lock that the route handler takes, so a request never sees a
    // half-replaced value.
    const auto hand = [&](json packet) {
        std::lock_guard lock(handedMutex);
        handed = std::move(packet);
    };
    // From here on every read of this path gets the packet in handed, whoever asks, so the
    // client's own checks are all that is left to refuse it.
    relay.on("GET", "/v1/chat-appearance", [&](const HttpRequest&, HttpResponse& res) {
        std::lock_guard lock(handedMutex);
        res.status = 200;
        res.set_content(json{{"packet", handed}}.dump(), "application/json");
    });
    // The box names b as recipient while c is reading, and that mismatch is reported as a
    // participant error, not as a failed decryption.
    expectMessagingError(MessagingError::Case::unexpectedParticipants,
                         [&] { runTask(direct(c, a).fetch(std::nullopt, c.identity)); });

    // A box of the group form moved into the direct conversation does not open.
    const QUuid revision = QUuid::createUuid();
    // Only the scope is wrong, a random id in place of the one c and a share. Sender, recipient,
    // purpose and keys all fit, so the participant check passes and the refusal has to come from
    // the authenticated data.
    const auto moved =
        GroupPacket::seal(encodeJson(dunes), QUuid::createUuid(), revision, a.id, c.id, c.identity.publicKeyText(),
                          GroupPacket::Purpose::directAppearance, a.identity);
    hand(Codec<GroupPacket>::encode(moved));
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { runTask(direct(c, a).fetch(std::nullopt, c.identity)); });
}

TEST_F(ConversationAppearanceTest, InAGroupOnlyActiveMembersAndTheAuthorGetABox)
{
    const QUuid groupId = QUuid::createUuid();
    GroupDirectoryEntry::Details details;
    details.group = GroupChat::make(groupId, a.id, QStringLiteral("Chorale"),
                                    {memberOf(a, QStringLiteral("Alice")), memberOf(b, QStringLiteral("Bob")),
                                     memberOf(c, QStringLiteral("Carol"))});
    details.admin = a.id;
    // Carol left; the author stores even though the relay lists it as inactive.
    details.active = {b.id};
    // The relay still counts c as a member although details.active does not. This is why c's fetch
    // below is answered at all instead of being turned away.
    relay.seeding().addGroup(groupId, {a.id, b.id, c.id});

    // Every device gets a client from the same details, so the differences seen below come from
    // the reading device and from what the relay holds for it.
    const auto client = [&](const TestDevice& self) {
        return ConversationAppearanceClient::forGroup(configurationOf(self), details);
    };
    const QUuid revision = runTask(client(a).store(dunes, a.identity));
    std::vector<QUuid> recipients;
    for (const auto& packet : relay.seeding().groupAppearancePackets(groupId))
        recipients.push_back(Codec<GroupPacket>::decode(packet).recipient);
    // Active members come first and the author last. c is in the group's member list but gets no
    // box, because store goes by the active ids; a gets one although it is not among them.
    EXPECT_EQ(recipients, (std::vector{b.id, a.id}));

    EXPECT_EQ(runTask(client(b).fetch(std::nullopt, b.identity)),
              (ConversationAppearanceClient::Fetched{revision, dunes}));
    // For c the relay has no box, which reads as no appearance. For d, outside the group
    // altogether, the relay refuses the request and the status reaches the caller as an error.
    EXPECT_EQ(runTask(client(c).fetch(std::nullopt, c.identity)), std::nullopt);
    expectRelayStatus(403, [&] { runTask(client(d).fetch(std::nullopt, d.identity)); });

    // A reader that no longer knows the author refuses the box, active or not.
    ConversationAppearanceClient forgetful = client(b);
    // The member list is replaced in a copy of the client, leaving a out. The box from a is still
    // valid and addressed to b, but its sender can no longer be matched to a known member.
    forgetful.known = {memberOf(b, QStringLiteral("Bob")), memberOf(c, QStringLiteral("Carol"))};
    expectMessagingError(MessagingError::Case::unexpectedParticipants,
                         [&] { runTask(forgetful.fetch(std::nullopt, b.identity)); });
}

TEST_F(ConversationAppearanceTest, ANewMemberGetsTheCurrentRevisionSealedAnew)
{
    const QUuid groupId = QUuid::createUuid();
    GroupDirectoryEntry::Details details;
    details.group = GroupChat::make(groupId, a.id, QStringLiteral("Chorale"),
                                    {memberOf(a, QStringLiteral("Alice")), memberOf(b, QStringLiteral("Bob"))});
    details.admin = a.id;
    details.active = {a.id, b.id};
    relay.seeding().addGroup(groupId, {a.id, b.id});
    const auto client = ConversationAppearanceClient::forGroup(configurationOf(b), details);

    // Nothing has been stored yet, so there is no revision to pass on and the result is empty
    // instead of an error.
    EXPECT_EQ(runTask(client.packet(memberOf(d, QStringLiteral("Dave")), b.identity)), std::nullopt);

    const QUuid revision =
        runTask(ConversationAppearanceClient::forGroup(configurationOf(a), details).store(dunes, a.identity));
    // b reads its own box, then seals the content again for d under b's identity. d needs no box
    // from a, and it need not be in the details either, since the member is passed in.
    const auto packet = runTask(client.packet(memberOf(d, QStringLiteral("Dave")), b.identity));
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->id, revision) << "the revision read, not a new one";
    EXPECT_EQ(packet->sender, b.id);
    EXPECT_EQ(packet->recipient, d.id);
    // d opens the box with b's public key, because b sealed it, not the original author a. The
    // scope is the group id, as for the boxes made by store.
    EXPECT_EQ(decodeJson<SharedAppearance>(packet->open(groupId, GroupPacket::Purpose::appearance, d.id,
                                                        b.identity.publicKeyText(), d.identity)),
              dunes);
    // The two are those a stored for itself and b. Handing d's packet over is left to the caller.
    EXPECT_EQ(relay.seeding().groupAppearancePackets(groupId).size(), 2u) << "sealing for a member stores nothing";
}

TEST_F(ConversationAppearanceTest, AnOversizedAppearanceIsRefusedBeforeAnyRequest)
{
    // 800,000 bytes give 1,066,668 base64 characters, so the image alone passes the limit. The
    // limit applies to the encoded record, not to the raw image.
    SharedAppearance huge = dunes;
    huge.image = QByteArray(800'000, '\x01'); // over 1,050,000 bytes once in base64
    expectMessagingError(MessagingError::Case::invalidMessage, [&] { runTask(direct(a, b).store(huge, a.identity)); });
    // No request of any kind went out, so the size check runs ahead of all traffic and a refused
    // store can't leave some recipients with a box and others without.
    EXPECT_TRUE(relay.requests().empty());
    EXPECT_EQ(relay.seeding().storedAppearances(), 0u);
}

// ----- What a read does with each answer -------------------------------------------------------

TEST(ConversationAppearanceAnswerTest, EachAnswerOfARead)
{
    // No device is registered here, because the replaced route below supplies the answer to each
    // read and the relay's own handling of the path is not involved.
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    const auto client = ConversationAppearanceClient::forContact(a.configurationWith(b, relay.address()), contactOf(b));
    const QUuid revision = QUuid::createUuid();
    // Sealed by b with the scope of a's client. Both sides derive the same scope, so this is
    // exactly the box that b's own client would have produced.
    const auto boxFromBob = Codec<GroupPacket>::encode(
        GroupPacket::seal(encodeJson(dunes), client.scope, revision, b.id, a.id, a.identity.publicKeyText(),
                          GroupPacket::Purpose::directAppearance, b.identity));

    // Shared with the handler by value, so the pair stays alive as long as the relay, which is
    // destroyed after this function's later locals. It changes only between reads, each of which
    // finishes before the next reply is set.
    auto answer = std::make_shared<std::pair<int, std::string>>();
    relay.on("GET", "/v1/chat-appearance", [answer](const HttpRequest&, HttpResponse& res) {
        res.status = answer->first;
        res.set_content(answer->second, "application/json");
    });
    const auto reply = [&](int status, const json& body) { *answer = {status, body.dump()}; };
    const auto read = [&] { return runTask(client.fetch(std::nullopt, a.identity)); };

    reply(200, json{{"packet", boxFromBob}});
    EXPECT_EQ(read(), (ConversationAppearanceClient::Fetched{revision, dunes}));
    // A successful answer without a usable packet key means no appearance: an empty object, an
    // explicit null and an object with only unrelated keys are all treated alike.
    for (const json& nothing : {json::object(), json{{"packet", nullptr}}, json{{"other", 1}}}) {
        SCOPED_TRACE(nothing.dump());
        reply(200, nothing);
        EXPECT_EQ(read(), std::nullopt);
    }
    // 404 is the one error status that counts as no appearance. 500 and 403 below have to reach
    // the caller, or an outage would look like an appearance that was never set.
    reply(404, json::object());
    EXPECT_EQ(read(), std::nullopt);
    reply(500, json::object());
    expectRelayStatus(500, read);
    reply(403, json::object());
    expectRelayStatus(403, read);
    // An array where an object belongs, a packet that is a number, and a packet with nothing but
    // its id. Each is an error, unlike a packet that is absent or null.
    for (const json& damaged :
         {json::array(), json{{"packet", 5}}, json{{"packet", json{{"id", uuidText(revision).toStdString()}}}}}) {
        SCOPED_TRACE(damaged.dump());
        reply(200, damaged);
        EXPECT_THROW(read(), DecodingError);
    }

    // A box that opens to something that is no appearance.
    const auto notAnAppearance = Codec<GroupPacket>::encode(
        GroupPacket::seal("[1,2]", client.scope, revision, b.id, a.id, a.identity.publicKeyText(),
                          GroupPacket::Purpose::directAppearance, b.identity));
    // The box itself is authentic, so decryption succeeds and only the decoding of its content
    // fails. fetchData stops before that decoding and returns the plaintext as it was sealed.
    reply(200, json{{"packet", notAnAppearance}});
    EXPECT_THROW(read(), DecodingError);
    const auto raw = runTask(client.fetchData(std::nullopt, a.identity));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->data, "[1,2]");
}

} // namespace
