/*
 * Computes the frames of the floating call video and the sizes of the tiles inside it by plain
 * arithmetic, without any state. New frames are anchored at the bottom right and docked ones at
 * the top right. The content functions then divide an area they are given among cameras and a
 * shared screen, rounding rows up so that each tile has a place.
 */
#include "ZelvoChat/Calls/CallFloatingGeometry.h"

#include <algorithm>
#include <cmath>

namespace zelvo::callfloating {

namespace {

constexpr double wideRatio = 16.0 / 9.0;
constexpr double stackRatio = 0.8;
constexpr double dockMargin = 8;
constexpr double dockGap = 6;
constexpr double dockPadding = 12;

// The frame of ratio `ratio` at most `width` wide, limited by the visible frame less its margins,
// at its bottom right.
QRectF bottomRightFrame(const QRectF& visible, double width, double ratio)
{
    // The narrowest of three widths wins: the one asked, the one the height allows and the one the
    // margins leave. In 1000 by 500 at 16:9, a request for 2000 gives min(2000, 832, 968) = 832,
    // so 832 by 468.
    const double w = std::min({width, (visible.height() - 2 * panelMargin) * ratio, visible.width() - 2 * panelMargin});
    const double h = w / ratio;
    return {visible.right() - w - panelMargin, visible.bottom() - h - panelMargin, w, h};
}

// The docked content's size for `tiles` cameras beside a share of `aspect` in `box`, its height at
// most about two thirds of it when `capped`, else the box's.
QSizeF dockedShareSize(const QSizeF& box, int tiles, double aspect, bool capped, double columnHeight)
{
    const double gaps = dockGap * std::max(tiles - 1, 0);
    const double k = tiles > 0 ? 9.0 / (16.0 * tiles) : 0;
    const double gap = tiles > 0 ? dockGap : 0;
    // Solves the width for the height: the box holds the padding, one gap, a camera column k × (h
    // − gaps) wide and a share aspect × h wide. With two tiles k is 9/32; a box 1000 wide and a
    // 16:9 share give h = 983.7 / 2.059, about 478.
    double h = (k * gaps + box.width() - dockPadding - gap) / (k + aspect);
    if (capped) {
        const double roomy = std::clamp(0.65 * box.height(), 100.0, 420.0);
        // A tall camera column may raise the limit, but never past 65 % of the box. In a box 1000
        // high with no cameras the limit is 420 − 12 = 408.
        const double limit = std::min(0.65 * box.height(), std::max(columnHeight + dockPadding, roomy)) - dockPadding;
        h = std::max(std::min(h, limit), 1.0);
    } else {
        h = std::max(std::min(h, box.height() - dockPadding), 1.0);
    }
    // Worked out again from the final height, so a strip whose height was limited also gets
    // narrower and leaves no empty band.
    const double w = gap + k * std::max(h - gaps, 0.0) + aspect * h + dockPadding;
    return {std::min(w, box.width()), h + dockPadding};
}

} // namespace

QRectF defaultSmallFrame(const QRectF& visible, bool sharing, bool verticalStack)
{
    const double ratio = verticalStack ? stackRatio : wideRatio;
    const double area = visible.width() * visible.height() * ratio;
    // Width squared over the ratio is the frame's area, hence the square root. On 1920 by 1080 in
    // 16:9 the plain frame is about 554 wide; beside a share the root gives 480, held to 425.
    const double width = sharing ? std::min(std::sqrt(area / 16), 425.0) : std::sqrt(area / 12);
    return bottomRightFrame(visible, width, ratio);
}

QRectF defaultLargeFrame(const QRectF& visible, bool verticalStack, bool wideStage)
{
    if (wideStage) return visible.adjusted(panelMargin, panelMargin, -panelMargin, -panelMargin);
    return bottomRightFrame(visible, visible.width() - 2 * panelMargin, verticalStack ? stackRatio : wideRatio);
}

bool looksExpanded(const QRectF& frame, const QRectF& visible)
{
    return frame.width() >= expandedShare * visible.width() || frame.height() >= expandedShare * visible.height();
}

QRectF keptInside(const QRectF& frame, const QRectF& visible)
{
    // Shrinking comes first: with a frame larger than the visible one, the upper bound of the
    // clamps would fall below the lower one, which std::clamp does not allow.
    const double w = std::min(frame.width(), visible.width());
    const double h = std::min(frame.height(), visible.height());
    const double x = std::clamp(frame.x(), visible.left(), visible.right() - w);
    const double y = std::clamp(frame.y(), visible.top(), visible.bottom() - h);
    return {x, y, w, h};
}

double dockedTileWidth(double visibleWidth)
{
    const double fifth = 0.2 * visibleWidth;
    // The two branches meet at 880, where a fifth is 176 and both give 164. A width of 900 gives
    // 168, and from 980 on the tile stays at 184.
    return fifth >= minimumPanelWidth ? std::min(fifth, 196.0) - dockPadding : 164;
}

DockedFrames dockedFrames(const QRectF& visible, int tiles, double shareAspect, bool camerasOnly)
{
    const QRectF inner = visible.adjusted(dockMargin, dockMargin, -dockMargin, -dockMargin);
    const double t = dockedTileWidth(visible.width());
    const double gaps = dockGap * std::max(tiles - 1, 0);
    const double column = tiles * t * 16.0 / 9.0 + gaps;
    const auto topRight = [](const QRectF& box, QSizeF size) {
        return QRectF(box.right() - size.width(), box.top(), size.width(), size.height());
    };
    if (camerasOnly) {
        const QSizeF size(std::min(t + dockPadding, inner.width()),
                          std::min(std::max(column + dockPadding, 100.0), inner.height()));
        return {topRight(inner, size), std::nullopt};
    }
    const QSizeF strip = dockedShareSize(inner.size(), tiles, shareAspect, true, column);
    // The full frame is measured and placed in the whole visible frame, without the margin the
    // strip keeps.
    const QSizeF full = dockedShareSize(visible.size(), tiles, shareAspect, false, column);
    return {topRight(inner, strip), topRight(visible, full)};
}

double cameraWallTileWidth(int columns, int count, const QSizeF& area, double spacing)
{
    // Rounded up, so five tiles in two columns take three rows. The column count must be at least
    // 1.
    const int rows = (count + columns - 1) / columns;
    const double columnWidth = (area.width() - (columns - 1) * spacing) / columns;
    const double byHeight = ((area.height() - (rows - 1) * spacing) / rows) * 16.0 / 9.0;
    return std::min(byHeight, columnWidth);
}

CameraWallGrid cameraWallGrid(int count, const QSizeF& area)
{
    const int n = std::max(count, 1);
    int best = 1;
    double widest = cameraWallTileWidth(1, n, area);
    for (int c = 2; c <= n; ++c) {
        const double width = cameraWallTileWidth(c, n, area);
        // Strictly wider, which keeps the fewer columns on a tie. Four cameras in 1000 by 600 give
        // widths of 256, 496, 328 and 244 for one to four columns: two columns win, with rows 296
        // high.
        if (width > widest) {
            widest = width;
            best = c;
        }
    }
    const int rows = (n + best - 1) / best;
    return {best, rows, std::max(1.0, (area.height() - (rows - 1) * 8) / rows)};
}

ShareWithStrip shareWithStrip(const QSizeF& area, std::optional<QSizeF> shareSize, bool forcedSide)
{
    const double W = area.width(), H = area.height();
    const double side = std::min(0.2 * W, 220.0);
    const double below = std::min(0.22 * H, 118.0);
    if (forcedSide) return {true, side};
    const QSizeF share = shareSize && shareSize->width() > 0 && shareSize->height() > 0 ? *shareSize : QSizeF(16, 9);
    const double ws = share.width(), hs = share.height();
    const double d = std::max(W - side - 6, 1.0);
    const double f = std::max(H - below - 6, 1.0);
    const double besideWidth = H > 0 ? ws * std::min(H / hs, d / ws) : 0;
    const double belowWidth = W > 0 ? ws * std::min(f / hs, W / ws) : 0;
    // The side that shows the shared picture wider wins, and a tie stays beside. For a 16:9 share,
    // an area of 1600 by 900 gives 1374 beside against about 1380 below, so the strip goes below;
    // 2000 by 900 gives 1600 against 1380, so it goes beside.
    if (belowWidth > besideWidth) return {false, below};
    return {true, side};
}

QSizeF stripTileSize(const ShareWithStrip& strip, double aspect)
{
    // The bounds keep one odd source from taking the strip: beside, a portrait of aspect 0.5 in a
    // strip 220 wide is about 293 high, not 440.
    if (strip.sideStrip) return {strip.stripExtent, strip.stripExtent / std::max(aspect, 0.75)};
    return {strip.stripExtent * std::min(aspect, 1.8), strip.stripExtent};
}

FloatingCameraGrid floatingCameraGrid(int count, const QSizeF& area, bool singleColumn)
{
    const int columns = singleColumn || count < 2 ? 1 : 2;
    // Zero cameras still make one row, which keeps the division below valid. Three cameras make
    // two rows, each 150 high in an area 305 high.
    const int rows = std::max((count + columns - 1) / columns, 1);
    return {columns, rows, std::max((area.height() - 5.0 * (rows - 1)) / rows, 1.0)};
}

QSizeF rightEdgeTileSize(const QSizeF& area, int tiles, bool withShare)
{
    const double w = std::max(area.width() - 12, 1.0);
    const double h = std::max(area.height() - 12, 1.0);
    // The tiles share the height left by the gaps of 6: two tiles in an area 312 high get (300 −
    // 6) / 2 = 147 each, about 83 wide beside a share.
    const double height = std::max((h - 6 * std::max(tiles - 1, 0)) / std::max(tiles, 1), 1.0);
    const double width = withShare ? std::min(height * 9 / 16, std::max(w - 7, 1.0)) : w;
    return {width, height};
}

} // namespace zelvo::callfloating
