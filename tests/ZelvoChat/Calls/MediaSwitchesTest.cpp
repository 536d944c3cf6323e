// The microphone and camera switches of a call in a room whose devices the test scripts: what a
// missing or refused device says, a switch overtaken by the end of the call or by a newer switch,
// the camera moved to another device or replaced once by the next one, the microphone tried again
// with the default processing; and the settings a running call takes at once, the camera chosen
// and the noise reduction.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <future>
#include <set>

#include "ZelvoChat/Calls/CallCapture.h"
#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/MicrophoneEffectsPanelModel.h"
#include "support/CallPeople.h"
#include "support/FakeCamera.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"

#include "ParlumeCore/Async/Completion.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::CallCapture;
using zelvo::CameraCaptureOptions;
using zelvo::MediaTrackPublication;
using zelvo::MicrophoneNoiseReduction;
using zelvo::MicrophoneProcessing;
using zelvo::VideoCallModel;

namespace {

using Kind = MediaTrackPublication::Kind;

// A room whose microphone and camera do what the test says, and which records what was asked.
class ScriptedRoom : public zelvo::MediaRoom {
public:
    explicit ScriptedRoom(QString identity) { local_.identity = std::move(identity); }

    bool connected() const override { return true; }
    const zelvo::MediaParticipant& localParticipant() const override { return local_; }
    std::vector<zelvo::MediaParticipant> remoteParticipants() const override { return {}; }
    QCoro::Task<void> leave() override { co_return; }

    QCoro::Task<void> switchMicrophone(bool enabled, MicrophoneProcessing processing) override
    {
        microphoneSwitches.push_back({enabled, processing});
        if (failingMicrophoneSwitches > 0) {
            --failingMicrophoneSwitches;
            throw zelvo::MediaCaptureError("the microphone does not start");
        }
        if (microphoneGate) {
            Completion<> gate = *std::exchange(microphoneGate, std::nullopt);
            co_await gate;
        }
        publication(Kind::audio).muted = !enabled;
        co_return;
    }
    void applyMicrophoneProcessing(MicrophoneProcessing processing) override
    {
        applied.push_back(processing);
        if (refusingEveryProcessing) throw zelvo::MediaCaptureError("the track refuses it");
        // The first one refused: what comes after it is the default processing.
        if (refusedProcessing && applied.size() == 1) throw zelvo::MediaCaptureError("the track refuses it");
    }
    bool capturingMicrophone() const override { return capturing && microphoneEnabled(); }
    QCoro::Task<void> switchCamera(std::optional<CameraCaptureOptions> options) override
    {
        cameraSwitches.push_back(options);
        const QString id = options && options->device ? options->device->id : QString();
        if (options && failingCameras.contains(id)) throw zelvo::MediaCaptureError("the camera does not start");
        if (failingCameraSwitchOff && !options) throw zelvo::MediaCaptureError("the camera does not stop");
        MediaTrackPublication& camera = publication(Kind::video);
        camera.muted = !options;
        if (options) camera.device = options->device ? std::optional(options->device->id) : std::nullopt;
        capture = options;
        co_return;
    }
    std::optional<CameraCaptureOptions> cameraCapture() const override { return capture; }
    QCoro::Task<void> unpublishCamera() override
    {
        ++unpublished;
        std::erase_if(local_.publications, [](const auto& p) { return p.kind == Kind::video; });
        capture.reset();
        co_return;
    }

    MediaTrackPublication& publication(Kind kind)
    {
        for (MediaTrackPublication& publication : local_.publications) {
            if (publication.kind == kind) return publication;
        }
        local_.publications.push_back({kind, QStringLiteral("local")});
        local_.publications.back().muted = true;
        return local_.publications.back();
    }

    int failingMicrophoneSwitches = 0;
    // While set, the next switch that does not fail waits for the test.
    std::optional<Completion<>> microphoneGate;
    bool refusedProcessing = false;
    bool refusingEveryProcessing = false;
    bool capturing = true;
    std::set<QString> failingCameras; // by id; the empty id for the default camera
    bool failingCameraSwitchOff = false;
    std::vector<std::pair<bool, MicrophoneProcessing>> microphoneSwitches;
    std::vector<MicrophoneProcessing> applied;
    std::vector<std::optional<CameraCaptureOptions>> cameraSwitches;
    int unpublished = 0;
    std::optional<CameraCaptureOptions> capture;

private:
    zelvo::MediaParticipant local_;
};

class ScriptedMedia : public zelvo::MediaRoomClient {
public:
    QCoro::Task<std::shared_ptr<zelvo::MediaRoom>> connect(Connection connection, CancellationToken) override
    {
        auto room = std::make_shared<ScriptedRoom>(connection.identity);
        rooms.push_back(room);
        co_return room;
    }
    bool hasMicrophone() const override { return microphonePresent; }
    QCoro::Task<bool> requestMicrophoneAccess() override
    {
        ++prompts;
        if (prompt) {
            Completion<bool> answer = *prompt;
            const bool allowed = co_await answer;
            co_return allowed;
        }
        co_return microphoneAllowed;
    }

    std::atomic<bool> microphonePresent = true;
    bool microphoneAllowed = true;
    // While set, the microphone prompt waits for the test's answer.
    std::optional<Completion<bool>> prompt;
    int prompts = 0;
    std::vector<std::shared_ptr<ScriptedRoom>> rooms;
};

zelvo::CameraDevice camera(const QString& id)
{
    return {.id = id, .name = id, .node = QStringLiteral("/dev/") + id, .kind = zelvo::CameraDevice::Kind::v4l2};
}

// Alice in a call with Bob, her room scripted, her microphone off and her camera unpublished.
struct InCall {
    InCall()
    {
        c.place();
        VideoCallModel& a = c.a.model;
        VideoRoomAccess access;
        access.url = QStringLiteral("ws://127.0.0.1:9");
        access.token = QStringLiteral("room:device:member");
        runTask(a.joins().join(*a.activeCallID(), *a.key(), false, false,
                               [access](CancellationToken) -> QCoro::Task<zelvo::CallVocabulary::RoomGrant> {
                                   co_return zelvo::CallVocabulary::RoomGrant{access, QStringLiteral("alice")};
                               },
                               {}));
        room = media.rooms.empty() ? nullptr : media.rooms.back();
        EXPECT_TRUE(room && a.mediaRoom() == room);
        room->microphoneSwitches.clear();
    }
    VideoCallModel& model() { return c.a.model; }
    CallCapture& capture() { return c.a.model.capture(); }
    void set(Kind kind, bool on) { runTask(capture().setCapture(kind, on)); }

    ScriptedMedia media;
    FakeCamera cameras;
    CallPeople c{&media, &cameras};
    std::shared_ptr<ScriptedRoom> room;
};

} // namespace

TEST(MediaSwitches, AMissingOrRefusedDeviceSaysSoAndLeavesTheSwitchAsItWas)
{
    struct Row {
        const char* name;
        Kind kind;
        std::function<void(InCall&)> fault;
        std::optional<QString> microphoneIssue;
        std::optional<QString> cameraIssue;
        bool asked; // the microphone's permission was asked
    };
    const Row rows[] = {
        {"no microphone on the machine", Kind::audio, [](InCall& t) { t.media.microphonePresent = false; },
         CallCapture::noMicrophoneText, std::nullopt, false},
        {"the microphone refused", Kind::audio, [](InCall& t) { t.media.microphoneAllowed = false; },
         CallCapture::microphoneRefusedText, std::nullopt, true},
        {"the microphone fails twice", Kind::audio, [](InCall& t) { t.room->failingMicrophoneSwitches = 2; },
         CallCapture::microphoneFailedText, std::nullopt, true},
        {"the camera's node refuses this user", Kind::video,
         [](InCall& t) {
             t.cameras.listed = {camera(QStringLiteral("usb-front"))};
             t.cameras.refused = {QStringLiteral("usb-front")};
         },
         std::nullopt, CallCapture::cameraRefusedText, false},
        {"no camera and the default one does not start", Kind::video,
         [](InCall& t) { t.room->failingCameras = {QString()}; }, std::nullopt, CallCapture::cameraFailedText, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InCall t;
        row.fault(t);
        t.set(row.kind, true);
        EXPECT_EQ(t.capture().microphoneIssue(), row.microphoneIssue);
        EXPECT_EQ(t.capture().cameraIssue(), row.cameraIssue);
        EXPECT_FALSE(t.capture().microphoneEnabled());
        EXPECT_FALSE(t.capture().cameraEnabled());
        EXPECT_FALSE(t.room->microphoneEnabled());
        EXPECT_EQ(t.media.prompts > 0, row.asked);
        EXPECT_EQ(t.capture().microphoneChanges(), 0);
    }
}

TEST(MediaSwitches, SwitchingOffAsksNothingAndAFailingCameraStopShowsTheStartText)
{
    InCall t;
    t.set(Kind::audio, true);
    t.set(Kind::video, true);
    ASSERT_TRUE(t.capture().microphoneEnabled());
    ASSERT_TRUE(t.capture().cameraEnabled());
    const int prompts = t.media.prompts;
    const int listings = t.cameras.listings;
    t.set(Kind::audio, false);
    EXPECT_FALSE(t.capture().microphoneEnabled());
    EXPECT_FALSE(t.room->microphoneEnabled());
    t.room->failingCameraSwitchOff = true;
    t.set(Kind::video, false);
    EXPECT_EQ(t.media.prompts, prompts) << "switching off asks for no permission";
    EXPECT_EQ(t.cameras.listings, listings) << "nor lists the devices";
    EXPECT_EQ(t.capture().cameraIssue(), CallCapture::cameraFailedText);
    EXPECT_TRUE(t.capture().cameraEnabled()) << "the flag keeps its value";
}

TEST(MediaSwitches, ASwitchOvertakenAtThePromptChangesNothing)
{
    struct Row {
        const char* name;
        std::function<void(InCall&)> overtake;
        bool roomKept;
    };
    const Row rows[] = {
        {"the call hung up", [](InCall& t) { t.model().tearDownCall(); }, false},
        {"the microphone switched off meanwhile", [](InCall& t) { t.set(Kind::audio, false); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InCall t;
        Completion<bool> answer;
        t.media.prompt = answer;
        QCoro::Task<void> on = t.capture().setCapture(Kind::audio, true);
        ASSERT_TRUE(processEventsUntil([&] { return t.media.prompts == 1; }));
        EXPECT_EQ(t.capture().microphoneChanges(), 1);
        row.overtake(t);
        answer.resolve(true);
        runTask(std::move(on));
        EXPECT_EQ(t.capture().microphoneChanges(), 0);
        EXPECT_FALSE(t.capture().microphoneEnabled()) << "a quick on then off ends off";
        EXPECT_FALSE(t.capture().microphoneIssue());
        EXPECT_FALSE(t.room->microphoneEnabled());
        EXPECT_EQ(t.model().mediaRoom() == t.room, row.roomKept);
        for (const auto& [enabled, processing] : t.room->microphoneSwitches)
            EXPECT_FALSE(enabled) << "the overtaken switch-on never reached the room";
    }
}

TEST(MediaSwitches, AMicrophoneWhoseCaptureDoesNotRunIsGivenAQuarterSecondThenSaysSo)
{
    InCall t;
    t.room->capturing = false;
    QCoro::Task<void> on = t.capture().setCapture(Kind::audio, true);
    ASSERT_TRUE(processEventsUntil([&] { return t.room->microphoneEnabled(); }));
    drainEvents();
    EXPECT_FALSE(t.capture().microphoneEnabled()) << "it waits on the clock";
    t.c.a.advance(CallCapture::captureGrace);
    runTask(std::move(on));
    EXPECT_TRUE(t.capture().microphoneEnabled());
    EXPECT_EQ(t.capture().microphoneIssue(), CallCapture::captureNotRunningText);
}

TEST(MediaSwitches, TheCameraMovesToTheChosenDeviceAndFallsBackOnceToTheNextOne)
{
    const zelvo::CameraDevice front = camera(QStringLiteral("usb-front"));
    const zelvo::CameraDevice side = camera(QStringLiteral("usb-side"));
    struct Row {
        const char* name;
        std::vector<zelvo::CameraDevice> listed;
        QString stored;
        std::set<QString> failing;
        // The devices the room was asked to start, in order ("" the default).
        std::vector<QString> started;
        bool issue;
    };
    const Row rows[] = {
        {"the stored camera", {front, side}, QStringLiteral("usb-side"), {}, {QStringLiteral("usb-side")}, false},
        {"a stored camera gone: the first",
         {front, side},
         QStringLiteral("gone"),
         {},
         {QStringLiteral("usb-front")},
         false},
        {"the chosen camera fails: the next one",
         {front, side},
         QStringLiteral("usb-front"),
         {QStringLiteral("usb-front")},
         {QStringLiteral("usb-front"), QStringLiteral("usb-side")},
         false},
        {"the only camera fails",
         {front},
         QString(),
         {QStringLiteral("usb-front")},
         {QStringLiteral("usb-front")},
         true},
        {"both fail: one fallback only",
         {front, side},
         QString(),
         {QStringLiteral("usb-front"), QStringLiteral("usb-side")},
         {QStringLiteral("usb-front"), QStringLiteral("usb-side")},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InCall t;
        t.cameras.listed = row.listed;
        t.c.a.installation.store.setValue(CallCapture::cameraKey, row.stored);
        t.room->failingCameras = row.failing;
        t.set(Kind::video, true);
        std::vector<QString> started;
        for (const auto& options : t.room->cameraSwitches) {
            ASSERT_TRUE(options);
            EXPECT_EQ(options->width, 1280);
            EXPECT_EQ(options->height, 720);
            EXPECT_EQ(options->framesPerSecond, 30);
            started.push_back(options->device ? options->device->id : QString());
        }
        EXPECT_EQ(started, row.started);
        EXPECT_EQ(t.capture().cameraIssue().has_value(), row.issue);
        EXPECT_EQ(t.capture().cameraEnabled(), !row.issue);
    }
}

TEST(MediaSwitches, TheSameCameraKeepsItsPublicationAndAnotherOneReplacesIt)
{
    InCall t;
    t.cameras.listed = {camera(QStringLiteral("usb-front")), camera(QStringLiteral("usb-side"))};
    t.set(Kind::video, true);
    t.set(Kind::video, true);
    EXPECT_EQ(t.room->unpublished, 0) << "the same camera again only switches it on";
    t.c.a.installation.store.setValue(CallCapture::cameraKey, QStringLiteral("usb-side"));
    t.set(Kind::video, true);
    EXPECT_EQ(t.room->unpublished, 1) << "the old camera's publication goes first";
    EXPECT_EQ(t.room->publication(Kind::video).device, QStringLiteral("usb-side"));
}

TEST(MediaSwitches, TheMicrophoneTakesTheLevelsProcessingAndIsTriedOnceMoreWithTheDefault)
{
    const MicrophoneProcessing quiet{.noiseSuppression = false};
    const MicrophoneProcessing suppressed{.noiseSuppression = true};
    for (auto [level, expected] :
         {std::pair{MicrophoneNoiseReduction::off, quiet}, std::pair{MicrophoneNoiseReduction::low, quiet},
          std::pair{MicrophoneNoiseReduction::normal, suppressed},
          std::pair{MicrophoneNoiseReduction::high, suppressed}}) {
        EXPECT_EQ(CallCapture::processingFor(level), expected);
    }
    struct Row {
        const char* name;
        int failing;
        bool refusedProcessing;
        bool on;
        std::size_t switches;
        std::vector<MicrophoneProcessing> applied;
        bool enabled;
    };
    const MicrophoneProcessing normal = CallCapture::processingFor(MicrophoneNoiseReduction::normal);
    const MicrophoneProcessing fallback = CallCapture::defaultProcessing();
    const Row rows[] = {
        {"the first try works", 0, false, true, 1, {}, true},
        {"the default capture, then the level's processing back", 1, false, true, 2, {normal}, true},
        {"the processing refused: the default kept, still on", 1, true, true, 2, {normal, fallback}, true},
        {"a failing switch-off is not tried again", 1, false, false, 1, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InCall t;
        t.set(Kind::audio, true);
        t.room->microphoneSwitches.clear();
        t.room->failingMicrophoneSwitches = row.failing;
        t.room->refusedProcessing = row.refusedProcessing;
        t.set(Kind::audio, row.on);
        ASSERT_EQ(t.room->microphoneSwitches.size(), row.switches);
        EXPECT_EQ(t.room->microphoneSwitches.front().second, normal);
        if (row.switches > 1) EXPECT_EQ(t.room->microphoneSwitches.back(), std::pair(true, fallback));
        EXPECT_EQ(t.room->applied, row.applied);
        EXPECT_EQ(t.capture().microphoneEnabled(), row.enabled);
        EXPECT_EQ(t.capture().microphoneIssue().has_value(), !row.on);
    }
}

TEST(MediaSwitches, TheMicrophoneRestoredAfterTheDefaultCaptureTakesALevelChangedMeanwhile)
{
    InCall t;
    t.room->failingMicrophoneSwitches = 1;
    Completion<> retry;
    t.room->microphoneGate = retry;
    QCoro::Task<void> on = t.capture().setCapture(Kind::audio, true);
    ASSERT_TRUE(processEventsUntil([&] { return t.room->microphoneSwitches.size() == 2; }));
    t.capture().setNoiseReduction(MicrophoneNoiseReduction::off);
    retry.resolve();
    runTask(std::move(on));
    const MicrophoneProcessing off = CallCapture::processingFor(MicrophoneNoiseReduction::off);
    ASSERT_FALSE(t.room->applied.empty());
    EXPECT_EQ(t.room->applied.back(), off) << "the level chosen during the retry, not the one it started with";
    EXPECT_TRUE(t.capture().microphoneEnabled());
    EXPECT_FALSE(t.capture().microphoneIssue());
}

TEST(MediaSwitches, ARunningCameraMovesToTheChosenOneOrGoesBackToTheOneBefore)
{
    const zelvo::CameraDevice front = camera(QStringLiteral("usb-front"));
    const zelvo::CameraDevice side = camera(QStringLiteral("usb-side"));
    struct Row {
        const char* name;
        bool cameraOff;
        QString chosen;
        std::set<QString> failing;
        // The devices the room was asked to capture after the camera went on, in order.
        std::vector<QString> started;
        QString sending;
        std::optional<QString> issue;
    };
    const Row rows[] = {
        {"the camera in use chosen again",
         false,
         QStringLiteral("usb-front"),
         {},
         {},
         QStringLiteral("usb-front"),
         std::nullopt},
        {"another camera",
         false,
         QStringLiteral("usb-side"),
         {},
         {QStringLiteral("usb-side")},
         QStringLiteral("usb-side"),
         std::nullopt},
        {"the other one fails: the one before it back",
         false,
         QStringLiteral("usb-side"),
         {QStringLiteral("usb-side")},
         {QStringLiteral("usb-side"), QStringLiteral("usb-front")},
         QStringLiteral("usb-front"),
         CallCapture::cameraSwitchFailedText},
        {"the one before it fails too",
         false,
         QStringLiteral("usb-side"),
         {QStringLiteral("usb-side"), QStringLiteral("usb-front")},
         {QStringLiteral("usb-side"), QStringLiteral("usb-front")},
         QStringLiteral("usb-front"),
         CallCapture::cameraSwitchFailedText},
        {"the camera off: kept for the next time",
         true,
         QStringLiteral("usb-side"),
         {},
         {},
         QStringLiteral("usb-front"),
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InCall t;
        t.cameras.listed = {front, side};
        t.c.a.installation.store.setValue(CallCapture::cameraKey, QStringLiteral("usb-front"));
        t.set(Kind::video, true);
        if (row.cameraOff) t.set(Kind::video, false);
        t.room->cameraSwitches.clear();
        t.c.a.installation.store.setValue(CallCapture::cameraKey, row.chosen);
        t.room->failingCameras = row.failing;
        runTask(t.capture().switchToSelectedCamera());
        std::vector<QString> started;
        for (const auto& options : t.room->cameraSwitches) {
            ASSERT_TRUE(options);
            EXPECT_EQ(options->framesPerSecond, 30);
            started.push_back(options->device ? options->device->id : QString());
        }
        EXPECT_EQ(started, row.started);
        EXPECT_EQ(t.room->publication(Kind::video).device, row.sending);
        EXPECT_EQ(t.room->unpublished, 0) << "the camera moves inside its publication";
        EXPECT_EQ(t.capture().cameraIssue(), row.issue);
        EXPECT_EQ(t.capture().cameraEnabled(), !row.cameraOff);
    }
}

TEST(MediaSwitches, ACameraSwitchOvertakenByTheEndOfTheCallChangesNothing)
{
    InCall t;
    t.cameras.listed = {camera(QStringLiteral("usb-front")), camera(QStringLiteral("usb-side"))};
    t.set(Kind::video, true);
    t.room->cameraSwitches.clear();
    t.c.a.installation.store.setValue(CallCapture::cameraKey, QStringLiteral("usb-side"));
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> listing = false;
    t.cameras.whileListing = [&listing, released] {
        listing = true;
        released.wait();
    };
    QCoro::Task<void> switching = t.capture().switchToSelectedCamera();
    ASSERT_TRUE(processEventsUntil([&] { return listing.load(); }));
    t.model().tearDownCall();
    release.set_value();
    runTask(std::move(switching));
    EXPECT_TRUE(t.room->cameraSwitches.empty()) << "no switch in a room no longer the call's";
    EXPECT_FALSE(t.capture().cameraIssue());
}

TEST(MediaSwitches, TheNoiseReductionReachesThePublishedMicrophoneOrKeepsTheOldLevelEverywhere)
{
    using Level = MicrophoneNoiseReduction;
    const MicrophoneProcessing quiet = CallCapture::processingFor(Level::low);
    const MicrophoneProcessing suppressed = CallCapture::processingFor(Level::normal);
    struct Row {
        const char* name;
        bool inCall;
        Level from;
        Level to;
        bool refused;
        // What the published microphone was given, and what the model keeps after the change.
        std::vector<MicrophoneProcessing> applied;
        Level kept;
        std::optional<QString> issue;
    };
    const Row rows[] = {
        {"low to normal turns the track's suppression on",
         true,
         Level::low,
         Level::normal,
         false,
         {suppressed},
         Level::normal,
         std::nullopt},
        {"high to low turns it off", true, Level::high, Level::low, false, {quiet}, Level::low, std::nullopt},
        {"off to low: the same track, another processor",
         true,
         Level::off,
         Level::low,
         false,
         {quiet},
         Level::low,
         std::nullopt},
        {"refused by the track: the old level everywhere",
         true,
         Level::low,
         Level::high,
         true,
         {suppressed},
         Level::low,
         CallCapture::noiseReductionFailedText},
        {"outside a call", false, Level::low, Level::high, false, {}, Level::high, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InCall t;
        if (!row.inCall) t.model().tearDownCall();
        t.capture().setNoiseReduction(row.from);
        t.room->applied.clear();
        t.room->refusingEveryProcessing = row.refused;
        t.capture().setNoiseReduction(row.to);
        EXPECT_EQ(t.room->applied, row.applied);
        EXPECT_EQ(t.capture().noiseReduction(), row.kept);
        EXPECT_EQ(t.c.a.installation.store.value(VideoCallModel::noiseReductionKey, QString()),
                  zelvo::textOf(row.kept));
        const zelvo::MicrophoneNoiseProcessor::Settings processor = t.capture().microphoneNoise().settings();
        EXPECT_EQ(processor.level, row.kept);
        EXPECT_EQ(processor.attenuation, (zelvo::NoiseAttenuation{.floor = 0.004f, .gain = 1.0f}));
        EXPECT_EQ(t.capture().microphoneIssue(), row.issue);
    }
}

TEST(MediaSwitches, TheSameNoiseReductionAgainWritesNothing)
{
    InCall t;
    // A stored spelling the model reads as "normal": choosing "normal" leaves it as it stands.
    t.c.a.installation.store.setValue(VideoCallModel::noiseReductionKey, QStringLiteral("HIGH"));
    t.capture().setNoiseReduction(MicrophoneNoiseReduction::normal);
    EXPECT_TRUE(t.room->applied.empty());
    EXPECT_EQ(t.c.a.installation.store.value(VideoCallModel::noiseReductionKey, QString()), QStringLiteral("HIGH"));
}

namespace {

using zelvo::CallMicrophoneEffect;
using zelvo::MicrophoneEffectsPanelModel;

// Whether the media client's installed capture hook changes a steady buffer (a voice effect
// heard), over a tenth of a second of buffers.
bool hookChangesTheVoice(zelvo::MediaRoomClient& media)
{
    const std::shared_ptr<zelvo::MicrophoneCaptureHook> hook = media.captureHooks()->current();
    if (!hook) return false;
    bool changed = false;
    for (int i = 0; i < 10; ++i) {
        std::vector<float> samples(480, 10000.0f);
        float* plane = samples.data();
        hook->processCapture({.channels = 1, .frames = 480, .samples = &plane});
        changed = changed || std::any_of(samples.begin(), samples.end(), [](float s) { return s != 10000.0f; });
    }
    return changed;
}

} // namespace

TEST(MediaSwitches, TheChosenVoiceEffectReachesTheCaptureHookUntilTheCallEnds)
{
    InCall t;
    const std::shared_ptr<zelvo::MicrophoneCaptureHook> hook = t.media.captureHooks()->current();
    ASSERT_TRUE(hook) << "the room's set-up installs the processor";
    hook->prepareCapture(48000, 1);
    EXPECT_FALSE(hookChangesTheVoice(t.media));

    t.model().setMicrophoneEffect(CallMicrophoneEffect::robot);
    EXPECT_TRUE(hookChangesTheVoice(t.media));
    t.model().setMicrophoneEffectIntensity(0.0);
    hookChangesTheVoice(t.media); // the glide down to dry
    EXPECT_FALSE(hookChangesTheVoice(t.media));
    t.model().setMicrophoneEffectIntensity(std::nan(""));
    EXPECT_EQ(t.model().microphoneEffectIntensity(), 0.0);
    t.model().setMicrophoneEffectIntensity(7.0);
    EXPECT_EQ(t.model().microphoneEffectIntensity(), 1.0);
    EXPECT_TRUE(hookChangesTheVoice(t.media));

    // The end of the call: back to natural at the same intensity, the hook taken out.
    t.model().tearDownCall();
    EXPECT_EQ(t.media.captureHooks()->current(), nullptr);
    EXPECT_EQ(t.model().microphoneEffect(), CallMicrophoneEffect::natural);
    EXPECT_EQ(t.model().microphoneEffectIntensity(), 1.0);
    std::vector<float> samples(480, 10000.0f);
    float* plane = samples.data();
    hook->processCapture({.channels = 1, .frames = 480, .samples = &plane});
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float s) { return s == 10000.0f; }))
        << "the next call starts without an effect";
    // Outside a call nothing is taken.
    t.model().setMicrophoneEffect(CallMicrophoneEffect::dub);
    EXPECT_EQ(t.model().microphoneEffect(), CallMicrophoneEffect::natural);
}

TEST(MediaSwitches, TheEffectsPanelAndTheMicrophoneButtonFollowTheCall)
{
    struct Row {
        const char* name;
        bool inCall;
        bool microphone;
        CallMicrophoneEffect effect;
        double intensity;
        QString status;
        QString value;
        QString hint;
        bool dot;
        bool intensityEnabled;
    };
    const Row rows[] = {
        {"no call", false, false, CallMicrophoneEffect::natural, 0.8, QStringLiteral("Disponible pendant un appel"),
         QStringLiteral("Micro coupé"), QString(), false, false},
        {"microphone off with robot", true, false, CallMicrophoneEffect::robot, 0.8, QStringLiteral("Micro coupé"),
         QStringLiteral("Micro coupé"), QString(), false, true},
        {"radio at intensity 0", true, true, CallMicrophoneEffect::radio, 0.0, QStringLiteral("Micro ouvert · Naturel"),
         QStringLiteral("Micro activé"), QString(), false, true},
        {"robot heard", true, true, CallMicrophoneEffect::robot, 0.8, QStringLiteral("Micro ouvert · Robot"),
         QStringLiteral("Micro activé"), QStringLiteral("Effet du micro actif · Robot"), true, true},
        {"natural", true, true, CallMicrophoneEffect::natural, 0.8, QStringLiteral("Micro ouvert · Naturel"),
         QStringLiteral("Micro activé"), QString(), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InCall t;
        MicrophoneEffectsPanelModel panel(t.model());
        if (row.microphone) t.set(Kind::audio, true);
        t.model().setMicrophoneEffect(row.effect);
        t.model().setMicrophoneEffectIntensity(row.intensity);
        if (!row.inCall) t.model().tearDownCall();
        EXPECT_EQ(panel.inCall(), row.inCall);
        EXPECT_EQ(panel.statusText(), row.status);
        EXPECT_EQ(panel.microphoneValue(), row.value);
        EXPECT_EQ(panel.microphoneHint(), row.hint);
        EXPECT_EQ(panel.showsEffectDot(), row.dot);
        EXPECT_EQ(panel.intensityEnabled(), row.intensityEnabled);
        ASSERT_EQ(panel.tiles().size(), 6);
        QStringList titles;
        for (const zelvo::MicrophoneEffectTile& tile : panel.tiles())
            titles << tile.title;
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Naturel"), QStringLiteral("Radio"), QStringLiteral("Robot"),
                                       QStringLiteral("Écho dub"), QStringLiteral("Grave"), QStringLiteral("Aigu")}));
    }
}

TEST(MediaSwitches, TheMicrophoneButtonWaitsForItsSwitch)
{
    InCall t;
    MicrophoneEffectsPanelModel panel(t.model());
    EXPECT_EQ(panel.microphoneTitle(), QStringLiteral("Activer mon micro"));
    ASSERT_TRUE(panel.microphoneButtonEnabled());
    // The room holds the switch until the test lets it go.
    Completion<> gate;
    t.room->microphoneGate = gate;
    panel.toggleMicrophone();
    ASSERT_TRUE(processEventsUntil([&] { return !t.room->microphoneSwitches.empty(); }));
    // Pressed: it cannot be pressed again until the switch ends.
    EXPECT_FALSE(panel.microphoneButtonEnabled());
    panel.toggleMicrophone();
    gate.resolve();
    ASSERT_TRUE(processEventsUntil([&] { return panel.microphoneButtonEnabled(); }));
    EXPECT_EQ(t.room->microphoneSwitches.size(), 1u) << "the second press did nothing";
    EXPECT_EQ(panel.microphoneTitle(), QStringLiteral("Couper mon micro"));
    EXPECT_EQ(panel.microphoneSymbol(), QStringLiteral("mic.fill"));
    EXPECT_EQ(MicrophoneEffectsPanelModel::percentText(1.5), QStringLiteral("150\u00a0%"));
}

// The panel and the button as the window draws them, on the offscreen platform: no warning, the
// six tiles, a click on one choosing it, the intensity answering only once an effect is chosen.
TEST(MediaSwitches, TheEffectsViewsDriveTheCallModel)
{
    QtWarnings warnings;
    InCall t;
    t.set(Kind::audio, true);
    MicrophoneEffectsPanelModel panel(t.model());
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        import ZelvoChat
        ApplicationWindow {
            id: window
            required property MicrophoneEffectsPanelModel effects
            width: 410
            height: 420
            visible: true
            Column {
                CallMicrophoneEffectsPanel { model: window.effects; width: 410 }
                CallMicrophoneButton { model: window.effects }
            }
        }
    )",
                      QUrl(QStringLiteral("qrc:/MicrophoneEffectsViews.qml")));
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({{QStringLiteral("effects"), QVariant::fromValue(&panel)}}));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(window);

    QStringList tiles;
    for (int i = 0; i < 6; ++i) {
        QQuickItem* tile = drawnOne(*window, QStringLiteral("call.microphoneEffects.tile.%1").arg(i));
        ASSERT_TRUE(tile);
        EXPECT_TRUE(tile->isEnabled());
        tiles << tile->property("text").toString();
    }
    EXPECT_EQ(tiles, (QStringList{QStringLiteral("Naturel"), QStringLiteral("Radio"), QStringLiteral("Robot"),
                                  QStringLiteral("Écho dub"), QStringLiteral("Grave"), QStringLiteral("Aigu")}));
    QQuickItem* intensity = namedItem(*window, "call.microphoneEffects.intensity");
    ASSERT_TRUE(intensity);
    EXPECT_FALSE(intensity->isEnabled()) << "natural: nothing to mix";
    EXPECT_TRUE(shown(window, QStringLiteral("Micro ouvert · Naturel")));
    EXPECT_TRUE(shown(window, QStringLiteral("Intensité")));

    clickCentre(*window, drawnOne(*window, QStringLiteral("call.microphoneEffects.tile.2")));
    ASSERT_TRUE(processEventsUntil([&] { return t.model().microphoneEffect() == CallMicrophoneEffect::robot; }));
    ASSERT_TRUE(processEventsUntil([&] { return intensity->isEnabled(); }));
    EXPECT_TRUE(shown(window, QStringLiteral("Micro ouvert · Robot")));
    EXPECT_TRUE(shown(window, QStringLiteral("80\u00a0%")));
    QQuickItem* dot = namedItem(*window, "call.microphoneButton.effectDot");
    ASSERT_TRUE(dot);
    EXPECT_TRUE(dot->isVisible());

    // « Couper mon micro »: the microphone goes off and the dot with it.
    ASSERT_TRUE(click(window, QStringLiteral("Couper mon micro")));
    ASSERT_TRUE(processEventsUntil([&] { return !t.model().capture().microphoneEnabled(); }));
    ASSERT_TRUE(processEventsUntil([&] { return !dot->isVisible(); }));
    EXPECT_TRUE(shown(window, QStringLiteral("Micro coupé")));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}
