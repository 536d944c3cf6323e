/*
 * Turns the state of a call room and the size of a panel into a FloatingContent value for the
 * view. The pure function floatingVideoContent picks one arrangement and fills the fields it
 * needs; the rest keep their defaults. CallPictureInPictureContent gathers the inputs from the
 * room, its windows and the reported picture sizes. Room signals, a new room, a new area and new
 * picture sizes all lead to refresh, which recomputes everything and signals only a real
 * difference.
 */
#include "ZelvoChat/Calls/CallPictureInPictureContent.h"

#include <algorithm>
#include <cmath>

#include "ZelvoChat/Calls/CallFloatingGeometry.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "ZelvoChat/Calls/SharedScreenWindows.h"

namespace zelvo {

using namespace callfloating;

namespace {

// Padding around the strip and the grid.
constexpr double contentPadding = 4;

// Takes the padding off both sides: 320 × 180 becomes 312 × 172. An area narrower than 8 gives 0,
// never a negative size.
QSizeF padded(const QSizeF& area)
{
    return {std::max(area.width() - 2 * contentPadding, 0.0), std::max(area.height() - 2 * contentPadding, 0.0)};
}

// A source that shows no picture now (a camera turned off) counts as 16:9, whatever it told before.
double aspectOf(const FloatingContentInputs& inputs, const CallRoomTile& source)
{
    // The entry stays in the map while the camera is off, so its own aspect counts again once the
    // source shows video.
    const auto found = inputs.aspects.find(source.key);
    return source.showsVideo && found != inputs.aspects.end() ? found->second : 16.0 / 9.0;
}

QString toggleName(const CallRoomTile& tile)
{
    return QStringLiteral("Agrandir ou réduire · ") + tile.label;
}

} // namespace

// The order of the branches matters: `right` comes first because it handles calls with and without
// a share, and the later share branches return before the layouts that assume none.
FloatingContent floatingVideoContent(const FloatingContentInputs& inputs)
{
    FloatingContent content;
    const CallVideoLayout layout = inputs.layout;
    const bool gridLayout = layout == CallVideoLayout::mosaic || layout == CallVideoLayout::stacked;
    content.showsShare = inputs.share.has_value();
    if (inputs.share) {
        content.share = *inputs.share;
        content.shareHelp = FloatingContent::shareHelpText;
        content.openShareText = FloatingContent::openShareWindowText;
    }
    std::optional<CallRoomTile> own;
    for (const CallRoomTile& camera : inputs.cameras) {
        if (camera.isLocal) {
            own = camera;
            break;
        }
    }
    // False only for `right` without a share; the column below then gets empty action names.
    content.expandable = !(layout == CallVideoLayout::right && !inputs.share);
    content.showsCameraOff = inputs.hiddenCameras >= 1 && (gridLayout || layout == CallVideoLayout::fixedScreen);

    if (layout == CallVideoLayout::right) {
        content.arrangement = FloatingContent::rightEdge;
        // The whole area goes in here, without the padding taken off for the strip and the grid.
        const QSizeF size =
            rightEdgeTileSize(inputs.area, static_cast<int>(inputs.cameras.size()), inputs.share.has_value());
        for (const CallRoomTile& camera : inputs.cameras)
            content.column.append(
                {camera, size.width(), size.height(), content.expandable ? toggleName(camera) : QString()});
        return content;
    }
    if (inputs.share && gridLayout) {
        content.arrangement = FloatingContent::shareWithStrip;
        const ShareWithStrip strip =
            shareWithStrip(padded(inputs.area), inputs.shareSize, layout == CallVideoLayout::stacked);
        content.sideStrip = strip.sideStrip;
        content.stripExtent = strip.stripExtent;
        QList<CallRoomTile> sources;
        // The share already has the main place, so it is left out of the strip by key. The other
        // screens come before the cameras.
        for (const CallRoomTile& screen : inputs.remoteScreens) {
            if (screen.key != inputs.share->key) sources.append(screen);
        }
        sources.append(inputs.cameras);
        for (const CallRoomTile& source : sources) {
            // Each tile follows its own source's aspect, so sizes may differ along one strip.
            const QSizeF size = stripTileSize(strip, aspectOf(inputs, source));
            content.strip.append({source, size.width(), size.height(), QString()});
        }
        return content;
    }
    if (inputs.share) {
        content.arrangement = FloatingContent::shareWithThumbnails;
        for (const CallRoomTile& camera : inputs.cameras) {
            // Skipped before the limit is tested, so the own camera uses up no thumbnail: with it
            // and six others, five are shown and the sixth is dropped.
            if (own && camera.key == own->key) continue;
            if (content.thumbnails.size() < FloatingContent::thumbnailLimit) content.thumbnails.append(camera);
        }
        if (own) {
            content.showsOwnCamera = true;
            content.ownCamera = *own;
        }
        return content;
    }
    if (gridLayout) {
        content.arrangement = FloatingContent::cameraGrid;
        // Stacked cameras of a one-to-one call pass false here, as mosaic does.
        const FloatingCameraGrid grid = floatingCameraGrid(static_cast<int>(inputs.cameras.size()), padded(inputs.area),
                                                           layout == CallVideoLayout::stacked && !inputs.pairedCameras);
        content.gridColumns = grid.columns;
        content.gridRowHeight = grid.rowHeight;
        content.grid = inputs.cameras;
        return content;
    }
    content.arrangement = FloatingContent::single;
    // Without a chosen source the first camera stands in; with no camera either, showsPrimary
    // stays false.
    const std::optional<CallRoomTile> primary =
        inputs.primary ? inputs.primary
                       : (inputs.cameras.isEmpty() ? std::nullopt : std::optional(inputs.cameras.front()));
    if (primary) {
        content.showsPrimary = true;
        content.primary = *primary;
    }
    // Compared by key so that the own camera never appears twice: alone in the call, it is the
    // primary and gets no small picture.
    if (own && (!primary || primary->key != own->key)) {
        content.showsOwnCamera = true;
        content.ownCamera = *own;
    }
    return content;
}

CallPictureInPictureContent::CallPictureInPictureContent(QObject* parent) : QObject(parent) {}

void CallPictureInPictureContent::setRoom(CallRoomViewModel* room)
{
    if (room_ == room) return;
    if (room_) {
        // The signals come from two objects, so both are disconnected; otherwise the former room
        // would go on triggering refreshes.
        disconnect(room_, nullptr, this, nullptr);
        disconnect(room_->windows(), nullptr, this, nullptr);
    }
    room_ = room;
    if (room_) {
        connect(room_, &CallRoomViewModel::changed, this, &CallPictureInPictureContent::refresh);
        connect(room_->windows(), &CallRoomWindows::floatingChanged, this, &CallPictureInPictureContent::refresh);
    }
    Q_EMIT roomChanged();
    // With a null room the inputs are defaults, which clears the content back to an empty
    // `single`.
    refresh();
}

void CallPictureInPictureContent::setArea(QSizeF area)
{
    if (area_ == area) return;
    area_ = area;
    Q_EMIT roomChanged();
    refresh();
}

void CallPictureInPictureContent::pictureSized(const QString& key, double width, double height)
{
    // Written as a negation so that NaN is refused too. Only positive sizes with a finite ratio
    // are stored, which inputs() relies on when it divides.
    if (!(width > 0 && height > 0) || !std::isfinite(width / height)) return;
    const QSizeF size(width, height);
    const auto found = sizes_.find(key);
    if (found != sizes_.end() && found->second == size) return;
    sizes_[key] = size;
    refresh();
}

FloatingContentInputs CallPictureInPictureContent::inputs() const
{
    FloatingContentInputs inputs;
    if (!room_) return inputs;
    const CallRoomState& state = room_->state();
    const CallRoomWindows& windows = *room_->windows();
    inputs.layout = state.layout;
    inputs.cameras = windows.cameras();
    if (windows.showsShare()) inputs.share = windows.share();
    inputs.remoteScreens = windows.sharedScreens()->shares();
    // Two cameras alone are not enough: with two remote participants the call is not paired.
    inputs.pairedCameras = callroom::remoteParticipants(state).size() == 1 && inputs.cameras.size() == 2;
    const CallRoomScene& scene = room_->scene();
    if (scene.hasStageSource) inputs.primary = scene.stage;
    inputs.hiddenCameras = scene.hiddenCameraCount;
    inputs.area = area_;
    for (const auto& [key, size] : sizes_) {
        inputs.aspects[key] = size.width() / size.height();
        // Stays unset until the share's picture has reported its size.
        if (inputs.share && key == inputs.share->key) inputs.shareSize = size;
    }
    return inputs;
}

void CallPictureInPictureContent::refresh()
{
    FloatingContent content = floatingVideoContent(inputs());
    // The comparison covers every field of the content, so an unchanged result emits nothing and
    // the view is not laid out again.
    if (content == content_) return;
    content_ = std::move(content);
    Q_EMIT changed();
}

} // namespace zelvo
