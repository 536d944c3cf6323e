// How reaction stickers are laid out and drawn: the rows around a bubble (one row when they fit,
// the author's side wrapped first and topped up with the others'), the layout item that places
// them under a bubble, the pile of papers of one group, the stamp's pose over time, and the paper
// sticker with its cut-out border.

#include <gtest/gtest.h>

#include "ZelvoChat/Bubble/ReactionPaperGlyph.h"
#include "ZelvoChat/Bubble/ReactionStickerRows.h"
#include "ZelvoChat/Bubble/ReactionStickerStack.h"
#include "ZelvoChat/Bubble/ReactionStickersLayout.h"

#include "support/TaskRunner.h"

#include <QQuickWindow>
#include <QUrl>

using namespace zelvo;
using Row = ReactionStickerRows::Row;

namespace {

std::vector<QSizeF> squares(int count, double side = 44)
{
    return std::vector<QSizeF>(std::size_t(count), QSizeF(side, side));
}

TEST(ReactionStickerRowsTest, RowsWrapAndTopUp)
{
    struct Case {
        const char* name;
        std::vector<QSizeF> sizes;
        int leftCount;
        double width;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases{
        {"two of the author and one other at 140 points: one row", squares(3), 2, 140, {{{0, 1}, {2}}}},
        {"the same at 90 points: the other goes to a row of its own", squares(3), 2, 90, {{{0, 1}, {}}, {{}, {2}}}},
        {"five and one at 200 points: four, then one topped up", squares(6), 5, 200, {{{0, 1, 2, 3}, {}}, {{4}, {5}}}},
        {"narrower than one sticker: a row each", squares(3), 2, 30, {{{0}, {}}, {{1}, {}}, {{}, {2}}}},
        {"only right stickers that do not fit", squares(3), 0, 100, {{{}, {0, 1}}, {{}, {2}}}},
        {"no stickers: one empty row", {}, 0, 50, {{{}, {}}}},
        {"a right sticker that does not fit stops the top-up",
         {{44, 44}, {60, 44}, {20, 44}},
         1,
         100,
         {{{0}, {}}, {{}, {1, 2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReactionStickerRows::rows(c.sizes, c.leftCount, c.width, 2, 6), c.rows);
    }

    // Placing: left from the left edge, right against the right edge, rows 2 points apart.
    const ReactionStickerRows rows{.leftCount = 2, .gap = 2, .centerGap = 6};
    EXPECT_EQ(rows.singleRowWidth(squares(3)), 140);
    EXPECT_EQ(rows.place(squares(3), 200), (std::vector<QPointF>{{0, 0}, {46, 0}, {156, 0}}));
    EXPECT_EQ(rows.place(squares(3), 90), (std::vector<QPointF>{{0, 0}, {46, 0}, {46, 46}}));
    EXPECT_EQ(rows.sizeThatFits(squares(3), 90), QSizeF(90, 90));
    // No width proposed: the single row; narrower than a sticker: the widest sticker.
    EXPECT_EQ(rows.sizeThatFits(squares(3), std::nullopt), QSizeF(140, 44));
    EXPECT_EQ(rows.sizeThatFits({{44, 44}, {52, 44}, {44, 44}}, 30), QSizeF(52, 3 * 44 + 2 * 2));
    EXPECT_EQ(rows.sizeThatFits({}, std::nullopt), QSizeF(0, 0));
    // Stickers of unequal heights are centred on their row.
    EXPECT_EQ(ReactionStickerRows{.leftCount = 1}.place({{44, 44}, {52, 30}}, 200)[1], QPointF(148, 7));
}

TEST(ReactionStickerRowsTest, TheLayoutItemHangsTheStickersUnderTheBubble)
{
    QQuickWindow window;
    window.resize(400, 300);
    ReactionStickersLayout layout(window.contentItem());
    std::vector<std::unique_ptr<QQuickItem>> cells;
    for (int i = 0; i < 3; ++i) {
        cells.push_back(std::make_unique<QQuickItem>(&layout));
        cells.back()->setImplicitWidth(44);
        cells.back()->setImplicitHeight(44);
    }
    layout.setLeftCount(2);
    // An incoming bubble 60 points wide and 40 high, with up to 98 points on offer: 90 for the rows
    // within the margins.
    layout.setBubble({20, 10, 60, 40});
    layout.setAvailableLeft(20);
    layout.setAvailableWidth(98);
    // The container's height is known before any frame, so the row takes it in the same frame.
    EXPECT_EQ(layout.containerHeight(), 24 + 90 + 8);
    window.show();
    ASSERT_TRUE(parlume::testing::processEventsUntil([&] { return layout.width() > 0; }));
    // 16 points over the bubble's edge, from the container's leading edge, 4 points of margin.
    EXPECT_EQ(layout.position(), QPointF(20, 34));
    EXPECT_EQ(layout.width(), 98);
    EXPECT_EQ(cells[0]->position(), QPointF(4, 0));
    EXPECT_EQ(cells[1]->position(), QPointF(50, 0));
    EXPECT_EQ(cells[2]->position(), QPointF(4 + 90 - 44, 46));
    EXPECT_EQ(layout.containerHeight(), 24 + 90 + 8);

    // Sent: the container ends at the bubble's trailing edge.
    layout.setOutgoing(true);
    layout.setBubble({300, 10, 60, 40});
    layout.setAvailableLeft(270);
    ASSERT_TRUE(parlume::testing::processEventsUntil([&] { return layout.x() == 270; }));
}

TEST(ReactionStickerStackTest, PilesOfPapers)
{
    struct Case {
        const char* name;
        int count;
        bool byAuthor;
        double size;
        QSizeF frame;
        std::vector<int> indices;
        ReactionPaper top;
    };
    const std::vector<Case> cases{
        {"someone else's once", 1, false, 30, {34, 34}, {}, {.index = 0, .rotation = -13, .hue = -6}},
        {"the author's once", 1, true, 19, {23, 23}, {}, {.index = 0, .rotation = 5, .y = -4, .hue = -6}},
        {"someone else's twice", 2, false, 30, {43, 34}, {0}, {.index = 1, .rotation = 5, .x = 9, .y = 3, .hue = -4}},
        {"others' seven times",
         7,
         false,
         30,
         {52, 34},
         {2, 3, 4, 5},
         {.index = 6, .rotation = 10, .x = 9, .y = 3, .hue = 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReactionPile pile = ReactionPile::of(c.count, c.byAuthor);
        EXPECT_EQ(pile.glyphSize, c.size);
        EXPECT_EQ(QSizeF(pile.width, pile.height), c.frame);
        std::vector<int> indices;
        for (const ReactionPaper& paper : pile.underneath)
            indices.push_back(paper.index);
        EXPECT_EQ(indices, c.indices);
        EXPECT_EQ(pile.top, c.top);
    }
    // Twice: the paper underneath at depth 1, scaled 0.73, turned -15°, 7 points up.
    const ReactionPaper under = ReactionPile::of(2, false).underneath[0];
    EXPECT_EQ(under.scale, 0.73);
    EXPECT_EQ(under.rotation, -15);
    EXPECT_EQ(QPointF(under.x, under.y), QPointF(0, -7));
    EXPECT_EQ(under.z, 3);
    EXPECT_EQ(under.saturation, 0.84);
    // Seven: depths 4 to 1 for the indices 2 to 5.
    const auto seven = ReactionPile::of(7, false).underneath;
    EXPECT_EQ(QPointF(seven[0].x, seven[0].y), QPointF(1.45 * 9, -10));
    EXPECT_EQ(QPointF(seven[3].x, seven[3].y), QPointF(0, -7));
    EXPECT_EQ(seven[0].z, 0);
}

TEST(ReactionStickerStackTest, TheStampOverTime)
{
    using Pose = ReactionStampPose;
    EXPECT_EQ(Pose::at(0, false), Pose::start());
    EXPECT_EQ(Pose::at(Pose::delay + Pose::drop, false), Pose::impact());
    EXPECT_EQ(Pose::at(Pose::delay + Pose::drop + Pose::hold - 1, false), Pose::impact());
    // The drop goes down and squashes; the ring contracts as it comes in.
    const Pose falling = Pose::at(Pose::delay + Pose::drop / 2, false);
    EXPECT_GT(falling.y, Pose::start().y);
    EXPECT_LT(falling.y, Pose::impact().y);
    EXPECT_GT(falling.halo, 0);
    EXPECT_EQ(Pose::impact().ringScale(), 0.85);
    EXPECT_EQ(Pose::rest().ringScale(), 1.55);
    // The spring settles back to rest.
    const Pose settling = Pose::at(Pose::delay + Pose::drop + Pose::hold + 40, false);
    EXPECT_LT(settling.halo, 1);
    EXPECT_EQ(Pose::at(Pose::duration(false), false), Pose::rest());
    EXPECT_LT(Pose::duration(false), 700);

    // With reduce motion: only the fade from 0.45, in 0.18 s after the first wait.
    for (double t : {0.0, 50.0, 120.0, 200.0}) {
        const Pose pose = Pose::at(t, true);
        EXPECT_EQ(pose.y, 0);
        EXPECT_EQ(pose.width, 1);
        EXPECT_EQ(pose.angle, 0);
        EXPECT_EQ(pose.halo, 0);
    }
    EXPECT_EQ(Pose::at(0, true).opacity, 0.45);
    EXPECT_GT(Pose::at(120, true).opacity, 0.45);
    EXPECT_EQ(Pose::at(Pose::delay + Pose::fade, true), Pose::rest());
}

TEST(ReactionPaperGlyphTest, TheEmojiIsCutOutWithAPaperBorderAndKept)
{
    ReactionPaperGlyph::clearCache();
    const ReactionPaperGlyph::Key key{.symbol = QStringLiteral("❤️"), .size = 30, .scale = 2};
    const QImage sticker = ReactionPaperGlyph::image(key);
    ASSERT_EQ(sticker.size(), QSize(68, 68));
    const QRgb paper = ReactionPaperGlyph::paper(false).rgba();
    int paperPixels = 0;
    int transparent = 0;
    for (int y = 0; y < sticker.height(); ++y)
        for (int x = 0; x < sticker.width(); ++x) {
            const QRgb pixel = sticker.pixel(x, y);
            paperPixels += pixel == paper;
            transparent += qAlpha(pixel) == 0;
        }
    // A ring of solid paper around the glyph, nothing in the corners.
    EXPECT_GT(paperPixels, 40);
    EXPECT_GT(transparent, 400);
    EXPECT_EQ(qAlpha(sticker.pixel(0, 0)), 0);
    // Kept: the same picture again; a paper underneath is another one, in the warmer colour.
    EXPECT_EQ(ReactionPaperGlyph::image(key).cacheKey(), sticker.cacheKey());
    EXPECT_EQ(ReactionPaperGlyph::cachedCount(), 1);
    ReactionPaperGlyph::Key under = key;
    under.underneath = true;
    const QImage warmer = ReactionPaperGlyph::image(under);
    EXPECT_NE(warmer.cacheKey(), sticker.cacheKey());
    bool warm = false;
    for (int y = 0; y < warmer.height() && !warm; ++y)
        for (int x = 0; x < warmer.width() && !warm; ++x)
            warm = warmer.pixel(x, y) == ReactionPaperGlyph::paper(true).rgba();
    EXPECT_TRUE(warm);

    // The views load them by address; an address that names no sticker draws nothing.
    ReactionPaperGlyph::Key tinted{.symbol = QStringLiteral("🏳️‍🌈"),
                                   .size = 19,
                                   .underneath = true,
                                   .tint = {-27, 0.84, -0.075},
                                   .scale = ReactionPaperProvider::scale};
    const QString address = ReactionPaperProvider::source(tinted);
    ASSERT_TRUE(address.startsWith(QStringLiteral("image://reactionpaper/")));
    EXPECT_EQ(ReactionPaperProvider::key(address.mid(22)), tinted);
    EXPECT_EQ(ReactionPaperProvider::key(QUrl(address).path().mid(1)), tinted) << "as the views hand it, decoded";
    ReactionPaperProvider provider;
    QSize size;
    EXPECT_EQ(provider.requestImage(address.mid(22), &size, {}).size(), QSize(46, 46));
    for (const QString& bad : {QStringLiteral("30/0/0/1/0"), QStringLiteral("x/0/0/1/0/a"),
                               QStringLiteral("900/0/0/1/0/a"), QStringLiteral("30/0/0/1/0/")})
        EXPECT_TRUE(provider.requestImage(bad, &size, {}).isNull()) << bad.toStdString();
}

} // namespace
