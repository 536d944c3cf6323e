/*
 * Turns each state of the call room into what the satellite windows show. follow() stores the
 * state, hands the others' shares to their windows, rebuilds the floating video's tiles, then
 * compares the new state with the previous one to choose which windows to refresh, open or close.
 * The private helpers read state_ instead of taking it as an argument, so they do nothing until
 * follow() has stored one. Changes of settings and of screens come in by signals and run the same
 * helpers. Remembered places are loaded from the settings at each use and not cached here.
 */
#include "ZelvoChat/Calls/CallRoomWindows.h"

#include <cmath>

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Platform/CallDesktopScreens.h"
#include "ZelvoChat/Platform/linux/DesktopCallScreens.h"

namespace zelvo {

namespace {

// The shares of the others that show a picture, in the room's order: the floating video never
// shows this device's own share.
std::vector<SharedScreen> remoteShares(const CallRoomState& state)
{
    std::vector<SharedScreen> out;
    for (const SharedScreen& screen : state.screens) {
        if (!screen.isLocal && screen.track) out.push_back(screen);
    }
    return out;
}

// The selected share if the selection matches a remote one, otherwise the first remote share. With
// A and B shared and B selected the result is B; once B ends, the selection matches nothing and
// the result is A.
std::optional<SharedScreen> chosenShare(const CallRoomState& state)
{
    const std::vector<SharedScreen> shares = remoteShares(state);
    for (const SharedScreen& share : shares) {
        if (state.selection && CallRoomSource::shared(share).id() == *state.selection) return share;
    }
    if (shares.empty()) return std::nullopt;
    return shares.front();
}

// Keeps identity and order only: two lists of the same sources compare equal when other details
// changed, and differ after a mere reordering.
std::vector<CallRoomSource::ID> idsOf(const std::vector<CallRoomSource>& sources)
{
    std::vector<CallRoomSource::ID> out;
    for (const CallRoomSource& source : sources)
        out.push_back(source.id());
    return out;
}

} // namespace

// Members are initialised in the order the header declares them, whatever the order here:
// ownScreens_ must stay declared before screens_, which may borrow its pointer, and screens_
// before the windows that are built from *screens_.
CallRoomWindows::CallRoomWindows(parlume::SettingsStore* settings,
                                 std::function<CallRoomTile(const CallRoomSource&)> tile, CallDesktopScreens* screens,
                                 QObject* parent, parlume::ContinuousClock* clock)
    : QObject(parent), settings_(settings), tile_(std::move(tile)),
      ownScreens_(screens ? nullptr : std::make_unique<DesktopCallScreens>()),
      screens_(screens ? screens : ownScreens_.get()),
      floatingVideo_(new CallPictureInPicture(*screens_, settings, this, desktopWindowList(), clock)),
      cameraWall_(new FixedCameraWall(*screens_, this)),
      microphoneAlert_(new CallAudioInterruptionPanel(*screens_, this)),
      sharedScreens_(new SharedScreenWindows(*screens_, this))
{
    // Looks the place up when it is called, so a place remembered during the call counts from then
    // on.
    sharedScreens_->rememberedPlacement = [this]() -> std::optional<CallWindowPlacement> {
        if (!settings_) return std::nullopt;
        const std::optional<RememberedCallWindows> remembered = RememberedCallWindows::load(*settings_);
        return remembered ? remembered->share : std::nullopt;
    };
    connect(screens_, &CallDesktopScreens::screensChanged, this, &CallRoomWindows::screensChanged);
    if (settings_) {
        connect(settings_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
            // The arrangement lies under two keys, one for the wall and the share windows and one
            // for the floating video, so a change of either can alter remembersArrangement.
            if (key == RememberedCallWindows::settingsKey || key == FloatingVideoArrangement::settingsKey)
                Q_EMIT rememberedChanged();
            if (key == fixedDisplayKey) updateCameraWall();
        });
    }
}

CallRoomWindows::~CallRoomWindows() = default;

bool CallRoomWindows::remembersArrangement() const
{
    return settings_ && hasRememberedCallWindows(*settings_);
}

// What the floating video would lead with: the stage if there is one, else the first camera. None
// means there is nothing to show, which blocks showFloatingVideo and keeps a pending opening
// waiting.
std::optional<CallRoomSource> CallRoomWindows::floatingSource() const
{
    if (!state_) return std::nullopt;
    if (std::optional<CallRoomSource> stage = callroom::stageSource(*state_)) return stage;
    const std::vector<CallRoomSource> cameras = callroom::cameraSources(*state_);
    if (!cameras.empty()) return cameras.front();
    return std::nullopt;
}

void CallRoomWindows::follow(const CallRoomState* state, bool roomAppeared)
{
    if (!state) {
        // With state_ empty, updateCameraWall and showFloatingVideo return at once, so a later
        // change of screens or settings cannot bring a window back after the call.
        state_.reset();
        pendingOpening_ = false;
        closeAll();
        return;
    }
    // The old state is kept for the comparisons below, while state_ already holds the new one for
    // the helpers called from here on.
    const std::optional<CallRoomState> previous = std::exchange(state_, *state);
    if (roomAppeared) {
        closeAll();
        shareAspect_.reset();
        cameraWall_->newCall();
        // The floating video opens when the user asks for it (« Vidéo flottante »); with
        // `opensWithRoom` set, as soon as the new room has something to show as well.
        pendingOpening_ = opensWithRoom_;
    }

    // A share waiting for its pictures keeps its window.
    QList<CallRoomTile> others;
    // Filters on isLocal alone, where remoteShares also asks for a track: a remote share without a
    // track is in this list but is not offered to the floating video.
    for (const SharedScreen& screen : state->screens) {
        if (!screen.isLocal) others.append(tile_(CallRoomSource::shared(screen)));
    }
    sharedScreens_->follow(std::move(others));

    std::optional<CallRoomTile> share;
    if (const std::optional<SharedScreen> chosen = chosenShare(*state)) share = tile_(CallRoomSource::shared(*chosen));
    QList<CallRoomTile> cameras;
    for (const CallRoomSource& source : callroom::cameraSources(*state))
        cameras.append(tile_(source));
    // Going from one share to another keeps the last known proportions until shareSizeKnown brings
    // new ones.
    if (!share) shareAspect_.reset();
    // Compared before being stored, so that a state which changes neither the share nor the
    // cameras does not make the views read their properties again.
    if (share != share_ || cameras != cameras_) {
        share_ = std::move(share);
        cameras_ = std::move(cameras);
        Q_EMIT floatingChanged();
    }

    // Differences mean something only within one room. For a first state or a new room there is
    // nothing to compare, and only the wall is brought up to date.
    if (previous && !roomAppeared) {
        // The same order of preference as floatingSource, but for any state, so that it can be
        // applied to the previous one too.
        const auto sourceID = [](const CallRoomState& s) -> std::optional<CallRoomSource::ID> {
            const std::optional<CallRoomSource> stage = callroom::stageSource(s);
            if (stage) return stage->id();
            const std::vector<CallRoomSource> cameras = callroom::cameraSources(s);
            if (!cameras.empty()) return cameras.front().id();
            return std::nullopt;
        };
        const std::optional<CallRoomSource::ID> before = sourceID(*previous), now = sourceID(*state);
        if (before != now) {
            if (!now)
                floatingVideo_->close();
            else
                refreshFloatingVideo(false);
        }
        if (previous->includeLocalCamera != state->includeLocalCamera) refreshFloatingVideo(false);
        if (previous->layout != state->layout) {
            // The wall has to be closed before the update: updateCameraWall goes on showing a wall
            // that is open, whatever the layout.
            if (state->layout != CallVideoLayout::fixedScreen) cameraWall_->close();
            updateCameraWall();
            // Of the refreshes made here, only the one for a new layout is animated.
            refreshFloatingVideo(true);
        } else if (idsOf(callroom::visibleCameraSources(*previous)) != idsOf(callroom::visibleCameraSources(*state))) {
            updateCameraWall();
        }
        if (previous->screens != state->screens) refreshFloatingVideo(false);
        // The wall's pictures follow the cameras (one turned off, a name learnt).
        if (cameraWall_->isOpen()) updateCameraWall();
    } else {
        updateCameraWall();
    }
    // Tried at each new state until a source turns up. The flag is cleared first, so the window
    // opens once and stays closed if the user then closes it.
    if (pendingOpening_ && floatingSource()) {
        pendingOpening_ = false;
        showFloatingVideo(false);
    }
}

void CallRoomWindows::updateCameraWall()
{
    if (!state_) return;
    const std::optional<RememberedCallWindows> remembered =
        settings_ ? RememberedCallWindows::load(*settings_) : std::nullopt;
    const std::optional<CallWindowPlacement> placement = remembered ? remembered->cameras : std::nullopt;
    std::optional<CallScreenInfo> screen;
    if (settings_) {
        const std::vector<CallScreenInfo> connected = screens_->screens();
        // The entry is copied out because `connected` ends with this block. A chosen screen that
        // is not found among the connected ones leaves `screen` empty.
        if (const CallScreenInfo* found = findCallScreen(connected, settings_->value(fixedDisplayKey, QString())))
            screen = *found;
    }
    if (cameraWall_->dismissed()) return;
    // A closed wall opens only in the fixed-screen layout and only with a place to go, remembered
    // or chosen; an open one passes and just gets its new tiles.
    if (!cameraWall_->isOpen() && !(state_->layout == CallVideoLayout::fixedScreen && (screen || placement))) return;
    QList<CallRoomTile> tiles;
    for (const CallRoomSource& source : callroom::visibleCameraSources(*state_))
        tiles.append(tile_(source));
    // A remembered place wins over the chosen screen.
    cameraWall_->show(placement ? std::nullopt : screen, placement, false, std::move(tiles));
}

// Updates a window that is already open and never opens one, so changes in the room do not bring
// back a floating video the user closed.
void CallRoomWindows::refreshFloatingVideo(bool animated)
{
    if (floatingVideo_->isOpen()) showFloatingVideo(animated);
}

void CallRoomWindows::showFloatingVideo()
{
    showFloatingVideo(true);
}

void CallRoomWindows::showFloatingVideo(bool animated)
{
    if (!state_ || !floatingSource()) return;
    const std::optional<SharedScreen> share = chosenShare(*state_);
    const std::vector<CallRoomSource> cameras = callroom::cameraSources(*state_);
    const int tiles = static_cast<int>(cameras.size());
    // One other participant and two camera tiles. In the stacked layout without a share, such a
    // pair is not stacked vertically, while three tiles are; with a share, the same layout gives a
    // wide stage instead.
    const bool oneToOne = callroom::remoteParticipants(*state_).size() == 1 && tiles == 2;
    const CallVideoLayout layout = state_->layout;
    FloatingVideoContent content;
    content.sharing = share.has_value();
    content.docked = layout == CallVideoLayout::right;
    content.wideStage = share && (layout == CallVideoLayout::mosaic || layout == CallVideoLayout::stacked);
    content.verticalStack = !share && layout == CallVideoLayout::stacked && !oneToOne && tiles > 1;
    content.tileCount = tiles;
    // The share's own size comes from its pictures; until then 16:9.
    content.shareAspect = share ? shareAspect_.value_or(16.0 / 9.0) : 0;
    content.camerasOnly = !share;
    floatingVideo_->show(content, animated);
    floatingVideo_->announceRemoteShare(share ? std::optional<QString>(share->id) : std::nullopt);
}

void CallRoomWindows::shareSizeKnown(double width, double height)
{
    // Written as a negated test so that NaN is refused along with zero and negative sizes;
    // isfinite then stops an infinite ratio. Without a shown share the size is ignored, or it
    // would be applied to the next one.
    if (!(width > 0 && height > 0) || !std::isfinite(width / height) || !showsShare()) return;
    const double aspect = width / height;
    // Only the ratio counts: a share going from 1920 by 1080 to 1280 by 720 stops here.
    if (shareAspect_ == aspect) return;
    shareAspect_ = aspect;
    // The ratio is stored even when the window is not docked, and the next showFloatingVideo uses
    // it.
    if (!floatingVideo_->docked()) return;
    floatingVideo_->updateDockedFrames(static_cast<int>(cameras_.size()), aspect, false, false);
    Q_EMIT floatingVideo_->changed();
}

void CallRoomWindows::setOpensWithRoom(bool opens)
{
    opensWithRoom_ = opens;
    if (!opens) pendingOpening_ = false;
}

void CallRoomWindows::openWithRoom()
{
    if (!state_) return;
    // With nothing to show yet, the opening is left to follow(). This holds for the current room
    // whatever opensWithRoom_ says.
    pendingOpening_ = !floatingSource();
    if (!pendingOpening_) showFloatingVideo(false);
}

void CallRoomWindows::closeFloatingVideo()
{
    floatingVideo_->close();
    // Without this, an opening still waiting would show the window at the next state that has a
    // source. The signal below is sent from here only, so closings made by follow() do not count
    // as the user's.
    pendingOpening_ = false;
    Q_EMIT floatingVideoDismissed();
}

void CallRoomWindows::rememberArrangement()
{
    if (!settings_) return;
    const std::optional<RememberedCallWindows> remembered = RememberedCallWindows::load(*settings_);
    const std::optional<CallWindowPlacement> wall = cameraWall_->placement();
    const std::optional<CallWindowPlacement> share = sharedScreens_->placement();
    // Both places are saved together, so a window that gives no place now keeps its earlier one:
    // with the wall open and no share window, the wall's place is new and the share's is carried
    // over.
    RememberedCallWindows windows{wall ? wall : (remembered ? remembered->cameras : std::nullopt),
                                  share ? share : (remembered ? remembered->share : std::nullopt)};
    if (windows.cameras || windows.share) windows.save(*settings_);
    // The floating video's place is not taken while the wall stands.
    if (!wall) floatingVideo_->rememberPlacement();
}

void CallRoomWindows::forgetArrangement()
{
    // rememberedChanged is not emitted here; it comes from the connection to the settings' own
    // signal made in the constructor.
    if (settings_) forgetRememberedCallWindows(*settings_);
}

// A screen just plugged in may be the chosen one, so the wall can open from here; the floating
// video is only laid out again if it is open.
void CallRoomWindows::screensChanged()
{
    updateCameraWall();
    refreshFloatingVideo(false);
}

// Leaves the microphone alert alone, as follow() does.
void CallRoomWindows::closeAll()
{
    sharedScreens_->follow({});
    floatingVideo_->close();
    cameraWall_->close();
}

} // namespace zelvo

#include "moc_CallRoomWindows.cpp"
