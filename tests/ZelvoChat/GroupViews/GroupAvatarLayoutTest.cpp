/*
 * Turns member lists and options into avatar pictures through GroupAvatarLayout::arrange and
 * checks the circles it returns, without drawing anything. Members are generated with predictable
 * names, so that piecesOf can reduce a picture to a short list of texts that a table row can
 * state. The tests first settle which form the inputs lead to, then the order, geometry and labels
 * inside stacks, cascades and grids, and last the absence mark in those three forms. The fixed id
 * `me` ties them together: a member carries it, and a test passes it as stackedFor or ownID when
 * the layout is to know who the user is.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ZelvoChat/GroupViews/GroupAvatarLayout.h"

#include "support/EncodedImage.h"

using zelvo::GroupAvatarLayout;
using zelvo::GroupAvatarPicture;
using Form = GroupAvatarPicture::Form;
using Ring = zelvo::GroupAvatarPiece::Ring;
using MemberAvatar = GroupAvatarLayout::MemberAvatar;

namespace {

// Fixed, so that a generated member and the options of a test can name the same person; the other
// members get random ids.
const QUuid me = QUuid::fromString(u"00000000-0000-4000-8000-000000000001");

// `count` members; the user is the one at `ownAt` (none when negative).
std::vector<MemberAvatar> members(int count, int ownAt = -1)
{
    std::vector<MemberAvatar> people;
    for (int i = 0; i < count; ++i) {
        // The number in a name is the position, so the user's place leaves a gap: members(6, 3)
        // gives Membre 0, 1 and 2, then Alice, then Membre 4 and 5.
        const QUuid id = i == ownAt ? me : QUuid::createUuid();
        people.push_back({id, i == ownAt ? QStringLiteral("Alice") : QStringLiteral("Membre %1").arg(i), {}});
    }
    return people;
}

// One text for each piece, in order. The badge is tested first, then the user's own text, and the
// stored name comes last. A user's circle without showsOwnText is therefore listed as "Alice" and
// not as "Moi", which the cascade test relies on.
QStringList piecesOf(const GroupAvatarPicture& picture)
{
    QStringList texts;
    for (const auto& piece : picture.pieces)
        texts.push_back(piece.badge ? piece.badgeText : piece.showsOwnText ? QStringLiteral("Moi") : piece.name);
    return texts;
}

TEST(GroupAvatarLayoutTest, TheFormFollowsTheInputs)
{
    const QByteArray image = parlume::testing::encodedImage(8, 8, "png");
    struct Row {
        const char* name;
        std::optional<QByteArray> image;
        std::vector<MemberAvatar> people;
        GroupAvatarLayout::Options options;
        Form form;
        QStringList pieces;
    };
    // Read together, the rows give the precedence. A stack for the user wins over the image, and
    // the image wins over the grid. With no member to stack, what remains is the group's own
    // circle, named by the title. Cascading needs more than one member: with a single one the form
    // is `single`.
    const Row rows[] = {
        {"an image, stacked for the user: the stack",
         image,
         members(3, 0),
         {.size = 52, .stackedFor = me},
         Form::stacked,
         {"Moi", "Membre 1", "Membre 2"}},
        {"an image, nobody singled out: the image", image, members(3), {.size = 52}, Form::image, {"Les Amis"}},
        {"stacked but no member: the group's picture",
         std::nullopt,
         {},
         {.size = 52, .stackedFor = me},
         Form::image,
         {"Les Amis"}},
        {"one member, cascading asked: that member",
         std::nullopt,
         members(1),
         {.size = 40, .cascading = true},
         Form::single,
         {"Membre 0"}},
        {"no image, cascading",
         std::nullopt,
         members(2),
         {.size = 40, .cascading = true},
         Form::cascade,
         {"Membre 0", "Membre 1"}},
        {"no image, grid", std::nullopt, members(2), {.size = 40}, Form::grid, {"Membre 0", "Membre 1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const GroupAvatarPicture picture =
            GroupAvatarLayout::arrange(QStringLiteral("Les Amis"), row.image, row.people, row.options);
        EXPECT_EQ(picture.form, row.form);
        EXPECT_EQ(piecesOf(picture), row.pieces);
        // The group's own circle falls back on its symbol, never on the title's letters: alone
        // without an image, beneath it while it is decoded.
        const bool groupSymbol = picture.form == Form::image;
        // front() below is undefined on an empty list, so the test stops here instead.
        ASSERT_FALSE(picture.pieces.isEmpty());
        EXPECT_EQ(picture.pieces.front().picture.fallbackIcon,
                  groupSymbol ? QStringLiteral("qrc:/zelvochat/icons/person-2-fill.svg") : QString());
        if (groupSymbol) EXPECT_TRUE(picture.pieces.front().picture.initials.isEmpty());
    }
}

TEST(GroupAvatarLayoutTest, StacksBeginWithTheUser)
{
    struct Row {
        const char* name;
        std::vector<MemberAvatar> people;
        // Passed on as compactStackSize. It is a request that the number of members can overrule:
        // the last row asks for 32 and still expects circles of 52.
        std::optional<double> compact;
        QStringList pieces;
        double diameter;
        double overlap;
        // The text for assistive tools, where the badge is spelled out in words with its own
        // singular and plural.
        QString label;
    };
    // At full size three circles stay and the rest are counted: six members leave 6 − 3 = 3 for
    // the badge, four leave 1. Compact stacks show three circles and no badge, and the user gives
    // way once three others can fill them. The distance between two circles follows from the last
    // numbers: 52 × (1 − 0.21) = 41.08 at full size, 32 × (1 − 0.5) = 16 when compact.
    const Row rows[] = {
        {"six with the user: three and a badge",
         members(6, 3),
         std::nullopt,
         {"Moi", "Membre 0", "Membre 1", "+3"},
         52,
         0.21,
         "Moi, Membre 0, Membre 1, 3 autres personnes"},
        {"four: a badge of one",
         members(4, 0),
         std::nullopt,
         {"Moi", "Membre 1", "Membre 2", "+1"},
         52,
         0.21,
         "Moi, Membre 1, Membre 2, 1 autre personne"},
        {"compact, three: all three, half overlapping",
         members(3, 0),
         32.,
         {"Moi", "Membre 1", "Membre 2"},
         32,
         0.5,
         "Moi, Membre 1, Membre 2"},
        {"compact, six: three others, the user left out, no badge",
         members(6, 0),
         32.,
         {"Membre 1", "Membre 2", "Membre 3"},
         32,
         0.5,
         "Membre 1, Membre 2, Membre 3"},
        {"compact asked, two: full size", members(2, 1), 32., {"Moi", "Membre 0"}, 52, 0.21, "Moi, Membre 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const GroupAvatarPicture picture =
            GroupAvatarLayout::arrange(QStringLiteral("G"), std::nullopt, row.people,
                                       {.size = 52, .stackedFor = me, .compactStackSize = row.compact, .ownID = me});
        EXPECT_EQ(piecesOf(picture), row.pieces);
        EXPECT_EQ(picture.accessibleLabel, row.label);
        // Pieces 0 and 1 are read below.
        ASSERT_GE(picture.pieces.size(), 2);
        EXPECT_DOUBLE_EQ(picture.pieces[0].diameter, row.diameter);
        // Each circle overlaps the one before it by its share of the diameter; later ones on top.
        EXPECT_DOUBLE_EQ(picture.pieces[1].x - picture.pieces[0].x, row.diameter * (1 - row.overlap));
        EXPECT_GT(picture.pieces[1].z, picture.pieces[0].z);
        // The circles stand in one row, so the height is one diameter, however many there are.
        EXPECT_DOUBLE_EQ(picture.height, row.diameter);
    }
    // The user ringed in the accent, the others faintly; the badge's tooltip is the others text.
    const auto six =
        GroupAvatarLayout::arrange(QStringLiteral("G"), std::nullopt, members(6, 0), {.size = 52, .stackedFor = me});
    EXPECT_EQ(six.pieces[0].ring, Ring::accent);
    // These options carry no ownID: stackedFor alone is enough for the user to be called "Moi".
    EXPECT_EQ(six.pieces[0].tooltip, QStringLiteral("Moi"));
    EXPECT_EQ(six.pieces[1].ring, Ring::primary);
    // Piece 3 is the badge that follows the three circles.
    EXPECT_EQ(six.pieces[3].tooltip, QStringLiteral("3 autres personnes"));
    // With a photo the user shows the photo, still ringed in the accent.
    auto withPhoto = members(3, 0);
    // members(3, 0) puts the user at index 0, and the stack begins with the user, so the photo is
    // expected on piece 0 as well.
    withPhoto[0].image = parlume::testing::encodedImage(8, 8, "png");
    const auto photo =
        GroupAvatarLayout::arrange(QStringLiteral("G"), std::nullopt, withPhoto, {.size = 52, .stackedFor = me});
    EXPECT_FALSE(photo.pieces[0].showsOwnText);
    EXPECT_TRUE(photo.pieces[0].picture.hasImage);
    EXPECT_EQ(photo.pieces[0].ring, Ring::accent);
}

TEST(GroupAvatarLayoutTest, CascadeAndGrid)
{
    // Cascade with the user among five: two others, then the user at the bottom of the order.
    const auto cascade = GroupAvatarLayout::arrange(QStringLiteral("G"), std::nullopt, members(5, 2),
                                                    {.size = 100, .cascading = true, .ownID = me});
    // The piece keeps the stored name "Alice" here, while the label on the next line says "Moi":
    // unlike a stack, the cascade does not set showsOwnText on the user's circle.
    EXPECT_EQ(piecesOf(cascade), (QStringList{"Membre 0", "Membre 1", "Alice"}));
    EXPECT_EQ(cascade.accessibleLabel, QStringLiteral("Membre 0, Membre 1, Moi"));
    ASSERT_EQ(cascade.pieces.size(), 3);
    // The reverse of a stack's order: here the first circle lies over the last.
    EXPECT_GT(cascade.pieces[0].z, cascade.pieces[2].z);
    EXPECT_DOUBLE_EQ(cascade.pieces[0].diameter, 59);
    // Top leading, trailing a little lower, bottom a little to the trailing side.
    EXPECT_DOUBLE_EQ(cascade.pieces[0].x, 0);
    // With a diameter of 59 the circles reach the edge of the box of 100 and do not pass it: 41 +
    // 59 = 100, across for the second circle and down for the third.
    EXPECT_DOUBLE_EQ(cascade.pieces[1].x, 41);
    EXPECT_DOUBLE_EQ(cascade.pieces[1].y, 21);
    EXPECT_DOUBLE_EQ(cascade.pieces[2].x, 21);
    EXPECT_DOUBLE_EQ(cascade.pieces[2].y, 41);
    // Without the user's id: the first three, nobody called "Moi".
    const auto strangers =
        GroupAvatarLayout::arrange(QStringLiteral("G"), std::nullopt, members(5, 2), {.size = 100, .cascading = true});
    EXPECT_EQ(strangers.accessibleLabel, QStringLiteral("Membre 0, Membre 1, Alice"));

    struct Row {
        int members;
        // How many circles each line of the grid holds, from top to bottom.
        std::vector<int> rows;
        double cell;
    };
    // Up to four members make two columns, with cells of 50 / 2 − 1 = 24; five and eight make
    // three, with cells of 50 / 3 − 1, about 15.67. An incomplete line comes last, as in 3, 3 and
    // 2 for eight.
    const Row grids[] = {{2, {2}, 24}, {4, {2, 2}, 24}, {5, {3, 2}, 50. / 3 - 1}, {8, {3, 3, 2}, 50. / 3 - 1}};
    for (const Row& row : grids) {
        SCOPED_TRACE(row.members);
        const auto grid =
            GroupAvatarLayout::arrange(QStringLiteral("G"), std::nullopt, members(row.members), {.size = 50});
        EXPECT_EQ(grid.form, Form::grid);
        EXPECT_TRUE(grid.tinted);
        EXPECT_FALSE(grid.accessible);
        std::vector<int> counts;
        // No piece is expected at −1, so the first one opens a count and back() has an element to
        // increment. Counting by change of y relies on the pieces being listed line by line: five
        // members open a second count at the fourth piece.
        double lastY = -1;
        for (const auto& piece : grid.pieces) {
            EXPECT_DOUBLE_EQ(piece.diameter, row.cell);
            if (piece.y != lastY) counts.push_back(0);
            ++counts.back();
            lastY = piece.y;
            EXPECT_GE(piece.x, 0);
            // The small margin absorbs rounding, since 50 / 3 has no exact binary form.
            EXPECT_LE(piece.x + piece.diameter, 50 + 1e-9);
        }
        EXPECT_EQ(counts, row.rows);
    }
}

} // namespace

// A member's announced absence washes the avatar out while the moment falls inside it, the end
// excluded.
TEST(GroupAvatarLayoutTest, AMemberOnLeaveIsMarkedInEveryForm)
{
    // A fixed moment, given to the layout as `at`, so that the periods below can be stated in
    // seconds around it.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    const std::int64_t t = now.toSecsSinceEpoch();
    using Absence = parlume::ProfilePresence::Absence;
    struct Row {
        const char* name;
        std::optional<std::vector<Absence>> periods;
        bool onLeave;
    };
    // With `at` equal to t, the period {t, t + 60} contains it, while {t − 60, t} has just ended.
    // In the last row the first period was over 300 seconds earlier, and the second one is enough
    // to set the mark.
    const Row rows[] = {
        {"no periods", std::nullopt, false},
        {"an empty list", std::vector<Absence>{}, false},
        {"starting this second", std::vector<Absence>{{t, t + 60}}, true},
        {"ending this second", std::vector<Absence>{{t - 60, t}}, false},
        {"the second of two periods", std::vector<Absence>{{t - 600, t - 300}, {t - 1, t + 1}}, true},
    };
    // For three members these options lead to a stack, a cascade and a grid. The user is named by
    // stackedFor in the first and by ownID in the second; the grid is told nothing about the user
    // and must mark the member all the same.
    const GroupAvatarLayout::Options forms[] = {
        {.size = 52, .stackedFor = me, .at = now},
        {.size = 100, .cascading = true, .ownID = me, .at = now},
        {.size = 50, .at = now},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto people = members(3, 0);
        people[0].vacationPeriods = row.periods;
        for (const auto& options : forms) {
            const auto picture = GroupAvatarLayout::arrange(QStringLiteral("G"), std::nullopt, people, options);
            // Searched by name, because the user's place depends on the form: a stack begins with
            // the user, a cascade puts the user after the others.
            const auto own = std::find_if(picture.pieces.begin(), picture.pieces.end(),
                                          [](const auto& piece) { return piece.name == QStringLiteral("Alice"); });
            ASSERT_NE(own, picture.pieces.end());
            EXPECT_EQ(own->picture.onLeave, row.onLeave);
            // The mark belongs to one member and must not spread to the neighbours.
            for (const auto& piece : picture.pieces)
                if (piece.name != QStringLiteral("Alice")) EXPECT_FALSE(piece.picture.onLeave);
        }
    }
}
