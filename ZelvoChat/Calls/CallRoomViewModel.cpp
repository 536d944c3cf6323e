/*
 * Turns the state of a running call into one comparable scene value for the view. Room signals,
 * settings changes and user choices end in `refresh()`, which rebuilds `state_` from the call
 * model, lets the windows, pointers and arrivals follow it, then computes a scene and emits only
 * if it differs from the last. The tile, name and scene builders are const and read `state_`, so
 * it must be filled before they run. Pictures travel outside the scene: one feed per identity is
 * registered with the shell and fans out to the outputs.
 */
#include "ZelvoChat/Calls/CallRoomViewModel.h"

#include "ZelvoChat/Calls/CallCameraPreviewModel.h"

#include <QVideoSink>

#include <algorithm>

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/CallRoomVideoFeed.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "ZelvoChat/Calls/CallScreenPointer.h"
#include "ZelvoChat/Calls/CameraArrivalEffect.h"
#include "ZelvoChat/Calls/OtherDeviceCallRowModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/CallDesktopScreens.h"

namespace zelvo {

namespace {

using ID = CallRoomSource::ID;

// The rows of « Disposition des vidéos », in their order; the fixed screen is not offered.
struct LayoutTitle {
    CallVideoLayout layout;
    const char* title;
    const char* symbol;
};
constexpr LayoutTitle layoutTitles[] = {
    {CallVideoLayout::automatic, "Full", "square"},
    {CallVideoLayout::mosaic, "Spliff screen", "square-grid-2x2"},
    {CallVideoLayout::stacked, "Empilement", "rectangle-split-1x2"},
    {CallVideoLayout::right, "Meurtrières", "sidebar-right"},
};

// The local participant takes one of these places; the people beyond them are only counted.
constexpr int shownFaces = 5;

bool holds(const std::vector<CallRoomSource>& sources, const ID& id)
{
    return std::any_of(sources.begin(), sources.end(), [&](const CallRoomSource& s) { return s.id() == id; });
}

} // namespace

// `clock_` is declared before `pointer_` and `arrivals_` because both are built from it, and
// members initialise in declaration order whatever the order written here.
CallRoomViewModel::CallRoomViewModel(VideoCallModel& video, VideoCallViewModel& shell, parlume::SettingsStore* settings,
                                     std::function<QDateTime()> now, QObject* parent, parlume::ContinuousClock* clock,
                                     CallDesktopScreens* screens)
    : QObject(parent), video_(video), shell_(shell), settings_(settings), now_(std::move(now)),
      activity_(new CallActivityPulse(this)),
      windows_(new CallRoomWindows(
          settings, [this](const CallRoomSource& source) { return tileFor(source, false); }, screens, this, clock)),
      clock_(clock ? *clock : parlume::ContinuousClock::system()), pointer_(new CallScreenPointer(clock_, this)),
      arrivals_(new CameraArrivals(clock_, this))
{
    // The room leaves the wall's cameras to it while it stands; after the wall's own change.
    connect(
        windows_->cameraWall(), &FixedCameraWall::changed, this,
        [this] {
            // `refresh()` stores the wall's open state, so a signal that leaves it as last read
            // costs nothing. Being queued, the check reads the wall once control is back in the
            // event loop, not in the middle of its change.
            if (windows_->cameraWall()->isOpen() != state_.cameraWallOpen) refresh();
        },
        Qt::QueuedConnection);
    connect(&windows_->screens(), &CallDesktopScreens::screensChanged, this, &CallRoomViewModel::refresh);
    ticks_.setInterval(1000);
    connect(&ticks_, &QTimer::timeout, this, &CallRoomViewModel::durationChanged);
    connect(&video_, &VideoCallModel::changed, this, &CallRoomViewModel::refresh);
    if (settings_) {
        connect(settings_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
            if (key == layoutKey || key == includeLocalCameraKey || key == CallCameraPreviewModel::mirrorCameraKey)
                refresh();
        });
    }
    // Builds the first scene at once: a call may already be running, and no signal would announce
    // that.
    refresh();
}

CallRoomViewModel::~CallRoomViewModel()
{
    // The feeds are destroyed after this body, so the shell has to let go of each pointer handed
    // to it in `showVideoIn()` first.
    for (auto& [identity, feed] : feeds_)
        shell_.stopVideoIn(identity, feed.get());
}

void CallRoomViewModel::readSettings()
{
    // Without a store the layout is automatic and the own camera is both included and mirrored.
    state_.layout =
        settings_ ? callVideoLayoutFrom(settings_->value(layoutKey, QString())) : CallVideoLayout::automatic;
    state_.includeLocalCamera = settings_ ? settings_->value(includeLocalCameraKey, true) : true;
    mirrorsOwnCamera_ = settings_ ? settings_->value(CallCameraPreviewModel::mirrorCameraKey, true) : true;
}

// Runs inside `refresh()` before `readSettings()`, so a layout rewritten here counts in the same
// pass. `room_` is already assigned by then: a refresh set off by the write finds the same room
// and does not come back here.
void CallRoomViewModel::roomAppeared()
{
    state_.selection.reset();
    state_.focused.reset();
    showingGuests_ = false;
    if (!settings_) return;
    // Layouts of earlier versions: "top" is gone, and the mosaic was a switch of its own.
    if (settings_->contains(layoutKey)) {
        if (settings_->value(layoutKey, QString()) == QLatin1String("top"))
            settings_->setValue(layoutKey, rawValue(CallVideoLayout::automatic));
    } else if (settings_->value(legacyMosaicKey, false)) {
        // The old switch counts only while no layout is stored. Writing the layout key closes this
        // branch for later rooms as long as the key stays stored, so a layout picked afterwards
        // wins over the switch.
        settings_->setValue(layoutKey, rawValue(CallVideoLayout::mosaic));
    }
}

// The order matters: a new room resets the viewing choices and migrates settings before those are
// read, the participants and screens are filled in before `sourcesChanged()` tests the selection
// against them, and the scene comes last because it reads all of it. Selection and focus are the
// user's and are carried over from one pass to the next; the rest of what is assigned here is read
// anew.
void CallRoomViewModel::refresh()
{
    const std::shared_ptr<MediaRoom>& room = video_.context().room;
    bool appeared = false;
    // Compared by address. `room_` is a QPointer, so a room already destroyed reads as null and
    // needs no disconnecting; the pointers are detached whether another room follows or the call
    // has simply ended.
    if (room.get() != room_.data()) {
        if (room_) disconnect(room_, nullptr, this, nullptr);
        pointer_->detach();
        room_ = room.get();
        if (room_) {
            // Publications change (a camera muted) without the participants changing.
            connect(room_, &MediaRoom::participantsChanged, this, &CallRoomViewModel::refresh);
            pointer_->attach(room_, [this](const QString& identity) { return pointerName(identity); });
            roomAppeared();
            appeared = true;
        }
    }
    readSettings();
    state_.cameraWallOpen = windows_->cameraWall()->isOpen();
    state_.local = room ? room->localParticipant() : MediaParticipant{};
    state_.remotes = room ? room->remoteParticipants() : std::vector<MediaParticipant>{};
    state_.visibleCameras = callroom::visibleCameras(state_.local, state_.remotes);
    QSet<QString> cameras;
    for (const MediaParticipant& participant : state_.remotes) {
        if (callroom::cameraAvailable(participant, false)) cameras.insert(participant.identity.value_or(QString()));
    }
    if (callroom::cameraAvailable(state_.local, true)) cameras.insert(state_.local.identity.value_or(QString()));
    arrivals_->follow(cameras);
    state_.screens.clear();
    // This device's own share goes under the fixed key "local", another's under its owner.
    for (const MediaScreenShare& share : room ? room->screenShares() : std::vector<MediaScreenShare>{})
        state_.screens.push_back(
            {share.isLocal ? QStringLiteral("local") : share.owner, share.owner, share.picture, share.isLocal});
    state_.screens = callroom::orderedScreens(std::move(state_.screens));
    state_.guests = room ? video_.guests().orderedGuests() : std::vector<parlume::CallGuest>{};
    state_.activeCall = video_.context().activeCallID();
    state_.names = video_.context().screenOwnerNames;
    state_.activeSpeaker = video_.joins().speaker().activeSpeaker();
    // Holds a reference to the call model, so a copy of the state that calls this must not outlive
    // that model.
    state_.guestName = [&video = video_](const QUuid& account) { return video.guests().guestDisplayName(account); };
    readProfiles();
    sourcesChanged();
    watchParticipants();
    // Gets the address of `state_`, not a snapshot. By now `sourcesChanged()` has dropped a
    // selection or focus whose source left.
    windows_->follow(room ? &state_ : nullptr, appeared);
    windows_->microphoneAlert()->update(room && video_.context().microphoneInterrupted);

    const bool timing = room && video_.context().callStartDate().has_value();
    // Starting a running QTimer restarts its interval, so without the check refreshes less than a
    // second apart would keep putting off the tick.
    if (timing && !ticks_.isActive()) ticks_.start();
    if (!timing) ticks_.stop();

    CallRoomScene next = sceneNow();
    // An equal scene ends here in silence. Otherwise `scene_` is replaced before the signals, so
    // that bindings read the new one, and `durationChanged` goes along because `duration()`
    // depends on `showsDuration`.
    if (next == scene_) return;
    scene_ = std::move(next);
    Q_EMIT changed();
    Q_EMIT durationChanged();
}

void CallRoomViewModel::readProfiles()
{
    state_.profiles.clear();
    state_.ownProfile.reset();
    const ConversationDirectory* directory = room_ ? video_.guestDirectory() : nullptr;
    if (!directory) return;
    const auto profileOf = [](const parlume::DeviceProfile& profile) {
        return CallRoomProfile{.displayName = profile.displayName, .pseudo = profile.pseudo};
    };
    if (const auto& own = directory->context().ownProfile()) state_.ownProfile = profileOf(*own);
    // Only identities the call model checked against its members name an account.
    const std::map<QUuid, parlume::DeviceProfile>& contacts = directory->profiles().contactProfiles();
    for (const auto& [identity, account] : video_.context().nativeMemberIDs) {
        // Joins room identity to account to contact profile. A member whose account is not among
        // the contacts gets no entry.
        if (const auto found = contacts.find(account); found != contacts.end())
            state_.profiles[identity] = profileOf(found->second);
    }
}

void CallRoomViewModel::sourcesChanged()
{
    const std::vector<CallRoomSource> sources = callroom::stageSources(state_);
    if (state_.selection && !holds(sources, *state_.selection)) state_.selection.reset();
    if (state_.focused && !holds(sources, *state_.focused)) state_.focused.reset();
}

QString CallRoomViewModel::pointerName(const QString& identity) const
{
    if (state_.local.identity == identity) return callroom::ownName(state_);
    const std::vector<MediaParticipant> remotes = callroom::remoteParticipants(state_);
    for (std::size_t at = 0; at < remotes.size(); ++at) {
        // `at` is the position in `callroom::remoteParticipants()`, the list `sceneNow()` numbers
        // its faces from, so a person is named from the same index beside the pointer and in the
        // header. An identity found nowhere gives an empty name.
        if (remotes[at].identity == identity) return callroom::remoteName(state_, remotes[at], int(at));
    }
    return {};
}

// Called for the scene and also by the windows through the callback given in the constructor, so
// it can run outside a refresh. `tile.identity` is the key for pictures and stays empty when there
// are none to show.
CallRoomTile CallRoomViewModel::tileFor(const CallRoomSource& source, bool highlighted) const
{
    CallRoomTile tile;
    tile.key = source.id().text();
    tile.label = callroom::label(state_, source);
    tile.isScreen = source.kind == CallRoomSource::Kind::screen;
    tile.isGuest = source.kind == CallRoomSource::Kind::guest;
    tile.isLocal = source.participant && source.participant->identity == state_.local.identity;
    tile.invited = tile.isGuest && !source.participant;
    // The own camera shows what it sends, as in a mirror unless the setting says otherwise.
    if (source.participant && callroom::cameraAvailable(*source.participant, tile.isLocal)) {
        tile.identity = source.participant->identity.value_or(QString());
        // Pictures are looked up by identity, so a camera whose participant has none yields a tile
        // without video.
        tile.showsVideo = !tile.identity.isEmpty();
        tile.mirrored = tile.isLocal && mirrorsOwnCamera_;
    }
    if (tile.isScreen) tile.screen = source.screen.owner.value_or(QString());
    // A shared screen shows once its pictures come; this device's own is not carried back.
    if (tile.isScreen && source.screen.track) {
        // A screen's pictures are keyed by its track, which replaces any identity the camera
        // branch has set.
        tile.identity = *source.screen.track;
        tile.showsVideo = true;
    }
    tile.connecting = tile.isScreen && !tile.isLocal && !tile.showsVideo;
    tile.highlighted = highlighted;
    const MediaRoom* room = video_.context().room.get();
    // The call model may already hold another room that `refresh()` has not taken up yet; the
    // comparison with `room_` avoids asking that room about participants of the previous one.
    tile.intermission = !tile.isScreen && source.participant && room && room == room_.data() &&
                        showsCallIntermission(*room, *source.participant);
    // Between two people the speaker is plain; a lost link speaks for nobody.
    tile.speaking = !tile.intermission && !tile.isScreen && source.participant && state_.activeSpeaker &&
                    source.participant->identity == state_.activeSpeaker &&
                    callroom::remoteParticipants(state_).size() >= 2;
    return tile;
}

// Carries over the observation of each participant still present and makes one for each newcomer.
// Observations left in `watched_` belong to people who have gone and are destroyed by the final
// assignment; without a room there are no remotes, so all of them go.
void CallRoomViewModel::watchParticipants()
{
    const std::shared_ptr<MediaRoom>& room = video_.context().room;
    std::map<std::uint64_t, std::unique_ptr<CallObjectObservation>> kept;
    for (const MediaParticipant& participant : state_.remotes) {
        auto watched = watched_.extract(participant.serial);
        // The serial alone is not enough: an observation is kept only if it still targets the
        // current room. Otherwise the extracted node is dropped and a new observation takes its
        // place.
        if (watched && watched.mapped()->target().room.lock() == room) {
            kept.insert(std::move(watched));
            continue;
        }
        auto observation =
            std::make_unique<CallObjectObservation>(CallObjectObservation::Target{room, participant.serial}, clock_);
        connect(observation.get(), &CallObjectObservation::changed, this, &CallRoomViewModel::refresh);
        kept.emplace(participant.serial, std::move(observation));
    }
    watched_ = std::move(kept);
}

// Changes nothing, so `refresh()` can build a scene just to compare it. The running time is left
// out on purpose of that comparison: it would make the scene differ every second, and the timer
// announces it separately.
CallRoomScene CallRoomViewModel::sceneNow() const
{
    CallRoomScene scene;
    scene.shown = room_ != nullptr;
    const std::vector<CallRoomSource> sources = callroom::stageSources(state_);
    const std::optional<CallRoomSource> stage = callroom::stageSource(state_);
    const int hidden = callroom::hiddenCameraCount(state_);
    const CallVideoLayout layout = callroom::effectiveLayout(state_);
    scene.hasStage = !sources.empty();
    scene.hasStageSource = stage.has_value();
    if (stage) scene.stage = tileFor(*stage, true);
    // The stacked and right layouts without a shared screen arrange the cameras as cells too.
    const bool grid = layout == CallVideoLayout::stacked || layout == CallVideoLayout::right;
    // The mosaic needs at least two sources, while the stacked and right arrangements use cells
    // from the first one.
    scene.showsMosaic = (layout == CallVideoLayout::mosaic && sources.size() >= 2) || (grid && !sources.empty());
    // All hidden cameras share one extra cell: 4 sources and 3 hidden cameras make 5 cells, not 7.
    const int cells = static_cast<int>(sources.size()) + (hidden > 0 ? 1 : 0);
    scene.mosaicColumns = grid ? callroom::cameraCellColumns(state_, cells) : callroom::mosaicGrid(cells, 1).columns;
    // Division rounded up: 5 cells in 3 columns give (5 + 3 - 1) / 3 = 2 rows. With no cells the
    // quotient is 0, and the minimum of 1 keeps `mosaicRowHeight()` from dividing by zero. The
    // column count must be at least 1.
    scene.mosaicRows = std::max(1, (cells + scene.mosaicColumns - 1) / scene.mosaicColumns);
    for (const CallRoomSource& source : sources)
        scene.mosaicTiles.append(tileFor(source, false));
    scene.stageFillsBox = callroom::stageFillsBox(state_);
    scene.showsStrip = scene.hasStage && callroom::showsSourceStrip(state_);
    scene.showsAutomaticChoice = callroom::showsAutomaticChoice(state_);
    scene.automaticChosen = !state_.selection.has_value();
    for (const CallRoomSource& source : sources)
        scene.stripTiles.append(tileFor(source, callroom::thumbnailHighlighted(state_, source)));
    scene.hiddenCameraCount = hidden;
    scene.cameraOffText = QStringLiteral("+%1").arg(hidden);
    scene.cameraOffDescription = QStringLiteral("%1 sans caméra · Voir les participants").arg(hidden);
    // Without a stage source exactly one of these two is set: waiting when no camera is hidden,
    // the camera-off stage from one hidden camera on.
    scene.showsWaiting = !stage && hidden < 1;
    scene.showsCameraOffStage = !stage && hidden >= 1;

    scene.title = video_.context().callTitle();
    scene.showsDuration = scene.shown && video_.context().callStartDate().has_value();
    scene.showsFaces = !scene.hasStage;
    const std::vector<MediaParticipant> remotes = callroom::remoteParticipants(state_);
    // The local participant is counted and comes first, so face `i` shows `remotes[i - 1]`. With 7
    // remotes there are 8 people: 5 faces and "+3".
    const int everyone = 1 + static_cast<int>(remotes.size());
    for (int i = 0; i < std::min(everyone, shownFaces); ++i) {
        CallRoomFace face;
        const MediaParticipant& participant = i == 0 ? state_.local : remotes[i - 1];
        face.name = i == 0 ? callroom::ownName(state_) : callroom::remoteName(state_, participant, i - 1);
        // A remote without an identity is keyed by its position, which shifts when someone ahead
        // of it leaves.
        face.key = i == 0 ? QStringLiteral("local") : participant.identity.value_or(QString::number(i));
        face.initial = face.name.left(1).toUpper();
        face.help = callroom::nameWithPseudo(state_, participant, face.name);
        scene.faces.append(face);
    }
    if (everyone > shownFaces) scene.moreFaces = QStringLiteral("+%1").arg(everyone - shownFaces);
    scene.participantListHelp = callroom::participantListHelp(state_);
    scene.showingGuests = showingGuests_;
    // Only one notice fits, and a reconnection takes precedence over a weak link.
    if (video_.context().recovering || (room_ && room_->reconnecting()))
        scene.notice = QStringLiteral("Reconnexion…");
    else if (video_.joins().linkQuality().voicePriority())
        scene.notice = CallLinkQuality::noticeText;

    // Two screens offer the fixed-screen layout even with nothing to lay out yet.
    scene.showsLayoutButton = !sources.empty() || !callroom::visibleCameraSources(state_).empty() ||
                              state_.cameraWallOpen || windows_->screens().screens().size() >= 2;
    // The chosen row follows the stored layout, not the effective one used for the cells above, so
    // the two can differ.
    for (const LayoutTitle& title : layoutTitles) {
        scene.layoutChoices.append({.layout = static_cast<int>(title.layout),
                                    .title = QString::fromUtf8(title.title),
                                    .symbol = QString::fromUtf8(title.symbol),
                                    .chosen = callroom::storedStageLayout(state_) == title.layout});
    }
    scene.includesOwnCamera = state_.includeLocalCamera;
    scene.showsFullScreenToggle = stage && stage->kind != CallRoomSource::Kind::screen;
    scene.focused = state_.focused.has_value();
    scene.fullScreenTitle = scene.focused ? QStringLiteral("Quitter le plein écran") : QStringLiteral("Plein écran");
    if (scene.shown) scene.shareCaptureIdentity = callroom::shareCaptureTrack(state_, stage).value_or(QString());
    return scene;
}

QString CallRoomViewModel::duration() const
{
    const std::optional<QDateTime> start = video_.context().callStartDate();
    // The scene may be older than the call's start date, so both are checked before subtracting.
    if (!scene_.showsDuration || !start) return {};
    return OtherDeviceCallRowModel::durationText(start->secsTo(now_()));
}

void CallRoomViewModel::choose(const QString& key)
{
    const std::optional<ID> id = ID::fromText(key);
    // The key comes from a tile drawn earlier; if its source has left since, the choice is
    // ignored.
    if (!id || !holds(callroom::stageSources(state_), *id)) return;
    // The write can already run `refresh()` through the settings signal. The selection is set
    // after it, and the closing refresh publishes the two together.
    if (callroom::storedStageLayout(state_) == CallVideoLayout::mosaic && settings_)
        settings_->setValue(layoutKey, rawValue(CallVideoLayout::automatic));
    state_.selection = id;
    refresh();
}

void CallRoomViewModel::chooseAutomatically()
{
    state_.selection.reset();
    refresh();
}

void CallRoomViewModel::toggleFocus()
{
    if (state_.focused) {
        clearFocus();
        return;
    }
    const std::optional<CallRoomSource> stage = callroom::stageSource(state_);
    if (!stage) return;
    // Selecting the source as well pins it: `clearFocus()` resets only the focus, so the same
    // source stays selected after leaving full screen.
    state_.selection = stage->id();
    state_.focused = stage->id();
    refresh();
}

void CallRoomViewModel::clearFocus()
{
    state_.focused.reset();
    refresh();
}

void CallRoomViewModel::setLayout(int layout)
{
    // The number comes from the view and is cast to the enum below. The check takes `fixedScreen`
    // as the highest value, so a layout added after it would be refused here.
    if (layout < 0 || layout > static_cast<int>(CallVideoLayout::fixedScreen)) return;
    state_.selection.reset();
    if (state_.focused) clearFocus();
    if (settings_) settings_->setValue(layoutKey, rawValue(static_cast<CallVideoLayout>(layout)));
    refresh();
}

void CallRoomViewModel::setIncludesOwnCamera(bool included)
{
    // Without a store nothing is kept, and `readSettings()` puts the value back to true.
    if (settings_) settings_->setValue(includeLocalCameraKey, included);
    refresh();
}

void CallRoomViewModel::setShowingGuests(bool showing)
{
    showingGuests_ = showing;
    refresh();
}

QSizeF CallRoomViewModel::stageBoxSize(double width, double height) const
{
    return callroom::stageBox({width, height}, scene_.stageFillsBox);
}

double CallRoomViewModel::mosaicRowHeight(double height) const
{
    const double rows = scene_.mosaicRows;
    // Takes the 4-pixel gaps between rows off before sharing the height: 404 in 3 rows gives (404
    // - 8) / 3 = 132. In a box too small for its gaps the result would be negative, hence the
    // minimum of 1.
    return std::max(1.0, (height - 4.0 * (rows - 1)) / rows);
}

void CallRoomViewModel::showVideoIn(const QString& identity, QObject* videoOutput)
{
    QVideoSink* sink = videoSinkOf(videoOutput);
    // Tested before `feeds_` is touched, so an unusable output leaves no empty entry behind.
    if (!sink || identity.isEmpty()) return;
    std::unique_ptr<CallRoomVideoFeed>& feed = feeds_[identity];
    // A null pointer means the map has just made the entry. The feed is then registered with the
    // shell in place of a video output, which its `videoSink` property allows; further outputs of
    // this identity join the feed without another registration.
    if (!feed) {
        feed = std::make_unique<CallRoomVideoFeed>();
        shell_.showVideoIn(identity, feed.get());
    }
    feed->add(sink);
}

void CallRoomViewModel::stopVideoIn(const QString& identity, QObject* videoOutput)
{
    const auto feed = feeds_.find(identity);
    if (feed == feeds_.end()) return;
    // An output with no sink left gives null here, yet the call still prunes destroyed sinks, so
    // the feed can be found empty and released.
    feed->second->remove(videoSinkOf(videoOutput));
    if (!feed->second->empty()) return;
    // The shell is told first, because erasing the entry destroys the feed it points to.
    shell_.stopVideoIn(identity, feed->second.get());
    feeds_.erase(feed);
}

} // namespace zelvo

#include "moc_CallRoomViewModel.cpp"
