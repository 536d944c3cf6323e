// Another program's window shared by dropping it onto the floating video, in a running call between
// two applications composed as the entry point does (DesktopServices, the application object, its
// QML window), through the loopback relay and a real media server (started around this program:
// ZELVO_MEDIA_SERVER). The drag is the user's own: real pointer presses and moves, sent to the X
// server as a device's, which the window manager answers by moving the window by its title bar; so
// the program runs on a desktop of its own with a window manager (ZELVO_OWN_X_DESKTOP). Alice's
// floating video shows Bob's pictures, stays above the other windows and moves where she drags it;
// Bob hears Alice's tone, still once she chose « Faible » in the video's « Réduction du bruit ».
// She lists the windows in « Partage d’écran » (the picture of the user guide), then drags the
// program's window by its title bar over the video: « Déposer pour partager » shows while it
// hangs there, the release shares it, and the window is put back where it stood. She stops, lists
// the windows again and drags the program's row onto the video, which shares it. Bob's stage
// counts its pictures each time. In another call, the video's handle resizes it: the new size is
// the model's, kept through the model's next change and remembered.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>

#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "ZelvoChat/Calls/CallWindowPlacements.h"
#include "ZelvoChat/Calls/FloatingCallChromeModel.h"
#include "ZelvoChat/Calls/FloatingCallSharing.h"
#include "ZelvoChat/Calls/FloatingDesktopWindowDrop.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/Platform/DesktopWindowList.h"
#include "ZelvoChat/Platform/linux/DesktopCallScreens.h"
#include "ZelvoChat/ScreenShare/ScreenShareControlsModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/DesktopPointer.h"
#include "support/MediaServerProfiles.h"
#include "support/RectExpectations.h"
#include "support/WindowScreenshot.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

class FloatingWindowDropStoryTest : public ::testing::Test, protected MediaServerProfiles {
protected:
    bool until(const std::function<bool()>& condition) { return untilOnClock(clock, condition); }
    bool eventually(const std::function<bool()>& condition) { return processEventsUntil(condition, 45s); }
    // The desktop's right monitor, « droite »; none without it.
    static QScreen* rightMonitor()
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        const auto found = std::find_if(screens.begin(), screens.end(),
                                        [](const QScreen* screen) { return screen->name() == u"droite"; });
        return found == screens.end() ? nullptr : *found;
    }

    std::optional<zelvo::DesktopWindowList::Entry> programWindow(const QProcess& program) const
    {
        return windowOfProcess(*desktop, program.processId());
    }
    QQuickWindow* floatingVideoWindow() const { return floatingVideoOf(call()); }
    zelvo::VideoCallViewModel* call() const { return alices->app().workspace()->layout()->call(); }
    // The sink of the picture on Bob's stage, once it shows one.
    QVideoSink* bobsStageSink()
    {
        QQuickItem* stage = drawnOne(bobs->window(), QStringLiteral("callStage"));
        if (!stage || !stage->property("tile").value<zelvo::CallRoomTile>().isScreen) return nullptr;
        std::vector<QQuickItem*> outputs;
        drawnNamed(stage, QStringLiteral("remoteVideo"), outputs);
        for (QQuickItem* output : outputs) {
            auto* sink = output->property("videoSink").value<QVideoSink*>();
            if (sink && sink->videoFrame().isValid() && sink->videoFrame().size() == QSize(320, 240)) return sink;
        }
        return nullptr;
    }
    // True once Bob's stage has drawn several of the shared window's pictures (its bar moves, so
    // each is new).
    bool bobCountsPictures()
    {
        QVideoSink* sink = nullptr;
        if (!eventually([&] { return (sink = bobsStageSink()) != nullptr; })) return false;
        int pictures = 0;
        const QMetaObject::Connection counting =
            QObject::connect(sink, &QVideoSink::videoFrameChanged, [&pictures] { ++pictures; });
        const bool counted = eventually([&] { return pictures >= 5; });
        QObject::disconnect(counting);
        return counted;
    }
    static std::string text(QRectF r)
    {
        return QStringLiteral("%1, %2 %3 × %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    }
    // Bob hears Alice's tone in a second of her voice decoded from now on.
    bool bobHearsAlice()
    {
        const std::shared_ptr<zelvo::ReceivedMedia> voice = received(*bobs, a);
        if (!voice) return false;
        const quint64 from = voice->audioFrames->passed.load();
        return eventually(
            [&] { return voice->audioFrames->passed.load() > from + 50 && carriesTone(received(*bobs, a), 440, 660); });
    }
    bool bobSeesNoShare()
    {
        return eventually([&] {
            const auto& room = video(*bobs).context().room;
            return room && room->screenShares().empty();
        });
    }

    std::shared_ptr<zelvo::DesktopWindowList> desktop = zelvo::desktopWindowList();
};

} // namespace

TEST_F(FloatingWindowDropStoryTest, AWindowDraggedByItsTitleBarOntoTheFloatingVideoIsSharedAndPutBack)
{
    ASSERT_TRUE(qgetenv("QT_QPA_PLATFORM") == "xcb") << "runs on its own desktop";
    ASSERT_TRUE(desktop);
    // Everything on the right monitor, away from the profiles' windows on the left one.
    QScreen* right = rightMonitor();
    ASSERT_TRUE(right) << "the desktop's two monitors";
    const QRect place = right->geometry();
    QProcess program;
    program.start(QStringLiteral(SHARED_WINDOW_PROGRAM),
                  {QStringLiteral("-"), QString::number(place.x() + 100), QString::number(place.y() + 80),
                   QStringLiteral("320"), QStringLiteral("240")});
    ASSERT_TRUE(program.waitForReadyRead(30000)) << program.readAllStandardError().toStdString();
    std::optional<zelvo::DesktopWindowList::Entry> before;
    ASSERT_TRUE(eventually([&] { return (before = programWindow(program)).has_value(); }));

    // Outside the classic mode her call floats with its room.
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre avec caméra"), /*alicesFloats=*/true));
    zelvo::CallPictureInPicture& floating = *call()->room()->windows()->floatingVideo();
    ASSERT_TRUE(eventually([&] { return floatingVideoWindow() != nullptr; }));
    QQuickWindow& panel = *floatingVideoWindow();
    floating.panelMoved(place.x() + 400, place.y() + 450, 480, 300);
    ASSERT_TRUE(eventually([&] { return windowStandsAt(panel, floating.frame()); }));
    EXPECT_TRUE(eventually([&] {
        for (QQuickItem* output : drawnNamed(panel, QStringLiteral("floatingVideo"))) {
            const auto* sink = output->property("videoSink").value<QVideoSink*>();
            if (sink && sink->videoFrame().isValid()) return true;
        }
        return false;
    })) << "Bob's pictures in the floating video";
    // Above the other windows, on every desktop and in neither the task bar nor the pager, as the
    // window manager keeps it, and never taking the keyboard.
    QProcess state;
    state.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(panel.winId()),
                                          QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_DESKTOP")});
    ASSERT_TRUE(state.waitForFinished(30000));
    const QByteArray kept = state.readAllStandardOutput();
    EXPECT_TRUE(kept.contains("_NET_WM_STATE_ABOVE")) << kept.toStdString();
    EXPECT_TRUE(kept.contains("_NET_WM_STATE_SKIP_TASKBAR") && kept.contains("_NET_WM_STATE_SKIP_PAGER"))
        << kept.toStdString();
    EXPECT_TRUE(kept.contains("_NET_WM_DESKTOP(CARDINAL) = 4294967295")) << kept.toStdString();
    EXPECT_NE(QGuiApplication::focusWindow(), &panel);

    // Dragged by the user, the video moves with the pointer, and its model follows it.
    const QRectF first = floating.frame();
    const QPointF held = first.topLeft() + QPointF(first.width() * 0.4, first.height() * 0.55);
    const QPointF started = held - QPointF(30, 20);
    ASSERT_TRUE(movePointer(held));
    ASSERT_TRUE(pressPointer());
    ASSERT_TRUE(carryPointer(held, started, 3));
    // The video hands the move to the window manager once its drag starts, which only the
    // application's own turn of the loop sees.
    ASSERT_TRUE(eventually([&] { return panel.property("userMoves").toBool(); })) << "the drag starts";
    const QPointF end = held - QPointF(150, 100);
    ASSERT_TRUE(carryPointer(started, end));
    // The window manager takes the move over from where the pointer stood when it was asked to,
    // between the press and the drag's start; the window keeps its place under the pointer from
    // there. A move that came before it took over is given again, a point aside and back.
    const auto movedAlong = [&](QPointF corner) {
        const QPointF moved = corner - first.topLeft();
        return moved.x() >= -152 && moved.x() <= -118 && moved.y() >= -102 && moved.y() <= -78;
    };
    int look = 0;
    EXPECT_TRUE(eventually([&] {
        movePointer(end + QPointF(++look % 2, 0));
        // As the X server has it: the window learns its place only once the move ends.
        const std::optional<zelvo::DesktopWindowList::Entry> now = desktop->window(std::uint32_t(panel.winId()));
        return now && movedAlong(now->bounds.topLeft());
    })) << "the window follows the pointer";
    ASSERT_TRUE(movePointer(end));
    ASSERT_TRUE(releasePointer());
    EXPECT_TRUE(eventually([&] {
        return movedAlong(floating.frame().topLeft()) && windowStandsAt(panel, floating.frame());
    })) << "its model moved to "
        << floating.frame().x() << ", " << floating.frame().y();

    auto* chrome = call()->property("floatingChrome").value<zelvo::FloatingCallChromeModel*>();
    ASSERT_TRUE(chrome);
    zelvo::FloatingDesktopWindowDrop& drop = *floating.desktopDrop();
    ASSERT_TRUE(eventually([&] { return drop.watches(); }));
    EXPECT_TRUE(bobHearsAlice()) << "Alice's tone at Bob's";

    // Narrow, and tall enough for the panels and the desktop's windows in the list.
    floating.panelMoved(place.x() + 600, place.y() + 40, 520, 600);
    ASSERT_TRUE(eventually([&] { return windowStandsAt(panel, floating.frame()) && chrome->videoWidth() == 520; }));
    const QPointF inside = floating.frame().topLeft() + QPointF(100, floating.frame().height() / 2);
    ASSERT_TRUE(movePointer(inside));
    ASSERT_TRUE(eventually([&] { return chrome->controlsShown(); }));

    // « Options de l’appel » › « Réduction du bruit » › « Faible »: Bob still hears her tone.
    ASSERT_TRUE(eventually([&] { return clickable(&panel, QStringLiteral("Options de l’appel")); }));
    ASSERT_TRUE(click(&panel, QStringLiteral("Options de l’appel")));
    ASSERT_TRUE(eventually([&] { return clickable(&panel, QStringLiteral("Réduction du bruit")); }));
    ASSERT_TRUE(click(&panel, QStringLiteral("Réduction du bruit")));
    ASSERT_TRUE(eventually([&] { return clickable(&panel, QStringLiteral("Faible")); }));
    ASSERT_TRUE(click(&panel, QStringLiteral("Faible")));
    EXPECT_TRUE(eventually([&] { return chrome->noiseReduction() == 1; }));
    EXPECT_TRUE(bobHearsAlice()) << "Alice's tone at Bob's with « Faible »";

    // « Partage d’écran » › « Glisser une fenêtre dans la vidéo flottante » lists the program's
    // window.
    ASSERT_TRUE(click(&panel, QStringLiteral("Toutes les options")));
    QQuickItem* row = nullptr;
    const auto listWindows = [&] {
        ASSERT_TRUE(eventually([&] { return clickable(&panel, QStringLiteral("Partage d’écran")); }));
        ASSERT_TRUE(click(&panel, QStringLiteral("Partage d’écran")));
        ASSERT_TRUE(eventually(
            [&] { return clickable(&panel, QStringLiteral("Glisser une fenêtre dans la vidéo flottante")); }));
        ASSERT_TRUE(click(&panel, QStringLiteral("Glisser une fenêtre dans la vidéo flottante")));
        row = nullptr;
        ASSERT_TRUE(eventually([&] {
            for (QQuickItem* each : drawnNamed(panel, QStringLiteral("floatingWindowRow")))
                if (each->property("text").toString() == u"Fenêtre de test") row = each;
            return row != nullptr;
        })) << drawnTexts(panel, QStringLiteral("floatingWindowRow")).join(u", ").toStdString();
    };
    listWindows();
    if (HasFatalFailure()) return;
    saveWindowScreenshot(panel, QStringLiteral("floating-call-sharing.png"));
    chrome->panelDismissed();

    // The window grabbed by its title bar and carried over the video: the highlight shows while
    // the button is held there.
    zelvo::ScreenShareControlsModel& share = *call()->screenShare();
    ASSERT_TRUE(eventually([&] { return (before = programWindow(program)).has_value(); }));
    const QPointF grab = titleBarOf(*before);
    ASSERT_TRUE(movePointer(grab));
    ASSERT_TRUE(pressPointer());
    ASSERT_TRUE(eventually([&] { return drop.dragging(); })) << "the press on the title bar is seen";
    ASSERT_TRUE(carryPointer(grab, floating.frame().center()));
    EXPECT_TRUE(until([&] { return drop.targeted() && chrome->sharingPanel()->showsDropHighlight(); }))
        << "the window followed the pointer over the video: "
        << text(programWindow(program) ? programWindow(program)->bounds : QRectF()) << " over "
        << text(floating.frame());
    EXPECT_TRUE(eventually([&] { return shown(&panel, QStringLiteral("Déposer pour partager")) != nullptr; }));

    // Released there: shared, and back where it stood.
    ASSERT_TRUE(releasePointer());
    EXPECT_TRUE(eventually([&] { return share.showsStopButton(); })) << share.errorText().toStdString();
    EXPECT_FALSE(chrome->sharingPanel()->showsDropHighlight());
    EXPECT_TRUE(until([&] {
        const std::optional<zelvo::DesktopWindowList::Entry> now = programWindow(program);
        return now && now->bounds == before->bounds;
    })) << "put back at its place";
    EXPECT_TRUE(bobCountsPictures()) << "the dropped window on Bob's stage";
    share.press();
    ASSERT_TRUE(eventually([&] { return share.showsShareButton(); }));
    ASSERT_TRUE(bobSeesNoShare());
    ASSERT_TRUE(eventually([&] { return drop.accepts(); })) << "armed again once the share ended";

    // Listed again, its row carried by the pointer onto the video and released there shares it.
    // The drag runs a loop of its own until the release: the pointer is carried from a timer,
    // which runs in it.
    ASSERT_TRUE(movePointer(inside));
    ASSERT_TRUE(eventually([&] { return chrome->controlsShown(); }));
    ASSERT_TRUE(click(&panel, QStringLiteral("Options de l’appel")));
    listWindows();
    if (HasFatalFailure()) return;
    const QPointF rowAt = row->mapToGlobal(QPointF(row->width() / 2, row->height() / 2));
    ASSERT_TRUE(floating.frame().contains(rowAt)) << "the row shows inside the video";
    ASSERT_TRUE(movePointer(rowAt));
    ASSERT_TRUE(pressPointer());
    int step = 0;
    bool released = false;
    QTimer hand;
    hand.setInterval(0);
    QObject::connect(&hand, &QTimer::timeout, [&] {
        if (released) return;
        if (chrome->sharingPanel()->showsDropHighlight()) {
            released = releasePointer();
            return;
        }
        ++step;
        movePointer(step <= 10 ? rowAt + (inside - rowAt) * step / 10.0 : inside + QPointF(step % 2, 0));
    });
    hand.start();
    EXPECT_TRUE(eventually([&] { return released && share.showsStopButton(); }))
        << "the dragged row shared its window: " << share.errorText().toStdString();
    hand.stop();
    if (!released) releasePointer();
    EXPECT_TRUE(bobCountsPictures()) << "the listed window on Bob's stage";

    share.press();
    EXPECT_TRUE(bobSeesNoShare());

    program.closeWriteChannel();
    EXPECT_TRUE(program.waitForFinished(30000));
    ASSERT_TRUE(click(&panel, QStringLiteral("Raccrocher")));
    EXPECT_TRUE(eventually([&] { return !video(*bobs).context().activeCallID(); }));
}

TEST_F(FloatingWindowDropStoryTest, TheHandleResizesTheFloatingVideoAndTheModelKeepsTheNewSize)
{
    ASSERT_TRUE(qgetenv("QT_QPA_PLATFORM") == "xcb") << "runs on its own desktop";
    ASSERT_TRUE(desktop);
    QScreen* right = rightMonitor();
    ASSERT_TRUE(right) << "the desktop's two monitors";
    const QRect place = right->geometry();
    // Outside the classic mode her call floats with its room.
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre avec caméra"), /*alicesFloats=*/true));
    zelvo::CallPictureInPicture& floating = *call()->room()->windows()->floatingVideo();
    ASSERT_TRUE(eventually([&] { return floatingVideoWindow() != nullptr; }));
    QQuickWindow& panel = *floatingVideoWindow();
    auto* chrome = call()->property("floatingChrome").value<zelvo::FloatingCallChromeModel*>();
    ASSERT_TRUE(chrome);

    // The handle in the top left corner, shown once the pointer is over the video, resizes it as
    // the window manager follows the pointer: up and to the left, the bottom right corner staying.
    floating.panelMoved(place.x() + 600, place.y() + 300, 480, 300);
    ASSERT_TRUE(eventually([&] { return windowStandsAt(panel, floating.frame()); }));
    const QRectF unsized = floating.frame();
    QQuickItem* handle = namedItem(panel, "floatingResizeHandle");
    ASSERT_TRUE(handle);
    const QPointF grip = handle->mapToGlobal(QPointF(handle->width() / 2, handle->height() / 2));
    ASSERT_TRUE(movePointer(grip));
    ASSERT_TRUE(eventually([&] { return chrome->controlsShown() && handle->isEnabled(); }))
        << "the pointer over the video shows its handle";
    ASSERT_TRUE(pressPointer());
    ASSERT_TRUE(carryPointer(grip, grip - QPointF(15, 15), 3));
    ASSERT_TRUE(eventually([&] { return panel.property("userMoves").toBool(); })) << "the handle's drag starts";
    const QPointF pulled = grip - QPointF(40, 120);
    ASSERT_TRUE(carryPointer(grip - QPointF(15, 15), pulled));
    // As with the move, the window manager takes over from where the pointer stood when asked.
    const auto grown = [&](QRectF frame) {
        const QSizeF more = frame.size() - unsized.size();
        return more.width() >= 20 && more.width() <= 42 && more.height() >= 95 && more.height() <= 122 &&
               std::abs(frame.right() - unsized.right()) < 1 && std::abs(frame.bottom() - unsized.bottom()) < 1;
    };
    int look = 0;
    QRectF followed;
    EXPECT_TRUE(eventually([&] {
        movePointer(pulled + QPointF(++look % 2, 0));
        const std::optional<zelvo::DesktopWindowList::Entry> now = desktop->window(std::uint32_t(panel.winId()));
        followed = now ? now->bounds : QRectF();
        return now && grown(now->bounds);
    })) << "the window follows the handle from "
        << text(unsized) << " to " << text(followed);
    ASSERT_TRUE(movePointer(pulled));
    ASSERT_TRUE(releasePointer());
    // Once the window manager is done with it: its bounds, the window's and the model's agree.
    EXPECT_TRUE(eventually([&] {
        const std::optional<zelvo::DesktopWindowList::Entry> now = desktop->window(std::uint32_t(panel.winId()));
        return grown(floating.frame()) && now && now->bounds == floating.frame() &&
               windowStandsAt(panel, floating.frame());
    })) << "the new size is the model's: "
        << text(floating.frame()) << ", the window's " << text(panel.geometry());
    const QRectF resized = floating.frame();
    // The room shown again, as any change of the call does: the size the user gave holds.
    floating.show(floating.content(), false);
    EXPECT_TRUE(eventually([&] {
        const std::optional<zelvo::DesktopWindowList::Entry> now = desktop->window(std::uint32_t(panel.winId()));
        return now && now->bounds == resized && windowStandsAt(panel, resized);
    })) << "kept through the model's change: "
        << text(resized) << ", the model's " << text(floating.frame()) << ", the window's " << text(panel.geometry());
    // The floating video's own « Disposition des vidéos », the room being out of view.
    chrome->setHovered(true);
    ASSERT_TRUE(eventually([&] { return clickable(&panel, QStringLiteral("Disposition des vidéos")) != nullptr; }));
    ASSERT_TRUE(click(&panel, QStringLiteral("Disposition des vidéos")));
    ASSERT_TRUE(
        eventually([&] { return clickable(&panel, QStringLiteral("Mémoriser cette disposition")) != nullptr; }));
    ASSERT_TRUE(click(&panel, QStringLiteral("Mémoriser cette disposition")));
    chrome->setHovered(false);
    const std::optional<zelvo::FloatingVideoArrangement> remembered =
        zelvo::FloatingVideoArrangement::load(alices->store);
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->video,
              zelvo::FloatingVideoPlacement::of(resized, zelvo::DesktopCallScreens::infoOf(*panel.screen())))
        << "remembered at its new size";

    ASSERT_TRUE(click(&panel, QStringLiteral("Raccrocher")));
    EXPECT_TRUE(eventually([&] { return !video(*bobs).context().activeCallID(); }));
}
