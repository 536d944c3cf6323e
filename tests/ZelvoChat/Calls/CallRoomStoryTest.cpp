// The room of a running call between two applications composed as the entry point does
// (DesktopServices, the application object, its QML window), through the loopback relay and a real
// media server (started around this program: ZELVO_MEDIA_SERVER), each in the test source mode of
// its calls. Bob answers with his camera: Alice's stage shows his pictures, her header counts the
// call's time; she turns hers on, picks her own thumbnail, which shows her own camera's pictures,
// and « Auto » again, focuses Bob with « Plein écran » and leaves with Escape, shows both cameras
// in the mosaic and, once Bob's camera is off, reads « +1 » on the camera-off tile, which opens the
// participants. Bob's tone makes him Alice's speaker, and a weak link of hers gives up his pictures
// for his voice until it recovers. In a group call of three, Carol at 880 Hz, with every camera on
// and Carol's microphone off, Bob's tone makes him Alice's speaker and her stage counts his
// pictures; Carol's thumbnail puts her on the stage, « Plein écran » and Escape; the mosaic shows
// the three (the picture of the user guide), and Bob's camera off reads « +1 ».
// Outside the classic mode Alice's call goes on in the floating video once its room is there,
// opened with the room at the bottom right, with Bob's pictures and tone, her workspace showing no
// room; it grows, shrinks and docks for « Meurtrières »; closed by her it stays closed, opened
// again it floats where « Mémoriser cette disposition » left it, the fixed-screen layout opens
// « Caméras de l’appel » on the chosen screen, and « Afficher l’appel » brings the room back.
// Bob's camera coming on plays the old tape starting over Alice's stage, on its own copy of his
// pictures (the picture of the user guide), and his pictures alone once its four seconds are over:
// they keep coming, and a grab of the stage shows his test pattern, a white ball on black.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "ZelvoChat/Calls/CameraArrivalVHS.h"
#include "ZelvoChat/Calls/FloatingCallChromeModel.h"
#include "ZelvoChat/Calls/FloatingCallSharing.h"
#include "ZelvoChat/Calls/FloatingDesktopWindowDrop.h"
#include "ZelvoChat/Calls/OtherDeviceCallRowModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/Platform/linux/DesktopCallScreens.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/MediaServerProfiles.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"
#include "support/RectExpectations.h"
#include "support/ToneMeasure.h"
#include "support/WindowScreenshot.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

class CallRoomStoryTest : public ::testing::Test, protected MediaServerProfiles {
protected:
    bool until(const std::function<bool()>& condition) { return untilOnClock(clock, condition); }
    bool eventually(const std::function<bool()>& condition) { return processEventsUntil(condition, 30s); }
    QQuickWindow& window() { return alices->window(); }
    // The outputs named `name` in Alice's window that show a picture.
    int picturesIn(const QString& name)
    {
        int shown = 0;
        for (QQuickItem* output : drawnNamed(window(), name)) {
            const auto* sink = output->property("videoSink").value<QVideoSink*>();
            if (sink && sink->videoFrame().isValid()) ++shown;
        }
        return shown;
    }
    zelvo::CallRoomTile stageTile()
    {
        QQuickItem* stage = drawnOne(window(), QStringLiteral("callStage"));
        return stage ? stage->property("tile").value<zelvo::CallRoomTile>() : zelvo::CallRoomTile{};
    }
    QStringList thumbnails()
    {
        QStringList labels;
        for (QQuickItem* thumbnail : drawnNamed(window(), QStringLiteral("sourceThumbnail")))
            labels << thumbnail->property("text").toString();
        return labels;
    }
    // The pictures the stage's output in Alice's window has drawn since it was asked.
    std::shared_ptr<int> countStagePictures()
    {
        auto count = std::make_shared<int>(0);
        const std::vector<QQuickItem*> outputs = drawnNamed(window(), QStringLiteral("remoteVideo"));
        QQuickItem* stage = drawnOne(window(), QStringLiteral("callStage"));
        for (QQuickItem* output : outputs) {
            if (!stage || !stage->isAncestorOf(output)) continue;
            if (auto* sink = output->property("videoSink").value<QVideoSink*>())
                QObject::connect(sink, &QVideoSink::videoFrameChanged, output, [count] { ++*count; });
        }
        return count;
    }
    // The controls of Alice's room, as laid out now, that leave her window or cover another: none
    // when every one is within reach.
    QStringList unreachableControls()
    {
        window().grabWindow();
        QQuickItem* row = drawnOne(window(), QStringLiteral("callControlsRow"));
        if (!row) return {QStringLiteral("no controls")};
        const QRectF inside(QPointF(0, 0), window().size());
        QStringList faults;
        std::vector<QRectF> placed;
        for (QQuickItem* control : row->childItems()) {
            if (!control->isVisible() || control->width() <= 0) continue;
            const QRectF rect = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
            const QString name =
                control->objectName().isEmpty() ? control->property("text").toString() : control->objectName();
            if (!inside.contains(rect))
                faults << name + QStringLiteral(" leaves the window (%1, %2 to %3, %4 in %5 by %6)")
                                     .arg(rect.left())
                                     .arg(rect.top())
                                     .arg(rect.right())
                                     .arg(rect.bottom())
                                     .arg(inside.width())
                                     .arg(inside.height());
            for (const QRectF& other : placed) {
                if (other.intersects(rect)) faults << name + QStringLiteral(" covers another");
            }
            placed.push_back(rect);
        }
        // Where the shell and the room lie, to read a fault by.
        if (!faults.isEmpty()) {
            for (const char* name : {"videoCallView", "callRoomView", "callControlsRow"}) {
                if (QQuickItem* item = drawnOne(window(), QString::fromLatin1(name))) {
                    const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                    faults << QStringLiteral("%1 at %2..%3").arg(QLatin1String(name)).arg(at.left()).arg(at.right());
                }
            }
        }
        return faults;
    }
    // Escape pressed in Alice's window until `left` holds. The profiles' windows share one process
    // here: one of Bob's that closes hands the keyboard back to the window that had it before,
    // which may be another profile's, after Alice's was made active; a press that found her
    // window inactive is pressed again.
    bool pressEscapeUntil(const std::function<bool()>& left)
    {
        for (int press = 0; press < 5; ++press) {
            window().requestActivate();
            if (!QTest::qWaitForWindowActive(&window())) continue;
            QTest::keyClick(&window(), Qt::Key_Escape);
            if (processEventsUntil(left, 3s)) return true;
        }
        return false;
    }
    bool clickNamed(const QString& name, const QString& text = {})
    {
        for (QQuickItem* item : drawnNamed(window(), name)) {
            if (text.isEmpty() || item->property("text").toString() == text)
                return QMetaObject::invokeMethod(item, "clicked");
        }
        return false;
    }
};

} // namespace

TEST_F(CallRoomStoryTest, AlicesRoomShowsBobOnTheStageTheStripPicksTheMosaicShowsBothAndCountsCamerasOff)
{
    QtWarnings warnings;
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre avec caméra")));
    ASSERT_TRUE(until([&] { return video(*bobs).capture().cameraEnabled(); }));

    // Bob's pictures on Alice's stage, and his thumbnail after « Auto » in the strip.
    EXPECT_TRUE(eventually([&] { return picturesIn(QStringLiteral("remoteVideo")) == 1; })) << "Alice sees Bob";
    EXPECT_FALSE(stageTile().isLocal);
    EXPECT_TRUE(drawnOne(window(), QStringLiteral("automaticChoice")));
    EXPECT_EQ(thumbnails().size(), 1);
    EXPECT_TRUE(eventually([&] { return picturesIn(QStringLiteral("thumbnailVideo")) == 1; }))
        << "the thumbnail shows the same pictures";

    // The header names the call and counts its time from the call's start.
    QQuickItem* duration = drawnOne(window(), QStringLiteral("callDuration"));
    ASSERT_TRUE(duration);
    const auto expected = [&] {
        return zelvo::OtherDeviceCallRowModel::durationText(
            video(*alices).context().callStartDate()->secsTo(alices->root().context().currentDate()));
    };
    clock.advance(7s);
    EXPECT_TRUE(eventually([&] { return duration->property("text").toString() == expected(); }))
        << duration->property("text").toString().toStdString() << " / " << expected().toStdString();
    EXPECT_FALSE(drawnOne(window(), QStringLiteral("callRoomTitle"))->property("text").toString().isEmpty());

    // Alice's camera joins the strip; her thumbnail puts it on the stage, « Auto » gives it back.
    ASSERT_TRUE(click(&window(), QStringLiteral("Activer la caméra")));
    ASSERT_TRUE(eventually([&] { return thumbnails().contains(QStringLiteral("Ta caméra")); }));
    EXPECT_EQ(thumbnails().size(), 2);
    ASSERT_TRUE(clickNamed(QStringLiteral("sourceThumbnail"), QStringLiteral("Ta caméra")));
    EXPECT_TRUE(eventually([&] { return stageTile().isLocal; }));
    EXPECT_EQ(picturesIn(QStringLiteral("remoteVideo")), 0) << "the stage shows her, not Bob";
    EXPECT_TRUE(eventually([&] { return picturesIn(QStringLiteral("ownVideo")) >= 1; }))
        << "her own camera's pictures on the stage";
    EXPECT_TRUE(stageTile().mirrored) << "as in a mirror, by default";
    ASSERT_TRUE(clickNamed(QStringLiteral("automaticChoice")));
    EXPECT_TRUE(eventually([&] { return !stageTile().isLocal && picturesIn(QStringLiteral("remoteVideo")) == 1; }));

    // « Plein écran » focuses Bob and hides the strip; Escape leaves.
    ASSERT_TRUE(click(&window(), QStringLiteral("Plein écran")));
    EXPECT_TRUE(eventually([&] { return clickable(&window(), QStringLiteral("Quitter le plein écran")); }));
    EXPECT_FALSE(drawnOne(window(), QStringLiteral("callSourceStrip")));
    EXPECT_TRUE(pressEscapeUntil([&] { return clickable(&window(), QStringLiteral("Plein écran")) != nullptr; }));
    EXPECT_TRUE(drawnOne(window(), QStringLiteral("callSourceStrip")));
    EXPECT_TRUE(video(*alices).context().activeCallID()) << "Escape in the room leaves the focus, not the call";

    // The mosaic shows both cameras, Bob's with his pictures.
    ASSERT_TRUE(click(&window(), QStringLiteral("Disposition des vidéos")));
    ASSERT_TRUE(eventually([&] { return clickable(&window(), QStringLiteral("Spliff screen")); }));
    ASSERT_TRUE(click(&window(), QStringLiteral("Spliff screen")));
    EXPECT_TRUE(eventually([&] { return drawnNamed(window(), QStringLiteral("callMosaicTile")).size() == 2; }));
    EXPECT_TRUE(eventually([&] { return picturesIn(QStringLiteral("remoteVideo")) == 1; }));
    EXPECT_FALSE(drawnOne(window(), QStringLiteral("automaticChoice"))) << "the mosaic chooses no source";

    // Bob's camera goes off: Alice's camera alone, and the camera-off tile counts him.
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Couper la caméra")));
    EXPECT_TRUE(eventually([&] { return drawnTexts(window(), QStringLiteral("cameraOffCount")).contains("+1"); }));
    EXPECT_TRUE(drawnNamed(window(), QStringLiteral("callMosaicTile")).empty()) << "a mosaic of one is the stage";
    EXPECT_TRUE(stageTile().isLocal);
    ASSERT_TRUE(clickNamed(QStringLiteral("cameraOffTile")));
    EXPECT_TRUE(eventually([&] { return drawnOne(window(), QStringLiteral("callParticipantsPanel")) != nullptr; }))
        << "the camera-off tile opens the participants";

    ASSERT_TRUE(click(&window(), QStringLiteral("Raccrocher")));
    EXPECT_TRUE(eventually([&] { return !video(*bobs).context().activeCallID(); }));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST_F(CallRoomStoryTest, BobsCameraComingOnPlaysTheArrivalOverHisPicturesOnAlicesStage)
{
    QtWarnings warnings;
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre sans caméra")));
    const auto effect = [&] {
        const std::vector<QQuickItem*> shown = drawnNamed(window(), QStringLiteral("cameraArrivalEffect"));
        return shown.empty() ? nullptr : qobject_cast<zelvo::CameraArrivalVHS*>(shown.front());
    };
    EXPECT_FALSE(effect()) << "no camera, no arrival";

    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Activer la caméra")));
    ASSERT_TRUE(eventually([&] { return effect() != nullptr; })) << "Bob's camera arrives on Alice's stage";
    EXPECT_TRUE(eventually([&] { return effect() && !effect()->picture().isNull(); }))
        << "the effect copies his pictures";
    if (zelvo::CameraArrivalVHS* playing = effect()) {
        EXPECT_EQ(std::max(playing->picture().width(), playing->picture().height()), 320);
        // The picture of the user guide, the tape still playing.
        saveWindowScreenshotNow(window(), QStringLiteral("call-arrival.png"));
    }
    EXPECT_TRUE(eventually([&] { return effect() == nullptr; })) << "and goes after its four seconds";
    EXPECT_TRUE(eventually([&] { return picturesIn(QStringLiteral("remoteVideo")) == 1; })) << "his pictures alone";
    const std::shared_ptr<int> drawn = countStagePictures();
    EXPECT_TRUE(eventually([&] { return *drawn >= 10; })) << "that keep coming on the stage";
    // His test pattern, in a grab of the stage: a white ball on black, no blue of the tape left.
    // Read under the tile's buttons and above the controls over its bottom, where the ball passes
    // as it moves.
    QQuickItem* stage = drawnOne(window(), QStringLiteral("callStage"));
    ASSERT_TRUE(stage);
    struct Shares {
        int black = 0;
        int white = 0;
        int all = 0;
    };
    const auto read = [&] {
        const QImage shown = window().grabWindow();
        const QRectF tile = stage->mapRectToScene(QRectF(0, 0, stage->width(), stage->height()));
        const qreal ratio = shown.width() / qreal(window().width());
        const QRect middle =
            QRectF(tile.left() + 8, tile.top() + 44, tile.width() - 16, tile.height() * 0.75 - 44).toRect();
        Shares counted;
        for (int y = middle.top(); y < middle.bottom(); y += 2)
            for (int x = middle.left(); x < middle.right(); x += 2) {
                const QColor c = shown.pixelColor(QPoint(int(x * ratio), int(y * ratio)));
                ++counted.all;
                if (c.red() < 40 && c.green() < 40 && c.blue() < 40) ++counted.black;
                if (c.red() > 180 && c.green() > 180 && c.blue() > 180) ++counted.white;
            }
        return counted;
    };
    Shares last;
    EXPECT_TRUE(eventually([&] {
        last = read();
        return last.white > 0 && last.black > last.all * 3 / 4;
    })) << "black "
        << last.black << ", white " << last.white << " of " << last.all;

    ASSERT_TRUE(click(&window(), QStringLiteral("Raccrocher")));
    EXPECT_TRUE(eventually([&] { return !video(*bobs).context().activeCallID(); }));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST_F(CallRoomStoryTest, BobHeardOnCameraIsAlicesSpeakerAndAWeakLinkGivesUpHisPicturesForHisVoice)
{
    QtWarnings warnings;
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre avec caméra")));
    ASSERT_TRUE(until([&] { return video(*bobs).capture().cameraEnabled(); }));
    ASSERT_TRUE(eventually([&] { return picturesIn(QStringLiteral("remoteVideo")) == 1; })) << "Alice sees Bob";

    // Bob's test tone is someone speaking: the media room hears him, and after the delay he is the
    // speaker of Alice's stage.
    const std::optional<QString> bob = video(*bobs).context().room->localParticipant().identity;
    // The clock keeps real time's pace: racing ahead of a loaded machine, it would see his sound
    // come by fits, and each gap starts the delay again.
    ASSERT_TRUE(untilAtRealPace(
        clock, [&] { return video(*alices).joins().speaker().activeSpeaker() == bob; }, 120s));
    EXPECT_EQ(stageTile().identity, bob);

    // Alice's link reads poor: 3 s later her room no longer receives Bob's pictures, his voice
    // still comes, and the stage says why.
    const std::shared_ptr<zelvo::MediaRoom> room = video(*alices).context().room;
    const QString notice = QStringLiteral("Connexion faible · priorité aux voix");
    Q_EMIT room->linkQualityChanged(zelvo::MediaLinkQuality::poor);
    ASSERT_TRUE(until([&] { return shown(&window(), notice) != nullptr; }));
    const auto receivesVideo = [&] {
        for (const zelvo::MediaParticipant& participant : room->remoteParticipants())
            for (const zelvo::MediaTrackPublication& publication : participant.publications)
                if (publication.kind == zelvo::MediaTrackPublication::Kind::video && publication.track) return true;
        return false;
    };
    EXPECT_FALSE(receivesVideo());
    EXPECT_TRUE(video(*alices).context().activeCallID());

    // A good link for 4 s brings his pictures back and takes the notice away.
    Q_EMIT room->linkQualityChanged(zelvo::MediaLinkQuality::good);
    ASSERT_TRUE(until([&] { return shown(&window(), notice) == nullptr; }));
    EXPECT_TRUE(receivesVideo());
    EXPECT_TRUE(eventually([&] { return picturesIn(QStringLiteral("remoteVideo")) == 1; })) << "his pictures again";

    ASSERT_TRUE(click(&window(), QStringLiteral("Raccrocher")));
    EXPECT_TRUE(eventually([&] { return !video(*bobs).context().activeCallID(); }));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST_F(CallRoomStoryTest, InAGroupOfThreeTheThumbnailsPickTheStageAndTheMosaicShowsTheThree)
{
    QtWarnings warnings;
    const std::optional<zelvo::VerifiedGroup> group = startCarolsGroup();
    ASSERT_TRUE(group);
    ASSERT_TRUE(callTheGroup(*group));
    for (DesktopProfile* member : {alices.get(), bobs.get(), carols.get()}) {
        // The switches wait while the member's join still connects.
        ASSERT_TRUE(
            until([&] { return clickable(&member->window(), QStringLiteral("Activer la caméra")) != nullptr; }));
        ASSERT_TRUE(click(&member->window(), QStringLiteral("Activer la caméra")));
        ASSERT_TRUE(until([&] { return video(*member).capture().cameraEnabled(); }));
    }
    ASSERT_TRUE(until([&] { return clickable(&carols->window(), QStringLiteral("Couper le micro")) != nullptr; }));
    ASSERT_TRUE(click(&carols->window(), QStringLiteral("Couper le micro")));
    ASSERT_TRUE(until([&] { return !video(*carols).capture().microphoneEnabled(); }));
    const std::optional<QString> carol = video(*carols).context().room->localParticipant().identity;
    ASSERT_TRUE(eventually([&] { return !video(*alices).context().room->speaking(*carol); })) << "Carol is silent";

    // Bob's thumbnail puts him on Alice's stage with his pictures. (Who speaks takes the stage in
    // the two-person story: with three profiles' media decoded side by side, a loaded machine
    // decodes Bob's tone by fits, too unevenly to read as speaking.)
    EXPECT_TRUE(eventually([&] { return thumbnails().size() == 3; })) << thumbnails().join(u", ").toStdString();
    QString bobsThumbnail;
    for (const QString& label : thumbnails()) {
        if (label.contains(u"Bob")) bobsThumbnail = label;
    }
    ASSERT_FALSE(bobsThumbnail.isEmpty()) << thumbnails().join(u", ").toStdString();
    ASSERT_TRUE(clickNamed(QStringLiteral("sourceThumbnail"), bobsThumbnail));
    const std::optional<QString> bob = video(*bobs).context().room->localParticipant().identity;
    ASSERT_TRUE(eventually([&] { return stageTile().identity == bob; }));
    const std::shared_ptr<int> pictures = countStagePictures();
    EXPECT_TRUE(eventually([&] { return *pictures >= 15; })) << *pictures << " of Bob's pictures on the stage";

    // Carol's thumbnail puts her on the stage, whoever speaks; « Plein écran » gives her the window.
    QString carolsThumbnail;
    for (const QString& label : thumbnails()) {
        if (label.contains(u"Carol")) carolsThumbnail = label;
    }
    ASSERT_FALSE(carolsThumbnail.isEmpty()) << thumbnails().join(u", ").toStdString();
    ASSERT_TRUE(clickNamed(QStringLiteral("sourceThumbnail"), carolsThumbnail));
    EXPECT_TRUE(eventually([&] { return stageTile().identity == carol; }));
    ASSERT_TRUE(click(&window(), QStringLiteral("Plein écran")));
    EXPECT_TRUE(eventually([&] { return clickable(&window(), QStringLiteral("Quitter le plein écran")); }));
    EXPECT_EQ(stageTile().identity, carol);
    EXPECT_TRUE(pressEscapeUntil([&] { return clickable(&window(), QStringLiteral("Plein écran")) != nullptr; }));
    EXPECT_EQ(stageTile().identity, carol) << "Escape leaves the focus, not the choice";

    // The mosaic shows the three cameras, the others' with their pictures.
    ASSERT_TRUE(click(&window(), QStringLiteral("Disposition des vidéos")));
    ASSERT_TRUE(eventually([&] { return clickable(&window(), QStringLiteral("Spliff screen")); }));
    ASSERT_TRUE(click(&window(), QStringLiteral("Spliff screen")));
    EXPECT_TRUE(eventually([&] { return drawnNamed(window(), QStringLiteral("callMosaicTile")).size() == 3; }));
    EXPECT_TRUE(eventually([&] { return picturesIn(QStringLiteral("remoteVideo")) == 2; }));
    saveWindowScreenshot(window(), QStringLiteral("call-room.png"));

    // A window narrower than the room's one line of controls holds the room whole: each control
    // stays within it, « Plein écran » and the hang-up with the others, and none over another.
    const QSize wide = window().size();
    for (const int width : {700, 520}) {
        window().resize(width, wide.height());
        EXPECT_TRUE(eventually([&] { return unreachableControls().isEmpty(); }))
            << width << ": " << unreachableControls().join(u", ").toStdString();
        EXPECT_TRUE(clickable(&window(), QStringLiteral("Plein écran")));
        EXPECT_TRUE(clickable(&window(), QStringLiteral("Raccrocher")));
    }
    window().resize(wide);

    // Bob's camera goes off: two cameras left, and the camera-off tile counts him.
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Couper la caméra")));
    EXPECT_TRUE(eventually([&] { return drawnTexts(window(), QStringLiteral("cameraOffCount")).contains("+1"); }));
    EXPECT_EQ(drawnNamed(window(), QStringLiteral("callMosaicTile")).size(), 2u);

    for (DesktopProfile* member : {carols.get(), bobs.get(), alices.get()})
        ASSERT_TRUE(click(&member->window(), QStringLiteral("Raccrocher")));
    EXPECT_TRUE(eventually([&] { return !video(*alices).context().activeCallID(); }));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

namespace {

// The window named `name` of the call `call` (Alice's and Bob's applications share the process),
// shown; or, with `hidden`, one kept hidden as well.
QQuickWindow* callWindowNamed(const QObject* call, const char* name, bool hidden = false)
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QLatin1String(name) && (hidden || window->isVisible()) &&
            window->property("call").value<QObject*>() == call)
            return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

int picturesShown(QQuickWindow& window, const QString& name)
{
    int shown = 0;
    for (QQuickItem* output : drawnNamed(window, name)) {
        const auto* sink = output->property("videoSink").value<QVideoSink*>();
        if (sink && sink->videoFrame().isValid()) ++shown;
    }
    return shown;
}

} // namespace

// The call goes on in the floating video once its room is there, opened with the room: Bob's
// pictures in it and his tone heard, no room in the workspace; it grows and shrinks, docks at the
// top right for « Meurtrières », closes and stays closed, and opens again where « Mémoriser cette
// disposition » left it; the fixed-screen layout opens « Caméras de l’appel » on the chosen screen;
// « Afficher l’appel » takes the room into the workspace.
TEST_F(CallRoomStoryTest, TheCallFloatsGrowsDocksAndComesBackWhereItWasRemembered)
{
    QtWarnings warnings;
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre avec caméra"), /*alicesFloats=*/true));
    zelvo::VideoCallViewModel* call = alices->app().workspace()->layout()->call();
    const auto floatingVideoWindow = [call](bool hidden = false) {
        return callWindowNamed(call, "floatingCallVideo", hidden);
    };
    zelvo::CallRoomWindows& windows = *call->room()->windows();
    zelvo::CallPictureInPicture& floating = *windows.floatingVideo();
    ASSERT_TRUE(eventually([&] { return floatingVideoWindow() != nullptr; })) << "the call floats with its room";
    QQuickWindow& panel = *floatingVideoWindow();
    EXPECT_FALSE(drawnOne(window(), QStringLiteral("callRoomView"))) << "and her workspace shows no room";
    EXPECT_TRUE(clickable(&window(), QStringLiteral("Afficher l’appel"))) << "its banner offers it";
    EXPECT_TRUE(eventually([&] { return picturesShown(panel, QStringLiteral("floatingVideo")) >= 1; }))
        << "Bob's pictures in the floating video";
    EXPECT_TRUE(processEventsUntil([&] { return carriesTone(received(*alices, b), 660, 440); }, 10s))
        << "and his tone heard";
    const QRect screen = panel.screen()->availableGeometry();
    EXPECT_TRUE(eventually([&] { return windowStandsAt(panel, floating.frame()); }));
    EXPECT_NEAR(floating.frame().right() + 16, screen.right() + 1, 1e-6) << "at the bottom right";
    saveScreenScreenshot({&window(), &panel}, QStringLiteral("floating-call-video.png"));

    // Its controls: over the narrow video « Options de l’appel », whose « Faible » of « Réduction du
    // bruit » reaches Alice's microphone; a window dropped onto the video can be shared.
    auto* chromeModel = call->property("floatingChrome").value<zelvo::FloatingCallChromeModel*>();
    ASSERT_TRUE(chromeModel);
    zelvo::FloatingCallChromeModel& chrome = *chromeModel;
    zelvo::FloatingDesktopWindowDrop& drop = *floating.desktopDrop();
    EXPECT_EQ(chrome.sharingPanel()->desktopDrop(), &drop);
    EXPECT_TRUE(eventually([&] { return drop.accepts(); }));
    // Narrow still, and tall enough for its panels.
    floating.panelMoved(screen.x() + 100, screen.y() + 100, 520, 420);
    ASSERT_TRUE(eventually([&] { return windowStandsAt(panel, floating.frame()) && chrome.videoWidth() == 520; }))
        << chrome.videoWidth();
    chrome.setHovered(true);
    ASSERT_TRUE(eventually([&] { return clickable(&panel, QStringLiteral("Options de l’appel")); }));
    ASSERT_TRUE(click(&panel, QStringLiteral("Options de l’appel")));
    ASSERT_TRUE(eventually([&] { return clickable(&panel, QStringLiteral("Réduction du bruit")); }));
    ASSERT_TRUE(click(&panel, QStringLiteral("Réduction du bruit")));
    ASSERT_TRUE(eventually([&] { return clickable(&panel, QStringLiteral("Faible")); }));
    ASSERT_TRUE(click(&panel, QStringLiteral("Faible")));
    EXPECT_TRUE(eventually([&] { return chrome.noiseReduction() == 1; }));
    ASSERT_TRUE(click(&panel, QStringLiteral("Toutes les options")));
    // « Participants » there shows the participants panel, Bob in it, though the room's own
    // panel is closed.
    ASSERT_TRUE(eventually([&] { return clickable(&panel, QStringLiteral("Participants")); }));
    ASSERT_TRUE(click(&panel, QStringLiteral("Participants")));
    EXPECT_TRUE(eventually([&] {
        // Alice herself and Bob.
        const std::vector<QQuickItem*> rows = drawnNamed(panel, QStringLiteral("participantRow"));
        return rows.size() == 2 && std::any_of(rows.begin(), rows.end(), [](QQuickItem* row) {
                   return shown(row, QStringLiteral("Bob"), false) != nullptr;
               });
    })) << "the floating video's participants";
    ASSERT_TRUE(click(&panel, QStringLiteral("Toutes les options")));
    ASSERT_TRUE(eventually([&] { return clickable(&panel, QStringLiteral("Partage d’écran")); }));
    ASSERT_TRUE(click(&panel, QStringLiteral("Partage d’écran")));
    EXPECT_TRUE(eventually([&] { return clickable(&panel, QStringLiteral("Partager l’écran entier…")); }));
    chrome.panelDismissed();
    chrome.sharingPanel()->setWindowDropTargeted(true);
    ASSERT_TRUE(eventually([&] { return shown(&panel, QStringLiteral("Déposer pour partager")) != nullptr; }));
    saveWindowScreenshot(panel, QStringLiteral("floating-call-drop.png"));
    chrome.sharingPanel()->setWindowDropTargeted(false);
    chrome.setHovered(false);

    QAccessibleInterface* surface = QAccessible::queryAccessibleInterface(namedItem(panel, "floatingVideoSurface"));
    ASSERT_TRUE(surface && surface->actionInterface());
    surface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(eventually([&] { return floating.expanded() && windowStandsAt(panel, floating.frame()); }))
        << "« Agrandir ou réduire la vidéo flottante » grows it";
    surface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(eventually([&] { return !floating.expanded() && windowStandsAt(panel, floating.frame()); }));

    // « Disposition des vidéos » of the floating video's own controls, the room being out of view.
    const auto chooseInPanel = [&](const QString& entry) {
        chrome.setHovered(true);
        const bool chosen =
            eventually([&] { return clickable(&panel, QStringLiteral("Disposition des vidéos")) != nullptr; }) &&
            click(&panel, QStringLiteral("Disposition des vidéos")) &&
            eventually([&] { return clickable(&panel, entry) != nullptr; }) && click(&panel, entry);
        chrome.setHovered(false);
        return chosen;
    };
    ASSERT_TRUE(chooseInPanel(QStringLiteral("Meurtrières")));
    EXPECT_TRUE(eventually([&] { return floating.docked() && windowStandsAt(panel, floating.frame()); }));
    EXPECT_EQ(panel.geometry().top(), screen.top() + 8) << "docked at the top right";
    EXPECT_LT(panel.width(), panel.height()) << "as a portrait strip";
    call->room()->setLayout(static_cast<int>(zelvo::CallVideoLayout::automatic));
    EXPECT_TRUE(eventually([&] { return !floating.docked(); }));

    floating.panelMoved(screen.x() + 40, screen.y() + 30, 300, 170);
    ASSERT_TRUE(eventually([&] { return panel.geometry() == QRect(screen.x() + 40, screen.y() + 30, 300, 170); }));
    ASSERT_TRUE(chooseInPanel(QStringLiteral("Mémoriser cette disposition")));
    ASSERT_TRUE(eventually([&] { return zelvo::FloatingVideoArrangement::load(alices->store).has_value(); }));

    // « Fermer la vidéo flottante » destroys its window; opened again, it stands where it was
    // remembered.
    QQuickItem* close = namedItem(panel, "floatingClose");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->property("text").toString(), QStringLiteral("Fermer la vidéo flottante"));
    ASSERT_TRUE(QMetaObject::invokeMethod(close, "clicked"));
    const zelvo::CallScreenInfo chosen = zelvo::DesktopCallScreens::infoOf(*panel.screen());
    EXPECT_TRUE(eventually([&] {
        // The view deletes a window it no longer shows on a later turn of the loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return floatingVideoWindow(true) == nullptr;
    })) << "its window destroyed with its pictures";
    EXPECT_FALSE(drop.watches()) << "closed, it watches no press of other windows";
    call->room()->setLayout(static_cast<int>(zelvo::CallVideoLayout::mosaic));
    call->room()->setLayout(static_cast<int>(zelvo::CallVideoLayout::automatic));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(floatingVideoWindow(true)) << "closed by Alice, no change of the room opens it again";
    windows.showFloatingVideo();
    ASSERT_TRUE(eventually([&] { return floatingVideoWindow() != nullptr; }));
    EXPECT_TRUE(eventually([&] { return drop.accepts(); })) << "armed again once open";
    EXPECT_TRUE(eventually([&] {
        return floatingVideoWindow()->geometry() == QRect(screen.x() + 40, screen.y() + 30, 300, 170);
    })) << "opened again where it was remembered";
    EXPECT_TRUE(
        eventually([&] { return picturesShown(*floatingVideoWindow(), QStringLiteral("floatingVideo")) >= 1; }));

    // The fixed-screen layout on the chosen screen: the cameras in a window of their own.
    alices->store.setValue(zelvo::CallRoomWindows::fixedDisplayKey, chosen.identifier);
    call->room()->setLayout(static_cast<int>(zelvo::CallVideoLayout::fixedScreen));
    QQuickWindow* wall = nullptr;
    ASSERT_TRUE(eventually([&] {
        wall = callWindowNamed(call, "cameraWallWindow");
        return wall && picturesShown(*wall, QStringLiteral("cameraWallVideo")) >= 1;
    })) << "« Caméras de l’appel » shows Bob";
    EXPECT_EQ(wall->title(), QStringLiteral("Caméras de l’appel"));
    saveWindowScreenshot(*wall, QStringLiteral("camera-wall.png"));
    EXPECT_EQ(call->room()->windows()->cameraWall()->frame(), chosen.visible) << "filling the chosen screen";
    // The window is given the screen's visible frame; the window manager's frame, if any, lies
    // around it.
    EXPECT_TRUE(eventually([&] { return wall->size() == chosen.visible.size().toSize(); }));

    // « Afficher l’appel »: the room in her workspace takes the call back from the floating video.
    ASSERT_TRUE(click(&window(), QStringLiteral("Afficher l’appel")));
    EXPECT_TRUE(eventually([&] { return drawnOne(window(), QStringLiteral("callRoomView")) != nullptr; }));
    EXPECT_TRUE(eventually([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return floatingVideoWindow(true) == nullptr;
    }));
    ASSERT_TRUE(click(&window(), QStringLiteral("Raccrocher")));
    EXPECT_TRUE(eventually([&] { return !video(*bobs).context().activeCallID(); }));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}
