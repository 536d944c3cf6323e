#pragma once

// What a running call's room shows, as values: the layout the user chose, the sources (a
// participant's camera, a shared screen, an invited guest) with the identity by which the room
// remembers its selection and focus, and the pure rules that turn the room, the call model and the
// user's choices into the lists, the source on the stage, the labels and the geometry the room
// draws. Everything here is a function of a `CallRoomState`; nothing keeps state.

#include <QHash>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "ParlumeCore/Calls/CallGuestRecords.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"

namespace zelvo {

// The stage layout, stored under "call.videoLayout" as its raw text.
enum class CallVideoLayout {
    automatic,
    mosaic,
    stacked,
    right,
    fixedScreen,
};
QString rawValue(CallVideoLayout layout);
// A text that is none of the raw values reads as automatic.
CallVideoLayout callVideoLayoutFrom(const QString& raw);

// One screen shared in the room; `track` stays none until its picture arrives.
struct SharedScreen {
    QString id;
    // The sharer's room identity.
    std::optional<QString> owner;
    std::optional<QString> track;
    bool isLocal = false;

    bool operator==(const SharedScreen&) const = default;
    // The others' screens before this device's own; then by sharer (none first), then by id.
    bool precedes(const SharedScreen& other) const;
};

struct CallRoomSource {
    enum class Kind {
        camera,
        screen,
        guest,
    };
    // A camera by its participant's room identity (two devices of one account share it and show
    // as one picture), a screen by its share id, a guest by its roster entry.
    struct ID {
        Kind kind = Kind::camera;
        QString key;

        bool operator==(const ID&) const = default;
        // "camera:…", "screen:…", "guest:…": how a view names a source back to its model.
        QString text() const;
        static std::optional<ID> fromText(const QString& text);
    };

    Kind kind = Kind::camera;
    // The camera's participant, or the guest's once it joined the room.
    std::optional<MediaParticipant> participant;
    SharedScreen screen;
    parlume::CallGuest guest;

    ID id() const;
    static CallRoomSource camera(MediaParticipant participant);
    static CallRoomSource shared(SharedScreen screen);
    static CallRoomSource invited(parlume::CallGuest guest, std::optional<MediaParticipant> participant);
};
size_t qHash(const CallRoomSource::ID& id, size_t seed = 0);

// What the header shows of a participant's published profile.
struct CallRoomProfile {
    std::optional<QString> displayName;
    std::optional<QString> pseudo;
    bool operator==(const CallRoomProfile&) const = default;
};

// What the rules read: the room, the call model's facts and the room's view state.
struct CallRoomState {
    MediaParticipant local;
    std::vector<MediaParticipant> remotes;
    std::vector<SharedScreen> screens;
    std::vector<parlume::CallGuest> guests; // in the order their cameras were invited
    std::optional<QUuid> activeCall;
    QSet<CallRoomSource::ID> visibleCameras;
    bool includeLocalCamera = true;
    bool cameraWallOpen = false;
    CallVideoLayout layout = CallVideoLayout::automatic;
    std::optional<CallRoomSource::ID> selection;
    std::optional<CallRoomSource::ID> focused;
    // The room identity of the participant who speaks, while one does.
    std::optional<QString> activeSpeaker;
    // The call model's checked names by room identity.
    std::map<QString, QString> names;
    std::function<QString(const QUuid&)> guestName;
    // The published profiles of the participants by room identity, found through the call
    // model's checked mapping of identities to accounts; this device's own apart.
    std::map<QString, CallRoomProfile> profiles;
    std::optional<CallRoomProfile> ownProfile;
};

namespace callroom {

// Whether `participant` shows a camera: an unmuted camera publication, received (a remote one) or
// sent (this device's own).
bool cameraAvailable(const MediaParticipant& participant, bool local);
// The camera ids of the participants whose camera is available, the local one first.
QSet<CallRoomSource::ID> visibleCameras(const MediaParticipant& local, const std::vector<MediaParticipant>& remotes);

// The screens of the room in the order the room shows them (`SharedScreen::precedes`).
std::vector<SharedScreen> orderedScreens(std::vector<SharedScreen> screens);

std::vector<MediaParticipant> remoteParticipants(const CallRoomState& state);
std::vector<CallRoomSource> guestSources(const CallRoomState& state);
std::vector<MediaParticipant> memberParticipants(const CallRoomState& state);
int hiddenCameraCount(const CallRoomState& state);
std::vector<CallRoomSource> visibleCameraSources(const CallRoomState& state);
std::vector<CallRoomSource> cameraSources(const CallRoomState& state);
std::vector<CallRoomSource> stageSources(const CallRoomState& state);
CallVideoLayout storedStageLayout(const CallRoomState& state);
CallVideoLayout effectiveLayout(const CallRoomState& state);
std::optional<CallRoomSource> stageSource(const CallRoomState& state);
QString label(const CallRoomState& state, const CallRoomSource& source);
// The picture « Capturer l’écran partagé » of the controls row takes with `stage` on the stage:
// none while a shared screen is there (its own tile captures it), else the first shared screen
// whose picture came, this device's own or another's.
std::optional<QString> shareCaptureTrack(const CallRoomState& state, const std::optional<CallRoomSource>& stage);

// The side column beside a shared screen: 22 % of the width, 88 to 210 points.
double sideColumnWidth(double availableWidth);
// The source strip beside the stage: 23 % of the outer width, 128 to 204 points.
double sourceStripWidth(double outerWidth);
// Whether the strip shows beside the stage, and whether it starts with « Auto ».
bool showsSourceStrip(const CallRoomState& state);
bool showsAutomaticChoice(const CallRoomState& state);
// Whether a thumbnail of the strip reads as chosen.
bool thumbnailHighlighted(const CallRoomState& state, const CallRoomSource& source);

struct MosaicGrid {
    int columns = 1;
    int rows = 1;
    double rowHeight = 1;
    bool operator==(const MosaicGrid&) const = default;
};
// `cells` tiles in an area `height` high, 4 points apart.
MosaicGrid mosaicGrid(int cells, double height);
// The stage's picture in a box of `size`: the whole box, or its largest 16:9 part for a lone
// picture.
QSizeF stageBox(QSizeF size, bool fills);
bool stageFillsBox(const CallRoomState& state);

// The columns of the camera cells the stacked and right layouts show without a shared screen:
// stacked, one column unless the cameras are paired (one other person and both cameras on), then
// as the mosaic's; right, the one column of cameras at the edge.
int cameraCellColumns(const CallRoomState& state, int cells);

// The header's tooltip: the local participant, then the others in the room's order.
QString participantListHelp(const CallRoomState& state);
// The name of the remote participant at `position` (0-based) of `remoteParticipants`: the
// profile's display name, the checked name of its identity, else "Intervenant" and its rank.
QString remoteName(const CallRoomState& state, const MediaParticipant& participant, int position);
// This device's own name in the header: the profile's display name, else "Toi".
QString ownName(const CallRoomState& state);
// `name` followed by " · @" and the participant's handle when it has a non-empty one.
QString nameWithPseudo(const CallRoomState& state, const MediaParticipant& participant, const QString& name);

} // namespace callroom
} // namespace zelvo
