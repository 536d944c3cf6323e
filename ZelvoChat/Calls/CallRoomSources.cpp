/*
 * Derives what a call's room draws from a CallRoomState passed in whole, so each answer is
 * recomputed from that snapshot and two calls agree only when given the same one. Lists build on
 * each other: sorted remotes are matched with the invited guests, the remaining members and this
 * device's camera join them as camera sources, and the shared screens go in front to form the
 * stage's candidates. The source on stage, the thumbnail highlight and the geometry are then
 * decided from those lists and the layout. Sources are recognised by their ID, never by position,
 * so a selection still matches after a list is reordered.
 */
#include "ZelvoChat/Calls/CallRoomSources.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

#include "ZelvoChat/Calls/CallParticipants.h"

namespace zelvo {

namespace {

// One row per layout, read in both directions by rawValue and callVideoLayoutFrom. A layout
// missing from the table would be written as "automatic" and so lost when read back.
struct LayoutName {
    CallVideoLayout layout;
    const char* raw;
};
constexpr LayoutName layoutNames[] = {
    {CallVideoLayout::automatic, "automatic"},     {CallVideoLayout::mosaic, "mosaic"},
    {CallVideoLayout::stacked, "stacked"},         {CallVideoLayout::right, "right"},
    {CallVideoLayout::fixedScreen, "fixedScreen"},
};

// One row per kind, shared by ID::text and ID::fromText so that the two stay inverse. No prefix is
// the start of another, so the order of the rows does not matter.
struct KindName {
    CallRoomSource::Kind kind;
    const char* prefix;
};
constexpr KindName kindNames[] = {
    {CallRoomSource::Kind::camera, "camera:"},
    {CallRoomSource::Kind::screen, "screen:"},
    {CallRoomSource::Kind::guest, "guest:"},
};

} // namespace

QString rawValue(CallVideoLayout layout)
{
    for (const LayoutName& name : layoutNames) {
        if (name.layout == layout) return QString::fromLatin1(name.raw);
    }
    return QStringLiteral("automatic");
}

CallVideoLayout callVideoLayoutFrom(const QString& raw)
{
    for (const LayoutName& name : layoutNames) {
        if (raw == QLatin1String(name.raw)) return name.layout;
    }
    return CallVideoLayout::automatic;
}

QString CallRoomSource::ID::text() const
{
    for (const KindName& name : kindNames) {
        if (name.kind == kind) return QString::fromLatin1(name.prefix) + key;
    }
    return key;
}

// Only the prefix is cut and the rest is kept untouched: "screen:a:b" gives a screen with key
// "a:b". An empty key is accepted, so "camera:" is the camera of a participant without identity; a
// text with no known prefix gives none.
std::optional<CallRoomSource::ID> CallRoomSource::ID::fromText(const QString& text)
{
    for (const KindName& name : kindNames) {
        const QLatin1String prefix(name.prefix);
        if (text.startsWith(prefix)) return ID{name.kind, text.mid(prefix.size())};
    }
    return std::nullopt;
}

// The ID uses only the field that belongs to the kind. A camera source with no participant, or one
// without identity, gets an empty key, so all such cameras share one ID.
CallRoomSource::ID CallRoomSource::id() const
{
    switch (kind) {
    case Kind::camera:
        return {kind, participant ? participant->identity.value_or(QString()) : QString()};
    case Kind::screen:
        return {kind, screen.id};
    case Kind::guest:
        return {kind, guest.id.toString(QUuid::WithoutBraces)};
    }
    return {kind, {}};
}

CallRoomSource CallRoomSource::camera(MediaParticipant participant)
{
    CallRoomSource source;
    source.kind = Kind::camera;
    source.participant = std::move(participant);
    return source;
}

// A strict ordering, as sorting requires: equal screens precede each other in neither direction.
// The owners are compared only between screens on the same side, and the ids only when the owners
// compare equal.
bool SharedScreen::precedes(const SharedScreen& other) const
{
    if (isLocal != other.isLocal) return !isLocal;
    // The plain ordering of the texts: the same on every device, whatever its language.
    const int owners = owner.value_or(QString()).compare(other.owner.value_or(QString()));
    if (owners != 0) return owners < 0;
    return id < other.id;
}

CallRoomSource CallRoomSource::shared(SharedScreen screen)
{
    CallRoomSource source;
    source.kind = Kind::screen;
    source.screen = std::move(screen);
    return source;
}

CallRoomSource CallRoomSource::invited(parlume::CallGuest guest, std::optional<MediaParticipant> participant)
{
    CallRoomSource source;
    source.kind = Kind::guest;
    source.guest = guest;
    source.participant = std::move(participant);
    return source;
}

// Mixes in both fields that equality compares, so equal IDs hash alike, which QSet relies on. A
// field added to ID's equality may be left out here, but one outside it must not be added.
size_t qHash(const CallRoomSource::ID& id, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(id.kind), id.key);
}

namespace callroom {

namespace {

using Kind = CallRoomSource::Kind;
using ID = CallRoomSource::ID;

ID cameraID(const MediaParticipant& participant)
{
    return {Kind::camera, participant.identity.value_or(QString())};
}

// Compares the optional identities themselves, so two participants without one count as the same.
bool sameParticipant(const MediaParticipant& a, const MediaParticipant& b)
{
    return a.identity == b.identity;
}

// Decided by identity alone, so another device of this account counts as local too. False without
// a participant, as for a shared screen or a guest who has not joined.
bool isLocal(const CallRoomState& state, const std::optional<MediaParticipant>& participant)
{
    return participant && sameParticipant(*participant, state.local);
}

// False for a shared screen, which carries no participant; stageSource relies on this to pass over
// screens when it looks for a camera.
bool cameraOn(const CallRoomState& state, const std::optional<MediaParticipant>& participant)
{
    return participant && cameraAvailable(*participant, isLocal(state, participant));
}

std::optional<CallRoomSource> firstWhere(const std::vector<CallRoomSource>& sources,
                                         const std::function<bool(const CallRoomSource&)>& wanted)
{
    const auto found = std::find_if(sources.begin(), sources.end(), wanted);
    if (found == sources.end()) return std::nullopt;
    return *found;
}

} // namespace

bool cameraAvailable(const MediaParticipant& participant, bool local)
{
    return std::any_of(participant.publications.begin(), participant.publications.end(), [&](const auto& p) {
        // A remote camera counts only once its track is there, while this device's own counts as
        // soon as it is published and unmuted.
        return p.kind == MediaTrackPublication::Kind::video && !p.muted && (local || p.track.has_value());
    });
}

QSet<CallRoomSource::ID> visibleCameras(const MediaParticipant& local, const std::vector<MediaParticipant>& remotes)
{
    QSet<ID> ids;
    if (cameraAvailable(local, true)) ids.insert(cameraID(local));
    for (const MediaParticipant& remote : remotes) {
        if (cameraAvailable(remote, false)) ids.insert(cameraID(remote));
    }
    return ids;
}

// The other rules take state.screens in the order given and do not sort it, so the order set here
// decides which screen with a picture reaches the stage first.
std::vector<SharedScreen> orderedScreens(std::vector<SharedScreen> screens)
{
    std::stable_sort(screens.begin(), screens.end(),
                     [](const SharedScreen& a, const SharedScreen& b) { return a.precedes(b); });
    return screens;
}

std::vector<MediaParticipant> remoteParticipants(const CallRoomState& state)
{
    std::vector<MediaParticipant> sorted = state.remotes;
    // The sort comes first because std::unique only drops neighbours. It is stable, so of two
    // entries with one identity the first reported stays: b, a, b becomes a and the first b.
    std::stable_sort(sorted.begin(), sorted.end(), [](const MediaParticipant& a, const MediaParticipant& b) {
        return a.identity.value_or(QString()) < b.identity.value_or(QString());
    });
    // Two devices of one account share its room identity: the room shows it once.
    sorted.erase(std::unique(sorted.begin(), sorted.end(), sameParticipant), sorted.end());
    return sorted;
}

std::vector<CallRoomSource> guestSources(const CallRoomState& state)
{
    std::vector<CallRoomSource> sources;
    // Guests are listed only while the room has a picture to show, a visible camera or a shared
    // screen. Otherwise the list is empty and memberParticipants counts guests who joined among
    // the members.
    if (state.visibleCameras.isEmpty() && state.screens.empty()) return sources;
    const std::vector<MediaParticipant> remotes = remoteParticipants(state);
    for (const parlume::CallGuest& guest : state.guests) {
        std::optional<MediaParticipant> participant;
        // The room identity of a guest depends on the call, so without an active call each guest
        // stays without a participant, as does one who has not joined yet.
        if (state.activeCall) {
            const QString identity = mediaParticipantIdentity(*state.activeCall, guest.guest);
            const auto found = std::find_if(remotes.begin(), remotes.end(),
                                            [&](const MediaParticipant& p) { return p.identity == identity; });
            if (found != remotes.end()) participant = *found;
        }
        sources.push_back(CallRoomSource::invited(guest, std::move(participant)));
    }
    return sources;
}

std::vector<MediaParticipant> memberParticipants(const CallRoomState& state)
{
    const std::vector<CallRoomSource> guests = guestSources(state);
    std::vector<MediaParticipant> members;
    for (const MediaParticipant& remote : remoteParticipants(state)) {
        const bool isGuest = std::any_of(guests.begin(), guests.end(), [&](const CallRoomSource& guest) {
            return guest.participant && sameParticipant(*guest.participant, remote);
        });
        if (!isGuest) members.push_back(remote);
    }
    return members;
}

// Counts members only: guests matched to a participant are already left out. With members a, b and
// c and only a's camera visible, the result is 2.
int hiddenCameraCount(const CallRoomState& state)
{
    const std::vector<MediaParticipant> members = memberParticipants(state);
    return static_cast<int>(std::count_if(members.begin(), members.end(), [&](const MediaParticipant& p) {
        return !state.visibleCameras.contains(cameraID(p));
    }));
}

// The order matters to stageSource, which takes the first match: members by identity, then this
// device's camera, then the guests. Guests are added whether or not their camera is on, unlike the
// others.
std::vector<CallRoomSource> visibleCameraSources(const CallRoomState& state)
{
    std::vector<CallRoomSource> sources;
    std::vector<MediaParticipant> cameras = memberParticipants(state);
    cameras.push_back(state.local);
    for (MediaParticipant& participant : cameras) {
        if (state.visibleCameras.contains(cameraID(participant)))
            sources.push_back(CallRoomSource::camera(std::move(participant)));
    }
    const std::vector<CallRoomSource> guests = guestSources(state);
    sources.insert(sources.end(), guests.begin(), guests.end());
    return sources;
}

std::vector<CallRoomSource> cameraSources(const CallRoomState& state)
{
    std::vector<CallRoomSource> sources;
    for (CallRoomSource& source : visibleCameraSources(state)) {
        // This device's camera follows its own switch even with the wall open; the others, guests
        // included, drop out of this list while the wall is open.
        const bool keep = isLocal(state, source.participant) ? state.includeLocalCamera : !state.cameraWallOpen;
        if (keep) sources.push_back(std::move(source));
    }
    return sources;
}

std::vector<CallRoomSource> stageSources(const CallRoomState& state)
{
    // Screens go in even before their picture arrives, so a waiting one can be selected and shown.
    std::vector<CallRoomSource> sources;
    for (const SharedScreen& screen : state.screens)
        sources.push_back(CallRoomSource::shared(screen));
    if (!state.cameraWallOpen) {
        const std::vector<CallRoomSource> cameras = cameraSources(state);
        sources.insert(sources.end(), cameras.begin(), cameras.end());
    }
    return sources;
}

// The fixed-screen layout goes with the open camera wall and nothing else: a stored fixedScreen
// with the wall closed acts as automatic.
CallVideoLayout storedStageLayout(const CallRoomState& state)
{
    if (state.cameraWallOpen) return CallVideoLayout::fixedScreen;
    return state.layout == CallVideoLayout::fixedScreen ? CallVideoLayout::automatic : state.layout;
}

CallVideoLayout effectiveLayout(const CallRoomState& state)
{
    // A focus hides the chosen layout without changing it, so storedStageLayout still gives the
    // user's choice meanwhile.
    return state.focused ? CallVideoLayout::automatic : storedStageLayout(state);
}

std::optional<CallRoomSource> stageSource(const CallRoomState& state)
{
    const std::vector<CallRoomSource> sources = stageSources(state);
    // The user's selection wins while its source is among the candidates. If that source has gone,
    // the choice falls through to the rules below.
    if (state.selection) {
        if (auto chosen = firstWhere(sources, [&](const CallRoomSource& s) { return s.id() == *state.selection; }))
            return chosen;
    }
    // A screen without a track is passed over here, so a camera that is on holds the stage until
    // the picture arrives.
    for (const SharedScreen& screen : state.screens) {
        if (screen.track) return CallRoomSource::shared(screen);
    }
    // The stage follows the speaker only in the automatic layout with the wall closed, and only if
    // the speaker's camera is on; someone speaking without a picture does not take it.
    if (!state.cameraWallOpen && storedStageLayout(state) == CallVideoLayout::automatic && state.activeSpeaker) {
        if (auto speaker = firstWhere(sources, [&](const CallRoomSource& s) {
                return s.participant && s.participant->identity == state.activeSpeaker &&
                       cameraOn(state, s.participant);
            }))
            return speaker;
    }
    if (auto camera = firstWhere(sources, [&](const CallRoomSource& s) { return cameraOn(state, s.participant); }))
        return camera;
    if (sources.empty()) return std::nullopt;
    // No camera is on and no screen has a picture: what remains is a screen still waiting or a
    // guest's tile.
    return sources.front();
}

std::optional<QString> shareCaptureTrack(const CallRoomState& state, const std::optional<CallRoomSource>& stage)
{
    // A screen on the stage gives none even before its track has arrived.
    if (stage && stage->kind == CallRoomSource::Kind::screen) return std::nullopt;
    for (const SharedScreen& screen : state.screens) {
        if (screen.track) return screen.track;
    }
    return std::nullopt;
}

namespace {

// The pointer leads into `state` and holds only as long as that state lives unchanged.
const CallRoomProfile* profileOf(const CallRoomState& state, const MediaParticipant& participant)
{
    // Must come before the comparison with the local identity: if neither had one, the two would
    // compare equal and a remote participant would get this device's profile.
    if (!participant.identity) return nullptr;
    if (participant.identity == state.local.identity) return state.ownProfile ? &*state.ownProfile : nullptr;
    const auto found = state.profiles.find(*participant.identity);
    return found == state.profiles.end() ? nullptr : &found->second;
}

} // namespace

QString ownName(const CallRoomState& state)
{
    if (state.ownProfile && state.ownProfile->displayName) return *state.ownProfile->displayName;
    return QStringLiteral("Toi");
}

QString nameWithPseudo(const CallRoomState& state, const MediaParticipant& participant, const QString& name)
{
    const CallRoomProfile* profile = profileOf(state, participant);
    if (!profile || !profile->pseudo || profile->pseudo->isEmpty()) return name;
    return name + QStringLiteral(" · @") + *profile->pseudo;
}

QString remoteName(const CallRoomState& state, const MediaParticipant& participant, int position)
{
    if (const CallRoomProfile* profile = profileOf(state, participant); profile && profile->displayName)
        return *profile->displayName;
    if (participant.identity) {
        const auto named = state.names.find(*participant.identity);
        if (named != state.names.end()) return named->second;
    }
    // The number is the rank in the sorted list, position 0 giving "Intervenant 1", so it can
    // change when someone joins or leaves.
    return QStringLiteral("Intervenant %1").arg(position + 1);
}

QString label(const CallRoomState& state, const CallRoomSource& source)
{
    switch (source.kind) {
    case Kind::camera: {
        // Tested before the names, so this device's camera keeps its own label even when its
        // identity has a name.
        if (isLocal(state, source.participant)) return QStringLiteral("Ta caméra");
        const auto named = source.participant && source.participant->identity
                               ? state.names.find(*source.participant->identity)
                               : state.names.end();
        if (named != state.names.end()) return QStringLiteral("Caméra de ") + named->second;
        return QStringLiteral("Caméra du contact");
    }
    case Kind::screen: {
        if (source.screen.isLocal) return QStringLiteral("Ton partage");
        const auto named = source.screen.owner ? state.names.find(*source.screen.owner) : state.names.end();
        if (named != state.names.end()) return QStringLiteral("Partage de ") + named->second;
        return QStringLiteral("Écran partagé");
    }
    case Kind::guest:
        // Calling an empty std::function throws, so a state without the callback gives an empty
        // label.
        return state.guestName ? state.guestName(source.guest.guest) : QString();
    }
    return {};
}

double sideColumnWidth(double availableWidth)
{
    // A width of 300 gives 66, raised to 88; 600 gives 132; 1000 gives 220, cut to 210.
    return std::clamp(0.22 * availableWidth, 88.0, 210.0);
}

double sourceStripWidth(double outerWidth)
{
    // A width of 500 gives 115, raised to 128; 800 gives 184; 1000 gives 230, cut to 204.
    return std::clamp(0.23 * outerWidth, 128.0, 204.0);
}

bool showsSourceStrip(const CallRoomState& state)
{
    // Tested before the layout, since a focus makes effectiveLayout automatic, which would show
    // the strip.
    if (state.focused) return false;
    const CallVideoLayout layout = effectiveLayout(state);
    if (layout == CallVideoLayout::stacked) return false;
    if (layout == CallVideoLayout::right) {
        // The right layout needs the strip only to choose between screens, so at least two must
        // have their picture.
        return std::count_if(state.screens.begin(), state.screens.end(),
                             [](const SharedScreen& s) { return s.track.has_value(); }) >= 2;
    }
    return true;
}

bool showsAutomaticChoice(const CallRoomState& state)
{
    return storedStageLayout(state) == CallVideoLayout::automatic;
}

// In the automatic layout the highlight marks the user's selection, not what the stage happens to
// show, so it does not jump with the speaker. In the others it marks the source on the stage. A
// mosaic of two or more has no single stage source, so nothing is marked.
bool thumbnailHighlighted(const CallRoomState& state, const CallRoomSource& source)
{
    if (effectiveLayout(state) == CallVideoLayout::mosaic && stageSources(state).size() >= 2) return false;
    std::optional<ID> choice;
    if (storedStageLayout(state) == CallVideoLayout::automatic) {
        choice = state.selection;
    } else if (const auto stage = stageSource(state)) {
        choice = stage->id();
    }
    // An empty choice equals no ID, so without a selection no thumbnail is highlighted.
    return choice == source.id();
}

// Rows are rounded up: 5 cells in a height of 308 make 2 columns and 3 rows, and (308 - 8) / 3
// gives rows 100 high. No cells still give one row, which keeps the division valid, and a height
// too small for the gaps gives rows of 1.
MosaicGrid mosaicGrid(int cells, double height)
{
    MosaicGrid grid;
    grid.columns = cells >= 2 ? 2 : 1;
    grid.rows = std::max(1, (cells + grid.columns - 1) / grid.columns);
    grid.rowHeight = std::max(1.0, (height - 4.0 * (grid.rows - 1)) / grid.rows);
    return grid;
}

QSizeF stageBox(QSizeF size, bool fills)
{
    if (fills || size.width() <= 0 || size.height() <= 0) return size;
    // The unit is the tighter of the two sides: 800 by 600 gives min(66.7, 50) = 50, so a picture
    // of 800 by 450.
    const double a = std::min(size.height() / 9.0, size.width() / 16.0);
    return {16.0 * a, 9.0 * a};
}

bool stageFillsBox(const CallRoomState& state)
{
    const CallVideoLayout layout = effectiveLayout(state);
    // A lone picture keeps 16:9 inside the box; arrangements of several take all of it.
    return (layout == CallVideoLayout::mosaic && stageSources(state).size() >= 2) ||
           layout == CallVideoLayout::stacked || layout == CallVideoLayout::right;
}

int cameraCellColumns(const CallRoomState& state, int cells)
{
    const CallVideoLayout layout = effectiveLayout(state);
    if (layout == CallVideoLayout::right) return 1;
    if (layout == CallVideoLayout::stacked) {
        // cameraSources already leaves out this device's camera when the user hides it and the
        // others while the wall is open, so either case breaks the pair and gives one column.
        const bool paired = remoteParticipants(state).size() == 1 && cameraSources(state).size() == 2;
        if (!paired) return 1;
    }
    // Only the columns are read, and they do not depend on the height, so 1 is enough.
    return mosaicGrid(cells, 1).columns;
}

QString participantListHelp(const CallRoomState& state)
{
    QStringList lines{nameWithPseudo(state, state.local, ownName(state))};
    const std::vector<MediaParticipant> remotes = remoteParticipants(state);
    // The index passed on is the one in remoteParticipants, which remoteName needs to number the
    // unnamed.
    for (int i = 0; i < static_cast<int>(remotes.size()); ++i)
        lines << nameWithPseudo(state, remotes[i], remoteName(state, remotes[i], i));
    return lines.join(QLatin1Char('\n'));
}

} // namespace callroom
} // namespace zelvo
