// The rules of the call room as values: the stored layout, the identity of sources, which
// sources the room lists and in which order, the source on the stage, the labels, and the
// geometry of the strip, the mosaic and the stage box.

#include <gtest/gtest.h>

#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/CallRoomSources.h"
#include "ZelvoChat/Calls/OtherDeviceCallRowModel.h"

using namespace zelvo;
using Kind = CallRoomSource::Kind;
using ID = CallRoomSource::ID;

namespace {

// The microphone is published unmuted for each person, with "-a" after the identity as its track,
// and the camera with "-v". `cameraMuted` matters only when `camera` is true: without a camera
// there is no video publication to mute.
MediaParticipant person(const QString& identity, bool camera, bool cameraMuted = false)
{
    MediaParticipant participant{.identity = identity, .metadata = {}, .publications = {}};
    participant.publications.push_back({.kind = MediaTrackPublication::Kind::audio, .track = identity + "-a"});
    if (camera) {
        participant.publications.push_back(
            {.kind = MediaTrackPublication::Kind::video, .track = identity + "-v", .muted = cameraMuted});
    }
    return participant;
}

// A room with this device and `remotes`, cameras as their publications say.
CallRoomState room(std::vector<MediaParticipant> remotes, bool ownCamera = false)
{
    // The visible cameras are worked out once, from the people given here. A test that later
    // changes `remotes` or `local` has to work them out again, or the state would contradict
    // itself.
    CallRoomState state;
    state.local = person(QStringLiteral("me"), ownCamera);
    state.remotes = std::move(remotes);
    state.visibleCameras = callroom::visibleCameras(state.local, state.remotes);
    return state;
}

// The sources as their id texts, "kind:payload" such as "camera:a1", so that an order can be
// compared and read at a glance.
std::vector<QString> keys(const std::vector<CallRoomSource>& sources)
{
    std::vector<QString> out;
    for (const CallRoomSource& source : sources)
        out.push_back(source.id().text());
    return out;
}

// A participant without an identity gives an empty text instead of being left out, so the list
// keeps its length and positions.
std::vector<QString> identities(const std::vector<MediaParticipant>& participants)
{
    std::vector<QString> out;
    for (const MediaParticipant& participant : participants)
        out.push_back(participant.identity.value_or(QString()));
    return out;
}

// Without `track` this is a share whose picture has not come yet. With it the track is the id and
// "-t", so `screen("b", true)` shows the track "b-t".
SharedScreen screen(const QString& id, bool track, bool local = false, std::optional<QString> owner = {})
{
    return {.id = id,
            .owner = std::move(owner),
            .track = track ? std::optional<QString>(id + "-t") : std::nullopt,
            .isLocal = local};
}

} // namespace

// Reads each stored text into a layout. Unknown, empty or wrongly capitalised texts must give a
// usable layout instead of failing.
TEST(CallRoomSources, AStoredLayoutReadsAsItsRawTextAndAnythingElseAsAutomatic)
{
    const std::vector<std::pair<QString, CallVideoLayout>> cases = {
        {"automatic", CallVideoLayout::automatic},     {"mosaic", CallVideoLayout::mosaic},
        {"stacked", CallVideoLayout::stacked},         {"right", CallVideoLayout::right},
        {"fixedScreen", CallVideoLayout::fixedScreen}, {"", CallVideoLayout::automatic},
        {"top", CallVideoLayout::automatic},           {"Mosaic", CallVideoLayout::automatic},
    };
    for (const auto& [raw, layout] : cases) {
        EXPECT_EQ(callVideoLayoutFrom(raw), layout) << raw.toStdString();
        // Writing back is checked only for the other layouts. Several texts read as automatic,
        // "top" among them, so it cannot give back the text it came from.
        if (layout != CallVideoLayout::automatic) EXPECT_EQ(rawValue(layout), raw);
    }
}

// An id is its kind and its payload, and nothing else about the source counts. That lets a
// selection survive a change of tracks and be stored as text.
TEST(CallRoomSources, SourcesAreTheSameByKindAndPayloadAndTheirTextsReadBack)
{
    const MediaParticipant bob = person("bob", true);
    const parlume::CallGuest guest{.id = QUuid::createUuid(), .inviter = {}, .guest = {}, .joined = true};
    // Both ids are made from the same participant, so only the kind and the guest's own id can
    // make them differ.
    const ID camera = CallRoomSource::camera(bob).id();
    const ID asGuest = CallRoomSource::invited(guest, bob).id();
    EXPECT_NE(camera, asGuest) << "a guest's id is not its participant's camera id";
    EXPECT_EQ(CallRoomSource::shared(screen("s1", true)).id(), CallRoomSource::shared(screen("s1", false)).id())
        << "two screens of one id are one source, whatever their tracks";
    // Equal ids must hash alike, or a hash container would keep one share twice when its track
    // arrives.
    EXPECT_EQ(qHash(CallRoomSource::shared(screen("s1", true)).id()),
              qHash(CallRoomSource::shared(screen("s1", false)).id()));
    for (const ID& id : {camera, asGuest, CallRoomSource::shared(screen("s1", true)).id()})
        EXPECT_EQ(ID::fromText(id.text()), id);
    // A kind that the room does not know gives no id, rather than one that matches nothing.
    EXPECT_FALSE(ID::fromText(QStringLiteral("window:1")));
}

// Gives the people in the reverse of the expected order. Sorting by identity keeps tiles and
// numbers in place when someone joins or reconnects.
TEST(CallRoomSources, ParticipantsComeInTheOrderOfTheirIdentitiesWhateverTheOrderTheyJoined)
{
    CallRoomState state = room({person("b2", true), person("a1", true)});
    EXPECT_EQ(identities(callroom::remoteParticipants(state)), (std::vector<QString>{"a1", "b2"}));
    EXPECT_EQ(keys(callroom::stageSources(state)), (std::vector<QString>{"camera:a1", "camera:b2"}));
    EXPECT_EQ(callroom::participantListHelp(state), QStringLiteral("Toi\nIntervenant 1\nIntervenant 2"));
    // The number is the position in the sorted list, not a count of the unnamed: b2 becoming "Bob"
    // leaves a1 as "Intervenant 1".
    state.names = {{QStringLiteral("b2"), QStringLiteral("Bob")}};
    EXPECT_EQ(callroom::participantListHelp(state), QStringLiteral("Toi\nIntervenant 1\nBob"));
}

// Each row changes the profiles over the same three people, of whom only a1 has a checked name.
// The help text shows which name wins and when a handle follows it.
TEST(CallRoomSources, NamesComeFromTheProfileThenTheCheckedNamesAndCarryTheHandle)
{
    struct Case {
        const char* name;
        std::optional<CallRoomProfile> own;
        std::map<QString, CallRoomProfile> profiles;
        QString help;
    };
    // Traced for the fourth row: a1 has both names and the profile's "Roberto" wins, while its
    // empty handle adds no "@". c3 has a handle but no name, so it keeps its number and gives
    // "Intervenant 3 · @carol".
    const std::vector<Case> cases = {
        {"no profiles", std::nullopt, {}, QStringLiteral("Toi\nBob\nIntervenant 2\nIntervenant 3")},
        {"own display name and handle",
         CallRoomProfile{.displayName = QStringLiteral("Alice"), .pseudo = QStringLiteral("alice")},
         {},
         QStringLiteral("Alice · @alice\nBob\nIntervenant 2\nIntervenant 3")},
        {"the handle alone keeps « Toi »",
         CallRoomProfile{.displayName = std::nullopt, .pseudo = QStringLiteral("alice")},
         {},
         QStringLiteral("Toi · @alice\nBob\nIntervenant 2\nIntervenant 3")},
        {"a profile's name before the checked name, an empty handle adds nothing",
         std::nullopt,
         {{QStringLiteral("a1"), {.displayName = QStringLiteral("Roberto"), .pseudo = QString()}},
          {QStringLiteral("c3"), {.displayName = std::nullopt, .pseudo = QStringLiteral("carol")}}},
         QStringLiteral("Toi\nRoberto\nIntervenant 2\nIntervenant 3 · @carol")},
        {"a profile of an identity not in the room names nobody",
         std::nullopt,
         {{QStringLiteral("zz"), {.displayName = QStringLiteral("Zoé"), .pseudo = QStringLiteral("zoe")}}},
         QStringLiteral("Toi\nBob\nIntervenant 2\nIntervenant 3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallRoomState state = room({person("a1", false), person("b2", false), person("c3", false)});
        state.names = {{QStringLiteral("a1"), QStringLiteral("Bob")}};
        state.ownProfile = c.own;
        state.profiles = c.profiles;
        EXPECT_EQ(callroom::participantListHelp(state), c.help);
    }
}

// Two cameras side by side are the only case where the stacked layout takes two columns. One
// camera less or one person more brings it back to a single one.
TEST(CallRoomSources, TheStackedLayoutIsOneColumnUnlessTwoCamerasArePairedAndTheRightOneAColumn)
{
    struct Case {
        const char* name;
        CallVideoLayout layout;
        std::vector<MediaParticipant> remotes;
        bool ownCamera;
        int columns;
    };
    // In the first row Bob's camera and the own one make two cells, and with exactly one other
    // person they are paired. The right layout gives one column for those same two cells.
    const std::vector<Case> cases = {
        {"stacked, one other and both cameras: paired", CallVideoLayout::stacked, {person("b", true)}, true, 2},
        {"stacked, one other and one camera", CallVideoLayout::stacked, {person("b", true)}, false, 1},
        {"stacked, two others", CallVideoLayout::stacked, {person("b", true), person("c", true)}, true, 1},
        {"right, paired cameras still a column", CallVideoLayout::right, {person("b", true)}, true, 1},
        {"mosaic", CallVideoLayout::mosaic, {person("b", true), person("c", true)}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallRoomState state = room(c.remotes, c.ownCamera);
        state.layout = c.layout;
        // The number of cells comes from the state itself, so the columns are asked for exactly
        // what the stage would list.
        const int cells = static_cast<int>(callroom::stageSources(state).size());
        EXPECT_EQ(callroom::cameraCellColumns(state, cells), c.columns);
    }
}

// One person shows a camera, one has it muted and one has none, and the own camera is on. It then
// changes the setting for the own camera and opens the camera wall on the same state.
TEST(CallRoomSources, CamerasOffAreCountedAndTheOwnCameraFollowsItsSetting)
{
    CallRoomState state = room({person("a", true), person("b", true, true), person("c", false)}, true);
    EXPECT_EQ(callroom::hiddenCameraCount(state), 2) << "a muted camera and no camera are both hidden";
    // The own camera comes after the others, although the list of others is sorted by identity.
    EXPECT_EQ(keys(callroom::visibleCameraSources(state)), (std::vector<QString>{"camera:a", "camera:me"}));
    EXPECT_EQ(keys(callroom::cameraSources(state)), (std::vector<QString>{"camera:a", "camera:me"}));
    // Only the list of sources follows this setting. It must be put back before the camera wall is
    // tried, or "camera:me" would be missing there for the wrong reason.
    state.includeLocalCamera = false;
    EXPECT_EQ(keys(callroom::cameraSources(state)), (std::vector<QString>{"camera:a"}));

    state.includeLocalCamera = true;
    // The open wall takes the others' cameras off this list and keeps the own one, while the stage
    // is left to the shares.
    state.cameraWallOpen = true;
    state.screens = {screen("s", true)};
    EXPECT_EQ(keys(callroom::stageSources(state)), (std::vector<QString>{"screen:s"}))
        << "with the camera wall open, only the shared screens";
    EXPECT_EQ(keys(callroom::cameraSources(state)), (std::vector<QString>{"camera:me"}));
    // The state's `layout` has not been touched, so the fixed screen layout comes from the open
    // wall and not from a choice.
    EXPECT_EQ(callroom::storedStageLayout(state), CallVideoLayout::fixedScreen);
}

// A guest who joined is also a participant of the room. The test checks that such a person is
// listed as a guest and taken out of the members, so nobody appears twice.
TEST(CallRoomSources, GuestsAreListedOnceAsGuestsAndOnlyOnceSomethingShows)
{
    const QUuid call = QUuid::createUuid();
    const QUuid account = QUuid::createUuid();
    // The call's id and the guest's account together give the identity in the room. This is the
    // only link between the invitation and the participant.
    const QString guestIdentity = mediaParticipantIdentity(call, account);
    const parlume::CallGuest guest{.id = QUuid::createUuid(), .inviter = {}, .guest = account, .joined = true};

    // The guest is in the room, but nobody shows a picture. A guest source here would open a stage
    // with nothing to see.
    CallRoomState nothing = room({person(guestIdentity, false)});
    nothing.activeCall = call;
    nothing.guests = {guest};
    EXPECT_TRUE(callroom::guestSources(nothing).empty()) << "no camera and no share: no guest source";
    EXPECT_TRUE(callroom::stageSources(nothing).empty());

    CallRoomState state = room({person(guestIdentity, true), person("zed", false)});
    state.activeCall = call;
    state.guests = {guest};
    state.guestName = [](const QUuid&) { return QStringLiteral("Gaston"); };
    const std::vector<CallRoomSource> guests = callroom::guestSources(state);
    ASSERT_EQ(guests.size(), 1u);
    EXPECT_EQ(guests.front().participant->identity, guestIdentity);
    EXPECT_EQ(identities(callroom::memberParticipants(state)), (std::vector<QString>{"zed"}));
    EXPECT_EQ(callroom::hiddenCameraCount(state), 1) << "the guest is not counted among the members";
    // The guest's camera appears once, under the guest's id, and not a second time as "camera:"
    // with the participant's identity.
    EXPECT_EQ(keys(callroom::stageSources(state)), (std::vector<QString>{guests.front().id().text()}));
    EXPECT_EQ(callroom::label(state, guests.front()), QStringLiteral("Gaston"));

    // Without the call's id the identity in the room cannot be worked out. The guest stays listed
    // from the invitation, just without a participant.
    state.activeCall.reset();
    EXPECT_FALSE(callroom::guestSources(state).front().participant) << "without a call, not joined";
}

// Builds up one state step by step, each step adding something that outranks the one before it, so
// the order of the steps is the order of precedence.
TEST(CallRoomSources, TheStageShowsTheSelectionThenAShareThenTheSpeakerThenAnyCamera)
{
    CallRoomState state = room({person("a", true), person("b", true), person("c", true, true)}, true);
    EXPECT_EQ(callroom::stageSource(state)->id().text(), "camera:a") << "the first camera that is on";

    // C is speaking but has a muted camera, so following the voice would show an empty stage. The
    // first visible camera stays instead.
    state.activeSpeaker = QStringLiteral("c");
    EXPECT_EQ(callroom::stageSource(state)->id().text(), "camera:a") << "a speaker with a muted camera is skipped";
    state.activeSpeaker = QStringLiteral("b");
    EXPECT_EQ(callroom::stageSource(state)->id().text(), "camera:b");
    // The speaker is still B, yet the stage goes back to the first camera. The automatic layout is
    // then restored for the rest of the test.
    state.layout = CallVideoLayout::mosaic;
    EXPECT_EQ(callroom::stageSource(state)->id().text(), "camera:a") << "only the automatic layout follows voices";
    state.layout = CallVideoLayout::automatic;

    // The first share has no track and cannot be shown, so the second one is taken. It also beats
    // the speaker, who is still set.
    state.screens = {screen("pending", false), screen("mine", true, true)};
    EXPECT_EQ(callroom::stageSource(state)->id().text(), "screen:mine")
        << "a share without its picture yet is skipped; the own share shows";
    state.selection = ID{Kind::camera, QStringLiteral("me")};
    EXPECT_EQ(callroom::stageSource(state)->id().text(), "camera:me") << "the selection first";
    // A selection can outlive its source, for instance when someone leaves. It then falls through
    // to the share, the next in rank, without being cleared first.
    state.selection = ID{Kind::camera, QStringLiteral("gone")};
    EXPECT_EQ(callroom::stageSource(state)->id().text(), "screen:mine") << "a selection no longer here is ignored";

    // The only other person has no camera and nobody shares, so the result is empty. Callers have
    // to check it before reading it, as the lines above may skip only because a source is known to
    // be there.
    EXPECT_FALSE(callroom::stageSource(room({person("x", false)})));
}

// Finds the track that the source row has to capture. Once a share is on the stage its own tile
// does that, so the row must not capture it as well.
TEST(CallRoomSources, TheRowCapturesTheFirstSharedPictureWhileNoShareIsOnTheStage)
{
    struct Row {
        const char* name;
        std::vector<SharedScreen> screens;
        // The stage shows a camera ("camera:a") or a share ("screen:…"); none, nothing on it.
        std::optional<QString> stage;
        std::optional<QString> track;
    };
    // A share without a picture is passed over in favour of the next one: "pending" comes first
    // but "b-t" is captured. Alone, it gives nothing.
    const Row rows[] = {
        {"no share", {}, "camera:a", std::nullopt},
        {"a camera on the stage: the first share with its picture",
         {screen("pending", false), screen("b", true)},
         "camera:a",
         "b-t"},
        {"the own share too", {screen("mine", true, true)}, "camera:a", "mine-t"},
        {"a share on the stage captures from its own tile", {screen("b", true)}, "screen:b", std::nullopt},
        {"nothing on the stage", {screen("b", true)}, std::nullopt, "b-t"},
        {"no share's picture came yet", {screen("pending", false)}, "camera:a", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallRoomState state = room({person("a", true)});
        state.screens = row.screens;
        std::optional<CallRoomSource> stage;
        if (row.stage) {
            // The stage is picked from the sources that the state really lists, and the assertion
            // below stops the row if its text names none. A mistyped key would otherwise pass as
            // an empty stage.
            for (const CallRoomSource& source : callroom::stageSources(state))
                if (source.id().text() == *row.stage) stage = source;
            ASSERT_TRUE(stage);
        }
        EXPECT_EQ(callroom::shareCaptureTrack(state, stage), row.track);
    }
}

// Covers the wording for cameras and shares, own or not, with and without a known name.
TEST(CallRoomSources, EachSourceHasItsLabel)
{
    CallRoomState state = room({person("a", true), person("b", true)}, true);
    // The names are keyed by identity: "a" and "bob" have one, "b" does not. So B's camera gets
    // the general text, although a "bob" is named.
    state.names = {{QStringLiteral("a"), QStringLiteral("Alice")}, {QStringLiteral("bob"), QStringLiteral("Bob")}};
    // A share whose owner has no name reads the same as one without an owner, so an unknown
    // identity is not shown to the user.
    const std::vector<std::pair<CallRoomSource, QString>> cases = {
        {CallRoomSource::camera(state.local), "Ta caméra"},
        {CallRoomSource::camera(person("a", true)), "Caméra de Alice"},
        {CallRoomSource::camera(person("b", true)), "Caméra du contact"},
        {CallRoomSource::shared(screen("1", true, true)), "Ton partage"},
        {CallRoomSource::shared(screen("2", true, false, QStringLiteral("bob"))), "Partage de Bob"},
        {CallRoomSource::shared(screen("3", true, false, QStringLiteral("nobody"))), "Écran partagé"},
        {CallRoomSource::shared(screen("4", true)), "Écran partagé"},
    };
    for (const auto& [source, text] : cases)
        EXPECT_EQ(callroom::label(state, source), text) << text.toStdString();
}

// Walks one state through the layouts and asks three things: whether the strip shows, whether it
// offers the automatic choice, and which thumbnail is marked.
TEST(CallRoomSources, TheStripFollowsTheLayoutTheFocusAndTheChoice)
{
    CallRoomState state = room({person("a", true), person("b", true), person("c", true)});
    // These sources are built apart from the state, which works because they are compared by id.
    const CallRoomSource a = CallRoomSource::camera(person("a", true));
    const CallRoomSource b = CallRoomSource::camera(person("b", true));
    EXPECT_TRUE(callroom::showsSourceStrip(state));
    EXPECT_TRUE(callroom::showsAutomaticChoice(state));
    // A is on the stage here, yet its thumbnail stays unmarked, since nobody chose it.
    EXPECT_FALSE(callroom::thumbnailHighlighted(state, a)) << "« Auto » is the choice";
    state.selection = b.id();
    EXPECT_TRUE(callroom::thumbnailHighlighted(state, b));

    state.layout = CallVideoLayout::mosaic;
    EXPECT_FALSE(callroom::thumbnailHighlighted(state, b)) << "nothing is marked in a mosaic of three";
    EXPECT_FALSE(callroom::showsAutomaticChoice(state));
    state.layout = CallVideoLayout::right;
    // With the selection gone, the mark falls back to the source on the stage, which is A's
    // camera, the first one that is on.
    state.selection.reset();
    EXPECT_TRUE(callroom::thumbnailHighlighted(state, a)) << "another layout marks the stage's source";
    EXPECT_FALSE(callroom::showsSourceStrip(state)) << "the right layout lists two shares or nothing";
    // The second share is what brings the strip back: with cameras alone the right layout had
    // none.
    state.screens = {screen("1", true), screen("2", true)};
    EXPECT_TRUE(callroom::showsSourceStrip(state));
    state.layout = CallVideoLayout::stacked;
    EXPECT_FALSE(callroom::showsSourceStrip(state));
    state.layout = CallVideoLayout::automatic;
    // The focus hides the strip even in the automatic layout, which showed it at the start of this
    // test.
    state.focused = a.id();
    EXPECT_FALSE(callroom::showsSourceStrip(state)) << "a focused source fills the room";
    // The stored layout stays on mosaic while the focus lasts. Only the effective one changes, so
    // the mosaic can return when the focus ends.
    state.layout = CallVideoLayout::mosaic;
    EXPECT_EQ(callroom::effectiveLayout(state), CallVideoLayout::automatic);
}

// Checks each width at a small, a middle and a large area, which shows the lower limit, the
// proportional part and the upper limit.
TEST(CallRoomSources, TheStripsAndTheMosaicTakeTheirSizesFromTheArea)
{
    // The middle value is 22 % of the area: 600 gives 132. The same share of 300 would be 66 and
    // is raised to 88, and of 2000 it would be 440 and is held at 210.
    const std::vector<std::pair<double, double>> columns = {{300, 88}, {600, 132}, {2000, 210}};
    for (const auto& [width, strip] : columns)
        EXPECT_DOUBLE_EQ(callroom::sideColumnWidth(width), strip) << width;
    // Here the middle value is 23 %: 700 gives 161. For 400 that would be 92, raised to 128, and
    // for 1200 it would be 276, held at 204.
    const std::vector<std::pair<double, double>> strips = {{400, 128}, {700, 161}, {1200, 204}};
    for (const auto& [width, strip] : strips) {
        EXPECT_DOUBLE_EQ(callroom::sourceStripWidth(width), strip) << width;
    }
    EXPECT_DOUBLE_EQ(callroom::sourceStripWidth(400) - 16, 112);
    EXPECT_DOUBLE_EQ(callroom::sourceStripWidth(1200) - 16, 188);

    const double h = 400;
    // Each grid is columns, rows and row height, with 4 points between rows. Five cells need three
    // rows and two gaps, so (400 - 8) / 3, about 130.7. No cell still gives a grid of one, which
    // keeps the height from being divided by zero rows.
    const std::vector<std::pair<int, callroom::MosaicGrid>> grids = {
        {0, {1, 1, h}},           {1, {1, 1, h}},           {2, {2, 1, h}},
        {3, {2, 2, (h - 4) / 2}}, {4, {2, 2, (h - 4) / 2}}, {5, {2, 3, (h - 8) / 3}},
    };
    for (const auto& [cells, grid] : grids)
        EXPECT_EQ(callroom::mosaicGrid(cells, h), grid) << cells;
    // Three rows in a height of 2 would give (2 - 8) / 3 = -2, and a negative height cannot be
    // laid out.
    EXPECT_EQ(callroom::mosaicGrid(5, 2).rowHeight, 1) << "rows never shrink below one point";
}

// The box shrinks to the picture's shape unless the stage is told to fill it, and only several
// pictures together fill it.
TEST(CallRoomSources, ALonePictureKeepsSixteenByNineInsideItsBox)
{
    // The height is the tighter side: 400 × 16 / 9 is about 711.1, which fits into 1000. The full
    // width would need a height of 562.5.
    const QSizeF box = callroom::stageBox({1000, 400}, false);
    EXPECT_NEAR(box.width(), 711.1, 0.05);
    EXPECT_DOUBLE_EQ(box.height(), 400);
    EXPECT_EQ(callroom::stageBox({1000, 400}, true), QSizeF(1000, 400));
    // A box without width, as before a first layout, comes back unchanged.
    EXPECT_EQ(callroom::stageBox({0, 400}, false), QSizeF(0, 400));

    CallRoomState lone = room({person("a", true)});
    EXPECT_FALSE(callroom::stageFillsBox(lone));
    CallRoomState two = room({person("a", true), person("b", true)});
    two.layout = CallVideoLayout::mosaic;
    EXPECT_TRUE(callroom::stageFillsBox(two));
    // The stored mosaic alone is not enough to fill the box: one picture stretched over it would
    // lose its shape.
    lone.layout = CallVideoLayout::mosaic;
    EXPECT_FALSE(callroom::stageFillsBox(lone)) << "a mosaic of one shows as the automatic layout";
}

// 247 seconds are 4 minutes and 7 seconds, with the minutes unpadded. From one hour on the minutes
// take two digits as well: 3729 seconds are 1 hour, 2 minutes and 9 seconds.
TEST(CallRoomSources, TheRunningTimeCountsInMinutesThenHours)
{
    EXPECT_EQ(OtherDeviceCallRowModel::durationText(4 * 60 + 7), QStringLiteral("4:07"));
    EXPECT_EQ(OtherDeviceCallRowModel::durationText(3600 + 2 * 60 + 9), QStringLiteral("1:02:09"));
}

// The order depends on whose share it is, then on the sharer, then on the id. It does not depend
// on arrival, so tiles keep their places.
TEST(CallRoomSources, SharedScreensListTheOthersFirstBySharerThenByID)
{
    struct Case {
        const char* name;
        std::vector<SharedScreen> screens;
        std::vector<QString> ids;
    };
    // "me" sorts before "zed" as text, so the first case shows that being one's own share
    // outweighs the name. In the last case "a" has no picture yet and still comes first: a missing
    // track does not move a share back.
    for (const Case& c : std::vector<Case>{
             {"the own share after the others'",
              {screen("local", false, true, "me"), screen("zed", true, false, "zed")},
              {"zed", "local"}},
             {"by sharer, one with none first",
              {screen("s2", true, false, "carol"), screen("s1", true, false, "bob"), screen("s0", true)},
              {"s0", "s1", "s2"}},
             {"one sharer's screens by id",
              {screen("b", true, false, "bob"), screen("a", false, false, "bob")},
              {"a", "b"}},
         }) {
        std::vector<QString> ids;
        for (const SharedScreen& shared : callroom::orderedScreens(c.screens))
            ids.push_back(shared.id);
        EXPECT_EQ(ids, c.ids) << c.name;
    }
    // A share whose pictures came is another entry than the same one waiting for them: the list
    // changes and its tile shows them.
    EXPECT_NE(screen("s", false, false, "bob"), screen("s", true, false, "bob"));
}
