/*
 * Checks how edits, reactions and sticker placements build up on a message, and how that state is
 * stored as JSON. Decoded extras go in through `apply` with the sender in the packet and the text
 * beside it, and the result is read from maps keyed by participant. Reactions exist in an older
 * single-emoji form and a newer form with several selections and times, so many checks concern the
 * passage from one to the other. The last tests fix the stored form down to its bytes.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/MessageDecorations.h"

#include "ParlumeCore/Codec/Json.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QUuid>

#include <vector>

using namespace parlume;
using zelvo::MessageDecorations;

namespace {

// Fixed ids rather than random ones, because they are part of the stored record that is compared
// byte for byte. Bruno's is also written out in a literal JSON text further down.
const QUuid alice = QUuid::fromString(u"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161");
const QUuid bruno = QUuid::fromString(u"A1B2C3D4-E5F6-4789-9ABC-DEF012345678");

// Only the fields that matter for `apply` are filled. The sender decides whose entry changes, and
// the message id is the same throughout.
MessageExtra extra(MessageExtra::Kind kind, const QUuid& sender = alice)
{
    MessageExtra e;
    e.kind = kind;
    e.message = QUuid::fromString(u"0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11");
    e.packet.sender = sender;
    return e;
}

// Builds text from code points, so that skin tones and variation selectors, hard to see in a
// literal, are spelled out. Code points above 0xFFFF become two UTF-16 units in the string.
QString scalars(std::initializer_list<char32_t> list)
{
    const std::u32string text(list);
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

MessageDecorations decode(const char* json)
{
    return decodeJson<MessageDecorations>(QByteArray(json));
}

} // namespace

// A new edit is compared with the last one only, so going back to an older text is recorded: A, B,
// A stays three entries.
TEST(MessageDecorations, EditsAppendUnlessTheyRepeatTheLastOne)
{
    // The same word with é as one code point and as e plus U+0301. The two are canonically
    // equivalent, so the second counts as a repeat and the first spelling is kept.
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    struct Row {
        const char* what;
        std::vector<QString> edits;
        std::vector<QString> expected;
    };
    const std::vector<Row> rows = {
        {"the same text twice", {"A", "A"}, {"A"}},
        {"an older text again", {"A", "B", "A"}, {"A", "B", "A"}},
        {"another normalisation form", {composed, decomposed}, {composed}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MessageDecorations decorations;
        for (const QString& text : row.edits)
            decorations.apply(extra(MessageExtra::Kind::edit), text);
        EXPECT_EQ(decorations.editHistory.at(alice), row.expected);
    }
}

// The plain thumb and the light one both normalise to the thumb with U+1F3FF, so three choices
// become two selections. The heart takes no skin tone and stays as it is.
TEST(MessageDecorations, AReactionReplacesTheWholeChoiceInDarkSkinTone)
{
    const QString thumbs = scalars({0x1F44D});
    const QString lightThumbs = scalars({0x1F44D, 0x1F3FB});
    const QString darkThumbs = scalars({0x1F44D, 0x1F3FF});
    const QString heart = scalars({0x2764, 0xFE0F});
    // The list holds all the choices. The single heart after it is what ends up as the legacy
    // reaction.
    MessageReactions::Selection selection{{thumbs, lightThumbs, heart}, heart, std::nullopt, std::nullopt};

    MessageDecorations decorations;
    decorations.apply(extra(MessageExtra::Kind::reaction), selection.encodedText());
    EXPECT_EQ(decorations.reactionSelections->at(alice), (std::vector<QString>{darkThumbs, heart}));
    EXPECT_EQ(decorations.legacyReactions.at(alice), heart);
    // Both thumbs gathered their (unknown) times under the one normalised emoji.
    EXPECT_EQ(decorations.occurrences(alice),
              (MessageDecorations::Occurrences{{darkThumbs, {std::nullopt, std::nullopt}}, {heart, {std::nullopt}}}));

    // An empty reaction withdraws everything; the selections stay present, possibly empty.
    decorations.apply(extra(MessageExtra::Kind::reaction), QString());
    EXPECT_FALSE(decorations.legacyReactions.contains(alice));
    // The whole optional is dropped once no participant has occurrences left, unlike the
    // selections, which stay as an empty map.
    EXPECT_FALSE(decorations.reactionOccurrences.has_value());
    ASSERT_TRUE(decorations.reactionSelections.has_value());
    EXPECT_TRUE(decorations.reactionSelections->empty());
    // The empty selections are still written. If the key were missing, a reader would fall back on
    // the legacy reactions.
    EXPECT_EQ(Codec<MessageDecorations>::encode(decorations).at("reactionSelections"), Json::array());
}

TEST(MessageDecorations, LegacyReactionsBecomeSelectionsAndKeepTheirTimes)
{
    const QString laugh = scalars({0x1F602});
    const QString wow = scalars({0x1F62E});
    // Maps keyed by participant are stored as flat arrays that alternate key and value. Only Alice
    // has a time here, so Bruno's reaction must come out with an unknown one.
    const std::string json = "{\"editHistory\":[],\"stickerPositions\":[],\"reactions\":[\"" +
                             uuidText(alice).toStdString() + "\",\"" + laugh.toStdString() + "\",\"" +
                             uuidText(bruno).toStdString() + "\",\"" + wow.toStdString() + "\"],\"reactionTimes\":[\"" +
                             uuidText(alice).toStdString() + "\",{\"" + laugh.toStdString() + "\":100}]}";
    MessageDecorations decorations = decode(json.c_str());
    EXPECT_FALSE(decorations.reactionSelections.has_value());
    using Occurrences = MessageDecorations::Occurrences;
    // Occurrences are worked out from the legacy fields while no newer ones exist: 100 for Alice's
    // emoji, a null time for Bruno's.
    EXPECT_EQ(decorations.allOccurrences(),
              (std::map<QUuid, Occurrences>{{alice, {{laugh, {100}}}}, {bruno, {{wow, {std::nullopt}}}}}));

    // Alice chooses the same emoji again, without any time: it keeps the one known before.
    decorations.apply(extra(MessageExtra::Kind::reaction, alice), laugh);
    // One reaction from Alice converts everybody's legacy entry. Were Bruno's left out, the
    // selections, once present, would hide his reaction.
    EXPECT_EQ(decorations.reactionSelections,
              (std::map<QUuid, std::vector<QString>>{{alice, {laugh}}, {bruno, {wow}}}));
    EXPECT_EQ(decorations.occurrences(alice), (Occurrences{{laugh, {100}}}));
    ASSERT_TRUE(decorations.reactionTimes.has_value());
    // Alice's 100 has moved from the old times into her occurrences, which leaves the old map
    // present but empty.
    EXPECT_TRUE(decorations.reactionTimes->empty());
    EXPECT_EQ(decorations.occurrences(bruno), (Occurrences{{wow, {std::nullopt}}}));
}

// A placement that does not parse or is out of range counts as a removal, not as something to
// ignore.
TEST(MessageDecorations, StickerPlacementsSetOrRemoveThePosition)
{
    struct Row {
        QString text;
        std::optional<StickerPosition> expected;
    };
    // The ranges show at their edges: 1000 is accepted and 1001 refused, -180 accepted and 181
    // refused, and a size of 31 is too small. A size of 384 leaves 128 in the third field and
    // keeps 384 in the fourth, while 64 fits the third and leaves the fourth empty. Two numbers
    // are too few and five too many.
    const std::vector<Row> rows = {
        {"500,500,64", StickerPosition{500, 500, 64, std::nullopt, std::nullopt}},
        {"0,1000,384,-180", StickerPosition{0, 1000, 128, 384, -180}},
        {"1001,500,64", std::nullopt},
        {"500,500,31", std::nullopt},
        {"500,500,64,181", std::nullopt},
        {"500,500", std::nullopt},
        {"1,2,64,4,5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        MessageDecorations decorations;
        // Starts from an existing position, so a refused text is seen to remove it. On an empty
        // map, ignoring the text would look the same.
        decorations.stickerPositions[alice] = StickerPosition::defaultPosition();
        decorations.apply(extra(MessageExtra::Kind::sticker), row.text);
        if (row.expected)
            EXPECT_EQ(decorations.stickerPositions.at(alice), *row.expected);
        else
            EXPECT_FALSE(decorations.stickerPositions.contains(alice));
    }
}

TEST(MessageDecorations, JsonFormKeepsRequiredAndOptionalKeysApart)
{
    MessageDecorations edited;
    edited.apply(extra(MessageExtra::Kind::edit), QStringLiteral("nouveau"));
    // The three required keys are written even when empty, in sorted order, while the optional
    // reaction keys are left out when unset.
    EXPECT_EQ(encodeJson(edited), QByteArray("{\"editHistory\":[\"") + uuidText(alice).toUtf8() +
                                      "\",[\"nouveau\"]],\"reactions\":[],\"stickerPositions\":[]}");

    const char* bare = R"({"editHistory":[],"reactions":[],"stickerPositions":[],"other":1})";
    const MessageDecorations read = decode(bare);
    // The unknown key "other" is ignored on reading and is not written back.
    EXPECT_EQ(read, MessageDecorations());
    EXPECT_EQ(encodeJson(read), QByteArray(R"({"editHistory":[],"reactions":[],"stickerPositions":[]})"));

    // Each required key must be present, and with the right shape: a missing "reactions" fails
    // here, and an object in place of the array fails in the next line.
    EXPECT_THROW(decode(R"({"editHistory":[],"stickerPositions":[]})"), DecodingError);
    EXPECT_THROW(decode(R"({"editHistory":{},"reactions":[],"stickerPositions":[]})"), DecodingError);

    // Fills the optional keys, with a known and an unknown time under one emoji, to show that null
    // times survive the round trip.
    MessageDecorations full;
    full.reactionSelections = std::map<QUuid, std::vector<QString>>{{bruno, {QStringLiteral("x")}}};
    full.reactionTimes = std::map<QUuid, std::map<QString, std::int64_t>>{{bruno, {{QStringLiteral("x"), 7}}}};
    full.reactionOccurrences =
        std::map<QUuid, MessageDecorations::Occurrences>{{bruno, {{QStringLiteral("x"), {7, std::nullopt}}}}};
    full.stickerPositions[alice] = StickerPosition{1, 2, 64, 200, 90};
    EXPECT_EQ(decodeJson<MessageDecorations>(encodeJson(full)), full);
}

// The committed record holding every key: it reads to the decorations below, and they write it
// back byte for byte (sorted keys, participants as upper-case UUID texts, null times kept).
TEST(MessageDecorations, GoldenRecordReadsAndWritesBackTheSame)
{
    MessageDecorations expected;
    expected.editHistory = {{alice, {QStringLiteral("Rendez-vous à 8 h"), QStringLiteral("Rendez-vous à 9 h")}}};
    expected.legacyReactions = {{bruno, QStringLiteral("👍🏿")}};
    // Bruno's empty list is kept as an entry of its own: he has no selection now, although a
    // legacy reaction is still recorded for him.
    expected.reactionSelections =
        std::map<QUuid, std::vector<QString>>{{alice, {QStringLiteral("❤️"), QStringLiteral("😂")}}, {bruno, {}}};
    expected.reactionTimes =
        std::map<QUuid, std::map<QString, std::int64_t>>{{alice, {{QStringLiteral("❤️"), 1'781'000'000}}}};
    expected.reactionOccurrences = std::map<QUuid, MessageDecorations::Occurrences>{
        {alice, {{QStringLiteral("😂"), {1'781'000'100, std::nullopt, 1'781'000'300}}}}};
    expected.stickerPositions = {{bruno, StickerPosition{120, 960, 64, 200, -45}}};

    // The directory is a string literal supplied by the build, joined to the rest of the path at
    // compile time.
    QFile file(QStringLiteral(ZELVO_TESTDATA_DIR "/Conversation/decorations.json"));
    // With ZELVO_UPDATE_PICTURES set the record is written afresh, as the pictures are.
    if (qEnvironmentVariableIsSet("ZELVO_UPDATE_PICTURES")) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(encodeJson(expected) + '\n');
        // A run that writes the record ends here and compares nothing, so a changed format shows
        // up only in a later run without the variable.
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Trimming removes the newline that was added when the record was written. The encoder does
    // not produce one, so the comparison would fail with it.
    const QByteArray golden = file.readAll().trimmed();
    EXPECT_EQ(encodeJson(expected), golden);
    EXPECT_EQ(decodeJson<MessageDecorations>(golden), expected);

    // Null optional keys read as missing ones; the legacy reaction then stands for a selection.
    const MessageDecorations nulls = decode(
        R"({"editHistory":[],"reactions":["A1B2C3D4-E5F6-4789-9ABC-DEF012345678","👍🏿"],"stickerPositions":[],)"
        R"("reactionSelections":null,"reactionTimes":null,"reactionOccurrences":null})");
    EXPECT_FALSE(nulls.reactionSelections || nulls.reactionTimes || nulls.reactionOccurrences);
    // With no selections present, the current ones are derived from the legacy reaction: Bruno's
    // single emoji becomes a list of one.
    EXPECT_EQ(nulls.currentSelections(),
              (std::map<QUuid, std::vector<QString>>{{bruno, {QStringLiteral("👍🏿")}}}));
    // Keys are read by their exact names: the stored form has no "legacyReactions".
    EXPECT_THROW(decode(R"({"editHistory":[],"legacyReactions":[],"stickerPositions":[],"reactionSelections":[]})"),
                 DecodingError);
}
