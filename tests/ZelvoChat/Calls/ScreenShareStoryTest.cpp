// A screen shared in a running call between two applications composed as the entry point does
// (DesktopServices, the application object, its QML window), through the loopback relay and a real
// media server (started around this program: ZELVO_MEDIA_SERVER), on an X display of their own
// (ZELVO_OWN_X_DISPLAY) whose screen Alice shares through her call room's controls: « Partager
// l’écran… », « Partager l’écran entier… », the first screen of the chooser. Bob's stage shows her
// share, pictures of the screen's size that open under the call's key, in the colours of what is
// on it; « Arrêter le partage » takes it away from Bob's room.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QVideoFrame>
#include <QVideoSink>

#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/ScreenShare/ScreenShareControlsModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/MediaServerProfiles.h"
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
    zelvo::ScreenShareControlsModel* alicesShare()
    {
        return alices->app().workspace()->layout()->call()->screenShare();
    }
};

bool near(QColor seen, QColor sent)
{
    return std::abs(seen.red() - sent.red()) < 30 && std::abs(seen.green() - sent.green()) < 30 &&
           std::abs(seen.blue() - sent.blue()) < 30;
}

} // namespace

TEST_F(ScreenShareStoryTest, AlicesWholeScreenReachesBobsStageSealedAndLeavesItWhenSheStops)
{
    ASSERT_TRUE(qgetenv("QT_QPA_PLATFORM") == "xcb") << "runs on its own display";
    const QSize screen = QGuiApplication::primaryScreen()->size();
    PaintedWindow marker;
    const QRect place(screen.width() - 260, screen.height() - 180, 200, 140);
    marker.setGeometry(place);
    marker.show();

    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre avec caméra")));
    zelvo::ScreenShareControlsModel* share = alicesShare();
    ASSERT_TRUE(share);
    ASSERT_TRUE(eventually([&] {
        QQuickItem* button = drawnOne(alices->window(), QStringLiteral("screenShareButton"));
        return button && button->isEnabled();
    }));
    ASSERT_TRUE(press(*alices, "screenShareButton"));
    ASSERT_TRUE(eventually([&] { return drawnOne(alices->window(), QStringLiteral("shareDisplayItem")); }));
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
