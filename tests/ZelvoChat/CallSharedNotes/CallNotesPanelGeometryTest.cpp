// Where the floating notes panel stands over its host: its clamps to the host's bounds, folding,
// and the header's and the grip's gestures with their thresholds.

#include <gtest/gtest.h>

#include <QRectF>

#include "ZelvoChat/CallSharedNotes/CallNotesPanelGeometry.h"

using zelvo::CallNotesPanelGeometry;

namespace {

QRectF shown(const CallNotesPanelGeometry& panel)
{
    return {panel.x(), panel.y(), panel.width(), panel.height()};
}

} // namespace

TEST(CallNotesPanelGeometry, TheHostsBoundsClampWhatShows)
{
    struct Case {
        const char* name;
        QSizeF host;
        bool collapsed;
        QRectF expected;
    };
    const Case cases[] = {
        {"a large host shows the panel as it starts", {1000, 800}, false, {18, 65, 420, 330}},
        // The smallest size wins over the right and bottom margins and overflows those edges.
        {"a host of 100 by 100", {100, 100}, false, {8, 8, 160, 120}},
        {"a narrow host keeps 8 points at each side", {300, 800}, false, {8, 65, 284, 330}},
        {"a low host keeps the top inset and 8 points below", {1000, 300}, false, {18, 8, 420, 284}},
        {"folded, the header alone", {1000, 800}, true, {18, 65, 420, 42}},
        {"folded in a host of 100 by 100", {100, 100}, true, {8, 50, 160, 42}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallNotesPanelGeometry panel;
        panel.setHostSize(c.host.width(), c.host.height());
        if (c.collapsed) panel.toggleCollapsed();
        EXPECT_EQ(shown(panel), c.expected);
    }
    // Unfolding gives back the height the panel had.
    CallNotesPanelGeometry panel;
    panel.setHostSize(1000, 800);
    panel.toggleCollapsed();
    EXPECT_EQ(panel.foldHelp(), QStringLiteral("Déplier les notes"));
    panel.toggleCollapsed();
    EXPECT_EQ(panel.height(), 330);
    EXPECT_EQ(panel.foldHelp(), QStringLiteral("Replier les notes"));
}

TEST(CallNotesPanelGeometry, TheHeaderMovesThePanelFromThreePointsAndItSettlesAtTheEdge)
{
    CallNotesPanelGeometry panel;
    panel.setHostSize(1000, 800);
    panel.moveBy(2, 0);
    panel.moveBy(1, 1);
    EXPECT_EQ(shown(panel).topLeft(), QPointF(18, 65)) << "a drag of 2 points moves nothing";
    panel.moveBy(3, 0);
    EXPECT_EQ(shown(panel).topLeft(), QPointF(21, 65));
    // Dragged far beyond the right edge: shown at the edge, kept there at the end.
    panel.moveBy(2000, 40);
    EXPECT_EQ(shown(panel).topLeft(), QPointF(572, 105));
    panel.endMove();
    panel.moveBy(-10, 0);
    EXPECT_EQ(shown(panel).topLeft(), QPointF(562, 105)) << "the next move starts where the panel settled";
    panel.endMove();
    // A smaller host moves the panel in; a larger one again leaves it where it was put.
    panel.setHostSize(500, 400);
    EXPECT_EQ(shown(panel), QRectF(72, 62, 420, 330));
    panel.setHostSize(1000, 800);
    EXPECT_EQ(shown(panel).topLeft(), QPointF(562, 105));
}

TEST(CallNotesPanelGeometry, TheGripResizesDownTo260By210AndUpToTheHost)
{
    CallNotesPanelGeometry panel;
    panel.setHostSize(600, 400);
    EXPECT_EQ(shown(panel).size(), QSizeF(420, 330));
    panel.resizeBy(-500, -500);
    EXPECT_EQ(shown(panel).size(), QSizeF(260, 210));
    panel.endResize();
    EXPECT_EQ(shown(panel).topLeft(), QPointF(18, 65)) << "resizing leaves the position";
    // Grown beyond the host: shown within it, and kept so once the gesture ends.
    panel.resizeBy(1000, 1000);
    EXPECT_EQ(shown(panel).size(), QSizeF(584, 384));
    panel.endResize();
    panel.setHostSize(1200, 900);
    EXPECT_EQ(shown(panel).size(), QSizeF(584, 384));
    // Below its threshold of 1 point the grip changes nothing.
    panel.resizeBy(0.5, 0.5);
    EXPECT_EQ(shown(panel).size(), QSizeF(584, 384));
}
