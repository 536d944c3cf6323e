/*
 * These tests pin down how a message extra, meaning an edit, a reaction or a sticker, is checked,
 * sealed for its recipients, opened again and decoded from JSON. Most of them follow one path:
 * Alice's client turns a text payload into a command with one packet per recipient, a helper wraps
 * Bob's packet as a relay record, and Bob opens it with Alice's public key. Where a payload must
 * be one the client would refuse, the packet is sealed directly instead, so that the checks made
 * on opening can be seen apart from those made on sealing. The identities, device ids and the
 * message id come from the shared device fixture.
 */
#include "ParlumeCore/Messages/MessageExtra.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Messages/GroupPacket.h"

#include "support/CryptoExpectations.h"
#include "support/ExtrasDevices.h"
#include "support/MessagingErrorExpectations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace parlume;
using Kind = MessageExtra::Kind;
using Purpose = GroupPacket::Purpose;

namespace {

// Decodes the literal as UTF-8 up to its terminating zero, so accented letters and emoji in the
// tables keep their real byte counts when they are encoded again.
QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

const QString thumbsUp = QStringLiteral("\U0001F44D");
// The same thumbs up followed by the dark skin tone modifier. Each code point takes four bytes in
// UTF-8, so adding the tone grows the text from 4 to 8 bytes; the edit limit test below depends on
// that growth.
const QString thumbsUpDark = QStringLiteral("\U0001F44D\U0001F3FF");
const QString laugh = QStringLiteral("\U0001F602");
const QString fire = QStringLiteral("\U0001F525");

// Two devices in a direct conversation, and a third device outside it.
class MessageExtraTest : public ::testing::Test, public parlume::testing::ExtrasDevices {
protected:
    // Alice's client of the conversation with Bob; sealing needs no relay.
    MessageExtrasClient aliceClient() const
    {
        // The device id decides who the sender is: packets sealed through this client carry
        // Alice's id. The recipients come from the list given to seal, so the peer named here does
        // not stop a test from sealing for three devices.
        RelayConfiguration configuration;
        configuration.deviceID = uuidText(aliceId);
        configuration.token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
        configuration.peerID = uuidText(bobId);
        return MessageExtrasClient(configuration);
    }

    // Bob's extra from Alice's command, as the relay would list it.
    MessageExtra bobsExtra(const MessageExtrasClient::Command& command) const
    {
        for (const auto& packet : command.packets) {
            if (packet.recipient == bobId) return MessageExtra{7, command.message, command.kind, packet};
        }
        // This failure does not stop the test. The empty extra returned after it will usually make
        // the caller's own expectations fail too, so look for this message first.
        ADD_FAILURE() << "no packet for Bob";
        return {};
    }

    // An extra from `senderId` to Bob whose main box holds exactly `plaintext`.
    MessageExtra sealedForBob(Kind kind, const QByteArray& plaintext, const QUuid& senderId,
                              const DeviceIdentity& sender) const
    {
        // Sealing straight through GroupPacket skips the client's payload checks and
        // normalisation. The purpose is derived from the kind, as it is on opening, so the box
        // itself opens and a later refusal can only come from the participants or the content.
        const auto packet = GroupPacket::seal(plaintext, message, QUuid::createUuid(), senderId, bobId,
                                              bob.publicKeyText(), groupPacketPurpose(kind), sender);
        return MessageExtra{1, message, kind, packet};
    }
};

} // namespace

TEST(MessageExtraKind, PayloadRulesOfEachKind)
{
    const QString edit8192(8192, u'a');
    struct Row {
        const char* what;
        Kind kind;
        QString text;
        bool accepted;
    };
    // The edit limit counts UTF-8 bytes, not characters: U+00E9 takes two bytes, so 4096 of them
    // make exactly 8192 and pass, while 4097 make 8194 and fail. An empty text is valid only for a
    // reaction, where it means withdrawal. A sticker may carry a fourth number, which can be
    // negative.
    const std::vector<Row> rows = {
        {"edit text", Kind::edit, q("Rendez-vous à 18 h"), true},
        {"edit with spaces around", Kind::edit, q("  ok \n"), true},
        {"edit of white space and newlines", Kind::edit, q(" \t\n\u00A0\u2028\u3000\u0085"), false},
        {"empty edit", Kind::edit, QString(), false},
        {"edit of 8192 bytes", Kind::edit, edit8192, true},
        {"edit of 8193 bytes", Kind::edit, edit8192 + u'a', false},
        {"edit of 8192 bytes counted in UTF-8", Kind::edit, QString(4096, QChar(0x00E9)), true},
        {"edit of 8194 bytes counted in UTF-8", Kind::edit, QString(4097, QChar(0x00E9)), false},
        {"withdrawn reaction", Kind::reaction, QString(), true},
        {"reaction emoji", Kind::reaction, laugh, true},
        {"two emoji", Kind::reaction, laugh + laugh, false},
        {"reaction word", Kind::reaction, q("bravo"), false},
        {"sticker placement", Kind::sticker, q("840,250,64"), true},
        {"turned sticker", Kind::sticker, q("10,20,200,-45"), true},
        {"sticker of size 31", Kind::sticker, q("840,250,31"), false},
        {"empty sticker", Kind::sticker, QString(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(MessageExtra::accepts(row.kind, row.text), row.accepted);
    }

    // Each name must survive a round trip from text to kind and back, since these strings are what
    // the records carry in their kind field.
    for (const char* raw : {"edit", "reaction", "sticker"})
        EXPECT_EQ(rawValue(*messageExtraKindFromRawValue(QString::fromLatin1(raw))), QString::fromLatin1(raw));
    EXPECT_EQ(groupPacketPurpose(Kind::edit), Purpose::edit);
    EXPECT_EQ(groupPacketPurpose(Kind::reaction), Purpose::reaction);
    EXPECT_EQ(groupPacketPurpose(Kind::sticker), Purpose::sticker);
}

TEST_F(MessageExtraTest, WhatEachPayloadSealsAndOpensTo)
{
    // A selection written with spaces and its keys in another order travels byte for byte.
    const QString selectionAdded = q(R"({ "added": "🔥", "emojis": ["😂", "🔥"] })");
    // This selection names no added emoji, so the main box has to fall back on the last one of the
    // list, here the laugh and not the fire.
    const QString selectionLast = q(R"({"emojis":["🔥","😂"]})");
    const QString selectionEmpty = q(R"({"emojis":[]})");
    struct Row {
        const char* what;
        Kind kind;
        QString payload;
        QByteArray mainBox;
        // Empty when the payload is not a selection, in which case the packets must carry no
        // reaction box at all.
        std::optional<QString> reactionBox;
        QString opened;
    };
    // The main box holds a single emoji even when a full selection was sent, and the selection
    // travels beside it in the reaction box. With nothing to show, for a withdrawal or an empty
    // selection, the main box holds one zero byte rather than no bytes. Thumbs up without a tone
    // takes the dark one before sealing, in edits as well as reactions, so the opened text differs
    // from what was typed.
    const std::vector<Row> rows = {
        {"withdrawn reaction", Kind::reaction, QString(), QByteArray(1, '\0'), std::nullopt, QString()},
        {"plain reaction in the dark tone", Kind::reaction, thumbsUp, thumbsUpDark.toUtf8(), std::nullopt,
         thumbsUpDark},
        {"selection with added", Kind::reaction, selectionAdded, fire.toUtf8(), selectionAdded, selectionAdded},
        {"selection without added: its last emoji", Kind::reaction, selectionLast, laugh.toUtf8(), selectionLast,
         selectionLast},
        {"empty selection", Kind::reaction, selectionEmpty, QByteArray(1, '\0'), selectionEmpty, selectionEmpty},
        {"edit in the dark tone", Kind::edit, q("Bravo 👍"), q("Bravo 👍🏿").toUtf8(), std::nullopt,
         q("Bravo 👍🏿")},
        {"sticker unchanged", Kind::sticker, q("500,500,200,90"), "500,500,200,90", std::nullopt, q("500,500,200,90")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto command = aliceClient().seal(row.payload, row.kind, message, bothDevices(), alice);
        EXPECT_EQ(command.message, message);
        EXPECT_EQ(command.kind, row.kind);
        ASSERT_EQ(command.packets.size(), 2u);
        const auto extra = bobsExtra(command);
        // Reads the main box alone, below the level of MessageExtra::open, to see the exact bytes
        // sealed before any interpretation.
        EXPECT_EQ(extra.packet.open(message, groupPacketPurpose(row.kind), bobId, alice.publicKeyText(), bob),
                  row.mainBox);
        // The reaction box is all or nothing across a command: both recipients get one, or neither
        // does.
        for (const auto& packet : command.packets) {
            EXPECT_EQ(packet.reactionBox.has_value(), row.reactionBox.has_value());
            EXPECT_FALSE(packet.forwardedFrom || packet.silent);
        }
        if (row.reactionBox) {
            EXPECT_EQ(extra.packet.openReactionList(message, bobId, alice.publicKeyText(), bob),
                      row.reactionBox->toUtf8());
        }
        // When a reaction box is present, open returns the selection and not the main box's emoji.
        // For the row with added, the main box holds the fire emoji but the result is the whole
        // JSON text.
        EXPECT_EQ(extra.open(bobId, bob, alice.publicKeyText()), row.opened);
    }
}

TEST_F(MessageExtraTest, RefusedPayloadsFailBeforeAnythingIsSealed)
{
    // A recipient whose key would fail the sealing: the payload check comes first.
    const std::vector<GroupChat::Member> badKey = {{bobId, QString(), QStringLiteral("pas une clé")}};
    // 8188 one-byte letters leave room for exactly four more bytes, enough for a plain thumbs up
    // but not for its toned form.
    const QString nearLimit = QString(8188, u'a');
    struct Row {
        const char* what;
        Kind kind;
        QString payload;
    };
    // The selection with a repeated emoji is not recognised as a selection, so it is judged as a
    // plain reaction text and fails because it is not one emoji.
    const std::vector<Row> rows = {
        {"two emoji", Kind::reaction, thumbsUp + thumbsUp},
        {"reaction word", Kind::reaction, q("super")},
        {"invalid selection taken as text", Kind::reaction, q(R"({"emojis":["😂","😂"]})")},
        {"blank edit", Kind::edit, q("  \n\n  ")},
        {"edit of 8193 bytes", Kind::edit, QString(8193, u'a')},
        // 8192 bytes as typed, 8196 once the thumbs up takes its dark tone.
        {"edit over the limit after normalisation", Kind::edit, nearLimit + thumbsUp},
        {"sticker of size 31", Kind::sticker, q("840,250,31")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        expectMessagingError(MessagingError::Case::invalidMessage,
                             [&] { aliceClient().seal(row.payload, row.kind, message, badKey, alice); });
    }
    // Proves that the over-limit row above fits before normalisation, so its refusal must come
    // from the length measured afterwards. The next line then shows that 8192 bytes needing no
    // tone are accepted, with real keys this time because sealing has to succeed.
    ASSERT_EQ((nearLimit + thumbsUp).toUtf8().size(), 8192);
    EXPECT_NO_THROW(aliceClient().seal(QString(8192, u'a'), Kind::edit, message, bothDevices(), alice));
}

TEST_F(MessageExtraTest, PacketsShareTheCommandIdAndFollowTheRecipientOrder)
{
    // The sender is neither first nor absent here, so a client that sorted the recipients or left
    // out its own device would fail the checks below.
    const std::vector<GroupChat::Member> three = {{carolId, QString(), carol.publicKeyText()},
                                                  {aliceId, QString(), alice.publicKeyText()},
                                                  {bobId, QString(), bob.publicKeyText()}};
    const auto command = aliceClient().seal(laugh, Kind::reaction, message, three, alice);
    ASSERT_EQ(command.packets.size(), 3u);
    EXPECT_FALSE(command.id.isNull());
    for (std::size_t i = 0; i < three.size(); ++i) {
        EXPECT_EQ(command.packets[i].id, command.id);
        EXPECT_EQ(command.packets[i].sender, aliceId);
        EXPECT_EQ(command.packets[i].recipient, three[i].id);
    }
    // Sealing the same payload again gives a new command id, so the id identifies one act of
    // sending and not its content.
    EXPECT_NE(aliceClient().seal(laugh, Kind::reaction, message, three, alice).id, command.id);

    const auto none = aliceClient().seal(laugh, Kind::reaction, message, {}, alice);
    EXPECT_TRUE(none.packets.empty());
    // With no recipients the encoded command still has its packets key, holding an empty array
    // rather than null.
    EXPECT_EQ(Codec<MessageExtrasClient::Command>::encode(none).at("packets"), Json::array());
}

TEST_F(MessageExtraTest, AReactionBoxThatIsNoSelectionFailsEvenWhenTheMainBoxOpens)
{
    // Four ways to miss being a selection: a bare emoji that is not JSON, a repeated emoji, a
    // string where an array is needed, and bytes that are not UTF-8.
    for (const char* list : {"😂", R"({"emojis":["😂","😂"]})", R"({"emojis":"😂"})", "\xFF\xFE"}) {
        SCOPED_TRACE(list);
        auto extra = sealedForBob(Kind::reaction, laugh.toUtf8(), aliceId, alice);
        extra.packet.sealReactionList(QByteArray(list), message, bob.publicKeyText(), alice);
        // Shows that the main box is intact and would give a valid reaction by itself. The refusal
        // that follows therefore means open does not fall back on the main box when the reaction
        // box is bad.
        EXPECT_EQ(extra.packet.open(message, Purpose::reaction, bobId, alice.publicKeyText(), bob), laugh.toUtf8());
        expectMessagingError(MessagingError::Case::invalidMessage,
                             [&] { extra.open(bobId, bob, alice.publicKeyText()); });
    }
}

TEST_F(MessageExtraTest, MainBoxPayloadsAreCheckedWhenOpened)
{
    struct Row {
        const char* what;
        Kind kind;
        QByteArray plaintext;
        // The optional separates two results that look alike: an engaged empty string is a
        // withdrawn reaction that opens well, while no value means a refusal.
        std::optional<QString> opened; // none: invalidMessage
    };
    // The two texts that are not UTF-8 are a four-byte emoji cut after three bytes and a Latin-1
    // accented letter. They must be refused, not repaired with replacement characters. The two
    // sticker rows differ only in their size, 3 against 64.
    const std::vector<Row> rows = {
        {"withdrawn reaction", Kind::reaction, QByteArray(1, '\0'), QString()},
        {"reaction emoji", Kind::reaction, laugh.toUtf8(), laugh},
        {"reaction that is two emoji", Kind::reaction, (laugh + laugh).toUtf8(), std::nullopt},
        {"reaction that is not UTF-8", Kind::reaction, "\xF0\x9F\x98", std::nullopt},
        {"blank edit", Kind::edit, " \n", std::nullopt},
        {"edit that is not UTF-8", Kind::edit, "caf\xE9", std::nullopt},
        {"edit", Kind::edit, "corrigé", q("corrigé")},
        {"bad sticker placement", Kind::sticker, "1,2,3", std::nullopt},
        {"sticker placement", Kind::sticker, "1,2,64", q("1,2,64")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The keys, ids and purpose are all right here, so decryption succeeds and only the check
        // of the decrypted content can fail.
        const auto extra = sealedForBob(row.kind, row.plaintext, aliceId, alice);
        if (row.opened) {
            EXPECT_EQ(extra.open(bobId, bob, alice.publicKeyText()), *row.opened);
        } else {
            expectMessagingError(MessagingError::Case::invalidMessage,
                                 [&] { extra.open(bobId, bob, alice.publicKeyText()); });
        }
    }
}

TEST_F(MessageExtraTest, BoxesAreBoundToTheKindMessageAndForwardedAuthor)
{
    const auto edit = sealedForBob(Kind::edit, "texte", aliceId, alice);
    // Only the kind of the record changes, and with it the purpose used to open the box. The text
    // is no sticker placement either, so an authentication failure rather than invalidMessage
    // shows that the box is refused before its content is looked at.
    MessageExtra asSticker = edit;
    asSticker.kind = Kind::sticker;
    MessageExtra otherMessage = edit;
    // Carol's id serves here only as a UUID that differs from the message the box was sealed for.
    otherMessage.message = carolId;
    for (const auto* moved : {&asSticker, &otherMessage}) {
        expectCryptoError(CryptoError::Kind::authenticationFailure,
                          [&] { moved->open(bobId, bob, alice.publicKeyText()); });
    }

    // The opener binds a forwarded author when the packet names one.
    const QUuid author = QUuid::createUuid();
    MessageExtra forwarded{1, message, Kind::edit,
                           GroupPacket::seal("texte", message, QUuid::createUuid(), aliceId, bobId, bob.publicKeyText(),
                                             Purpose::edit, alice, author)};
    EXPECT_EQ(forwarded.open(bobId, bob, alice.publicKeyText()), q("texte"));
    // Dropping the author from the packet changes what the opener binds, so the same box that
    // opened one line earlier no longer authenticates.
    forwarded.packet.forwardedFrom.reset();
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { forwarded.open(bobId, bob, alice.publicKeyText()); });
}

TEST_F(MessageExtraTest, ParticipantsAreCheckedBeforeAnyOpening)
{
    // Boxes that would not open, and a key text that is no key: only the participant checks speak.
    GroupPacket garbage{QUuid::createUuid(), aliceId,      carolId,     {QByteArray(32, 'k'), QByteArray(40, 'c')},
                        std::nullopt,        std::nullopt, std::nullopt};
    const MessageExtra forCarol{3, message, Kind::edit, garbage};
    expectMessagingError(MessagingError::Case::unexpectedParticipants,
                         [&] { forCarol.open(bobId, bob, QStringLiteral("?")); });
    // The same packet as a reaction with a reaction box takes the other opening path, which must
    // check the participants first as well.
    MessageExtra reactionForCarol = forCarol;
    reactionForCarol.kind = Kind::reaction;
    reactionForCarol.packet.reactionBox = garbage.box;
    expectMessagingError(MessagingError::Case::unexpectedParticipants,
                         [&] { reactionForCarol.open(bobId, bob, QStringLiteral("?")); });

    // In a direct conversation, an extra signed by a third device is refused whatever it holds.
    const auto fromCarol = sealedForBob(Kind::edit, "intrus", carolId, carol);
    expectMessagingError(MessagingError::Case::unexpectedParticipants,
                         [&] { fromCarol.openInDirectConversation(bobId, bob, aliceId, QStringLiteral("?")); });
    // Even when the key passed for the peer is the intruder's own.
    expectMessagingError(MessagingError::Case::unexpectedParticipants,
                         [&] { fromCarol.openInDirectConversation(bobId, bob, aliceId, carol.publicKeyText()); });

    // Both devices of the conversation read both sides.
    const auto command = aliceClient().seal(q("Bravo"), Kind::edit, message, bothDevices(), alice);
    EXPECT_EQ(bobsExtra(command).openInDirectConversation(bobId, bob, aliceId, alice.publicKeyText()), q("Bravo"));
    // Alice's copy of her own edit. Its sender is the opening device itself, so the key given for
    // the peer, Bob's, is not the signer's; the opener has to tell the two sides apart by the
    // sender id. The assertion below relies on bothDevices listing Alice first.
    const MessageExtra ownCopy{1, message, Kind::edit, command.packets.front()};
    ASSERT_EQ(ownCopy.packet.recipient, aliceId);
    EXPECT_EQ(ownCopy.sender(), aliceId);
    EXPECT_EQ(ownCopy.openInDirectConversation(aliceId, alice, bobId, bob.publicKeyText()), q("Bravo"));
}

TEST_F(MessageExtraTest, DecodingIsStrictAboutKindAndRequiredKeys)
{
    const auto command = aliceClient().seal(laugh, Kind::reaction, message, bothDevices(), alice);
    // A complete record that the rows below damage one field at a time. The chat key is unknown to
    // the decoder and must be ignored, so strictness covers required keys and not additional ones.
    // The second packet is the one for Bob, who opens it below.
    Json record = {{"sequence", 12},
                   {"message", "0c5ad0b6-7b0e-4f4b-9e0c-5f0f8c5b2a11"},
                   {"kind", "reaction"},
                   {"packet", Codec<GroupPacket>::encode(command.packets[1])},
                   {"chat", "ignoré"}};
    const auto extra = Codec<MessageExtra>::decode(record);
    EXPECT_EQ(extra.sequence, 12);
    EXPECT_EQ(extra.message, message);
    EXPECT_EQ(extra.kind, Kind::reaction);
    EXPECT_EQ(extra.sender(), aliceId);
    EXPECT_EQ(extra.open(bobId, bob, alice.publicKeyText()), laugh);

    struct Row {
        const char* what;
        const char* key;
        // Null serves as the mark for removal, so a field present with an explicit null is not
        // among these cases.
        Json value; // null: key removed
    };
    const std::vector<Row> rows = {
        {"kind outside the three", "kind", "like"},
        {"kind in capitals", "kind", "Reaction"},
        {"no kind", "kind", nullptr},
        {"no packet", "packet", nullptr},
        {"no sequence", "sequence", nullptr},
        {"sequence as text", "sequence", "12"},
        {"message that is no UUID", "message", "message-1"},
        {"packet without box", "packet", Json{{"id", uuidText(command.id).toStdString()}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from a fresh copy of the valid record, so a refusal can be put down to
        // that single change.
        Json broken = record;
        if (row.value.is_null())
            broken.erase(row.key);
        else
            broken[row.key] = row.value;
        EXPECT_THROW(Codec<MessageExtra>::decode(broken), DecodingError);
        // One bad record fails the whole list.
        EXPECT_THROW(Codec<std::vector<MessageExtra>>::decode(Json::array({record, broken, record})), DecodingError);
    }
}
