/*
 * Pins down how stickers travel as plain text and how a message bubble and its shadows are built
 * from them. The sticker table gives each entry a unique encoded text, which the tests look up,
 * find inside longer messages and strip out again. Ranges found by the scan are then handed to the
 * bubble layout, which lifts drawn stickers out of the words around them. The last test leaves
 * text behind and compares a computed shadow, first from a hand-made square and then through the
 * image provider.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/Stickers/BuiltInSticker.h"
#include "ZelvoChat/Stickers/InlineSticker.h"
#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"

#include <QImage>

#include "support/QtPrinters.h"

#include <set>

using zelvo::BuiltInSticker;
using zelvo::InlineSticker;

namespace {

QString scalar(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// The emoji, then "zc" and the tag in tag characters, with or without the terminator.
QString encoded(const QString& emoji, const QString& tag, bool terminated = true)
{
    // Each character of "zc" and the tag is shifted by tagBase, so the tag "1" adds three tag
    // characters after the emoji. The shift works on single UTF-16 units, which suits the ASCII
    // tags used here.
    QString text = emoji;
    for (const QChar c : QStringLiteral("zc") + tag)
        text += scalar(InlineSticker::tagBase + c.unicode());
    return terminated ? text + scalar(InlineSticker::cancelTag) : text;
}

} // namespace

TEST(InlineSticker, TableHoldsTheFeaturedThenEveryOtherLibrarySticker)
{
    const auto& all = InlineSticker::all();
    ASSERT_EQ(all.size(), 56u);
    EXPECT_EQ(BuiltInSticker::table().size(), 56u);
    EXPECT_EQ(all[0].id, QStringLiteral("Sticker-Photo-36"));
    EXPECT_EQ(all[0].name, QStringLiteral("Chat étonné"));
    EXPECT_EQ(all[7].id, QStringLiteral("Sticker-Photo-04"));
    // The first generated sticker is the library's second row (its first is featured).
    EXPECT_EQ(all[8].id, QStringLiteral("Sticker-Brelunot"));
    EXPECT_EQ(all[8].tag, QStringLiteral(":Sticker-Brelunot"));
    EXPECT_EQ(all[8].name, QStringLiteral("Brelunot le restaurant"));
    EXPECT_TRUE(all[8].encodedText().startsWith(scalar(0x1F3F7) + scalar(0xFE0F)));

    std::set<QString> ids, texts;
    for (const auto& sticker : all) {
        ids.insert(sticker.id);
        texts.insert(sticker.encodedText());
        // Compares addresses, not contents: the lookup has to return the very entry of the table
        // that all() refers to.
        EXPECT_EQ(InlineSticker::byText(sticker.encodedText()), &sticker);
    }
    EXPECT_EQ(ids.size(), 56u);
    EXPECT_EQ(texts.size(), 56u);
}

TEST(InlineSticker, OccurrencesAndStripping)
{
    const QString surprised = encoded(scalar(0x1F62E), QStringLiteral("1"));
    ASSERT_EQ(surprised, InlineSticker::all()[0].encodedText());
    // Lengths count UTF-16 units: two for the emoji, two for each of "z", "c" and "1", two for the
    // terminator, so 2 + 6 + 2 = 10. The ranges below rest on this.
    ASSERT_EQ(surprised.size(), 10);

    struct Row {
        const char* what;
        QString text;
        std::vector<std::pair<qsizetype, qsizetype>> ranges;
        QString stripped;
    };
    // In the unterminated row the broken sequence takes 8 units after the "X", so the whole
    // sticker starts at 1 + 8 = 9. The broken part stays in the text and must not swallow the
    // sticker behind it.
    const std::vector<Row> rows = {
        {"no terminator anywhere", QStringLiteral("Salut 😮"), {}, QStringLiteral("Salut 😮")},
        {"one sticker between letters", "X" + surprised + "Y", {{1, 10}}, QStringLiteral("XY")},
        {"without its terminator, then a sticker",
         "X" + encoded(scalar(0x1F62E), QStringLiteral("1"), false) + surprised,
         {{9, 10}},
         "X" + encoded(scalar(0x1F62E), QStringLiteral("1"), false)},
        {"a tag that names no sticker", encoded(scalar(0x1F62E), QStringLiteral("99")), {}, QString()},
        {"two stickers and spaces",
         surprised + " " + InlineSticker::all()[20].encodedText() + " ",
         {{0, 10}, {11, InlineSticker::all()[20].encodedText().size()}},
         QStringLiteral("  ")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto found = InlineSticker::occurrences(row.text);
        std::vector<std::pair<qsizetype, qsizetype>> ranges;
        for (const auto& occurrence : found)
            ranges.emplace_back(occurrence.location, occurrence.length);
        EXPECT_EQ(ranges, row.ranges);
        // A null string in a row means the text comes back unchanged. An expected result that is
        // merely empty would need a non-null string.
        const QString expected = row.stripped.isNull() ? row.text : row.stripped;
        EXPECT_EQ(InlineSticker::strippingStickers(row.text), expected);
        // Ranges found beforehand must give the same result as letting the function scan the text
        // itself.
        EXPECT_EQ(InlineSticker::strippingStickers(row.text, found), expected);
    }
}

// The first two stickers that can be drawn hang beside the bubble; the others stay in the text.
TEST(InlineSticker, BubbleEdgesPullOutTheFirstTwoDrawnStickers)
{
    const InlineSticker& surprised = InlineSticker::all()[0];
    const InlineSticker& grumpy = InlineSticker::all()[1];
    const InlineSticker& laughing = InlineSticker::all()[2];
    const InlineSticker& undrawn = InlineSticker::all()[30];
    const QString a = surprised.encodedText(), b = grumpy.encodedText(), c = laughing.encodedText(),
                  none = undrawn.encodedText();
    using Edges = InlineSticker::BubbleEdges;
    struct Row {
        const char* what;
        QString text;
        std::optional<Edges> edges;
    };
    // Edges hold the remaining text, the leading sticker and the trailing one. A single sticker
    // goes to the trailing side wherever it stood, and the spaces around a removed one shrink, so
    // "Salut ", sticker, " toi" leaves "Salut toi". Without words there are no edges, even if an
    // undrawn sticker would remain.
    const std::vector<Row> rows = {
        {"a word, a sticker, a word", "Salut " + a + " toi", Edges{"Salut toi", nullptr, &surprised}},
        {"one sticker at the end", "Salut " + a, Edges{"Salut", nullptr, &surprised}},
        {"two stickers: leading and trailing", a + "Salut" + b, Edges{"Salut", &surprised, &grumpy}},
        {"a third stays in the text", a + " Salut " + b + " " + c, Edges{"Salut " + c, &surprised, &grumpy}},
        {"an undrawn sticker is passed over", none + " Salut " + a, Edges{none + " Salut", nullptr, &surprised}},
        {"stickers only", a + " " + b + " ", std::nullopt},
        {"stickers and an undrawn one only", a + " " + none, std::nullopt},
        {"no drawn sticker", "Salut " + none, std::nullopt},
        {"no sticker", QStringLiteral("Salut"), std::nullopt},
    };
    // Stands in for the check whether artwork can be drawn; entry 30 is the one refused.
    const auto drawn = [&](const InlineSticker::Occurrence& occurrence) { return occurrence.sticker != &undrawn; };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(InlineSticker::bubbleEdges(row.text, InlineSticker::occurrences(row.text), drawn), row.edges);
    }
}

// A hanging sticker casts its own shape, black at 26 % and blurred, not a box: the shadow follows
// the drawing's coverage, fades over the blur's reach past its edge and leaves the rest clear. The
// image provider gives it beside the picture, at the picture's size.
TEST(InlineSticker, AHangingStickersShadowIsItsShapeFaintAndBlurred)
{
    QImage picture(40, 40, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    // Fills columns and rows 10 to 29, leaving a clear margin of ten pixels on each side for the
    // blur to fade into.
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x)
            picture.setPixel(x, y, qRgba(220, 40, 40, 255));
    const QImage shadow = zelvo::StickerImageProvider::shadowOf(picture, 4);
    ASSERT_EQ(shadow.size(), picture.size());
    // Full strength is 26 % of 255, about 66. The point at x = 31 lies two pixels past the last
    // opaque column, 29, and must still be tinted, while (3, 3) lies seven away on both axes and
    // must be clear.
    const struct {
        const char* where;
        QPoint point;
        int lowest, highest;
    } cases[] = {
        {"inside the shape", {20, 20}, 66, 66},
        {"just past its edge", {31, 20}, 1, 65},
        {"just inside its edge", {28, 20}, 1, 65},
        {"beyond the blur", {3, 3}, 0, 0},
    };
    for (const auto& c : cases) {
        const QRgb pixel = shadow.pixel(c.point);
        EXPECT_GE(qAlpha(pixel), c.lowest) << c.where;
        EXPECT_LE(qAlpha(pixel), c.highest) << c.where;
        EXPECT_EQ(qRed(pixel) + qGreen(pixel) + qBlue(pixel), 0) << c.where;
    }

    zelvo::StickerImageProvider provider;
    QSize drawnSize, shadowSize;
    const QString id = QStringLiteral("Sticker-Photo-36?r=0");
    const QImage drawn = provider.requestImage(id, &drawnSize, QSize(124, 124));
    const QImage cast = provider.requestImage(id + QStringLiteral("&shadow"), &shadowSize, QSize(124, 124));
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(shadowSize, drawnSize);
    int strongest = 0;
    for (int y = 0; y < cast.height(); ++y)
        for (int x = 0; x < cast.width(); ++x)
            strongest = std::max(strongest, qAlpha(cast.pixel(x, y)));
    // The lower bound rules out a blank or barely visible shadow, the upper one a shadow darker
    // than 26 %.
    EXPECT_GT(strongest, 40);
    EXPECT_LE(strongest, 66);
}
