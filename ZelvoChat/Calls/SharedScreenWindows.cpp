/*
 * Keeps one window entry per detached share, in step with the shares the room lists. `follow`
 * brings in the current shares and must come before `open`, which looks its key up there; the
 * windows then report their frame and state through `windowChanged`, and `placement` reads those
 * reports. `windows_`, `tiles_` and `seen_` gain and lose a key together, whichever way a window
 * opens or closes.
 */
#include "ZelvoChat/Calls/SharedScreenWindows.h"

#include <algorithm>

#include "ZelvoChat/Platform/CallDesktopScreens.h"

namespace zelvo {

namespace {

// The pointer leads into `tiles`, so it is good only until that list changes.
const CallRoomTile* tileOf(const QList<CallRoomTile>& tiles, const QString& key)
{
    const auto found =
        std::find_if(tiles.begin(), tiles.end(), [&](const CallRoomTile& tile) { return tile.key == key; });
    return found == tiles.end() ? nullptr : &*found;
}

} // namespace

SharedScreenWindows::SharedScreenWindows(CallDesktopScreens& screens, QObject* parent)
    : QObject(parent), screens_(screens)
{}

void SharedScreenWindows::follow(QList<CallRoomTile> shares)
{
    shares_ = std::move(shares);
    const qsizetype before = windows_.size();
    windows_.removeIf([&](const SharedScreenWindow& window) {
        if (tileOf(shares_, window.key)) return false;
        seen_.erase(window.key);
        return true;
    });
    QList<CallRoomTile> tiles;
    // Every window left has its share, so `tileOf` is not null here; the tiles are taken afresh
    // because the room may have changed them.
    for (const SharedScreenWindow& window : windows_)
        tiles.append(*tileOf(shares_, window.key));
    setTiles(std::move(tiles));
    if (windows_.size() != before) Q_EMIT windowsChanged();
}

void SharedScreenWindows::open(const QString& key)
{
    open(key, rememberedPlacement ? rememberedPlacement() : std::nullopt);
}

void SharedScreenWindows::open(const QString& key, const std::optional<CallWindowPlacement>& remembered)
{
    const CallRoomTile* share = tileOf(shares_, key);
    if (!share || share->isLocal) return;
    if (std::any_of(windows_.begin(), windows_.end(), [&](const SharedScreenWindow& w) { return w.key == key; })) {
        Q_EMIT activationRequested(key);
        return;
    }
    const std::optional<CallScreenInfo> main = screens_.activeScreen();
    const QPointF centre = main ? main->visible.center() : QPointF(defaultWidth / 2, defaultHeight / 2);
    // On a 1920 by 1080 visible area starting at (0, 0) the centre is (960, 540) and the frame
    // starts at (480, 260).
    SharedScreenWindow window{
        key, QRectF(centre.x() - defaultWidth / 2, centre.y() - defaultHeight / 2, defaultWidth, defaultHeight), false};
    if (remembered) {
        const std::optional<CallScreenInfo> current = screens_.screenOf(window.frame);
        bool onRemembered = false;
        if (const std::optional<QRectF> placed = remembered->frameAmong(
                screens_.screens(), current ? &*current : nullptr, {minimumWidth, minimumHeight}, &onRemembered)) {
            window.frame = *placed;
            // Full screen is restored only on the remembered screen; elsewhere the window opens at
            // its placed frame.
            window.fullscreen = remembered->fullscreen && onRemembered;
        }
    }
    windows_.append(window);
    seen_[key] = {window.frame, true, false, true, window.fullscreen};
    // The tile is in place before `windowsChanged`, so a window made on that signal finds it
    // through `tileIn`.
    QList<CallRoomTile> tiles = tiles_;
    tiles.append(*share);
    setTiles(std::move(tiles));
    Q_EMIT windowsChanged();
}

void SharedScreenWindows::closedByUser(const QString& key)
{
    if (windows_.removeIf([&](const SharedScreenWindow& window) { return window.key == key; }) == 0) return;
    seen_.erase(key);
    QList<CallRoomTile> tiles = tiles_;
    tiles.removeIf([&](const CallRoomTile& tile) { return tile.key == key; });
    setTiles(std::move(tiles));
    Q_EMIT windowsChanged();
}

void SharedScreenWindows::windowChanged(const QString& key, QRectF frame, bool shown, bool minimized, bool active,
                                        bool fullscreen)
{
    const auto known = seen_.find(key);
    // A late report from a window already closed finds no entry and must not create one, hence
    // `find` and not `[]`.
    if (known == seen_.end()) return;
    // A window in full screen keeps the frame it will come back to.
    if (!fullscreen && !frame.isEmpty()) known->second.frame = frame;
    known->second.shown = shown;
    known->second.minimized = minimized;
    known->second.active = active;
    known->second.fullscreen = fullscreen;
}

std::optional<CallWindowPlacement> SharedScreenWindows::placement() const
{
    const Seen* front = nullptr;
    for (const CallRoomTile& share : shares_) {
        const auto known = seen_.find(share.key);
        if (known == seen_.end() || !(known->second.shown || known->second.minimized)) continue;
        // The first candidate stands until an active one replaces it: with A minimized, B shown
        // and C active the answer is C; with none active, A.
        if (!front || (known->second.active && !front->active)) front = &known->second;
    }
    if (!front) return std::nullopt;
    const std::optional<CallScreenInfo> screen = screens_.screenOf(front->frame);
    if (!screen) return std::nullopt;
    return CallWindowPlacement::of(front->frame, *screen, front->fullscreen);
}

CallRoomTile SharedScreenWindows::tileIn(const QList<CallRoomTile>& tiles, const QString& key)
{
    const CallRoomTile* tile = tileOf(tiles, key);
    return tile ? *tile : CallRoomTile{};
}

QSizeF SharedScreenWindows::fittedBox(QSizeF area)
{
    if (area.width() <= 0 || area.height() <= 0) return area;
    // An area of 960 by 560 gives min(62.2, 60) = 60, so the box is 960 by 540.
    const double unit = std::min(area.height() / 9, area.width() / 16);
    return {16 * unit, 9 * unit};
}

void SharedScreenWindows::setTiles(QList<CallRoomTile> tiles)
{
    if (tiles == tiles_) return;
    tiles_ = std::move(tiles);
    Q_EMIT tilesChanged();
}

} // namespace zelvo
