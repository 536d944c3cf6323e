#pragma once

// The sizes and places a screen share computes: the pixel size a source is captured at, a
// rectangle cut to whole even pixels of a frame, and where the stop-sharing tab hangs. Qt's
// screen coordinates run downwards from the top left of the virtual desktop, the same for the
// window list, the capture and the overlays, so no rectangle needs converting between them.

#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

#include "ZelvoChat/Platform/ScreenCapture.h"

namespace zelvo {

// The pixel size a content of `points` (width, height) is captured at, at `scale` pixels a point:
// at most 2560 × 1440, never above the content's own pixels, the aspect kept, both sides even and
// at least 2. None when the content has no area.
std::optional<QSize> screenShareStreamSize(QSizeF points, double scale);

// `rect` scaled by `scale` within a frame of `frame` pixels, its edges moved inwards to whole
// pixels and its sides rounded down to even numbers; none unless both sides are at least 2.
std::optional<QRect> evenPixelRect(const QRectF& rect, double scale, QSize frame);

// One screen as the tab places itself on it.
struct TabScreen {
    QString name;
    QRectF frame;
    // Without the panels and docks of the desktop.
    QRectF available;
};

// Where the stop-sharing tab hangs: its frame, its drag range (the tab's centre from `topCentre`
// to `bottomCentre`), and whether its rounded corners are on its left.
struct StopTabGeometry {
    static constexpr double width = 44;
    static constexpr double tallest = 164;
    QRectF frame;
    double topCentre = 0;
    double bottomCentre = 0;
    bool roundsLeft = false;
    QString screen;
    bool draggable() const { return bottomCentre - topCentre > 0; }
};

struct StopTabPlacement {
    // The shared source, and whether the tab hangs on its left edge rather than the screen's.
    std::optional<QRectF> source;
    bool followsSource = false;
    // The shared display's screen, when a display is shared.
    std::optional<QString> display;
    // The screen that shows the tab now, where it has one.
    std::optional<QString> current;
    // Along the range: 1 at the top, 0 at the bottom.
    double position = 1.0;
};

// None without any screen.
std::optional<StopTabGeometry> stopTabGeometry(const StopTabPlacement& placement,
                                               const std::vector<TabScreen>& screens);
// The position along the range that puts the tab's centre at `centreY`: 0 … 1, 0 for a result that
// is not a number; none when the tab cannot move (no geometry, or no range).
std::optional<double> stopTabPosition(const StopTabGeometry& geometry, double centreY);

} // namespace zelvo
