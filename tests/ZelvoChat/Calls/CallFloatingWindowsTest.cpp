// The floating video and the camera wall as the room drives them, on a table of screens: where
// the floating video opens, grows and shrinks, docks for « Meurtrières » and comes back; when the
// wall opens, on which screen, and that a wall the user closed stays closed; what « Mémoriser
// cette disposition » stores and « Oublier la disposition mémorisée » forgets; where « On ne
// t’entend plus » stands.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Calls/CallFloatingGeometry.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "ZelvoChat/Platform/CallDesktopScreens.h"
#include "support/RectExpectations.h"
#include "support/TableScreens.h"
#include "support/TaskRunner.h"

using namespace zelvo;

namespace {

using parlume::testing::drainEvents;
using parlume::testing::TableScreens;

// The track is named after the identity, so participants of one room get distinct tracks. Without
// a camera there is no publication at all.
MediaParticipant person(const QString& identity, bool camera = true)
{
    MediaParticipant participant{.identity = identity, .metadata = {}, .publications = {}};
    if (camera)
        participant.publications.push_back({.kind = MediaTrackPublication::Kind::video, .track = identity + "-v"});
    return participant;
}

// A room of this device and `remotes`, each with a camera, in `layout`.
CallRoomState room(std::vector<QString> remotes, CallVideoLayout layout = CallVideoLayout::automatic)
{
    CallRoomState state;
    state.local = person("me");
    for (const QString& remote : remotes)
        state.remotes.push_back(person(remote));
    // The visible cameras are computed once, from the participants as they are here. A test that
    // alters the participants afterwards has to set this list again itself.
    state.visibleCameras = callroom::visibleCameras(state.local, state.remotes);
    state.layout = layout;
    return state;
}

// One call's windows with their own settings file and screen table, so nothing remembered leaks
// between two instances. The member order matters: the windows keep pointers to the settings and
// the screens, so they are declared after both and destroyed before them, and the directory
// outlives the store that writes into it.
struct Windows {
    // The room as it is now; the first call brings it.
    void follow(const CallRoomState& state)
    {
        // As the workspace's call banner would have it: the room opens the floating video.
        windows.setOpensWithRoom(opens);
        // The second argument tells a room that has just begun from an update of the current one.
        // A test that starts another call on the same instance must set the flag back to true.
        windows.follow(&state, first);
        first = false;
    }
    CallPictureInPicture& floating() { return *windows.floatingVideo(); }
    FixedCameraWall& wall() { return *windows.cameraWall(); }

    QTemporaryDir dir;
    parlume::SettingsStore settings{dir.filePath("settings.json")};
    TableScreens screens;
    // The tile carries nothing but its source's key, enough to tell tiles apart without any video.
    CallRoomWindows windows{&settings,
                            [](const CallRoomSource& source) {
                                CallRoomTile tile;
                                tile.key = source.id().text();
                                return tile;
                            },
                            &screens};
    bool first = true;
    bool opens = true;
};

void expectRect(const QRectF& actual, const QRectF& expected, const char* what)
{
    parlume::testing::expectRectNear(actual, expected, 0.05, what);
}

} // namespace

TEST(CallFloatingWindowsTest, TheFloatingVideoOpensWithTheRoomAndGrowsAndShrinks)
{
    Windows w;
    w.follow(room({"bob"}));
    ASSERT_TRUE(w.floating().isOpen()) << "without a call window of its own the call floats";
    expectRect(w.floating().frame(), {991.95, 615.97, 432.05, 243.03}, "a twelfth of the screen at the bottom right");
    // This device's own camera counts beside Bob's.
    EXPECT_EQ(w.windows.cameras().size(), 2);

    w.floating().toggleExpanded();
    EXPECT_TRUE(w.floating().expanded());
    EXPECT_TRUE(w.floating().animates());
    expectRect(w.floating().frame(), {16, 67, 1408, 792}, "the widest 16:9 inside the margins");
    // Plays the user dragging and resizing the panel while it is large. The frame belongs to the
    // large state alone: shrinking still finds the small one, and growing again finds this one.
    w.floating().panelMoved(100, 50, 1000, 562.5);
    w.floating().toggleExpanded();
    expectRect(w.floating().frame(), {991.95, 615.97, 432.05, 243.03}, "back to the small frame it had");
    w.floating().toggleExpanded();
    expectRect(w.floating().frame(), {100, 50, 1000, 562.5}, "back to the large frame the user gave it");

    w.screens.setReduceMotion(true);
    w.floating().toggleExpanded();
    EXPECT_FALSE(w.floating().animates()) << "reduced motion: no animation";

    // Closing by hand holds against later room updates, even one that brings another person. An
    // explicit request opens the video again, at the default place rather than the last one.
    w.windows.closeFloatingVideo();
    EXPECT_FALSE(w.floating().isOpen());
    w.follow(room({"bob", "carol"}));
    EXPECT_FALSE(w.floating().isOpen()) << "closed by the user, it stays closed";
    w.windows.showFloatingVideo();
    expectRect(w.floating().frame(), {991.95, 615.97, 432.05, 243.03}, "opened again afresh");
}

TEST(CallFloatingWindowsTest, AClassicCallWindowKeepsTheCallOutOfTheFloatingVideo)
{
    Windows asked;
    asked.opens = false;
    asked.follow(room({"bob"}));
    EXPECT_FALSE(asked.floating().isOpen()) << "unless the room opens it, it opens when asked";
    asked.windows.showFloatingVideo();
    EXPECT_TRUE(asked.floating().isOpen());

    // The helper gives this device a camera, so both the participant and the list of visible
    // cameras are replaced to get a room without any picture.
    CallRoomState alone = room({});
    alone.local = person("me", false);
    alone.visibleCameras = {};
    Windows nothing;
    nothing.follow(alone);
    EXPECT_FALSE(nothing.floating().isOpen()) << "nothing to show yet";
    CallRoomState later = room({"bob"});
    nothing.follow(later);
    EXPECT_TRUE(nothing.floating().isOpen()) << "opens once the room has a picture";
    // The video closes here because its last picture went, not because the user closed it, yet the
    // return of a camera does not bring it back.
    nothing.follow(alone);
    EXPECT_FALSE(nothing.floating().isOpen()) << "its source gone, the floating video closes";
    nothing.follow(later);
    EXPECT_FALSE(nothing.floating().isOpen()) << "and does not come back by itself";
}

TEST(CallFloatingWindowsTest, MeurtrieresDocksAPortraitStripAtTheTopRight)
{
    Windows w;
    w.follow(room({"bob"}));
    // Kept for the exact comparison at the end: docking must not overwrite the floating frame.
    const QRectF before = w.floating().frame();
    w.follow(room({"bob"}, CallVideoLayout::right));
    ASSERT_TRUE(w.floating().docked());
    // The right edge keeps 8 free, 1440 - 196 - 8 = 1236, and the height is the same 672.22 as on
    // a smaller screen because the tile width has already reached 184.
    expectRect(w.floating().frame(), {1236, 8, 196, 672.22}, "two 9:16 cameras of 184 at the top right");
    EXPECT_FALSE(w.floating().canExpand()) << "cameras only: nothing to expand";
    // The request itself must be ignored when nothing can be expanded, not merely left out of the
    // interface.
    w.floating().toggleExpanded();
    EXPECT_FALSE(w.floating().expanded());

    CallRoomState shared = room({"bob"}, CallVideoLayout::right);
    // The last field marks a screen as the user's own. False makes it a remote share, which is
    // what gives the strip something to expand.
    shared.screens.push_back({"bob", QStringLiteral("bob"), QStringLiteral("bob-screen"), false});
    w.follow(shared);
    EXPECT_TRUE(w.windows.showsShare());
    EXPECT_TRUE(w.floating().canExpand());
    // Taken with the share present, so shrinking back is compared with the strip that includes it.
    const QRectF strip = w.floating().frame();
    w.floating().toggleExpanded();
    EXPECT_TRUE(w.floating().expanded());
    EXPECT_NEAR(w.floating().frame().top(), 0, 1e-9) << "the full-height frame stands at the screen's top";
    EXPECT_NEAR(w.floating().frame().right(), 1440, 1e-9);
    w.floating().toggleExpanded();
    EXPECT_EQ(w.floating().frame(), strip);
    // The share's real size arrives after the strip is laid out and triggers a new layout at once,
    // without another room update.
    w.windows.shareSizeKnown(1000, 1000);
    EXPECT_LT(w.floating().frame().width(), strip.width()) << "a square share narrows the strip";
    // The floor drops with the strip. A fixed minimum of 176 would push a narrower strip wider
    // than its layout allows.
    EXPECT_EQ(w.floating().minimumWidth(), std::min(w.floating().frame().width(), 176.0))
        << "a strip narrower than the usual minimum keeps its width";

    w.follow(room({"bob"}));
    EXPECT_FALSE(w.floating().docked());
    EXPECT_EQ(w.floating().frame(), before) << "undocked, it goes back where it stood";
    EXPECT_EQ(w.floating().minimumWidth(), 176);
    EXPECT_EQ(w.floating().minimumHeight(), 90);
}

TEST(CallFloatingWindowsTest, AShareBesideTheCamerasUsesItsOwnSmallFrameAndNudgesThePanel)
{
    Windows w;
    w.follow(room({"bob"}));
    // The spy is attached once the room is already followed, so the counts below start with the
    // first share.
    QSignalSpy nudges(&w.floating(), &CallPictureInPicture::shareNudge);
    CallRoomState shared = room({"bob"});
    shared.screens.push_back({"bob", QStringLiteral("bob"), QStringLiteral("bob-screen"), false});
    w.follow(shared);
    EXPECT_TRUE(w.floating().sharing());
    expectRect(w.floating().frame(), {1049.83, 648.53, 374.17, 210.47}, "a sixteenth beside a share");
    // The signal's argument is true when a share begins and false when it ends. It follows changes
    // and not updates, so the same room followed twice adds nothing.
    ASSERT_EQ(nudges.size(), 1);
    EXPECT_TRUE(nudges.at(0).at(0).toBool());
    w.follow(shared);
    EXPECT_EQ(nudges.size(), 1) << "the same share is announced once";

    CallRoomState own = room({"bob"});
    // The user's own screen is no share to display, so passing from Bob's screen to this one
    // counts as the end of a share: the frame goes back and the second nudge says false.
    own.screens.push_back({"local", QStringLiteral("me"), QStringLiteral("my-screen"), true});
    w.follow(own);
    EXPECT_FALSE(w.windows.showsShare()) << "never the user's own shared screen";
    expectRect(w.floating().frame(), {991.95, 615.97, 432.05, 243.03}, "back to the cameras' small frame");
    ASSERT_EQ(nudges.size(), 2);
    EXPECT_FALSE(nudges.at(1).at(0).toBool());

    w.screens.setReduceMotion(true);
    // Bob's share begins anew, which would have given a third nudge had motion not been reduced.
    w.follow(shared);
    EXPECT_EQ(nudges.size(), 2) << "no nudge under reduced motion";
}

TEST(CallFloatingWindowsTest, TheStackedLayoutStacksCamerasButNotInAOneToOneCall)
{
    struct Case {
        const char* what;
        std::vector<QString> remotes;
        bool stacks;
    };
    const Case cases[] = {{"one to one", {"bob"}, false}, {"three people", {"bob", "carol"}, true}};
    for (const Case& c : cases) {
        Windows w;
        // The room first opens in the automatic layout, so the stacked one is applied to a video
        // that is already open and has to change its shape.
        w.follow(room(c.remotes));
        w.follow(room(c.remotes, CallVideoLayout::stacked));
        EXPECT_EQ(w.floating().content().verticalStack, c.stacks) << c.what;
        // A column of cameras is taller than wide and the usual 16:9 frame is not, so the
        // comparison shows that the frame followed the content.
        EXPECT_EQ(w.floating().frame().width() < w.floating().frame().height(), c.stacks) << c.what;
    }
}

TEST(CallFloatingWindowsTest, TheCameraWallOpensForTheFixedScreenOnTheChosenScreen)
{
    Windows w;
    w.follow(room({"bob", "carol"}));
    w.follow(room({"bob", "carol"}, CallVideoLayout::fixedScreen));
    // The layout alone does not open the wall; it also needs to know which screen to use.
    EXPECT_FALSE(w.wall().isOpen()) << "no chosen screen and nothing remembered";

    // The room is not followed again after this line: the change of setting is itself enough to
    // open the wall.
    w.settings.setValue(CallRoomWindows::fixedDisplayKey, QStringLiteral("Acme/W27/HDMI-2"));
    ASSERT_TRUE(w.wall().isOpen()) << "choosing the screen opens it";
    EXPECT_EQ(w.wall().frame(), QRectF(1440, 0, 1000, 800)) << "filling the chosen screen";
    EXPECT_EQ(w.wall().tiles().size(), 3);
    // With gaps of 8, three tiles in 1000 x 600 are 328.3 wide in one column, 496 in two and 328
    // in three, so two columns win and one place stays empty.
    const CameraWallLayout grid = w.wall().gridIn(1000, 600);
    EXPECT_EQ(grid.columns, 2);
    EXPECT_EQ(grid.rows, 2);

    w.wall().closedByUser();
    EXPECT_FALSE(w.wall().isOpen());
    w.follow(room({"bob"}, CallVideoLayout::fixedScreen));
    // Changing the table notifies nobody, so the signal is emitted by hand after it, here and in
    // the later tests.
    w.screens.list.push_back({"Acme/W27/DP-3", {2440, 0, 800, 600}});
    Q_EMIT w.screens.screensChanged();
    EXPECT_FALSE(w.wall().isOpen()) << "closed by the user, cameras and screens do not reopen it";

    // Leaving the layout and coming back does not lift the dismissal.
    w.follow(room({"bob"}));
    w.follow(room({"bob"}, CallVideoLayout::fixedScreen));
    EXPECT_FALSE(w.wall().isOpen()) << "dismissed for the rest of the call";
    // A null room ends the call and clears the dismissal. The flag set next makes the following
    // room count as a new call.
    w.windows.follow(nullptr, false);
    w.first = true;
    w.follow(room({"bob"}, CallVideoLayout::fixedScreen));
    EXPECT_TRUE(w.wall().isOpen()) << "the next call opens it again";
    w.follow(room({"bob"}));
    EXPECT_FALSE(w.wall().isOpen()) << "another layout closes it";

    Windows noScreen;
    // The name matches no entry of the table. The wall stays closed rather than falling back on
    // another screen.
    noScreen.settings.setValue(CallRoomWindows::fixedDisplayKey, QStringLiteral("Acme/W27/gone"));
    noScreen.follow(room({"bob"}, CallVideoLayout::fixedScreen));
    EXPECT_FALSE(noScreen.wall().isOpen()) << "a chosen screen not connected";
}

TEST(CallFloatingWindowsTest, RememberedPlacesComeBackAndAreForgotten)
{
    Windows w;
    w.follow(room({"bob"}));
    EXPECT_FALSE(w.windows.remembersArrangement());
    // The small frame is moved onto the second screen, which spans 1440 to 2440.
    w.floating().panelMoved(1740, 400, 500, 281.25);
    // Growing and shrinking once gives the video a large frame as well, while leaving it small, so
    // the stored flag must be false.
    w.floating().toggleExpanded();
    w.floating().toggleExpanded();
    w.windows.rememberArrangement();
    EXPECT_TRUE(w.windows.remembersArrangement());
    EXPECT_FALSE(w.settings.contains(RememberedCallWindows::settingsKey)) << "no wall, no share: left untouched";
    const std::optional<FloatingVideoArrangement> stored = FloatingVideoArrangement::load(w.settings);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->video.display, QStringLiteral("Acme/W27/HDMI-2"));
    EXPECT_EQ(stored->expanded, false);

    Windows next;
    // Stored before the room is followed, because the frame is read when the video opens.
    next.settings.setValue(FloatingVideoArrangement::settingsKey, stored->toJson());
    next.follow(room({"bob"}));
    // The place is kept as fractions of the screen: (1740 - 1440) / 1000 = 0.3 and 400 / 800 = 0.5
    // lead back to the same point on an identical table.
    expectRect(next.floating().frame(), {1740, 400, 500, 281.25}, "the next call floats where it was remembered");
    // Removing the remembered screen does not touch the stored place. The default frame shows up
    // when the video opens again and does not find that screen.
    next.screens.list.pop_back();
    next.windows.closeFloatingVideo();
    next.windows.showFloatingVideo();
    expectRect(next.floating().frame(), {991.95, 615.97, 432.05, 243.03}, "its screen gone: the default frame");

    // Without the flag, a panel of 70 % of the screen's width or height reads as expanded.
    struct Size {
        const char* what;
        QSizeF fractions;
        bool expanded;
    };
    // One direction at 0.7 is enough and the bound is included; 0.69 in both is not expanded.
    const Size sizes[] = {
        {"75 % of the width", {0.75, 0.3}, true},
        {"70 % of the width", {0.7, 0.3}, true},
        {"70 % of the height", {0.3, 0.7}, true},
        {"69 % of the width, 69 % of the height", {0.69, 0.69}, false},
    };
    for (const Size& size : sizes) {
        Windows wide;
        wide.settings.setValue(
            FloatingVideoArrangement::settingsKey,
            FloatingVideoArrangement{{"Acme/W27/1234", {QPointF(0.1, 0.1), size.fractions}}, std::nullopt}.toJson());
        wide.follow(room({"bob"}));
        EXPECT_EQ(wide.floating().expanded(), size.expanded) << size.what;
    }

    // The wall stands: it is remembered, and the floating video is not.
    w.settings.setValue(CallRoomWindows::fixedDisplayKey, QStringLiteral("Acme/W27/HDMI-2"));
    w.follow(room({"bob"}, CallVideoLayout::fixedScreen));
    ASSERT_TRUE(w.wall().isOpen());
    // Relative to the second screen this is (1540 - 1440) / 1000 = 0.1 and 80 / 800 = 0.1, with
    // half the width and half the height, the fractions expected below.
    w.wall().windowMoved(1540, 80, 500, 400, false);
    // A marker in place of a real arrangement: if remembering wrote the floating video too, these
    // bytes would be replaced.
    w.settings.setValue(FloatingVideoArrangement::settingsKey, QByteArray("kept"));
    w.windows.rememberArrangement();
    const std::optional<RememberedCallWindows> walls = RememberedCallWindows::load(w.settings);
    ASSERT_TRUE(walls && walls->cameras);
    EXPECT_EQ(walls->cameras->display, QStringLiteral("Acme/W27/HDMI-2"));
    EXPECT_EQ(walls->cameras->frame, QRectF(0.1, 0.1, 0.5, 0.5));
    EXPECT_EQ(w.settings.value(FloatingVideoArrangement::settingsKey, QByteArray()), QByteArray("kept"));

    // A remembered wall wins over the chosen screen in the next call.
    Windows again;
    // The chosen screen and the remembered one differ on purpose. A wall on the first screen would
    // mean that the choice had won.
    again.settings.setValue(CallRoomWindows::fixedDisplayKey, QStringLiteral("Acme/W27/1234"));
    again.settings.setValue(RememberedCallWindows::settingsKey, walls->toJson());
    again.follow(room({"bob"}, CallVideoLayout::fixedScreen));
    ASSERT_TRUE(again.wall().isOpen());
    EXPECT_EQ(again.wall().frame(), QRectF(1540, 80, 500, 400));

    // By now both a floating arrangement and a wall are stored, and one call has to forget the
    // two.
    w.windows.forgetArrangement();
    EXPECT_FALSE(w.windows.remembersArrangement());
    EXPECT_FALSE(RememberedCallWindows::load(w.settings));
}

TEST(CallFloatingWindowsTest, TheMicrophoneAlertStandsAtTheTopOfTheScreenUnderThePointer)
{
    struct Case {
        const char* what;
        std::optional<QPointF> pointer;
        QPointF topCentre;
    };
    // The notice is centred on the screen's visible part, 24 below its top: 1440 + 1000 / 2 = 1940
    // on the second screen, 1440 / 2 = 720 on the first.
    const Case cases[] = {
        {"on the second screen", QPointF(2000, 700), {1940, 24}},
        {"on the first screen", QPointF(10, 10), {720, 24}},
        {"outside every screen: the active one", QPointF(-50, 3000), {720, 24}},
        {"the platform does not tell: the active one", std::nullopt, {720, 24}},
    };
    for (const Case& c : cases) {
        Windows w;
        CallAudioInterruptionPanel& alert = *w.windows.microphoneAlert();
        // The pointer is set before the alert is shown, since the screen is chosen at that moment.
        w.screens.pointer = c.pointer;
        alert.update(true);
        EXPECT_TRUE(alert.showing()) << c.what;
        EXPECT_EQ(alert.topCentre(), c.topCentre) << c.what;
    }

    Windows w;
    CallAudioInterruptionPanel& alert = *w.windows.microphoneAlert();
    EXPECT_TRUE(alert.floats());
    w.screens.pointer = QPointF(2000, 700);
    alert.update(true);
    w.screens.pointer = QPointF(10, 10);
    // A repeated request while the notice is up is no new showing: it neither moves to the pointer
    // nor raises the count.
    alert.update(true);
    EXPECT_EQ(alert.topCentre(), QPointF(1940, 24)) << "shown again while shown, it stays where it stands";
    EXPECT_EQ(alert.shownCount(), 1);
    alert.update(false);
    EXPECT_FALSE(alert.showing());
    alert.update(true);
    EXPECT_EQ(alert.topCentre(), QPointF(720, 24)) << "hidden and shown again, a fresh notice under the pointer";
    EXPECT_EQ(alert.shownCount(), 2);

    // The screens change while it shows: it follows its screen, and leaves one that went.
    w.screens.pointer = QPointF(2000, 700);
    // Hidden and shown again to put the notice on the second screen, which makes this the third
    // showing counted further down.
    alert.update(false);
    alert.update(true);
    ASSERT_EQ(alert.topCentre(), QPointF(1940, 24));
    QSignalSpy moves(&alert, &CallAudioInterruptionPanel::changed);
    // The first screen's top moves to 30. The notice stands on the other screen, so nothing is
    // signalled yet, but the new top counts once the notice comes here.
    w.screens.list[0].visible = QRectF(0, 30, 1440, 845);
    Q_EMIT w.screens.screensChanged();
    EXPECT_EQ(moves.size(), 0) << "another screen's change leaves it where it stands";
    // The new centre is 1440 + 1200 / 2 = 2040, and the top 40 + 24 = 64.
    w.screens.list[1].visible = QRectF(1440, 40, 1200, 760);
    Q_EMIT w.screens.screensChanged();
    EXPECT_EQ(alert.topCentre(), QPointF(2040, 64)) << "its screen grew under a panel";
    // With its screen gone the notice looks for the pointer again, now on the first screen, whose
    // top was moved to 30: 30 + 24 = 54.
    w.screens.list.pop_back();
    w.screens.pointer = QPointF(100, 400);
    Q_EMIT w.screens.screensChanged();
    EXPECT_EQ(alert.topCentre(), QPointF(720, 54)) << "its screen went: under the pointer again";
    EXPECT_EQ(moves.size(), 2);
    EXPECT_EQ(alert.shownCount(), 3) << "moved, not shown anew";
    // Hiding is itself a change and accounts for the third signal. The screen change after it must
    // add none.
    alert.update(false);
    Q_EMIT w.screens.screensChanged();
    EXPECT_EQ(moves.size(), 3) << "hidden, it follows nothing";

    Windows wayland;
    // Where the platform does not let windows be placed, the alert gives up floating altogether.
    wayland.screens.places = false;
    EXPECT_FALSE(wayland.windows.microphoneAlert()->floats()) << "the notice then stands in the call window";
}

// A share that starts puffs around the floating video for half a second: a newer share replaces
// the puff (only the newest timer clears it), closing clears it at once, reduced motion shows none.
TEST(CallFloatingWindowsTest, AShareStartPuffsForHalfASecond)
{
    using namespace std::chrono_literals;
    TableScreens screens;
    parlume::ManualClock clock;
    // The panel keeps the screens and the clock by reference or pointer, so both are declared
    // before it and outlive it.
    CallPictureInPicture floating(screens, nullptr, nullptr, nullptr, &clock);
    floating.show({}, false);
    floating.announceRemoteShare(QStringLiteral("bob-screen"));
    EXPECT_TRUE(floating.smokeShown());
    // Time moves when the clock is advanced, and draining the events lets an expired timer take
    // effect. One millisecond short of the half second, the puff is still there.
    clock.advance(499ms);
    drainEvents();
    EXPECT_TRUE(floating.smokeShown());
    clock.advance(1ms);
    drainEvents();
    EXPECT_FALSE(floating.smokeShown());

    floating.announceRemoteShare(std::nullopt);
    EXPECT_FALSE(floating.smokeShown()) << "a share that ends gives no puff";
    floating.announceRemoteShare(QStringLiteral("bob-screen"));
    clock.advance(300ms);
    drainEvents();
    floating.announceRemoteShare(QStringLiteral("carol-screen"));
    // 600 ms after the first share its timer has run out, but the second puff is 300 ms old and
    // must survive it. The next 200 ms complete its own half second.
    clock.advance(300ms);
    drainEvents();
    EXPECT_TRUE(floating.smokeShown()) << "the first timer was the replaced puff's";
    clock.advance(200ms);
    drainEvents();
    EXPECT_FALSE(floating.smokeShown());

    floating.announceRemoteShare(QStringLiteral("bob-screen"));
    floating.close();
    EXPECT_FALSE(floating.smokeShown()) << "closed: gone at once";
    // Runs past the end of the closed puff's timer, to show that its expiry brings nothing back.
    clock.advance(500ms);
    drainEvents();
    EXPECT_FALSE(floating.smokeShown());

    screens.setReduceMotion(true);
    // The panel was closed above, so it is shown again first. Otherwise the missing puff could be
    // put down to the closed panel and not to reduced motion.
    floating.show({}, false);
    floating.announceRemoteShare(QStringLiteral("carol-screen"));
    EXPECT_FALSE(floating.smokeShown()) << "reduced motion";
}
