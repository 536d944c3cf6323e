/*
 * Checks how a new device joins an account through a link: the link's text, the keys both devices
 * derive from it, and the relay commands that carry it through. The full path is create, claim,
 * watch, approve, receive and finish. Both devices build the same id and secret from one pairing
 * code and prove their public keys with it, and the account then crosses the relay as a packet
 * sealed for the claiming key. The order of calls matters, since the relay answers each command by
 * the state it keeps for the link.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Devices/DeviceLink.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "relay/DeviceLinkRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using Case = MessagingError::Case;

namespace {

// The id is fixed, while the primary key comes from a new identity on every call. Two sample links
// therefore share an id but are not equal, and a test that opens a second one on the same relay
// must change the id.
DeviceLink sampleLink(const QString& address)
{
    DeviceLink link;
    link.id = QUuid::fromString(QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));
    // These characters have a meaning in a URL query, so the round trip fails if the secret is not
    // encoded.
    link.secret = QStringLiteral("secret+/=&code");
    link.address = address;
    link.primaryKey = DeviceIdentity().publicKeyText();
    return link;
}

TEST(DeviceLink, WritesAndReadsItsText)
{
    const DeviceLink link = sampleLink(QStringLiteral("https://relais.parlume.fr"));
    const QUrl url = link.url();
    EXPECT_TRUE(url.toString().startsWith(QStringLiteral("parlume://associer?id=3F2504E0-4F89-41D3-9A0C-0305E82C3301"
                                                         "&relais=https://relais.parlume.fr&code=")));
    EXPECT_EQ(DeviceLink::fromURL(url), link);
    EXPECT_EQ(DeviceLink::fromURL(url.toString(QUrl::FullyEncoded)), link);
}

TEST(DeviceLink, RefusesMalformedTexts)
{
    const QString key = DeviceIdentity().publicKeyText();
    const QString valid = sampleLink(QStringLiteral("https://relais.parlume.fr")).url().toString(QUrl::FullyEncoded);
    const QString id = QStringLiteral("id=3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    struct Row {
        const char* name;
        QString text;
        Case expected;
    };
    // "id twice" still has four items, so a count alone would let it through. mid(7) drops the
    // seven letters of "parlume" so that a capitalised scheme can take their place. In "relay
    // refused before the key" the address and the key are both bad, and the expected invalidServer
    // fixes which one is judged first.
    const std::vector<Row> rows = {
        {"fifth item", valid + QStringLiteral("&x=1"), Case::invalidInvitation},
        {"scheme case", QStringLiteral("Parlume") + valid.mid(7), Case::invalidInvitation},
        {"other host", QString(valid).replace(QStringLiteral("associer"), QStringLiteral("invitation")),
         Case::invalidInvitation},
        {"id twice, no key",
         QStringLiteral("parlume://associer?") + id + QStringLiteral("&") + id +
             QStringLiteral("&relais=https://relais.parlume.fr&code=c"),
         Case::invalidInvitation},
        {"id not a UUID", QStringLiteral("parlume://associer?id=42&relais=https://relais.parlume.fr&code=c&cle=") + key,
         Case::invalidInvitation},
        {"relay refused before the key",
         QStringLiteral("parlume://associer?") + id + QStringLiteral("&relais=http://example.org&code=c&cle=short"),
         Case::invalidServer},
        {"key of 31 bytes",
         QStringLiteral("parlume://associer?") + id + QStringLiteral("&relais=https://relais.parlume.fr&code=c&cle=") +
             encodeBase64(QByteArray(31, 'k')),
         Case::invalidPublicKey},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectMessagingError(row.expected, [&] { DeviceLink::fromURL(row.text); });
    }
}

TEST(DeviceLink, FinishCarriesOnlyActionIdAndSecret)
{
    TestRelay relay;
    DeviceLink link = sampleLink(relay.address());
    link.secret = QStringLiteral("linkSecret");
    const QUuid owner = alice().id;
    relay.accounts().openLink(link.id, link.secret.toStdString(), owner);
    const RelayConfiguration joining = link.makeRelayConfiguration();

    const auto status = runTask(link.send(DeviceLink::Action::finish, joining));
    EXPECT_EQ(status.finished, true);
    EXPECT_FALSE(status.owner);
    const auto body = nlohmann::json::parse(relay.requests().back().body);
    EXPECT_EQ(body,
              (nlohmann::json{
                  {"action", "finish"}, {"id", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"}, {"secret", "linkSecret"}}));
    // Finished: the link is gone for any later command.
    expectRelayStatus(410, [&] { runTask(link.send(DeviceLink::Action::finish, joining)); });

    // Another relay than the link's: nothing is sent.
    relay.clearRecords();
    RelayConfiguration elsewhere = joining;
    elsewhere.address = QStringLiteral("http://127.0.0.1:1");
    expectMessagingError(Case::invitationRelayMismatch,
                         [&] { runTask(link.send(DeviceLink::Action::finish, elsewhere)); });
    EXPECT_TRUE(relay.requests().empty());
}

// ----- Pairing codes, the shared key and the transfer --------------------------------------------

TEST(DeviceLink, APairingCodeGivesBothDevicesTheSameLink)
{
    const auto code = DevicePairingCode::random();
    const QString relay = QStringLiteral("https://relais.parlume.fr/");
    const DeviceIdentity existing;
    const DeviceIdentity joining;
    const DeviceLink created = DeviceLink::fromPairing(code, relay, existing.publicKeyText());
    // The joining device claims before it knows the existing device's key.
    const DeviceLink provisional = DeviceLink::fromPairing(code, relay, joining.publicKeyText());
    // Id and secret come out the same whichever key is passed. That lets the joining device reach
    // the link before it has learnt the other key; until then it puts its own key in that place.
    EXPECT_EQ(created.id, provisional.id);
    EXPECT_EQ(created.secret, provisional.secret);
    EXPECT_EQ(created.address, QStringLiteral("https://relais.parlume.fr"));
    EXPECT_EQ(created.secret.size(), 43);
    EXPECT_EQ(created.pairing, code);
    EXPECT_NE(DeviceLink::fromPairing(DevicePairingCode::random(), relay, existing.publicKeyText()).id, created.id);
    // Written as a link text and read back, it is the same link without its code.
    DeviceLink read = DeviceLink::fromURL(created.url());
    EXPECT_FALSE(read.pairing);
    // The text does not carry the pairing code, so it has to be put back before the two links are
    // compared.
    read.pairing = code;
    EXPECT_EQ(read, created);

    // The key here is bad as well; invalidServer shows that the address is judged first.
    expectMessagingError(Case::invalidServer, [&] {
        DeviceLink::fromPairing(code, QStringLiteral("http://example.org"), QStringLiteral("x"));
    });
    expectMessagingError(Case::invalidPublicKey,
                         [&] { DeviceLink::fromPairing(code, relay, encodeBase64(QByteArray(33, 'k'))); });
}

// Both ends of one pairing. The link is built from code and existing, so it must stay declared
// after them: members are initialised in declaration order. Its primary key is that of the
// existing device.
struct LinkKeys {
    DevicePairingCode code = DevicePairingCode::random();
    DeviceIdentity existing;
    DeviceIdentity joining;
    DeviceLink link =
        DeviceLink::fromPairing(code, QStringLiteral("https://relais.parlume.fr"), existing.publicKeyText());
};

TEST(DeviceLink, BothRolesDeriveOneKeyAndOnlyTheJoiningDeviceOpensTheTransfer)
{
    const LinkKeys keys;
    // Each side passes its own identity and the joining device's public key; the existing device's
    // public key is already in the link as its primary key. On the joining side the second
    // argument is therefore its own key.
    const auto onExisting = keys.link.derivedKey(keys.existing, keys.joining.publicKeyText(), "transfer");
    const auto onJoining = keys.link.derivedKey(keys.joining, keys.joining.publicKeyText(), "transfer");
    EXPECT_EQ(onExisting.bytes(), onJoining.bytes());
    EXPECT_EQ(onExisting.bytes().size(), 32);
    EXPECT_NE(keys.link.derivedKey(keys.existing, keys.joining.publicKeyText(), "other").bytes(), onExisting.bytes());

    const QByteArray transfer(1 << 16, 'a');
    const QString packet = keys.link.sealTransfer(transfer, keys.existing, keys.joining.publicKeyText());
    EXPECT_NE(keys.link.sealTransfer(transfer, keys.existing, keys.joining.publicKeyText()), packet);
    EXPECT_EQ(keys.link.openTransfer(packet, keys.joining).bytes(), transfer);
    // A third device that read the packet on the relay holds neither private key.
    EXPECT_THROW(keys.link.openTransfer(packet, DeviceIdentity()), CryptoError);
}

// The key every device must derive alike from the same code and link keys, whatever build it runs.
TEST(DeviceLink, DerivesTheSameTransferKeyOnEveryDevice)
{
    // Code, both private keys and purpose are fixed, so the result is fixed too. If a change in
    // the derivation gave another value, devices running different builds could no longer open
    // each other's transfers.
    const auto code = DevicePairingCode::fromText(QStringLiteral("0123456789ABCDEFGHJK"));
    const DeviceIdentity existing = DeviceIdentity::fromRawRepresentation(QByteArray(32, '\x01'));
    const DeviceIdentity joining = DeviceIdentity::fromRawRepresentation(QByteArray(32, '\x02'));
    const DeviceLink link =
        DeviceLink::fromPairing(code, QStringLiteral("https://relais.parlume.fr"), existing.publicKeyText());
    EXPECT_EQ(encodeBase64(link.derivedKey(joining, joining.publicKeyText(), build::deviceLinkTransferPurpose).bytes()),
              QStringLiteral("fBCGZBxKjEBgKktKbj6LQHJyoR5glLMXsl7loAoWMmM="));
}

TEST(DeviceLink, RefusesKeysAndPacketsThatCannotBeTrusted)
{
    const LinkKeys keys;
    const QString joiningKey = keys.joining.publicKeyText();
    // The same key for both roles: no second device.
    expectMessagingError(Case::invalidPublicKey,
                         [&] { keys.link.derivedKey(keys.existing, keys.link.primaryKey, "transfer"); });
    expectMessagingError(Case::invalidPublicKey,
                         [&] { keys.link.derivedKey(keys.existing, QStringLiteral("not*base64"), "transfer"); });
    // A low-order key gives a secret every attacker knows.
    try {
        keys.link.derivedKey(keys.existing, encodeBase64(QByteArray(32, '\0')), "transfer");
        ADD_FAILURE() << "a low-order key was accepted";
    } catch (const CryptoError& error) {
        EXPECT_EQ(error.kind(), CryptoError::Kind::keyAgreementFailure);
    }

    const QString packet = keys.link.sealTransfer("account", keys.existing, joiningKey);
    QByteArray tampered = *decodeBase64Strict(QStringView(packet));
    tampered[tampered.size() - 1] = char(tampered.back() ^ 1);
    struct Row {
        const char* name;
        QString packet;
    };
    // Both rows are valid base64, so they get past the decoding and fail with a CryptoError. A
    // text that is not base64 is refused earlier, as invalidResponse.
    const std::vector<Row> crypto = {
        {"27 bytes", encodeBase64(QByteArray(27, 'p'))},
        {"tampered tag", encodeBase64(tampered)},
    };
    for (const auto& row : crypto) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(keys.link.openTransfer(row.packet, keys.joining), CryptoError);
    }
    expectMessagingError(Case::invalidResponse, [&] { keys.link.openTransfer(QStringLiteral("%%%"), keys.joining); });
}

// ----- The relay's side of a link ----------------------------------------------------------------

TEST(DeviceLink, StatusDecodesEmptyAndUnknownAnswers)
{
    // An empty answer decodes to the default status, so no field is required. An unknown item is
    // skipped, but a known one of the wrong type is an error: "verified" given as text is not
    // taken for true.
    EXPECT_EQ(decodeJson<DeviceLink::Status>(QByteArray("{}")), DeviceLink::Status{});
    DeviceLink::Status keyOnly;
    keyOnly.key = QStringLiteral("k");
    EXPECT_EQ(decodeJson<DeviceLink::Status>(QByteArray(R"({"key":"k","future":[1,2]})")), keyOnly);
    EXPECT_ANY_THROW(decodeJson<DeviceLink::Status>(QByteArray(R"({"verified":"yes"})")));
}

TEST(DeviceLink, AConfigurationOfAnotherRelayFailsBeforeSending)
{
    TestRelay relay;
    // The slash is the whole difference between the two addresses. sampleLink stores the text as
    // given, where fromPairing would have dropped the slash, and that difference is enough for
    // send to refuse.
    DeviceLink link = sampleLink(relay.address() + QStringLiteral("/"));
    relay.clearRecords();
    expectMessagingError(Case::invitationRelayMismatch, [&] {
        runTask(link.send(DeviceLink::Action::watch, freshRelayConfiguration(relay.address())));
    });
    EXPECT_TRUE(relay.requests().empty());
}

// Holds both devices of one pairing and the relay between them. created carries the existing
// device's key; claimed carries the joining device's own, since the other is not known yet. Both
// have the same id and secret, so the relay sees one link.
struct PairingOnRelay : ::testing::Test {
    TestRelay relay;
    TestDevice owner = alice();
    LinkKeys keys;
    DeviceLink created;
    DeviceLink claimed;
    RelayConfiguration joining;

    void SetUp() override
    {
        relay.addDevice(owner.configuration(relay.address()));
        created = DeviceLink::fromPairing(keys.code, relay.address(), keys.existing.publicKeyText());
        claimed = DeviceLink::fromPairing(keys.code, relay.address(), keys.joining.publicKeyText());
        // One configuration is kept for all the joining steps, because makeRelayConfiguration
        // gives another token when called again and the relay goes by the token that claimed.
        joining = claimed.makeRelayConfiguration();
    }

    RelayConfiguration account() const { return owner.configuration(relay.address()); }

    // Opens the link with the account's token. The last argument of the proof names the role, true
    // for the existing device and false for the joining one, and the same value is needed to
    // verify it.
    DeviceLink::Status create()
    {
        auto status =
            runTask(created.send(DeviceLink::Action::createPair, account(),
                                 {.key = keys.existing.publicKeyText(),
                                  .proof = keys.code.authenticationProof(keys.existing.publicKeyText(), true)}));
        return status;
    }
    DeviceLink::Status claim(const RelayConfiguration& configuration)
    {
        auto status =
            runTask(claimed.send(DeviceLink::Action::claimPair, configuration,
                                 {.key = keys.joining.publicKeyText(),
                                  .proof = keys.code.authenticationProof(keys.joining.publicKeyText(), false)}));
        return status;
    }
};

TEST_F(PairingOnRelay, TheAccountTravelsSealedAndTheNewTokenJoinsIt)
{
    EXPECT_EQ(create().verified, true);
    const auto claim = this->claim(joining);
    ASSERT_TRUE(claim.key);
    EXPECT_TRUE(keys.code.verifyAuthenticationProof(claim.proof, *claim.key, true));

    const auto watched = runTask(created.send(DeviceLink::Action::watch, account()));
    ASSERT_EQ(watched.key, keys.joining.publicKeyText());
    EXPECT_TRUE(keys.code.verifyAuthenticationProof(watched.proof, *watched.key, false));
    EXPECT_EQ(watched.finished, false);
    // Before the approval, receive succeeds but brings no packet, so a joining device has to look
    // at the packet and not just at the success of the call.
    EXPECT_FALSE(runTask(claimed.send(DeviceLink::Action::receive, joining)).packet);

    // Sealed for the key the relay reports, after its proof was checked against the code. Without
    // that check, a key swapped on the way would be the one able to open the account.
    const QString packet = created.sealTransfer("the account", keys.existing, *watched.key);
    runTask(created.send(DeviceLink::Action::approve, account(), {.key = watched.key, .packet = packet}));
    // claimed cannot open the packet: its primary key is the joining device's own, and the
    // derivation refuses one key for both roles. The link is rebuilt with the proven key of the
    // existing device; id and secret stay the same.
    const DeviceLink rebuilt = DeviceLink::fromPairing(keys.code, relay.address(), *claim.key);
    const auto received = runTask(rebuilt.send(DeviceLink::Action::receive, joining));
    ASSERT_TRUE(received.packet);
    EXPECT_EQ(received.owner, owner.id);
    EXPECT_EQ(rebuilt.openTransfer(*received.packet, keys.joining).bytes(), QByteArray("the account"));

    // Another token cannot take the account in place of the one that claimed.
    expectRelayStatus(403,
                      [&] { runTask(rebuilt.send(DeviceLink::Action::finish, claimed.makeRelayConfiguration())); });
    RelayConfiguration installed = joining;
    installed.deviceID = uuidText(owner.id);
    runTask(rebuilt.send(DeviceLink::Action::finish, installed));
    // The account can still read that the link is finished, while the joining side gets 410 for a
    // further receive.
    EXPECT_EQ(runTask(created.send(DeviceLink::Action::watch, account())).finished, true);
    expectRelayStatus(410, [&] { runTask(rebuilt.send(DeviceLink::Action::receive, installed)); });
}

TEST_F(PairingOnRelay, ALinkEndsForEveryoneAfterTenMinutesOrACancel)
{
    create();
    // 599 + 1 = 600 seconds: a claim is still accepted one second before the end but does not
    // extend the time, and at 600 the link is already gone for both sides.
    relay.advanceNow(599);
    claim(joining);
    relay.advanceNow(1);
    expectRelayStatus(410, [&] { runTask(claimed.send(DeviceLink::Action::receive, joining)); });
    expectRelayStatus(410, [&] { runTask(created.send(DeviceLink::Action::watch, account())); });

    // The same code gives the same id again, and the relay accepts it because the earlier link has
    // ended.
    create();
    runTask(created.send(DeviceLink::Action::cancel, account()));
    expectRelayStatus(410, [&] { claim(joining); });
}

TEST_F(PairingOnRelay, OnlyTheAccountWatchesApprovesAndCancels)
{
    create();
    claim(joining);
    // A second device with the same code comes too late.
    expectRelayStatus(410, [&] { claim(claimed.makeRelayConfiguration()); });
    TestDevice stranger = bob();
    // Registered first, so that the 403 below concerns a known account that does not own the link,
    // not an unknown token.
    relay.addDevice(stranger.configuration(relay.address()));
    for (const auto action : {DeviceLink::Action::watch, DeviceLink::Action::cancel}) {
        SCOPED_TRACE(rawValue(action).toStdString());
        expectRelayStatus(403, [&] { runTask(created.send(action, stranger.configuration(relay.address()))); });
    }
    // Approving needs the key that claimed.
    expectRelayStatus(409, [&] {
        runTask(created.send(DeviceLink::Action::approve, account(),
                             {.key = DeviceIdentity().publicKeyText(), .packet = QStringLiteral("p")}));
    });
    DeviceLink wrongSecret = created;
    wrongSecret.secret = randomRelaySecret();
    expectRelayStatus(403, [&] { runTask(wrongSecret.send(DeviceLink::Action::watch, account())); });
}

TEST_F(PairingOnRelay, ALinkTextWaitsForItsSixDigitsAndFiveWrongOnesEndIt)
{
    DeviceLink text = sampleLink(relay.address());
    text.secret = randomRelaySecret();
    relay.accounts().openTextLink(text.id, text.secret.toStdString(), owner.id, text.primaryKey.toStdString(),
                                  "042917");
    const auto claim = runTask(text.send(DeviceLink::Action::claim, joining, {.key = keys.joining.publicKeyText()}));
    EXPECT_EQ(claim.requiresCode, true);
    EXPECT_EQ(claim.verified, false);
    // Approval waits for the code.
    expectRelayStatus(403, [&] {
        runTask(text.send(DeviceLink::Action::approve, account(),
                          {.key = keys.joining.publicKeyText(), .packet = QStringLiteral("p")}));
    });
    // Four wrong codes each get 403 and leave the link open; the right code still passes as the
    // fifth try.
    for (int wrong = 1; wrong < 5; ++wrong)
        expectRelayStatus(
            403, [&] { runTask(text.send(DeviceLink::Action::verify, joining, {.code = QStringLiteral("000000")})); });
    EXPECT_EQ(runTask(text.send(DeviceLink::Action::verify, joining, {.code = QStringLiteral("042917")})).verified,
              true);

    DeviceLink second = sampleLink(relay.address());
    // sampleLink gives the same id each time, and the first link is still on the relay.
    second.id = QUuid::createUuid();
    relay.accounts().openTextLink(second.id, second.secret.toStdString(), owner.id, second.primaryKey.toStdString(),
                                  "042917");
    runTask(second.send(DeviceLink::Action::claim, joining, {.key = keys.joining.publicKeyText()}));
    // Codes are compared as text: "42917", without its leading zero, counts as wrong. These four
    // use up all but the last try.
    for (int wrong = 1; wrong < 5; ++wrong)
        expectRelayStatus(
            403, [&] { runTask(second.send(DeviceLink::Action::verify, joining, {.code = QStringLiteral("42917")})); });
    // The fifth wrong code ends the link and is itself answered with 410, not 403. The right code
    // sent afterwards gets 410 too.
    expectRelayStatus(
        410, [&] { runTask(second.send(DeviceLink::Action::verify, joining, {.code = QStringLiteral("111111")})); });
    expectRelayStatus(
        410, [&] { runTask(second.send(DeviceLink::Action::verify, joining, {.code = QStringLiteral("042917")})); });
}

} // namespace
