#include <gtest/gtest.h>

#include "ZelvoChat/Stickers/BuiltInSticker.h"
#include "ZelvoChat/Stickers/InlineSticker.h"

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
        EXPECT_EQ(InlineSticker::byText(sticker.encodedText()), &sticker);
    }
    EXPECT_EQ(ids.size(), 56u);
    EXPECT_EQ(texts.size(), 56u);
}

TEST(InlineSticker, OccurrencesAndStripping)
{
    const QString surprised = encoded(scalar(0x1F62E), QStringLiteral("1"));
    ASSERT_EQ(surprised, InlineSticker::all()[0].encodedText());
    ASSERT_EQ(surprised.size(), 10);

    struct Row {
        const char* what;
        QString text;
        std::vector<std::pair<qsizetype, qsizetype>> ranges;
        QString stripped;
    };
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
        const QString expected = row.stripped.isNull() ? row.text : row.stripped;
        EXPECT_EQ(InlineSticker::strippingStickers(row.text), expected);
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
    const auto drawn = [&](const InlineSticker::Occurrence& occurrence) { return occurrence.sticker != &undrawn; };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(InlineSticker::bubbleEdges(row.text, InlineSticker::occurrences(row.text), drawn), row.edges);
    }
}
