// The two call rows over a real directory: which call each shows, under which title, and that
// their actions run only for the call they show; outside the classic mode the banner holds the
// room unseen and the call floats, until « Afficher l’appel ».

#include "ZelvoChat/Calls/CallCommunicationBarModel.h"
#include "ZelvoChat/Calls/CallConversationTitle.h"
#include "ZelvoChat/Calls/OtherDeviceCallRowModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include "../Workspace/ConversationListFixture.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "support/QtPrinters.h"
#include "support/TableScreens.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

// Feeds call states into the fixture's shared call model `video` and reads back what the rows
// show, with titles looked up in a directory that knows Bob, Carol renamed « Caro » and one
// accepted group. Because titles come from the directory, a rename there has to reach a row
// without a new call state. The last fixture test adds the room's windows: the call's state goes
// to `video`, the room itself to `CallRoomWindows::follow`, and the floating window is then
// compared with what the banner holds. The running time's text is checked on its own, with no
// directory at all.
class CallRowsTest : public ConversationListFixture {
protected:
    void SetUp() override
    {
        auto settings = ConversationSettings::fromConfiguration(owner.configuration(QStringLiteral("https://r.fr")));
        settings.contacts = {bob().contact(), carol().contact()};
        startDirectory(settings);
        zelvo::VerifiedGroup group;
        group.details.group.id = groupID;
        group.details.group.title = QStringLiteral("Chorale");
        group.accepted = true;
        // The group is marked accepted before it is handed over, so the group cases start from a
        // conversation the user has already joined.
        directory->context().setGroups({group}, true);
        directory->presentations().updatePresentation(
            carol().id, [](zelvo::ChatPresentation& p) { p.customTitle = QStringLiteral("Caro"); });
    }

    // Set when the fixture object is built, before `SetUp` runs, so the directory's group and the
    // states built in the tests carry the same id.
    const QUuid groupID = QUuid::createUuid();
};

} // namespace

TEST_F(CallRowsTest, WhichCallEachRowShowsAndUnderWhichTitle)
{
    // Counts the runs of the callback given to the bar; it adds up over all the cases, which is
    // why the loop compares differences and not totals.
    int returns = 0;
    zelvo::CallCommunicationBarModel bar(video, *directory, [&] { ++returns; });
    zelvo::OtherDeviceCallRowModel other(video, *directory, [this] { return date; });
    const QUuid call = QUuid::createUuid();
    struct Case {
        const char* name;
        zelvo::VideoCallModel::State state;
        bool bar;
        bool other;
        QString title;
    };
    // The two flags are never both true: `offeredOnOtherDevice` moves the call from the bar to the
    // other row. An unknown conversation still shows the bar, with no title, so a call under way
    // stays reachable. A ring of a group with no active call shows neither row.
    const std::vector<Case> cases{
        {"no call", {}, false, false, {}},
        {"a contact's call here", {.activeCallID = call, .activeCallConversationID = bob().id}, true, false, "Bob"},
        {"a renamed contact", {.activeCallID = call, .activeCallConversationID = carol().id}, true, false, "Caro"},
        {"a group's call", {.activeCallID = call, .activeCallConversationID = groupID}, true, false, "Chorale"},
        {"an unknown conversation",
         {.activeCallID = call, .activeCallConversationID = QUuid::createUuid()},
         true,
         false,
         {}},
        {"offered on another device",
         {.activeCallID = call, .activeCallConversationID = bob().id, .offeredOnOtherDevice = true},
         false,
         true,
         "Bob"},
        {"offered, a renamed contact",
         {.activeCallID = call, .activeCallConversationID = carol().id, .offeredOnOtherDevice = true},
         false,
         true,
         "Caro"},
        {"offered, a group's call",
         {.activeCallID = call, .activeCallConversationID = groupID, .offeredOnOtherDevice = true},
         false,
         true,
         "Chorale"},
        {"a group ring alone", {.groupRing = call}, false, false, {}},
    };
    for (const Case& c : cases) {
        // Both rows live through the whole table and the state is replaced as a whole, so each
        // case after the first also checks that nothing remains of the one before.
        video.setState(c.state);
        EXPECT_EQ(bar.shown(), c.bar) << c.name;
        EXPECT_EQ(other.shown(), c.other) << c.name;
        EXPECT_EQ(c.bar ? bar.title() : other.title(), c.title) << c.name;

        const int before = returns;
        // Called even when the bar is hidden: the callback must then stay silent, so the
        // difference is 0 and not 1.
        bar.returnToChat();
        EXPECT_EQ(returns - before, c.bar ? 1 : 0) << c.name;
    }

    // A rename shows at once.
    video.setState({.activeCallID = call, .activeCallConversationID = bob().id});
    // The spy starts after the state is set, so the signals it counts come from the rename and not
    // from the call.
    QSignalSpy changes(&bar, &zelvo::CallCommunicationBarModel::changed);
    directory->presentations().updatePresentation(
        bob().id, [](zelvo::ChatPresentation& p) { p.customTitle = QStringLiteral("Bobby"); });
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(bar.title(), QStringLiteral("Bobby"));
}

TEST_F(CallRowsTest, ARowOfACallOnAnotherDeviceOpensItsChoicesAndAnEmptyCustomTitleNamesNothing)
{
    zelvo::OtherDeviceCallRowModel other(video, *directory, [this] { return date; });
    const QUuid call = QUuid::createUuid();
    directory->presentations().updatePresentation(bob().id,
                                                  [](zelvo::ChatPresentation& p) { p.customTitle = QString(); });
    video.setState({.activeCallID = call, .activeCallConversationID = bob().id, .offeredOnOtherDevice = true});
    EXPECT_EQ(other.title(), QStringLiteral("Bob")) << "an empty custom title gives the contact's name";
    EXPECT_FALSE(other.showsDuration()) << "no start known: only the place shows";
    EXPECT_EQ(other.placeLabel(), QStringLiteral("Sur un autre appareil"));

    other.toggle();
    EXPECT_TRUE(other.showing());
    other.toggle();
    EXPECT_FALSE(other.showing()) << "a click on the row while open closes it";
    // Opens the popover again, since the two joins below are told apart by whether it stays open
    // or closes.
    other.toggle();
    // The same call with `working` set: the popover has to survive this change of state, and the
    // join that follows must leave it open.
    video.setState(
        {.activeCallID = call, .activeCallConversationID = bob().id, .offeredOnOtherDevice = true, .working = true});
    EXPECT_FALSE(other.joinEnabled());
    other.join(false, false);
    EXPECT_TRUE(other.showing()) << "inert while the call model works";
    video.setState({.activeCallID = call, .activeCallConversationID = bob().id, .offeredOnOtherDevice = true});
    EXPECT_TRUE(other.joinEnabled());
    other.join(false, false);
    EXPECT_FALSE(other.showing()) << "a choice closes the popover first";

    video.setState({});
    EXPECT_FALSE(other.shown());
    EXPECT_FALSE(other.showing());
}

TEST(OtherDeviceCallRow, TheRunningTimeReadsInMinutesAndSecondsThenHours)
{
    struct Case {
        qint64 seconds;
        const char* text;
    };
    // A negative time, as when the start lies slightly ahead of the local clock, reads as zero.
    // Minutes are not padded below an hour and are padded above it: 247 s is 4 × 60 + 7, so
    // "4:07", while 3723 s is 3600 + 2 × 60 + 3, so "1:02:03".
    const Case cases[] = {
        {-5, "0:00"},  {0, "0:00"},     {7, "0:07"},       {59, "0:59"},      {60, "1:00"},
        {247, "4:07"}, {3599, "59:59"}, {3600, "1:00:00"}, {3723, "1:02:03"}, {36000 + 61, "10:01:01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zelvo::OtherDeviceCallRowModel::durationText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

namespace {

// A camera counts as on through a video publication, its track named after the identity; with
// `camera` false the participant is in the room and publishes nothing.
zelvo::MediaParticipant withCamera(const QString& identity, bool camera = true)
{
    zelvo::MediaParticipant participant{.identity = identity, .metadata = {}, .publications = {}};
    if (camera)
        participant.publications.push_back(
            {.kind = zelvo::MediaTrackPublication::Kind::video, .track = identity + QStringLiteral("-v")});
    return participant;
}

} // namespace

// When the floating video opens with the room and when the banner holds the room unseen: the
// room's windows follow the room as the room's model has them follow it.
TEST_F(CallRowsTest, OutsideTheClassicModeTheRoomFloatsOnceAndTheBannerGivesItBack)
{
    enum class Step {
        callStarts,
        roomAppears,
        // A room where no camera is on yet, then Bob's coming on.
        darkRoomAppears,
        cameraComes,
        camerasChange,
        userCloses,
        roomGoes,
        showRoom,
        floatAgain,
        classicOff,
        callEnds,
    };
    // What must hold once the step is done: `open` for the floating window, `held` for the banner
    // keeping the room out of the main view. They differ after the user closes the window and in a
    // room with no picture yet, where the room is held but nothing floats.
    struct Expected {
        Step step;
        bool open;
        bool held;
    };
    struct Case {
        const char* name;
        bool classic;
        std::vector<Expected> steps;
    };
    using enum Step;
    // A close by the user lasts for the call, not for the room: after `roomGoes` and a second
    // `roomAppears` the banner holds the new room but the window stays shut. `showRoom` lasts as
    // long but also ends the holding, until `floatAgain`. The last case shows that a new call
    // forgets the earlier close.
    const std::vector<Case> cases{
        {"outside the classic mode the room floats", false, {{callStarts, false, false}, {roomAppears, true, true}}},
        {"the classic mode keeps it in its window", true, {{callStarts, false, false}, {roomAppears, false, false}}},
        {"closed by the user, it stays closed, a new room too",
         false,
         {{callStarts, false, false},
          {roomAppears, true, true},
          {userCloses, false, true},
          {camerasChange, false, true},
          {roomGoes, false, false},
          {roomAppears, false, true}}},
        {"the room gone, it goes; a new room of the call floats again",
         false,
         {{callStarts, false, false}, {roomAppears, true, true}, {roomGoes, false, false}, {roomAppears, true, true}}},
        {"« Afficher l’appel » takes the room back until it floats again",
         false,
         {{callStarts, false, false},
          {roomAppears, true, true},
          {showRoom, false, false},
          {camerasChange, false, false},
          {roomGoes, false, false},
          {roomAppears, false, false},
          {floatAgain, true, true}}},
        {"the first picture of the room floats it",
         false,
         {{callStarts, false, false}, {darkRoomAppears, false, true}, {cameraComes, true, true}}},
        {"« Afficher l’appel » before the first picture: none floats it later",
         false,
         {{callStarts, false, false},
          {darkRoomAppears, false, true},
          {showRoom, false, false},
          {cameraComes, false, false}}},
        {"out of the classic mode during the call",
         true,
         {{callStarts, false, false}, {roomAppears, false, false}, {classicOff, true, true}}},
        {"the next call floats again",
         false,
         {{callStarts, false, false},
          {roomAppears, true, true},
          {userCloses, false, true},
          {callEnds, false, false},
          {callStarts, false, false},
          {roomAppears, true, true}}},
    };
    for (const Case& c : cases) {
        // Windows and bar are built anew for each case, since they remember closes and choices.
        // The settings and screens come first because the windows keep using them, and the bar
        // comes last so that it is destroyed before the windows it was given.
        QTemporaryDir dir;
        parlume::SettingsStore settings(dir.filePath(QStringLiteral("settings.json")));
        parlume::testing::TableScreens screens;
        zelvo::CallRoomWindows windows(
            &settings,
            [](const zelvo::CallRoomSource& source) {
                zelvo::CallRoomTile tile;
                tile.key = source.id().text();
                return tile;
            },
            &screens);
        zelvo::CallCommunicationBarModel bar(video, *directory, [] {});
        bar.holdRoom(&windows);
        bar.setAllowsFloatingVideo(!c.classic);
        // `video` belongs to the fixture and outlives the case, so the call left by the previous
        // case is cleared here.
        video.setState({});
        zelvo::VideoCallModel::State state;
        zelvo::CallRoomState room;
        // The user's own camera is on by default; a room without any picture therefore has to
        // replace the local participant too, as `darkRoomAppears` does.
        room.local = withCamera(QStringLiteral("me"));
        int step = 0;
        for (const Expected& e : c.steps) {
            // The call's state goes first, then the visible cameras are worked out again from the
            // participants just changed, then the windows are told. A state without a room passes
            // null, and `appeared` tells a room just entered from a change inside one already
            // followed.
            const auto follow = [&](bool appeared) {
                video.setState(state);
                room.visibleCameras = zelvo::callroom::visibleCameras(room.local, room.remotes);
                windows.follow(state.room ? &room : nullptr, appeared);
            };
            switch (e.step) {
            case callStarts:
                // A new call id on each start is what makes the second call of the last case a
                // different call. The fresh state has no room, so the windows have nothing to
                // follow yet.
                state = {.activeCallID = QUuid::createUuid(), .activeCallConversationID = bob().id};
                video.setState(state);
                break;
            case roomAppears:
                // A new room id under the same call id: this is how a room that comes back within
                // one call is played.
                state.room = QUuid::createUuid();
                room.remotes = {withCamera(QStringLiteral("bob"))};
                follow(true);
                break;
            case darkRoomAppears:
                state.room = QUuid::createUuid();
                room.local = withCamera(QStringLiteral("me"), false);
                room.remotes = {withCamera(QStringLiteral("bob"), false)};
                follow(true);
                break;
            case cameraComes:
                // The same room with `appeared` false: the window must open because of the first
                // picture, not because a room arrived.
                room.remotes = {withCamera(QStringLiteral("bob"))};
                follow(false);
                break;
            case camerasChange:
                // Carol's camera joins a room already shown; this must not reopen a window the
                // user closed.
                room.remotes.push_back(withCamera(QStringLiteral("carol")));
                follow(false);
                break;
            case userCloses:
                windows.closeFloatingVideo();
                break;
            case roomGoes:
                // The room goes but the call id stays, which sets this step apart from `callEnds`.
                state.room.reset();
                follow(false);
                break;
            case showRoom:
                bar.showRoom();
                break;
            case floatAgain:
                windows.showFloatingVideo();
                break;
            case classicOff:
                // No `follow` comes after it, so the change of mode alone must float the room
                // already known to the windows.
                bar.setAllowsFloatingVideo(true);
                break;
            case callEnds:
                state = {};
                follow(false);
                break;
            }
            EXPECT_EQ(windows.floatingVideo()->isOpen(), e.open) << c.name << ", step " << step;
            EXPECT_EQ(bar.holdsRoom(), e.held) << c.name << ", step " << step;
            ++step;
        }
        // Cases that end with the window closed have no place to check. The right edge stands 16
        // inside the visible area: if that area ended at 1920, the frame would end at 1904.
        if (windows.floatingVideo()->isOpen())
            EXPECT_NEAR(windows.floatingVideo()->frame().right() + 16, screens.screens().front().visible.right(), 1e-6)
                << c.name << ": at the bottom right";
    }
}
