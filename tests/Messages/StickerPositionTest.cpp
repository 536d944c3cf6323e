/*
 * Checks sticker placements from creation through gestures to their JSON and comma-separated
 * forms, then the message text that carries a catalogue sticker reference. Expected positions are
 * filled in field by field, so the clamping under test never shapes its own expectation. Results
 * of make and transformed must be valid, while a position read from JSON may hold out-of-range
 * values that isValid then has to refuse. The reference tests rebuild the message text by hand
 * with the same invisible encoding, which lets a case break one rule and leave the rest intact.
 */
#include "ParlumeCore/Messages/StickerPosition.h"
#include "ParlumeCore/Codec/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace parlume;

namespace {

using Opt = std::optional<std::int64_t>;

// Bypasses make, so a test can also hold values that make would clamp, such as a legacySize of
// 200.
StickerPosition position(std::int64_t x, std::int64_t y, std::int64_t legacySize, Opt displaySize = {},
                         Opt rotation = {})
{
    return StickerPosition{x, y, legacySize, displaySize, rotation};
}

// Moves each character up by 0xE0000 into the invisible tag range: 'z' (0x7A) becomes U+E007A. The
// input must be ASCII. Each resulting scalar takes two UTF-16 units, and the offsets and sizes
// computed in the tests below depend on that.
QString tags(const QString& ascii)
{
    QString out;
    for (QChar c : ascii) {
        const char32_t scalar = 0xE0000 + c.unicode();
        out += QString::fromUcs4(&scalar, 1);
    }
    return out;
}

// Also two UTF-16 units long. Its low byte 0x7F is not a base64 character, so an encoded payload
// cannot produce this scalar itself.
const QString cancelTag = QString::fromUcs4(U"\U000E007F");

} // namespace

TEST(StickerPosition, MakeClampsEveryValue)
{
    struct Row {
        std::int64_t x, y, size, rotation;
        StickerPosition expected;
    };
    // Coordinates are held to 0..1000 and sizes to 32..384. A size above 128 is split: 129 gives
    // legacySize 128 and displaySize 129, while 128 itself leaves displaySize absent. Rotation is
    // clamped here, not wrapped, so 270 becomes 180, and a rotation of 0 is stored as absent.
    const Row rows[] = {
        {-5, 2000, 16, 0, position(0, 1000, 32)},         {840, 250, 128, 0, position(840, 250, 128)},
        {840, 250, 129, 0, position(840, 250, 128, 129)}, {840, 250, 500, 0, position(840, 250, 128, 384)},
        {10, 20, 64, 270, position(10, 20, 64, {}, 180)}, {10, 20, 64, -400, position(10, 20, 64, {}, -180)},
        {10, 20, 64, -45, position(10, 20, 64, {}, -45)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << "," << row.y << "," << row.size << "," << row.rotation);
        const StickerPosition made = StickerPosition::make(row.x, row.y, row.size, row.rotation);
        EXPECT_EQ(made, row.expected);
        EXPECT_TRUE(made.isValid());
    }
    EXPECT_EQ(StickerPosition::defaultPosition(), position(840, 250, 64));
    // A move clamps the new coordinates as make does (-1 becomes 0) and must carry size and
    // rotation over. The next line checks the same for a displaySize of 200.
    EXPECT_EQ(StickerPosition::make(840, 250, 64, 30).moved(-1, 500), position(0, 500, 64, {}, 30));
    EXPECT_EQ(StickerPosition::make(840, 250, 200, 0).moved(5, 6), position(5, 6, 128, 200));
}

TEST(StickerPosition, TransformedResizesAndTurnsLikeAGesture)
{
    const StickerPosition start = StickerPosition::defaultPosition();
    struct Row {
        double scale, angle;
        StickerPosition expected;
    };
    // The scale multiplies the starting size of 64: 2.5 gives 160, stored as 128 plus displaySize
    // 160, and 0.1 gives 6.4, raised to 32. Unlike make, a gesture wraps its angle, so 270 becomes
    // -90. 720.4 leaves 0.4 after two full turns, which rounds to 0 and is stored as absent.
    const Row rows[] = {
        {2.5, 0, position(840, 250, 128, 160)},      {0.1, 0, position(840, 250, 32)},
        {100, 0, position(840, 250, 128, 384)},      {1, 270, position(840, 250, 64, {}, -90)},
        {1, -270, position(840, 250, 64, {}, 90)},   {1, 720.4, position(840, 250, 64)},
        {1, 44.5, position(840, 250, 64, {}, 45)}, // halves away from zero
        {1, -44.5, position(840, 250, 64, {}, -45)}, {1.0 / 64 * 40.5, 0, position(840, 250, 41)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "scale " << row.scale << " angle " << row.angle);
        EXPECT_EQ(start.transformed(row.scale, row.angle), row.expected);
    }
    // From 170 degrees a turn of 20 goes past 180 and comes round to -170.
    EXPECT_EQ(position(1, 2, 64, {}, 170).transformed(1, 20), position(1, 2, 64, {}, -170));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const StickerPosition turned = position(1, 2, 100, {}, 30);
    // A scale that is zero, negative or not finite, or an angle that is not finite, cancels the
    // whole gesture. The bad scales come with a turn of 10 degrees, so the test fails if only the
    // scale is ignored and the turn still applied.
    for (auto [scale, angle] : {std::pair{0.0, 10.0}, {-1.0, 10.0}, {nan, 10.0}, {inf, 10.0}, {1.0, nan}, {1.0, inf}})
        EXPECT_EQ(turned.transformed(scale, angle), turned) << scale << " " << angle;
}

TEST(StickerPosition, TransformingAHostileReceivedPositionStaysInRange)
{
    // The JSON reader clamps nothing; a gesture on such a position must still give a valid one.
    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    constexpr auto small = std::numeric_limits<std::int64_t>::min();
    // The extremes would overflow 64-bit arithmetic if they were scaled or added to unclamped. The
    // rotation of 541 is a milder case: one full turn plus 181, just past the allowed end.
    for (const StickerPosition& received :
         {position(big, small, big, big, big), position(-1, 5000, small, small, small), position(0, 0, 64, {}, 541)}) {
        const StickerPosition result = received.transformed(3, 359);
        EXPECT_TRUE(result.isValid()) << result.placementText().toStdString();
    }
    // A stored rotation this far out ends at the limit on its own side. It is not reduced by full
    // turns, and it does not come round to the other sign as 170 plus 20 does above.
    EXPECT_EQ(position(0, 0, 64, {}, big).transformed(1, 10).rotation, Opt(180));
    EXPECT_EQ(position(0, 0, 64, {}, small).transformed(1, -10).rotation, Opt(-180));
}

TEST(StickerPosition, ValidityOfReceivedPositions)
{
    struct Row {
        StickerPosition p;
        bool valid;
    };
    // The limits themselves are valid, and the first value beyond each is not. A displaySize has
    // its own check, so 31 makes the position invalid even beside a good legacySize of 64.
    const Row rows[] = {
        {position(0, 1000, 32), true},    {position(1000, 0, 128, 384, 180), true},
        {position(-1, 0, 64), false},     {position(0, 1001, 64), false},
        {position(0, 0, 31), false},      {position(0, 0, 200), false}, // a large size belongs in displaySize
        {position(0, 0, 128, 200), true}, {position(0, 0, 128, 385), false},
        {position(0, 0, 64, 31), false},  {position(0, 0, 64, {}, -181), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.p.isValid(), row.valid) << row.p.placementText().toStdString();
}

TEST(StickerPosition, JsonUsesSizeForLegacySizeAndLeavesAbsentFieldsOut)
{
    // Comparing parsed JSON ignores key order, yet still fails if displaySize or rotation were
    // written as null instead of being left out.
    EXPECT_EQ(parseJson(encodeJson(StickerPosition::defaultPosition())), Json::parse(R"({"x":840,"y":250,"size":64})"));
    const StickerPosition full = position(1, 2, 128, 300, -90);
    EXPECT_EQ(decodeJson<StickerPosition>(encodeJson(full)), full);

    // An explicit null reads like an absent field. The size of 200 stays in legacySize as
    // received, neither clamped nor moved to displaySize, which is why the position is invalid.
    // The same 200 in displaySize beside a size of 128 is accepted below.
    const auto read = decodeJson<StickerPosition>(QByteArray(R"({"x":1,"y":2,"size":200,"displaySize":null})"));
    EXPECT_EQ(read, position(1, 2, 200));
    EXPECT_FALSE(read.isValid());
    EXPECT_TRUE(decodeJson<StickerPosition>(QByteArray(R"({"x":1,"y":2,"size":128,"displaySize":200})")).isValid());
    // size is required, and a fractional number is an error; it is not rounded to a whole one.
    EXPECT_THROW(decodeJson<StickerPosition>(QByteArray(R"({"x":1,"y":2})")), DecodingError);
    EXPECT_THROW(decodeJson<StickerPosition>(QByteArray(R"({"x":1,"y":2,"size":64.5})")), DecodingError);
}

TEST(StickerPosition, PlacementText)
{
    // The text has room for a single size: displaySize when present, otherwise legacySize. The
    // rotation is written only when there is one.
    EXPECT_EQ(StickerPosition::defaultPosition().placementText(), u"840,250,64");
    EXPECT_EQ(position(840, 250, 128, 200, -45).placementText(), u"840,250,200,-45");

    struct Row {
        const char* text;
        std::optional<StickerPosition> expected;
    };
    // Parsing refuses out-of-range numbers where make would clamp them. An accepted size is split
    // again, so 384 reads as 128 plus displaySize 384, and a zero rotation of either sign reads as
    // absent. Leading zeros are allowed as long as the whole text stays within 18 bytes.
    const Row rows[] = {
        {"840,250,64", StickerPosition::defaultPosition()},
        {"840,250,64,0", StickerPosition::defaultPosition()},
        {"+840,250,+64,-0", StickerPosition::defaultPosition()},
        {"0,1000,384,-180", position(0, 1000, 128, 384, -180)},
        {"00000000840,250,64", StickerPosition::defaultPosition()}, // 18 bytes
        {"000000000840,250,64", std::nullopt},                      // 19 bytes
        {"840,250", std::nullopt},
        {"840,250,64,10,1", std::nullopt},
        {"840,,64", std::nullopt},
        {"840,250,64,", std::nullopt},
        {"840,250,64,181", std::nullopt},
        {"1001,0,64", std::nullopt},
        {"0,0,385", std::nullopt},
        {"0,0,31", std::nullopt},
        {"840, 250,64", std::nullopt},
        {"840,250,-,64", std::nullopt},
        {"840,250,0x40", std::nullopt},
        {"8٤0,250,64", std::nullopt}, // an Arabic-Indic digit is not an ASCII digit
        {"", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(StickerPosition::fromPlacementText(QString::fromUtf8(row.text)), row.expected) << row.text;

    for (const StickerPosition& p :
         {StickerPosition::defaultPosition(), position(1000, 0, 128, 384, 180), position(0, 7, 32, {}, -1)})
        EXPECT_EQ(StickerPosition::fromPlacementText(p.placementText()), p);
}

TEST(CatalogStickerReference, MessageTextReadsBackAsTheSameReference)
{
    // make returns an optional; dereferencing it at once relies on both ids and the position being
    // valid.
    for (const auto& reference :
         {*CatalogStickerReference::make(QStringLiteral("Sticker-Chat-01"), std::nullopt),
          *CatalogStickerReference::make(QStringLiteral("Sticker-Renard"), position(12, 900, 128, 300, -30))}) {
        // The text is the visible word of 11 UTF-16 units, then "zcs1:" and base64 JSON as tag
        // characters, then the cancel tag. The fixed offset 11 below is the length of that word.
        const QString text = reference.messageText();
        EXPECT_TRUE(text.startsWith(u"Autocollant"));
        EXPECT_TRUE(text.endsWith(cancelTag));
        // Everything after the visible word is invisible tag characters.
        const QString payload = text.sliced(11, text.size() - 11 - cancelTag.size());
        EXPECT_TRUE(payload.startsWith(tags(QStringLiteral("zcs1:"))));
        EXPECT_EQ(CatalogStickerReference::fromMessageText(text), reference);
    }
}

TEST(CatalogStickerReference, DamagedTextsGiveNoReference)
{
    const QString good = CatalogStickerReference::make(QStringLiteral("Sticker-Chat-01"), std::nullopt)->messageText();
    const qsizetype payloadEnd = good.size() - cancelTag.size();

    QString earlyCancel = good;
    // Index 21 is past the word and the five scalars of "zcs1:", so this hits the first base64
    // scalar. Two units are replaced by two, which keeps the length and the real terminator
    // unchanged.
    earlyCancel.replace(11 + 10, 2, cancelTag); // one payload scalar (a surrogate pair) becomes U+E007F
    const QString shortId =
        QStringLiteral("Autocollant") +
        tags(QStringLiteral("zcs1:") + QString::fromLatin1(QByteArray(R"({"id":"Sticker-"})").toBase64())) + cancelTag;
    // The JSON itself decodes, but a size of 500 is out of range. The whole reference is then
    // refused; it does not fall back to a sticker without a position.
    const QString invalidPosition =
        QStringLiteral("Autocollant") +
        tags(QStringLiteral("zcs1:") +
             QString::fromLatin1(QByteArray(R"({"id":"Sticker-A","position":{"x":1,"y":1,"size":500}})").toBase64())) +
        cancelTag;
    const QString notAnObject = QStringLiteral("Autocollant") +
                                tags(QStringLiteral("zcs1:") + QString::fromLatin1(QByteArray("[1]").toBase64())) +
                                cancelTag;
    const QString otherVersion =
        QStringLiteral("Autocollant") +
        tags(QStringLiteral("zcs2:") + QString::fromLatin1(QByteArray(R"({"id":"Sticker-A"})").toBase64())) + cancelTag;
    // The id ends in "AB" on purpose. This JSON is 19 bytes, one more than a multiple of 3, so its
    // base64 needs fill characters that can be left out. With "Sticker-A" it would be 18 bytes and
    // have no fill to omit.
    const QByteArray unfilled = QByteArray(R"({"id":"Sticker-AB"})").toBase64(QByteArray::OmitTrailingEquals);
    ASSERT_EQ(unfilled.size() % 4, 2);
    const QString unpadded =
        QStringLiteral("Autocollant") + tags(QStringLiteral("zcs1:") + QString::fromLatin1(unfilled)) + cancelTag;

    const std::pair<const char*, QString> rows[] = {
        {"cancel tag before the end", earlyCancel},
        {"no terminator", good.first(payloadEnd)},
        {"id of 8 bytes", shortId},
        {"invalid position", invalidPosition},
        {"JSON that is not an object", notAnObject},
        {"other version tag", otherVersion},
        {"base64 without fill", unpadded},
        {"lower-case word", QStringLiteral("autocollant") + good.sliced(11)},
        {"text before the word", QStringLiteral(" ") + good},
        {"the word alone", QStringLiteral("Autocollant")},
        {"empty", QString()},
    };
    for (const auto& [what, text] : rows)
        EXPECT_FALSE(CatalogStickerReference::fromMessageText(text)) << what;

    // Readers ignore unknown keys, so a padded reference reaches the payload limit: 509 scalars
    // (the most that "zcs1:" and whole base64 quads allow below 512) pass, 513 do not.
    const auto padded = [](qsizetype padding) {
        // The JSON is 27 bytes plus the padding. 351 gives 378 bytes, 504 base64 characters and,
        // with "zcs1:", 509 scalars; 354 gives 381 bytes, 508 characters and 513 scalars. Both
        // byte counts divide by 3, so fill characters play no part in the result.
        const QByteArray json = R"({"id":"Sticker-A","pad":")" + QByteArray(padding, 'p') + R"("})";
        return QStringLiteral("Autocollant") + tags(QStringLiteral("zcs1:") + QString::fromLatin1(json.toBase64())) +
               cancelTag;
    };
    // Confirms the arithmetic before relying on it: one unit for each letter of the word, two for
    // each tag scalar, two for the terminator.
    EXPECT_EQ(padded(351).size(), 11 + 2 * 509 + 2);
    EXPECT_EQ(CatalogStickerReference::fromMessageText(padded(351)),
              CatalogStickerReference::make(QStringLiteral("Sticker-A"), std::nullopt));
    EXPECT_EQ(padded(354).size(), 11 + 2 * 513 + 2);
    EXPECT_FALSE(CatalogStickerReference::fromMessageText(padded(354)));
}

TEST(CatalogStickerReference, IdRule)
{
    // The prefix is case-sensitive and needs at least one character after it. The rows accept
    // ASCII letters, digits and hyphens there and refuse an underscore, a space and an accented
    // letter.
    const std::pair<QString, bool> rows[] = {
        {QStringLiteral("Sticker-A"), true},
        {QStringLiteral("Sticker-") + QString(56, u'z'), true},  // 64 bytes
        {QStringLiteral("Sticker-") + QString(57, u'z'), false}, // 65 bytes
        {QStringLiteral("Sticker-"), false},
        {QStringLiteral("Sticker-a_b"), false},
        {QStringLiteral("Sticker-a b"), false},
        {QStringLiteral("Sticker-é"), false},
        {QStringLiteral("sticker-abc"), false},
        {QStringLiteral("Sticker-9-x-Y"), true},
    };
    for (const auto& [id, valid] : rows) {
        EXPECT_EQ(CatalogStickerReference::isValidId(id), valid) << id.toStdString();
        EXPECT_EQ(CatalogStickerReference::make(id, std::nullopt).has_value(), valid) << id.toStdString();
    }
    // A valid id is not enough: make also refuses a position that is out of range, here with a
    // size of 31.
    EXPECT_FALSE(CatalogStickerReference::make(QStringLiteral("Sticker-A"), position(0, 0, 31)));
}
