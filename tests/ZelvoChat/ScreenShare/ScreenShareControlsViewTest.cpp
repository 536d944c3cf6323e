// The screen-share control as the call room shows it, its real QML over a capture and a room of
// the test's own: « Partager l’écran… » opens the menu of three choices and « Partager le son »,
// our chooser lists the windows, the share runs with its sound under « Arrêter le partage avec
// son », the outline and the tab stand by the window and the tab's click ends it; a failure's
// text shows by the button until the menu opens again. No warning from the views.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include "ZelvoChat/ScreenShare/ScreenShareControlsModel.h"
#include "ZelvoChat/ScreenShare/StopSharingButton.h"
#include "support/QuickItems.h"
#include "support/ScreenShareFakes.h"
#include "support/TaskRunner.h"
#include "support/WarningWatch.h"

using namespace zelvo;
using namespace zelvo::testing;
using namespace parlume::testing;
using State = ScreenShareController::State;

namespace {

// Each test builds one of these: the control's QML bound to a model over the rig's controller,
// capture and room. A test clicks items through their object names and reads the outcome from the
// view, the model, the controller and the overlay windows. Nearly every step settles through the
// event loop, hence the waits with processEventsUntil between a click and its check.
struct ControlsWindow : SharingRig {
    ControlsWindow()
    {
        // Drawn for the user guide, the shared window is the control's own.
        if (!screenshots.isEmpty()) sharedFrame = QRectF(200, 150, 900, 600);
        // The titles are listed out of order: the test expects Budget at place 0 and Fenêtre 10 at
        // place 2, so fenêtre 9 falls between them, in an order that ignores case and compares 9
        // with 10 as numbers. Budget takes sharedFrame by its value here, so a change of that
        // frame has to come before this line.
        capture.list = {window(11, QStringLiteral("Fenêtre 10")), window(12, QStringLiteral("fenêtre 9")),
                        window(13, QStringLiteral("Budget"), sharedFrame)};
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ZelvoChat/ScreenShareControls.qml")));
        // The model goes in as an initial property, so the view's bindings find it when they are
        // first evaluated; set after creation, it would be null for them at first.
        made.reset(component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&controls)}}));
        view = qobject_cast<QQuickItem*>(made.get());
        // An EXPECT, because gtest's ASSERT macros return from the function and cannot be used in
        // a constructor. On a failure view stays null, and each test asserts it before calling
        // button(), which dereferences it.
        EXPECT_TRUE(view) << component.errorString().toStdString();
        // This sets the visual parent alone; made goes on owning the item and deletes it before
        // the window goes.
        if (view) view->setParentItem(shown.contentItem());
        if (!screenshots.isEmpty()) drawSheet();
        shown.setGeometry(sharedFrame.toRect());
        shown.show();
    }
    // Runs also when an ASSERT has left a test with a share still going. The wait for idle happens
    // in the body, while the model, the engine and the view are all alive, so what the stop sets
    // off still finds them.
    ~ControlsWindow()
    {
        controller.stop();
        processEventsUntil([&] { return controller.state() == State::idle; });
    }
    QQuickItem* button() { return view->findChild<QQuickItem*>(QStringLiteral("screenShareButton")); }
    QString buttonText() { return button()->property("text").toString(); }
    bool drawn(const QString& name) { return drawnOne(shown, name) != nullptr; }
    // The ASSERT leaves this helper, not the calling test: after a missing item the test goes on,
    // and its next wait is what stops it.
    void press(const QString& name)
    {
        QQuickItem* item = drawnOne(shown, name);
        ASSERT_TRUE(item) << name.toStdString();
        clickCentre(shown, item);
    }
    // The overlay window that shows `name`, when it is shown.
    // For the pictures, the shared window holds a small budget sheet below the control.
    void drawSheet()
    {
        QQmlComponent component(&engine);
        // 55 cells in 5 columns make 11 rows: index 0 to 4 are the headings, each later multiple
        // of 5 starts a row labelled Ligne 1 to Ligne 10, and the rest hold an amount computed
        // from the index, so every run draws the same sheet. Index 6 gives 2274 % 1900 + 100 = 474
        // €. The grid ends at 12 + 5 × 175 = 887, within the 900 points of the picture's window.
        component.setData(R"(
            import QtQuick
            Grid {
                x: 12
                y: 64
                z: -1
                columns: 5
                Repeater {
                    model: 55
                    Rectangle {
                        required property int index
                        readonly property var heads: ["Poste", "Janvier", "Février", "Mars", "Total"]
                        width: 175
                        height: 36
                        color: index < 5 ? "#dbe5f1" : "white"
                        border.color: "#c0c6cc"
                        Text {
                            anchors.centerIn: parent
                            font.pixelSize: 14
                            text: parent.index < 5 ? parent.heads[parent.index]
                                : parent.index % 5 === 0 ? "Ligne " + parent.index / 5
                                : ((parent.index * 379) % 1900 + 100) + " €"
                        }
                    }
                }
            })",
                          QUrl(QStringLiteral("qrc:/test/Sheet.qml")));
        sheet.reset(component.create());
        auto* item = qobject_cast<QQuickItem*>(sheet.get());
        EXPECT_TRUE(item) << component.errorString().toStdString();
        if (item) item->setParentItem(shown.contentItem());
    }
    // The outline's sides and the tab are top-level windows of their own, not items inside shown,
    // so they are sought by object name among the application's windows. A hidden one counts as
    // absent, which lets a test wait for them to go as well as to come.
    QQuickWindow* overlay(const char* name)
    {
        for (QWindow* each : QGuiApplication::topLevelWindows())
            if (each->objectName() == QLatin1String(name) && each->isVisible())
                return qobject_cast<QQuickWindow*>(each);
        return nullptr;
    }

    // Empty when the variable is unset: then no picture is taken and no sheet is drawn, and the
    // shared frame keeps its 640 × 480.
    const QString screenshots = qEnvironmentVariable("ZELVO_SCREENSHOT_DIR");
    QRectF sharedFrame{100, 100, 640, 480};
    // The order of these members matters, as they are destroyed from the last to the first: the
    // sheet and the view go before the window and the engine, and the model that the view's
    // bindings read goes after all of them.
    ScreenShareControlsModel controls{controller, [this] { return room; }};
    QQmlEngine engine;
    QQuickWindow shown;
    std::unique_ptr<QObject> made;
    std::unique_ptr<QObject> sheet;
    QQuickItem* view = nullptr;
};

} // namespace

TEST(ScreenShareControlsView, SharesAWindowWithItsSoundFromTheMenuAndStopsFromTheTab)
{
    // Declared before the window, so it is in place while the view is built and is destroyed after
    // the view has been torn down.
    WarningWatch watch;
    ControlsWindow w;
    ASSERT_TRUE(w.view);
    EXPECT_EQ(w.buttonText(), QStringLiteral("Partager l’écran…"));
    w.press(QStringLiteral("screenShareButton"));
    ASSERT_TRUE(processEventsUntil([&] { return w.drawn(QStringLiteral("shareWindowItem")); }));
    EXPECT_EQ(drawnTexts(w.shown, QStringLiteral("shareWindowItem")),
              QStringList{QStringLiteral("Partager une fenêtre…")});
    EXPECT_EQ(drawnTexts(w.shown, QStringLiteral("shareApplicationItem")),
              QStringList{QStringLiteral("Partager une application…")});
    EXPECT_EQ(drawnTexts(w.shown, QStringLiteral("shareDisplayItem")),
              QStringList{QStringLiteral("Partager l’écran entier…")});
    EXPECT_EQ(drawnTexts(w.shown, QStringLiteral("shareAudioItem")), QStringList{QStringLiteral("Partager le son")});

    // Ticked, closed without a choice, opened again: unticked.
    w.press(QStringLiteral("shareAudioItem"));
    ASSERT_TRUE(processEventsUntil([&] { return w.controls.withAudio(); }));
    w.controls.closeMenu();
    // The old menu has to be gone before the button is pressed again; were it still drawn, the
    // wait for shareAudioItem below would pass at once on the old one.
    ASSERT_TRUE(processEventsUntil([&] { return !w.drawn(QStringLiteral("shareWindowItem")); }));
    w.press(QStringLiteral("screenShareButton"));
    ASSERT_TRUE(processEventsUntil([&] { return w.drawn(QStringLiteral("shareAudioItem")); }));
    EXPECT_FALSE(w.controls.withAudio());
    // A click on a checkable item sets the item's own checked state, which can part from the
    // model's, so the reset is checked in both.
    EXPECT_FALSE(drawnOne(w.shown, QStringLiteral("shareAudioItem"))->property("checked").toBool());
    w.press(QStringLiteral("shareAudioItem"));
    ASSERT_TRUE(processEventsUntil([&] { return w.controls.withAudio(); }));

    w.press(QStringLiteral("shareWindowItem"));
    ASSERT_TRUE(processEventsUntil([&] { return w.drawn(QStringLiteral("screenShareSource0")); }));
    EXPECT_EQ(w.buttonText(), QStringLiteral("Annuler le partage"));
    // The number in the object name is the place in the sorted list, not the window's id: Budget
    // has id 13 and stands at 0.
    EXPECT_EQ(drawnTexts(w.shown, QStringLiteral("screenShareSource0")), QStringList{QStringLiteral("Budget")});
    EXPECT_EQ(drawnTexts(w.shown, QStringLiteral("screenShareSource2")), QStringList{QStringLiteral("Fenêtre 10")});
    if (!w.screenshots.isEmpty()) {
        // The pointer off the list, so that no title's tip hides the one below it.
        QTest::mouseMove(&w.shown, QPoint(w.shown.width() - 4, w.shown.height() - 4));
        drainEvents(20);
        EXPECT_TRUE(
            w.shown.grabWindow().save(QDir(w.screenshots).filePath(QStringLiteral("screen-share-chooser.png"))));
    }
    w.press(QStringLiteral("screenShareSource0"));
    ASSERT_TRUE(processEventsUntil([&] { return w.controller.state() == State::sharing; }));
    EXPECT_EQ(w.buttonText(), QStringLiteral("Arrêter le partage avec son"));
    // The ticked sound has to travel from the menu, through the chooser, to the room; the button's
    // text alone would not prove that.
    EXPECT_TRUE(w.room->audio);

    // The outline around the window, the tab on its left edge.
    ASSERT_TRUE(processEventsUntil([&] { return w.overlay("sharedSourceOutlineTop") && w.overlay("stopSharingTab"); }));
    const QRect frame = w.sharedFrame.toRect();
    // The outline is 4 points thick and lies inside the frame. With the default frame the top side
    // is 640 wide at (100, 100), and the right side starts at x = 100 + 640 - 4 = 736.
    EXPECT_EQ(w.overlay("sharedSourceOutlineTop")->geometry(), QRect(frame.x(), frame.y(), frame.width(), 4));
    EXPECT_EQ(w.overlay("sharedSourceOutlineRight")->geometry(),
              QRect(frame.x() + frame.width() - 4, frame.y(), 4, frame.height()));
    QQuickWindow* tab = w.overlay("stopSharingTab");
    // The frame starts at x = 100, which leaves room for the 44 points of the tab on its left: it
    // hangs at x = 56, level with the window's top, with its left corners rounded.
    EXPECT_EQ(tab->geometry(), QRect(w.sharedFrame.x() - 44, w.sharedFrame.y(), 44, 164));
    auto* button = tab->findChild<StopSharingButton*>(QStringLiteral("stopSharingButton"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->roundsLeft());
    EXPECT_EQ(button->title(), QStringLiteral("Arrêter le partage"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab));
    if (!w.screenshots.isEmpty()) {
        drainEvents(20);
        // The two grabs render both windows; their images are dropped. The picture comes from the
        // screen, since the tab and the outline are separate windows that a grab of shown would
        // lack.
        w.shown.grabWindow();
        tab->grabWindow();
        // From (100, 100) to (1160, 800), this takes in the tab at x = 156 and the window from
        // (200, 150) to (1100, 750).
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0, 100, 100, 1060, 700);
        EXPECT_TRUE(screen.save(QDir(w.screenshots).filePath(QStringLiteral("screen-share-window.png"))));
    }
    clickCentre(*tab, button);
    ASSERT_TRUE(processEventsUntil([&] { return w.controller.state() == State::idle; }));
    EXPECT_EQ(w.buttonText(), QStringLiteral("Partager l’écran…"));
    // The overlays are looked up afresh rather than through tab, which may not outlive the share.
    ASSERT_TRUE(
        processEventsUntil([&] { return !w.overlay("stopSharingTab") && !w.overlay("sharedSourceOutlineTop"); }));
    EXPECT_EQ(liveStreams, 0);
}

TEST(ScreenShareControlsView, AFailureShowsByTheButtonUntilTheMenuOpensAgain)
{
    QtWarnings warnings;
    ControlsWindow w;
    ASSERT_TRUE(w.view);
    // The sources are still listed, so the failure comes once one is chosen and its capture
    // starts.
    w.capture.startFails = true;
    w.press(QStringLiteral("screenShareButton"));
    ASSERT_TRUE(processEventsUntil([&] { return w.drawn(QStringLiteral("shareDisplayItem")); }));
    w.press(QStringLiteral("shareDisplayItem"));
    ASSERT_TRUE(processEventsUntil([&] { return w.drawn(QStringLiteral("screenShareSource0")); }));
    w.press(QStringLiteral("screenShareSource0"));
    ASSERT_TRUE(processEventsUntil([&] { return w.drawn(QStringLiteral("screenShareErrorText")); }));
    EXPECT_EQ(w.controls.errorText(), QStringLiteral("Impossible de démarrer le partage d’écran."));
    w.press(QStringLiteral("screenShareButton"));
    ASSERT_TRUE(processEventsUntil([&] { return !w.drawn(QStringLiteral("screenShareErrorText")); }));
    // Opening the menu clears the error in the controller too, not just the text in the view.
    EXPECT_FALSE(w.controller.error());

    // Without the right to send data the sound cannot be chosen; without a connection nothing.
    w.controls.closeMenu();
    w.room->publishesData = false;
    // The room's field was set directly, so the model has to be told to read it again.
    w.controls.roomChanged();
    w.press(QStringLiteral("screenShareButton"));
    ASSERT_TRUE(processEventsUntil([&] { return w.drawn(QStringLiteral("shareAudioItem")); }));
    EXPECT_FALSE(drawnOne(w.shown, QStringLiteral("shareAudioItem"))->isEnabled());
    w.controls.closeMenu();
    w.room->isConnected = false;
    w.controls.roomChanged();
    ASSERT_TRUE(processEventsUntil([&] { return !w.button()->isEnabled(); }));
    // The failure's log line, and no warning of the views.
    EXPECT_EQ(warnings.list(), QStringList{QStringLiteral("Screen sharing failed: test.capture 7")});
}

// The button is driven by calls, without a window. press takes the pointer's position and the
// tab's centre at that moment, 500 here; moved then reports that centre plus the pointer's
// vertical travel.
TEST(StopSharingTab, AClickStopsAndADragOfFourPointsOrMoreOnlyMoves)
{
    StopSharingButton button;
    int clicks = 0;
    std::vector<double> moves;
    QObject::connect(&button, &StopSharingButton::clicked, [&] { ++clicks; });
    QObject::connect(&button, &StopSharingButton::moved, [&](double y) { moves.push_back(y); });
    struct Case {
        const char* name;
        QPointF to;
        bool inside;
        int clicks;
        std::vector<double> moves;
    };
    // A move of 4 points to y = 204 reports 500 + 4 = 504 and gives up the click. Distance in any
    // direction starts the drag but the height alone is reported, so 10 points sideways report the
    // unchanged 500.
    const Case cases[] = {
        {"moved 3 points, released inside", {103, 200}, true, 1, {}},
        {"moved 4 points, released inside", {100, 204}, true, 0, {504}},
        {"released outside without a drag", {100, 200}, false, 0, {}},
        {"a purely horizontal drag", {110, 200}, true, 0, {500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clicks = 0;
        moves.clear();
        button.press({100, 200}, 500);
        EXPECT_TRUE(button.pressed());
        button.drag(c.to);
        button.release(c.to, c.inside);
        // A release ends the pressed state whether it clicked, dragged or fell outside.
        EXPECT_FALSE(button.pressed());
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(moves, c.moves);
    }
    // Once dragging, a move back to the press point still moves, to the starting centre.
    moves.clear();
    button.press({100, 200}, 500);
    button.drag({100, 220});
    // The pressed look ends as soon as the drag starts, before the release.
    EXPECT_FALSE(button.pressed());
    // Back at the press point the distance is 0, yet the drag holds once begun: it reports 500
    // again, and the release there is no click.
    button.drag({100, 200});
    button.release({100, 200}, true);
    EXPECT_EQ(moves, (std::vector<double>{520, 500}));
    button.setEnabled(false);
    button.press({100, 200}, 500);
    button.release({100, 200}, true);
    // The count was 0 after the last case, so this covers both the drag that came back and the
    // press on the disabled button.
    EXPECT_EQ(clicks, 0);
}
