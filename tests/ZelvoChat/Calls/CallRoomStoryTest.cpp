// The room of a running call between two applications composed as the entry point does
// (DesktopServices, the application object, its QML window), through the loopback relay and a real
// media server (started around this program: ZELVO_MEDIA_SERVER), each in the test source mode of
// its calls. Bob answers with his camera: Alice's stage shows his pictures, her header counts the
// call's time; she turns hers on, picks her own thumbnail, which shows her own camera's pictures,
// and « Auto » again, focuses Bob with « Plein écran » and leaves with Escape, shows both cameras
// in the mosaic and, once Bob's camera is off, reads « +1 » on the camera-off tile, which opens the
// participants. Bob's tone makes him Alice's speaker, and a weak link of hers gives up his pictures
// for his voice until it recovers.

#include <gtest/gtest.h>

#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/OtherDeviceCallRowModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "support/MediaServerProfiles.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"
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
            video(*alices).callStartDate()->secsTo(alices->root().currentDate()));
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
    window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    QTest::keyClick(&window(), Qt::Key_Escape);
    EXPECT_TRUE(eventually([&] { return clickable(&window(), QStringLiteral("Plein écran")); }));
    EXPECT_TRUE(drawnOne(window(), QStringLiteral("callSourceStrip")));
    EXPECT_TRUE(video(*alices).activeCallID()) << "Escape in the room leaves the focus, not the call";

    // The mosaic shows both cameras, Bob's with his pictures.
    ASSERT_TRUE(click(&window(), QStringLiteral("Disposition des vidéos")));
    ASSERT_TRUE(eventually([&] { return clickable(&window(), QStringLiteral("Spliff screen")); }));
    ASSERT_TRUE(click(&window(), QStringLiteral("Spliff screen")));
    EXPECT_TRUE(eventually([&] { return drawnNamed(window(), QStringLiteral("callMosaicTile")).size() == 2; }));
    EXPECT_TRUE(eventually([&] { return picturesIn(QStringLiteral("remoteVideo")) == 1; }));
    EXPECT_FALSE(drawnOne(window(), QStringLiteral("automaticChoice"))) << "the mosaic chooses no source";
    saveWindowScreenshot(window(), QStringLiteral("call-room.png"));

    // Bob's camera goes off: Alice's camera alone, and the camera-off tile counts him.
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Couper la caméra")));
    EXPECT_TRUE(eventually([&] { return drawnTexts(window(), QStringLiteral("cameraOffCount")).contains("+1"); }));
    EXPECT_TRUE(drawnNamed(window(), QStringLiteral("callMosaicTile")).empty()) << "a mosaic of one is the stage";
    EXPECT_TRUE(stageTile().isLocal);
    ASSERT_TRUE(clickNamed(QStringLiteral("cameraOffTile")));
    EXPECT_TRUE(eventually([&] { return drawnOne(window(), QStringLiteral("callParticipantsPanel")) != nullptr; }))
        << "the camera-off tile opens the participants";

    ASSERT_TRUE(click(&window(), QStringLiteral("Raccrocher")));
    EXPECT_TRUE(eventually([&] { return !video(*bobs).activeCallID(); }));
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
    const std::optional<QString> bob = video(*bobs).mediaRoom()->localParticipant().identity;
    // The clock keeps real time's pace: racing ahead of a loaded machine, it would see his sound
    // come by fits, and each gap starts the delay again.
    ASSERT_TRUE(untilAtRealPace(
        clock, [&] { return video(*alices).joins().speaker().activeSpeaker() == bob; }, 120s));
    EXPECT_EQ(stageTile().identity, bob);

    // Alice's link reads poor: 3 s later her room no longer receives Bob's pictures, his voice
    // still comes, and the stage says why.
    const std::shared_ptr<zelvo::MediaRoom> room = video(*alices).mediaRoom();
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
    EXPECT_TRUE(video(*alices).activeCallID());

    // A good link for 4 s brings his pictures back and takes the notice away.
    Q_EMIT room->linkQualityChanged(zelvo::MediaLinkQuality::good);
    ASSERT_TRUE(until([&] { return shown(&window(), notice) == nullptr; }));
    EXPECT_TRUE(receivesVideo());
    EXPECT_TRUE(eventually([&] { return picturesIn(QStringLiteral("remoteVideo")) == 1; })) << "his pictures again";

    ASSERT_TRUE(click(&window(), QStringLiteral("Raccrocher")));
    EXPECT_TRUE(eventually([&] { return !video(*bobs).activeCallID(); }));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}
