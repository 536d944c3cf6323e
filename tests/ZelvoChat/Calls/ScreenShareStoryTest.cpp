// A screen shared in a running call between two applications composed as the entry point does
// (DesktopServices, the application object, its QML window), through the loopback relay and a real
// media server (started around this program: ZELVO_MEDIA_SERVER), on an X display of their own
// (ZELVO_OWN_X_DISPLAY) whose screen Alice shares through her call room's controls: « Partager
// l’écran… », « Partager l’écran entier… », the first screen of the chooser. Bob's stage shows her
// share, pictures of the screen's size that open under the call's key, in the colours of what is
// on it; « Arrêter le partage » takes it away from Bob's room. Alice also shares another program's
// window with its sound (« Partager le son », « Partager une fenêtre… »), on a sound server of the
// test's own: Bob sees the window's moving pattern and hears its 523 Hz tone, which his « Couper le
// son » silences and « Son du partage » brings back; Alice's red outline follows the window when it
// moves, Bob's red pointer stands over her real window where he points, and the tab on its left
// edge ends the share.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWheelEvent>

#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Attachments/AttachmentImageProvider.h"
#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "ZelvoChat/Calls/CallScreenPointer.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/ScreenShare/ScreenShareControlsModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/MediaServerProfiles.h"
#include "support/PrivateSoundServer.h"
#include "support/QtWarnings.h"
#include "support/SoundServerTones.h"
#include "support/VideoFramePixels.h"
#include "support/WindowScreenshot.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

// Something on the shared screen of a colour that reads back after the picture's coding.
class PaintedWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(40, 170, 220));
    }
};

class ScreenShareStoryTest : public ::testing::Test, protected MediaServerProfiles {
protected:
    bool until(const std::function<bool()>& condition) { return untilOnClock(clock, condition); }
    bool eventually(const std::function<bool()>& condition) { return processEventsUntil(condition, 45s); }
    bool press(DesktopProfile& profile, const char* name)
    {
        QQuickItem* item = drawnOne(profile.window(), QString::fromLatin1(name));
        if (!item) return false;
        clickCentre(profile.window(), item);
        return true;
    }
    zelvo::CallRoomTile stageOf(DesktopProfile& profile)
    {
        QQuickItem* stage = drawnOne(profile.window(), QStringLiteral("callStage"));
        return stage ? stage->property("tile").value<zelvo::CallRoomTile>() : zelvo::CallRoomTile{};
    }
    // The newest picture on Bob's stage.
    QVideoFrame bobsStagePicture()
    {
        // The stage's own picture: the strip's and the mosaic's tiles draw the cameras beside it.
        QQuickItem* stage = drawnOne(bobs->window(), QStringLiteral("callStage"));
        if (!stage) return {};
        std::vector<QQuickItem*> outputs;
        drawnNamed(stage, QStringLiteral("remoteVideo"), outputs);
        for (QQuickItem* output : outputs) {
            const auto* sink = output->property("videoSink").value<QVideoSink*>();
            if (sink && sink->videoFrame().isValid()) return sink->videoFrame();
        }
        return {};
    }
    std::vector<zelvo::MediaScreenShare> bobsShares()
    {
        const auto& room = video(*bobs).context().room;
        return room ? room->screenShares() : std::vector<zelvo::MediaScreenShare>{};
    }
    // Bob's red pointer over Alice's shared window, while it shows.
    static QQuickWindow* sharedPointerPanel() { return shownWindow(QStringLiteral("sharedPointerPanel")); }
    // The tab window on Alice's side while her share runs.
    static QQuickWindow* shownTab() { return shownWindow(QStringLiteral("stopSharingTab")); }
    // Bob answers Alice's call with his camera, and Alice opens « Partager l’écran… » once her
    // room is connected: her share's controls, none when a step did not come.
    zelvo::ScreenShareControlsModel* callAndOpenShareMenu()
    {
        zelvo::ScreenShareControlsModel* share =
            callAndAnswer(QStringLiteral("Répondre avec caméra")) ? alicesShare() : nullptr;
        const bool opened = share && eventually([&] {
                                QQuickItem* button = drawnOne(alices->window(), QStringLiteral("screenShareButton"));
                                return button && button->isEnabled();
                            }) &&
                            press(*alices, "screenShareButton") && eventually([&] {
                                return drawnOne(alices->window(), QStringLiteral("shareDisplayItem")) &&
                                       drawnOne(alices->window(), QStringLiteral("shareAudioItem"));
                            });
        return opened ? share : nullptr;
    }
    zelvo::ScreenShareControlsModel* alicesShare()
    {
        return alices->app().workspace()->layout()->call()->screenShare();
    }
    // `profile` opens « Partager l’écran… » of its call room's controls and picks `item` of it.
    bool pickFromShareMenu(DesktopProfile& profile, const char* item)
    {
        return eventually([&] {
                   QQuickItem* button = drawnOne(profile.window(), QStringLiteral("screenShareButton"));
                   return button && button->isEnabled();
               }) &&
               press(profile, "screenShareButton") &&
               eventually([&] { return drawnOne(profile.window(), QString::fromLatin1(item)); }) &&
               press(profile, item);
    }
    // `profile` shares its whole screen from its call room's controls, the first of the chooser.
    bool shareWholeScreen(DesktopProfile& profile)
    {
        return pickFromShareMenu(profile, "shareDisplayItem") &&
               eventually([&] { return drawnOne(profile.window(), QStringLiteral("screenShareSource0")); }) &&
               press(profile, "screenShareSource0");
    }
    // `profile` shares the window titled `title` from its call room's controls.
    bool shareWindow(DesktopProfile& profile, const QString& title)
    {
        if (!pickFromShareMenu(profile, "shareWindowItem")) return false;
        QQuickItem* choice = nullptr;
        const bool listed = eventually([&] {
            for (int i = 0; !choice; ++i) {
                QQuickItem* row = drawnOne(profile.window(), QStringLiteral("screenShareSource%1").arg(i));
                if (!row) return false;
                if (row->property("text").toString() == title) choice = row;
            }
            return true;
        });
        if (listed) clickCentre(profile.window(), choice);
        return listed;
    }
    // A sound server of the test's own with an output « desk », where the shared window's program
    // plays its tone.
    static bool startDesk(PrivateSoundServer& sound)
    {
        return sound.start(false) && pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                            QStringLiteral("sink_name=desk")});
    }
    // The other program's window « Fenêtre de test » at `place`, its tone on « desk »; true once shown.
    static bool showSharedWindow(QProcess& program, QRect place)
    {
        program.start(QStringLiteral(SHARED_WINDOW_PROGRAM),
                      {QStringLiteral("desk"), QString::number(place.x()), QString::number(place.y()),
                       QString::number(place.width()), QString::number(place.height())});
        return program.waitForReadyRead(30000);
    }
    // The pointers' surface over the stage of `profile`'s room, while it shows a share.
    static QQuickItem* stageSurface(DesktopProfile& profile)
    {
        QQuickItem* stage = drawnOne(profile.window(), QStringLiteral("callStage"));
        if (!stage) return nullptr;
        std::vector<QQuickItem*> surfaces;
        drawnNamed(stage, QStringLiteral("screenPointerSurface"), surfaces);
        return surfaces.empty() ? nullptr : surfaces.front();
    }
    // Where the point at (`x`, `y`) of a `picture` fitted whole into `surface`, unzoomed, stands.
    static QPointF fittedPoint(const QQuickItem& surface, QSizeF picture, double x, double y)
    {
        const double scale = std::min(surface.width() / picture.width(), surface.height() / picture.height());
        const QSizeF shown = picture * scale;
        return {(surface.width() - shown.width()) / 2 + x * shown.width(),
                (surface.height() - shown.height()) / 2 + y * shown.height()};
    }
    // The shown windows named `name` of the running program (the three profiles share it).
    static QQuickWindow* shownWindow(const QString& name)
    {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(window);
            if (quick && quick->objectName() == name && quick->isVisible()) return quick;
        }
        return nullptr;
    }
};

bool near(QColor seen, QColor sent)
{
    return std::abs(seen.red() - sent.red()) < 30 && std::abs(seen.green() - sent.green()) < 30 &&
           std::abs(seen.blue() - sent.blue()) < 30;
}

} // namespace

// In a group call of three, Carol shares her screen; Alice puts a camera on her stage in its
// place, and « Capturer l’écran partagé » of her controls posts the picture into the group, where
// Bob's transcript shows it.
TEST_F(ScreenShareStoryTest, InAGroupOfThreeAlicesControlsCaptureCarolsShareIntoTheGroup)
{
    ASSERT_TRUE(qgetenv("QT_QPA_PLATFORM") == "xcb") << "runs on its own display";
    const QSize screen = QGuiApplication::primaryScreen()->size();
    PaintedWindow marker;
    marker.setGeometry(QRect(screen.width() - 260, screen.height() - 180, 200, 140));
    marker.show();

    const std::optional<zelvo::VerifiedGroup> group = startCarolsGroup();
    ASSERT_TRUE(group);
    ASSERT_TRUE(callTheGroup(*group));
    ASSERT_TRUE(shareWholeScreen(*carols));

    // Carol's share takes Alice's stage, whose own toolbar captures it: the row offers no capture.
    ASSERT_TRUE(eventually([&] {
        const zelvo::CallRoomTile stage = stageOf(*alices);
        return stage.isScreen && stage.showsVideo;
    }));
    EXPECT_TRUE(eventually([&] { return drawnOne(alices->window(), QStringLiteral("sharedScreenCapture")); }));
    EXPECT_FALSE(drawnOne(alices->window(), QStringLiteral("shareCaptureButton")));

    // Alice turns her camera on and puts it on the stage with its thumbnail: the share stays in
    // the strip, and the row captures it.
    ASSERT_TRUE(processEventsUntil(
        [&] { return clickable(&alices->window(), QStringLiteral("Activer la caméra")) != nullptr; }));
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Activer la caméra")));
    QQuickItem* camera = nullptr;
    QStringList labels;
    ASSERT_TRUE(eventually([&] {
        labels.clear();
        for (QQuickItem* thumbnail : drawnNamed(alices->window(), QStringLiteral("sourceThumbnail"))) {
            labels << thumbnail->property("text").toString();
            if (labels.back() == QStringLiteral("Ta caméra")) camera = thumbnail;
        }
        return camera != nullptr;
    })) << labels.join(QStringLiteral(", ")).toStdString();
    ASSERT_TRUE(QMetaObject::invokeMethod(camera, "clicked"));
    ASSERT_TRUE(eventually([&] { return !stageOf(*alices).isScreen; }));
    QQuickItem* capture = nullptr;
    ASSERT_TRUE(
        eventually([&] { return (capture = drawnOne(alices->window(), QStringLiteral("shareCaptureButton"))); }));
    EXPECT_EQ(capture->property("text").toString(), QStringLiteral("Capturer l’écran partagé"));
    EXPECT_TRUE(capture->isEnabled());
    const std::size_t posts =
        runTask(GroupClient(b.configuration(relay.address()), clock).thread(group->id(), 0, 0)).messages.size();
    clickCentre(alices->window(), capture);
    ASSERT_TRUE(eventually([&] {
        return runTask(GroupClient(b.configuration(relay.address()), clock).thread(group->id(), 0, 0))
                   .messages.size() == posts + 1;
    })) << video(*alices).context().error.value_or(QString()).toStdString();
    EXPECT_TRUE(eventually([&] { return capture->isEnabled(); })) << "enabled again once the capture is done";
    EXPECT_FALSE(video(*alices).context().error);

    // Once Alice ended the call for everyone, Bob's group transcript shows the picture of Carol's
    // screen, with what was on it.
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
    ASSERT_TRUE(eventually([&] { return !video(*bobs).context().activeCallID(); }));
    bobs->root().setSelection(group->id());
    QQuickItem* preview = nullptr;
    ASSERT_TRUE(eventually([&] {
        preview = drawnOne(bobs->window(), QStringLiteral("attachmentPreview"));
        return preview && preview->property("status").toInt() == 1 && preview->width() > 0;
    }));
    EXPECT_TRUE(eventually([&] {
        const QImage shown = bobs->window().grabWindow();
        const QRect area = preview->mapRectToScene(QRectF(0, 0, preview->width(), preview->height()))
                               .toRect()
                               .intersected(shown.rect());
        for (int y = area.top(); y < area.bottom(); ++y)
            for (int x = area.left(); x < area.right(); ++x)
                if (near(shown.pixelColor(x, y), QColor(40, 170, 220))) return true;
        return false;
    })) << "the marker painted on Carol's screen";
}

TEST_F(ScreenShareStoryTest, AlicesWholeScreenReachesBobsStageSealedAndLeavesItWhenSheStops)
{
    ASSERT_TRUE(qgetenv("QT_QPA_PLATFORM") == "xcb") << "runs on its own display";
    const QSize screen = QGuiApplication::primaryScreen()->size();
    PaintedWindow marker;
    const QRect place(screen.width() - 260, screen.height() - 180, 200, 140);
    marker.setGeometry(place);
    marker.show();

    zelvo::ScreenShareControlsModel* share = callAndOpenShareMenu();
    ASSERT_TRUE(share);
    ASSERT_TRUE(press(*alices, "shareDisplayItem"));
    ASSERT_TRUE(eventually([&] { return drawnOne(alices->window(), QStringLiteral("screenShareSource0")); }));
    ASSERT_TRUE(press(*alices, "screenShareSource0"));

    // Bob's stage takes the share with a picture, before his own camera and Alice's absent one.
    ASSERT_TRUE(eventually([&] {
        const zelvo::CallRoomTile stage = stageOf(*bobs);
        return stage.isScreen && stage.showsVideo && bobsStagePicture().isValid();
    })) << share->errorText().toStdString();
    EXPECT_TRUE(share->showsStopButton());
    EXPECT_TRUE(stageOf(*bobs).label.startsWith(QStringLiteral("Partage de "))) << stageOf(*bobs).label.toStdString();
    ASSERT_EQ(bobsShares().size(), 1u);
    const QString pictures = bobsShares().front().picture.value_or(QString());
    EXPECT_FALSE(drawnNamed(bobs->window(), QStringLiteral("screenTileBadge")).empty()) << "it says whose it is";

    // The picture is the screen at its size, with what is on it.
    ASSERT_TRUE(eventually([&] {
        const QVideoFrame frame = bobsStagePicture();
        if (frame.size() != screen) return false;
        return near(framePixel(frame, place.center()), QColor(40, 170, 220));
    })) << bobsStagePicture().size().width()
        << "×" << bobsStagePicture().size().height();
    const auto bobsRoom = std::dynamic_pointer_cast<zelvo::JanusMediaRoom>(video(*bobs).context().room);
    ASSERT_TRUE(bobsRoom);
    EXPECT_EQ(bobsRoom->encryption(pictures, zelvo::MediaTrackPublication::Kind::video),
              zelvo::JanusMediaRoom::FrameEncryption::sealed);
    EXPECT_EQ(bobsRoom->undecryptableFrames(pictures), 0u);
    saveWindowScreenshot(bobs->window(), QStringLiteral("screen-share-received.png"));

    // « Arrêter le partage »: the share leaves Bob's room, and his stage goes back to a camera.
    ASSERT_TRUE(eventually([&] { return share->showsStopButton(); }));
    EXPECT_EQ(drawnOne(alices->window(), QStringLiteral("screenShareButton"))->property("text").toString(),
              QStringLiteral("Arrêter le partage"));
    ASSERT_TRUE(press(*alices, "screenShareButton"));
    ASSERT_TRUE(eventually([&] { return share->showsShareButton(); }));
    EXPECT_TRUE(eventually([&] { return bobsShares().empty() && !stageOf(*bobs).isScreen; }));
    EXPECT_TRUE(video(*alices).context().room->screenShares().empty());

    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
    EXPECT_TRUE(eventually([&] { return !video(*bobs).context().activeCallID(); }));
}

TEST_F(ScreenShareStoryTest, AnotherProgramsWindowReachesBobWithItsSoundAndItsOutlineFollowsIt)
{
    ASSERT_TRUE(qgetenv("QT_QPA_PLATFORM") == "xcb") << "runs on its own display";
    PrivateSoundServer sound;
    ASSERT_TRUE(startDesk(sound));
    // Bob's share sound plays on the server's default output; the calls' own sound is a test tone
    // that plays nowhere.
    Monitor bobHears(QStringLiteral("null"));
    QProcess program;
    ASSERT_TRUE(showSharedWindow(program, QRect(300, 200, 320, 240))) << program.readAllStandardError().toStdString();

    zelvo::ScreenShareControlsModel* share = callAndOpenShareMenu();
    ASSERT_TRUE(share);
    // « Partager le son », then « Partager une fenêtre… » and the program's window in the chooser.
    ASSERT_TRUE(press(*alices, "shareAudioItem"));
    ASSERT_TRUE(eventually([&] { return share->withAudio(); }));
    ASSERT_TRUE(press(*alices, "shareWindowItem"));
    QQuickItem* choice = nullptr;
    ASSERT_TRUE(eventually([&] {
        for (int i = 0; !choice; ++i) {
            QQuickItem* row = drawnOne(alices->window(), QStringLiteral("screenShareSource%1").arg(i));
            if (!row) return false;
            if (row->property("text").toString() == u"Fenêtre de test") choice = row;
        }
        return true;
    }));
    clickCentre(alices->window(), choice);

    // Bob's stage: the window at its size, its ground blue and its bar moving along the top.
    ASSERT_TRUE(eventually([&] {
        const zelvo::CallRoomTile stage = stageOf(*bobs);
        return stage.isScreen && stage.showsVideo && bobsStagePicture().size() == QSize(320, 240);
    })) << share->errorText().toStdString();
    EXPECT_TRUE(eventually([&] { return near(framePixel(bobsStagePicture(), {160, 200}), QColor(40, 170, 220)); }));
    bool white = false;
    bool blue = false;
    EXPECT_TRUE(eventually([&] {
        const QColor top = framePixel(bobsStagePicture(), {160, 60});
        white = white || near(top, Qt::white);
        blue = blue || near(top, QColor(40, 170, 220));
        return white && blue;
    })) << "the bar passes and goes";
    // The window's tone, which Bob alone plays.
    EXPECT_TRUE(eventually([&] { return bobHears.carries(523, 784); }));

    // Bob's « Couper le son » silences the window's tone and « Son du partage » brings it back; his
    // slider sets its loudness.
    const auto bobsSoundButton = [&] {
        QQuickItem* button = drawnOne(bobs->window(), QStringLiteral("sharedSoundButton"));
        return button ? button->property("text").toString() : QString();
    };
    ASSERT_TRUE(eventually([&] { return bobsSoundButton() == u"Couper le son"; }));
    ASSERT_TRUE(press(*bobs, "sharedSoundButton"));
    EXPECT_TRUE(eventually([&] { return bobsSoundButton() == u"Son du partage"; }));
    EXPECT_TRUE(eventually([&] { return bobHears.silentAt(523); })) << "muted";
    ASSERT_TRUE(press(*bobs, "sharedSoundButton"));
    EXPECT_TRUE(eventually([&] { return bobsSoundButton() == u"Couper le son"; }));
    EXPECT_TRUE(eventually([&] { return bobHears.carries(523, 784); })) << "back";
    QQuickItem* bobsSlider = drawnOne(bobs->window(), QStringLiteral("sharedSoundVolume"));
    ASSERT_TRUE(bobsSlider);
    clickCentre(bobs->window(), bobsSlider);
    EXPECT_TRUE(eventually([&] { return std::abs(bobsSlider->property("value").toDouble() - 0.5) < 0.1; }));
    EXPECT_TRUE(eventually([&] { return bobHears.carries(523, 784); })) << "at half its loudness";

    // Alice's outline lies on the window, and follows it when it moves; the tab on its left edge.
    zelvo::SharedSourceOutlines& outlines = *share->outlines();
    EXPECT_TRUE(until([&] { return outlines.frames() == QList<QRectF>{QRectF(300, 200, 320, 240)}; }));
    program.write("move 520 330\n");
    EXPECT_TRUE(until([&] { return outlines.frames() == QList<QRectF>{QRectF(520, 330, 320, 240)}; }))
        << "the outline stays behind";
    EXPECT_TRUE(until([&] { return outlines.tabShown() && std::abs(outlines.tabFrame().right() - 520) < 30; }));

    // Bob's « Montrer avec le pointeur rouge », pointing at a quarter across and three quarters down
    // the window: his red dot stands there over Alice's real window, in a panel of its own, until
    // his pointer fades.
    ASSERT_TRUE(eventually([&] { return drawnOne(bobs->window(), QStringLiteral("screenPointerButton")); }));
    ASSERT_TRUE(press(*bobs, "screenPointerButton"));
    zelvo::CallScreenPointer& bobsPointer = *bobs->app().workspace()->layout()->call()->room()->pointer();
    ASSERT_TRUE(bobsPointer.enabled());
    const QString alicesScreen = video(*alices).context().room->localParticipant().identity.value_or(QString());
    QQuickWindow* panel = nullptr;
    EXPECT_TRUE(until([&] {
        bobsPointer.send(alicesScreen, 0.25, 0.75, false);
        panel = sharedPointerPanel();
        return panel && panel->geometry().topLeft() == QPoint(520 + 80 - 174, 330 + 180 - 12);
    })) << "the dot at (600, 510) of the desktop";
    EXPECT_TRUE(until([&] { return !sharedPointerPanel(); })) << "gone once Bob's pointer faded";
    QQuickWindow* tab = nullptr;
    ASSERT_TRUE(eventually([&] { return (tab = shownTab()) != nullptr; }));
    QQuickItem* stopButton = nullptr;
    ASSERT_TRUE(eventually([&] { return (stopButton = drawnOne(*tab, QStringLiteral("stopSharingButton"))); }));

    // The tab ends the share: it leaves Bob's room, and his share sound with it.
    clickCentre(*tab, stopButton);
    ASSERT_TRUE(eventually([&] { return share->showsShareButton(); }));
    EXPECT_TRUE(eventually([&] { return bobsShares().empty() && !stageOf(*bobs).isScreen; }));
    EXPECT_TRUE(eventually([&] { return bobHears.silentAt(523); }));
    EXPECT_TRUE(outlines.frames().isEmpty());
    EXPECT_TRUE(eventually([&] { return drawnNamed(bobs->window(), QStringLiteral("sharedSoundButton")).empty(); }))
        << "no one's sound left to control";

    program.closeWriteChannel();
    EXPECT_TRUE(program.waitForFinished(30000));
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
    EXPECT_TRUE(eventually([&] { return !video(*bobs).context().activeCallID(); }));
}

// Three devices in a group call: Alice shares another program's window, whose pictures and her
// tone reach Bob; Bob zooms her share to « 200 % » with the wheel and, with « Montrer avec le
// pointeur rouge », points a quarter across and three quarters down it: Carol's stage draws his
// marker there and Alice's panel for him stands at that point of her real window, until 1.4 s
// after his last move. Bob opens the share in a window of its own, whose « Envoyer une capture dans
// la conversation » posts « Capture d’écran.png » of the window into the group; Alice's stopping
// closes Bob's window.
TEST_F(ScreenShareStoryTest, InAGroupOfThreeBobZoomsPointsAtAndCapturesAlicesWindowWhereCarolSeesHisPointer)
{
    ASSERT_TRUE(qgetenv("QT_QPA_PLATFORM") == "xcb") << "runs on its own display";
    // The window's tone plays into a sound server of the test's own, where no one listens.
    PrivateSoundServer sound;
    ASSERT_TRUE(startDesk(sound));
    const std::optional<zelvo::VerifiedGroup> group = startCarolsGroup();
    ASSERT_TRUE(group);
    ASSERT_TRUE(callTheGroup(*group));
    // Shown after the profiles' windows, over them: the display draws no covered part of a window.
    const QRect shared(300, 200, 320, 240);
    QProcess program;
    ASSERT_TRUE(showSharedWindow(program, shared)) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return carriesTone(received(*bobs, a), 440, 660); }, 10s))
        << "Bob hears Alice's tone";
    zelvo::ScreenShareControlsModel* share = alicesShare();
    ASSERT_TRUE(shareWindow(*alices, QStringLiteral("Fenêtre de test")));

    // Bob's stage takes the window at its size, and its pictures keep coming.
    ASSERT_TRUE(eventually([&] {
        const zelvo::CallRoomTile stage = stageOf(*bobs);
        return stage.isScreen && stage.showsVideo && bobsStagePicture().size() == shared.size();
    })) << share->errorText().toStdString();
    QQuickItem* stage = drawnOne(bobs->window(), QStringLiteral("callStage"));
    ASSERT_TRUE(stage);
    int pictures = 0;
    std::vector<QQuickItem*> outputs;
    drawnNamed(stage, QStringLiteral("remoteVideo"), outputs);
    for (QQuickItem* output : outputs) {
        if (auto* sink = output->property("videoSink").value<QVideoSink*>())
            QObject::connect(sink, &QVideoSink::videoFrameChanged, output, [&pictures] { ++pictures; });
    }
    EXPECT_TRUE(eventually([&] { return pictures >= 10; })) << pictures;
    EXPECT_TRUE(eventually([&] {
        return near(framePixel(bobsStagePicture(), {160, 200}), QColor(40, 170, 220));
    })) << "the window's blue ground";

    // A fine wheel's 4.95 notches at the point Bob will show double the share around it.
    QQuickItem* bobsSurface = nullptr;
    ASSERT_TRUE(eventually([&] { return (bobsSurface = stageSurface(*bobs)) && bobsSurface->width() > 0; }));
    const QPointF aimed = bobsSurface->mapToScene(fittedPoint(*bobsSurface, shared.size(), 0.25, 0.75));
    QWheelEvent notches(aimed, bobs->window().mapToGlobal(aimed), {}, QPoint(0, 594), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&bobs->window(), &notches);
    EXPECT_TRUE(eventually([&] {
        QQuickItem* reset = drawnOne(bobs->window(), QStringLiteral("shareZoomReset"));
        return reset && reset->property("text").toString() == u"200 %";
    }));

    // « Montrer avec le pointeur rouge », and Bob's mouse on that point of the share (past the
    // pointer's own pace, which held back a move over the share on the way to the button).
    ASSERT_TRUE(eventually([&] { return drawnOne(bobs->window(), QStringLiteral("screenPointerButton")); }));
    EXPECT_EQ(drawnOne(bobs->window(), QStringLiteral("screenPointerButton"))->property("text").toString(),
              QStringLiteral("Montrer avec le pointeur rouge"));
    ASSERT_TRUE(press(*bobs, "screenPointerButton"));
    zelvo::CallScreenPointer& bobsPointer = *bobs->app().workspace()->layout()->call()->room()->pointer();
    ASSERT_TRUE(bobsPointer.enabled());
    clock.advance(100ms);
    QTest::mouseMove(&bobs->window(), aimed.toPoint());

    // Carol's marker and Alice's panel come while the clock stands still.
    const auto carolsMarkers = [&] {
        std::vector<QQuickItem*> markers;
        if (QQuickItem* surface = stageSurface(*carols))
            drawnNamed(surface, QStringLiteral("screenPointerMarker"), markers);
        return markers;
    };
    QPointF drawnAt;
    QPointF expected;
    QString name;
    EXPECT_TRUE(eventually([&] {
        const std::vector<QQuickItem*> markers = carolsMarkers();
        if (markers.size() != 1) return false;
        const QQuickItem& marker = *markers.front();
        drawnAt = QPointF(marker.x() + marker.width() / 2, marker.y() + marker.height() / 2);
        expected = fittedPoint(*stageSurface(*carols), shared.size(), 0.25, 0.75);
        name = marker.property("name").toString();
        return std::abs(drawnAt.x() - expected.x()) < 2.5 && std::abs(drawnAt.y() - expected.y()) < 2.5;
    })) << "Carol draws Bob's pointer at ("
        << drawnAt.x() << ", " << drawnAt.y() << "), not (" << expected.x() << ", " << expected.y() << ")";
    EXPECT_EQ(name, QStringLiteral("Bob")) << "under his name";
    const QPoint dot(shared.x() + 80, shared.y() + 180);
    QQuickWindow* panel = nullptr;
    EXPECT_TRUE(eventually([&] {
        panel = sharedPointerPanel();
        return panel && panel->geometry().topLeft() == dot - QPoint(174, 12);
    })) << "Bob's dot over Alice's real window at (380, 380) of the desktop";

    // Bob's mouse stands still: his pointer is kept at 1.3 s and gone everywhere at 1.4 s.
    clock.advance(1300ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(carolsMarkers().size(), 1u);
    EXPECT_TRUE(sharedPointerPanel());
    clock.advance(100ms);
    EXPECT_TRUE(eventually([&] { return carolsMarkers().empty() && !sharedPointerPanel(); }));

    // Bob points again and Carol points too, inside what his zoom shows: Bob's window carries both
    // pointers, his own « Toi » and hers under her name (the picture of the user guide).
    QTest::mouseMove(&bobs->window(), (aimed + QPointF(30, -20)).toPoint());
    ASSERT_TRUE(press(*carols, "screenPointerButton"));
    QQuickItem* carolsSurface = stageSurface(*carols);
    ASSERT_TRUE(carolsSurface);
    clock.advance(100ms);
    QTest::mouseMove(&carols->window(),
                     carolsSurface->mapToScene(fittedPoint(*carolsSurface, shared.size(), 0.45, 0.6)).toPoint());
    QStringList names;
    EXPECT_TRUE(eventually([&] {
        names.clear();
        for (QQuickItem* mark : drawnNamed(bobs->window(), QStringLiteral("screenPointerMarker")))
            names << mark->property("name").toString();
        return names.size() == 2 && names.contains(QStringLiteral("Toi"));
    })) << names.join(QStringLiteral(", ")).toStdString();
    saveWindowScreenshot(bobs->window(), QStringLiteral("screen-share-pointers.png"));
    // Switched off, each pointer leaves the others' screens at once.
    ASSERT_TRUE(press(*bobs, "screenPointerButton"));
    EXPECT_FALSE(bobsPointer.enabled());
    ASSERT_TRUE(press(*carols, "screenPointerButton"));
    EXPECT_TRUE(eventually([&] { return carolsMarkers().empty() && !sharedPointerPanel(); }));

    // « Ouvrir dans une fenêtre », and the window's own « Envoyer une capture dans la conversation ».
    ASSERT_TRUE(press(*bobs, "shareWindowButton"));
    QQuickWindow* detached = nullptr;
    QQuickItem* capture = nullptr;
    ASSERT_TRUE(eventually([&] {
        detached = shownWindow(QStringLiteral("detachedSharedScreen"));
        capture = detached ? drawnOne(*detached, QStringLiteral("sharedScreenCapture")) : nullptr;
        return capture && capture->isEnabled();
    }));
    EXPECT_EQ(capture->property("text").toString(), QStringLiteral("Envoyer une capture dans la conversation"));
    const auto thread = [&] {
        return runTask(GroupClient(a.configuration(relay.address()), clock).thread(group->id(), 0, 0)).messages;
    };
    const std::size_t posts = thread().size();
    clickCentre(*detached, capture);
    ASSERT_TRUE(eventually([&] { return thread().size() == posts + 1; }))
        << video(*bobs).context().error.value_or(QString()).toStdString();

    // Alice stops sharing: Bob's window closes.
    ASSERT_TRUE(press(*alices, "screenShareButton"));
    ASSERT_TRUE(eventually([&] { return share->showsShareButton(); }));
    EXPECT_TRUE(eventually([&] { return !shownWindow(QStringLiteral("detachedSharedScreen")); }));

    // Once the call is over, Alice's group transcript shows the capture, named and shaped as the
    // window.
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
    ASSERT_TRUE(eventually([&] { return !video(*bobs).context().activeCallID(); }));
    alices->root().setSelection(group->id());
    QObject* attachment = nullptr;
    ASSERT_TRUE(eventually([&] {
        for (QQuickItem* item = drawnOne(alices->window(), QStringLiteral("attachmentPreview")); item && !attachment;
             item = item->parentItem())
            attachment = item->property("attachment").value<QObject*>();
        return attachment != nullptr && attachment->property("showsPreview").toBool();
    }));
    QObject* labels = attachment->property("labels").value<QObject*>();
    ASSERT_TRUE(labels);
    EXPECT_EQ(labels->property("name").toString(), QStringLiteral("Capture d’écran.png"));
    const QUrl preview = attachment->property("preview").toUrl();
    EXPECT_EQ(zelvo::AttachmentImages::shared().image(preview.path().mid(1)).size(), shared.size())
        << preview.toString().toStdString();

    program.closeWriteChannel();
    EXPECT_TRUE(program.waitForFinished(30000));
}

// Bob shares his whole screen; Alice's call goes on in the floating video, where the mosaic puts
// Bob's share beside the strip of the cameras, his pictures drawn in both, and the automatic layout
// puts it above his thumbnail.
TEST_F(ScreenShareStoryTest, BobsShareStandsBesideHisCameraInAlicesFloatingVideo)
{
    // The calls' sound goes to a server of the test's own: without one, the media framework's
    // sound layer warns that it finds none, which says nothing of the views.
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.start(false));
    QtWarnings warnings;
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre avec caméra")));
    ASSERT_TRUE(shareWholeScreen(*bobs));
    zelvo::VideoCallViewModel* call = alices->app().workspace()->layout()->call();
    zelvo::CallRoomWindows& windows = *call->room()->windows();
    ASSERT_TRUE(eventually([&] { return windows.showsShare(); })) << "Bob's share reaches Alice's room";
    ASSERT_TRUE(eventually([&] { return clickable(&alices->window(), QStringLiteral("Vidéo flottante")); }));
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Vidéo flottante")));
    QQuickWindow* panel = nullptr;
    ASSERT_TRUE(eventually([&] { return (panel = shownWindow(QStringLiteral("floatingCallVideo"))); }));
    const auto pictures = [&](QQuickItem* within, const QString& name) {
        std::vector<QQuickItem*> outputs;
        drawnNamed(within, name, outputs);
        int shown = 0;
        for (QQuickItem* output : outputs) {
            const auto* sink = output->property("videoSink").value<QVideoSink*>();
            if (sink && sink->videoFrame().isValid()) ++shown;
        }
        return shown;
    };
    // Frames counted in the share's view of the panel, whichever view shows it now.
    int frames = 0;
    QPointer<QQuickItem> counted;
    const auto sharedFrames = [&] {
        QQuickItem* share = drawnOne(*panel, QStringLiteral("floatingShareVideo"));
        if (share && share != counted) {
            counted = share;
            if (auto* sink = share->property("videoSink").value<QVideoSink*>())
                QObject::connect(sink, &QVideoSink::videoFrameChanged, share, [&frames] { ++frames; });
        }
        return frames;
    };

    call->room()->setLayout(static_cast<int>(zelvo::CallVideoLayout::mosaic));
    QQuickItem* strip = nullptr;
    ASSERT_TRUE(eventually([&] {
        strip = drawnOne(*panel, QStringLiteral("floatingStrip"));
        return strip && pictures(strip, QStringLiteral("floatingVideo")) >= 1 && sharedFrames() >= 3;
    })) << "the mosaic: Bob's share beside the strip with his camera's pictures";
    QQuickItem* share = drawnOne(*panel, QStringLiteral("floatingShare"));
    ASSERT_TRUE(share);
    const QRectF shareFrame = share->mapRectToScene(share->boundingRect());
    const QRectF stripFrame = strip->mapRectToScene(strip->boundingRect());
    EXPECT_TRUE(stripFrame.left() >= shareFrame.right() || stripFrame.top() >= shareFrame.bottom())
        << "the strip beside or below the share, not over it";
    const int seen = sharedFrames();
    EXPECT_TRUE(eventually([&] { return sharedFrames() > seen; })) << "Bob's screen keeps coming";
    // Larger for the picture; the share shows the screen the panel stands on: it never settles.
    const QRect visible = panel->screen()->availableGeometry();
    windows.floatingVideo()->panelMoved(visible.x() + 40, visible.y() + 40, 720, 405);
    ASSERT_TRUE(eventually([&] { return panel->width() == 720 && panel->height() == 405; }));
    const int before = sharedFrames();
    ASSERT_TRUE(eventually([&] {
        QQuickItem* shown = drawnOne(*panel, QStringLiteral("floatingStrip"));
        return shown && shown->height() > 300 && sharedFrames() > before + 3;
    }));
    saveWindowScreenshotNow(*panel, QStringLiteral("floating-call-share-strip.png"));

    call->room()->setLayout(static_cast<int>(zelvo::CallVideoLayout::automatic));
    EXPECT_TRUE(eventually([&] {
        QQuickItem* thumbnails = drawnOne(*panel, QStringLiteral("floatingThumbnails"));
        return thumbnails && pictures(thumbnails, QStringLiteral("floatingVideo")) == 1 && sharedFrames() > seen + 3;
    })) << "automatic: the share above Bob's thumbnail";

    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
    EXPECT_TRUE(eventually([&] { return !video(*bobs).context().activeCallID(); }));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}
