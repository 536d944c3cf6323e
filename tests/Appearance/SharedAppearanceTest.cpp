// The shared appearance record, and how its client is built for a group or a direct conversation
// and what request it sends.

#include "ParlumeCore/Appearance/SharedAppearance.h"
#include "ParlumeCore/Appearance/ConversationAppearanceClient.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/GroupPacket.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <functional>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Sixteen bytes, one more than a multiple of three, so the base64 form is 24 characters long and
// ends in two padding signs.
const QByteArray picture = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");

// Sets all six optional fields and returns a new value each time, so a test can clear one field
// without affecting the next case.
SharedAppearance everything()
{
    return SharedAppearance{QStringLiteral("dunes"), picture, 0.35, 0x1E88E5, 0xECEFF1, 0x212121};
}

TEST(SharedAppearanceTest, EveryFieldHasItsKeyAndAnAbsentOneIsLeftOut)
{
    // Colours are written as plain decimal integers: 0x1E88E5 is 30 * 65536 + 136 * 256 + 229 =
    // 2001125. Key order plays no part, since the comparison is between parsed objects.
    EXPECT_EQ(Codec<SharedAppearance>::encode(everything()),
              json::parse(R"({"wallpaper":"dunes","image":"iVBORw0KGgoAAAANSUhEUg==","wallpaperTransparency":0.35,
                             "outgoing":2001125,"incoming":15527921,"text":2171169})"));

    // Pairs a JSON key with the code that clears the matching field, so a key bound to the wrong
    // field shows up as a failure.
    struct Case {
        const char* key;
        std::function<void(SharedAppearance&)> clear;
    };
    const Case cases[] = {
        {"wallpaper", [](SharedAppearance& a) { a.wallpaper.reset(); }},
        {"image", [](SharedAppearance& a) { a.image.reset(); }},
        {"wallpaperTransparency", [](SharedAppearance& a) { a.wallpaperTransparency.reset(); }},
        {"outgoing", [](SharedAppearance& a) { a.outgoing.reset(); }},
        {"incoming", [](SharedAppearance& a) { a.incoming.reset(); }},
        {"text", [](SharedAppearance& a) { a.text.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        SharedAppearance without = everything();
        c.clear(without);
        // With one of six fields cleared, five keys must remain. The missing key and the count
        // together show that the field was dropped, not written as null or under another name.
        const json written = Codec<SharedAppearance>::encode(without);
        EXPECT_FALSE(written.contains(c.key));
        EXPECT_EQ(written.size(), 5u);
        EXPECT_EQ(decodeJson<SharedAppearance>(dumpJson(written)), without);

        // The encoder leaves absent fields out, yet the decoder has to accept an explicit null as
        // well and give the same record.
        json null = Codec<SharedAppearance>::encode(everything());
        null[c.key] = nullptr;
        EXPECT_EQ(Codec<SharedAppearance>::decode(null), without);
    }
    // An appearance with nothing set is still the two bytes of an empty object. It can therefore
    // be sealed and sent, whereas sealing zero bytes is refused.
    EXPECT_EQ(encodeJson(SharedAppearance{}), "{}");
    EXPECT_EQ(decodeJson<SharedAppearance>("{}"), SharedAppearance{});
}

TEST(SharedAppearanceTest, AppearanceFromAPeerIsReadStrictly)
{
    // Holds a malformed record and the key that the resulting error has to name.
    struct Case {
        const char* json;
        const char* key;
    };
    // No value is coerced. The second image has 11 base64 characters and lacks its padding, 1.5 is
    // not cut to 1 as the JSON library's own conversion would do, and neither a quoted number nor
    // a boolean passes for a colour.
    const Case cases[] = {
        {R"({"image":"not base64!"})", "image"},
        {R"({"image":"iVBORw0KGgo"})", "image"},
        {R"({"outgoing":1.5})", "outgoing"},
        {R"({"incoming":"0xFFFFFF"})", "incoming"},
        {R"({"text":true})", "text"},
        {R"({"wallpaper":7})", "wallpaper"},
        {R"({"wallpaperTransparency":"0.5"})", "wallpaperTransparency"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            decodeJson<SharedAppearance>(c.json);
            // Reached only when decoding did not throw. Without this line a record that was
            // wrongly accepted would pass unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            // The error names the offending field, so a caller can tell which part of a peer's
            // record was malformed.
            EXPECT_EQ(error.key(), c.key);
        }
    }
    // Colours out of range are kept as sent: the application decides to ignore them.
    EXPECT_EQ(decodeJson<SharedAppearance>(R"({"outgoing":16777216,"x":1})").outgoing, 0x1000000);
    // An unknown key such as x above is ignored, but the top level itself has to be an object.
    EXPECT_THROW(decodeJson<SharedAppearance>("[]"), DecodingError);
}

// ----- Building the client ---------------------------------------------------------------------

TestDevice deviceWithId(const char* id)
{
    // The identity is generated on each call while the id is fixed, so tests can pin down id order
    // without fixed keys. The token has to be long enough for the configuration check, which turns
    // down a one-character token further down.
    return {DeviceIdentity(), QUuid::fromString(QString::fromLatin1(id)),
            QStringLiteral("tokenTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT")};
}

// The name may be left empty, which makes the client use the id text in its place.
ConversationSettings::Contact contactOf(const TestDevice& device, const QString& name = {})
{
    return {device.id, device.identity.publicKeyText(), name, std::nullopt, std::nullopt};
}

TEST(ConversationAppearanceClientTest, BothSidesOfADirectConversationAgreeOnItsScope)
{
    // Two device ids and the scope that both sides must reach, whichever of them builds the
    // client.
    struct Case {
        const char* first;
        const char* second;
        const char* scope;
    };
    // The scope is the smaller of the two ids compared as text. In the second pair the QUuid order
    // would pick the other id because of the variant digit, c against 8; in the third, 9 comes
    // before A, so the second device's id wins.
    const Case cases[] = {
        {"6f9a4e52-3c1d-4b8a-a6f2-1d2e3f405161", "a1b2c3d4-e5f6-4789-9abc-def012345678",
         "6f9a4e52-3c1d-4b8a-a6f2-1d2e3f405161"},
        // Text order, not the UUID type's order (which looks at the variant first).
        {"10000000-0000-4000-c000-000000000000", "20000000-0000-4000-8000-000000000000",
         "10000000-0000-4000-c000-000000000000"},
        // Upper-case text: digits sort before letters.
        {"aaaaaaaa-0000-4000-8000-000000000000", "99999999-0000-4000-8000-000000000000",
         "99999999-0000-4000-8000-000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const TestDevice one = deviceWithId(c.first);
        const TestDevice two = deviceWithId(c.second);
        // The same conversation is built once from each side, with the roles of own device and
        // contact exchanged. If the scopes differed, neither side could open the other's boxes.
        const auto fromOne = ConversationAppearanceClient::forContact(
            one.configurationWith(two, QStringLiteral("https://relais.example.fr")), contactOf(two));
        const auto fromTwo = ConversationAppearanceClient::forContact(
            two.configurationWith(one, QStringLiteral("https://relais.example.fr")),
            contactOf(one, QStringLiteral("Ami")));
        EXPECT_EQ(fromOne.scope, QUuid::fromString(QString::fromLatin1(c.scope)));
        EXPECT_EQ(fromTwo.scope, fromOne.scope);

        // The pair becomes the query item of the request: its first half is the key and its second
        // the id, in the upper-case form that uuidText gives.
        EXPECT_EQ(fromOne.target, (std::pair{QStringLiteral("peer"), uuidText(two.id)}));
        EXPECT_EQ(fromOne.purpose, GroupPacket::Purpose::directAppearance);
        // Only the other device is listed, not the own one. With an empty contact name the id text
        // stands in, while the other side's client keeps the name it was given.
        EXPECT_EQ(fromOne.known,
                  (std::vector<GroupChat::Member>{{two.id, uuidText(two.id), two.identity.publicKeyText()}}));
        EXPECT_EQ(fromTwo.known.at(0).name, QStringLiteral("Ami"));
        // Both devices count as active, so store makes a box for each of them.
        EXPECT_EQ(fromOne.active, (QSet<QUuid>{one.id, two.id}));
        // The door depends on the configuration alone: an equal one can be built from it without
        // the contact.
        EXPECT_EQ(fromOne.door, RelayDoor(one.configurationWith(two, QStringLiteral("https://relais.example.fr"))));
        EXPECT_EQ(fromOne.door.device(), one.id);
    }
}

TEST(ConversationAppearanceClientTest, AGroupClientTakesItsMembersAndActiveIdsFromTheDetails)
{
    const TestDevice owner = alice();
    const TestDevice member = bob();
    // Stays in the member list but is left out of the active ids below, which is how a member who
    // has left appears in the details.
    const TestDevice former = deviceWithId("0c0c0c0c-1d1d-4e4e-8f8f-a0a0a0a0a0a0");
    GroupDirectoryEntry::Details details;
    details.group = GroupChat::make(QUuid::createUuid(), owner.id, QStringLiteral("Randonnée"),
                                    {{owner.id, QStringLiteral("Alice"), owner.identity.publicKeyText()},
                                     {member.id, QStringLiteral("Bob"), member.identity.publicKeyText()},
                                     {former.id, QStringLiteral("Carol"), former.identity.publicKeyText()}});
    details.admin = owner.id;
    details.active = {member.id, owner.id};

    const auto client = ConversationAppearanceClient::forGroup(
        owner.configurationWith(member, QStringLiteral("https://relais.example.fr")), details);
    // The group id serves twice, as the query value that selects the group on the relay and as the
    // scope that its boxes are bound to.
    EXPECT_EQ(client.target, (std::pair{QStringLiteral("group"), uuidText(details.group.id)}));
    EXPECT_EQ(client.scope, details.group.id);
    // Differs from the purpose of a direct conversation. The purpose is part of the authenticated
    // data, so a box of one kind does not open as the other.
    EXPECT_EQ(client.purpose, GroupPacket::Purpose::appearance);
    // known keeps the former member, while active drops it. The first decides whose boxes can be
    // read and the second who receives new ones, so an appearance stored by someone who has since
    // left stays readable.
    EXPECT_EQ(client.known, details.group.members);
    EXPECT_EQ(client.active, (QSet<QUuid>{owner.id, member.id}));
}

TEST(ConversationAppearanceClientTest, ARejectedConfigurationFailsTheConstruction)
{
    const TestDevice one = alice();
    const TestDevice two = bob();
    // Left at its defaults on purpose: the group client has to fail on the configuration whatever
    // the details hold.
    GroupDirectoryEntry::Details details;
    struct Case {
        const char* what;
        std::function<void(RelayConfiguration&)> spoil;
        MessagingError::Case error;
    };
    // A bad address has its own error, while a missing device id and a malformed token share one.
    const Case cases[] = {
        {"address", [](RelayConfiguration& c) { c.address = QStringLiteral("relais sans schéma"); },
         MessagingError::Case::invalidServer},
        {"device", [](RelayConfiguration& c) { c.deviceID.clear(); }, MessagingError::Case::invalidConfiguration},
        {"token", [](RelayConfiguration& c) { c.token = QStringLiteral("x"); },
         MessagingError::Case::invalidConfiguration},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that a field spoiled in one does not hide the error
        // expected in the next.
        RelayConfiguration configuration = one.configurationWith(two, QStringLiteral("https://relais.example.fr"));
        c.spoil(configuration);
        // The client is discarded at once, because the throw has to come from building it and not
        // from its first request.
        expectMessagingError(c.error, [&] { ConversationAppearanceClient::forContact(configuration, contactOf(two)); });
        expectMessagingError(c.error, [&] { ConversationAppearanceClient::forGroup(configuration, details); });
    }
}

TEST(ConversationAppearanceClientTest, ReadsAndWritesAreOneRequestOnTheAppearancePath)
{
    const TestDevice one = alice();
    const TestDevice two = bob();
    // The explicit port has to survive into the request URL.
    const auto client = ConversationAppearanceClient::forContact(
        one.configurationWith(two, QStringLiteral("https://relais.example.fr:8443")), contactOf(two));
    const QUuid revision = QUuid::fromString(QStringLiteral("4e1f6a0c-2b3d-4c5e-8f70-112233445566"));
    const QString path = QStringLiteral("https://relais.example.fr:8443/v1/chat-appearance?peer=") + uuidText(two.id);

    // request only builds a value and sends nothing, so a host that does not exist will do here.
    // Without packets it gives a GET with no body.
    const RelayRequest read = client.request(std::nullopt);
    EXPECT_EQ(read.url.toString(QUrl::FullyEncoded), path);
    EXPECT_EQ(read.method, "GET");
    EXPECT_TRUE(read.body.isEmpty());
    EXPECT_EQ(read.timeout, 35s);
    EXPECT_EQ(read.header("Authorization"), "Bearer " + one.token.toUtf8());
    // A read has no body and so declares no content type; only the write below does.
    EXPECT_EQ(read.header("Content-Type"), QByteArray());

    // The revision was given in lower case and appears in upper case after the peer item, matching
    // the text form used for ids elsewhere.
    const RelayRequest readAfter = client.request(revision);
    EXPECT_EQ(readAfter.url.toString(QUrl::FullyEncoded),
              path + QStringLiteral("&after=4E1F6A0C-2B3D-4C5E-8F70-112233445566"));

    const GroupPacket packet = client.seal(encodeJson(everything()), revision, client.known.at(0), one.identity);
    // The presence of packets turns the request into a PUT on the same path. The recipients are
    // named inside the packets, not in the URL.
    const RelayRequest write = client.request(std::nullopt, std::vector{packet});
    EXPECT_EQ(write.url.toString(QUrl::FullyEncoded), path);
    EXPECT_EQ(write.method, "PUT");
    EXPECT_EQ(write.header("Content-Type"), "application/json");
    EXPECT_EQ(write.timeout, 35s);
    // The body is a JSON array even for a single packet, so one write carries the boxes of all
    // recipients and they reach the relay together.
    EXPECT_EQ(decodeJson<std::vector<GroupPacket>>(write.body), std::vector{packet});
}

TEST(ConversationAppearanceClientTest, SealingBindsTheBoxAndRefusesAnEmptyOrOversizedAppearance)
{
    const TestDevice one = alice();
    const TestDevice two = bob();
    const auto client = ConversationAppearanceClient::forContact(
        one.configurationWith(two, QStringLiteral("https://relais.example.fr")), contactOf(two));
    const QUuid revision = QUuid::createUuid();
    const GroupChat::Member peer = client.known.at(0);

    // Exactly at the limit, which is inclusive: 1,050,000 bytes pass and one more is refused
    // below. The content is no valid appearance, because seal takes bytes and does not parse them.
    const QByteArray largest(1'050'000, 'x');
    const GroupPacket packet = client.seal(largest, revision, peer, one.identity);
    EXPECT_EQ(packet.id, revision);
    EXPECT_EQ(packet.sender, one.id);
    EXPECT_EQ(packet.recipient, two.id);
    // An appearance box sets none of the optional packet fields.
    EXPECT_FALSE(packet.forwardedFrom || packet.silent || packet.reactionBox);
    // Opened with the recipient's identity directly, without the client. The additional data names
    // scope, revision, sender, recipient and purpose, so a box that is relabelled in any of these
    // no longer opens.
    EXPECT_EQ(two.identity.open(packet.box, one.identity.publicKeyText(),
                                GroupPacket::additionalData(client.scope, revision, one.id, two.id,
                                                            GroupPacket::Purpose::directAppearance)),
              largest);

    // Both ends of the permitted range: zero bytes, and one byte past the limit.
    for (const QByteArray& refused : {QByteArray(), QByteArray(1'050'001, 'x')}) {
        SCOPED_TRACE(refused.size());
        expectMessagingError(MessagingError::Case::invalidMessage,
                             [&] { client.seal(refused, revision, peer, one.identity); });
    }
}

} // namespace
