// Who the call room puts on its stage as people speak, and the video this device gives up for
// voices on a weak link. A call of Alice's with her camera, Bob answering with his, on the loopback
// relay; Carol (camera on) and Dana (camera off) sit in the same in-process room. The room's
// reports are sent as a media room sends them, and time runs on Alice's manual clock.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlEngine>

#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/CallRoomSources.h"
#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "support/CallPeople.h"
#include "support/CallRoomWindow.h"
#include "support/QmlWindow.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"
#include "support/WindowScreenshot.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::CallLinkQuality;
using zelvo::MediaLinkQuality;
using zelvo::MediaTrackPublication;

namespace {

using Restriction = CallLinkQuality::Restriction;

struct RoomOfFour {
    RoomOfFour()
    {
        c.place(true);
        c.b.poll();
        runTask(c.b.model.session().answerCall(true));
        c.a.poll();
        // Answering returns as Bob's device goes on joining the room.
        EXPECT_TRUE(processEventsUntil([&] {
            return c.a.model.context().room && !c.a.model.context().connecting && c.b.model.context().room &&
                   !c.b.model.context().connecting;
        }));
        bob = c.b.model.context().room->localParticipant().identity.value_or(QString());
        carolRoom = enter(QStringLiteral("carol"), true);
        danaRoom = enter(QStringLiteral("dana"), false);
        EXPECT_TRUE(processEventsUntil([&] { return room().remoteParticipants().size() == 3; }));
    }
    ~RoomOfFour()
    {
        for (const auto& other : {carolRoom, danaRoom, erinRoom})
            if (other) runTask(other->leave());
    }

    // Someone else in Alice's room, from a device of this process.
    std::shared_ptr<zelvo::MediaRoom> enter(const QString& identity, bool camera)
    {
        const QString name = room().name().value_or(QString());
        zelvo::MediaRoomClient::Connection connection;
        connection.url = name.section(u'#', 0, 0);
        connection.token = name.section(u'#', 1) + QStringLiteral(":device:member");
        connection.identity = identity;
        connection.camera = camera;
        return runTask(InProcessMediaRoomClient::shared().connect(connection, {}));
    }
    zelvo::MediaRoom& room() const { return *c.a.model.context().room; }
    void hear(const QStringList& identities) { Q_EMIT room().speakersChanged(identities); }
    void link(MediaLinkQuality quality) { Q_EMIT room().linkQualityChanged(quality); }
    void advance(ManualClock::Duration by)
    {
        c.a.advance(by);
        drainEvents(10);
    }
    std::optional<QString> speaker() { return c.a.model.joins().speaker().activeSpeaker(); }
    const CallLinkQuality& quality() { return c.a.model.joins().linkQuality(); }
    // Whether Alice receives each one's video and sound now, by identity.
    std::map<QString, std::pair<bool, bool>> received() const
    {
        std::map<QString, std::pair<bool, bool>> out;
        for (const zelvo::MediaParticipant& participant : room().remoteParticipants()) {
            auto& [video, audio] = out[participant.identity.value_or(QString())];
            for (const MediaTrackPublication& publication : participant.publications) {
                bool& seen = publication.kind == MediaTrackPublication::Kind::video ? video : audio;
                seen = seen || publication.track.has_value();
            }
        }
        return out;
    }
    bool receivesVideoOf(const QString& identity) const { return received().at(identity).first; }
    bool hearsEveryone() const
    {
        const auto all = received();
        return std::all_of(all.begin(), all.end(), [](const auto& entry) { return entry.second.second; });
    }

    CallPeople c;
    // On Alice's clock: the room's view reads the room once a burst of news is over, and times the
    // cameras' arrivals.
    zelvo::VideoCallViewModel shell{c.a.model, &c.a.installation.store, nullptr, {}, &c.a.installation.clock};
    zelvo::CallRoomViewModel& roomView = *shell.room();
    QString bob;
    std::shared_ptr<zelvo::MediaRoom> carolRoom;
    std::shared_ptr<zelvo::MediaRoom> danaRoom;
    std::shared_ptr<zelvo::MediaRoom> erinRoom;
};

// What a tile of the room's own view says and wears, by the participant's identity ("own" for
// Alice's): its accessible name and value, its yellow frame, its intermission, its arrival.
struct TileReading {
    QString name;
    QString value;
    bool framed = false;
    bool intermission = false;
    bool arriving = false;
    bool operator==(const TileReading&) const = default;
};

void PrintTo(const TileReading& r, std::ostream* out)
{
    *out << '{' << r.name.toStdString() << " / " << r.value.toStdString() << (r.framed ? ", framed" : "")
         << (r.intermission ? ", intermission" : "") << (r.arriving ? ", arriving" : "") << '}';
}

void readTiles(QQuickItem* item, std::map<QString, TileReading>& out)
{
    if (!item->isVisible() || item->opacity() == 0) return;
    if (QString::fromLatin1(item->metaObject()->className()).startsWith(QStringLiteral("CallRoomTileView"))) {
        const auto tile = item->property("tile").value<zelvo::CallRoomTile>();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
        const auto drawn = [&](const char* name) {
            std::vector<QQuickItem*> found;
            drawnNamed(item, QString::fromLatin1(name), found);
            return !found.empty();
        };
        out[tile.isLocal ? QStringLiteral("own") : tile.identity] = {
            accessible ? accessible->text(QAccessible::Name) : QString(),
            accessible ? accessible->text(QAccessible::Description) : QString(), drawn("callSpeakingFrame"),
            drawn("callIntermission"), drawn("cameraArrivalEffect")};
        return;
    }
    for (QQuickItem* child : viewChildItems(item))
        readTiles(child, out);
}

} // namespace

TEST(CallActiveSpeaker, TheFirstOneHeardWithACameraTakesTheStageAfterADelayThatANewSpeakerStartsAgain)
{
    RoomOfFour r;
    const QString carol = QStringLiteral("carol");
    const QString dana = QStringLiteral("dana");
    EXPECT_FALSE(r.speaker());

    // Carol speaks: not yet at 849 ms, on the stage at 850 ms.
    r.hear({carol});
    r.advance(849ms);
    EXPECT_FALSE(r.speaker());
    r.advance(1ms);
    EXPECT_EQ(r.speaker(), carol);
    EXPECT_EQ(r.roomView.scene().stage.identity, carol) << "the room's stage follows the speaker";

    // Bob speaks, and Carol cuts in 0.5 s later: Bob never gets the stage.
    r.hear({r.bob});
    r.advance(500ms);
    r.hear({carol});
    r.advance(2s);
    EXPECT_EQ(r.speaker(), carol);

    // Heard again and again, Bob's delay is not started over; Dana, camera off, is passed over.
    r.hear({dana, r.bob});
    r.advance(500ms);
    r.hear({r.bob, dana});
    r.advance(350ms);
    EXPECT_EQ(r.speaker(), r.bob);
    EXPECT_EQ(r.roomView.scene().stage.identity, r.bob);

    // Dana alone, and silence, cancel what was pending and keep the speaker.
    for (const QStringList& heard : {QStringList{dana}, QStringList{}}) {
        r.hear({carol});
        r.advance(500ms);
        r.hear(heard);
        r.advance(2s);
        EXPECT_EQ(r.speaker(), r.bob) << heard.join(u',').toStdString();
    }
    // This device's own voice is nobody's stage.
    r.hear({r.room().localParticipant().identity.value_or(QString())});
    r.advance(2s);
    EXPECT_EQ(r.speaker(), r.bob);

    // A switch pending when the call ends does not outlive it.
    r.hear({carol});
    runTask(r.c.a.model.session().endCall());
    r.advance(2s);
    EXPECT_FALSE(r.speaker());
}

// A room says who it hears only when that changes: Dana, heard on and on since before her camera
// came on, takes the stage once it is on, after the same delay.
TEST(CallActiveSpeaker, OneHeardBeforeTheirCameraCameOnTakesTheStageOnceItIsOn)
{
    RoomOfFour r;
    const QString dana = QStringLiteral("dana");
    r.hear({dana});
    r.advance(2s);
    EXPECT_FALSE(r.speaker()) << "heard with the camera off";

    runTask(r.danaRoom->switchCamera(zelvo::CameraCaptureOptions{}));
    const auto danasCameraOn = [&] {
        for (const zelvo::MediaParticipant& participant : r.room().remoteParticipants())
            for (const MediaTrackPublication& publication : participant.publications)
                if (participant.identity == dana && publication.kind == MediaTrackPublication::Kind::video &&
                    publication.track && !publication.muted)
                    return true;
        return false;
    };
    ASSERT_TRUE(processEventsUntil(danasCameraOn));
    // The in-process room tells no one of a camera switched on: Alice's room says so as the media
    // server's does.
    Q_EMIT r.room().participantsChanged();
    r.advance(849ms);
    EXPECT_FALSE(r.speaker());
    r.advance(1ms);
    EXPECT_EQ(r.speaker(), dana);
}

// The speaker's pictures wear the yellow frame, read « Parle », in a call with at least two others;
// between two people nobody's does.
TEST(CallActiveSpeaker, TheSpeakersPicturesWearTheYellowFrameInACallOfMoreThanTwo)
{
    RoomOfFour r;
    const auto framed = [&] {
        QStringList out;
        for (const zelvo::CallRoomTile& tile : r.roomView.scene().stripTiles)
            if (tile.speaking) out << tile.identity;
        if (r.roomView.scene().stage.speaking) out << QStringLiteral("stage");
        return out;
    };
    EXPECT_EQ(framed(), QStringList());
    r.hear({QStringLiteral("carol")});
    r.advance(850ms);
    ASSERT_EQ(r.speaker(), QStringLiteral("carol"));
    EXPECT_EQ(framed(), (QStringList{QStringLiteral("carol"), QStringLiteral("stage")}));

    for (auto* other : {&r.carolRoom, &r.danaRoom}) {
        runTask((*other)->leave());
        other->reset();
    }
    ASSERT_TRUE(processEventsUntil([&] { return r.room().remoteParticipants().size() == 1; }));
    r.hear({r.bob});
    r.advance(850ms);
    ASSERT_EQ(r.speaker(), r.bob);
    EXPECT_EQ(framed(), QStringList()) << "between two people the speaker is plain";
}

// In the room's own view of a call of four, side by side: every participant's tile reads « Vidéo »;
// the speaker's reads « Parle » and wears the yellow frame; Bob, his link lost, reads his
// intermission; Dana, her camera just on, plays the arrival (the picture of the user guide).
TEST(CallActiveSpeaker, TheRoomsTilesReadVideoTheSpeakersParleBesideAnArrivalAndAnIntermission)
{
    RoomOfFour r;
    r.roomView.setLayout(int(zelvo::CallVideoLayout::mosaic));
    // The cameras there at the start came on long enough ago to play no arrival.
    r.advance(4s);
    QtWarnings warnings;
    QQmlEngine engine;
    QmlWindow view = loadCallRoomView(engine, r.shell, {960, 600});
    ASSERT_TRUE(view.window()) << view.errors.toStdString();
    QQuickWindow& window = *view.window();
    const auto tiles = [&] {
        std::map<QString, TileReading> out;
        readTiles(window.contentItem(), out);
        return out;
    };
    const QString video = QStringLiteral("Vidéo");
    const QString carol = QStringLiteral("carol");
    const QString dana = QStringLiteral("dana");

    r.hear({carol});
    r.advance(850ms);
    ASSERT_EQ(r.speaker(), carol);
    InProcessMediaRoomClient::shared().setLinkQuality(r.bob, MediaLinkQuality::lost);
    drainEvents();
    r.advance(50ms);
    runTask(r.danaRoom->switchCamera(zelvo::CameraCaptureOptions{}));
    // The in-process room tells no one of a camera switched on: Alice's room says so as the media
    // server's does, until her tile shows the picture.
    ASSERT_TRUE(processEventsUntil([&] {
        Q_EMIT r.room().participantsChanged();
        drainEvents();
        const auto shown = tiles();
        const auto danas = shown.find(dana);
        return danas != shown.end() && danas->second.arriving;
    })) << "Dana's picture starts like an old tape";
    // The picture of the user guide: the tiles, without the header.
    QRectF tilesArea;
    for (QQuickItem* tile : drawnNamed(window, QStringLiteral("callMosaicTile")))
        tilesArea |= tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()));
    saveWindowScreenshotNow(window, QStringLiteral("call-tiles.png"), tilesArea.adjusted(-8, -8, 8, 8));
    const std::map<QString, TileReading> expected{
        {QStringLiteral("own"), {video, {}}},
        {r.bob, {QStringLiteral("Connexion du participant interrompue"), {}, false, true}},
        {carol, {video, QStringLiteral("Parle"), true}},
        {dana, {video, {}, false, false, true}},
    };
    EXPECT_EQ(tiles(), expected);

    // The speaker falls silent and another takes the stage: the frame and « Parle » go with her.
    r.hear({dana});
    r.advance(850ms);
    ASSERT_EQ(r.speaker(), dana);
    drainEvents();
    const auto now = tiles();
    ASSERT_TRUE(now.count(carol) && now.count(dana));
    EXPECT_EQ(now.at(carol), (TileReading{video, {}}));
    EXPECT_EQ(now.at(dana).value, QStringLiteral("Parle"));
    EXPECT_TRUE(now.at(dana).framed);
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST(CallLinkQuality, AWeakLinkGivesUpVideoForVoicesAfterItsDelayAndAGoodOneTakesItBack)
{
    struct Step {
        MediaLinkQuality quality;
        ManualClock::Duration held;
        Restriction then;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } rows[] = {
        {"poor for less than 3 s", {{MediaLinkQuality::poor, 2999ms, Restriction::none}}},
        {"lost then good within 1 s",
         {{MediaLinkQuality::lost, 1s, Restriction::none}, {MediaLinkQuality::good, 5s, Restriction::none}}},
        {"poor 3 s, lost 2 s, excellent 4 s",
         {{MediaLinkQuality::poor, 3s, Restriction::cameras},
          {MediaLinkQuality::lost, 2s, Restriction::all},
          {MediaLinkQuality::excellent, 3999ms, Restriction::all},
          {MediaLinkQuality::excellent, 1ms, Restriction::none}}},
        {"poor 3 s, unknown changes nothing",
         {{MediaLinkQuality::poor, 3s, Restriction::cameras}, {MediaLinkQuality::unknown, 10s, Restriction::cameras}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RoomOfFour r;
        for (const Step& step : row.steps) {
            r.link(step.quality);
            r.advance(step.held);
            EXPECT_EQ(r.quality().restriction(), step.then);
            const bool restricted = step.then != Restriction::none;
            EXPECT_EQ(r.quality().voicePriority(), restricted);
            EXPECT_EQ(r.receivesVideoOf(r.bob), !restricted);
            EXPECT_EQ(r.receivesVideoOf(QStringLiteral("carol")), !restricted);
            EXPECT_TRUE(r.hearsEveryone()) << "voices are never given up";
            EXPECT_EQ(r.roomView.scene().notice,
                      restricted ? QStringLiteral("Connexion faible · priorité aux voix") : QString());
        }
    }
}

TEST(CallLinkQuality, ALostLinkMarksTheMicrophoneInterruptedAndSomeoneArrivingUnderRestrictionIsNotSeen)
{
    RoomOfFour r;
    r.link(MediaLinkQuality::lost);
    drainEvents(10);
    EXPECT_TRUE(r.c.a.model.context().microphoneInterrupted);
    r.link(MediaLinkQuality::good);
    drainEvents(10);
    EXPECT_FALSE(r.c.a.model.context().microphoneInterrupted) << "a usable link clears the mark";

    r.link(MediaLinkQuality::poor);
    r.advance(3s);
    ASSERT_EQ(r.quality().restriction(), Restriction::cameras);
    r.erinRoom = r.enter(QStringLiteral("erin"), true);
    ASSERT_TRUE(processEventsUntil([&] { return r.received().contains(QStringLiteral("erin")); }));
    EXPECT_FALSE(r.receivesVideoOf(QStringLiteral("erin"))) << "her camera is not received either";
    EXPECT_TRUE(r.hearsEveryone());

    r.link(MediaLinkQuality::good);
    r.advance(4s);
    EXPECT_TRUE(r.receivesVideoOf(QStringLiteral("erin")));
    EXPECT_TRUE(r.receivesVideoOf(r.bob));

    // Ending the call while video is given up leaves nothing restricted for the next one.
    r.link(MediaLinkQuality::lost);
    r.advance(2s);
    ASSERT_TRUE(r.quality().voicePriority());
    runTask(r.c.a.model.session().endCall());
    EXPECT_FALSE(r.quality().voicePriority());
    EXPECT_EQ(r.quality().restriction(), Restriction::none);
}
