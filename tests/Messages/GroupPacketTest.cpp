/*
 * Pins down how GroupPacket behaves: its purpose words, the bytes that bind a box to its ids and
 * purpose, sealing and opening, and the JSON form. A table of purposes with their words and size
 * limits drives several tests, and fixed ids make the bound bytes predictable. A box is sealed
 * with the sender's identity and the recipient's public key; opening it under another scope,
 * purpose or id fails authentication. A reaction packet may carry a second box for its reaction
 * list. Plaintext sizes out of range and wrong recipients are refused before any cryptography.
 */
#include "ParlumeCore/Messages/GroupPacket.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include "support/CryptoExpectations.h"
#include "support/MessagingErrorExpectations.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace parlume;
using Purpose = GroupPacket::Purpose;

namespace {

const QUuid scope = QUuid::fromString(u"0c5ad0b6-7b0e-4f4b-9e0c-5f0f8c5b2a11");
const QUuid packetId = QUuid::fromString(u"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161");
const QUuid senderId = QUuid::fromString(u"a1b2c3d4-e5f6-4789-9abc-def012345678");
const QUuid recipientId = QUuid::fromString(u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
const QUuid authorId = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");

// The limit is the largest accepted plaintext in bytes, that size included. The word is both the
// raw value and the purpose part of the bound bytes.
struct PurposeRow {
    Purpose purpose;
    const char* raw;
    qsizetype limit;
};

const std::vector<PurposeRow>& purposeTable()
{
    // The words match the enumerators except for reactionList, which is written reaction-list. A
    // purpose added to allPurposes needs a row here, or the size check in the first test fails.
    static const std::vector<PurposeRow> rows = {
        {Purpose::invitation, "invitation", 8192},
        {Purpose::message, "message", 8192},
        {Purpose::call, "call", 8192},
        {Purpose::member, "member", 8192},
        {Purpose::icon, "icon", 8192},
        {Purpose::edit, "edit", 8192},
        {Purpose::reaction, "reaction", 8192},
        {Purpose::sticker, "sticker", 8192},
        {Purpose::history, "history", 65536},
        {Purpose::guest, "guest", 8192},
        {Purpose::appearance, "appearance", 1050000},
        {Purpose::directAppearance, "directAppearance", 1050000},
        {Purpose::accountTitle, "accountTitle", 8192},
        {Purpose::reactionList, "reaction-list", 8192},
    };
    return rows;
}

} // namespace

TEST(GroupPacketPurpose, RawValuesAreTheExactWordsAndReadBack)
{
    ASSERT_EQ(GroupPacket::allPurposes().size(), purposeTable().size());
    for (const auto& row : purposeTable()) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(row.purpose), QString::fromLatin1(row.raw));
        EXPECT_EQ(groupPacketPurposeFromRawValue(QString::fromLatin1(row.raw)), row.purpose);
    }
    // Matching is exact: the enumerator's own name, another letter case, a trailing space, a stray
    // separator and the empty text are refused.
    for (const char* unknown : {"reactionList", "Reaction-list", "Edit", "edit ", "", "appearance|"}) {
        SCOPED_TRACE(unknown);
        EXPECT_FALSE(groupPacketPurposeFromRawValue(QString::fromLatin1(unknown)).has_value());
    }
}

TEST(GroupPacketAdditionalData, GoldenBytesForEveryPurpose)
{
    // Lower-case ids above: the bytes always carry upper-case UUID text.
    const QByteArray ids = "fr.parlume.group-packet.v1|0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11"
                           "|6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161|A1B2C3D4-E5F6-4789-9ABC-DEF012345678"
                           "|0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0|";
    // The parts are a fixed prefix, scope, packet id, sender, recipient and purpose, joined by
    // bars. The four ids share one type, so exchanging two of them would still compile; the exact
    // bytes reveal it.
    for (const auto& row : purposeTable()) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(GroupPacket::additionalData(scope, packetId, senderId, recipientId, row.purpose), ids + row.raw);
    }
    // An author adds one more part after the purpose. Without an author there is no trailing bar.
    EXPECT_EQ(GroupPacket::additionalData(scope, packetId, senderId, recipientId, Purpose::history, authorId),
              ids + "history|11111111-2222-4333-8444-555555555555");

    // From a packet's own fields: the main box names the forwarded author, the reaction list never.
    GroupPacket packet{packetId, senderId, recipientId, {}, authorId, std::nullopt, std::nullopt};
    EXPECT_EQ(packet.additionalData(scope, Purpose::edit), ids + "edit|11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(packet.additionalData(scope, Purpose::reactionList), ids + "reaction-list");
}

TEST(GroupPacketSealing, EveryPurposeRoundTripsAndAnyChangedFieldFailsToOpen)
{
    const DeviceIdentity sender;
    const DeviceIdentity recipient;
    const QUuid other = QUuid::fromString(u"99999999-8888-4777-8666-555555555555");
    const QString otherKey = DeviceIdentity().publicKeyText();

    // A change may touch the packet or what the opener passes in. Changing the packet's recipient
    // alone would stop at the recipient check with unexpectedParticipants, so that row moves the
    // device id along with it and reaches the box.
    struct Change {
        const char* what;
        std::function<void(GroupPacket&, QUuid&, Purpose&, QUuid&)> apply; // packet, scope, purpose, device
    };
    // The purpose row turns message into history and each other purpose into message, so the
    // purpose always differs. The ciphertext row flips the lowest bit of the first byte, which
    // exists because an empty plaintext cannot be sealed.
    const std::vector<Change> changes = {
        {"id", [&](GroupPacket& p, QUuid&, Purpose&, QUuid&) { p.id = other; }},
        {"sender", [&](GroupPacket& p, QUuid&, Purpose&, QUuid&) { p.sender = other; }},
        // Readdressed to another device that holds the same key: the box is bound to the recipient id.
        {"recipient", [&](GroupPacket& p, QUuid&, Purpose&, QUuid& device) { p.recipient = device = other; }},
        {"scope", [&](GroupPacket&, QUuid& s, Purpose&, QUuid&) { s = other; }},
        {"purpose", [&](GroupPacket&, QUuid&, Purpose& purpose,
                        QUuid&) { purpose = purpose == Purpose::message ? Purpose::history : Purpose::message; }},
        {"forwardedFrom added", [&](GroupPacket& p, QUuid&, Purpose&, QUuid&) { p.forwardedFrom = authorId; }},
        {"ciphertext",
         [&](GroupPacket& p, QUuid&, Purpose&, QUuid&) { p.box.ciphertext[0] = char(p.box.ciphertext[0] ^ 1); }},
        // Another valid point: the recipient derives another secret.
        {"encapsulated key",
         [&](GroupPacket& p, QUuid&, Purpose&, QUuid&) {
             // The public key text is Base64 of raw key bytes, and the box stores its encapsulated
             // key as raw bytes, hence the decoding.
             p.box.encapsulatedKey = decodeBase64Strict(QStringView(otherKey)).value();
         }},
    };

    for (const auto& row : purposeTable()) {
        SCOPED_TRACE(row.raw);
        const QByteArray plaintext = QByteArray("contenu ") + row.raw;
        const auto sealed = GroupPacket::seal(plaintext, scope, packetId, senderId, recipientId,
                                              recipient.publicKeyText(), row.purpose, sender);
        EXPECT_EQ(sealed.id, packetId);
        EXPECT_EQ(sealed.sender, senderId);
        EXPECT_EQ(sealed.recipient, recipientId);
        EXPECT_FALSE(sealed.forwardedFrom || sealed.silent || sealed.reactionBox);
        EXPECT_EQ(sealed.open(scope, row.purpose, recipientId, sender.publicKeyText(), recipient), plaintext);
        // Another device's key as the sender's: the box authenticates its sender.
        expectCryptoError(CryptoError::Kind::authenticationFailure, [&] {
            sealed.open(scope, row.purpose, recipientId, DeviceIdentity().publicKeyText(), recipient);
        });

        for (const auto& change : changes) {
            SCOPED_TRACE(change.what);
            // Each change starts from the sealed packet again, so alterations do not add up.
            GroupPacket packet = sealed;
            QUuid openScope = scope;
            Purpose purpose = row.purpose;
            QUuid device = recipientId;
            change.apply(packet, openScope, purpose, device);
            // The label is compared as std::string, since == on two const char* would compare
            // addresses.
            if (row.purpose == Purpose::reactionList && std::string(change.what) == "forwardedFrom added") {
                // The reaction list is never bound to an author.
                EXPECT_EQ(packet.open(openScope, purpose, device, sender.publicKeyText(), recipient), plaintext);
                continue;
            }
            expectCryptoError(CryptoError::Kind::authenticationFailure,
                              [&] { packet.open(openScope, purpose, device, sender.publicKeyText(), recipient); });
        }

        // A box sealed with a forwarded author no longer opens once the author is taken away.
        const auto forwarded = GroupPacket::seal(plaintext, scope, packetId, senderId, recipientId,
                                                 recipient.publicKeyText(), row.purpose, sender, authorId);
        if (row.purpose == Purpose::reactionList) {
            // The reaction list is never bound to an author, so the author changes nothing for it.
            GroupPacket stripped = forwarded;
            stripped.forwardedFrom.reset();
            EXPECT_EQ(stripped.open(scope, row.purpose, recipientId, sender.publicKeyText(), recipient), plaintext);
            continue;
        }
        // open takes no author argument: it reads forwardedFrom from the packet, where sealing put
        // it. That is why clearing the field below makes the same box fail.
        EXPECT_EQ(forwarded.open(scope, row.purpose, recipientId, sender.publicKeyText(), recipient), plaintext);
        GroupPacket stripped = forwarded;
        stripped.forwardedFrom.reset();
        expectCryptoError(CryptoError::Kind::authenticationFailure,
                          [&] { stripped.open(scope, row.purpose, recipientId, sender.publicKeyText(), recipient); });
    }
}

TEST(GroupPacketSealing, ThePlaintextLimitOfEachPurposeIsCheckedBeforeSealing)
{
    const DeviceIdentity sender;
    const DeviceIdentity recipient;
    for (const auto& row : purposeTable()) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(GroupPacket::maximumPlaintextBytes(row.purpose), row.limit);
        const auto atLimit = GroupPacket::seal(QByteArray(row.limit, 'a'), scope, packetId, senderId, recipientId,
                                               recipient.publicKeyText(), row.purpose, sender);
        // The ciphertext is 16 bytes longer than its plaintext: 8192 bytes give 8208, and 65536
        // give 65552. The limit therefore counts the plaintext, not the box.
        EXPECT_EQ(atLimit.box.ciphertext.size(), row.limit + 16);
        // A key text that would fail the sealing shows that nothing was attempted.
        for (const QByteArray& refused : {QByteArray(), QByteArray(row.limit + 1, 'a')}) {
            // Zero bytes and one byte over, such as 8193 for message, both give invalidMessage,
            // while the limit itself was accepted above.
            expectMessagingError(MessagingError::Case::invalidMessage, [&] {
                GroupPacket::seal(refused, scope, packetId, senderId, recipientId, QStringLiteral("pas une clé"),
                                  row.purpose, sender);
            });
        }
    }
}

TEST(GroupPacketSealing, TheReactionListIsASecondBoxOverTheSameIds)
{
    const DeviceIdentity sender;
    const DeviceIdentity recipient;
    auto packet = GroupPacket::seal("👍", scope, packetId, senderId, recipientId, recipient.publicKeyText(),
                                    Purpose::reaction, sender);
    const QByteArray selection = R"({"emojis":["👍🏿"]})";
    // Fills reactionBox in the packet itself. The packet's own id, sender and recipient are bound
    // to the new box, so they must be set before this call and stay unchanged after it. The scope
    // must be the one later used to open.
    packet.sealReactionList(selection, scope, recipient.publicKeyText(), sender);
    // The second box is dereferenced further down, so the test ends here if it is missing.
    ASSERT_TRUE(packet.reactionBox.has_value());
    EXPECT_EQ(packet.openReactionList(scope, recipientId, sender.publicKeyText(), recipient), selection);
    EXPECT_EQ(packet.open(scope, Purpose::reaction, recipientId, sender.publicKeyText(), recipient), "👍");

    // Swapped boxes are refused: each is bound to its own purpose.
    GroupPacket swapped = packet;
    // Both boxes share scope, ids and keys. The purpose, reaction against reaction-list, is the
    // only bound part that differs, and it keeps one box from standing in for the other.
    swapped.box = *packet.reactionBox;
    swapped.reactionBox = packet.box;
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { swapped.openReactionList(scope, recipientId, sender.publicKeyText(), recipient); });

    GroupPacket without = packet;
    // A packet without a list is reported as an invalid message and not as a failed
    // authentication, because there is no box to open.
    without.reactionBox.reset();
    expectMessagingError(MessagingError::Case::invalidMessage,
                         [&] { without.openReactionList(scope, recipientId, sender.publicKeyText(), recipient); });
    expectMessagingError(MessagingError::Case::invalidMessage, [&] {
        // One byte over the 8192 allowed for reaction-list: the second box has a limit of its own,
        // whatever the main box holds.
        packet.sealReactionList(QByteArray(8193, '{'), scope, recipient.publicKeyText(), sender);
    });
}

TEST(GroupPacketOpening, APacketForAnotherDeviceIsRefusedBeforeAnyOpening)
{
    const DeviceIdentity recipient;
    // The main box holds filler bytes that were never sealed, and the second box is present though
    // empty. openReactionList therefore cannot fail for lack of a box, and the error about
    // participants comes from the recipient check.
    GroupPacket packet{packetId,     senderId,     recipientId,    {QByteArray(32, 'k'), QByteArray(20, 'c')},
                       std::nullopt, std::nullopt, SealedMessage{}};
    // The sender key is not even a key: the recipient check comes first.
    expectMessagingError(MessagingError::Case::unexpectedParticipants,
                         [&] { packet.open(scope, Purpose::message, senderId, QStringLiteral("?"), recipient); });
    expectMessagingError(MessagingError::Case::unexpectedParticipants,
                         [&] { packet.openReactionList(scope, senderId, QStringLiteral("?"), recipient); });
    // With the right device id the next check is reached: the sender's key text is parsed, and
    // fails, before the filler box is opened.
    expectMessagingError(MessagingError::Case::invalidPublicKey,
                         [&] { packet.open(scope, Purpose::message, recipientId, QStringLiteral("?"), recipient); });
}

TEST(GroupPacketJson, RequiredKeysAlwaysAndOptionalKeysOnlyWhenPresent)
{
    // The two boxes differ in bytes and in length, so exchanging them while writing or reading
    // would show in the comparisons below.
    const SealedMessage box{QByteArray(32, '\x01'), QByteArray(17, '\x02')};
    const SealedMessage second{QByteArray(32, '\x03'), QByteArray(18, '\x04')};
    const GroupPacket bare{packetId, senderId, recipientId, box, std::nullopt, std::nullopt, std::nullopt};
    const GroupPacket full{packetId, senderId, recipientId, box, authorId, false, second};

    const Json bareJson = Codec<GroupPacket>::encode(bare);
    // The whole object is compared, so an absent optional must write no key at all, not even null.
    // Bytes become padded Base64: 32 bytes give 44 characters and 17 give 24.
    EXPECT_EQ(bareJson, Json::parse(R"({"id":"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161",
        "sender":"A1B2C3D4-E5F6-4789-9ABC-DEF012345678","recipient":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
        "box":{"encapsulatedKey":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=","ciphertext":"AgICAgICAgICAgICAgICAgI="}})"));
    EXPECT_EQ(decodeJson<GroupPacket>(encodeJson(bare)), bare);
    // false is a value, written and read back as such.
    const Json fullJson = Codec<GroupPacket>::encode(full);
    EXPECT_EQ(fullJson.at("silent"), Json(false));
    EXPECT_EQ(fullJson.at("forwardedFrom"), Json("11111111-2222-4333-8444-555555555555"));
    EXPECT_EQ(decodeJson<GroupPacket>(encodeJson(full)), full);

    // Lower-case ids, nulls for absent optionals, unknown keys: all read.
    Json relaxed = bareJson;
    relaxed["id"] = "6f9a4e52-3c1d-4b8a-a6f2-1d2e3f405161";
    relaxed["forwardedFrom"] = nullptr;
    relaxed["reactionBox"] = nullptr;
    relaxed["extra"] = 3;
    // Equal to the bare packet because letter case disappears in the QUuid, null reads as absent
    // and the unknown key is ignored.
    EXPECT_EQ(Codec<GroupPacket>::decode(relaxed), bare);

    for (const char* key : {"id", "sender", "recipient", "box"}) {
        SCOPED_TRACE(key);
        Json missing = bareJson;
        missing.erase(key);
        EXPECT_THROW(Codec<GroupPacket>::decode(missing), DecodingError);
    }
    Json textFlag = bareJson;
    // The text "true" is not converted to a boolean: an optional key may be missing, but a value
    // of the wrong type is an error.
    textFlag["silent"] = "true";
    EXPECT_THROW(Codec<GroupPacket>::decode(textFlag), DecodingError);
}

TEST(GroupPacketJson, APacketReadWithLowerCaseIdsStillOpens)
{
    const DeviceIdentity sender;
    const DeviceIdentity recipient;
    const auto packet = GroupPacket::seal("bonjour", scope, packetId, senderId, recipientId, recipient.publicKeyText(),
                                          Purpose::message, sender);
    Json json = Codec<GroupPacket>::encode(packet);
    // The ids are respelled after sealing, so the JSON text no longer matches the upper-case text
    // bound to the box.
    for (const char* key : {"id", "sender", "recipient"})
        json[key] = QString::fromStdString(json[key].get<std::string>()).toLower().toStdString();
    const auto read = Codec<GroupPacket>::decode(json);
    // Opening rebuilds the bound bytes from the parsed ids, in upper case. Binding the spelling
    // received in the JSON would make this box fail authentication.
    EXPECT_EQ(read.open(scope, Purpose::message, recipientId, sender.publicKeyText(), recipient), "bonjour");
}
