#pragma once

// The sizes of the call's satellite windows and of what they hold: the floating video's small,
// large and docked frames, the camera wall's grid, and the pictures of a shared screen beside its
// cameras in the floating video. Plain functions of the visible frame (the screen less its panels),
// in Qt's coordinates: y grows downwards, so « bottom » is the frame's larger y.

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace zelvo::callfloating {

// Space kept between the floating video and the visible frame's edges.
inline constexpr double panelMargin = 16;
inline constexpr double minimumPanelWidth = 176;
inline constexpr double minimumPanelHeight = 90;
// A frame at least this share of the visible width or height is the large size.
inline constexpr double expandedShare = 0.7;

// The small frame of a new floating video at the bottom right: a twelfth of the visible area in
// 16:9 (a sixteenth, at most 425 wide, beside a shared screen); 4:5 for a column of cameras.
QRectF defaultSmallFrame(const QRectF& visible, bool sharing, bool verticalStack);
// The large frame: the whole visible frame less its margins on a wide stage, otherwise the largest
// frame of the small one's ratio inside it, at the bottom right.
QRectF defaultLargeFrame(const QRectF& visible, bool verticalStack, bool wideStage);
// Whether a remembered frame without its expanded flag reads as the large size.
bool looksExpanded(const QRectF& frame, const QRectF& visible);
// `frame` no larger than `visible`, moved wholly inside it.
QRectF keptInside(const QRectF& frame, const QRectF& visible);

// Width of one portrait camera tile of the docked strip: between 164 and 184.
double dockedTileWidth(double visibleWidth);
struct DockedFrames {
    QRectF strip;
    // The full-height frame beside a shared screen; none for cameras only.
    std::optional<QRectF> full;
    bool operator==(const DockedFrames&) const = default;
};
// The docked strip at the top right (8 from the edges) for `tiles` cameras, with a shared screen
// of `shareAspect` (width over height) beside them unless `camerasOnly`.
DockedFrames dockedFrames(const QRectF& visible, int tiles, double shareAspect, bool camerasOnly);

// The camera wall: the widest 16:9 tile for `columns` columns of `count` tiles in `area`.
double cameraWallTileWidth(int columns, int count, const QSizeF& area, double spacing = 8);
struct CameraWallGrid {
    int columns = 1;
    int rows = 1;
    double tileHeight = 1;
    bool operator==(const CameraWallGrid&) const = default;
};
// The column count with the widest tiles (the fewer columns on a tie) and the rows' height.
CameraWallGrid cameraWallGrid(int count, const QSizeF& area);

// A shared screen beside the strip of the other sources in the floating video.
struct ShareWithStrip {
    // The strip stands at the trailing side; otherwise below the shared screen.
    bool sideStrip = true;
    // The strip's width (side) or height (below).
    double stripExtent = 0;
    bool operator==(const ShareWithStrip&) const = default;
};
// `shareSize` is the shared picture's size, none while its track has not told it (read as 16:9);
// `forcedSide` with the stacked layout.
ShareWithStrip shareWithStrip(const QSizeF& area, std::optional<QSizeF> shareSize, bool forcedSide);
// One tile of that strip for a source of aspect `aspect`.
QSizeF stripTileSize(const ShareWithStrip& strip, double aspect);

// The floating video's grid of cameras: one column when `singleColumn` is asked or fewer than two
// cameras are shown, otherwise two, its rows (at least one) 5 apart sharing `area`'s height.
struct FloatingCameraGrid {
    int columns = 1;
    int rows = 1;
    double rowHeight = 1;
    bool operator==(const FloatingCameraGrid&) const = default;
};
FloatingCameraGrid floatingCameraGrid(int count, const QSizeF& area, bool singleColumn);

// The docked strip's content: the camera tiles' size, portrait beside a shared screen, the whole
// width without one.
QSizeF rightEdgeTileSize(const QSizeF& area, int tiles, bool withShare);

} // namespace zelvo::callfloating
