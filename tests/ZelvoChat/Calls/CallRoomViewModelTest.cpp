// The call room's model over a call between two devices on the loopback relay, their rooms in the
// in-process media room: what the stage, the strip and the mosaic hold as cameras come and go,
// the user's choices of a source, of the focus and of the layout, the older layout settings
// carried over when a room appears, and a new room starting its view state afresh.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWheelEvent>

#include <algorithm>

#include "ZelvoChat/Calls/CallCameraPreviewModel.h"
#include "ZelvoChat/Calls/CallFloatingGeometry.h"
#include "ZelvoChat/Calls/CallOwnMedia.h"
#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "ZelvoChat/Calls/CallScreenPointer.h"
#include "ZelvoChat/Calls/FloatingCallChromeModel.h"
#include "ZelvoChat/Calls/FloatingPortraitVideo.h"
#include "ZelvoChat/Calls/ScreenResolutionSubscription.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/Platform/linux/DesktopCallScreens.h"
#include "support/CallPeople.h"
#include "support/CallRoomWindow.h"
#include "support/QmlWindow.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"
#include "support/RectExpectations.h"
#include "support/TableScreens.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::CallRoomScene;
using zelvo::CallRoomViewModel;

namespace {

// A call of Alice's with her camera, Bob answering with his; Alice's room as her view draws it.
struct RoomOfAlice {
    // The members below are built before this body runs, so Alice's view model already exists when
    // the body starts, but no call has been placed yet. The body returns with the call answered
    // and both pictures showing, so a case can read the scene straight away.
    explicit RoomOfAlice(std::function<void(SettingsStore&)> before = {})
    {
        // Settings go in here, ahead of the call, so that they are already stored when the room
        // appears. An empty function would throw if called, hence the check for cases that pass
        // nothing.
        if (before) before(c.a.installation.store);
        // Order matters: Alice places the call, Bob polls before he can answer it, and Alice polls
        // again after his answer. The two waits then cover the rooms, which are joined through the
        // event loop rather than within these calls.
        c.place(true);
        c.b.poll();
        runTask(c.b.model.session().answerCall(true));
        c.a.poll();
        EXPECT_TRUE(processEventsUntil([&] { return c.a.model.context().room && !c.a.model.context().connecting; }));
        // Both sides in the room and both cameras in Alice's strip before a case reads them: on a
        // loaded machine Bob's picture reached Alice's stage before his own room was his, or hers
        // was in her strip.
        EXPECT_TRUE(processEventsUntil([&] { return c.b.model.context().room && !c.b.model.context().connecting; }));
        // A room that is there and no longer connecting does not yet mean that a picture has come.
        // Waiting on the stage's picture separately keeps a case from reading a tile that has a
        // source but shows nothing.
        EXPECT_TRUE(processEventsUntil([&] { return room.scene().stage.showsVideo; })) << "Bob on the stage";
        // The scene is read afresh on each pass of the wait, because the tiles change as cameras
        // arrive. A local tile without video does not count: later cases expect to find Alice's
        // picture in the strip, not just her entry.
        EXPECT_TRUE(processEventsUntil([&] {
            for (const zelvo::CallRoomTile& tile : scene().stripTiles) {
                if (tile.isLocal && tile.showsVideo) return true;
            }
            return false;
        })) << "Alice's own camera in the strip";
    }
    const CallRoomScene& scene() const { return room.scene(); }
    // The floating video's own QML, over this room's call.
    QmlWindow floatingPanel(QQmlEngine& engine)
    {
        // The QML receives a pointer to this object's view model, so the window must go before the
        // room does. Callers keep to this by declaring the room first, then the engine, then the
        // window, which C++ destroys in reverse order.
        return loadQmlWindow(engine, "import ZelvoChat\nFloatingCallVideo {}", {{"call", QVariant::fromValue(&shell)}});
    }
    // Labels keep the order of the strip's tiles, so comparing this list checks both which cameras
    // are there and where they stand.
    QStringList strip() const
    {
        QStringList labels;
        for (const zelvo::CallRoomTile& tile : scene().stripTiles)
            labels << tile.label;
        return labels;
    }
    // Looks a tile's key up by the label the user sees, since choose() takes keys. The first match
    // wins, and a label that is not in the strip gives an empty key.
    QString keyOf(const QString& label) const
    {
        for (const zelvo::CallRoomTile& tile : scene().stripTiles) {
            if (tile.label == label) return tile.key;
        }
        return {};
    }

    // Declaration order is part of the design: both view models hold on to the people's models and
    // stores, so the people are built first and destroyed last.
    CallPeople c;
    // Alice's view model is given her installation's clock, so a case can move her timings by
    // advancing that clock instead of sleeping.
    zelvo::VideoCallViewModel shell{c.a.model, &c.a.installation.store, nullptr, {}, &c.a.installation.clock};
    // A reference into the view model above, not a second room. It must be declared after the view
    // model it reads from, and it is valid for as long as that one lives.
    CallRoomViewModel& room = *shell.room();
    // Bob's side is given no clock here. The case that times something on his side builds another
    // view model for him with his installation's clock.
    zelvo::VideoCallViewModel bobsShell{c.b.model, &c.b.installation.store};
};

} // namespace

// One call is walked through all the layout choices in turn, so each block starts from the state
// the previous one left. Moving or removing a block changes what the following ones begin with.
TEST(CallRoomViewModel, TheStripPicksTheStageTheFocusFillsItAndTheMosaicShowsEveryCamera)
{
    RoomOfAlice alice;
    EXPECT_TRUE(alice.scene().hasStage);
    EXPECT_FALSE(alice.scene().stage.isLocal) << "the other's camera before the own";
    // Bob's camera is first and Alice's second. The check by index further down relies on this
    // order.
    EXPECT_EQ(alice.strip(), (QStringList{QStringLiteral("Caméra de Bob"), QStringLiteral("Ta caméra")}));
    EXPECT_TRUE(alice.scene().showsAutomaticChoice);
    EXPECT_TRUE(alice.scene().automaticChosen);
    EXPECT_FALSE(alice.scene().stageFillsBox) << "a lone picture keeps 16:9";
    // In a box of 1000 by 400 the height is the limit: 400 × 16 / 9 = 711.1 wide. Taking the full
    // width instead would need a height of 562.5, more than the box has.
    EXPECT_NEAR(alice.room.stageBoxSize(1000, 400).width(), 711.1, 0.05);

    // The user's choice wins over the automatic one: the stage turns to Alice's own camera, the
    // automatic choice is no longer marked, and her thumbnail is highlighted.
    alice.room.choose(alice.keyOf(QStringLiteral("Ta caméra")));
    EXPECT_TRUE(alice.scene().stage.isLocal);
    EXPECT_FALSE(alice.scene().automaticChosen);
    EXPECT_TRUE(alice.scene().stripTiles[1].highlighted);
    // An unknown key is ignored and does not clear the selection. Were it treated as no choice,
    // the stage would return to Bob's camera and the next check would fail.
    alice.room.choose(QStringLiteral("camera:nobody"));
    EXPECT_TRUE(alice.scene().stage.isLocal) << "a source not in the room is not chosen";
    alice.room.chooseAutomatically();
    EXPECT_FALSE(alice.scene().stage.isLocal);

    ASSERT_TRUE(alice.scene().showsFullScreenToggle);
    EXPECT_EQ(alice.scene().fullScreenTitle, QStringLiteral("Plein écran"));
    // The focus hides the strip and turns the button's title into the way out. The second toggle
    // must bring both back, since the same button serves both directions.
    alice.room.toggleFocus();
    EXPECT_TRUE(alice.scene().focused);
    EXPECT_EQ(alice.scene().fullScreenTitle, QStringLiteral("Quitter le plein écran"));
    EXPECT_FALSE(alice.scene().showsStrip);
    alice.room.toggleFocus();
    EXPECT_FALSE(alice.scene().focused);
    EXPECT_TRUE(alice.scene().showsStrip);

    // A layout chosen while focused leaves the focus and the selection first.
    alice.room.choose(alice.keyOf(QStringLiteral("Ta caméra")));
    // Both a selection and a focus are in place before the mosaic is chosen, so the checks that
    // follow show that the layout change clears the two of them, not just one.
    alice.room.toggleFocus();
    alice.room.setLayout(static_cast<int>(zelvo::CallVideoLayout::mosaic));
    EXPECT_FALSE(alice.scene().focused);
    EXPECT_TRUE(alice.scene().automaticChosen);
    // The layout is stored by name, not by the number passed to setLayout, so the stored names
    // must stay stable for a saved choice to be recognised.
    EXPECT_EQ(alice.c.a.installation.store.value(CallRoomViewModel::layoutKey, QString()), QStringLiteral("mosaic"));
    EXPECT_TRUE(alice.scene().showsMosaic);
    // Two cameras give two tiles in two columns. In the mosaic no source is picked out, so the
    // automatic choice is not offered and no thumbnail is highlighted.
    EXPECT_EQ(alice.scene().mosaicTiles.size(), 2);
    EXPECT_EQ(alice.scene().mosaicColumns, 2);
    EXPECT_TRUE(alice.scene().stageFillsBox);
    EXPECT_FALSE(alice.scene().showsAutomaticChoice);
    for (const zelvo::CallRoomTile& tile : alice.scene().stripTiles)
        EXPECT_FALSE(tile.highlighted);
    // Finds the entry marked as chosen. The assertion after it must come before the title is read,
    // because without a match the iterator is the end of the list and may not be dereferenced.
    const auto chosen = std::find_if(alice.scene().layoutChoices.begin(), alice.scene().layoutChoices.end(),
                                     [](const zelvo::CallLayoutChoice& choice) { return choice.chosen; });
    ASSERT_NE(chosen, alice.scene().layoutChoices.end());
    EXPECT_EQ(chosen->title, QStringLiteral("Spliff screen"));
    // Each row joins title and symbol with one space, so a single comparison covers texts,
    // symbols, order and number of choices. The first row therefore reads as title "Full" with
    // symbol "square"; an empty symbol would have left a space at the end.
    QStringList rows;
    for (const zelvo::CallLayoutChoice& choice : alice.scene().layoutChoices)
        rows << choice.title + QLatin1Char(' ') + choice.symbol;
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Full square"), QStringLiteral("Spliff screen square-grid-2x2"),
                                 QStringLiteral("Empilement rectangle-split-1x2"),
                                 QStringLiteral("Meurtrières sidebar-right")}))
        << "the fixed screen is not offered";

    // A thumbnail chosen in the mosaic goes back to the automatic layout, on that source.
    alice.room.choose(alice.keyOf(QStringLiteral("Ta caméra")));
    // The store is read as well as the scene, because picking a thumbnail changes the saved layout
    // too: the next call would start in the automatic layout, not in the mosaic.
    EXPECT_EQ(alice.c.a.installation.store.value(CallRoomViewModel::layoutKey, QString()), QStringLiteral("automatic"));
    EXPECT_FALSE(alice.scene().showsMosaic);
    EXPECT_TRUE(alice.scene().stage.isLocal);

    // The selection still points at Alice's own camera from the step before. Leaving that camera
    // out must drop the selection with it, otherwise the stage would go on showing a source that
    // is missing from the strip.
    alice.room.setIncludesOwnCamera(false);
    EXPECT_EQ(alice.strip(), (QStringList{QStringLiteral("Caméra de Bob")}));
    EXPECT_FALSE(alice.scene().stage.isLocal) << "the selection left with the own camera";
    EXPECT_TRUE(alice.scene().automaticChosen);
}

// Bob's camera goes first and Alice's second, so the case passes through both states: one camera
// left to take over the stage, then none at all.
TEST(CallRoomViewModel, ACameraTurnedOffIsCountedAndTakesTheSelectionAndTheFocusWithIt)
{
    RoomOfAlice alice;
    // Bob's camera is chosen by hand although the stage shows it already. Without that the
    // automatic choice would be in force from the start, and its return later would prove nothing.
    alice.room.choose(alice.keyOf(QStringLiteral("Caméra de Bob")));
    alice.room.toggleFocus();
    ASSERT_TRUE(alice.scene().focused);

    // The in-process room tells no one of a camera switched: Alice's room reports it as the
    // media server's does, until her room holds Bob's muted camera (it comes from his side, on a
    // loaded machine after his capture said so).
    alice.bobsShell.ownMedia()->toggleCamera();
    ASSERT_TRUE(processEventsUntil([&] { return !alice.c.b.model.capture().cameraEnabled(); }));
    // The signal is sent on each pass of the wait, not once before it. A single one sent before
    // the muted state has reached Alice's room would make the model read the old state, and
    // nothing would prompt it to look again.
    ASSERT_TRUE(processEventsUntil([&] {
        Q_EMIT alice.c.a.model.context().room->participantsChanged();
        return alice.scene().hiddenCameraCount == 1;
    }));
    EXPECT_EQ(alice.scene().cameraOffText, QStringLiteral("+1"));
    EXPECT_EQ(alice.scene().cameraOffDescription, QStringLiteral("1 sans caméra · Voir les participants"));
    // The source that had the stage and the focus is gone, so the focus ends, the choice is
    // automatic again and the stage falls to the one camera left, Alice's.
    EXPECT_FALSE(alice.scene().focused);
    EXPECT_TRUE(alice.scene().automaticChosen);
    EXPECT_TRUE(alice.scene().stage.isLocal);
    EXPECT_EQ(alice.strip(), (QStringList{QStringLiteral("Ta caméra")}));

    // With the last camera off there is nothing to put on the stage. The signal is again repeated
    // by hand until the model has seen the change.
    alice.shell.ownMedia()->toggleCamera();
    ASSERT_TRUE(processEventsUntil([&] {
        Q_EMIT alice.c.a.model.context().room->participantsChanged();
        return !alice.scene().hasStage;
    }));
    EXPECT_TRUE(alice.scene().showsFaces) << "with nothing on the stage, the header shows the faces";
    // A fatal check, because the next two lines index the list: with fewer than two faces they
    // would read past its end. Alice comes first, under the word for herself, and two people leave
    // nothing for the overflow text.
    ASSERT_EQ(alice.scene().faces.size(), 2);
    EXPECT_EQ(alice.scene().faces[0].name, QStringLiteral("Toi"));
    EXPECT_EQ(alice.scene().faces[1].name, QStringLiteral("Bob"));
    EXPECT_TRUE(alice.scene().moreFaces.isEmpty());
    EXPECT_FALSE(alice.scene().showsLayoutButton);
    EXPECT_FALSE(alice.scene().showsFullScreenToggle);
    // With a second screen the layout button stays, for the fixed-screen layout, until it goes.
    TableScreens screens;
    // A second model over the same call and store, differing in the screens it is given: a table
    // the case can edit. The table is declared before it because the model keeps looking at it and
    // must be destroyed first.
    CallRoomViewModel onTwoScreens(
        alice.c.a.model, alice.shell, &alice.c.a.installation.store, [] { return QDateTime::currentDateTimeUtc(); },
        nullptr, &alice.c.a.installation.clock, &screens);
    EXPECT_TRUE(onTwoScreens.scene().showsLayoutButton);
    // Taking a screen out of the list tells the model nothing by itself. The signal on the next
    // line is what makes it read the screens again.
    screens.list.pop_back();
    Q_EMIT screens.screensChanged();
    EXPECT_FALSE(onTwoScreens.scene().showsLayoutButton);

    // The guests' panel can be opened and closed even now, with no camera on and nothing on the
    // stage.
    alice.room.setShowingGuests(true);
    EXPECT_TRUE(alice.scene().showingGuests);
    alice.room.setShowingGuests(false);
    EXPECT_FALSE(alice.scene().showingGuests);
}

TEST(CallRoomViewModel, OlderLayoutSettingsAreCarriedOverWhenTheRoomAppears)
{
    // Each case pairs what an older installation had stored with the layout name expected in the
    // store once the room is there. The name is printed on failure, since the loop runs all of
    // them in one test.
    struct Case {
        const char* name;
        std::function<void(SettingsStore&)> stored;
        QString layout;
    };
    const std::vector<Case> cases = {
        {"the old top layout",
         [](SettingsStore& s) { s.setValue(CallRoomViewModel::layoutKey, QStringLiteral("top")); },
         QStringLiteral("automatic")},
        {"the old mosaic switch", [](SettingsStore& s) { s.setValue(CallRoomViewModel::legacyMosaicKey, true); },
         QStringLiteral("mosaic")},
        {"a layout beside the old switch",
         [](SettingsStore& s) {
             // Both settings are present here: the named layout is kept and the old switch, though
             // on, does not turn it into the mosaic.
             s.setValue(CallRoomViewModel::layoutKey, QStringLiteral("stacked"));
             s.setValue(CallRoomViewModel::legacyMosaicKey, true);
         },
         QStringLiteral("stacked")},
    };
    for (const Case& test : cases) {
        // A new call with a new store for each case, so nothing carries over between them. The
        // carrying over has happened by the time the constructor returns, because it waits for the
        // room, and the result is read from the store rather than from the scene.
        RoomOfAlice alice(test.stored);
        EXPECT_EQ(alice.c.a.installation.store.value(CallRoomViewModel::layoutKey, QString()), test.layout)
            << test.name;
    }
}

TEST(CallRoomViewModel, TheOwnCameraShowsWhatItSendsMirroredUnlessTheSettingSaysNot)
{
    RoomOfAlice alice;
    // Searches the strip again on each call and returns a copy, so two calls around a settings
    // change compare the state before and after. A lambda that returns a value cannot use a fatal
    // assertion, hence the recorded failure and the blank tile.
    const auto tileOf = [&](bool local) {
        for (const zelvo::CallRoomTile& tile : alice.scene().stripTiles) {
            if (tile.isLocal == local) return tile;
        }
        ADD_FAILURE() << "no such tile";
        return zelvo::CallRoomTile{};
    };
    EXPECT_TRUE(tileOf(true).showsVideo);
    // The tile's identity has to be the one Alice's own room gives her. A missing identity is read
    // as an empty string, so that the two can be compared.
    EXPECT_EQ(tileOf(true).identity, alice.c.a.model.context().room->localParticipant().identity.value_or(QString()));
    EXPECT_TRUE(tileOf(true).mirrored) << "as in a mirror by default";
    EXPECT_FALSE(tileOf(false).mirrored) << "the others as they are";
    // The setting is changed in the store directly, and the next line reads the scene with no wait
    // in between: the mirror setting must take effect at once, during the call, without the
    // picture being lost.
    alice.c.a.installation.store.setValue(zelvo::CallCameraPreviewModel::mirrorCameraKey, false);
    EXPECT_FALSE(tileOf(true).mirrored);
    EXPECT_TRUE(tileOf(true).showsVideo);
}

TEST(CallRoomViewModel, ACameraInATileTallerThanWideFillsItAsAPortraitAndAWideTileShowsItWhole)
{
    RoomOfAlice alice;
    // Fatal, since the tile shown below is the stage's: without video there would be no picture
    // whose fit could be measured.
    ASSERT_TRUE(alice.scene().stage.showsVideo);
    // Declared before the engine so that it is listening while the QML loads. A binding error
    // would otherwise be just a line in the log; here it fails the case at the end.
    QtWarnings warnings;
    QQmlEngine engine;
    // The stage's tile as a narrow place gives it (a docked strip, a mosaic cell).
    const char* source = R"(
        import QtQuick
        import ZelvoChat
        Window {
            id: w
            required property VideoCallViewModel call
            width: 900
            height: 600
            visible: true
            CallRoomTileView {
                objectName: "tile"
                width: 480
                height: 270
                room: w.call.room
                tile: w.call.room.scene.stage
            }
        }
    )";
    QmlWindow view = loadQmlWindow(engine, source, {{"call", QVariant::fromValue(&alice.shell)}});
    ASSERT_TRUE(view.window()) << view.errors.toStdString();
    QQuickWindow& window = *view.window();
    auto* tile = window.findChild<QQuickItem*>(QStringLiteral("tile"));
    ASSERT_TRUE(tile);
    const auto portraits = [&] { return drawnNamed(window, QStringLiteral("portraitVideo")); };
    // The wait for the drawn picture comes first so that the next check means something: before
    // any picture is drawn there would be no portrait either, whatever the tile's shape.
    ASSERT_TRUE(processEventsUntil([&] { return !drawnNamed(window, QStringLiteral("remoteVideo")).empty(); }));
    EXPECT_TRUE(portraits().empty()) << "a wide tile shows the picture whole";

    // 180 by 320 is taller than wide, which is what switches the tile to the portrait. The tile is
    // resized in place, so the change is seen on a living tile and not on a newly loaded one.
    tile->setSize({180, 320});
    ASSERT_TRUE(processEventsUntil([&] { return !portraits().empty(); })) << "a tall tile follows the face";
    auto* portrait = qobject_cast<zelvo::FloatingPortraitVideo*>(portraits().front());
    ASSERT_TRUE(portrait);
    const std::vector<QQuickItem*> outputs = drawnNamed(window, QStringLiteral("remoteVideo"));
    // There must be exactly one output: the portrait moves and sizes the picture that was already
    // there and does not add a second one beside it.
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_GT(outputs.front()->width(), tile->width()) << "the picture covers the tile, wider than it";
    // The output takes its size from the portrait's content, which is larger than the tile. What
    // overflows the tile's width is the part of the picture left out of view.
    EXPECT_DOUBLE_EQ(outputs.front()->width(), portrait->contentSize().width());
    EXPECT_DOUBLE_EQ(outputs.front()->height(), portrait->contentSize().height());
    EXPECT_FALSE(portrait->mirrored()) << "another's camera as it is";

    // Back to 480 by 270, which is 16:9. The output found earlier is measured again below, so the
    // switch has to keep that same item and resize it; a new one would leave this pointer stale.
    tile->setSize({480, 270});
    EXPECT_TRUE(processEventsUntil([&] { return portraits().empty(); }));
    EXPECT_DOUBLE_EQ(outputs.front()->width(), outputs.front()->parentItem()->width()) << "and fits it again";
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST(CallRoomViewModel, AParticipantWhoseLinkIsLostWithTheCameraOnShowsTheIntermissionOnceTheBurstIsOver)
{
    RoomOfAlice alice;
    // Bob's identity is taken from his own room, as the link quality is set by identity. The next
    // line makes sure that the stage shows that person before his link is cut.
    const QString bob = alice.c.b.model.context().room->localParticipant().identity.value_or(QString());
    ASSERT_EQ(alice.scene().stage.identity, bob);
    EXPECT_FALSE(alice.scene().stage.intermission);

    // The link is cut at the in-process room, and the events are drained so that Alice's side has
    // the news before her clock moves. Time advanced earlier than that would not count towards the
    // 50 ms.
    InProcessMediaRoomClient::shared().setLinkQuality(bob, zelvo::MediaLinkQuality::lost);
    drainEvents();
    // The limit is tested from both sides: 49 ms leave the tile as it was, and 1 ms more makes 50
    // and brings the intermission. No real time is slept, so a slow machine cannot blur the
    // boundary.
    alice.c.a.advance(std::chrono::milliseconds(49));
    drainEvents();
    EXPECT_FALSE(alice.scene().stage.intermission) << "read once the 50 ms are over";
    alice.c.a.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(processEventsUntil([&] { return alice.scene().stage.intermission; }));

    // The room's own view: the stage tile is announced by its intermission, offers no media test
    // and plays no arrival over the lost picture.
    {
        QtWarnings warnings;
        QQmlEngine engine;
        QmlWindow view = loadCallRoomView(engine, alice.shell, {900, 600});
        ASSERT_TRUE(view.window()) << view.errors.toStdString();
        QQuickWindow& window = *view.window();
        // Starts from the drawn intermissions and asks the accessibility layer about the item
        // holding each one, the tile. It gives null until one is announced under the expected
        // name, so it serves as a wait and as a lookup.
        const auto announced = [&] {
            for (QQuickItem* item : drawnNamed(window, QStringLiteral("callIntermission"))) {
                QAccessibleInterface* tile = QAccessible::queryAccessibleInterface(item->parentItem());
                if (tile && tile->text(QAccessible::Name) == QStringLiteral("Connexion du participant interrompue"))
                    return tile;
            }
            // The cast gives both return statements the same type. A bare nullptr has a type of
            // its own, and the lambda's return type could not be deduced.
            return static_cast<QAccessibleInterface*>(nullptr);
        };
        ASSERT_TRUE(processEventsUntil([&] { return announced() != nullptr; }));
        EXPECT_EQ(announced()->text(QAccessible::Description), QString()) << "a lost link speaks for nobody";
        // Media test buttons may well be drawn on other tiles. What is checked is that none of
        // them sits on a tile in intermission, by reading the tile from the button's parent.
        for (QQuickItem* item : drawnNamed(window, QStringLiteral("callProbeButton")))
            EXPECT_FALSE(item->parentItem()->property("tile").value<zelvo::CallRoomTile>().intermission)
                << "no media test of a participant out of reach";
        // Nor in its context menu, which does not open.
        for (QQuickItem* item : drawnNamed(window, QStringLiteral("callIntermission"))) {
            QQuickItem* lost = item->parentItem();
            EXPECT_FALSE(lost->property("probeOffered").toBool());
            // The click needs window coordinates, so the tile's centre is mapped to the scene
            // first. Events are drained after it, to give a menu that wrongly opened the time to
            // show.
            const QPointF centre = lost->mapToScene(QPointF(lost->width() / 2, lost->height() / 2));
            QTest::mouseClick(&window, Qt::RightButton, {}, centre.toPoint());
            drainEvents();
            auto* menu = lost->findChild<QObject*>(QStringLiteral("callProbeMenu"));
            // The menu object has to exist, otherwise its being closed would prove nothing. Both
            // properties are read so that a menu on its way in counts as open too.
            ASSERT_TRUE(menu);
            EXPECT_FALSE(menu->property("opened").toBool() || menu->property("visible").toBool());
        }
        // The arrival effect lies one level deeper than the button does, so the tile is two
        // parents up.
        for (QQuickItem* item : drawnNamed(window, QStringLiteral("cameraArrivalEffect")))
            EXPECT_FALSE(item->parentItem()->parentItem()->property("tile").value<zelvo::CallRoomTile>().intermission);
        EXPECT_TRUE(warnings.empty()) << warnings.text();
    }

    // His camera off: a picture that does not come is no intermission. The in-process room tells
    // no one of a camera switched: Alice's room reports it as the media server's does.
    runTask(alice.c.b.model.capture().setCapture(zelvo::MediaTrackPublication::Kind::video, false));
    // Bob's link is still lost at this point; what ends the intermission is his camera being off.
    // Strip and stage are both checked, because his tile may be in either while the change comes
    // through.
    EXPECT_TRUE(processEventsUntil([&] {
        Q_EMIT alice.c.a.model.context().room->participantsChanged();
        for (const zelvo::CallRoomTile& tile : alice.scene().stripTiles) {
            if (!tile.isLocal && tile.intermission) return false;
        }
        return !alice.scene().stage.intermission;
    }));
    // The in-process room client is shared by the whole process, so the lost link would outlast
    // this case and meet later calls that use the same identity. It is put back to good here.
    InProcessMediaRoomClient::shared().setLinkQuality(bob, zelvo::MediaLinkQuality::good);
}

TEST(CallRoomViewModel, TheCallFloatsOnceItsRoomIsThereAndComesBackWhereItWasRemembered)
{
    // These two outlive the first call on purpose: the inner scope destroys that call completely,
    // and they carry the stored bytes and the expected place over to the second.
    QByteArray remembered;
    QRectF placed;
    {
        RoomOfAlice alice;
        zelvo::CallRoomWindows& windows = *alice.room.windows();
        zelvo::CallPictureInPicture& floating = *windows.floatingVideo();
        windows.showFloatingVideo();
        // Fatal because the rest of the block moves, saves and docks this video, which needs it
        // open.
        ASSERT_TRUE(floating.isOpen()) << "« Vidéo flottante »";
        // Alice's own camera joins the list once its first picture is there.
        ASSERT_TRUE(processEventsUntil([&] { return windows.cameras().size() == 2; })) << windows.cameras().size();
        EXPECT_TRUE(windows.cameras().front().showsVideo) << "Bob's picture in the floating video";
        const QRectF frame = floating.frame();
        // The place is made different from the default in every dimension: 40 to the left, 30 up,
        // 20 wider and 10 taller. A second call that ignored the saved place would then be
        // noticed.
        placed = QRectF(frame.x() - 40, frame.y() - 30, frame.width() + 20, frame.height() + 10);
        // The model is told of the move as a window would tell it, so no real window is needed
        // here. The arrangement is saved afterwards, since it takes the frame as it is at that
        // moment.
        floating.panelMoved(placed.x(), placed.y(), placed.width(), placed.height());
        windows.rememberArrangement();
        remembered = alice.c.a.installation.store.value(zelvo::FloatingVideoArrangement::settingsKey, QByteArray());
        ASSERT_FALSE(remembered.isEmpty());

        // Docking replaces the frame by a tall, narrow one, so the place the user had given must
        // be kept aside. The return to the automatic layout compares with it exactly, without
        // tolerance.
        alice.room.setLayout(static_cast<int>(zelvo::CallVideoLayout::right));
        EXPECT_TRUE(floating.docked()) << "« Meurtrières » docks it at the top right";
        EXPECT_LT(floating.frame().width(), floating.frame().height());
        alice.room.setLayout(static_cast<int>(zelvo::CallVideoLayout::automatic));
        EXPECT_EQ(floating.frame(), placed) << "undocked, it stands where it stood";
    }
    // The second call has an empty store of its own. The bytes saved in the first are written into
    // it before the call is placed, as if the same user were calling again.
    RoomOfAlice next(
        [&](SettingsStore& store) { store.setValue(zelvo::FloatingVideoArrangement::settingsKey, remembered); });
    zelvo::CallPictureInPicture& floating = *next.room.windows()->floatingVideo();
    next.room.windows()->showFloatingVideo();
    ASSERT_TRUE(floating.isOpen());
    // Compared with a tolerance, unlike the check above: this frame has been written to settings
    // and read back, not merely kept in memory.
    EXPECT_NEAR(floating.frame().x(), placed.x(), 1e-6) << "the next call floats where it was remembered";
    EXPECT_NEAR(floating.frame().y(), placed.y(), 1e-6);
    EXPECT_NEAR(floating.frame().width(), placed.width(), 1e-6);
    next.room.windows()->forgetArrangement();
    EXPECT_FALSE(next.room.windows()->remembersArrangement());
}

// The floating video's and the camera wall's windows on the offscreen platform: they load with no
// warning, stand where their models say, and their buttons act on them.
TEST(CallRoomViewModel, TheFloatingVideoAndTheCameraWallWindowsDriveTheirModels)
{
    QtWarnings warnings;
    RoomOfAlice alice;
    zelvo::CallRoomWindows& windows = *alice.room.windows();
    zelvo::CallPictureInPicture& floating = *windows.floatingVideo();
    windows.showFloatingVideo();
    ASSERT_TRUE(floating.isOpen());
    QQmlEngine engine;
    const char* source = R"(
        import QtQuick
        import ZelvoChat
        FloatingCallVideo {}
    )";
    QmlWindow panel = loadQmlWindow(engine, source, {{"call", QVariant::fromValue(&alice.shell)}});
    ASSERT_TRUE(panel.window()) << panel.errors.toStdString();
    QQuickWindow& window = *panel.window();
    EXPECT_TRUE(window.flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.flags() & Qt::WindowDoesNotAcceptFocus);
    // The window is placed through the event loop, so its position is waited for. The frame is
    // read from the model on each pass, so the wait follows a frame that is still changing.
    EXPECT_TRUE(processEventsUntil([&] { return windowStandsAt(window, floating.frame()); }));
    EXPECT_TRUE(processEventsUntil([&] { return drawnNamed(window, "floatingVideo").size() == 1; }))
        << "Bob's camera in the floating video; found as own: " << drawnNamed(window, "ownVideo").size();

    // The whole video's accessible action grows it, the button shrinks it again.
    QAccessibleInterface* whole = QAccessible::queryAccessibleInterface(namedItem(window, "floatingVideoSurface"));
    // Both parts are checked before use: the item may have no accessible interface, and an
    // interface may offer no actions.
    ASSERT_TRUE(whole && whole->actionInterface());
    EXPECT_EQ(whole->text(QAccessible::Name), QStringLiteral("Agrandir ou réduire la vidéo flottante"));
    // It grows over a moment; with reduced motion it shrinks at once.
    const QRect small = window.geometry();
    whole->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(floating.expanded());
    EXPECT_TRUE(floating.animates());
    EXPECT_EQ(window.geometry(), small) << "the growth is animated, not a jump";
    EXPECT_TRUE(processEventsUntil([&] { return windowStandsAt(window, floating.frame()); }))
        << "the window follows its model";
    // With motion reduced, the click is followed by a direct comparison with no wait: the window
    // must already be in place when the click returns.
    windows.screens().setReduceMotion(true);
    clickCentre(window, namedItem(window, "floatingExpand"));
    EXPECT_FALSE(floating.expanded());
    EXPECT_TRUE(windowStandsAt(window, floating.frame())) << "reduced motion: no animation";
    windows.screens().setReduceMotion(false);
    clickCentre(window, namedItem(window, "floatingClose"));
    EXPECT_FALSE(floating.isOpen()) << "« Fermer la vidéo flottante »";

    // The wall's screen is chosen by an identifier in the settings. It is stored before the layout
    // is set, because the wall opens on the screen that is chosen at that moment.
    const zelvo::CallScreenInfo screen = zelvo::DesktopCallScreens::infoOf(*QGuiApplication::primaryScreen());
    alice.c.a.installation.store.setValue(zelvo::CallRoomWindows::fixedDisplayKey, screen.identifier);
    alice.room.setLayout(static_cast<int>(zelvo::CallVideoLayout::fixedScreen));
    zelvo::FixedCameraWall& wall = *windows.cameraWall();
    ASSERT_TRUE(wall.isOpen()) << "the fixed-screen layout opens the wall on the chosen screen";
    EXPECT_EQ(wall.frame(), screen.visible);
    QmlWindow wallPanel =
        loadQmlWindow(engine, "import ZelvoChat\nCameraWallWindow {}", {{"call", QVariant::fromValue(&alice.shell)}});
    ASSERT_TRUE(wallPanel.window()) << wallPanel.errors.toStdString();
    EXPECT_EQ(wallPanel.window()->title(), QStringLiteral("Caméras de l’appel"));
    EXPECT_TRUE(processEventsUntil([&] { return !drawnNamed(*wallPanel.window(), "cameraWallVideo").empty(); }))
        << "the cameras on the wall";
    // The button on the wall saves the arrangement, and it is then loaded from the store, not
    // asked of the model. That covers the whole way from the click to the stored form and back.
    clickCentre(*wallPanel.window(), namedItem(*wallPanel.window(), "rememberCallLayout"));
    const std::optional<zelvo::RememberedCallWindows> remembered =
        zelvo::RememberedCallWindows::load(alice.c.a.installation.store);
    ASSERT_TRUE(remembered && remembered->cameras) << "« Mémoriser cette disposition »";
    EXPECT_EQ(remembered->cameras->display, screen.identifier);

    // The user closes the window: it stays closed through the layouts, though a place is remembered.
    wallPanel.window()->close();
    // Closing the window goes through to the model, which also notes that the user did it. That
    // note is what keeps the wall shut below.
    EXPECT_FALSE(wall.isOpen());
    EXPECT_TRUE(wall.dismissed());
    // The mosaic does not use the wall, so the second pass is the telling one: the same
    // fixed-screen layout opened the wall earlier and now must not.
    for (const zelvo::CallVideoLayout layout : {zelvo::CallVideoLayout::mosaic, zelvo::CallVideoLayout::fixedScreen}) {
        alice.room.setLayout(static_cast<int>(layout));
        EXPECT_FALSE(wall.isOpen()) << "layout " << static_cast<int>(layout);
    }
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// Bob's share in Alice's floating video docked by « Meurtrières »: until its pictures tell their
// size the strip takes it for 16:9; a 4:3 picture gives the strip the frame of a 4:3 share, kept
// through the room's next change, and a 16:9 one gives the first frame back.
TEST(CallRoomViewModel, TheDockedStripFitsTheSharedPictureOnceItsSizeIsKnown)
{
    QtWarnings warnings;
    RoomOfAlice alice;
    // The share is started on Bob's room, while all that follows is read on Alice's side. Hence
    // the wait before her windows are used.
    ASSERT_TRUE(InProcessMediaRoomClient::shareScreen(*alice.c.b.model.context().room, true));
    zelvo::CallRoomWindows& windows = *alice.room.windows();
    ASSERT_TRUE(processEventsUntil([&] { return windows.showsShare(); }));
    zelvo::CallPictureInPicture& floating = *windows.floatingVideo();
    windows.showFloatingVideo();
    alice.room.setLayout(static_cast<int>(zelvo::CallVideoLayout::right));
    ASSERT_TRUE(floating.docked());
    const QRectF visible = zelvo::DesktopCallScreens::infoOf(*QGuiApplication::primaryScreen()).visible;
    // The expected strip comes from the shared geometry function, fed with the visible part of the
    // screen, the present number of cameras and a width-to-height ratio. The expectation thus
    // adapts to whatever screen the test runs on.
    const auto strip = [&](double aspect) {
        return zelvo::callfloating::dockedFrames(visible, static_cast<int>(windows.cameras().size()), aspect, false)
            .strip;
    };
    const QRectF wide = strip(16.0 / 9.0), fourThirds = strip(4.0 / 3.0);
    // If both ratios gave the same strip on this screen, the waits below for a changed frame could
    // not succeed and the comparisons would tell nothing apart.
    ASSERT_NE(wide, fourThirds);
    expectRectNear(floating.frame(), wide, 1e-6, "no picture yet: a 16:9 share");
    QQmlEngine engine;
    QmlWindow panel = alice.floatingPanel(engine);
    ASSERT_TRUE(panel.window()) << panel.errors.toStdString();
    QQuickWindow& window = *panel.window();
    QQuickItem* output = nullptr;
    // The assignment inside the condition is intended: it ends the wait as soon as the item is
    // drawn and keeps it for the code below.
    ASSERT_TRUE(processEventsUntil([&] { return (output = drawnOne(window, QStringLiteral("floatingShareVideo"))); }));
    // Builds a plain grey picture of a given size and hands it to the output's sink, as a decoder
    // would. The format has four bytes to a pixel, so the mapped bytes divided by four are the
    // words to fill. The frame must be unmapped before it is passed on.
    const auto picture = [&](QSize size) {
        QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_RGBX8888));
        ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
        std::fill_n(reinterpret_cast<quint32*>(frame.bits(0)), frame.mappedBytes(0) / 4, 0xff808080u);
        frame.unmap();
        output->property("videoSink").value<QVideoSink*>()->setVideoFrame(frame);
    };

    // 640 / 480 is 4:3, unlike the assumed 16:9, so the strip has to change. The wait is for
    // leaving the old frame, and the exact new one is checked after it.
    picture(QSize(640, 480));
    ASSERT_TRUE(processEventsUntil([&] { return floating.frame() != wide; })) << "a 4:3 picture";
    expectRectNear(floating.frame(), fourThirds, 1e-6, "the strip of a 4:3 share");
    EXPECT_TRUE(processEventsUntil([&] { return windowStandsAt(window, floating.frame()); })) << "the window follows";
    // Showing the video again makes the room work its frame out once more. If the picture's ratio
    // were not kept, the strip would fall back to the assumed 16:9.
    windows.showFloatingVideo();
    expectRectNear(floating.frame(), fourThirds, 1e-6, "the room's next change keeps the share's proportions");

    // 1280 / 720 is 16:9 again, so the frame must return to the very first one. The ratio follows
    // the latest picture and is not fixed by the first to arrive.
    picture(QSize(1280, 720));
    ASSERT_TRUE(processEventsUntil([&] { return floating.frame() != fourThirds; }));
    expectRectNear(floating.frame(), wide, 1e-6, "a 16:9 picture: the strip as first assumed");
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// Bob's share in Alice's floating video drawn by its own QML: beside the cameras' strip in the
// mosaic, above the thumbnails and Alice's own small picture in the automatic layout, and docked by
// « Meurtrières » a button that grows the video and offers the share in a window of its own.
TEST(CallRoomViewModel, TheFloatingVideoShowsAShareBesideItsCamerasAndDocksItAsAButton)
{
    QtWarnings warnings;
    RoomOfAlice alice;
    ASSERT_TRUE(InProcessMediaRoomClient::shareScreen(*alice.c.b.model.context().room, true));
    zelvo::CallRoomWindows& windows = *alice.room.windows();
    // Both conditions are waited for together, since the share and the cameras arrive
    // independently and the layouts below need a share beside two cameras.
    ASSERT_TRUE(processEventsUntil([&] { return windows.showsShare() && windows.cameras().size() == 2; }));
    zelvo::CallPictureInPicture& floating = *windows.floatingVideo();
    windows.showFloatingVideo();
    QQmlEngine engine;
    QmlWindow panel = alice.floatingPanel(engine);
    ASSERT_TRUE(panel.window()) << panel.errors.toStdString();
    QQuickWindow& window = *panel.window();

    // All three parts must be drawn in the same pass. Checked one after the other, they could each
    // have been seen at a different moment of the layout settling.
    EXPECT_TRUE(processEventsUntil([&] {
        return drawnOne(window, "floatingThumbnails") && drawnOne(window, "floatingOwnCamera") &&
               drawnOne(window, "floatingShareVideo");
    })) << "automatic: the share above Bob's thumbnail and Alice's own picture";
    QQuickItem* own = drawnOne(window, "floatingOwnCamera");
    ASSERT_TRUE(own);
    EXPECT_EQ(QSizeF(own->width(), own->height()), QSizeF(84, 52));

    alice.room.setLayout(static_cast<int>(zelvo::CallVideoLayout::mosaic));
    // The thumbnails must be gone as well as the strip there: the two arrangements exclude each
    // other, and a leftover from the automatic layout would fail this.
    EXPECT_TRUE(processEventsUntil([&] {
        QQuickItem* strip = drawnOne(window, "floatingStrip");
        return strip && !drawnNamed(window, "floatingVideo").empty() && drawnOne(window, "floatingShareVideo") &&
               !drawnOne(window, "floatingThumbnails");
    })) << "the mosaic: the share beside the cameras' strip";

    alice.room.setLayout(static_cast<int>(zelvo::CallVideoLayout::right));
    ASSERT_TRUE(floating.docked());
    QQuickItem* toggle = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (toggle = drawnOne(window, "floatingShareToggle")); }));
    QAccessibleInterface* share = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_TRUE(share && share->actionInterface());
    EXPECT_EQ(share->text(QAccessible::Description), QStringLiteral("Agrandir ou réduire le partage"));
    EXPECT_EQ(share->text(QAccessible::Name), windows.share().label);
    // The starting state is read rather than assumed, so the check is that the action flips it,
    // whichever way round docking left it.
    const bool wasExpanded = floating.expanded();
    ASSERT_TRUE(floating.canExpand());
    share->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_NE(floating.expanded(), wasExpanded) << "the share's button grows or shrinks the video";
    // The cameras in the docked strip are buttons too, named by the action and the camera's label.
    // Collecting all the names lets a failure print what was found.
    QStringList cameraActions;
    for (QQuickItem* camera : drawnNamed(window, "floatingCameraToggle"))
        cameraActions << QAccessible::queryAccessibleInterface(camera)->text(QAccessible::Name);
    EXPECT_TRUE(cameraActions.contains(QStringLiteral("Agrandir ou réduire · ") + windows.cameras().front().label))
        << cameraActions.join(", ").toStdString();

    const QPointF centre = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2));
    QTest::mouseClick(&window, Qt::RightButton, {}, centre.toPoint());
    QQuickItem* open = nullptr;
    // The menu opens through the event loop, so its entry is looked for until it is drawn, and
    // kept for the click.
    ASSERT_TRUE(processEventsUntil([&] { return (open = drawnOne(window, "floatingOpenShareWindow")); }));
    EXPECT_EQ(open->property("text").toString(), QStringLiteral("Ouvrir le partage dans une fenêtre"));
    clickCentre(window, open);
    // The count is fatal because the next line reads the first entry. Matching keys show that the
    // window holds this very share.
    ASSERT_EQ(windows.sharedScreens()->windows().size(), 1) << "the share in a window of its own";
    EXPECT_EQ(windows.sharedScreens()->windows().front().key, windows.share().key);
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// A screen Bob shares, in Alice's room drawn by its own QML: the stage's toolbar zooms by its
// buttons and the wheel, goes full screen and back with Escape, and Alice's red pointer over the
// picture reaches Bob's room with her name and fades 1.4 s after her last move, on both clocks;
// the share opens in a window of its own, which closes when Bob stops sharing.
// The floating video of Bob's share switches the red pointer as the share's tile does: on, then
// off with the pointer hidden where it was last sent.
TEST(CallRoomViewModel, TheFloatingVideoOfAShareSwitchesTheRedPointer)
{
    QtWarnings warnings;
    RoomOfAlice alice;
    ASSERT_TRUE(InProcessMediaRoomClient::shareScreen(*alice.c.b.model.context().room, true));
    zelvo::CallRoomWindows& windows = *alice.room.windows();
    ASSERT_TRUE(processEventsUntil([&] { return windows.showsShare(); }));
    windows.showFloatingVideo();
    QQmlEngine engine;
    QmlWindow panel = alice.floatingPanel(engine);
    ASSERT_TRUE(panel.window()) << panel.errors.toStdString();
    QQuickWindow& window = *panel.window();
    zelvo::CallScreenPointer& pointer = *alice.room.pointer();
    // Gives an empty text while the button is not drawn. The first use relies on that to wait for
    // the controls to appear, the later ones to read which way the switch stands.
    const auto switchText = [&] {
        QQuickItem* button = drawnOne(window, QStringLiteral("floatingScreenPointerButton"));
        return button ? button->property("text").toString() : QString();
    };
    // The pointer over the video shows its controls.
    auto* chrome = alice.shell.property("floatingChrome").value<zelvo::FloatingCallChromeModel*>();
    chrome->setHovered(true);
    ASSERT_TRUE(processEventsUntil([&] { return !switchText().isEmpty(); })) << chrome->showsScreenshot();
    EXPECT_EQ(switchText(), QStringLiteral("Montrer avec le pointeur rouge"));
    clickCentre(window, namedItem(window, "floatingScreenPointerButton"));
    EXPECT_TRUE(pointer.enabled());
    EXPECT_EQ(switchText(), QStringLiteral("Désactiver le pointeur"));
    const QString bobs = alice.c.b.model.context().room->localParticipant().identity.value_or(QString());
    // A position is sent directly, without mouse movement, so that there is something to hide. The
    // screen is named by the identity of the person sharing it, and (0.5, 0.5) is the middle of
    // the picture.
    pointer.send(bobs, 0.5, 0.5, false);
    ASSERT_EQ(pointer.lastScreen(), bobs);
    clickCentre(window, namedItem(window, "floatingScreenPointerButton"));
    // Switching off has to do two things: disable the pointer and take away the position sent a
    // moment ago, without waiting for it to fade.
    EXPECT_FALSE(pointer.enabled());
    EXPECT_TRUE(pointer.positions().empty()) << "hidden where it was";
    EXPECT_EQ(switchText(), QStringLiteral("Montrer avec le pointeur rouge"));
}

// A share Bob starts while Alice's floating video is open puffs around it: a clear window that
// takes no click nor keyboard, 145 points wider on each side and 100 taller above and below, its
// clouds drawn, gone 0.5 s later on Alice's clock; under reduced motion no puff.
TEST(CallRoomViewModel, AShareStartingInTheFloatingVideoPuffsAroundItForHalfASecond)
{
    QtWarnings warnings;
    RoomOfAlice alice;
    zelvo::CallRoomWindows& windows = *alice.room.windows();
    zelvo::CallPictureInPicture& floating = *windows.floatingVideo();
    windows.showFloatingVideo();
    QQmlEngine engine;
    QmlWindow panel = alice.floatingPanel(engine);
    ASSERT_TRUE(panel.window()) << panel.errors.toStdString();
    QQuickWindow& window = *panel.window();
    // The puff is a top-level window of its own, so it is looked for among all of the
    // application's windows by name. The lookup is repeated at each call and gives null once the
    // puff is hidden or gone.
    const auto smoke = []() -> QQuickWindow* {
        for (QWindow* shown : QGuiApplication::topLevelWindows()) {
            if (shown->objectName() == QLatin1String("floatingShareSmokeWindow") && shown->isVisible())
                return qobject_cast<QQuickWindow*>(shown);
        }
        return nullptr;
    };
    // The video's window has to be on screen before the share starts, as the puff is placed around
    // it. The next line records that there was no puff until then.
    ASSERT_TRUE(processEventsUntil([&] { return window.isExposed(); }));
    EXPECT_FALSE(smoke());

    zelvo::MediaRoom& bobs = *alice.c.b.model.context().room;
    ASSERT_TRUE(InProcessMediaRoomClient::shareScreen(bobs, true));
    ASSERT_TRUE(processEventsUntil([&] { return smoke() != nullptr; })) << "the share's start puffs";
    QQuickWindow& puff = *smoke();
    for (const Qt::WindowType flag :
         {Qt::WindowTransparentForInput, Qt::WindowDoesNotAcceptFocus, Qt::Tool, Qt::FramelessWindowHint})
        EXPECT_TRUE(puff.flags() & flag) << flag;
    EXPECT_EQ(puff.color(), QColor(Qt::transparent));
    // The video's window grows by 290 in width and 200 in height in all, with the same centre. It
    // is waited for because the puff follows the window.
    EXPECT_TRUE(processEventsUntil([&] { return puff.geometry() == window.geometry().adjusted(-145, -100, 145, 100); }))
        << "around the video, which it follows";
    QQuickItem* clouds = namedItem(puff, "floatingShareSmoke");
    ASSERT_TRUE(clouds);
    EXPECT_TRUE(processEventsUntil([&] { return clouds->size() == QSizeF(puff.size()); })) << "over the whole window";
    EXPECT_EQ(clouds->property("pictureInPicture").value<zelvo::CallPictureInPicture*>(), &floating);
    EXPECT_DOUBLE_EQ(floating.smokeElapsed(), 0) << "on Alice's clock, which has not moved";
    // Every fourth pixel in both directions is enough to find a cloud and keeps the repeated grabs
    // cheap. The mask drops the alpha byte, which is set in an opaque grab even where nothing was
    // drawn.
    const auto cloudy = [&] {
        // The offscreen grab is opaque: the clear window shows black where nothing is drawn.
        const QImage shown = puff.grabWindow();
        for (int y = 0; y < shown.height(); y += 4) {
            for (int x = 0; x < shown.width(); x += 4) {
                if ((shown.pixel(x, y) & 0xffffff) != 0) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(processEventsUntil(cloudy)) << "the clouds drawn";

    // The half second is approached in steps of 490, 9 and 1 ms. At 490 the clouds have faded but
    // the window stays, at 499 it is still there, and at 500 it goes.
    alice.c.a.advance(490ms);
    EXPECT_TRUE(processEventsUntil([&] { return !cloudy(); })) << "faded out by 0.49 s";
    alice.c.a.advance(9ms);
    drainEvents();
    EXPECT_TRUE(smoke()) << "still there just before half a second";
    EXPECT_NEAR(floating.smokeElapsed(), 0.499, 1e-9);
    alice.c.a.advance(1ms);
    EXPECT_TRUE(processEventsUntil([&] { return smoke() == nullptr; })) << "gone after half a second";

    // The first share has to end before another can start, and its end must reach the floating
    // video. Otherwise the second start would be no change and the missing puff would prove
    // nothing.
    ASSERT_TRUE(InProcessMediaRoomClient::shareScreen(bobs, false));
    ASSERT_TRUE(processEventsUntil([&] { return !floating.remoteShare(); }));
    windows.screens().setReduceMotion(true);
    ASSERT_TRUE(InProcessMediaRoomClient::shareScreen(bobs, true));
    ASSERT_TRUE(processEventsUntil([&] { return floating.remoteShare().has_value(); }));
    // The share is known to have arrived by now. Draining the events once more gives a puff the
    // chance to appear, so that its absence is a result and not just a matter of timing.
    drainEvents();
    EXPECT_FALSE(floating.smokeShown());
    EXPECT_FALSE(smoke()) << "no puff under reduced motion";
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST(CallRoomViewModel, ASharedScreenZoomsGoesFullScreenAndCarriesTheRedPointer)
{
    QtWarnings warnings;
    RoomOfAlice alice;
    // A view model for Bob with his own clock, unlike the one in the fixture. His copy of the
    // pointer fades by that clock, which the case moves further down.
    zelvo::VideoCallViewModel bobs{
        alice.c.b.model, &alice.c.b.installation.store, nullptr, {}, &alice.c.b.installation.clock};
    // Bob's share before its pictures come: « Connexion au partage » in its thumbnail.
    const auto waiting = [&] {
        return std::count_if(alice.scene().stripTiles.begin(), alice.scene().stripTiles.end(),
                             [](const zelvo::CallRoomTile& tile) { return tile.isScreen && tile.connecting; });
    };
    // The last argument holds the pictures back, so the share is announced but stays in its
    // connecting state. Sharing again further down without that argument lets them come.
    ASSERT_TRUE(InProcessMediaRoomClient::shareScreen(*alice.c.b.model.context().room, true, false));
    ASSERT_TRUE(processEventsUntil([&] { return waiting() == 1; }));
    QQmlEngine engine;
    QmlWindow loaded = loadCallRoomView(engine, alice.shell, {960, 640});
    ASSERT_TRUE(loaded.window()) << loaded.errors.toStdString();
    QQuickWindow& window = *loaded.window();
    // An item that is not drawn gives a text that matches none of the expected ones, so a missing
    // button shows up in the failure message instead of crashing the test.
    const auto textOf = [&](const char* name) {
        QQuickItem* item = drawnOne(window, QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("(none)");
    };
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("shareConnecting")); }));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(drawnOne(window, QStringLiteral("shareConnecting")))
                  ->text(QAccessible::Name),
              QStringLiteral("Connexion au partage"));
    EXPECT_FALSE(drawnOne(window, QStringLiteral("sharedScreenToolbar")));
    ASSERT_TRUE(InProcessMediaRoomClient::shareScreen(*alice.c.b.model.context().room, true));
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("sharedScreenToolbar")); }));
    EXPECT_FALSE(drawnOne(window, QStringLiteral("shareConnecting")));
    EXPECT_EQ(waiting(), 0);
    // The stage draws the share's pictures on this software renderer: a green frame handed to its
    // output is read back green at its middle, not black.
    {
        std::vector<QQuickItem*> outputs;
        // The search is confined to the stage, so that an output in a thumbnail cannot be taken
        // for the one under test.
        drawnNamed(drawnOne(window, QStringLiteral("callStage")), QStringLiteral("remoteVideo"), outputs);
        ASSERT_EQ(outputs.size(), 1u);
        QVideoFrame green(QVideoFrameFormat(QSize(320, 180), QVideoFrameFormat::Format_RGBX8888));
        ASSERT_TRUE(green.map(QVideoFrame::WriteOnly));
        // In memory, on a little-endian machine, this word is 00 ff 00 ff: no red, full green, no
        // blue and the unused byte. That is the colour compared with below.
        std::fill_n(reinterpret_cast<quint32*>(green.bits(0)), green.mappedBytes(0) / 4, 0xff00ff00u);
        green.unmap();
        QQuickItem* output = outputs.front();
        output->property("videoSink").value<QVideoSink*>()->setVideoFrame(green);
        QColor drawn;
        EXPECT_TRUE(processEventsUntil([&] {
            drawn = window.grabWindow().pixelColor(
                output->mapToScene(QPointF(output->width() / 2, output->height() / 2)).toPoint());
            return drawn == QColor(Qt::green);
        })) << "drawn "
            << drawn.name().toStdString();
    }
    EXPECT_EQ(textOf("shareZoomReset"), QStringLiteral("100 %"));
    EXPECT_FALSE(namedItem(window, "shareZoomOut")->isEnabled()) << "nothing to zoom out of";
    // The tiles' asks of the media server, each held by its tile's item.
    const auto asks = [&] {
        std::vector<const zelvo::ScreenResolutionSubscription*> found;
        // Walks the tree of visual children, and at each item takes just the objects it owns
        // directly. A recursive search at each step would count the same object several times.
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            for (const auto* ask : item->findChildren<zelvo::ScreenResolutionSubscription*>(Qt::FindDirectChildrenOnly))
                found.push_back(ask);
            for (QQuickItem* child : item->childItems())
                visit(child);
        };
        visit(window.contentItem());
        return found;
    };
    // Tiles may hold such an object without asking for anything, so the valid sizes are counted,
    // not the objects. One and no more may ask, whatever number of tiles show the share.
    EXPECT_TRUE(processEventsUntil([&] {
        const auto all = asks();
        return std::count_if(all.begin(), all.end(), [](const auto* ask) { return ask->wanted().isValid(); }) == 1;
    })) << "the full picture of Bob's share asked while it is on the stage";

    // The first click may land before the toolbar settles: clicked again until one zooms.
    EXPECT_TRUE(processEventsUntil([&] {
        // The click is repeated only while the zoom still reads 100 %, so a click that worked is
        // not followed by another. That is why exactly 125 % can be expected afterwards.
        if (textOf("shareZoomReset") == QStringLiteral("100 %")) clickCentre(window, namedItem(window, "shareZoomIn"));
        return textOf("shareZoomReset") != QStringLiteral("100 %");
    }));
    EXPECT_EQ(textOf("shareZoomReset"), QStringLiteral("125 %"));
    QQuickItem* wheel = namedItem(window, "sharedScreenWheel");
    const QPointF centre = wheel->mapToScene(QPointF(wheel->width() / 2, wheel->height() / 2));
    // An angle of 120 is one notch of an ordinary wheel. The event is sent to the window at the
    // picture's centre, so it takes the usual route to the item underneath.
    QWheelEvent line(centre, window.mapToGlobal(centre), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window, &line);
    EXPECT_EQ(textOf("shareZoomReset"), QStringLiteral("144 %")) << "1.25 × e^0.14";
    clickCentre(window, namedItem(window, "shareZoomOut"));
    // The button goes down to the next step instead of undoing a fixed factor or amount: from 144
    // %, dividing by 1.25 would give 115 % and subtracting 25 points 119 %.
    EXPECT_EQ(textOf("shareZoomReset"), QStringLiteral("125 %"));
    clickCentre(window, namedItem(window, "shareZoomReset"));
    EXPECT_EQ(textOf("shareZoomReset"), QStringLiteral("100 %"));

    EXPECT_EQ(textOf("shareFullScreenButton"), QStringLiteral("Plein écran du partage"));
    clickCentre(window, namedItem(window, "shareFullScreenButton"));
    // The share's own full-screen button sets the room's focus, the same state that toggleFocus()
    // switches, so there is one state to leave and not two.
    ASSERT_TRUE(alice.scene().focused);
    EXPECT_TRUE(processEventsUntil(
        [&] { return textOf("shareFullScreenButton") == QStringLiteral("Quitter le plein écran du partage"); }));
    // Key presses go to the active window. Without this request and the wait for it, Escape might
    // not reach the view.
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(alice.scene().focused) << "Escape leaves full screen";
    EXPECT_TRUE(processEventsUntil(
        [&] { return textOf("shareFullScreenButton") == QStringLiteral("Plein écran du partage"); }));

    // The red pointer at the picture's centre.
    zelvo::CallScreenPointer& pointer = *alice.room.pointer();
    EXPECT_EQ(textOf("screenPointerButton"), QStringLiteral("Montrer avec le pointeur rouge"));
    clickCentre(window, namedItem(window, "screenPointerButton"));
    ASSERT_TRUE(pointer.enabled());
    EXPECT_EQ(textOf("screenPointerButton"), QStringLiteral("Désactiver le pointeur"));
    QQuickItem* surface = namedItem(window, "screenPointerSurface");
    ASSERT_TRUE(surface);
    const QPoint middle = surface->mapToScene(QPointF(surface->width() / 2, surface->height() / 2)).toPoint();
    // A first move a little to the side makes the second one a real movement to the centre. The
    // clock is moved between them because positions sent too close together are held back.
    QTest::mouseMove(&window, middle - QPoint(5, 5));
    alice.c.a.advance(60ms); // past the pointer's pace: the second move leaves too
    QTest::mouseMove(&window, middle);
    const QString own = alice.c.a.model.context().room->localParticipant().identity.value_or(QString());
    const zelvo::CallScreenPointer& bobsPointer = *bobs.room()->pointer();
    // Bob's side files pointers under the identity of the person pointing, so Alice's is looked up
    // by hers. The wait covers the way through the media room.
    ASSERT_TRUE(processEventsUntil([&] { return bobsPointer.positions().contains(own); }))
        << "Alice's pointer at Bob's";
    // A reference into Bob's table of positions, good while the entry exists. It is read here,
    // before the clocks move on and the entry is removed.
    const zelvo::CallScreenPointer::Position& seen = bobsPointer.positions().at(own);
    EXPECT_NEAR(seen.packet.x, 0.5, 0.01);
    EXPECT_NEAR(seen.packet.y, 0.5, 0.01);
    EXPECT_EQ(seen.packet.screen, alice.c.b.model.context().room->localParticipant().identity);
    EXPECT_FALSE(seen.name.isEmpty());
    ASSERT_TRUE(processEventsUntil([&] {
        return drawnNamed(window, QStringLiteral("screenPointerMarker")).size() == 1;
    })) << "her own pointer drawn over the picture";
    EXPECT_EQ(namedItem(window, "screenPointerCursor")->cursor().shape(), Qt::BitmapCursor) << "the red dot";

    // 1500 ms is beyond the 1.4 s after which a pointer fades. Both clocks have to move, because
    // Alice's drawn marker and Bob's received position run out separately.
    alice.c.a.advance(1500ms);
    alice.c.b.advance(1500ms);
    EXPECT_TRUE(processEventsUntil([&] { return drawnNamed(window, QStringLiteral("screenPointerMarker")).empty(); }));
    EXPECT_TRUE(bobsPointer.positions().empty());

    // « Ouvrir dans une fenêtre »: the share in a window of its own, with its own toolbar; once.
    const auto detached = [] {
        std::vector<QQuickWindow*> found;
        for (QWindow* shown : QGuiApplication::topLevelWindows()) {
            // Hidden windows are left out, so a closed one that has not been deleted yet does not
            // count as still open.
            if (shown->objectName() == QStringLiteral("detachedSharedScreen") && shown->isVisible())
                found.push_back(qobject_cast<QQuickWindow*>(shown));
        }
        return found;
    };
    EXPECT_EQ(textOf("shareWindowButton"), QStringLiteral("Ouvrir dans une fenêtre"));
    // Clicks again until a window is there, in case a click comes before the toolbar has settled.
    // Once one exists no further click is made in this loop.
    ASSERT_TRUE(processEventsUntil([&] {
        if (detached().empty()) clickCentre(window, namedItem(window, "shareWindowButton"));
        return detached().size() == 1;
    }));
    // A deliberate second click with the window already open. The count after it must still be
    // one: the same share does not get a second window.
    clickCentre(window, namedItem(window, "shareWindowButton"));
    QQuickWindow& apart = *detached().front();
    EXPECT_EQ(detached().size(), 1u);
    EXPECT_EQ(apart.title(), alice.scene().stage.label);
    EXPECT_TRUE(processEventsUntil([&] { return drawnOne(apart, QStringLiteral("shareZoomReset")); }));
    EXPECT_FALSE(drawnOne(apart, QStringLiteral("shareWindowButton"))) << "no window from the window";

    // Ending the share on Bob's side has to clear both places where Alice sees it: the toolbar on
    // her stage and the separate window, which she did not close herself.
    ASSERT_TRUE(InProcessMediaRoomClient::shareScreen(*alice.c.b.model.context().room, false));
    EXPECT_TRUE(processEventsUntil([&] { return !drawnOne(window, QStringLiteral("sharedScreenToolbar")); }))
        << "the share ended";
    EXPECT_TRUE(processEventsUntil([&] { return detached().empty(); })) << "its window closed with it";
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}
