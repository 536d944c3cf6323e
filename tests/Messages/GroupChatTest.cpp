/*
 * Exercises the group records first as plain JSON and then as sealed boxes that a member opens.
 * The JSON tests decode a record, compare it and take away one key at a time, and GroupChat::make
 * is run over rows at and just past its limits. GroupOpeningTest seals real packets between two
 * member devices, keeps a third device outside the group, and changes the record around the box. A
 * mismatch found by comparing readable fields gives a MessagingError, one that only the sealing
 * reveals gives a CryptoError, so the error type tells how far opening got.
 */
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Groups/GroupThread.h"
#include "ParlumeCore/Messages/MessageExtra.h"

#include "support/CryptoExpectations.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using Purpose = GroupPacket::Purpose;

namespace {

const QUuid groupId = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
// This id and the next are the sender and the recipient in packetJson, so the expected author of
// that packet without forwardedFrom is ownerId.
const QUuid ownerId = QUuid::fromString(u"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161");
const QUuid memberId = QUuid::fromString(u"A1B2C3D4-E5F6-4789-9ABC-DEF012345678");
const QUuid authorId = QUuid::fromString(u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

// Only decoded in these tests and not opened, so the box needs the right shape but no real key
// material.
const char* const packetJson = R"({"id":"0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11",
    "sender":"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161","recipient":"A1B2C3D4-E5F6-4789-9ABC-DEF012345678",
    "box":{"encapsulatedKey":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=","ciphertext":"AgICAgICAgICAgICAgICAgI="}})";

} // namespace

TEST(GroupChat, JsonKeepsTheMembersInOrderAndLookupTakesTheFirst)
{
    // Built as a plain aggregate rather than with GroupChat::make, which refuses two members with
    // the same id; memberId is in the list twice on purpose.
    const GroupChat group{groupId,
                          ownerId,
                          QString::fromUtf8("Équipe"),
                          {{memberId, QStringLiteral("Bastien"), QStringLiteral("a2V5LWI=")},
                           {ownerId, QStringLiteral("Odile"), QStringLiteral("a2V5LW8=")},
                           {memberId, QStringLiteral("Doublon"), QStringLiteral("a2V5LWQ=")}}};
    const Json json = Codec<GroupChat>::encode(group);
    EXPECT_EQ(json.at("id"), Json("11111111-2222-4333-8444-555555555555"));
    EXPECT_EQ(json.at("members").at(0), Json::parse(R"({"id":"A1B2C3D4-E5F6-4789-9ABC-DEF012345678",
        "name":"Bastien","key":"a2V5LWI="})"));
    EXPECT_EQ(decodeJson<GroupChat>(encodeJson(group)), group);

    // Both Bastien and Doublon have this id, and the lookup must return the earlier one.
    EXPECT_EQ(group.member(memberId)->name, QStringLiteral("Bastien"));
    EXPECT_EQ(group.member(ownerId)->key, QStringLiteral("a2V5LW8="));
    EXPECT_FALSE(group.member(authorId).has_value());

    // An empty name is a name; every key of a member is required.
    EXPECT_EQ(Codec<GroupChat::Member>::decode(
                  Json::parse(R"({"id":"a1b2c3d4-e5f6-4789-9abc-def012345678","name":"","key":"a2V5"})")),
              (GroupChat::Member{memberId, QString(), QStringLiteral("a2V5")}));
    for (const char* key : {"id", "name", "key"}) {
        SCOPED_TRACE(key);
        Json member = json.at("members").at(0);
        member.erase(key);
        EXPECT_THROW(Codec<GroupChat::Member>::decode(member), DecodingError);
    }
    Json noMembers = json;
    noMembers.erase("members");
    EXPECT_THROW(Codec<GroupChat>::decode(noMembers), DecodingError);
}

TEST(GroupMessage, ReadingAndAuthorship)
{
    const Json packet = Json::parse(packetJson);
    Json forwarded = packet;
    // Written in lower case while authorId is written in upper case: ids compare by value, not by
    // spelling.
    forwarded["forwardedFrom"] = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

    struct Row {
        const char* what;
        Json json;
        std::optional<QUuid> author;
        bool fromHistory;
    };
    // The three rows show where the author comes from: nowhere without a packet, the packet's
    // sender normally, and forwardedFrom when it is set, which also marks the message as history.
    // In the last row the sender is still ownerId but the author is authorId.
    const std::vector<Row> rows = {
        {"without packet",
         {{"id", "0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11"}, {"sequence", 4}, {"sentAt", 1767225600}},
         std::nullopt,
         false},
        {"own post",
         {{"id", "0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11"},
          {"sequence", 5},
          {"sentAt", 1767225600},
          {"packet", packet},
          {"change", 9},
          {"expiresAt", 1767229200}},
         ownerId,
         false},
        {"re-sealed from history",
         {{"id", "0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11"},
          {"sequence", 6},
          {"sentAt", 1767225600},
          {"packet", forwarded},
          {"change", nullptr}},
         authorId,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto message = Codec<GroupMessage>::decode(row.json);
        EXPECT_EQ(message.sequence, row.json.at("sequence").get<std::int64_t>());
        EXPECT_EQ(message.packet.has_value(), row.json.contains("packet"));
        EXPECT_EQ(message.author(), row.author);
        EXPECT_EQ(message.isFromHistory(), row.fromHistory);
    }
    const auto changed = Codec<GroupMessage>::decode(rows[1].json);
    EXPECT_EQ(changed.change, 9);
    EXPECT_EQ(changed.expiresAt, 1767229200);
    // The null in the last row counts as no change rather than as 0.
    EXPECT_FALSE(Codec<GroupMessage>::decode(rows[2].json).change.has_value());

    for (const char* key : {"id", "sequence", "sentAt"}) {
        SCOPED_TRACE(key);
        Json missing = rows[1].json;
        missing.erase(key);
        EXPECT_THROW(Codec<GroupMessage>::decode(missing), DecodingError);
    }
    // A time with a fraction is refused, not cut to the whole number.
    Json fractional = rows[1].json;
    fractional["sentAt"] = 1767225600.5;
    EXPECT_THROW(Codec<GroupMessage>::decode(fractional), DecodingError);
}

// ----- Validation, posts, opening -------------------------------------------------------------

namespace {

// `count` members with fresh ids and keys, the first one being the owner.
std::vector<GroupChat::Member> freshMembers(std::size_t count)
{
    std::vector<GroupChat::Member> members;
    // Each key is the public half of a new identity, so the lists pass the key check and a refusal
    // comes from what the row changed.
    for (std::size_t i = 0; i < count; ++i)
        members.push_back({QUuid::createUuid(), QStringLiteral("Membre %1").arg(i), DeviceIdentity().publicKeyText()});
    return members;
}

// The key has the 32 bytes that opening a post requires; a test further down cuts it to 31 to get
// invalidFile.
MessageFile voiceFile()
{
    MessageFile file;
    file.name = QStringLiteral("Message vocal.m4a");
    file.size = 4096;
    file.kind = MessageFile::Kind::voice;
    file.key = QByteArray(32, 'k');
    return file;
}

} // namespace

TEST(GroupChatValidation, TitleCountIdsOwnerNamesAndKeysInThatOrder)
{
    const auto two = freshMembers(2);
    const QUuid owner = two[0].id;
    const QString sixtyAccents = QString(60, QChar(0x00E9)); // 120 UTF-8 bytes

    struct Row {
        const char* what;
        QString title;
        std::vector<GroupChat::Member> members;
        QUuid owner;
        std::optional<MessagingError::Case> error; // none: accepted
    };
    // Changes the second member in a copy of `two`, leaving the first one, the owner, and the
    // shared list as they are.
    auto withName = [&](QString name) {
        auto members = two;
        members[1].name = std::move(name);
        return members;
    };
    auto withKey = [&](QString key) {
        auto members = two;
        members[1].key = std::move(key);
        return members;
    };
    // Only the ids are equal; the names and keys differ, so the refusal shows that members are
    // told apart by id.
    auto duplicate = two;
    duplicate[1].id = duplicate[0].id;
    duplicate[1].name = QStringLiteral("Autre nom");
    // Holds only the bad key. The title comes from the row, so the same list is used with a good
    // title, giving invalidPublicKey, and with a bad one, giving invalidGroup.
    auto badTitleAndKey = withKey(QStringLiteral("pas une clé"));
    const auto eight = freshMembers(8);
    const auto nine = freshMembers(9);
    const auto one = freshMembers(1);

    // The limits these rows fix: a title of at most 120 UTF-8 bytes that is not blank, two to
    // eight members, an owner anywhere among them (eight[3] is accepted), names of up to 255 bytes
    // that may be empty, and keys of exactly 32 bytes after base64 decoding.
    const std::vector<Row> rows = {
        {"title of 120 bytes", sixtyAccents, two, owner, std::nullopt},
        {"title of 121 bytes", sixtyAccents + u'a', two, owner, MessagingError::Case::invalidGroup},
        {"title of spaces only", QStringLiteral("   \n "), two, owner, MessagingError::Case::invalidGroup},
        {"one member", QStringLiteral("Projet"), one, one[0].id, MessagingError::Case::invalidGroup},
        {"eight members", QStringLiteral("Projet"), eight, eight[3].id, std::nullopt},
        {"nine members", QStringLiteral("Projet"), nine, nine[0].id, MessagingError::Case::invalidGroup},
        {"same id twice with other names", QStringLiteral("Projet"), duplicate, owner,
         MessagingError::Case::invalidGroup},
        {"owner is no member", QStringLiteral("Projet"), two, QUuid::createUuid(), MessagingError::Case::invalidGroup},
        {"name of 255 bytes", QStringLiteral("Projet"), withName(QString(255, u'n')), owner, std::nullopt},
        {"name of 256 bytes", QStringLiteral("Projet"), withName(QString(256, u'n')), owner,
         MessagingError::Case::invalidGroup},
        {"empty name", QStringLiteral("Projet"), withName(QString()), owner, std::nullopt},
        {"key of 31 bytes", QStringLiteral("Projet"), withKey(encodeBase64(QByteArray(31, 'k'))), owner,
         MessagingError::Case::invalidPublicKey},
        {"key of 33 bytes", QStringLiteral("Projet"), withKey(encodeBase64(QByteArray(33, 'k'))), owner,
         MessagingError::Case::invalidPublicKey},
        {"key that is no base64", QStringLiteral("Projet"), badTitleAndKey, owner,
         MessagingError::Case::invalidPublicKey},
        // The title is checked before any key.
        {"bad title and bad key", QString(), badTitleAndKey, owner, MessagingError::Case::invalidGroup},
    };
    const QUuid id = QUuid::createUuid();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.error) {
            expectMessagingError(*row.error, [&] { GroupChat::make(id, row.owner, row.title, row.members); });
        } else {
            // The accepted titles in the table have no outer white space, so they can be compared
            // with what went in; trimming is checked after the loop.
            const auto group = GroupChat::make(id, row.owner, row.title, row.members);
            EXPECT_EQ(group.members, row.members);
            EXPECT_EQ(group.title, row.title);
        }
    }
    // The title is trimmed, the members kept as given.
    EXPECT_EQ(GroupChat::make(id, owner, QStringLiteral("  Projet  "), two).title, QStringLiteral("Projet"));
}

TEST(GroupPost, BuildingFromTheComposerAndItsJson)
{
    const QUuid answered = QUuid::createUuid();
    const QString transcript = QStringLiteral("  on se   retrouve\n à midi ");
    struct Row {
        const char* what;
        GroupPost post;
        std::optional<QString> replyExcerpt;
        std::optional<QString> voiceExcerpt;
    };
    // A reply excerpt needs replyTo as well as the answered text: the text alone is dropped. A
    // voice file's transcript becomes an excerpt only when the message text is empty, as the same
    // transcript beside "écoute" yields none. Both are tidied on the way in: outer white space
    // goes, and in the transcript each run of spaces and line feeds shrinks to one space.
    const std::vector<Row> rows = {
        {"answer with its text",
         GroupPost::make(QStringLiteral("oui"), {.replyTo = answered, .replyText = QStringLiteral("  Tu viens ?  ")}),
         QStringLiteral("Tu viens ?"), std::nullopt},
        {"answered text without answer",
         GroupPost::make(QStringLiteral("oui"), {.replyText = QStringLiteral("Tu viens ?")}), std::nullopt,
         std::nullopt},
        {"voice file without text", GroupPost::make(QString(), {.file = voiceFile(), .voiceTranscript = transcript}),
         std::nullopt, QStringLiteral("on se retrouve à midi")},
        {"voice file with text",
         GroupPost::make(QStringLiteral("écoute"), {.file = voiceFile(), .voiceTranscript = transcript}), std::nullopt,
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.post.replyExcerpt, row.replyExcerpt);
        EXPECT_EQ(row.post.voiceExcerpt, row.voiceExcerpt);
        EXPECT_EQ(decodeJson<GroupPost>(encodeJson(row.post)), row.post);
    }

    // The run of spaces, the line separator U+2028 and the line feed with its neighbours each
    // become one space, so the name fits on one line.
    const auto forwarded =
        GroupPost::make(QStringLiteral("fw"), {.forwardedAuthor = QStringLiteral("  Le   chef\u2028de \n projet ")});
    EXPECT_EQ(forwarded.forwardedAuthor, QStringLiteral("Le chef de projet"));
    // An author of white space alone leaves nothing after tidying and counts as none given.
    EXPECT_FALSE(
        GroupPost::make(QStringLiteral("fw"), {.forwardedAuthor = QStringLiteral(" \n ")}).forwardedAuthor.has_value());

    // "mentions" is always written and always required.
    const Json written = Codec<GroupPost>::encode(rows[1].post);
    EXPECT_EQ(written.at("mentions"), Json::array());
    EXPECT_FALSE(written.contains("replyTo"));
    Json missing = written;
    missing.erase("mentions");
    EXPECT_THROW(Codec<GroupPost>::decode(missing), DecodingError);
}

// Holds a group of sender and reader, and a stranger who is in no member list. The groupId here
// hides the constant of the same name and value above. The boxes in these tests are sealed for the
// reader, so reader.identity is the one that can open them.
class GroupOpeningTest : public ::testing::Test {
protected:
    // The sender is both the owner and the first member. Tests that need the sender gone erase
    // members.begin(), so the order matters.
    GroupChat group() const
    {
        return GroupChat{groupId, sender.id, QStringLiteral("Projet"), {sender.member(), reader.member()}};
    }
    // Seals the plaintext from sender to reader under the message's own id, since opening compares
    // that id with the packet's. Naming an original author also switches the purpose from message
    // to history, and the box then opens only as history.
    GroupMessage stored(const QByteArray& plaintext, std::optional<QUuid> forwardedFrom = std::nullopt) const
    {
        const auto purpose = forwardedFrom ? Purpose::history : Purpose::message;
        GroupMessage message{messageId, 7, std::nullopt, 1767225600, std::nullopt, std::nullopt};
        message.packet = GroupPacket::seal(plaintext, groupId, messageId, sender.id, reader.id,
                                           reader.identity.publicKeyText(), purpose, sender.identity, forwardedFrom);
        return message;
    }

    const TestDevice sender = odile();
    const TestDevice reader = bastien();
    const TestDevice stranger = capucine();
    const QUuid groupId = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
    const QUuid messageId = QUuid::fromString(u"0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11");
};

TEST_F(GroupOpeningTest, AMessageOpensOnlyAsTheOneExpected)
{
    const auto post = GroupPost::make(QStringLiteral("Bonjour"), {.mentions = {reader.id}});
    const GroupMessage message = stored(encodeJson(post));
    EXPECT_EQ(message.open(group(), reader.id, reader.identity), post);

    // Re-sealed from the history by a member for a reader, the author rides along.
    const GroupMessage history = stored(encodeJson(post), stranger.id);
    EXPECT_EQ(history.open(group(), reader.id, reader.identity), post);
    EXPECT_EQ(history.author(), stranger.id);

    struct Row {
        const char* what;
        std::function<void(GroupMessage&, GroupChat&, QUuid&)> change;
        MessagingError::Case expected;
    };
    // Each row changes one thing around an intact box, and the errors come from comparing ids and
    // members. A device that is not the recipient has its own case, unexpectedParticipants.
    const std::vector<Row> rows = {
        {"no packet", [](GroupMessage& m, GroupChat&, QUuid&) { m.packet.reset(); },
         MessagingError::Case::invalidGroup},
        // The box would open: the check on the ids comes first.
        {"packet of another message", [](GroupMessage& m, GroupChat&, QUuid&) { m.id = QUuid::createUuid(); },
         MessagingError::Case::invalidGroup},
        {"sender no member", [&](GroupMessage&, GroupChat& g, QUuid&) { g.members.erase(g.members.begin()); },
         MessagingError::Case::invalidGroup},
        {"addressed to another device", [&](GroupMessage&, GroupChat&, QUuid& device) { device = stranger.id; },
         MessagingError::Case::unexpectedParticipants},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        GroupMessage changed = message;
        GroupChat inGroup = group();
        QUuid device = reader.id;
        row.change(changed, inGroup, device);
        expectMessagingError(row.expected, [&] { changed.open(inGroup, device, reader.identity); });
    }

    // An author added afterwards turns the box into a history box it never was, and back.
    GroupMessage forwarded = message;
    // Only the readable field changes. The message now passes for history, but its box was sealed
    // with the purpose message and without this author, so the decryption fails.
    forwarded.packet->forwardedFrom = stranger.id;
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { forwarded.open(group(), reader.id, reader.identity); });
    // The reverse: without its author a history box is opened as a plain message and fails in the
    // same way.
    GroupMessage stripped = history;
    stripped.packet->forwardedFrom.reset();
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { stripped.open(group(), reader.id, reader.identity); });
}

TEST_F(GroupOpeningTest, AMessageWhosePlaintextIsNoGoodPostFails)
{
    // The box opens, and the refusal comes from checking the post inside: a file key must have 32
    // bytes. The post is filled in directly, without GroupPost::make.
    expectMessagingError(MessagingError::Case::invalidFile, [&] {
        MessageFile file = voiceFile();
        file.key = QByteArray(31, 'k');
        GroupPost post;
        post.file = file;
        stored(encodeJson(post)).open(group(), reader.id, reader.identity);
    });
    // This box opens too, but its text is no complete post, as "mentions" is required.
    EXPECT_THROW(stored(R"({"text":"sans mentions"})").open(group(), reader.id, reader.identity), DecodingError);
}

TEST_F(GroupOpeningTest, ACallKeyOpensOnlyFromItsStarterAndAt32Bytes)
{
    const QUuid callId = QUuid::createUuid();
    // The call's id is also the packet's id, and its starter the packet's sender; openKey insists
    // on both pairs.
    const auto call = [&](const QByteArray& key, Purpose purpose = Purpose::call) {
        return GroupCall{1767225600, callId, sender.id,
                         GroupPacket::seal(key, groupId, callId, sender.id, reader.id, reader.identity.publicKeyText(),
                                           purpose, sender.identity)};
    };
    const QByteArray key(32, '\x42');
    EXPECT_EQ(call(key).openKey(group(), reader.id, reader.identity), key);

    // One byte to either side of 32: the sealed key must have exactly that length.
    for (const qsizetype size : {31, 33}) {
        SCOPED_TRACE(size);
        expectMessagingError(MessagingError::Case::invalidGroup,
                             [&] { call(QByteArray(size, 'k')).openKey(group(), reader.id, reader.identity); });
    }
    // The packet still names the sender, so the record and the box now disagree about who started
    // the call.
    GroupCall otherStarter = call(key);
    otherStarter.starter = stranger.id;
    expectMessagingError(MessagingError::Case::invalidGroup,
                         [&] { otherStarter.openKey(group(), reader.id, reader.identity); });
    GroupChat withoutStarter = group();
    withoutStarter.members.erase(withoutStarter.members.begin());
    expectMessagingError(MessagingError::Case::invalidGroup,
                         [&] { call(key).openKey(withoutStarter, reader.id, reader.identity); });
    // The private key is the reader's but the id is the stranger's, which is not the packet's
    // recipient.
    expectMessagingError(MessagingError::Case::unexpectedParticipants,
                         [&] { call(key).openKey(group(), stranger.id, reader.identity); });

    // A message box moved into a call: refused by its id, or by its purpose once the id is made to fit.
    const GroupMessage message = stored(key);
    // The plaintext is a good 32-byte key, so its length cannot be the reason for the refusal.
    // First callId differs from the packet's id, messageId; with the id corrected, the box still
    // turns out to be sealed for the purpose message, not call.
    GroupCall moved{1767225600, callId, sender.id, *message.packet};
    expectMessagingError(MessagingError::Case::invalidGroup,
                         [&] { moved.openKey(group(), reader.id, reader.identity); });
    moved.id = messageId;
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { moved.openKey(group(), reader.id, reader.identity); });
}

TEST_F(GroupOpeningTest, AnExtraFromSomeoneOutsideTheGroupIsRefusedBeforeAnyKey)
{
    // An extra's packet is sealed under the id of the message it belongs to, not under the group's
    // id as the message and call boxes are. The packet has a new id of its own.
    const auto extraFrom = [&](const TestDevice& from) {
        return MessageExtra{3, messageId, MessageExtra::Kind::edit,
                            GroupPacket::seal("Bonjour à tous", messageId, QUuid::createUuid(), from.id, reader.id,
                                              reader.identity.publicKeyText(), Purpose::edit, from.identity)};
    };
    // No sender key is passed in: the group is the only argument that holds the members' keys.
    EXPECT_EQ(openGroupExtra(extraFrom(sender), group(), reader.id, reader.identity), QStringLiteral("Bonjour à tous"));
    // The stranger's box is sound and would open with the stranger's own key.
    expectMessagingError(MessagingError::Case::unexpectedParticipants,
                         [&] { openGroupExtra(extraFrom(stranger), group(), reader.id, reader.identity); });
}

TEST(GroupThread, RequiredAndOptionalKeys)
{
    const Json page = Json::parse(R"({"messages":[{"id":"0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11","sequence":4,
        "sentAt":1767225600}],"changes":[],"seconds":60,"members":["6f9a4e52-3c1d-4b8a-a6f2-1d2e3f405161"]})");
    const auto thread = Codec<GroupThread>::decode(page);
    EXPECT_EQ(thread.messages.size(), 1u);
    // The number must be one of the known lifetimes: 60 reads as oneMinute, while 61 below is
    // refused rather than rounded.
    EXPECT_EQ(thread.seconds, MessageLifetime::oneMinute);
    EXPECT_EQ(thread.members, std::vector<QUuid>{ownerId});
    EXPECT_FALSE(thread.call || thread.hippieVisits || thread.extras || thread.receipts || thread.previewReceipt);

    for (const char* key : {"messages", "changes", "seconds", "members"}) {
        SCOPED_TRACE(key);
        Json missing = page;
        missing.erase(key);
        EXPECT_THROW(Codec<GroupThread>::decode(missing), DecodingError);
    }
    Json oddLifetime = page;
    oddLifetime["seconds"] = 61;
    EXPECT_THROW(Codec<GroupThread>::decode(oddLifetime), DecodingError);

    Json full = page;
    // The first receipt has only serial and sequence and reads with the rest unset; the second
    // adds the read flag.
    full["receipts"] = Json::parse(R"([{"serial":9,"sequence":4},{"serial":10,"sequence":4,"read":true}])");
    full["previewReceipt"] = Json::parse(R"({"sequence":4,"status":"delivered"})");
    full["hippieVisits"] = Json::array();
    const auto read = Codec<GroupThread>::decode(full);
    EXPECT_EQ(read.receipts->at(0), (GroupReceipt{9, 4, std::nullopt, std::nullopt}));
    EXPECT_EQ(read.receipts->at(1).read, true);
    EXPECT_EQ(read.previewReceipt, (PreviewReceipt{4, PreviewReceipt::Status::delivered}));
    // The receipts may be missing altogether, but one entry without its serial fails the whole
    // thread.
    full["receipts"] = Json::parse(R"([{"sequence":4}])");
    EXPECT_THROW(Codec<GroupThread>::decode(full), DecodingError);
}
