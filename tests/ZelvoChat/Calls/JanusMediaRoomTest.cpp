// Calls through a real media server (the wrapper of this program starts one and names it in
// ZELVO_MEDIA_SERVER): what one client publishes, sealed under the call's key, the others decode;
// a client with another key decodes nothing and counts what it could not open. Also the reading
// of the server's messages, which never trusts what it is sent.

#include <gtest/gtest.h>

#include "support/QtWarnings.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QVideoSink>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <QDir>

#include <cmath>
#include <mutex>
#include <numbers>
#include <set>
#include <thread>
#include <vector>

#include "ZelvoChat/Calls/CallScreenShare.h"
#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/Calls/JanusMessages.h"
#include "ZelvoChat/Calls/JanusScreenPublisher.h"
#include "ZelvoChat/Calls/JanusTestRooms.h"
#include "ZelvoChat/Platform/linux/FrameCipherElement.h"
#include "ZelvoChat/ScreenShare/SharedAudioEncoder.h"
#include "support/PrivateSoundServer.h"
#include "support/RelayGate.h"
#include "support/SoundServerTones.h"
#include "support/TaskRunner.h"
#include "support/ToneMeasure.h"
#include "support/VideoFramePixels.h"

using namespace zelvo;
using parlume::testing::carriesTone;
using zelvo::testing::accessText;

namespace {

// ---- The server's messages -------------------------------------------------------------------

TEST(JanusMessages, ReadsWhatTheServerSays)
{
    const auto joined = janus::parseMessage(
        R"({"janus":"event","session_id":11,"sender":22,"transaction":"join-3","plugindata":{"plugin":"janus.plugin.videoroom",)"
        R"("data":{"videoroom":"joined","room":"r1","id":"me","publishers":[{"id":"p1","display":"alice",)"
        R"("streams":[{"type":"audio","mid":"0"},{"type":"video","mid":"1","disabled":true}]}]}},)"
        R"("jsep":{"type":"answer","sdp":"v=0\r\n"}})");
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->kind, janus::Message::Kind::event);
    EXPECT_EQ(joined->session, 11u);
    EXPECT_EQ(joined->sender, 22u);
    ASSERT_TRUE(joined->room);
    EXPECT_EQ(joined->room->kind, janus::RoomEvent::Kind::joined);
    EXPECT_EQ(joined->room->id, u"me");
    const std::vector<janus::Publisher> publishers{
        {QStringLiteral("p1"),
         QStringLiteral("alice"),
         {{janus::PublisherStream::Type::audio, QStringLiteral("0"), false},
          {janus::PublisherStream::Type::video, QStringLiteral("1"), true}}}};
    EXPECT_EQ(joined->room->publishers, publishers);
    ASSERT_TRUE(joined->description);
    EXPECT_EQ(joined->description->type, janus::Description::Type::answer);

    const auto gone = janus::parseMessage(
        R"({"janus":"event","sender":22,"plugindata":{"data":{"videoroom":"event","room":"r1","leaving":"p1"}}})");
    ASSERT_TRUE(gone && gone->room);
    EXPECT_EQ(gone->room->leaving, QStringLiteral("p1"));
    const auto self = janus::parseMessage(
        R"({"janus":"event","sender":22,"plugindata":{"data":{"videoroom":"event","leaving":"ok"}}})");
    ASSERT_TRUE(self && self->room);
    EXPECT_FALSE(self->room->leaving);
    EXPECT_FALSE(self->room->kicked) << "a leave of its own is no exclusion";
    // The server putting a participant out: this handle's own, and another's, which has left.
    const auto putOut = janus::parseMessage(
        R"({"janus":"event","sender":22,"plugindata":{"data":{"videoroom":"event","room":"r1","leaving":"ok","reason":"kicked"}}})");
    ASSERT_TRUE(putOut && putOut->room);
    EXPECT_TRUE(putOut->room->kicked);
    EXPECT_FALSE(putOut->room->leaving);
    const auto otherPutOut = janus::parseMessage(
        R"({"janus":"event","sender":22,"plugindata":{"data":{"videoroom":"event","room":"r1","kicked":"p1"}}})");
    ASSERT_TRUE(otherPutOut && otherPutOut->room);
    EXPECT_EQ(otherPutOut->room->leaving, QStringLiteral("p1"));
    EXPECT_FALSE(otherPutOut->room->kicked);

    const auto refused = janus::parseMessage(
        R"({"janus":"event","sender":22,"plugindata":{"data":{"videoroom":"event","error_code":433,"error":"Unauthorized"}}})");
    ASSERT_TRUE(refused && refused->room);
    EXPECT_EQ(refused->room->errorCode, 433);
    const auto trickle = janus::parseMessage(
        R"({"janus":"trickle","sender":5,"candidate":{"sdpMid":"0","sdpMLineIndex":0,"candidate":"candidate:1 1 udp 1 127.0.0.1 9 typ host"}})");
    ASSERT_TRUE(trickle && trickle->candidate);
    EXPECT_EQ(trickle->candidate->mlineIndex, 0);
    const auto ended = janus::parseMessage(R"({"janus":"trickle","sender":5,"candidate":{"completed":true}})");
    ASSERT_TRUE(ended && ended->candidate);
    EXPECT_TRUE(ended->candidate->candidate.isEmpty());
}

TEST(JanusMessages, RefusesMalformedAndOversizedInput)
{
    const QByteArray many = [] {
        QJsonArray publishers;
        for (int i = 0; i <= janus::mostPublishers; ++i)
            publishers.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("p%1").arg(i)}});
        const QJsonObject data{{QStringLiteral("videoroom"), QStringLiteral("event")},
                               {QStringLiteral("publishers"), publishers}};
        return QJsonDocument(QJsonObject{{QStringLiteral("janus"), QStringLiteral("event")},
                                         {QStringLiteral("plugindata"), QJsonObject{{QStringLiteral("data"), data}}}})
            .toJson(QJsonDocument::Compact);
    }();
    const QByteArray hugeSdp = R"({"janus":"event","jsep":{"type":"offer","sdp":")" +
                               QByteArray(janus::largestDescription + 1, 'a') + R"("}})";
    const QByteArray hugeFrame = R"({"janus":"ack","transaction":")" + QByteArray(janus::largestMessage, 'a') + R"("})";
    const QByteArray manyStreams = [] {
        QJsonArray streams;
        for (int i = 0; i <= janus::mostStreams; ++i)
            streams.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("audio")},
                                       {QStringLiteral("mid"), QString::number(i)}});
        const QJsonObject publisher{{QStringLiteral("id"), QStringLiteral("p1")}, {QStringLiteral("streams"), streams}};
        const QJsonObject data{{QStringLiteral("videoroom"), QStringLiteral("event")},
                               {QStringLiteral("publishers"), QJsonArray{publisher}}};
        return QJsonDocument(QJsonObject{{QStringLiteral("janus"), QStringLiteral("event")},
                                         {QStringLiteral("plugindata"), QJsonObject{{QStringLiteral("data"), data}}}})
            .toJson(QJsonDocument::Compact);
    }();
    const QByteArray hugeDisplay =
        R"({"janus":"event","plugindata":{"data":{"videoroom":"event","publishers":[{"id":"a","display":")" +
        QByteArray(janus::largestDisplay + 1, 'd') + R"("}]}}})";
    const QByteArray hugeCandidate = R"({"janus":"trickle","candidate":{"sdpMLineIndex":0,"candidate":"candidate:)" +
                                     QByteArray(janus::largestCandidate, '1') + R"("}})";
    const QByteArray hugeReason =
        R"({"janus":"error","error":{"code":458,"reason":")" + QByteArray(2000, 'r') + R"("}})";
    struct Case {
        const char* name;
        QByteArray frame;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not JSON", "{\"janus\":"},
        {"an array", "[1,2]"},
        {"no kind", R"({"transaction":"x"})"},
        {"an unknown kind", R"({"janus":"surprise"})"},
        {"a session id as text", R"({"janus":"ack","session_id":"11"})"},
        {"a negative session id", R"({"janus":"ack","session_id":-4})"},
        {"a fractional handle", R"({"janus":"ack","sender":1.5})"},
        {"an id past exact doubles", R"({"janus":"ack","sender":1e300})"},
        {"an error without a code", R"({"janus":"error","error":{"reason":"x"}})"},
        {"plugin data not an object", R"({"janus":"event","plugindata":7})"},
        {"an unknown room event", R"({"janus":"event","plugindata":{"data":{"videoroom":"whatever"}}})"},
        {"publishers not a list", R"({"janus":"event","plugindata":{"data":{"videoroom":"event","publishers":{}}}})"},
        {"a publisher without an id",
         R"({"janus":"event","plugindata":{"data":{"videoroom":"event","publishers":[{"display":"a"}]}}})"},
        {"a publisher id with a space",
         R"({"janus":"event","plugindata":{"data":{"videoroom":"event","publishers":[{"id":"a b"}]}}})"},
        {"a stream of an unknown type",
         R"({"janus":"event","plugindata":{"data":{"videoroom":"event","publishers":[{"id":"a","streams":[{"type":"hologram"}]}]}}})"},
        {"a joined event without an id",
         R"({"janus":"event","plugindata":{"data":{"videoroom":"joined","room":"r"}}})"},
        {"a leaving id as a number", R"({"janus":"event","plugindata":{"data":{"videoroom":"event","leaving":12}}})"},
        {"too many publishers", many},
        {"a description of an unknown type", R"({"janus":"event","jsep":{"type":"pranswer","sdp":"v=0"}})"},
        {"a description without SDP", R"({"janus":"event","jsep":{"type":"offer"}})"},
        {"an oversized description", hugeSdp},
        {"an oversized message", hugeFrame},
        {"a candidate without its line", R"({"janus":"trickle","candidate":{"candidate":"c"}})"},
        {"a candidate on a line out of range",
         R"({"janus":"trickle","candidate":{"sdpMLineIndex":99,"candidate":"c"}})"},
        {"a trickle without a candidate", R"({"janus":"trickle"})"},
        {"a publisher with too many streams", manyStreams},
        {"an oversized display name", hugeDisplay},
        {"an oversized candidate", hugeCandidate},
        {"an oversized error reason", hugeReason},
        {"a description that is not SDP", R"({"janus":"event","jsep":{"type":"offer","sdp":"<html>"}})"},
        {"a description with a NUL", R"({"janus":"event","jsep":{"type":"offer","sdp":"v=0\r\n\u0000a=x\r\n"}})"},
        {"a description with a control character",
         R"({"janus":"event","jsep":{"type":"offer","sdp":"v=0\r\n\u001ba=x\r\n"}})"},
        {"a candidate that is not one",
         R"({"janus":"trickle","candidate":{"sdpMLineIndex":0,"candidate":"a=ice-ufrag:x"}})"},
        {"a slow link's direction as text", R"({"janus":"slowlink","uplink":"yes","lost":3})"},
        {"a slow link's negative loss", R"({"janus":"slowlink","uplink":true,"lost":-3})"},
        {"a slow link's fractional loss", R"({"janus":"slowlink","uplink":true,"lost":2.5})"},
        {"a candidate that adds a line",
         R"({"janus":"trickle","candidate":{"sdpMLineIndex":0,"candidate":"candidate:1 1 udp 1 127.0.0.1 9 typ host\r\na=x"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(janus::parseMessage(c.frame));
    }
}

TEST(JanusMessages, ASlowLinkSaysWhichWayAndHowManyPacketsWentMissing)
{
    const struct {
        const char* frame;
        bool uplink;
        int lost;
    } rows[] = {
        {R"({"janus":"slowlink","session_id":1,"sender":2,"mid":"0","media":"audio","uplink":true,"lost":12})", true,
         12},
        {R"({"janus":"slowlink","sender":2,"uplink":false,"lost":0})", false, 0},
        {R"({"janus":"slowlink","sender":2})", false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.frame);
        const auto message = janus::parseMessage(row.frame);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->kind, janus::Message::Kind::slowlink);
        EXPECT_EQ(message->uplink, row.uplink);
        EXPECT_EQ(message->lost, row.lost);
    }
}

TEST(JanusMessages, RoomAccessFromTheRelaysToken)
{
    const QString session = QStringLiteral("1700,janus,janus.plugin.videoroom:c2ln");
    const QString roomToken = QStringLiteral("1700,janus.plugin.videoroom,room=call-7,role=member:c2ln");
    struct Case {
        const char* name;
        QString token;
        std::optional<janus::RoomAccess> access;
    };
    const Case cases[] = {
        {"every part", accessText(QStringLiteral("call-7"), QStringLiteral("secret"), session, roomToken),
         janus::RoomAccess{QStringLiteral("call-7"), QStringLiteral("secret"), QStringLiteral("member"), session,
                           roomToken}},
        {"no session token", accessText(QStringLiteral("call-7"), QStringLiteral("secret"), QString(), roomToken),
         std::nullopt},
        {"no room token", accessText(QStringLiteral("call-7"), QStringLiteral("secret"), session, QString()),
         std::nullopt},
        {"a room name with a space", accessText(QStringLiteral("call 7"), QStringLiteral("secret"), session, roomToken),
         std::nullopt},
        {"a room given as a number",
         accessText({{QStringLiteral("token"), session},
                     {QStringLiteral("room"), 7},
                     {QStringLiteral("roomToken"), roomToken}}),
         std::nullopt},
        {"not JSON", QStringLiteral("call-7:secret:member:token"), std::nullopt},
        {"oversized", accessText(QStringLiteral("call-7"), QString(9000, u'p'), session, roomToken), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(janus::parseRoomAccess(c.token), c.access);
    }
}

TEST(JanusScreenPublisher, FailsOnlyOnTheServersAnswersToItsOwnRequests)
{
    // A share started again in the same room: the server's answers to the first publisher's leave
    // and detach (it may call that handle gone) arrive while the second is being published.
    GStreamerCallMedia media(CallMediaSources{.mode = CallMediaSources::Mode::test});
    std::vector<QByteArray> sent;
    int transactions = 0;
    JanusScreenPublisher::Link link{
        [&](const QByteArray& request) { sent.push_back(request); },
        [&](const QString& purpose) { return purpose + u'-' + QString::number(++transactions); }, 7};
    JanusScreenPublisher publisher(link, janus::RoomAccess{}, QStringLiteral("alice"), media, nullptr);
    publisher.start();
    ASSERT_EQ(sent.size(), 1u);
    const QString attach = QJsonDocument::fromJson(sent.front()).object().value(u"transaction").toString();

    janus::Message stale;
    stale.kind = janus::Message::Kind::error;
    stale.transaction = QStringLiteral("screen-leave-0");
    stale.error = QStringLiteral("No such handle 12 in session 7");
    EXPECT_FALSE(publisher.take(stale)) << "another publisher's answer";
    EXPECT_FALSE(publisher.published().isDone());

    janus::Message refused = stale;
    refused.transaction = attach;
    EXPECT_TRUE(publisher.take(refused));
    ASSERT_TRUE(publisher.published().isDone());
    EXPECT_FALSE(publisher.isPublished());
}

TEST(FrameCipherElement, Vp8FramesKeepTheFormThePayloaderReads)
{
    const QByteArray keyFrame = QByteArray::fromHex("5003009d012a8002e001") + QByteArray(40, 'k');
    const QByteArray deltaFrame = QByteArray::fromHex("310100") + QByteArray(20, 'd');
    for (const QByteArray& frame : {keyFrame, deltaFrame}) {
        const QByteArray sealed(60, 's');
        const QByteArray form = toVp8PayloaderForm(frame, sealed);
        const qsizetype header = frame == keyFrame ? 10 : 3;
        EXPECT_EQ(form.first(header), frame.first(header));
        EXPECT_EQ(fromVp8PayloaderForm(form), sealed);
    }
    // Bytes that did not come out of that form are not handed to the opener.
    EXPECT_FALSE(fromVp8PayloaderForm(QByteArray::fromHex("310100")));
    EXPECT_FALSE(fromVp8PayloaderForm(QByteArray::fromHex("310100ff000000") + QByteArray(30, 's')));
}

TEST(CallDataPackets, KeepTheirTopicAndPayloadAndRefuseWhatBreaksTheirForm)
{
    const CallDataPacket note{QStringLiteral("notes.v1"), QByteArray("\x00\xffhello", 7)};
    const std::optional<QByteArray> packed = calldata::pack(note);
    ASSERT_TRUE(packed);
    EXPECT_EQ(calldata::unpack(*packed), note);
    const CallDataPacket largest{QStringLiteral("pointer"), QByteArray(calldata::largestPayload, 'p')};
    ASSERT_TRUE(calldata::pack(largest));
    EXPECT_EQ(calldata::unpack(*calldata::pack(largest)), largest);

    struct Case {
        const char* name;
        QString topic;
        qsizetype payload;
    };
    const Case unsendable[] = {
        {"an empty topic", QString(), 1},
        {"a topic in capitals", QStringLiteral("Notes"), 1},
        {"a topic with a space", QStringLiteral("my notes"), 1},
        {"a topic past its bound", QString(calldata::largestTopic + 1, u'n'), 1},
        {"a payload past its bound", QStringLiteral("notes"), calldata::largestPayload + 1},
    };
    for (const Case& c : unsendable) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(calldata::pack({c.topic, QByteArray(c.payload, 'x')}));
    }
    const std::pair<const char*, QByteArray> unreadable[] = {
        {"nothing", QByteArray()},
        {"a topic longer than the packet", QByteArray("\x09notes")},
        {"an empty topic", QByteArray("\x00payload", 8)},
        {"a topic of another form", QByteArray("\x05NOTESpayload")},
        {"a payload past its bound", QByteArray("\x05notes") + QByteArray(calldata::largestPayload + 1, 'x')},
    };
    for (const auto& [name, bytes] : unreadable) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(calldata::unpack(bytes));
    }
}

// ---- Through the media server -----------------------------------------------------------------

// The threads of this process whose names start with `prefix` (a WebRTC endpoint's own threads
// are named after it: "rtc0:pc", "rtc0:ice").
int threadsNamed(const QString& prefix)
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && QString::fromUtf8(name.readAll()).startsWith(prefix)) ++count;
    }
    return count;
}

class JanusMediaRoomThroughServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER")) GTEST_FAIL() << "no media server around this program";
        ASSERT_TRUE(server_.createRoom());
        token_ = server_.token;
        room_ = server_.room;
    }

    // Each case's rooms are gone by now, and whatever they ran went with them: their pipelines and
    // every thread of their endpoints, those taken out of a running pipeline (a participant who
    // left) as well as those the pipeline's own stop ended. A case that leaves one running fails
    // itself, and the next one starts clean.
    void TearDown() override
    {
        EXPECT_TRUE(QTest::qWaitFor([] { return GStreamerCallMedia::livePipelines() == 0; }, 10000))
            << GStreamerCallMedia::livePipelines() << " pipelines left";
        EXPECT_TRUE(QTest::qWaitFor([] { return threadsNamed(QStringLiteral("rtc")) == 0; }, 10000))
            << threadsNamed(QStringLiteral("rtc")) << " endpoint threads left";
    }

    std::shared_ptr<JanusMediaRoom> join(const QString& identity, double tone, const QByteArray& key,
                                         bool camera = true,
                                         const QString& url = qEnvironmentVariable("ZELVO_MEDIA_SERVER"))
    {
        return server_.join(identity, tone, key, camera, url);
    }

    zelvo::testing::JanusTestRooms server_;
    QString token_;
    QString room_;
};

const QByteArray callKey(32, '\x21');

// Decoded frames per second of media, over the newest second of their presentation times.
double framesPerSecond(const std::shared_ptr<ReceivedMedia>& received)
{
    if (!received) return 0;
    const std::vector<quint64> times = received->videoFrameTimes();
    if (times.size() < 2 || times.back() < 1'000'000'000) return 0;
    const quint64 from = times.back() - 1'000'000'000;
    return double(std::count_if(times.begin(), times.end(), [from](quint64 t) { return t > from; }));
}

double level(const std::shared_ptr<ReceivedMedia>& received)
{
    const std::vector<float> audio = received->recentAudio();
    if (audio.size() < 4800) return 1;
    double sum = 0;
    for (auto i = audio.end() - 4800; i != audio.end(); ++i)
        sum += double(*i) * double(*i);
    return std::sqrt(sum / 4800);
}

TEST_F(JanusMediaRoomThroughServer, EachHearsAndSeesTheOtherAndAWrongKeyOpensNothing)
{
    const auto alice = join(QStringLiteral("alice"), 440, callKey);
    const auto bob = join(QStringLiteral("bob"), 660, callKey);
    ASSERT_TRUE(alice && bob);
    // On a loaded machine the server takes up to tens of seconds to announce a publisher.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bob->remoteParticipants().size() == 1 && alice->remoteParticipants().size() == 1; }, 60000));
    EXPECT_EQ(bob->remoteParticipants().front().identity, QStringLiteral("alice"));

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return carriesTone(bob->receivedFrom(QStringLiteral("alice")), 440, 660); }, 45000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return carriesTone(alice->receivedFrom(QStringLiteral("bob")), 660, 440); }, 45000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return framesPerSecond(alice->receivedFrom(QStringLiteral("bob"))) >= 10; }, 45000));
    // The pictures reach a view's video sink.
    QVideoSink view;
    alice->setVideoSink(QStringLiteral("bob"), &view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.videoSize() == QSize(640, 360); }, 5000));
    EXPECT_EQ(bob->undecryptableFrames(QStringLiteral("alice")), 0u);
    using Encryption = JanusMediaRoom::FrameEncryption;
    EXPECT_EQ(bob->encryption(QStringLiteral("alice"), MediaTrackPublication::Kind::audio), Encryption::sealed);
    EXPECT_EQ(alice->encryption(QStringLiteral("bob"), MediaTrackPublication::Kind::video), Encryption::sealed);

    // Another key: the frames arrive, none opens, nothing is decoded, and the log says so once for
    // each publication that does not open: what Eve receives of Alice and Bob, and what they
    // receive of her microphone (she has no camera).
    parlume::testing::QtWarnings warnings;
    const auto eve = join(QStringLiteral("eve"), 880, QByteArray(32, '\x42'), false);
    ASSERT_TRUE(eve);
    ASSERT_TRUE(QTest::qWaitFor([&] { return eve->undecryptableFrames(QStringLiteral("alice")) > 50; }, 60000));
    // Her first pictures may come after that much sound.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return eve->encryption(QStringLiteral("alice"), MediaTrackPublication::Kind::video) != Encryption::awaiting;
        },
        45000));
    const auto heard = eve->receivedFrom(QStringLiteral("alice"));
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->audioFrames->passed.load(), 0u);
    EXPECT_EQ(heard->decodedVideoFrames.load(), 0u);
    EXPECT_EQ(eve->encryption(QStringLiteral("alice"), MediaTrackPublication::Kind::audio), Encryption::undecryptable);
    EXPECT_EQ(eve->encryption(QStringLiteral("alice"), MediaTrackPublication::Kind::video), Encryption::undecryptable);
    for (const auto& [kind, publications] : {std::pair{"audio", 4}, std::pair{"video", 2}}) {
        const QString line =
            QStringLiteral("Call %1 encryption could not process a track: decryption_failed").arg(QLatin1String(kind));
        EXPECT_TRUE(QTest::qWaitFor([&] { return warnings.list().count(line) >= publications; }, 45000)) << kind;
        EXPECT_EQ(warnings.list().count(line), publications) << kind;
    }
    // And the others, under the right key, go on opening all they get from her.
    EXPECT_EQ(bob->undecryptableFrames(QStringLiteral("alice")), 0u);

    // A muted microphone: what the other hears falls to silence.
    alice->setMicrophoneMuted(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return level(bob->receivedFrom(QStringLiteral("alice"))) < 1e-3; }, 10000));

    parlume::testing::runTask(alice->leave());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bob->remoteParticipants().size() == 1; }, 10000));
    EXPECT_EQ(bob->remoteParticipants().front().identity, QStringLiteral("eve"));
}

TEST_F(JanusMediaRoomThroughServer, AVideoNoLongerReceivedStopsItsPicturesNotItsSoundAndWhoSpeaksIsHeard)
{
    const auto alice = join(QStringLiteral("alice"), 440, callKey);
    const auto bob = join(QStringLiteral("bob"), 660, callKey);
    ASSERT_TRUE(alice && bob);
    QStringList heard;
    QObject::connect(bob.get(), &MediaRoom::speakersChanged, bob.get(),
                     [&](const QStringList& identities) { heard = identities; });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return framesPerSecond(bob->receivedFrom(QStringLiteral("alice"))) >= 10; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard == QStringList{QStringLiteral("alice")}; }, 45000))
        << "Alice's tone is someone speaking";

    bob->setVideoReceived(QStringLiteral("alice"), false);
    const auto video = [&] {
        for (const MediaParticipant& participant : bob->remoteParticipants())
            for (const MediaTrackPublication& publication : participant.publications)
                if (publication.kind == MediaTrackPublication::Kind::video) return publication.track.has_value();
        return false;
    };
    EXPECT_FALSE(video()) << "the publication stays, not subscribed";
    // Her sound counts the time: the pictures have stopped once none came over two seconds of it,
    // what was on its way by then included.
    const auto received = bob->receivedFrom(QStringLiteral("alice"));
    ASSERT_TRUE(received);
    quint64 pictures = received->decodedVideoFrames.load();
    quint64 from = received->audioFrames->passed.load();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (received->decodedVideoFrames.load() != pictures) {
                pictures = received->decodedVideoFrames.load();
                from = received->audioFrames->passed.load();
            }
            return received->audioFrames->passed.load() >= from + 100;
        },
        45000))
        << "no picture comes while her voice still does";
    EXPECT_TRUE(carriesTone(received, 440, 660));

    bob->setVideoReceived(QStringLiteral("alice"), true);
    EXPECT_TRUE(video());
    EXPECT_TRUE(QTest::qWaitFor([&] { return received->decodedVideoFrames.load() >= pictures + 20; }, 45000))
        << "her pictures come back";

    alice->setMicrophoneMuted(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard.isEmpty(); }, 45000)) << "a muted microphone is nobody speaking";
}

TEST_F(JanusMediaRoomThroughServer, InAGroupCallEachHearsTheTwoOthersAtTheirOwnTones)
{
    const std::pair<QString, double> people[] = {
        {QStringLiteral("ana"), 440}, {QStringLiteral("ben"), 660}, {QStringLiteral("cloe"), 990}};
    std::vector<std::shared_ptr<JanusMediaRoom>> rooms;
    for (const auto& [identity, tone] : people)
        rooms.push_back(join(identity, tone, callKey, false));
    for (std::size_t listener = 0; listener < rooms.size(); ++listener) {
        ASSERT_TRUE(rooms[listener]);
        for (std::size_t speaker = 0; speaker < rooms.size(); ++speaker) {
            if (speaker == listener) continue;
            SCOPED_TRACE((people[listener].first + QStringLiteral(" hears ") + people[speaker].first).toStdString());
            // Each stream carries its own speaker's tone, not a third one's.
            const double other = people[3 - listener - speaker].second;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return carriesTone(rooms[listener]->receivedFrom(people[speaker].first), people[speaker].second,
                                       other);
                },
                45000));
        }
    }
}

// A participant who leaves the room and joins again, as one who holds a call and takes it back:
// the one who stayed, on the sound server as a desktop is, plays her new feed on the speakers,
// not only decodes it; first when she was the only one he heard, then beside a third one, whom
// he goes on hearing while she is away.
TEST_F(JanusMediaRoomThroughServer, OneWhoLeavesAndComesBackIsHeardAgainOnTheSpeakersOfOneWhoStayed)
{
    parlume::testing::PrivateSoundServer sound;
    ASSERT_TRUE(sound.start(false));
    const auto bob = server_.joinWith(CallMediaSources{}, QStringLiteral("bob"), callKey, false);
    ASSERT_TRUE(bob);
    parlume::testing::Monitor speakers(QStringLiteral("null"));
    const auto hears = [&](double hertz, double other) {
        return QTest::qWaitFor([&] { return speakers.carries(hertz, other); }, 45000);
    };
    const auto receives = [&](const QString& who, double hertz, double other) {
        return QTest::qWaitFor([&] { return carriesTone(bob->receivedFrom(who), hertz, other); }, 45000);
    };
    const QString aliceName = QStringLiteral("alice");
    std::shared_ptr<JanusMediaRoom> alice;
    // Alice (back) at `tone`, another one than before, so that what Bob hears is her new feed.
    const auto aliceComesAt = [&](double tone, double before) {
        alice = join(aliceName, tone, callKey, false);
        ASSERT_TRUE(alice);
        ASSERT_TRUE(receives(aliceName, tone, before)) << "Bob receives Alice at " << tone << " Hz";
        EXPECT_TRUE(hears(tone, before)) << "Bob hears Alice at " << tone << " Hz";
    };
    const auto aliceLeaves = [&](std::size_t staying) {
        parlume::testing::runTask(alice->leave());
        alice.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bob->remoteParticipants().size() == staying; }, 30000));
    };

    aliceComesAt(440, 990);
    if (HasFatalFailure()) return;
    aliceLeaves(0);
    if (HasFatalFailure()) return;
    aliceComesAt(990, 440);
    if (HasFatalFailure()) return;

    const auto carol = join(QStringLiteral("carol"), 660, callKey, false);
    ASSERT_TRUE(carol);
    ASSERT_TRUE(receives(QStringLiteral("carol"), 660, 440));
    EXPECT_TRUE(hears(660, 440)) << "Bob hears Carol";
    EXPECT_TRUE(hears(990, 440)) << "and Alice beside her";
    aliceLeaves(1);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(hears(660, 990)) << "Bob goes on hearing Carol while Alice is away";
    aliceComesAt(440, 990);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(hears(660, 990)) << "and Carol beside her";
}

TEST_F(JanusMediaRoomThroughServer, DataPacketsReachTheOthersOnTheirTopicsAndAWrongKeyOpensNone)
{
    const auto alice = join(QStringLiteral("alice"), 440, callKey, false);
    const auto bob = join(QStringLiteral("bob"), 660, callKey, false);
    const auto eve = join(QStringLiteral("eve"), 880, QByteArray(32, '\x42'), false);
    ASSERT_TRUE(alice && bob && eve);
    using Delivery = JanusMediaRoom::DataDelivery;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return alice->dataReady(Delivery::reliable) && alice->dataReady(Delivery::lossy); }, 45000));

    std::vector<std::pair<QString, QByteArray>> heard;
    QObject::connect(bob.get(), &JanusMediaRoom::dataReceived, bob.get(),
                     [&](const QString& identity, const QString& topic, const QByteArray& payload) {
                         EXPECT_EQ(identity, QStringLiteral("alice"));
                         heard.emplace_back(topic, payload);
                     });
    int eveOpened = 0;
    QObject::connect(eve.get(), &JanusMediaRoom::dataReceived, eve.get(),
                     [&](const QString&, const QString&, const QByteArray&) { ++eveOpened; });
    const auto heardOn = [&](const QString& topic) {
        return std::count_if(heard.begin(), heard.end(), [&](const auto& packet) { return packet.first == topic; });
    };
    // The subscriptions open their own channels with the server a little later than hers: she
    // sends until both kinds of packet came through.
    const QByteArray largest(calldata::largestPayload, 'n');
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            alice->publishData(QStringLiteral("notes"), largest);
            alice->publishLossyData(QStringLiteral("pointer"), QByteArray("12,34"));
            return heardOn(QStringLiteral("notes")) > 0 && heardOn(QStringLiteral("pointer")) > 0;
        },
        45000));
    for (const auto& [topic, payload] : heard)
        EXPECT_EQ(payload, topic == u"notes" ? largest : QByteArray("12,34"));
    EXPECT_EQ(bob->undecryptableData(QStringLiteral("alice")), 0u);
    // Under another key every packet is dropped and counted, none handed on.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            alice->publishData(QStringLiteral("reactions"), QByteArray("+1"));
            return eve->undecryptableData(QStringLiteral("alice")) > 0;
        },
        45000));
    EXPECT_EQ(eveOpened, 0);

    // What breaks a bound is never sent.
    EXPECT_FALSE(alice->publishData(QStringLiteral("Notes!"), QByteArray("x")));
    EXPECT_FALSE(alice->publishData(QStringLiteral("notes"), QByteArray(calldata::largestPayload + 1, 'x')));
}

// The sound of a shared application leaves on its own topic of the lossy channel, from the
// encoder's thread, and opens at the others under the call's key.
TEST_F(JanusMediaRoomThroughServer, TheSharedSoundReachesTheOthersOnItsTopicFromAnyThread)
{
    const auto alice = join(QStringLiteral("alice"), 440, callKey, false);
    const auto bob = join(QStringLiteral("bob"), 660, callKey, false);
    ASSERT_TRUE(alice && bob);
    using Delivery = JanusMediaRoom::DataDelivery;
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice->dataReady(Delivery::lossy); }, 45000));

    const std::shared_ptr<ScreenShareRoom> share = screenShareRoom(alice);
    ASSERT_TRUE(share->mayPublishData() && share->sealsMedia());
    const std::shared_ptr<ScreenAudioTrack> sound = parlume::testing::runTask(share->publishScreenAudio());
    ASSERT_TRUE(sound);
    EXPECT_TRUE(sound->sealed());
    EXPECT_TRUE(sound->canSend());

    // Bob takes the frames where they arrive, off his application's thread; none of them waits
    // for that thread's signal.
    struct Heard : StreamedData {
        void take(const QString& identity, const QByteArray& payload) override
        {
            const std::lock_guard hold(lock);
            offMain = offMain && QThread::currentThread() != QCoreApplication::instance()->thread();
            identities.insert(identity);
            frames.push_back(payload);
        }
        std::vector<QByteArray> taken()
        {
            const std::lock_guard hold(lock);
            return frames;
        }
        std::mutex lock;
        bool offMain = true;
        std::set<QString> identities;
        std::vector<QByteArray> frames;
    };
    const auto heardByBob = std::make_shared<Heard>();
    static_cast<MediaRoom&>(*bob).streamData(ScreenShareRoom::audioTopic, heardByBob);
    int signalled = 0;
    QObject::connect(bob.get(), &JanusMediaRoom::dataReceived, bob.get(),
                     [&](const QString&, const QString& topic, const QByteArray&) {
                         if (topic == ScreenShareRoom::audioTopic) ++signalled;
                     });
    std::vector<QByteArray> heard;
    // One 20 ms frame of the encoder's.
    QByteArray frame(SharedAudioEncoder::frameBytes, '\0');
    for (int i = 0; i < frame.size(); ++i)
        frame[i] = char(i * 7);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::thread encoder([&] { sound->tryPush(frame); });
            encoder.join();
            heard = heardByBob->taken();
            return !heard.empty();
        },
        45000));
    for (const QByteArray& payload : heard)
        EXPECT_EQ(payload, frame);
    static_cast<MediaRoom&>(*bob).streamData(ScreenShareRoom::audioTopic, nullptr);
    EXPECT_TRUE(heardByBob->offMain);
    EXPECT_EQ(heardByBob->identities, std::set<QString>{QStringLiteral("alice")});
    EXPECT_EQ(signalled, 0) << "a streamed topic never reaches the application's thread";
    EXPECT_EQ(bob->undecryptableData(QStringLiteral("alice")), 0u);

    // Alice's application thread busy (here the test's own, waiting for the encoder's thread): a
    // few frames wait for it, the next are refused at once rather than queued behind it. (The
    // last frame sent above still waits for it first.)
    QCoreApplication::processEvents();
    std::vector<bool> taken;
    std::thread encoder([&] {
        for (int i = 0; i < 6; ++i)
            taken.push_back(sound->tryPush(frame));
    });
    encoder.join();
    EXPECT_EQ(taken, (std::vector<bool>{true, true, true, true, false, false}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(sound->tryPush(frame)) << "the frames waiting went once the thread ran";

    sound->unpublish();
    EXPECT_FALSE(sound->canSend());
    EXPECT_FALSE(sound->tryPush(frame));
}

// The lossy channel takes a packet only while what waits in it to leave stays under its cap: a
// burst far beyond what the link carries meanwhile is partly refused at once, and once the
// channel drained it takes packets again. The reliable channel refuses nothing for its load.
TEST_F(JanusMediaRoomThroughServer, ALossyBurstOverTheChannelsCapIsRefusedAtOnceUntilItDrains)
{
    const auto alice = join(QStringLiteral("alice"), 440, callKey, false);
    ASSERT_TRUE(alice);
    using Delivery = JanusMediaRoom::DataDelivery;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return alice->dataReady(Delivery::reliable) && alice->dataReady(Delivery::lossy); }, 45000));
    const QByteArray largest(calldata::largestPayload, 'b');
    // 6 MB in one go from the application's thread.
    int refused = 0;
    for (int i = 0; i < 400; ++i)
        refused += alice->publishLossyData(QStringLiteral("burst"), largest) ? 0 : 1;
    EXPECT_GT(refused, 0) << "nothing held the burst back";
    EXPECT_LT(refused, 400) << "an empty channel takes the largest packet";
    EXPECT_TRUE(QTest::qWaitFor([&] { return alice->publishLossyData(QStringLiteral("burst"), largest); }, 45000));
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(alice->publishData(QStringLiteral("notes"), largest));
}

// A picture as the capture gives it: BGRA in rows a little wider than the picture, its locks counted.
class PaddedPicture : public PixelBuffer {
public:
    explicit PaddedPicture(QSize size) : size_(size), pixels_(std::size_t(bytesPerRow()) * std::size_t(size.height()))
    {}
    QSize size() const override { return size_; }
    int bytesPerRow() const override { return size_.width() * 4 + 64; }
    bool lock(Access) override
    {
        ++locks;
        return true;
    }
    void unlock(Access) override { ++unlocks; }
    std::uint8_t* base() override { return pixels_.data(); }
    std::atomic<int> locks{0};
    std::atomic<int> unlocks{0};

private:
    QSize size_;
    std::vector<std::uint8_t> pixels_;
};

// One of a single colour.
std::shared_ptr<PaddedPicture> screenPicture(QSize size, QColor colour)
{
    auto picture = std::make_shared<PaddedPicture>(size);
    for (int y = 0; y < size.height(); ++y) {
        std::uint8_t* row = picture->base() + std::ptrdiff_t(y) * picture->bytesPerRow();
        for (int x = 0; x < size.width(); ++x) {
            row[x * 4] = std::uint8_t(colour.blue());
            row[x * 4 + 1] = std::uint8_t(colour.green());
            row[x * 4 + 2] = std::uint8_t(colour.red());
            row[x * 4 + 3] = 0xff;
        }
    }
    return picture;
}

bool near(QColor seen, QColor sent)
{
    return std::abs(seen.red() - sent.red()) < 24 && std::abs(seen.green() - sent.green()) < 24 &&
           std::abs(seen.blue() - sent.blue()) < 24;
}

// A shared screen goes out as a second publisher of the sharer, its pictures sealed under the
// call's key like the camera's: the others receive it at the size it was captured, as the
// sharer's share and not as a participant of its own, in its colour; under another key nothing
// opens; taken out, it leaves the others' rooms, and its endpoint leaves the sharer's pipeline.
TEST_F(JanusMediaRoomThroughServer, ASharedScreenReachesTheOthersAtItsSizeSealedUnderTheCallKey)
{
    const auto alice = join(QStringLiteral("alice"), 440, callKey, true);
    const auto bob = join(QStringLiteral("bob"), 660, callKey, false);
    const auto eve = join(QStringLiteral("eve"), 880, QByteArray(32, '\x42'), false);
    ASSERT_TRUE(alice && bob && eve);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bob->remoteParticipants().size() == 2; }, 60000));

    const std::shared_ptr<ScreenShareRoom> share = screenShareRoom(alice);
    const std::shared_ptr<ScreenVideoTrack> screen =
        parlume::testing::runTask(share->publishScreen(ScreenTrackOptions{}));
    ASSERT_TRUE(screen);
    ASSERT_EQ(alice->screenShares().size(), 1u);
    EXPECT_TRUE(alice->screenShares().front().isLocal);
    EXPECT_THROW(parlume::testing::runTask(alice->publishScreen()), MediaCaptureError) << "one share at a time";

    const QString pictures = QStringLiteral("alice#screen");
    const QColor colour(200, 60, 30);
    QVideoSink view;
    bob->setVideoSink(pictures, &view);
    // The capture's repetition sends the picture again and again; so does the test.
    const auto sending = [&](const std::function<bool()>& condition) {
        return QTest::qWaitFor(
            [&] {
                std::thread capture([&] { screen->send(screenPicture({1280, 720}, colour)); });
                capture.join();
                return condition();
            },
            45000);
    };
    ASSERT_TRUE(sending([&] { return view.videoSize() == QSize(1280, 720); })) << "the size it was captured at";
    ASSERT_TRUE(sending([&] {
        const std::vector<MediaScreenShare> shares = bob->screenShares();
        return shares.size() == 1 && shares.front().picture == pictures;
    }));
    EXPECT_EQ(bob->screenShares().front().owner, QStringLiteral("alice"));
    EXPECT_FALSE(bob->screenShares().front().isLocal);
    EXPECT_EQ(bob->remoteParticipants().size(), 2u) << "the share is no participant";
    const QColor seen = parlume::testing::framePixel(view.videoFrame(), QPoint(640, 360));
    EXPECT_TRUE(near(seen, colour)) << seen.name().toStdString();
    using Encryption = JanusMediaRoom::FrameEncryption;
    EXPECT_EQ(bob->encryption(pictures, MediaTrackPublication::Kind::video), Encryption::sealed);
    EXPECT_EQ(bob->undecryptableFrames(pictures), 0u);
    // The others' cameras and the sharer's are untouched by the share. On a loaded machine her
    // camera's first pictures may come after the share's.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return bob->encryption(QStringLiteral("alice"), MediaTrackPublication::Kind::video) == Encryption::sealed;
        },
        45000));

    ASSERT_TRUE(sending([&] { return eve->undecryptableFrames(pictures) > 5; }));
    EXPECT_EQ(eve->receivedFrom(pictures)->decodedVideoFrames.load(), 0u);

    // A picture of another size follows at the others: nothing is scaled away.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            screen->send(screenPicture({800, 600}, colour));
            return view.videoSize() == QSize(800, 600);
        },
        45000));

    // Every picture handed on is let go with its lock undone, once the encoder is done with it.
    const auto last = screenPicture({640, 480}, colour);
    screen->send(last);
    parlume::testing::runTask(screen->unpublish());
    EXPECT_TRUE(alice->screenShares().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bob->screenShares().empty() && eve->screenShares().empty(); }, 30000));
    EXPECT_EQ(bob->remoteParticipants().size(), 2u);
    // Frames sent after the share ended go nowhere.
    screen->send(last);
    EXPECT_TRUE(QTest::qWaitFor([&] { return last.use_count() == 1; }, 5000)) << "the picture is let go";
    EXPECT_GE(last->locks.load(), 1);
    EXPECT_EQ(last->locks.load(), last->unlocks.load());

    // The share can start again in the same room.
    const std::shared_ptr<ScreenVideoTrack> again =
        parlume::testing::runTask(share->publishScreen(ScreenTrackOptions{}));
    ASSERT_TRUE(again);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            again->send(screenPicture({1280, 720}, colour));
            return bob->screenShares().size() == 1 && bob->screenShares().front().picture;
        },
        45000));
    parlume::testing::runTask(again->unpublish());
}

TEST_F(JanusMediaRoomThroughServer, LosingTheServerForGoodTearsTheRoomDownAndLeavesNothingRunning)
{
    ASSERT_TRUE(QTest::qWaitFor([] { return GStreamerCallMedia::livePipelines() == 0; }, 5000));
    ASSERT_EQ(threadsNamed(QStringLiteral("rtc")), 0);
    // The server is reached through a door the test shuts, as a server that stops or a network
    // that goes would end the signalling; the media itself had flowed until then.
    const QUrl server(qEnvironmentVariable("ZELVO_MEDIA_SERVER"));
    parlume::testing::RelayGate door(quint16(server.port()));
    QUrl url(door.address());
    url.setScheme(QStringLiteral("ws"));
    const auto alice = join(QStringLiteral("alice"), 440, callKey, true, url.toString());
    const auto bob = join(QStringLiteral("bob"), 660, callKey, true, url.toString());
    ASSERT_TRUE(alice && bob);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return carriesTone(bob->receivedFrom(QStringLiteral("alice")), 440, 660); }, 45000));
    EXPECT_EQ(GStreamerCallMedia::livePipelines(), 2);
    EXPECT_GT(threadsNamed(QStringLiteral("rtc")), 0);

    QSignalSpy aliceLost(alice.get(), &JanusMediaRoom::lost);
    QSignalSpy bobLost(bob.get(), &JanusMediaRoom::lost);
    QSignalSpy aliceReconnects(alice.get(), &JanusMediaRoom::reconnectStarted);
    QSignalSpy aliceBack(alice.get(), &JanusMediaRoom::reconnectCompleted);
    door.shut();
    // Each room first tries to get its link back by itself, then gives up once its tries are spent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice->reconnecting() && bob->reconnecting(); }, 10000));
    EXPECT_TRUE(alice->connected()) << "still the room while it reconnects";
    ASSERT_TRUE(QTest::qWaitFor([&] { return aliceLost.size() == 1 && bobLost.size() == 1; }, 30000));
    EXPECT_EQ(aliceReconnects.size(), 1) << "one reconnection, however many tries";
    EXPECT_TRUE(aliceBack.empty());
    EXPECT_FALSE(alice->reconnecting());
    for (const auto& room : {alice, bob}) {
        EXPECT_FALSE(room->connected());
        EXPECT_TRUE(room->remoteParticipants().empty());
    }
    // Lost means gone: no pipeline, no endpoint thread, while the rooms themselves still exist.
    EXPECT_TRUE(QTest::qWaitFor([] { return GStreamerCallMedia::livePipelines() == 0; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([] { return threadsNamed(QStringLiteral("rtc")) == 0; }, 10000))
        << threadsNamed(QStringLiteral("rtc")) << " endpoint threads left";
    // Leaving a lost room afterwards, as the call's hang-up does, changes nothing and raises no
    // second loss.
    parlume::testing::runTask(alice->leave());
    EXPECT_EQ(aliceLost.size(), 1);
}

TEST_F(JanusMediaRoomThroughServer, TheSameIdentityAgainTheServerPuttingSomeoneOutOrDeletingTheRoomSaysWhy)
{
    const auto alice = join(QStringLiteral("alice"), 440, callKey, false);
    const auto first = join(QStringLiteral("bob"), 660, callKey, false);
    ASSERT_TRUE(alice && first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice->remoteParticipants().size() == 1; }, 60000));
    QSignalSpy aliceLost(alice.get(), &JanusMediaRoom::lost);
    QSignalSpy firstLost(first.get(), &JanusMediaRoom::lost);

    // The same identity joining a second time (the same profile started twice): the first one's
    // room ends, for a reason joining again cannot mend, and the second one stays with the others.
    const auto bob = join(QStringLiteral("bob"), 660, callKey, false);
    ASSERT_TRUE(bob);
    QSignalSpy bobLost(bob.get(), &JanusMediaRoom::lost);
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstLost.size() == 1; }, 45000)) << "the first Bob is told";
    EXPECT_EQ(firstLost.front().at(0).value<MediaRoomEnd>(), MediaRoomEnd::duplicateIdentity);
    EXPECT_TRUE(endsCall(MediaRoomEnd::duplicateIdentity));
    EXPECT_FALSE(first->connected());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return carriesTone(bob->receivedFrom(QStringLiteral("alice")), 440, 660); }, 15000))
        << "the second Bob hears Alice";

    // The room's owner speaks to the server from a session of its own.
    zelvo::testing::ServerConsole console(token_);
    const auto idOf = [](const QJsonObject& answer) {
        return QString::number(std::uint64_t(answer.value(u"data").toObject().value(u"id").toDouble()));
    };
    const QString session = idOf(console.ask(janus::createSession(QStringLiteral("s"))));
    const QString handle = idOf(console.ask(janus::attachRoomPlugin(session.toULongLong(), QStringLiteral("a"))));
    int transactions = 0;
    const auto request = [&](const QJsonObject& body) {
        const QJsonObject message{{QStringLiteral("janus"), QStringLiteral("message")},
                                  {QStringLiteral("session_id"), session.toDouble()},
                                  {QStringLiteral("handle_id"), handle.toDouble()},
                                  {QStringLiteral("transaction"), QStringLiteral("t%1").arg(++transactions)},
                                  {QStringLiteral("body"), body}};
        return console.ask(QJsonDocument(message).toJson(QJsonDocument::Compact))
            .value(u"plugindata")
            .toObject()
            .value(u"data")
            .toObject();
    };
    // Once the first Bob has left, one Bob is in the room.
    QString bobsId;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonArray present = request({{QStringLiteral("request"), QStringLiteral("listparticipants")},
                                                {QStringLiteral("room"), room_}})
                                           .value(u"participants")
                                           .toArray();
            int bobs = 0;
            for (const QJsonValue& participant : present) {
                if (participant.toObject().value(u"display").toString() != u"bob") continue;
                bobsId = participant.toObject().value(u"id").toString();
                ++bobs;
            }
            return bobs == 1;
        },
        15000));

    request({{QStringLiteral("request"), QStringLiteral("kick")},
             {QStringLiteral("room"), room_},
             {QStringLiteral("id"), bobsId}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobLost.size() == 1; }, 45000)) << "Bob is told he was put out";
    EXPECT_EQ(bobLost.front().at(0).value<MediaRoomEnd>(), MediaRoomEnd::participantRemoved);
    EXPECT_FALSE(bob->connected());
    EXPECT_TRUE(QTest::qWaitFor([&] { return alice->remoteParticipants().empty(); }, 45000));
    EXPECT_TRUE(aliceLost.empty()) << "Alice stays";
    EXPECT_EQ(firstLost.size(), 1);

    request({{QStringLiteral("request"), QStringLiteral("destroy")}, {QStringLiteral("room"), room_}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return aliceLost.size() == 1; }, 45000));
    EXPECT_EQ(aliceLost.front().at(0).value<MediaRoomEnd>(), MediaRoomEnd::roomDeleted);
    EXPECT_TRUE(endsCall(MediaRoomEnd::participantRemoved) && endsCall(MediaRoomEnd::roomDeleted));
}

TEST_F(JanusMediaRoomThroughServer, AJoinThatFailsSaysWhetherTryingAgainCanHelp)
{
    const QString server = qEnvironmentVariable("ZELVO_MEDIA_SERVER");
    struct Case {
        const char* name;
        QString url;
        QString token;
        QByteArray key;
        bool final;
    };
    const Case cases[] = {
        {"a wrong pin", server, accessText(room_, QStringLiteral("wrong-pin"), token_, token_), callKey, true},
        {"a room the server does not have", server,
         accessText(QStringLiteral("no-such-room"), QStringLiteral("pin-1"), token_, token_), callKey, true},
        {"a session token it did not sign", server,
         accessText(room_, QStringLiteral("pin-1"), QStringLiteral("1,janus,janus.plugin.videoroom:AAAA"), token_),
         callKey, true},
        {"an access that does not read", server, QStringLiteral("room-only"), callKey, true},
        {"a call key of the wrong length", server, accessText(room_, QStringLiteral("pin-1"), token_, token_),
         QByteArray(16, 'k'), true},
        {"no server listening", QStringLiteral("ws://127.0.0.1:9"),
         accessText(room_, QStringLiteral("pin-1"), token_, token_), callKey, false},
    };
    CallMediaSources sources;
    sources.mode = CallMediaSources::Mode::test;
    JanusMediaRoomClient client(sources);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaRoomClient::Options options;
        options.signallingTimeout = std::chrono::seconds(2);
        MediaRoomClient::Connection connection{.url = c.url,
                                               .token = c.token,
                                               .key = c.key,
                                               .identity = QStringLiteral("mallory"),
                                               .camera = false,
                                               .microphone = true,
                                               .options = options};
        try {
            parlume::testing::runTask(client.connect(connection, {}));
            ADD_FAILURE() << "joined";
        } catch (const MediaRoomError& error) {
            EXPECT_EQ(error.final(), c.final);
            EXPECT_EQ(QString::fromStdString(error.what()), MediaRoomError::unreachableText());
        }
    }
}

} // namespace
