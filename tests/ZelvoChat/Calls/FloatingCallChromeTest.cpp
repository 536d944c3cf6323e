// The controls over the floating video, over a share controller with a capture and a room of the
// test's own: which controls show by the video's width and the pointer, how the panels open and
// close, the size control, the screenshot and the share's warning; the window list (a newer
// listing wins whatever order the two end in) and the drop of a listed window, which only a row
// of this list dragged from this application can make. Then the real QML driven as the user does.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Calls/FloatingWindowShareDrag.h"
#include "ZelvoChat/Calls/FloatingCallChromeModel.h"
#include "ZelvoChat/Calls/FloatingCallSharing.h"
#include "ZelvoChat/Calls/FloatingDesktopWindowDrop.h"
#include "support/DesktopWindowFakes.h"
#include "support/QuickItems.h"
#include "support/ScreenShareFakes.h"
#include "support/TaskRunner.h"
#include "support/WarningWatch.h"

using namespace zelvo;
using namespace zelvo::testing;
using namespace parlume::testing;
using Chrome = FloatingCallChromeModel;
using State = ScreenShareController::State;
using Choices = std::vector<ScreenShareController::WindowChoice>;

namespace {

// Drives the floating video's chrome model and its sharing panel over a share controller, first by
// direct calls and at the end through the QML view. The fixture plays the call: its callbacks read
// the fields below each time they are asked, so a test changes a field and queries the model
// again, and what the model requests is collected in counters and vectors. The callbacks are
// filled in before made() builds the model from them. Listings and shares start and end
// asynchronously, so tests wait with processEventsUntil() before checking their outcome.
struct Fixture : SharingRig {
    Fixture()
    {
        // Deliberately not in the order the panel shows: the tests expect Agenda before Budget.
        capture.list = {window(11, QStringLiteral("Budget")), window(12, QStringLiteral("Agenda"))};
        // The callbacks capture `this`, so a fixture has to stay where it was built; a copy or a
        // move would leave them pointing at the old one.
        call.room = [this] { return room; };
        call.cameraOn = [this] { return cameraOn; };
        call.connecting = [this] { return connecting; };
        call.toggleCamera = [this] { ++cameraToggles; };
        // Records which panel is open at the moment of the call, which lets a test check that the
        // panel closed first. It reads `chrome`, so it works only after made().
        call.showMicrophoneEffects = [this] { effectsOpenedWithPanel.push_back(chrome->panel()); };
        call.noiseReduction = [this] { return noise; };
        call.setNoiseReduction = [this](int level) { noiseSet.push_back(level); };
        call.floatedShare = [this] { return floatedShare; };
        call.capturing = [this] { return capturing; };
        call.capture = [this](const QString& identity) { captured.push_back(identity); };
        call.docked = [this] { return docked; };
    }
    ~Fixture()
    {
        // The destructor's body runs before any member is destroyed, so the callbacks still find
        // their fields while the share winds down.
        controller.stop();
        processEventsUntil([&] { return controller.state() == State::idle; });
    }
    Chrome& made()
    {
        // A second call replaces the model, and references returned earlier then dangle.
        chrome = std::make_unique<Chrome>(controller, call);
        return *chrome;
    }
    // Lists the capture's windows and waits for the list.
    void listed(Chrome& c)
    {
        c.sharingPanel()->listWindows();
        // Waits for either outcome, a list or an error, so a refused listing ends the wait too. A
        // failed assertion leaves only this helper; the test goes on.
        ASSERT_TRUE(processEventsUntil(
            [&] { return c.sharingPanel()->windowsListed() || !c.sharingPanel()->windowsError().isEmpty(); }));
    }
    QString payloadOf(const QString& id) const
    {
        return QString::fromUtf8(parlume::FloatingWindowShareDrag{QUuid::fromString(id)}.encoded());
    }

    // Declared before `chrome`, so it is destroyed after the model built from it.
    Chrome::Call call;
    std::unique_ptr<Chrome> chrome;
    bool cameraOn = true;
    bool connecting = false;
    int cameraToggles = 0;
    std::vector<int> effectsOpenedWithPanel;
    // An index into the four titles Sans, Faible, Normal, Élevé: 2 is « Normal ». Choosing a level
    // only records it in `noiseSet`; this value stays the current one.
    int noise = 2;
    std::vector<int> noiseSet;
    // Empty means that no share is floated, only cameras.
    QString floatedShare;
    bool capturing = false;
    std::vector<QString> captured;
    bool docked = false;
};

} // namespace

TEST(FloatingCallChromeControls, TheWidthFoldsTheOptionsAndThePointerOrAPanelShowsThem)
{
    Fixture f;
    Chrome& c = f.made();
    struct Case {
        double width;
        bool options;
    };
    // The options button shows strictly below 560. The 559.5 case rules out rounding: rounded to
    // 560 it would lose the button.
    for (const Case k : {Case{559, true}, Case{559.5, true}, Case{560, false}, Case{900, false}}) {
        SCOPED_TRACE(k.width);
        c.setVideoWidth(k.width);
        EXPECT_EQ(c.showsOptionsButton(), k.options);
    }

    EXPECT_FALSE(c.controlsShown()) << "only hang-up and close while the pointer is elsewhere";
    c.setHovered(true);
    EXPECT_TRUE(c.controlsShown());
    // Opened while the pointer is still over the video, so that when it leaves the panel alone
    // keeps the controls shown.
    c.togglePanel(Chrome::sharing);
    c.setHovered(false);
    EXPECT_TRUE(c.controlsShown()) << "an open panel keeps every control after the pointer leaves";
    c.panelDismissed();
    EXPECT_FALSE(c.controlsShown());
}

TEST(FloatingCallChromeControls, PanelsOpenCloseAndComeBackToAllOptions)
{
    Fixture f;
    Chrome& c = f.made();
    // Counts the notifications: the two toggles below must give exactly two.
    QSignalSpy changes(&c, &Chrome::changed);
    c.togglePanel(Chrome::layout);
    EXPECT_EQ(c.panel(), Chrome::layout);
    c.togglePanel(Chrome::layout);
    EXPECT_EQ(c.panel(), Chrome::none) << "the layout button twice opens then closes";
    EXPECT_EQ(changes.size(), 2);

    // From here the panel goes none, more, camera, more, none: the options button closes only the
    // main menu, and from a sub-panel it leads back to that menu.
    c.toggleOptions();
    EXPECT_EQ(c.panel(), Chrome::more);
    EXPECT_FALSE(c.showsBackButton());
    c.showPanel(Chrome::camera);
    EXPECT_TRUE(c.showsBackButton()) << "« Toutes les options » over a sub-panel";
    c.toggleOptions();
    EXPECT_EQ(c.panel(), Chrome::more) << "the options button over a sub-panel shows the menu again";
    c.toggleOptions();
    EXPECT_EQ(c.panel(), Chrome::none);

    // Panels are passed as plain integers, so numbers outside the enumeration can arrive; both
    // entry points have to ignore them.
    c.togglePanel(42);
    c.showPanel(-7);
    EXPECT_EQ(c.panel(), Chrome::none) << "no panel of another number";

    // « Effets du micro… » closes the panel before its window opens.
    c.toggleOptions();
    c.showMicrophoneEffects();
    // The single element shows that the effects were asked for once and with the panel already
    // closed; the reverse order would have recorded `more`.
    EXPECT_EQ(f.effectsOpenedWithPanel, std::vector<int>{Chrome::none});
}

TEST(FloatingCallChromeControls, TheSizeControlScreenshotAndWarningFollowTheCall)
{
    struct Case {
        const char* name;
        bool docked;
        QString share;
        int size;
    };
    // A free video has the resize handle with or without a share. Docked, only a share has a
    // control, the portrait toggle; docked cameras have none.
    const Case cases[] = {
        {"free cameras", false, {}, Chrome::resizeHandle},
        {"free with a share", false, QStringLiteral("bob-screen"), Chrome::resizeHandle},
        {"docked cameras", true, {}, Chrome::noSizeControl},
        {"docked with a share", true, QStringLiteral("bob-screen"), Chrome::portraitToggle},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture f;
        f.docked = k.docked;
        f.floatedShare = k.share;
        // made() has to run before the next line, which goes through the `chrome` pointer it
        // fills.
        EXPECT_EQ(f.made().sizeControl(), k.size);
        EXPECT_EQ(f.chrome->showsScreenshot(), !k.share.isEmpty()) << "a screenshot only of a floated share";
    }

    Fixture f;
    f.floatedShare = QStringLiteral("bob-screen");
    Chrome& c = f.made();
    // No signal is needed after changing a field: the model asks the callbacks again at each
    // query.
    f.capturing = true;
    EXPECT_FALSE(c.screenshotEnabled()) << "not while a capture runs";
    f.capturing = false;
    f.room = nullptr;
    EXPECT_FALSE(c.screenshotEnabled()) << "nor without a room";
    // Without a room this has to do nothing. The check on `captured` below covers it: one entry,
    // from the second call.
    c.takeScreenshot();
    f.room = std::make_shared<FakeRoom>();
    // Opens a panel so that its closing by the screenshot can be seen.
    c.togglePanel(Chrome::sharing);
    c.takeScreenshot();
    EXPECT_EQ(f.captured, std::vector<QString>{QStringLiteral("bob-screen")});
    EXPECT_EQ(c.panel(), Chrome::none);

    // The warning shows only while sharing, whatever the error says before.
    f.controller.setError(QStringLiteral("Le partage a perdu sa fenêtre."));
    EXPECT_FALSE(c.showsBanner()) << "idle";
    // Holds the capture's opening, so the controller stays in its starting state long enough to be
    // checked.
    f.capture.openGate.held = true;
    ASSERT_TRUE(f.controller.share(11, 4242, f.room, false));
    EXPECT_FALSE(c.showsBanner()) << "starting";
    f.capture.openGate.open();
    ASSERT_TRUE(processEventsUntil([&] { return f.controller.state() == State::sharing; }));
    EXPECT_FALSE(c.showsBanner()) << "the start cleared the old error";
    // The same text as before the start; now that the share runs it does reach the banner.
    f.controller.setError(QStringLiteral("Le partage a perdu sa fenêtre."));
    EXPECT_TRUE(c.showsBanner());
    EXPECT_EQ(c.bannerText(), QStringLiteral("Le partage a perdu sa fenêtre."));
    EXPECT_FALSE(c.sharingPanel()->showsShareSources()) << "a running share leaves only the screenshot in the panel";
    c.dismissBanner();
    EXPECT_FALSE(c.showsBanner());
}

TEST(FloatingCallChromeControls, CameraAndNoiseReductionGoToTheCallOnce)
{
    Fixture f;
    Chrome& c = f.made();
    EXPECT_EQ(c.cameraSwitchTitle(), QStringLiteral("Couper ma caméra"));
    f.cameraOn = false;
    EXPECT_EQ(c.cameraSwitchTitle(), QStringLiteral("Activer ma caméra"));
    // While the call connects, the switch neither reaches the call nor closes its panel; once
    // connected it does both.
    f.connecting = true;
    c.showPanel(Chrome::camera);
    c.toggleCamera();
    EXPECT_EQ(f.cameraToggles, 0) << "disabled while the call connects";
    EXPECT_EQ(c.panel(), Chrome::camera);
    f.connecting = false;
    c.toggleCamera();
    EXPECT_EQ(f.cameraToggles, 1);
    EXPECT_EQ(c.panel(), Chrome::none);

    EXPECT_EQ(c.noiseReductionTitles(), (QStringList{QStringLiteral("Sans"), QStringLiteral("Faible"),
                                                     QStringLiteral("Normal"), QStringLiteral("Élevé")}));
    // 2 is the current level, 4 lies past the last index, 3, and -1 before the first, so only 1
    // gets through to the call.
    for (const int level : {2, 1, 4, -1})
        c.chooseNoiseReduction(level);
    EXPECT_EQ(f.noiseSet, std::vector<int>{1}) << "the current level, and none out of the list, change nothing";
}

TEST(FloatingCallChromeWindows, ListingShowsItsWindowsItsEmptinessOrItsRefusal)
{
    struct Case {
        const char* name;
        bool fails;
        std::vector<ShareableWindow> windows;
        QStringList titles;
        QString error;
    };
    // An empty desktop still counts as listed, with no error. In the refused case the capture does
    // hold a window, so the empty titles come from the refusal and not from a lack of windows.
    const Case cases[] = {
        {"two windows",
         false,
         {window(11, QStringLiteral("Budget")), window(12, QStringLiteral("Agenda"))},
         {QStringLiteral("Agenda"), QStringLiteral("Budget")},
         {}},
        {"none", false, {}, {}, {}},
        {"refused", true, {window(11, QStringLiteral("Budget"))}, {}, FloatingCallSharing::listingFailedText},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture f;
        f.capture.list = k.windows;
        f.capture.listFails = k.fails;
        Chrome& c = f.made();
        f.listed(c);
        QStringList titles;
        for (const FloatingWindowRow& row : c.sharingPanel()->windows())
            titles << row.title;
        EXPECT_EQ(titles, k.titles);
        EXPECT_EQ(c.sharingPanel()->windowsListed(), !k.fails) << "a refusal shows no list";
        EXPECT_EQ(c.sharingPanel()->windowsError(), k.error);
    }
}

TEST(FloatingCallChromeWindows, ADesktopThatShowsNoWindowsOffersNoListing)
{
    Fixture f;
    f.capture.knows = false;
    Chrome& c = f.made();
    EXPECT_FALSE(c.sharingPanel()->offersWindowList());
    c.sharingPanel()->listWindows();
    // Lets a listing started by mistake come to its end, so that the two checks below would notice
    // it.
    drainEvents();
    EXPECT_FALSE(c.sharingPanel()->windowsListed());
    EXPECT_TRUE(c.sharingPanel()->windowsError().isEmpty()) << "nothing was asked";
}

TEST(FloatingCallChromeWindows, ANewerListingWinsWhicheverEndsFirst)
{
    for (const bool olderEndsLast : {true, false}) {
        SCOPED_TRACE(olderEndsLast);
        Fixture f;
        std::vector<parlume::Completion<Choices>> pending;
        // Replaces the listing by one that the test ends itself: each request adds a completion
        // and waits on it, so the two can be resolved in either order.
        f.call.listWindows = [&pending]() -> QCoro::Task<Choices> {
            pending.emplace_back();
            // A copy, because the next request may reallocate the vector and a reference into it
            // would dangle while this coroutine waits. Resolving the stored one still wakes the
            // copy.
            auto mine = pending.back();
            co_return co_await mine;
        };
        Chrome& c = f.made();
        c.sharingPanel()->listWindows();
        c.sharingPanel()->listWindows();
        drainEvents();
        // The second request does not merge with the first: both are under way, index 0 the older
        // and index 1 the newer.
        ASSERT_EQ(pending.size(), 2u);
        const Choices older{{QUuid::createUuid(), QStringLiteral("Ancienne"), QStringLiteral("Tableur")}};
        const Choices newer{{QUuid::createUuid(), QStringLiteral("Nouvelle"), QStringLiteral("Tableur")}};
        if (olderEndsLast) {
            pending[1].resolve(newer);
            drainEvents();
            pending[0].resolve(older);
        } else {
            pending[0].resolve(older);
            drainEvents();
            EXPECT_FALSE(c.sharingPanel()->windowsListed()) << "the older list never shows once a newer one is asked";
            pending[1].resolve(newer);
        }
        ASSERT_TRUE(processEventsUntil([&] { return c.sharingPanel()->windowsListed(); }));
        // In the first case the older result may still be on its way when the newer list appears;
        // this lets it arrive before the list is checked.
        drainEvents();
        ASSERT_EQ(c.sharingPanel()->windows().size(), 1);
        EXPECT_EQ(c.sharingPanel()->windows().front().title, QStringLiteral("Nouvelle"));
    }
}

TEST(FloatingCallChromeWindows, OnlyARowOfThisListDraggedFromHereIsShared)
{
    Fixture f;
    Chrome& c = f.made();
    f.listed(c);
    ASSERT_EQ(c.sharingPanel()->windows().size(), 2);
    // Rows come as Agenda, Budget, so index 1 is Budget.
    const QString budget = c.sharingPanel()->windows()[1].id;
    c.togglePanel(Chrome::sharing);
    struct Case {
        const char* name;
        QString payload;
        bool fromHere;
    };
    // Each case breaks one condition only: the right record from elsewhere, a well-formed record
    // with an unknown id, and a text that does not decode.
    const Case refused[] = {
        {"the same record from another program", f.payloadOf(budget), false},
        {"an id this list does not hold", f.payloadOf(QUuid::createUuid().toString()), true},
        {"a payload that is no record", QStringLiteral("fenêtre 11"), true},
    };
    for (const Case& k : refused) {
        SCOPED_TRACE(k.name);
        EXPECT_FALSE(c.sharingPanel()->dropWindow(k.payload, k.fromHere));
        EXPECT_EQ(f.controller.state(), State::idle);
        EXPECT_EQ(c.panel(), Chrome::sharing) << "the panel stays open to try another window";
        EXPECT_TRUE(c.sharingPanel()->windowsListed());
    }

    f.room->publishesData = false;
    c.sharingPanel()->setWithAudio(true);
    EXPECT_FALSE(c.sharingPanel()->withAudio()) << "no sound where the room sends no data";
    f.room->publishesData = true;
    c.sharingPanel()->setWithAudio(true);
    // Set by hand, so the check after the drop shows that the drop itself cleared the highlight.
    c.sharingPanel()->setWindowDropTargeted(true);
    EXPECT_TRUE(c.sharingPanel()->showsDropHighlight());
    EXPECT_TRUE(c.sharingPanel()->dropWindow(f.payloadOf(budget), true));
    // Compared with idle and not with sharing, because the share is still starting when the drop
    // returns.
    EXPECT_NE(f.controller.state(), State::idle) << "a share started";
    EXPECT_TRUE(f.controller.includesAudio());
    EXPECT_EQ(c.panel(), Chrome::none) << "a share closes the panel";
    EXPECT_FALSE(c.sharingPanel()->windowsListed()) << "and empties the stale list";
    EXPECT_FALSE(c.sharingPanel()->showsDropHighlight());

    // While a share runs, another listed window is refused and the panel stays.
    ASSERT_TRUE(processEventsUntil([&] { return f.controller.state() == State::sharing; }));
    // The accepted drop emptied the list, so it is filled again before the next attempt.
    f.listed(c);
    c.togglePanel(Chrome::sharing);
    EXPECT_FALSE(c.sharingPanel()->dropWindow(f.payloadOf(budget), true));
    EXPECT_EQ(c.panel(), Chrome::sharing);
}

TEST(FloatingCallChromeWindows, ClosingTheFloatingVideoStartsTheNextOpeningAfresh)
{
    Fixture f;
    Chrome& c = f.made();
    f.listed(c);
    c.setHovered(true);
    c.sharingPanel()->setWithAudio(true);
    c.togglePanel(Chrome::sharing);
    c.reset();
    // Either the pointer or an open panel would keep the controls shown, so false here means that
    // reset() cleared both.
    EXPECT_FALSE(c.controlsShown());
    EXPECT_FALSE(c.sharingPanel()->withAudio());
    EXPECT_FALSE(c.sharingPanel()->windowsListed());
}

// A window of another application dragged by its title band onto the video is shared with the
// sound choice of the moment, and put back; none is taken while a share runs, nor one of ours.
TEST(FloatingCallChromeWindows, ADesktopWindowDropSharesOnlyWhileIdleWithTheCurrentSoundChoice)
{
    Fixture f;
    Chrome& c = f.made();
    auto desktop = std::make_shared<FakeDesktop>();
    const QRectF video(1500, 700, 320, 180);
    // The second window belongs to this process, which is what the drop has to recognise and leave
    // alone.
    desktop->windows = {{11, 4242, QRectF(100, 100, 640, 480), true},
                        {30, QCoreApplication::applicationPid(), QRectF(800, 100, 400, 300), true}};
    FloatingDesktopWindowDrop drop(desktop, f.clock, QCoreApplication::applicationPid());
    drop.attach([&] { return std::optional<QRectF>(video); });
    c.sharingPanel()->setDesktopDrop(&drop);
    // The user drags window `id` from `grip` onto the middle of the video.
    const auto dragOnto = [&](std::uint32_t id, QPointF grip) {
        // The press comes first, while the window is still in place. Moving window 11 from grip
        // (300, 110) to the video's centre (1660, 790) shifts it by (1360, 680), so its corner
        // goes from (100, 100) to (1460, 780).
        drop.mouseDown(grip);
        desktop->buttonDown = true;
        desktop->at(id).bounds.translate(video.center() - grip);
        desktop->pointerAt = video.center();
        // The drop notices the movement by polling on the manual clock; one interval lets it look
        // once, with no real waiting.
        f.clock.advance(FloatingDesktopWindowDrop::pollInterval);
        drainEvents();
    };

    c.sharingPanel()->setWithAudio(true);
    dragOnto(30, QPointF(900, 110));
    EXPECT_FALSE(c.sharingPanel()->showsDropHighlight()) << "our own window is no drag";
    // The desktop's button state and the release event are separate inputs, so both have to say
    // that the button is up before the next drag.
    desktop->buttonDown = false;
    drop.mouseUp(video.center());

    dragOnto(11, QPointF(300, 110));
    EXPECT_TRUE(c.sharingPanel()->showsDropHighlight()) << "« Déposer pour partager » while it hangs over the video";
    desktop->buttonDown = false;
    drop.mouseUp(video.center());
    EXPECT_FALSE(c.sharingPanel()->showsDropHighlight());
    EXPECT_NE(f.controller.state(), State::idle) << "a share started";
    EXPECT_TRUE(f.controller.includesAudio()) << "with the sound chosen after the arming";
    ASSERT_TRUE(processEventsUntil([&] { return f.controller.state() == State::sharing; }));
    EXPECT_EQ(desktop->at(11).bounds.topLeft(), QPointF(100, 100)) << "the window is back where it stood";

    // A share runs: presses are not even followed.
    EXPECT_FALSE(drop.accepts());
    drop.mouseDown(QPointF(300, 110));
    EXPECT_FALSE(drop.dragging());
    // Stopping is asynchronous, and the drop takes presses again only once the controller is idle.
    f.controller.stop();
    ASSERT_TRUE(processEventsUntil([&] { return f.controller.state() == State::idle; }));
    EXPECT_TRUE(drop.accepts()) << "armed again once idle";
}

// The real view: « Options de l’appel » in a narrow video, « Réduction du bruit » and its levels,
// « Partage d’écran » and « Glisser une fenêtre dans la vidéo flottante » with its rows, the drop
// highlight, « Fermer la vidéo flottante ». No warning from the view.
TEST(FloatingCallChromeView, TheNarrowVideosOptionsReachNoiseReductionAndTheWindowList)
{
    // Declared first and so destroyed last: it is still there while the view, the window and the
    // engine are torn down.
    WarningWatch warnings;
    Fixture f;
    Chrome& c = f.made();
    QQmlEngine engine;
    QQuickWindow pane;
    pane.setColor(Qt::black);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ZelvoChat/FloatingCallChrome.qml")));
    // The model is given at creation, so the view's bindings already have it when they are first
    // evaluated. The view is destroyed before the engine and the model it uses.
    std::unique_ptr<QObject> made(
        component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&c)}}));
    auto* view = qobject_cast<QQuickItem*>(made.get());
    ASSERT_TRUE(view) << component.errorString().toStdString();
    // Sets only the visual parent; ownership stays with `made`. Nothing ties the view to the
    // window's size either, so both are resized by hand here and further down.
    view->setParentItem(pane.contentItem());
    pane.resize(420, 420);
    view->setSize(QSizeF(420, 420));
    pane.show();
    // The signal is declared in QML and has no C++ member to point to, hence the textual form.
    QSignalSpy closes(view, SIGNAL(closeRequested()));

    // The width travels from the view to the model. At 420, below 560, the options button takes
    // the place of the row.
    EXPECT_TRUE(processEventsUntil([&] { return c.videoWidth() == 420; }));
    EXPECT_TRUE(c.showsOptionsButton());
    EXPECT_FALSE(clickable(&pane, QStringLiteral("Options de l’appel"))) << "hidden until the pointer comes";
    c.setHovered(true);
    ASSERT_TRUE(processEventsUntil([&] { return clickable(&pane, QStringLiteral("Options de l’appel")); }));
    clickCentre(pane, clickable(&pane, QStringLiteral("Options de l’appel")));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(&pane, QStringLiteral("Réduction du bruit")); }));
    EXPECT_EQ(c.panel(), Chrome::more);
    ASSERT_TRUE(click(&pane, QStringLiteral("Réduction du bruit")));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(&pane, QStringLiteral("Faible")); }));
    ASSERT_TRUE(click(&pane, QStringLiteral("Faible")));
    EXPECT_EQ(f.noiseSet, std::vector<int>{1});

    ASSERT_TRUE(click(&pane, QStringLiteral("Toutes les options")));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(&pane, QStringLiteral("Partage d’écran")); }));
    ASSERT_TRUE(click(&pane, QStringLiteral("Partage d’écran")));
    ASSERT_TRUE(processEventsUntil(
        [&] { return clickable(&pane, QStringLiteral("Glisser une fenêtre dans la vidéo flottante")); }));
    ASSERT_TRUE(click(&pane, QStringLiteral("Glisser une fenêtre dans la vidéo flottante")));
    // The listing ends asynchronously, so the rows are awaited before their order is compared.
    ASSERT_TRUE(processEventsUntil([&] { return drawnTexts(pane, QStringLiteral("floatingWindowRow")).size() == 2; }));
    EXPECT_EQ(drawnTexts(pane, QStringLiteral("floatingWindowRow")),
              (QStringList{QStringLiteral("Agenda"), QStringLiteral("Budget")}));

    c.sharingPanel()->setWindowDropTargeted(true);
    EXPECT_TRUE(processEventsUntil([&] { return shown(&pane, QStringLiteral("Déposer pour partager")) != nullptr; }));
    c.sharingPanel()->setWindowDropTargeted(false);
    EXPECT_TRUE(processEventsUntil([&] { return shown(&pane, QStringLiteral("Déposer pour partager")) == nullptr; }));

    // What a row's drag really carries: the record of its window under the application's type,
    // in the upper-case form, which the drop onto the video takes.
    QQuickItem* agendaRow = nullptr;
    for (QQuickItem* row : drawnNamed(pane, QStringLiteral("floatingWindowRow"))) {
        if (row->property("text").toString() == QStringLiteral("Agenda")) agendaRow = row;
    }
    ASSERT_TRUE(agendaRow);
    // `Drag` is an attached property, which a plain property() call does not reach; QQmlProperty
    // resolves the name through the row's own QML context.
    const QVariantMap carried =
        QQmlProperty(agendaRow, QStringLiteral("Drag.mimeData"), qmlContext(agendaRow)).read().toMap();
    ASSERT_EQ(carried.keys(), QStringList{parlume::FloatingWindowShareDrag::mimeType});
    const QString payload = carried.value(parlume::FloatingWindowShareDrag::mimeType).toString();
    const QString agenda = c.sharingPanel()->windows()[0].id;
    EXPECT_EQ(payload, f.payloadOf(agenda));
    // payloadOf() accepts whatever case the encoder writes, so the equality above does not settle
    // it; this line pins the upper case.
    EXPECT_TRUE(payload.contains(agenda.toUpper()));

    // 560 points wide: the row itself, no options button.
    c.panelDismissed();
    pane.resize(560, 420);
    view->setSize(QSizeF(560, 420));
    EXPECT_TRUE(processEventsUntil([&] {
        // Both conditions sit in one wait, because the row and the options button change only
        // after the new width has reached the model.
        return clickable(&pane, QStringLiteral("Partage d’écran")) &&
               !clickable(&pane, QStringLiteral("Options de l’appel"));
    }));
    ASSERT_TRUE(click(&pane, QStringLiteral("Fermer la vidéo flottante")));
    EXPECT_EQ(closes.size(), 1);

    // The close request was only counted and nothing called reset(), so the list still holds
    // Agenda and its payload is accepted.
    EXPECT_TRUE(c.sharingPanel()->dropWindow(payload, true));
    EXPECT_NE(f.controller.state(), State::idle) << "the dragged row's window is shared";
}
