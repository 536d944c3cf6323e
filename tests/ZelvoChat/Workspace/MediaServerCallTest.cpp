// A direct call between two running applications, each composed as the entry point does
// (DesktopServices, the application object, its QML window), through the loopback relay and a real
// media server (started around this program: ZELVO_MEDIA_SERVER). Each application's room client
// is the media server's in the test source mode, Alice's tone at 440 Hz and Bob's at 660 Hz.
// Alice calls from the conversation's header, Bob answers with his camera from his window; each
// hears the other's tone, decoded from frames sealed under the call's key, and Alice's call view
// shows Bob's test pattern; Alice hangs up and the relay has destroyed the call's room on the
// server. Three members of a group, Carol's tone at 880 Hz, each hear the two others; when Alice,
// who started their call, writes in its notes and ends the meeting for the members of the
// conversation, the notes reach Bob's and Carol's group transcripts and the call ends for all
// three. With the
// server out of reach when Bob answers, his window says the connection failed, and his next
// answer joins once it is back. Bob picks another camera in his preferences during the call and
// Alice keeps getting his pictures; a camera that cannot start leaves the one before it, and his
// call says so. During the call Alice's security sheet reads the media sealed end to end.
// Alice calls with her camera, Bob answers with his, holds her for Carol and hears her again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QDir>

#include <QQuickItem>
#include <QVideoFrame>
#include <QVideoSink>

#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/CallSharedNotes/CallNotesRetentionSheetModel.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/CameraPreview.h"
#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/DirectScreen/ConversationViewModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/linux/GStreamerCallMedia.h"
#include "ZelvoChat/Platform/linux/GStreamerRemoteAudio.h"
#include "ZelvoChat/Security/ConversationSecurityControl.h"
#include "ZelvoChat/SecurityViews/ConversationSecuritySheet.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/ParlumeApp.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "relay/VideoRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MediaServerProbe.h"
#include "support/MediaServerProfiles.h"
#include "support/NotesPages.h"
#include "support/PrivateSoundServer.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/ToneMeasure.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

// The camera `video`'s room sends pictures of.
std::optional<QString> sendingCamera(zelvo::VideoCallModel& video)
{
    std::optional<QString> device;
    for (const zelvo::MediaTrackPublication& publication : video.context().room->localParticipant().publications) {
        if (publication.kind == zelvo::MediaTrackPublication::Kind::video && !publication.muted)
            device = publication.device;
    }
    return device;
}

class MediaServerCallTest : public ::testing::Test, protected MediaServerProfiles {
protected:
    bool until(const std::function<bool()>& condition) { return untilOnClock(clock, condition); }
    // Whether Alice's window shows a picture of Bob.
    bool alicesWindowShowsBob()
    {
        const std::vector<QQuickItem*> outputs = drawnNamed(alices->window(), QStringLiteral("remoteVideo"));
        if (outputs.size() != 1) return false;
        const auto* sink = outputs.front()->property("videoSink").value<QVideoSink*>();
        return sink && sink->videoFrame().isValid();
    }
};

// Bob's cameras: two test patterns, and a camera whose node is gone, which cannot start.
struct BobsCameras : zelvo::CameraSource {
    static inline const QString secondID = QStringLiteral("test-pattern-2");
    static inline const QString goneID = QStringLiteral("usb-Gone_Camera-video-index0");
    Access access() const override { return Access::granted; }
    std::shared_ptr<zelvo::CameraPreviewTrack> open() override { return pattern.open(); }
    std::vector<zelvo::CameraDevice> cameras() const override
    {
        std::vector<zelvo::CameraDevice> cameras = pattern.cameras();
        cameras.push_back({.id = secondID,
                           .name = QStringLiteral("Seconde mire"),
                           .node = {},
                           .kind = zelvo::CameraDevice::Kind::testPattern});
        cameras.push_back({.id = goneID,
                           .name = QStringLiteral("Caméra débranchée"),
                           .node = QStringLiteral("/dev/zelvo-no-such-camera"),
                           .kind = zelvo::CameraDevice::Kind::v4l2});
        return cameras;
    }
    Access accessTo(const zelvo::CameraDevice&) const override { return Access::granted; }
    zelvo::PatternCameraSource pattern;
};

// Bob's microphone is the sound server's: a server of the test's own, with a null microphone or
// none, started before the call. His cameras are the ones above, which go first so that they
// outlive the profiles.
class MediaServerDeviceCallTest : public ::testing::Test, protected BobsCameras, protected MediaServerProfiles {
protected:
    MediaServerDeviceCallTest() : MediaServerProfiles(zelvo::CallMediaSources{}, false, false, this) {}
    // Bob answers with his camera on a sound server with a microphone; true once it sends.
    bool answeredWithCamera()
    {
        if (!sound.start(true) || !callAndAnswer(QStringLiteral("Répondre avec caméra"))) return false;
        return untilOnClock(clock, [&] { return video(*bobs).capture().cameraEnabled(); });
    }
    // The profiles go before the sound server their rooms play to and record from.
    ~MediaServerDeviceCallTest() override
    {
        alices.reset();
        bobs.reset();
    }
    PrivateSoundServer sound;
};

// Bob's camera is the test pattern: the answer panel previews it before he answers.
class MediaServerPreviewTest : public ::testing::Test, protected MediaServerProfiles {
protected:
    MediaServerPreviewTest() : MediaServerProfiles(testTone(660), false, true) {}
    bool until(const std::function<bool()>& condition) { return untilOnClock(clock, condition); }
};

class MediaServerOutageTest : public ::testing::Test, protected MediaServerProfiles {
protected:
    MediaServerOutageTest() : MediaServerProfiles(testTone(660), true) {}
    bool until(const std::function<bool()>& condition) { return untilOnClock(clock, condition); }
};

} // namespace

TEST_F(MediaServerCallTest, BobAnswersAndEachHearsTheOtherUntilAliceHangsUpAndTheRoomIsGone)
{
    const QString audioCall = QStringLiteral("Appel audio");
    ASSERT_TRUE(until([&] {
        const QQuickItem* button = clickable(&alices->window(), audioCall);
        return button && button->isEnabled();
    }));
    ASSERT_TRUE(click(&alices->window(), audioCall));
    ASSERT_TRUE(until([&] { return video(*bobs).sounds().ringing(); })) << "Bob's window rings";
    const QUuid call = *video(*bobs).context().activeCallID();
    const std::optional<std::string> room = relay.calls().mediaRoomOf(call);
    ASSERT_TRUE(room);
    EXPECT_TRUE(mediaServerHasRoom(server, *room)) << "the relay opened the call's room on the server";

    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Répondre avec caméra")));
    ASSERT_TRUE(until([&] { return video(*bobs).context().room && video(*alices).context().room; }))
        << video(*bobs).context().error.value_or(QString()).toStdString() << " / "
        << video(*alices).context().error.value_or(QString()).toStdString();
    ASSERT_TRUE(showRoom(*alices) && showRoom(*bobs));
    EXPECT_FALSE(video(*bobs).context().error) << video(*bobs).context().error->toStdString();
    // Media run on their own threads and the machine's time: the profiles' clock stands still.
    EXPECT_TRUE(processEventsUntil([&] { return carriesTone(received(*bobs, a), 440, 660); }, 15s))
        << "Bob hears Alice's tone";
    EXPECT_TRUE(processEventsUntil([&] { return carriesTone(received(*alices, b), 660, 440); }, 15s))
        << "Alice hears Bob's tone";
    // Bob's pattern reaches the video of Alice's call view.
    const auto shownFrame = [&] {
        const std::vector<QQuickItem*> outputs = drawnNamed(alices->window(), QStringLiteral("remoteVideo"));
        if (outputs.size() != 1) return false;
        const auto* sink = outputs.front()->property("videoSink").value<QVideoSink*>();
        return sink && sink->videoFrame().isValid() && sink->videoFrame().width() == 640;
    };
    EXPECT_TRUE(processEventsUntil(shownFrame, 15s)) << "Alice sees Bob";
    EXPECT_TRUE(drawnNamed(bobs->window(), QStringLiteral("remoteVideo")).empty()) << "Alice has no camera on";
    // Her conversation's security sheet: the call's media sealed end to end, its tunnel not in use.
    alices->app().workspace()->layout()->conversation()->security()->open();
    zelvo::ConversationSecuritySheet& sheet = *alices->app().conversationSecurity();
    const auto criterion = [&](const QString& title) {
        for (const zelvo::SecuritySheetRow& row : sheet.criteria())
            if (row.title == title) return row.detail;
        return QString();
    };
    EXPECT_TRUE(processEventsUntil(
        [&] { return criterion(QStringLiteral("Audio et vidéo")) == QStringLiteral("Chiffrés de bout en bout"); }, 15s))
        << criterion(QStringLiteral("Audio et vidéo")).toStdString();
    EXPECT_EQ(criterion(QStringLiteral("Tunnel d’appel ZelvoChat")), QStringLiteral("Non utilisé"));
    sheet.close();

    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
    EXPECT_FALSE(video(*alices).context().activeCallID());
    ASSERT_TRUE(processEventsUntil([&] { return !video(*bobs).context().activeCallID(); }, 30s))
        << "Bob is still in the call";
    EXPECT_FALSE(video(*bobs).context().room);
    ASSERT_TRUE(processEventsUntil([&] { return !relay.calls().mediaRoomOf(call); }, 30s));
    EXPECT_FALSE(mediaServerHasRoom(server, *room)) << "the relay destroyed the call's room on the server";
}

TEST_F(MediaServerCallTest, BobsSwitchesSilenceHisMicrophoneAndStopHisPicturesAtAlice)
{
    ASSERT_TRUE(until([&] {
        const QQuickItem* button = clickable(&alices->window(), QStringLiteral("Appel audio"));
        return button && button->isEnabled();
    }));
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Appel audio")));
    ASSERT_TRUE(until([&] { return video(*bobs).sounds().ringing(); })) << "Bob's window rings";
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Répondre avec caméra")));
    ASSERT_TRUE(until([&] { return video(*bobs).context().room && video(*alices).context().room; }));
    ASSERT_TRUE(showRoom(*alices) && showRoom(*bobs));
    ASSERT_TRUE(processEventsUntil([&] { return carriesTone(received(*alices, b), 660, 440); }, 15s));
    const auto pictures = [&] { return received(*alices, b)->videoFrames->passed.load(); };
    const auto sounds = [&] { return received(*alices, b)->audioFrames->passed.load(); };
    ASSERT_TRUE(processEventsUntil([&] { return pictures() > 0; }, 15s)) << "Alice gets Bob's pictures";
    // Alice's window shows Bob's picture; video-call-screenshot.sh draws it for the user guide.
    const auto shownFrame = [&] {
        const std::vector<QQuickItem*> outputs = drawnNamed(alices->window(), QStringLiteral("remoteVideo"));
        if (outputs.size() != 1) return false;
        const auto* sink = outputs.front()->property("videoSink").value<QVideoSink*>();
        return sink && sink->videoFrame().isValid();
    };
    ASSERT_TRUE(processEventsUntil(shownFrame, 15s)) << "Alice sees Bob";
    if (const QByteArray folder = qgetenv("ZELVO_SCREENSHOT_DIR"); !folder.isEmpty()) {
        alices->window().grabWindow();
        EXPECT_TRUE(
            alices->window().grabWindow().save(QDir(QString::fromLocal8Bit(folder)).filePath("video-call.png")));
    }

    // The microphone off: Alice no longer hears Bob's tone, the sound of the call goes on.
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Couper le micro")));
    ASSERT_TRUE(clickable(&bobs->window(), QStringLiteral("Activer le micro")));
    EXPECT_TRUE(processEventsUntil(
        [&] {
            const std::vector<float> audio = received(*alices, b)->recentAudio();
            constexpr int rate = zelvo::ReceivedMedia::sampleRate;
            if (audio.size() < std::size_t(rate) / 2) return false;
            const std::vector<float> last(audio.end() - rate / 2, audio.end());
            return powerAt(last, 660, rate) < 1e-6;
        },
        15s))
        << "Bob's microphone is silent at Alice";

    // The camera off: no picture leaves Bob while his sound still comes.
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Couper la caméra")));
    ASSERT_TRUE(clickable(&bobs->window(), QStringLiteral("Activer la caméra")));
    // Pictures already on their way still land (a loaded machine keeps more of them queued): once
    // half a second of sound came without one, none while two more seconds of sound arrive.
    quint64 picturesAfter = pictures();
    quint64 quietFrom = sounds();
    ASSERT_TRUE(processEventsUntil(
        [&] {
            if (pictures() != picturesAfter) {
                picturesAfter = pictures();
                quietFrom = sounds();
            }
            return sounds() >= quietFrom + 25;
        },
        30s))
        << "the pictures stop once the camera is off";
    const quint64 soundsQuiet = sounds();
    ASSERT_TRUE(processEventsUntil([&] { return sounds() >= soundsQuiet + 100; }, 15s));
    EXPECT_EQ(pictures(), picturesAfter) << "Bob's camera sends nothing while it is off";

    // Both back on: the tone and the pictures come again.
    ASSERT_TRUE(
        processEventsUntil([&] { return clickable(&bobs->window(), QStringLiteral("Activer le micro")) != nullptr; }));
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Activer le micro")));
    ASSERT_TRUE(
        processEventsUntil([&] { return clickable(&bobs->window(), QStringLiteral("Activer la caméra")) != nullptr; }));
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Activer la caméra")));
    EXPECT_TRUE(processEventsUntil([&] { return carriesTone(received(*alices, b), 660, 440); }, 15s));
    EXPECT_TRUE(processEventsUntil([&] { return pictures() > picturesAfter; }, 15s));
}

namespace {

// The strongest frequency, in whole hertz from `from` to `to`, of the newest half second `received`
// decoded; none before half a second came.
std::optional<int> strongestHertz(const std::shared_ptr<zelvo::ReceivedMedia>& received, int from, int to)
{
    if (!received) return std::nullopt;
    const std::vector<float> audio = received->recentAudio();
    constexpr int rate = zelvo::ReceivedMedia::sampleRate;
    if (audio.size() < std::size_t(rate) / 2) return std::nullopt;
    const std::vector<float> last(audio.end() - rate / 2, audio.end());
    int best = from;
    double strongest = -1;
    for (int hertz = from; hertz <= to; ++hertz) {
        if (const double power = powerAt(last, hertz, rate); power > strongest) {
            strongest = power;
            best = hertz;
        }
    }
    return strongest > 1e-5 ? std::optional<int>(best) : std::nullopt;
}

} // namespace

// Alice's voice effect reaches Bob at once, chosen in the effects window that « Effets du micro… »
// in her call room's controls opens: « Grave » lowers her 440 Hz tone to about 321 Hz at Bob's
// side and her microphone button shows its dot, « Naturel » gives it back, « Robot » splits it
// around 440 Hz; the window is drawn for the user guide with « Robot » chosen.
TEST_F(MediaServerCallTest, AlicesVoiceEffectReachesBobFromHerEffectsWindow)
{
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre sans caméra")));
    const auto bobHearsAround = [&](int hertz) {
        return processEventsUntil(
            [&] {
                const std::optional<int> peak = strongestHertz(received(*bobs, a), 200, 800);
                return peak && std::abs(*peak - hertz) <= 8;
            },
            30s);
    };
    ASSERT_TRUE(bobHearsAround(440)) << "Bob hears Alice's tone";

    // From the room's controls row, beside her microphone.
    QQuickItem* dot = namedItem(alices->window(), "call.microphoneButton.effectDot");
    ASSERT_TRUE(dot);
    EXPECT_FALSE(dot->isVisible()) << "no effect yet";
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Effets du micro…")));
    QQuickWindow* effects = alices->app().window(zelvo::ParlumeApp::microphoneEffectsWindow);
    ASSERT_TRUE(effects && effects->isVisible());
    // One effects model for the call: the window's is the room's, so a toggle under way in one
    // holds both microphone buttons.
    EXPECT_EQ(alices->app().microphoneEffects(), alices->app().workspace()->layout()->call()->microphoneEffects());
    ASSERT_TRUE(processEventsUntil([&] {
        const QQuickItem* tile = clickable(effects, QStringLiteral("Grave"));
        return tile && tile->isEnabled();
    }));
    EXPECT_TRUE(shown(effects, QStringLiteral("Micro ouvert · Naturel")));
    ASSERT_TRUE(click(effects, QStringLiteral("Grave")));
    EXPECT_TRUE(bobHearsAround(321)) << "Alice's voice is lower at Bob's";
    EXPECT_TRUE(processEventsUntil([&] { return dot->isVisible(); })) << "her microphone button shows the effect";
    ASSERT_TRUE(click(effects, QStringLiteral("Naturel")));
    EXPECT_TRUE(bobHearsAround(440)) << "and her own again";

    ASSERT_TRUE(click(effects, QStringLiteral("Robot")));
    EXPECT_TRUE(processEventsUntil(
        [&] {
            const std::optional<int> peak = strongestHertz(received(*bobs, a), 200, 800);
            return peak && (std::abs(*peak - 388) <= 4 || std::abs(*peak - 492) <= 4);
        },
        30s))
        << "the ring modulation moves the tone to 388 and 492 Hz";
    ASSERT_TRUE(processEventsUntil([&] { return shown(effects, QStringLiteral("Micro ouvert · Robot")) != nullptr; }));
    if (const QByteArray folder = qgetenv("ZELVO_SCREENSHOT_DIR"); !folder.isEmpty()) {
        effects->grabWindow();
        EXPECT_TRUE(
            effects->grabWindow().save(QDir(QString::fromLocal8Bit(folder)).filePath("microphone-effects.png")));
    }
}

namespace {

// Counts what Bob hears of one participant and, at each buffer, the volume his device plays them
// at: when the volume changed is counted in sound, whatever the machine's pace.
struct HeardVolumes : zelvo::ReceivedMediaWatcher {
    explicit HeardVolumes(std::shared_ptr<zelvo::GStreamerRemoteAudio> playback) : playback(std::move(playback)) {}
    void seePicture(const unsigned char*, int, int, int, int) override {}
    void hearSound(const float*, int count, int) override
    {
        const double volume = playback->playbackVolume();
        const std::lock_guard hold(lock);
        heard += count;
        if (steps.empty() || steps.back().second != volume) steps.emplace_back(heard, volume);
    }
    std::int64_t samples()
    {
        const std::lock_guard hold(lock);
        return heard;
    }
    // The samples heard from `since` until the volume first came within `tolerance` of `volume`.
    std::optional<std::int64_t> heardUntil(double volume, double tolerance, std::int64_t since)
    {
        const std::lock_guard hold(lock);
        for (const auto& [at, applied] : steps) {
            if (at >= since && std::abs(applied - volume) <= tolerance) return at - since;
        }
        return std::nullopt;
    }

    std::shared_ptr<zelvo::GStreamerRemoteAudio> playback;
    std::mutex lock;
    std::int64_t heard = 0;
    std::vector<std::pair<std::int64_t, double>> steps;
};

double rootMeanSquare(const std::vector<float>& samples)
{
    double sum = 0;
    for (const float sample : samples)
        sum += double(sample) * sample;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

} // namespace

// With the automatic volume on at Bob's, Alice's loud tone is brought down towards the common
// speech level within two seconds of her sound; her microphone switched off silences her at Bob's.
TEST_F(MediaServerCallTest, AlicesLoudToneIsEvenedOutAtBobsAndHerMicrophoneSwitchSilencesHer)
{
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(processEventsUntil([&] { return carriesTone(received(*bobs, a), 440, 660); }, 30s));
    const std::shared_ptr<zelvo::ReceivedMedia> fromAlice = received(*bobs, a);
    EXPECT_EQ(fromAlice->playback->playbackVolume(), 1.0) << "no meter while the option is off";
    auto heard = std::make_shared<HeardVolumes>(fromAlice->playback);
    fromAlice->addWatcher(heard);

    // Her tone at 0.4 of full scale: an RMS of about 0.28, brought to 0.13 / 0.28.
    const double expected = std::max(0.13 / rootMeanSquare(fromAlice->recentAudio()), 0.35);
    ASSERT_LT(expected, 0.6);
    const std::int64_t since = heard->samples();
    video(*bobs).capture().voiceVolumes().setAdjustsParticipantVolume(true);
    EXPECT_TRUE(processEventsUntil([&] { return heard->heardUntil(expected, 0.03, since).has_value(); }, 30s))
        << "Bob plays Alice at " << fromAlice->playback->playbackVolume() << ", not " << expected;
    EXPECT_LE(heard->heardUntil(expected, 0.03, since).value_or(-1), 2 * zelvo::ReceivedMedia::sampleRate)
        << "within two seconds of her sound";
    fromAlice->removeWatcher(heard.get());

    // Her microphone switch in the call room's controls, beside « Effets du micro… ».
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Couper le micro")));
    EXPECT_TRUE(processEventsUntil([&] { return lacksTone(received(*bobs, a), 440); }, 30s))
        << "Alice is silent at Bob's";
}

TEST_F(MediaServerCallTest, BobTurnsHisCameraOnAfterAnsweringWithoutItThenOffAgain)
{
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(processEventsUntil([&] { return carriesTone(received(*alices, b), 660, 440); }, 15s));
    const auto pictures = [&] { return received(*alices, b)->videoFrames->passed.load(); };
    EXPECT_EQ(pictures(), 0u) << "no picture leaves before the camera is on";
    EXPECT_FALSE(alicesWindowShowsBob());

    // The camera's track was negotiated at the join: its capture comes in without a new offer.
    ASSERT_TRUE(
        processEventsUntil([&] { return clickable(&bobs->window(), QStringLiteral("Activer la caméra")) != nullptr; }));
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Activer la caméra")));
    ASSERT_TRUE(until([&] { return video(*bobs).capture().cameraEnabled(); }))
        << video(*bobs).capture().cameraIssue().value_or(QString()).toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return pictures() > 0; }, 15s)) << "Alice gets Bob's pictures";
    EXPECT_TRUE(processEventsUntil([&] { return alicesWindowShowsBob(); }, 15s)) << "Alice sees Bob";
    EXPECT_TRUE(clickable(&bobs->window(), QStringLiteral("Couper la caméra")));

    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Couper la caméra")));
    EXPECT_TRUE(
        processEventsUntil([&] { return drawnNamed(alices->window(), QStringLiteral("remoteVideo")).empty(); }, 15s))
        << "Bob's picture goes from Alice's window once his camera is off";
    const quint64 afterOff = pictures();
    const auto sounds = [&] { return received(*alices, b)->audioFrames->passed.load(); };
    const quint64 soundsAtOff = sounds();
    ASSERT_TRUE(processEventsUntil([&] { return sounds() >= soundsAtOff + 100; }, 15s));
    EXPECT_EQ(pictures(), afterOff) << "nothing of the camera leaves while it is off";
}

TEST_F(MediaServerPreviewTest, AliceCallsWithHerCameraAndBobPreviewsHisOwnPatternUntilHeDeclines)
{
    ASSERT_TRUE(until([&] {
        const QQuickItem* button = clickable(&alices->window(), QStringLiteral("Appel vidéo"));
        return button && button->isEnabled();
    }));
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Appel vidéo")));
    ASSERT_TRUE(until([&] { return video(*bobs).sounds().ringing(); })) << "Bob's window rings";
    EXPECT_TRUE(shown(&bobs->window(), QStringLiteral("Appel entrant")));

    // Bob's panel shows his own camera, live: its picture keeps changing.
    QQuickItem* picture = nullptr;
    ASSERT_TRUE(until([&] {
        const std::vector<QQuickItem*> outputs = drawnNamed(bobs->window(), QStringLiteral("cameraPreviewPicture"));
        picture = outputs.size() == 1 ? outputs.front() : nullptr;
        return picture != nullptr;
    })) << "the preview shows once the camera runs";
    auto* sink = picture->property("videoSink").value<QVideoSink*>();
    ASSERT_TRUE(sink);
    int frames = 0;
    QObject::connect(sink, &QVideoSink::videoFrameChanged, sink, [&frames] { ++frames; });
    ASSERT_TRUE(processEventsUntil([&] { return frames >= 3 && sink->videoFrame().isValid(); }, 15s));
    EXPECT_TRUE(clickable(&bobs->window(), QStringLiteral("Répondre avec caméra")));
    if (const QByteArray folder = qgetenv("ZELVO_SCREENSHOT_DIR"); !folder.isEmpty()) {
        drainEvents();
        EXPECT_TRUE(
            bobs->window().grabWindow().save(QDir(QString::fromLocal8Bit(folder)).filePath("call-preview.png")));
    }

    // Declined, the call ends and the preview lets the camera go.
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Refuser")));
    ASSERT_TRUE(
        until([&] { return !video(*bobs).context().activeCallID() && !video(*alices).context().activeCallID(); }));
    EXPECT_FALSE(video(*bobs).context().previewTrack) << "no preview holds the camera";
    EXPECT_TRUE(drawnNamed(bobs->window(), QStringLiteral("cameraPreviewPicture")).empty());
}

// The calls on screen as one story. Alice calls with her camera; Bob's panel previews his own
// pattern and he answers with his: each hears the other's tone and decodes the other's pictures.
// Carol calls Bob, who holds Alice to answer: Bob and Carol hear each other, his bar names Alice on
// hold. Carol hangs up and Alice's tone comes back to Bob without his touching anything.
TEST_F(MediaServerPreviewTest, BobAnswersAliceWithHisCameraThenHoldsHerForCarolAndHearsHerAgain)
{
    startCarol(b, *bobs);
    ASSERT_TRUE(until([&] {
        const QQuickItem* button = clickable(&alices->window(), QStringLiteral("Appel vidéo"));
        return button && button->isEnabled();
    }));
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Appel vidéo")));
    ASSERT_TRUE(until([&] { return video(*bobs).sounds().ringing(); })) << "Bob's window rings";
    const QUuid alicesCall = *video(*bobs).context().activeCallID();
    QQuickItem* preview = nullptr;
    ASSERT_TRUE(until([&] {
        const std::vector<QQuickItem*> outputs = drawnNamed(bobs->window(), QStringLiteral("cameraPreviewPicture"));
        preview = outputs.size() == 1 ? outputs.front() : nullptr;
        return preview != nullptr;
    })) << "Bob's panel previews his camera";
    auto* sink = preview->property("videoSink").value<QVideoSink*>();
    ASSERT_TRUE(sink);
    EXPECT_TRUE(processEventsUntil([&] { return sink->videoFrame().isValid(); }, 15s)) << "his pattern";

    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Répondre avec caméra")));
    ASSERT_TRUE(until([&] {
        return video(*bobs).context().room && video(*alices).context().room && !video(*bobs).context().connecting;
    })) << video(*bobs).context().error.value_or(QString()).toStdString();
    expectAliceAndBobHearAndSeeEachOther();

    // Carol calls; Bob holds Alice and answers from the waiting card.
    ASSERT_TRUE(until([&] {
        const QQuickItem* button = clickable(&carols->window(), QStringLiteral("Appel audio"));
        return button && button->isEnabled();
    }));
    ASSERT_TRUE(click(&carols->window(), QStringLiteral("Appel audio")));
    ASSERT_TRUE(until([&] { return clickable(&bobs->window(), QStringLiteral("Attente et répondre")) != nullptr; }))
        << "the waiting card";
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Attente et répondre")));
    ASSERT_TRUE(until([&] {
        return video(*bobs).context().activeCallID() != alicesCall && video(*bobs).context().room &&
               video(*carols).context().room && !video(*bobs).context().connecting;
    })) << video(*bobs).context().waitingCallFeedback.value_or(QString()).toStdString();
    ASSERT_TRUE(showRoom(*carols));
    EXPECT_TRUE(until([&] { return shown(&bobs->window(), QStringLiteral("En attente · Alice")) != nullptr; }))
        << "the bar names the call on hold";
    EXPECT_TRUE(processEventsUntil([&] { return carriesTone(received(*bobs, c), 880, 660); }, 15s))
        << "Bob hears Carol";
    EXPECT_TRUE(processEventsUntil([&] { return carriesTone(received(*carols, b), 660, 880); }, 15s))
        << "Carol hears Bob";
    EXPECT_TRUE(video(*alices).context().activeCallID()) << "Alice waits on hold";

    // Carol hangs up: Bob is back with Alice and hears her again.
    ASSERT_TRUE(click(&carols->window(), QStringLiteral("Raccrocher")));
    ASSERT_TRUE(until([&] {
        return video(*bobs).context().activeCallID() == alicesCall && video(*bobs).context().room;
    })) << "Bob is back in Alice's call";
    EXPECT_TRUE(until([&] { return !shown(&bobs->window(), QStringLiteral("En attente · Alice")); }));
    EXPECT_TRUE(processEventsUntil([&] { return carriesTone(received(*bobs, a), 440, 660); }, 15s))
        << "Alice's tone is back at Bob's";
}

TEST_F(MediaServerDeviceCallTest, BobsMicrophoneIsTheSoundServersNullMicrophone)
{
    ASSERT_TRUE(sound.start(true));
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre sans caméra")))
        << video(*bobs).context().error.value_or(QString()).toStdString();
    zelvo::CallCapture& capture = video(*bobs).capture();
    EXPECT_TRUE(capture.microphoneEnabled());
    EXPECT_FALSE(capture.microphoneIssue()) << capture.microphoneIssue().value_or(QString()).toStdString();
    // The source reaches its playing state on its own thread, a moment after the answer.
    EXPECT_TRUE(untilOnClock(clock, [&] { return video(*bobs).context().room->capturingMicrophone(); }))
        << "the sound server's source records";
}

TEST_F(MediaServerDeviceCallTest, WithoutAMicrophoneBobListensOnlyAndHisWindowSaysWhy)
{
    ASSERT_TRUE(sound.start(false));
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre sans caméra")))
        << video(*bobs).context().error.value_or(QString()).toStdString();
    zelvo::CallCapture& capture = video(*bobs).capture();
    EXPECT_FALSE(capture.microphoneEnabled());
    EXPECT_EQ(capture.microphoneIssue(), zelvo::CallCapture::noMicrophoneText);
    EXPECT_TRUE(
        processEventsUntil([&] { return !drawnNamed(bobs->window(), QStringLiteral("microphoneIssue")).empty(); }, 5s))
        << "Bob's window says why";
    EXPECT_TRUE(processEventsUntil(
        [&] {
            const auto* room = dynamic_cast<const zelvo::JanusMediaRoom*>(video(*bobs).context().room.get());
            const auto heard =
                room ? room->receivedFrom(zelvo::mediaParticipantIdentity(*video(*bobs).context().activeCallID(), a.id))
                     : nullptr;
            return heard && heard->audioFrames->passed.load() > 25;
        },
        15s))
        << "Bob still hears Alice";
}

TEST_F(MediaServerDeviceCallTest, BobsCameraIsChosenFromHisListAndReachesAliceOnTheDevicesOwnPath)
{
    ASSERT_TRUE(answeredWithCamera()) << video(*bobs).capture().cameraIssue().value_or(QString()).toStdString();
    EXPECT_EQ(sendingCamera(video(*bobs)), zelvo::PatternCameraSource::patternID)
        << "the camera his list offers, not a default one";
    const auto pictures = [&] {
        const auto heard = received(*alices, b);
        return heard ? heard->videoFrames->passed.load() : quint64(0);
    };
    EXPECT_TRUE(processEventsUntil([&] { return pictures() > 0; }, 15s)) << "Alice gets Bob's pictures";
}

TEST_F(MediaServerDeviceCallTest, BobPicksAnotherCameraDuringTheCallAndAliceKeepsGettingHisPictures)
{
    ASSERT_TRUE(answeredWithCamera()) << video(*bobs).capture().cameraIssue().value_or(QString()).toStdString();
    zelvo::CallCapture& capture = video(*bobs).capture();
    const auto sending = [&] { return sendingCamera(video(*bobs)); };
    const auto pictures = [&] {
        const auto heard = received(*alices, b);
        return heard ? heard->videoFrames->passed.load() : quint64(0);
    };
    // Pictures of the camera now sending reach Alice: more than are ever on their way. A loaded
    // machine encodes few a second.
    const auto alicesPicturesGoOn = [&] {
        const quint64 from = pictures();
        return processEventsUntil([&] { return pictures() > from + 10; }, 90s);
    };
    EXPECT_EQ(sending(), zelvo::PatternCameraSource::patternID);
    ASSERT_TRUE(alicesPicturesGoOn());

    // Bob opens the calls pane of his preferences over the call and picks the second camera.
    bobs->app().openPreferences();
    ASSERT_TRUE(untilOnClock(clock, [&] { return click(&bobs->window(), QStringLiteral("Paramètres des appels")); }));
    QQuickItem* picker = nullptr;
    const auto rows = [&] { return picker ? picker->property("model").toStringList() : QStringList(); };
    ASSERT_TRUE(untilOnClock(clock, [&] {
        picker = drawnOne(bobs->window(), QStringLiteral("callCamera"));
        return rows().contains(QStringLiteral("Caméra débranchée"));
    })) << rows().join(QStringLiteral(", ")).toStdString();
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, int(rows().indexOf(QStringLiteral("Seconde mire")))));
    ASSERT_TRUE(untilOnClock(clock, [&] { return sending() == BobsCameras::secondID; }))
        << capture.cameraIssue().value_or(QString()).toStdString();
    EXPECT_TRUE(capture.cameraEnabled());
    const auto& publications = video(*bobs).context().room->localParticipant().publications;
    EXPECT_EQ(std::count_if(publications.begin(), publications.end(),
                            [](const zelvo::MediaTrackPublication& publication) {
                                return publication.kind == zelvo::MediaTrackPublication::Kind::video;
                            }),
              1)
        << "the same publication";
    EXPECT_TRUE(alicesPicturesGoOn()) << "Alice gets the second camera's pictures";

    // A camera that does not start gives way to the one it replaced, and Bob's call says so.
    QMetaObject::invokeMethod(picker, "activated",
                              Q_ARG(int, int(rows().indexOf(QStringLiteral("Caméra débranchée")))));
    ASSERT_TRUE(untilOnClock(clock, [&] { return capture.cameraIssue().has_value(); }));
    EXPECT_EQ(capture.cameraIssue(), zelvo::CallCapture::cameraSwitchFailedText);
    EXPECT_TRUE(untilOnClock(clock, [&] {
        return drawnTexts(bobs->window(), QStringLiteral("cameraIssue")) ==
               QStringList{zelvo::CallCapture::cameraSwitchFailedText};
    })) << "Bob's call window says why, over his preferences";
    EXPECT_EQ(sending(), BobsCameras::secondID);
    EXPECT_TRUE(alicesPicturesGoOn()) << "the second camera still sends";
}

TEST_F(MediaServerCallTest, ThreeMembersOfAGroupHearEachOtherUntilTheLastHangsUp)
{
    const std::optional<zelvo::VerifiedGroup> chosen = startCarolsGroup();
    ASSERT_TRUE(chosen);
    const QUuid group = chosen->id();
    ASSERT_TRUE(callTheGroup(*chosen));
    struct Member {
        DesktopProfile* profile;
        const TestDevice* device;
        double tone;
    };
    const Member members[] = {{alices.get(), &a, 440}, {bobs.get(), &b, 660}, {carols.get(), &c, 880}};
    for (const Member& listener : members) {
        for (const Member& speaker : members) {
            if (&listener == &speaker) continue;
            const double other = speaker.tone == 440 ? 660 : 440;
            EXPECT_TRUE(processEventsUntil(
                [&] { return carriesTone(received(*listener.profile, *speaker.device), speaker.tone, other); }, 15s))
                << listener.device->name.toStdString() << " hears " << speaker.device->name.toStdString();
        }
    }
    for (const Member& member : members)
        ASSERT_TRUE(click(&member.profile->window(), QStringLiteral("Raccrocher")));
    ASSERT_TRUE(until([&] {
        return !runTask(GroupClient(a.configuration(relay.address()), clock).thread(group, 0, 0)).call.has_value();
    })) << "the call ends with its last member";
}

TEST_F(MediaServerCallTest, TheAdministratorEndsTheMeetingOfThreeAndHerNotesReachTheOthersTranscripts)
{
    const std::optional<zelvo::VerifiedGroup> chosen = startCarolsGroup();
    ASSERT_TRUE(chosen);
    const QUuid group = chosen->id();
    ASSERT_TRUE(startTheGroupsCall(*chosen));
    ASSERT_TRUE(until([&] { return video(*bobs).sounds().ringing() && video(*carols).sounds().ringing(); }))
        << "Bob and Carol ring";
    ASSERT_TRUE(joinTheGroupsCall());
    for (DesktopProfile* listener : {bobs.get(), carols.get()}) {
        EXPECT_TRUE(processEventsUntil([&] { return carriesTone(received(*listener, a), 440, 660); }, 15s))
            << (listener == bobs.get() ? "Bob" : "Carol") << " hears Alice";
    }

    // Alice opens the notes from her window and writes in their page.
    QQuickItem* toggle = nullptr;
    ASSERT_TRUE(until([&] { return (toggle = drawnOne(alices->window(), QStringLiteral("callNotesToggle"))); }));
    ASSERT_TRUE(QMetaObject::invokeMethod(toggle, "clicked"));
    QQuickItem* page = nullptr;
    ASSERT_TRUE(until([&] {
        page = drawnOne(alices->window(), QStringLiteral("callNotesPage"));
        return page && notesEditable(page);
    }));
    const QString written = QStringLiteral("Sommet à 11 h, descente par l’arête.");
    typeInNotes(page, written);
    ASSERT_TRUE(until([&] { return notesText(video(*alices).notes()) == written; }));

    // « Raccrocher » asks first who may find the notes: the members, for one day.
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
    ASSERT_TRUE(until([&] { return clickable(&alices->window(), QStringLiteral("Terminer la réunion")) != nullptr; }));
    EXPECT_TRUE(video(*alices).context().activeCallID()) << "the call goes on while the question is open";
    ASSERT_TRUE(
        chooseInBox(alices->window(), QStringLiteral("notesRetention"), QStringLiteral("Membres de la conversation")));
    ASSERT_TRUE(until([&] { return drawnOne(alices->window(), QStringLiteral("notesLifetime")) != nullptr; }));
    ASSERT_TRUE(chooseInBox(alices->window(), QStringLiteral("notesLifetime"), QStringLiteral("1 jour")));
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Terminer la réunion")));

    const zelvo::CallNotesRetentionSheetModel* sheet = alices->app().workspace()->layout()->call()->notesEnd();
    EXPECT_TRUE(until([&] {
        return !video(*alices).context().activeCallID() && !video(*bobs).context().activeCallID() &&
               !video(*carols).context().activeCallID();
    })) << "the call ends for the three; the notes' error: "
        << sheet->error().toStdString();
    EXPECT_FALSE(runTask(GroupClient(a.configuration(relay.address()), clock).thread(group, 0, 0)).call)
        << "the relay ended the call for everyone";
    for (DesktopProfile* member : {bobs.get(), carols.get()}) {
        member->root().setSelection(group);
        EXPECT_TRUE(until([&] { return drawnOne(member->window(), QStringLiteral("meetingNotesLink")) != nullptr; }))
            << (member == bobs.get() ? "Bob" : "Carol") << "'s transcript shows the notes";
        EXPECT_TRUE(shown(&member->window(), QStringLiteral("Ouvrir les notes de la réunion")));
    }
}

TEST_F(MediaServerOutageTest, AnAnswerWhileTheServerIsOutSaysSoAndTheNextAnswerJoinsOnceItIsBack)
{
    ASSERT_TRUE(until([&] {
        const QQuickItem* button = clickable(&alices->window(), QStringLiteral("Appel audio"));
        return button && button->isEnabled();
    }));
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Appel audio")));
    ASSERT_TRUE(until([&] { return video(*bobs).sounds().ringing(); })) << "Bob's window rings";
    door->shut();
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Répondre sans caméra")));
    const QString failed = zelvo::VideoCallModel::mediaConnectionFailedText;
    ASSERT_TRUE(until([&] { return video(*bobs).context().error == failed && !video(*bobs).context().joinTask; }))
        << video(*bobs).context().error.value_or(QString()).toStdString();
    EXPECT_TRUE(shown(&bobs->window(), failed));
    EXPECT_TRUE(video(*bobs).context().activeCallID()) << "the call stays for another try";
    EXPECT_FALSE(video(*bobs).context().room);

    ASSERT_TRUE(door->open());
    ASSERT_TRUE(until([&] { return clickable(&bobs->window(), QStringLiteral("Rejoindre sans caméra")) != nullptr; }));
    ASSERT_TRUE(click(&bobs->window(), QStringLiteral("Rejoindre sans caméra")));
    ASSERT_TRUE(until([&] { return video(*bobs).context().room != nullptr; }))
        << video(*bobs).context().error.value_or(QString()).toStdString();
    EXPECT_FALSE(video(*bobs).context().error);
    // Alice's join may have met the shut door too: she then joins again the same way.
    const auto rejoin = [&] { return clickable(&alices->window(), QStringLiteral("Rejoindre sans caméra")); };
    ASSERT_TRUE(until([&] { return video(*alices).context().room || rejoin(); }))
        << video(*alices).context().error.value_or(QString()).toStdString();
    if (!video(*alices).context().room) {
        EXPECT_EQ(video(*alices).context().error, failed);
        ASSERT_TRUE(click(&alices->window(), QStringLiteral("Rejoindre sans caméra")));
    }
    ASSERT_TRUE(until([&] { return video(*alices).context().room != nullptr; }));
    EXPECT_TRUE(processEventsUntil([&] { return carriesTone(received(*bobs, a), 440, 660); }, 15s))
        << "Bob hears Alice once the server is back";
    ASSERT_TRUE(showRoom(*alices));
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
}

TEST_F(MediaServerOutageTest, ACallWhoseServerIsCutForAMomentJoinsAgainOnItsOwnAndEachHearsTheOtherAgain)
{
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(processEventsUntil([&] { return carriesTone(received(*alices, b), 660, 440); }, 15s))
        << "Alice hears Bob's tone";
    const std::shared_ptr<zelvo::MediaRoom> bobsFirst = video(*bobs).context().room;

    // The way to the server is cut: each room loses its signalling, and each call reconnects.
    door->shut();
    const QString reconnecting = QStringLiteral("Reconnexion à l’appel…");
    ASSERT_TRUE(processEventsUntil(
        [&] { return video(*bobs).context().recovering && shown(&bobs->window(), reconnecting); }, 15s))
        << "Bob's window says the call reconnects";
    EXPECT_TRUE(video(*alices).context().activeCallID()) << "Alice keeps her call";
    EXPECT_TRUE(video(*bobs).context().activeCallID());

    ASSERT_TRUE(door->open());
    ASSERT_TRUE(untilOnClock(clock, [&] {
        return video(*bobs).context().room && video(*alices).context().room && !video(*bobs).context().recovering &&
               !video(*alices).context().recovering;
    })) << video(*bobs).context().error.value_or(QString()).toStdString();
    EXPECT_NE(video(*bobs).context().room, bobsFirst) << "a new room in place of the lost one";
    EXPECT_FALSE(video(*bobs).context().error);
    EXPECT_TRUE(processEventsUntil([&] { return carriesTone(received(*alices, b), 660, 440); }, 15s))
        << "Alice hears Bob's tone again";
    EXPECT_TRUE(processEventsUntil([&] { return carriesTone(received(*bobs, a), 440, 660); }, 15s))
        << "Bob hears Alice's tone again";
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
}
