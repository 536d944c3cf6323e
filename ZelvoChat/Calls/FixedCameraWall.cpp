/*
 * Holds the state of a separate camera window and tells its changes through one signal. show()
 * places the window only while it is closed; on an open one it swaps the tiles and leaves the
 * frame, which from then on follows windowMoved(). Closing keeps the frame and tiles, but the next
 * opening computes the frame anew, so a place survives only if the caller took placement() while
 * the window was open and hands it back to show().
 */
#include "ZelvoChat/Calls/FixedCameraWall.h"

#include "ZelvoChat/Calls/CallFloatingGeometry.h"
#include "ZelvoChat/Platform/CallDesktopScreens.h"

namespace zelvo {

FixedCameraWall::FixedCameraWall(CallDesktopScreens& screens, QObject* parent) : QObject(parent), screens_(screens) {}

bool FixedCameraWall::placesWindow() const
{
    return screens_.placesWindows();
}

void FixedCameraWall::show(const std::optional<CallScreenInfo>& screen,
                           const std::optional<CallWindowPlacement>& placement, bool activate,
                           QList<CallRoomTile> tiles)
{
    dismissed_ = false;
    if (open_) {
        if (tiles == tiles_ && !activate) return;
        tiles_ = std::move(tiles);
        if (activate) ++activations_;
        Q_EMIT changed();
        return;
    }
    tiles_ = std::move(tiles);
    const std::optional<CallScreenInfo> main = screens_.activeScreen();
    const QPointF centre = main ? main->visible.center() : QPointF(defaultWidth / 2, defaultHeight / 2);
    // On a visible area of 1920 x 1080 at the origin the centre is (960, 540) and the frame starts
    // at (580, 290). With no active screen it starts at (0, 0).
    frame_ = QRectF(centre.x() - defaultWidth / 2, centre.y() - defaultHeight / 2, defaultWidth, defaultHeight);
    fullscreen_ = false;
    if (screen) frame_ = screen->visible;
    // A remembered place wins over the chosen screen.
    if (placement) {
        const std::vector<CallScreenInfo> connected = screens_.screens();
        const std::optional<CallScreenInfo> current = screens_.screenOf(frame_);
        bool onRemembered = false;
        if (const std::optional<QRectF> placed = placement->frameAmong(connected, current ? &*current : nullptr,
                                                                       {minimumWidth, minimumHeight}, &onRemembered)) {
            frame_ = *placed;
            // onRemembered stays false unless frameAmong() sets it, so a remembered full screen is
            // not enough by itself.
            fullscreen_ = placement->fullscreen && onRemembered;
        }
    }
    open_ = true;
    if (activate) ++activations_;
    Q_EMIT changed();
}

void FixedCameraWall::close()
{
    if (!open_) return;
    open_ = false;
    fullscreen_ = false;
    Q_EMIT changed();
}

void FixedCameraWall::closedByUser()
{
    if (!open_) return;
    // Set before close(), whose signal runs direct listeners at once: they must already read the
    // window as dismissed.
    dismissed_ = true;
    close();
}

void FixedCameraWall::windowMoved(double x, double y, double width, double height, bool fullscreen)
{
    const QRectF moved(x, y, width, height);
    // A report with an empty rectangle is dropped whole, its fullscreen flag included.
    if (!open_ || moved.isEmpty() || (moved == frame_ && fullscreen == fullscreen_)) return;
    // A window in full screen keeps the frame it will come back to.
    if (!fullscreen) frame_ = moved;
    fullscreen_ = fullscreen;
    Q_EMIT changed();
}

std::optional<CallWindowPlacement> FixedCameraWall::placement() const
{
    if (!open_) return std::nullopt;
    const std::optional<CallScreenInfo> screen = screens_.screenOf(frame_);
    if (!screen) return std::nullopt;
    return CallWindowPlacement::of(frame_, *screen, fullscreen_);
}

CameraWallLayout FixedCameraWall::gridIn(double width, double height) const
{
    const callfloating::CameraWallGrid grid =
        callfloating::cameraWallGrid(static_cast<int>(tiles_.size()), QSizeF(width, height));
    return {grid.columns, grid.rows, grid.tileHeight};
}

} // namespace zelvo

#include "moc_FixedCameraWall.cpp"
