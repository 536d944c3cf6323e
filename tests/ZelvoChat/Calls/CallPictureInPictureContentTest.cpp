// What the floating video shows for each layout and each room: the shared screen beside a strip, or
// above five thumbnails and the own camera's picture, the cameras' grid, one source, the docked
// column, and the camera-off tile, with their sizes.

#include <gtest/gtest.h>

#include "ZelvoChat/Calls/CallPictureInPictureContent.h"

using zelvo::CallRoomTile;
using zelvo::CallVideoLayout;
using zelvo::FloatingContent;
using zelvo::FloatingContentInputs;
using zelvo::FloatingContentTile;

namespace {

CallRoomTile camera(const QString& name, bool local = false)
{
    CallRoomTile tile;
    // The prefix keeps a person's camera apart from the same person's screen, as in "camera:Bob"
    // and "screen:Bob". Aspects are looked up by this key, and the tests compare tiles by it.
    tile.key = QStringLiteral("camera:") + name;
    tile.label = name;
    tile.isLocal = local;
    tile.showsVideo = true;
    return tile;
}

CallRoomTile screen(const QString& name)
{
    CallRoomTile tile;
    tile.key = QStringLiteral("screen:") + name;
    tile.label = QStringLiteral("Écran de ") + name;
    tile.isScreen = true;
    tile.showsVideo = true;
    return tile;
}

// Bob's share in a group call of `others` other cameras and, last, Alice's own.
FloatingContentInputs room(CallVideoLayout layout, int others, bool sharing)
{
    // With two others the cameras are P0, P1 and Alice. The tests rely on this order: the front is
    // another's camera and the back is the own one. Bob has a screen here but no camera tile.
    FloatingContentInputs inputs;
    inputs.layout = layout;
    for (int i = 0; i < others; ++i)
        inputs.cameras.append(camera(QStringLiteral("P%1").arg(i)));
    inputs.cameras.append(camera(QStringLiteral("Alice"), true));
    if (sharing) {
        inputs.share = screen(QStringLiteral("Bob"));
        // The share is also listed among the remote screens, so the content has to leave it out of
        // the strip itself.
        inputs.remoteScreens = {*inputs.share};
    }
    // A default panel, wider than tall. Tests that check sizes set their own area where they need
    // another shape.
    inputs.area = QSizeF(608, 258);
    return inputs;
}

QStringList keysOf(const QList<CallRoomTile>& tiles)
{
    QStringList keys;
    for (const CallRoomTile& tile : tiles)
        keys.append(tile.key);
    return keys;
}

} // namespace

TEST(CallPictureInPictureContentTest, EachLayoutAndRoomChoosesItsArrangement)
{
    // The arrangement is an int, to which the enumerators convert. The columns are 1 wherever the
    // arrangement is not a grid.
    struct Case {
        const char* what;
        FloatingContentInputs inputs;
        int arrangement;
        bool expandable;
        bool ownPicture;
        int gridColumns;
        bool cameraOff;
    };
    // The same three hidden cameras are tried in five layouts, because the layout decides whether
    // the camera-off tile appears: mosaic, stacked and fixed screen show it, automatic and docked
    // do not.
    FloatingContentInputs hidden = room(CallVideoLayout::mosaic, 2, false);
    hidden.hiddenCameras = 3;
    FloatingContentInputs hiddenAutomatic = room(CallVideoLayout::automatic, 2, false);
    hiddenAutomatic.hiddenCameras = 3;
    FloatingContentInputs hiddenRight = room(CallVideoLayout::right, 2, false);
    hiddenRight.hiddenCameras = 3;
    FloatingContentInputs hiddenStacked = room(CallVideoLayout::stacked, 2, true);
    hiddenStacked.hiddenCameras = 3;
    FloatingContentInputs hiddenFixed = room(CallVideoLayout::fixedScreen, 2, false);
    hiddenFixed.hiddenCameras = 3;
    // Compared with the group call stacked in one column, the paired flag is what gives two
    // columns in the same layout.
    FloatingContentInputs paired = room(CallVideoLayout::stacked, 1, false);
    paired.pairedCameras = true;
    // Two rooms that differ only in their source. The own picture is added beside another's camera
    // but not when the own camera is already the source, which would show it twice.
    FloatingContentInputs ownPrimary = room(CallVideoLayout::automatic, 1, false);
    ownPrimary.primary = ownPrimary.cameras.back();
    FloatingContentInputs otherPrimary = room(CallVideoLayout::automatic, 1, false);
    otherPrimary.primary = otherPrimary.cameras.front();
    // Only the docked cases without a share are not expandable. The own picture appears beside the
    // thumbnails and beside a single source, unless that source is the own camera, and never with
    // the strip, the grid or the docked column.
    const Case cases[] = {
        {"a share with cameras in the mosaic: the strip", room(CallVideoLayout::mosaic, 2, true),
         FloatingContent::shareWithStrip, true, false, 1, false},
        {"a share in the stacked layout: the strip", room(CallVideoLayout::stacked, 2, true),
         FloatingContent::shareWithStrip, true, false, 1, false},
        {"a share in the automatic layout: thumbnails and the own picture", room(CallVideoLayout::automatic, 2, true),
         FloatingContent::shareWithThumbnails, true, true, 1, false},
        {"a share with the fixed screen: thumbnails", room(CallVideoLayout::fixedScreen, 2, true),
         FloatingContent::shareWithThumbnails, true, true, 1, false},
        {"docked with a share: expandable", room(CallVideoLayout::right, 2, true), FloatingContent::rightEdge, true,
         false, 1, false},
        {"docked cameras only: nothing larger", room(CallVideoLayout::right, 2, false), FloatingContent::rightEdge,
         false, false, 1, false},
        {"the mosaic's cameras in two columns", room(CallVideoLayout::mosaic, 2, false), FloatingContent::cameraGrid,
         true, false, 2, false},
        {"a group call stacked: one column", room(CallVideoLayout::stacked, 2, false), FloatingContent::cameraGrid,
         true, false, 1, false},
        {"a one-to-one call stacked with both cameras: two columns", paired, FloatingContent::cameraGrid, true, false,
         2, false},
        {"another's camera alone: the own picture beside it", otherPrimary, FloatingContent::single, true, true, 1,
         false},
        {"the own camera as the source: no second own picture", ownPrimary, FloatingContent::single, true, false, 1,
         false},
        {"three hidden cameras in the mosaic: the badge", hidden, FloatingContent::cameraGrid, true, false, 2, true},
        {"stacked with a share: the badge", hiddenStacked, FloatingContent::shareWithStrip, true, false, 1, true},
        {"the fixed screen: the badge", hiddenFixed, FloatingContent::single, true, true, 1, true},
        {"automatic: no badge", hiddenAutomatic, FloatingContent::single, true, true, 1, false},
        {"docked: no badge", hiddenRight, FloatingContent::rightEdge, false, false, 1, false},
    };
    // The checks do not stop the test, so one run reports each wrong field, named by its case.
    for (const Case& c : cases) {
        const FloatingContent content = zelvo::floatingVideoContent(c.inputs);
        EXPECT_EQ(content.arrangement, c.arrangement) << c.what;
        EXPECT_EQ(content.expandable, c.expandable) << c.what;
        EXPECT_EQ(content.showsOwnCamera, c.ownPicture) << c.what;
        EXPECT_EQ(content.gridColumns, c.gridColumns) << c.what;
        EXPECT_EQ(content.showsCameraOff, c.cameraOff) << c.what;
        // This needs no column in the table: in each layout, docked included, the share is shown
        // exactly when the room has one.
        EXPECT_EQ(content.showsShare, c.inputs.share.has_value()) << c.what;
    }
}

TEST(CallPictureInPictureContentTest, TheShareTakesFiveThumbnailsAndTheOwnPictureApart)
{
    // Seven others and Alice make eight cameras. P0 to P4 become thumbnails, P5 and P6 get none,
    // and Alice's goes to the own picture.
    const FloatingContentInputs inputs = room(CallVideoLayout::automatic, 7, true);
    const FloatingContent content = zelvo::floatingVideoContent(inputs);
    EXPECT_EQ(keysOf(content.thumbnails), keysOf(inputs.cameras.mid(0, 5))) << "the first five others, in order";
    EXPECT_EQ(content.thumbnailSize, QSizeF(52, 32));
    ASSERT_TRUE(content.showsOwnCamera);
    EXPECT_EQ(content.ownCamera.key, inputs.cameras.back().key) << "never among the thumbnails";
    EXPECT_EQ(content.ownCameraSize, QSizeF(84, 52));
    EXPECT_EQ(content.share.key, inputs.share->key);
}

TEST(CallPictureInPictureContentTest, TheStripHoldsTheOtherScreensThenTheCamerasAtTheirProportions)
{
    // Expected sizes follow from the strip's extent, which is the tiles' width at the side and
    // their height below. In both side cases it equals a fifth of the width less 8: 600 / 5 = 120
    // and 400 / 5 = 80.
    struct Case {
        const char* what;
        CallVideoLayout layout;
        QSizeF area;
        std::optional<QSizeF> shareSize;
        bool sideStrip;
        double extent;
        // The first camera's picture (portrait, 1:2) and the other screen's (3:1) in the strip.
        QSizeF portrait;
        QSizeF wide;
    };
    // Proportions are bounded. At the side, a 1:2 camera 120 wide would be 240 tall but gets 120 /
    // 0.75 = 160, while 3:1 gives 120 / 3 = 40. Below, at a height of 118, 1:2 gives 59, but 3:1
    // would be 354 wide and gets 118 × 1.8 = 212.4.
    const Case cases[] = {
        {"a wide panel: the strip at the side",
         CallVideoLayout::mosaic,
         {608, 258},
         std::nullopt,
         true,
         120,
         {120, 160},
         {120, 40}},
        {"a tall panel: the strip below",
         CallVideoLayout::mosaic,
         {408, 908},
         QSizeF(1920, 1080),
         false,
         118,
         {59, 118},
         {212.4, 118}},
        {"stacked: the strip at the side however tall",
         CallVideoLayout::stacked,
         {408, 908},
         QSizeF(1920, 1080),
         true,
         80,
         {80, 80 / 0.75},
         {80, 80 / 3.0}},
    };
    for (const Case& c : cases) {
        // The room has P0, Alice and Bob's share. With Carol's screen added, the strip must hold
        // Carol's screen, P0 and Alice, in that order.
        FloatingContentInputs inputs = room(c.layout, 1, true);
        const CallRoomTile other = screen(QStringLiteral("Carol"));
        inputs.remoteScreens.append(other);
        inputs.area = c.area;
        inputs.shareSize = c.shareSize;
        // Only P0 and Carol's screen are given proportions. Alice's camera is left without any, so
        // the last tile shows the fallback.
        inputs.aspects[inputs.cameras.front().key] = 0.5;
        inputs.aspects[other.key] = 3;
        const FloatingContent content = zelvo::floatingVideoContent(inputs);
        EXPECT_EQ(content.sideStrip, c.sideStrip) << c.what;
        EXPECT_NEAR(content.stripExtent, c.extent, 1e-9) << c.what;
        // This one stops the test, since the lines below index the strip up to 2.
        ASSERT_EQ(content.strip.size(), 3) << c.what << ": the shown share is not in its own strip";
        EXPECT_EQ(content.strip[0].tile.key, other.key) << c.what << ": the other screen first";
        EXPECT_EQ(content.strip[1].tile.key, inputs.cameras.front().key) << c.what;
        EXPECT_NEAR(content.strip[1].width, c.portrait.width(), 1e-9) << c.what;
        EXPECT_NEAR(content.strip[1].height, c.portrait.height(), 1e-9) << c.what;
        EXPECT_NEAR(content.strip[0].width, c.wide.width(), 1e-9) << c.what;
        EXPECT_NEAR(content.strip[0].height, c.wide.height(), 1e-9) << c.what;
        const QSizeF unknown(content.strip[2].width, content.strip[2].height);
        EXPECT_NEAR(unknown.width() / unknown.height(), 16.0 / 9.0, 1e-9)
            << c.what << ": a camera that told no size is 16:9";

        // P0's 0.5 is still in the aspects, so the 16:9 below shows that a camera without video
        // ignores its last known proportion. It also keeps its place in the strip.
        inputs.cameras.front().showsVideo = false;
        // The tile is copied out of the temporary content, so it stays valid after that content is
        // gone.
        const FloatingContentTile off = zelvo::floatingVideoContent(inputs).strip[1];
        EXPECT_NEAR(off.width / off.height, 16.0 / 9.0, 1e-9) << c.what << ": a camera turned off is 16:9";
    }
}

TEST(CallPictureInPictureContentTest, TheDockedColumnNamesItsToggleOnlyBesideAShare)
{
    for (const bool sharing : {true, false}) {
        FloatingContentInputs inputs = room(CallVideoLayout::right, 2, sharing);
        inputs.area = QSizeF(200, 500);
        const FloatingContent content = zelvo::floatingVideoContent(inputs);
        // Three tiles with or without a share: the column holds P0, P1 and Alice, and the share is
        // not one of them.
        ASSERT_EQ(content.column.size(), 3);
        // The height of 500 less 6 at each end leaves 488, and two gaps of 6 take 12 more, so each
        // of the three tiles is 476 / 3, about 158.67 high.
        EXPECT_NEAR(content.column[0].height, (488.0 - 12) / 3, 1e-9);
        // Without a share a tile fills the padded width, 200 - 12 = 188. Beside a share it is
        // narrowed to 9:16 of its height: 158.67 × 9 / 16 = 89.25.
        EXPECT_NEAR(content.column[0].width, sharing ? 89.25 : 188, 1e-9);
        EXPECT_EQ(content.column[0].actionName, sharing ? QStringLiteral("Agrandir ou réduire · P0") : QString())
            << "cameras are buttons only where the video can grow";
        // The share's texts are empty when there is no share, so they follow the same condition as
        // the tiles' action name.
        EXPECT_EQ(content.shareHelp, sharing ? QStringLiteral("Agrandir ou réduire le partage") : QString());
        EXPECT_EQ(content.openShareText, sharing ? QStringLiteral("Ouvrir le partage dans une fenêtre") : QString());
    }
}

TEST(CallPictureInPictureContentTest, TheGridSharesThePaddedHeightBetweenItsRows)
{
    FloatingContentInputs inputs = room(CallVideoLayout::stacked, 2, false);
    // A height of 408 less the padding is 400, and two gaps leave 390, so each of the three rows
    // is 130 high.
    inputs.area = QSizeF(308, 408);
    const FloatingContent content = zelvo::floatingVideoContent(inputs);
    EXPECT_EQ(content.gridColumns, 1);
    EXPECT_NEAR(content.gridRowHeight, (400.0 - 10) / 3, 1e-9) << "three rows 5 apart inside a padding of 4";
    // The grid keeps the own camera as its last tile instead of setting it apart as the
    // thumbnails' arrangement does.
    EXPECT_EQ(keysOf(content.grid), keysOf(inputs.cameras));
}
