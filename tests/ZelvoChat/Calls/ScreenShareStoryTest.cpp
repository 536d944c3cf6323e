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
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QVideoFrame>
#include <QVideoSink>

#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/CallScreenPointer.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/ScreenShare/ScreenShareControlsModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/MediaServerProfiles.h"
#include "support/PrivateSoundServer.h"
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
        const auto& room = video(*bobs).mediaRoom();
        return room ? room->screenShares() : std::vector<zelvo::MediaScreenShare>{};
    }
    // Bob's red pointer over Alice's shared window, while it shows.
    static QQuickWindow* sharedPointerPanel()
    {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(window);
            if (quick && quick->objectName() == u"sharedPointerPanel" && quick->isVisible()) return quick;
        }
        return nullptr;
    }
    // The tab window on Alice's side while her share runs.
    static QQuickWindow* shownTab()
    {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(window);
            if (quick && quick->objectName() == u"stopSharingTab" && quick->isVisible()) return quick;
        }
        return nullptr;
    }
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
    // `profile` shares its whole screen from its call room's controls, the first of the chooser.
    bool shareWholeScreen(DesktopProfile& profile)
    {
        return eventually([&] {
                   QQuickItem* button = drawnOne(profile.window(), QStringLiteral("screenShareButton"));
                   return button && button->isEnabled();
               }) &&
               press(profile, "screenShareButton") &&
               eventually([&] { return drawnOne(profile.window(), QStringLiteral("shareDisplayItem")); }) &&
               press(profile, "shareDisplayItem") &&
               eventually([&] { return drawnOne(profile.window(), QStringLiteral("screenShareSource0")); }) &&
               press(profile, "screenShareSource0");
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
    })) << video(*alices).error().value_or(QString()).toStdString();
    EXPECT_TRUE(eventually([&] { return capture->isEnabled(); })) << "enabled again once the capture is done";
    EXPECT_FALSE(video(*alices).error());

    // Once Alice ended the call for everyone, Bob's group transcript shows the picture of Carol's
    // screen, with what was on it.
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
    ASSERT_TRUE(eventually([&] { return !video(*bobs).activeCallID(); }));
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
    const auto bobsRoom = std::dynamic_pointer_cast<zelvo::JanusMediaRoom>(video(*bobs).mediaRoom());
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
    EXPECT_TRUE(video(*alices).mediaRoom()->screenShares().empty());

    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
    EXPECT_TRUE(eventually([&] { return !video(*bobs).activeCallID(); }));
}

TEST_F(ScreenShareStoryTest, AnotherProgramsWindowReachesBobWithItsSoundAndItsOutlineFollowsIt)
{
    ASSERT_TRUE(qgetenv("QT_QPA_PLATFORM") == "xcb") << "runs on its own display";
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.start(false));
    ASSERT_TRUE(
        pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=desk")}));
    // Bob's share sound plays on the server's default output; the calls' own sound is a test tone
    // that plays nowhere.
    Monitor bobHears(QStringLiteral("null"));
    QProcess program;
    program.start(QStringLiteral(SHARED_WINDOW_PROGRAM),
                  {QStringLiteral("desk"), QStringLiteral("300"), QStringLiteral("200"), QStringLiteral("320"),
                   QStringLiteral("240")});
    ASSERT_TRUE(program.waitForReadyRead(30000)) << program.readAllStandardError().toStdString();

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
    const QString alicesScreen = video(*alices).mediaRoom()->localParticipant().identity.value_or(QString());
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
    EXPECT_TRUE(eventually([&] { return !video(*bobs).activeCallID(); }));
}
