// The microphone and camera switches of a call in a room whose devices the test scripts: what a
// missing or refused device says, a switch overtaken by the end of the call or by a newer switch,
// the camera moved to another device or replaced once by the next one, the microphone tried again
// with the default processing; and the settings a running call takes at once, the camera chosen
// and the noise reduction; the room's two switches with the warning and the help of a device that
// does not work.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <future>
#include <set>

#include "ZelvoChat/Calls/CallCapture.h"
#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/MediaControls.h"
#include "ZelvoChat/Calls/MicrophoneEffectsPanelModel.h"
#include "ZelvoChat/Preferences/CallDevicePreferences.h"
#include "support/CallPeople.h"
#include "support/FakeCamera.h"
#include "support/QmlWindow.h"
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
    // The local participant starts with an identity and no publication; publication() adds one the
    // first time a device is asked about or switched.
    explicit ScriptedRoom(QString identity) { local_.identity = std::move(identity); }

    bool connected() const override { return true; }
    const zelvo::MediaParticipant& localParticipant() const override { return local_; }
    std::vector<zelvo::MediaParticipant> remoteParticipants() const override { return {}; }
    QCoro::Task<void> leave() override { co_return; }

    // The order inside matters: the request is recorded, then a scripted failure is thrown, then
    // the gate is waited for, and the publication changes last. A failing switch is therefore
    // counted but changes nothing, and it leaves the gate for the switch after it.
    QCoro::Task<void> switchMicrophone(bool enabled, MicrophoneProcessing processing) override
    {
        microphoneSwitches.push_back({enabled, processing});
        // The count goes down with each failing switch, on or off alike. With 1 the first try
        // throws and the second works; with 2 the retry throws as well.
        if (failingMicrophoneSwitches > 0) {
            --failingMicrophoneSwitches;
            throw zelvo::MediaCaptureError("the microphone does not start");
        }
        if (microphoneGate) {
            // The gate is taken out of the member before the wait, so one switch waits on it and a
            // later one passes straight through. The room waits on a copy, and the test resolves
            // its own copy of the same completion.
            Completion<> gate = *std::exchange(microphoneGate, std::nullopt);
            co_await gate;
        }
        // Reached after the gate opens, so while a switch is pending the room still reports the
        // old state.
        publication(Kind::audio).muted = !enabled;
        co_return;
    }
    void applyMicrophoneProcessing(MicrophoneProcessing processing) override
    {
        // Recorded before either refusal, so a processing the track refused still shows up in the
        // list the tests compare.
        applied.push_back(processing);
        if (refusingEveryProcessing) throw zelvo::MediaCaptureError("the track refuses it");
        // The first one refused: what comes after it is the default processing.
        if (refusedProcessing && applied.size() == 1) throw zelvo::MediaCaptureError("the track refuses it");
    }
    // A muted microphone is not capturing, whatever the flag says. Setting capturing to false
    // gives a microphone that is published and on while no sound comes from it.
    bool capturingMicrophone() const override { return capturing && microphoneEnabled(); }
    // Options start the camera or move it to another device, and no options stop it. Each request
    // is recorded ahead of the checks, so the list shows the failed attempts too, in the order
    // they were tried.
    QCoro::Task<void> switchCamera(std::optional<CameraCaptureOptions> options) override
    {
        cameraSwitches.push_back(options);
        // Options that name no device give a default QString, the same key a test puts in
        // failingCameras to make the default camera fail.
        const QString id = options && options->device ? options->device->id : QString();
        if (options && failingCameras.contains(id)) throw zelvo::MediaCaptureError("the camera does not start");
        if (failingCameraSwitchOff && !options) throw zelvo::MediaCaptureError("the camera does not stop");
        MediaTrackPublication& camera = publication(Kind::video);
        // Switching off mutes the publication and leaves its device as it was, so a test can still
        // read which camera was last sent.
        camera.muted = !options;
        if (options) camera.device = options->device ? std::optional(options->device->id) : std::nullopt;
        // Set after both throws, so a failed move leaves cameraCapture() answering with the
        // options that worked before.
        capture = options;
        co_return;
    }
    std::optional<CameraCaptureOptions> cameraCapture() const override { return capture; }
    // Takes the video publication away altogether, where switchCamera() without options just mutes
    // it. The counter lets a test tell a camera that was replaced from one that moved inside its
    // publication.
    QCoro::Task<void> unpublishCamera() override
    {
        ++unpublished;
        std::erase_if(local_.publications, [](const auto& p) { return p.kind == Kind::video; });
        capture.reset();
        co_return;
    }

    // Finds the local publication of this kind or adds one. The reference points into a vector, so
    // it must not be kept across a call that adds or erases a publication.
    MediaTrackPublication& publication(Kind kind)
    {
        for (MediaTrackPublication& publication : local_.publications) {
            if (publication.kind == kind) return publication;
        }
        local_.publications.push_back({kind, QStringLiteral("local")});
        // A new publication starts muted, so asking about a device that was never switched on does
        // not make it look on.
        local_.publications.back().muted = true;
        return local_.publications.back();
    }

    int failingMicrophoneSwitches = 0;
    // While set, the next switch that does not fail waits for the test.
    std::optional<Completion<>> microphoneGate;
    // This refusal goes by the length of applied: it hits the call that makes the first entry, so
    // the list must be empty when the scripted part begins. The flag below refuses whatever the
    // length.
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

// Stands in for the media client. Each connect() makes a ScriptedRoom and also keeps it in rooms,
// so the test scripts the very object the call model is holding.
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
        // Counted before the answer is waited for, so a test that sees the count at 1 knows the
        // question is open and can act before answering it.
        ++prompts;
        if (prompt) {
            // The prompt stays set after use, unlike the room's gate: while it is set, every
            // request waits on the same answer.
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

// One string serves as id, as name and as the end of the node's path: "usb-front" gives
// /dev/usb-front. The same id is then used to list a camera, to refuse its node or to make its
// start fail in the room.
zelvo::CameraDevice camera(const QString& id)
{
    return {.id = id, .name = id, .node = QStringLiteral("/dev/") + id, .kind = zelvo::CameraDevice::Kind::v4l2};
}

// Alice in a call with Bob, her room scripted, her microphone off and her camera unpublished.
struct InCall {
    // Places the call and joins its room through the model's own path. The grant is answered at
    // once with fixed values and ScriptedMedia opens no connection, so the address in it is never
    // dialled.
    InCall()
    {
        c.place();
        VideoCallModel& a = c.a.model;
        VideoRoomAccess access;
        access.url = QStringLiteral("ws://127.0.0.1:9");
        access.token = QStringLiteral("room:device:member");
        // Run to its end before going on, because the room exists only after the join has called
        // connect().
        runTask(a.joins().join(*a.context().activeCallID(), *a.context().key, false, false,
                               [access](CancellationToken) -> QCoro::Task<zelvo::CallVocabulary::RoomGrant> {
                                   co_return zelvo::CallVocabulary::RoomGrant{access, QStringLiteral("alice")};
                               },
                               {}));
        room = media.rooms.empty() ? nullptr : media.rooms.back();
        // If the model held another room, the faults a test scripts on t.room would never be met
        // and its checks would prove nothing.
        EXPECT_TRUE(room && a.context().room == room);
        // Whatever the join itself asked of the microphone is forgotten, so the tests count from
        // an empty list.
        room->microphoneSwitches.clear();
    }
    VideoCallModel& model() { return c.a.model; }
    CallCapture& capture() { return c.a.model.capture(); }
    // Returns when the switch has ended. A test that has to act in the middle of a switch calls
    // setCapture() itself and keeps the task.
    void set(Kind kind, bool on) { runTask(capture().setCapture(kind, on)); }

    // The order of these members matters: c is given pointers to media and cameras, so both must
    // be built before it and destroyed after it.
    ScriptedMedia media;
    FakeCamera cameras;
    CallPeople c{&media, &cameras};
    std::shared_ptr<ScriptedRoom> room;
};

} // namespace

// Each row sets one fault in a fresh call, tries to switch one device on and expects that device's
// text alone, with both switches still off. A fresh call per row keeps a problem from showing up
// in the next one.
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
    // The absent microphone is noticed before permission is asked for, hence false in its last
    // column. The failing one needs two failures, since a first failed start is followed by one
    // more try with the default processing: the count goes from 2 to 0 and the text is then set.
    const Row rows[] = {
        {"no microphone on the machine", Kind::audio, [](InCall& t) { t.media.microphonePresent = false; },
         CallCapture::noMicrophoneText, std::nullopt, false},
        {"the microphone refused", Kind::audio, [](InCall& t) { t.media.microphoneAllowed = false; },
         CallCapture::microphoneRefusedText, std::nullopt, true},
        {"the microphone fails twice", Kind::audio, [](InCall& t) { t.room->failingMicrophoneSwitches = 2; },
         CallCapture::microphoneFailedText, std::nullopt, true},
        {"the camera's node refuses this user", Kind::video,
         [](InCall& t) {
             // The camera is listed and refused at once, and the room has no scripted failure, so
             // the text must come from the check of the node and not from a failed start.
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
        // A switch that fails must still end its change. A count left above zero would read as a
        // switch under way.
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
    // Both counts are taken after the devices are on, since switching on may itself prompt and
    // list. What is compared below then belongs to the switching off alone.
    const int prompts = t.media.prompts;
    const int listings = t.cameras.listings;
    t.set(Kind::audio, false);
    EXPECT_FALSE(t.capture().microphoneEnabled());
    EXPECT_FALSE(t.room->microphoneEnabled());
    // The room throws before it touches the publication, so the camera really is still on when the
    // model reports the failure.
    t.room->failingCameraSwitchOff = true;
    t.set(Kind::video, false);
    EXPECT_EQ(t.media.prompts, prompts) << "switching off asks for no permission";
    EXPECT_EQ(t.cameras.listings, listings) << "nor lists the devices";
    EXPECT_EQ(t.capture().cameraIssue(), CallCapture::cameraFailedText);
    EXPECT_TRUE(t.capture().cameraEnabled()) << "the flag keeps its value";
}

// The switch-on is stopped at the permission prompt, something else happens to the call, and then
// the user's yes arrives. The late answer must not turn on a microphone that is no longer wanted.
TEST(MediaSwitches, ASwitchOvertakenAtThePromptChangesNothing)
{
    struct Row {
        const char* name;
        std::function<void(InCall&)> overtake;
        // Hanging up takes the room out of the model's context while a mere switch-off leaves it
        // there. The test holds the room by its own shared pointer, so it can be inspected in both
        // rows.
        bool roomKept;
    };
    const Row rows[] = {
        {"the call hung up", [](InCall& t) { t.model().session().tearDownCall(); }, false},
        {"the microphone switched off meanwhile", [](InCall& t) { t.set(Kind::audio, false); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InCall t;
        Completion<bool> answer;
        t.media.prompt = answer;
        // The task is kept and not run to its end, as it cannot finish before the prompt is
        // answered.
        QCoro::Task<void> on = t.capture().setCapture(Kind::audio, true);
        ASSERT_TRUE(processEventsUntil([&] { return t.media.prompts == 1; }));
        // The change counts from the press on, so it is already 1 while the question is still
        // open.
        EXPECT_EQ(t.capture().microphoneChanges(), 1);
        // In the second row this switch-off runs to completion while the switch-on is waiting. It
        // can, because switching off asks for no permission and so does not wait on the same
        // prompt.
        row.overtake(t);
        // The answer is yes on purpose: a refusal would leave the microphone off anyway and show
        // nothing about the overtaking.
        answer.resolve(true);
        runTask(std::move(on));
        EXPECT_EQ(t.capture().microphoneChanges(), 0);
        EXPECT_FALSE(t.capture().microphoneEnabled()) << "a quick on then off ends off";
        EXPECT_FALSE(t.capture().microphoneIssue());
        EXPECT_FALSE(t.room->microphoneEnabled());
        EXPECT_EQ(t.model().context().room == t.room, row.roomKept);
        // The number of switches is not checked, because the switch-off of the second row may
        // reach the room. What counts is that no entry asks for the microphone to be on.
        for (const auto& [enabled, processing] : t.room->microphoneSwitches)
            EXPECT_FALSE(enabled) << "the overtaken switch-on never reached the room";
    }
}

TEST(MediaSwitches, AMicrophoneWhoseCaptureDoesNotRunIsGivenAQuarterSecondThenSaysSo)
{
    InCall t;
    // The room will accept the switch and report the microphone as on, while capturingMicrophone()
    // stays false.
    t.room->capturing = false;
    QCoro::Task<void> on = t.capture().setCapture(Kind::audio, true);
    ASSERT_TRUE(processEventsUntil([&] { return t.room->microphoneEnabled(); }));
    // Everything already queued is run first, so a flag still false afterwards means the switch
    // waits for time to pass and not for an event.
    drainEvents();
    EXPECT_FALSE(t.capture().microphoneEnabled()) << "it waits on the clock";
    // The call's clock is moved by the test, so the grace passes without any real waiting.
    t.c.a.advance(CallCapture::captureGrace);
    runTask(std::move(on));
    // A capture that does not run is a warning and not a failed switch: the microphone stays on
    // with the text beside it.
    EXPECT_TRUE(t.capture().microphoneEnabled());
    EXPECT_EQ(t.capture().microphoneIssue(), CallCapture::captureNotRunningText);
}

// A camera is picked from the stored choice, or the first one listed when that choice is gone, and
// a failed start is followed by one attempt with another camera. The room's list of requests shows
// both steps in order.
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
    // In the last row usb-front is tried first and fails, usb-side is tried next and fails, and
    // the problem is reported after those two attempts. With a single camera listed there is no
    // other one to go to, so one attempt is enough for the text.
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
        // Stored ahead of the switch, because the switch is what looks the choice up.
        t.c.a.installation.store.setValue(CallCapture::cameraKey, row.stored);
        t.room->failingCameras = row.failing;
        t.set(Kind::video, true);
        std::vector<QString> started;
        for (const auto& options : t.room->cameraSwitches) {
            // An entry without options would be a request to stop the camera, which has no place
            // here; the assertion also guards the reads below.
            ASSERT_TRUE(options);
            // Size and rate are checked for each attempt, so the fallback camera must be asked for
            // the same picture as the first one.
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

// Switching the camera on again with another device chosen drops the old publication first. This
// differs from switchToSelectedCamera(), tested further down, which moves the camera inside the
// publication it has.
TEST(MediaSwitches, TheSameCameraKeepsItsPublicationAndAnotherOneReplacesIt)
{
    InCall t;
    t.cameras.listed = {camera(QStringLiteral("usb-front")), camera(QStringLiteral("usb-side"))};
    t.set(Kind::video, true);
    // The camera is already on with the same device, so this second switch must not cost the
    // others a new publication.
    t.set(Kind::video, true);
    EXPECT_EQ(t.room->unpublished, 0) << "the same camera again only switches it on";
    t.c.a.installation.store.setValue(CallCapture::cameraKey, QStringLiteral("usb-side"));
    t.set(Kind::video, true);
    EXPECT_EQ(t.room->unpublished, 1) << "the old camera's publication goes first";
    // publication() would make a video publication without a device if none were left, so this
    // check also shows that the camera was published again.
    EXPECT_EQ(t.room->publication(Kind::video).device, QStringLiteral("usb-side"));
}

// First the mapping from level to processing, then the retry. A failed switch-on is tried once
// more with the default processing, and once that works the level's own processing is put back on
// the running track.
TEST(MediaSwitches, TheMicrophoneTakesTheLevelsProcessingAndIsTriedOnceMoreWithTheDefault)
{
    const MicrophoneProcessing quiet{.noiseSuppression = false};
    const MicrophoneProcessing suppressed{.noiseSuppression = true};
    // Off and low both leave the track's own suppression off, and normal and high both turn it on.
    // The track sees two states for four levels.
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
    // The level a new call starts with here, as no row sets one; the first request of each row is
    // expected to carry it.
    const MicrophoneProcessing normal = CallCapture::processingFor(MicrophoneNoiseReduction::normal);
    const MicrophoneProcessing fallback = CallCapture::defaultProcessing();
    // In the second row the switch with normal throws, the one with the default works, and normal
    // is then applied to the track: two switches, one entry applied. In the third that entry is
    // refused, so the default is applied after it. In the last a failing switch-off gives one
    // switch, no retry, and a microphone still on.
    const Row rows[] = {
        {"the first try works", 0, false, true, 1, {}, true},
        {"the default capture, then the level's processing back", 1, false, true, 2, {normal}, true},
        {"the processing refused: the default kept, still on", 1, true, true, 2, {normal, fallback}, true},
        {"a failing switch-off is not tried again", 1, false, false, 1, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InCall t;
        // The microphone goes on without a fault first, so that the last row has something to
        // switch off. Nothing must be applied during this step, since refusedProcessing refuses
        // the first entry of that list.
        t.set(Kind::audio, true);
        t.room->microphoneSwitches.clear();
        t.room->failingMicrophoneSwitches = row.failing;
        t.room->refusedProcessing = row.refusedProcessing;
        t.set(Kind::audio, row.on);
        ASSERT_EQ(t.room->microphoneSwitches.size(), row.switches);
        EXPECT_EQ(t.room->microphoneSwitches.front().second, normal);
        // The retry must ask for the microphone on, with the default processing and not with the
        // level's.
        if (row.switches > 1) EXPECT_EQ(t.room->microphoneSwitches.back(), std::pair(true, fallback));
        EXPECT_EQ(t.room->applied, row.applied);
        EXPECT_EQ(t.capture().microphoneEnabled(), row.enabled);
        // Just the failed switch-off leaves a text. A retry that worked, or a processing that was
        // refused, is not reported to the user.
        EXPECT_EQ(t.capture().microphoneIssue().has_value(), !row.on);
    }
}

TEST(MediaSwitches, TheMicrophoneRestoredAfterTheDefaultCaptureTakesALevelChangedMeanwhile)
{
    InCall t;
    // The first switch throws before it looks at the gate, so the gate set below holds the retry
    // and not the first try.
    t.room->failingMicrophoneSwitches = 1;
    Completion<> retry;
    t.room->microphoneGate = retry;
    QCoro::Task<void> on = t.capture().setCapture(Kind::audio, true);
    // The room records a switch before it waits, so a second entry means the retry has begun and
    // is held at the gate.
    ASSERT_TRUE(processEventsUntil([&] { return t.room->microphoneSwitches.size() == 2; }));
    // The level changes while the retry is still under way. The processing to put back must
    // therefore be worked out after the retry and not remembered from its start.
    t.capture().setNoiseReduction(MicrophoneNoiseReduction::off);
    retry.resolve();
    runTask(std::move(on));
    const MicrophoneProcessing off = CallCapture::processingFor(MicrophoneNoiseReduction::off);
    // Without an entry the call to back() below would be undefined, so an empty list ends the test
    // here.
    ASSERT_FALSE(t.room->applied.empty());
    EXPECT_EQ(t.room->applied.back(), off) << "the level chosen during the retry, not the one it started with";
    EXPECT_TRUE(t.capture().microphoneEnabled());
    EXPECT_FALSE(t.capture().microphoneIssue());
}

// A camera that is on moves straight to the newly chosen device. If that one does not start, the
// device used before is started again and the user is told the change failed.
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
    // In the third row usb-side fails and usb-front is started again, so two requests are recorded
    // and usb-front is sent. In the fourth usb-front fails as well, yet the publication still
    // names it, because the scripted room throws before changing anything, and the camera still
    // counts as on.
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
        // Switching off mutes the publication and keeps its device, which is why the last row
        // still expects usb-front there although usb-side has been chosen.
        if (row.cameraOff) t.set(Kind::video, false);
        // The start that put the camera on is dropped, so the list holds just what the move asked
        // for.
        t.room->cameraSwitches.clear();
        t.c.a.installation.store.setValue(CallCapture::cameraKey, row.chosen);
        // Set after the first start. Earlier, the row in which usb-front fails too would have no
        // running camera to move away from.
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
        // The move must keep the publication even when it fails and goes back.
        EXPECT_EQ(t.room->unpublished, 0) << "the camera moves inside its publication";
        EXPECT_EQ(t.capture().cameraIssue(), row.issue);
        EXPECT_EQ(t.capture().cameraEnabled(), !row.cameraOff);
    }
}

// The move is stopped while it lists the cameras, the call ends, and the listing is then let go.
// What comes after the listing has to notice that the room is no longer the call's.
TEST(MediaSwitches, ACameraSwitchOvertakenByTheEndOfTheCallChangesNothing)
{
    InCall t;
    t.cameras.listed = {camera(QStringLiteral("usb-front")), camera(QStringLiteral("usb-side"))};
    t.set(Kind::video, true);
    t.room->cameraSwitches.clear();
    t.c.a.installation.store.setValue(CallCapture::cameraKey, QStringLiteral("usb-side"));
    // The listing hook blocks whoever calls it until the promise is kept. The listing must
    // therefore run on another thread than the test, or the test could never get to the release;
    // this is also why the flag is atomic.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> listing = false;
    t.cameras.whileListing = [&listing, released] {
        listing = true;
        released.wait();
    };
    QCoro::Task<void> switching = t.capture().switchToSelectedCamera();
    // Waits until the listing has really begun, so that the call ends in the middle of the move
    // and not before it.
    ASSERT_TRUE(processEventsUntil([&] { return listing.load(); }));
    t.model().session().tearDownCall();
    // The hook has to be let go before the task is run to its end, as the task waits for the
    // listing.
    release.set_value();
    runTask(std::move(switching));
    EXPECT_TRUE(t.room->cameraSwitches.empty()) << "no switch in a room no longer the call's";
    EXPECT_FALSE(t.capture().cameraIssue());
}

// A change of level touches the published track, the stored setting and the noise processor. They
// have to agree afterwards: if the track refuses, the level goes back to the old one in all of
// them.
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
    // Off to low is applied again although both give the same processing for the track, since the
    // levels differ for the processor. In the refused row the room records the processing and then
    // throws, so one entry is expected while the level kept is still low.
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
        // Ended before the first level is set, so the last row makes both changes outside a call.
        // The test's own pointer to the room then shows that nothing reached it.
        if (!row.inCall) t.model().session().tearDownCall();
        t.capture().setNoiseReduction(row.from);
        // Setting the starting level may itself reach the track, so the list is emptied before the
        // change being tested.
        t.room->applied.clear();
        // Refusals begin after the starting level is set; otherwise that level could not be taken
        // and there would be nothing to go back to.
        t.room->refusingEveryProcessing = row.refused;
        t.capture().setNoiseReduction(row.to);
        EXPECT_EQ(t.room->applied, row.applied);
        EXPECT_EQ(t.capture().noiseReduction(), row.kept);
        // The stored text is compared with the level kept and not with the one asked for, so a
        // refused level must not stay in the settings for the next call.
        EXPECT_EQ(t.c.a.installation.store.value(VideoCallModel::noiseReductionKey, QString()),
                  zelvo::textOf(row.kept));
        const zelvo::MicrophoneNoiseProcessor::Settings processor = t.capture().microphoneNoise().settings();
        EXPECT_EQ(processor.level, row.kept);
        // The attenuation is the same in every row: what a change moves in the processor is its
        // level.
        EXPECT_EQ(processor.attenuation, (zelvo::NoiseAttenuation{.floor = 0.004f, .gain = 1.0f}));
        EXPECT_EQ(t.capture().microphoneIssue(), row.issue);
    }
}

TEST(MediaSwitches, TheSameNoiseReductionAgainWritesNothing)
{
    InCall t;
    // A stored spelling the model reads as "normal": choosing "normal" leaves it as it stands.
    t.c.a.installation.store.setValue(VideoCallModel::noiseReductionKey, QStringLiteral("HIGH"));
    // The comparison is made on the level read and not on the stored text. Writing first would
    // replace the odd spelling although the user changed nothing.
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
    // No hook gives the same answer as a hook that changes nothing, so a test that needs to tell
    // them apart looks at current() itself.
    if (!hook) return false;
    bool changed = false;
    // Ten buffers of 480 frames make 4800 frames, which at 48000 a second is the tenth of a second
    // named above.
    for (int i = 0; i < 10; ++i) {
        // A fresh buffer for each pass, because the hook writes into the samples it is given and
        // old changes would otherwise be counted again.
        std::vector<float> samples(480, 10000.0f);
        // The hook takes one pointer per channel, so for a single channel the address of this one
        // pointer is the whole array.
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
    // The shared pointer keeps the processor alive after the call's end takes it out of the
    // client, so the test can still run a buffer through it below.
    const std::shared_ptr<zelvo::MicrophoneCaptureHook> hook = t.media.captureHooks()->current();
    ASSERT_TRUE(hook) << "the room's set-up installs the processor";
    // The rate and channel count are given before the first buffer, and they match the buffers the
    // helper makes.
    hook->prepareCapture(48000, 1);
    EXPECT_FALSE(hookChangesTheVoice(t.media));

    t.model().sounds().setMicrophoneEffect(CallMicrophoneEffect::robot);
    EXPECT_TRUE(hookChangesTheVoice(t.media));
    t.model().sounds().setMicrophoneEffectIntensity(0.0);
    // The answer is ignored on purpose: the intensity slides to zero over some buffers, and these
    // ten may still carry a trace of the effect. The next ten must be untouched.
    hookChangesTheVoice(t.media); // the glide down to dry
    EXPECT_FALSE(hookChangesTheVoice(t.media));
    // A value that is not a number is dropped and the intensity stays at 0.0. It has to be caught
    // on its own, as comparisons with it are false and a plain limit could let it through.
    t.model().sounds().setMicrophoneEffectIntensity(std::nan(""));
    EXPECT_EQ(t.model().context().microphoneEffectIntensity, 0.0);
    t.model().sounds().setMicrophoneEffectIntensity(7.0);
    // 7.0 is brought down to the top of the range, 1.0, and the effect is heard again without
    // being chosen anew.
    EXPECT_EQ(t.model().context().microphoneEffectIntensity, 1.0);
    EXPECT_TRUE(hookChangesTheVoice(t.media));

    // The end of the call: back to natural at the same intensity, the hook taken out.
    t.model().session().tearDownCall();
    // After the call the hook is gone from the client and the effect is back to natural, but the
    // intensity of 1.0 stays for the next call.
    EXPECT_EQ(t.media.captureHooks()->current(), nullptr);
    EXPECT_EQ(t.model().context().microphoneEffect, CallMicrophoneEffect::natural);
    EXPECT_EQ(t.model().context().microphoneEffectIntensity, 1.0);
    std::vector<float> samples(480, 10000.0f);
    float* plane = samples.data();
    // The processor is run directly, since it is no longer installed. Its samples must come out
    // unchanged, which shows the effect was reset inside it and not merely disconnected.
    hook->processCapture({.channels = 1, .frames = 480, .samples = &plane});
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float s) { return s == 10000.0f; }))
        << "the next call starts without an effect";
    // Outside a call nothing is taken.
    t.model().sounds().setMicrophoneEffect(CallMicrophoneEffect::dub);
    EXPECT_EQ(t.model().context().microphoneEffect, CallMicrophoneEffect::natural);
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
    // A radio at intensity 0 is shown as natural, without hint or dot, because nothing of it is
    // heard. Its slider stays usable all the same, since an effect is chosen and can be turned up
    // again. With natural there is nothing to mix and the slider is off.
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
        // Built before the microphone and the effect are set, so the panel has to follow the
        // changes and not merely read the state it was born with.
        MicrophoneEffectsPanelModel panel(t.model());
        if (row.microphone) t.set(Kind::audio, true);
        t.model().sounds().setMicrophoneEffect(row.effect);
        t.model().sounds().setMicrophoneEffectIntensity(row.intensity);
        // Ended last, as the effects are taken only during a call; the panel must then fall back
        // to its texts for no call.
        if (!row.inCall) t.model().session().tearDownCall();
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
        // The order counts too: the views name their tiles by position in this list.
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
    // The room records the switch before waiting at the gate, so an entry here means the press has
    // reached it and is being held.
    ASSERT_TRUE(processEventsUntil([&] { return !t.room->microphoneSwitches.empty(); }));
    // Pressed: it cannot be pressed again until the switch ends.
    EXPECT_FALSE(panel.microphoneButtonEnabled());
    // Pressed while the first switch is pending. Were it taken, it would show as a second entry in
    // the room once the gate opens.
    panel.toggleMicrophone();
    gate.resolve();
    ASSERT_TRUE(processEventsUntil([&] { return panel.microphoneButtonEnabled(); }));
    EXPECT_EQ(t.room->microphoneSwitches.size(), 1u) << "the second press did nothing";
    EXPECT_EQ(panel.microphoneTitle(), QStringLiteral("Couper mon micro"));
    EXPECT_EQ(panel.microphoneSymbol(), QStringLiteral("mic.fill"));
    // The text is not limited to 100: 1.5 gives 150, with a no-break space before the percent sign
    // so that the two are not split across lines.
    EXPECT_EQ(MicrophoneEffectsPanelModel::percentText(1.5), QStringLiteral("150\u00a0%"));
}

// The panel and the button as the window draws them, on the offscreen platform: no warning, the
// six tiles, a click on one choosing it, the intensity answering only once an effect is chosen.
TEST(MediaSwitches, TheEffectsViewsDriveTheCallModel)
{
    // Installed before the engine, so warnings from loading the views are caught as well as those
    // from using them.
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
    // The window declares effects as a required property, so it has to be given while the window
    // is created. A failed load gives no object, and the component's error text then says why.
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
    // The item is looked up once and kept, so the same slider is seen to turn on after the click
    // below.
    EXPECT_FALSE(intensity->isEnabled()) << "natural: nothing to mix";
    EXPECT_TRUE(shown(window, QStringLiteral("Micro ouvert · Naturel")));
    EXPECT_TRUE(shown(window, QStringLiteral("Intensité")));

    // Tiles count from 0 in the order checked above, so number 2 is Robot.
    clickCentre(*window, drawnOne(*window, QStringLiteral("call.microphoneEffects.tile.2")));
    ASSERT_TRUE(
        processEventsUntil([&] { return t.model().context().microphoneEffect == CallMicrophoneEffect::robot; }));
    ASSERT_TRUE(processEventsUntil([&] { return intensity->isEnabled(); }));
    EXPECT_TRUE(shown(window, QStringLiteral("Micro ouvert · Robot")));
    // No intensity was set in this test, so the 80 % is what the call starts with.
    EXPECT_TRUE(shown(window, QStringLiteral("80\u00a0%")));
    QQuickItem* dot = namedItem(*window, "call.microphoneButton.effectDot");
    ASSERT_TRUE(dot);
    EXPECT_TRUE(dot->isVisible());

    // « Couper mon micro »: the microphone goes off and the dot with it.
    ASSERT_TRUE(click(window, QStringLiteral("Couper mon micro")));
    ASSERT_TRUE(processEventsUntil([&] { return !t.model().capture().microphoneEnabled(); }));
    // The effect is still robot. The dot goes because the microphone is off, as nothing is heard
    // then.
    ASSERT_TRUE(processEventsUntil([&] { return !dot->isVisible(); }));
    EXPECT_TRUE(shown(window, QStringLiteral("Micro coupé")));
    // Checked last, so that it covers the loading, the clicks and the redrawing they caused.
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

namespace {

using zelvo::CallDeviceHelpContent;
using zelvo::CaptureAuthorization;
using zelvo::MediaControl;
using zelvo::MediaControls;

// Alice's microphone on while its capture does not run: the call says so and leaves it on.
void turnOnSilentMicrophone(InCall& t)
{
    // From here on the scripted room says no sound comes in. The flag stays false for the rest of
    // the test, so a later call of this helper gives the same result.
    t.room->capturing = false;
    QCoro::Task<void> on = t.capture().setCapture(Kind::audio, true);
    ASSERT_TRUE(processEventsUntil([&] { return t.room->microphoneEnabled(); }));
    drainEvents();
    // The switch waits out the grace before it reports a silent capture, so the clock is moved
    // before the task is run to its end.
    t.c.a.advance(CallCapture::captureGrace);
    runTask(std::move(on));
    // A failed assertion leaves this helper but not its caller, which is why the tests check for a
    // fatal failure right after calling it.
    ASSERT_EQ(t.capture().microphoneIssue(), CallCapture::captureNotRunningText);
}

// The room's two switches over Alice's call, the effects of her microphone beside them.
struct Controls {
    explicit Controls(InCall& t, MediaControls::AuthorizationReader read = {})
        : effects(t.model()), controls(t.model(), effects, t.c.a.installation.clock, std::move(read))
    {}
    // Declared before controls, which is given a reference to it: the members are built in this
    // order and destroyed in the reverse one.
    MicrophoneEffectsPanelModel effects;
    MediaControls controls;
};

// Builds the address of an icon from its bare name: "mic-slash" becomes
// qrc:/zelvochat/icons/mic-slash.svg.
QUrl icon(const char* name)
{
    return QUrl(QStringLiteral("qrc:/zelvochat/icons/%1.svg").arg(QLatin1String(name)));
}

} // namespace

TEST(MediaControls, EachSwitchShowsItsStateItsProblemAndTheEffectHeard)
{
    const QString silent = CallCapture::captureNotRunningText;
    const QString cameraRefused = CallCapture::cameraRefusedText;
    struct Row {
        const char* name;
        std::function<void(InCall&)> setUp;
        MediaControl microphone;
        MediaControl camera;
    };
    // A switch without a problem: its title is its tooltip and what assistive tools read.
    const auto plain = [](bool on, const char* title, const char* symbol, const char* value) {
        return MediaControl{.on = on,
                            .title = QString::fromUtf8(title),
                            .icon = icon(symbol),
                            .toolTip = QString::fromUtf8(title),
                            .accessibleName = QString::fromUtf8(title),
                            .accessibleValue = QString::fromUtf8(value)};
    };
    const MediaControl microphoneOff = plain(false, "Activer le micro", "mic-slash", "Micro coupé");
    const MediaControl microphoneOn = plain(true, "Couper le micro", "mic-fill", "Micro activé");
    const MediaControl cameraOff = plain(false, "Activer la caméra", "video-slash", "Caméra coupée");
    const MediaControl cameraOn = plain(true, "Couper la caméra", "video-fill", "Caméra activée");
    // Takes the control by value and gives back a changed copy, so a row states just what differs
    // and the shared base controls stay as they are for the others.
    const auto with = [](MediaControl control, const std::function<void(MediaControl&)>& change) {
        change(control);
        return control;
    };
    const auto robot = [](InCall& t, double intensity) {
        t.model().sounds().setMicrophoneEffect(CallMicrophoneEffect::robot);
        t.model().sounds().setMicrophoneEffectIntensity(intensity);
    };
    // The effect shows in two places that do not always go together. When robot is heard, both the
    // badge and the spoken hint are there; over a silent microphone the hint stays and the warning
    // takes the badge's place. At intensity 0 or with the microphone off there is neither.
    const Row rows[] = {
        {"both off", [](InCall&) {}, microphoneOff, cameraOff},
        {"both on",
         [](InCall& t) {
             t.set(Kind::audio, true);
             t.set(Kind::video, true);
         },
         microphoneOn, cameraOn},
        {"robot heard",
         [&](InCall& t) {
             t.set(Kind::audio, true);
             robot(t, 0.8);
         },
         with(microphoneOn,
              [](MediaControl& c) {
                  c.showsEffectBadge = true;
                  c.accessibleHint = QStringLiteral("Effet du micro actif · Robot");
              }),
         cameraOff},
        {"robot at intensity 0",
         [&](InCall& t) {
             t.set(Kind::audio, true);
             robot(t, 0.0);
         },
         microphoneOn, cameraOff},
        {"robot with the microphone off", [&](InCall& t) { robot(t, 0.8); }, microphoneOff, cameraOff},
        {"robot over a silent microphone: the hint stays, the dot gives way to the triangle",
         [&](InCall& t) {
             turnOnSilentMicrophone(t);
             robot(t, 0.8);
         },
         with(microphoneOn,
              [&](MediaControl& c) {
                  c.issue = silent;
                  c.showsWarning = true;
                  c.toolTip = silent;
                  c.accessibleName = QStringLiteral("Problème de micro");
                  c.accessibleHint = QStringLiteral("Effet du micro actif · Robot");
              }),
         cameraOff},
        {"a camera whose node refuses this user",
         [](InCall& t) {
             t.cameras.listed = {camera(QStringLiteral("usb-front"))};
             t.cameras.refused = {QStringLiteral("usb-front")};
             t.set(Kind::video, true);
         },
         microphoneOff,
         with(cameraOff,
              [&](MediaControl& c) {
                  c.issue = cameraRefused;
                  c.showsWarning = true;
                  c.toolTip = cameraRefused;
                  c.accessibleName = QStringLiteral("Problème de caméra");
              })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InCall t;
        row.setUp(t);
        // A row's set-up may fail inside a helper, which ends the helper alone. Stopping here
        // avoids comparing a state that was never reached.
        if (::testing::Test::HasFatalFailure()) return;
        // Built after the set-up, so the switches must read a state that is already there and not
        // wait for a change to be told of it.
        Controls c(t);
        // Compared field by field, so a failure names the part that differs.
        const auto expectSame = [](const MediaControl& shown, const MediaControl& wanted) {
            EXPECT_EQ(shown.on, wanted.on);
            EXPECT_EQ(shown.title, wanted.title);
            EXPECT_EQ(shown.icon, wanted.icon);
            EXPECT_EQ(shown.issue, wanted.issue);
            EXPECT_EQ(shown.showsWarning, wanted.showsWarning);
            EXPECT_EQ(shown.toolTip, wanted.toolTip);
            EXPECT_EQ(shown.accessibleName, wanted.accessibleName);
            EXPECT_EQ(shown.accessibleValue, wanted.accessibleValue);
            EXPECT_EQ(shown.accessibleHint, wanted.accessibleHint);
            EXPECT_EQ(shown.showsEffectBadge, wanted.showsEffectBadge);
        };
        expectSame(c.controls.microphone(), row.microphone);
        expectSame(c.controls.camera(), row.camera);
        // The restart is offered whenever the microphone is on, with or without a problem, and not
        // while it is off.
        EXPECT_EQ(c.controls.offersMicrophoneRestart(), row.microphone.on);
    }
}

TEST(MediaControls, TheHelpOffersWhatThePermissionAndTheDevicesAllow)
{
    const QString issue = CallCapture::microphoneFailedText;
    struct Row {
        const char* name;
        CaptureAuthorization permission;
        bool enabled;
        bool hasSources;
        QString restriction;
        bool chooser;
        bool retry;
        bool turnOff;
    };
    // The chooser needs both the permission and a device to choose. Retrying is offered unless the
    // permission is restricted, and switching off follows whether the device is on, whatever the
    // permission. The last row shows this last rule apart: authorized with devices, but nothing to
    // switch off.
    const Row rows[] = {
        {"not asked yet", CaptureAuthorization::notDetermined, true, true, {}, false, true, true},
        {"restricted: nothing to try", CaptureAuthorization::restricted, true, true,
         CallDeviceHelpContent::restrictedText, false, false, true},
        {"denied", CaptureAuthorization::denied, false, true, {}, false, true, false},
        {"authorized with devices", CaptureAuthorization::authorized, true, true, {}, true, true, true},
        {"authorized without a device", CaptureAuthorization::authorized, true, false, {}, false, true, true},
        {"a device that is off", CaptureAuthorization::authorized, false, true, {}, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The same rules hold for both devices; the camera and the microphone differ in their
        // wording alone.
        for (const bool camera : {false, true}) {
            const CallDeviceHelpContent help =
                CallDeviceHelpContent::of(camera, issue, row.permission, row.enabled, row.hasSources);
            EXPECT_EQ(help.heading, camera ? QStringLiteral("Caméra") : QStringLiteral("Micro"));
            EXPECT_EQ(help.issue, issue);
            EXPECT_EQ(help.restriction, row.restriction);
            EXPECT_EQ(help.showsChooser, row.chooser);
            EXPECT_EQ(help.chooserTitle,
                      camera ? QStringLiteral("Choisir une caméra") : QStringLiteral("Choisir un micro"));
            EXPECT_EQ(help.showsRetry, row.retry);
            EXPECT_EQ(help.showsTurnOff, row.turnOff);
            EXPECT_EQ(help.turnOffTitle,
                      camera ? QStringLiteral("Couper la caméra") : QStringLiteral("Couper le micro"));
        }
    }
}

// The help follows the permission while it is open: a first reading on opening, then another each
// time the period has passed. The test moves the clock itself and so decides when each reading
// happens.
TEST(MediaControls, APressOnARefusedCameraOpensItsHelpWhichFollowsTheNodeAndRetries)
{
    InCall t;
    t.cameras.listed = {camera(QStringLiteral("usb-front"))};
    t.cameras.refused = {QStringLiteral("usb-front")};
    // Leaves the camera off with a problem, which is what makes the next press open the help and
    // not switch anything.
    t.set(Kind::video, true);
    Controls c(t);
    c.controls.setCamerasListed(true);
    ASSERT_TRUE(c.controls.camera().showsWarning);

    runTask(c.controls.pressed(Kind::video));
    EXPECT_TRUE(c.controls.helpForCamera());
    EXPECT_FALSE(c.controls.helpForMicrophone());
    EXPECT_TRUE(t.room->cameraSwitches.empty()) << "a press with a problem switches nothing";
    // The permission is read in the background after the help opens, so the test waits for the
    // result.
    ASSERT_TRUE(processEventsUntil([&] { return c.controls.permission() == CaptureAuthorization::denied; }));
    EXPECT_FALSE(c.controls.help().showsChooser);
    EXPECT_TRUE(c.controls.help().showsRetry);
    EXPECT_FALSE(c.controls.help().showsTurnOff) << "the camera is off";

    // The user gives himself the node: the help follows at its next reading.
    t.cameras.refused.clear();
    // Gives an early reading its chance to run. The permission must still be denied, because the
    // clock has not moved.
    drainEvents();
    EXPECT_EQ(c.controls.permission(), CaptureAuthorization::denied) << "read again only after the period";
    t.c.a.advance(MediaControls::permissionPeriod);
    ASSERT_TRUE(processEventsUntil([&] { return c.controls.permission() == CaptureAuthorization::authorized; }));
    EXPECT_TRUE(c.controls.help().showsChooser);

    // Retrying starts the camera, and with its problem gone the help closes by itself.
    runTask(c.controls.retried());
    EXPECT_FALSE(c.controls.helpForCamera());
    EXPECT_TRUE(c.controls.camera().on);
    EXPECT_FALSE(c.controls.camera().showsWarning);
    EXPECT_TRUE(c.controls.enabled());
    const int listings = t.cameras.listings;
    // Long enough for three more readings if the help were still taking them.
    t.c.a.advance(MediaControls::permissionPeriod * 3);
    drainEvents();
    EXPECT_EQ(t.cameras.listings, listings) << "the closed help reads the node no more";
}

TEST(MediaControls, TheHelpClosesWhenItsProblemGoesAndStaysForAnother)
{
    int readings = 0;
    InCall t;
    turnOnSilentMicrophone(t);
    if (HasFatalFailure()) return;
    // This reader replaces the real one: it answers authorized at once and counts its calls, so
    // the test can see when the help reads and when it stops.
    Controls c(t, [&](bool) -> QCoro::Task<CaptureAuthorization> {
        ++readings;
        co_return CaptureAuthorization::authorized;
    });
    runTask(c.controls.pressed(Kind::audio));
    ASSERT_TRUE(c.controls.helpForMicrophone());
    EXPECT_TRUE(t.room->microphoneEnabled()) << "the microphone stays on";
    EXPECT_TRUE(c.controls.help().showsTurnOff);
    // Opening the help makes one reading without the clock being moved.
    ASSERT_TRUE(processEventsUntil([&] { return readings == 1; }));

    // Another problem: the help stays, with the new text.
    t.room->refusingEveryProcessing = true;
    // The track refuses the new level, and that text takes the place of the silent capture's. To
    // the help this is a problem replaced and not a problem solved, so it must not close in
    // between.
    t.capture().setNoiseReduction(MicrophoneNoiseReduction::high);
    ASSERT_EQ(t.capture().microphoneIssue(), CallCapture::noiseReductionFailedText);
    EXPECT_TRUE(c.controls.helpForMicrophone());
    EXPECT_EQ(c.controls.help().issue, CallCapture::noiseReductionFailedText);

    // The problem gone (the microphone switched off elsewhere): the help closes and stops reading.
    t.set(Kind::audio, false);
    EXPECT_FALSE(c.controls.helpForMicrophone());
    // Taken after the help has closed, so any reading the clock brings about below would show as a
    // difference.
    const int read = readings;
    t.c.a.advance(MediaControls::permissionPeriod * 3);
    drainEvents();
    EXPECT_EQ(readings, read) << "no reading while no help shows";

    // Dismissed by the user, the same.
    turnOnSilentMicrophone(t);
    if (HasFatalFailure()) return;
    runTask(c.controls.pressed(Kind::audio));
    ASSERT_TRUE(c.controls.helpForMicrophone());
    // Closing the help by hand leaves the device alone: the silent microphone stays on, and its
    // problem with it.
    c.controls.dismissHelp();
    EXPECT_FALSE(c.controls.helpForMicrophone());
    EXPECT_TRUE(t.room->microphoneEnabled());
}

// The two switches share one state of waiting, so a change of either holds back both, along with
// the restart in the menu.
TEST(MediaControls, BothSwitchesWaitForTheChangeOneOfThemStarted)
{
    InCall t;
    Controls c(t);
    Completion<> gate;
    t.room->microphoneGate = gate;
    // The argument says whether the camera is meant: false is the microphone, true the camera.
    c.controls.press(false);
    ASSERT_TRUE(processEventsUntil([&] { return !t.room->microphoneSwitches.empty(); }));
    EXPECT_FALSE(c.controls.enabled());
    // A second press of either, and the menu's restart, start nothing meanwhile.
    c.controls.press(false);
    // The camera has no gate of its own, so this press would reach the room at once if it were
    // taken.
    c.controls.press(true);
    c.controls.restartMicrophone();
    gate.resolve();
    ASSERT_TRUE(processEventsUntil([&] { return c.controls.enabled(); }));
    EXPECT_EQ(t.room->microphoneSwitches.size(), 1u);
    // Checked after the waiting has ended, so presses that were merely put off until then would be
    // caught as well.
    EXPECT_TRUE(t.room->cameraSwitches.empty());
    EXPECT_TRUE(c.controls.microphone().on);

    // « Couper le micro » from the help of a silent microphone switches it off.
    InCall silent;
    turnOnSilentMicrophone(silent);
    if (HasFatalFailure()) return;
    Controls s(silent);
    runTask(s.controls.pressed(Kind::audio));
    ASSERT_TRUE(s.controls.helpForMicrophone());
    // With the microphone off its problem is gone too, so the help closes and the triangle goes
    // with it.
    runTask(s.controls.turnedOff());
    EXPECT_FALSE(s.controls.helpForMicrophone());
    EXPECT_FALSE(silent.room->microphoneEnabled());
    EXPECT_FALSE(s.controls.microphone().showsWarning);
}

// The two switches as the call room draws them, on the offscreen platform: no warning, a click
// switching the microphone, a click on a refused camera opening its help instead, whose
// « Réessayer » starts the camera once the node lets the user in.
TEST(MediaControls, TheSwitchViewsDriveTheCallAndOpenTheHelp)
{
    QtWarnings warnings;
    InCall t;
    t.cameras.listed = {camera(QStringLiteral("usb-front"))};
    t.cameras.refused = {QStringLiteral("usb-front")};
    // Tried and refused before the window is built, so the camera's triangle is there from the
    // first drawing.
    t.set(Kind::video, true);
    Controls c(t);
    // No device on the machine: the menus offer « Par défaut » alone.
    zelvo::CallDevicePreferences devices(t.c.a.installation.store, t.c.a.installation.clock,
                                         {.audio = [] { return zelvo::SoundServerDevices{}; },
                                          .cameras = [] { return std::vector<zelvo::CameraDevice>{}; }});
    QQmlEngine engine;
    const QmlWindow loaded = loadQmlWindow(engine, R"(
        import QtQuick
        import QtQuick.Controls
        import ZelvoChat
        ApplicationWindow {
            id: window
            required property MediaControls controls
            required property CallDevicePreferences devices
            width: 400
            height: 400
            visible: true
            Row {
                anchors.bottom: parent.bottom
                MediaControlButton { model: window.controls; camera: false; devices: window.devices }
                MediaControlButton { model: window.controls; camera: true; devices: window.devices }
            }
        }
    )",
                                           {{QStringLiteral("controls"), QVariant::fromValue(&c.controls)},
                                            {QStringLiteral("devices"), QVariant::fromValue(&devices)}});
    QQuickWindow* window = loaded.window();
    ASSERT_TRUE(window) << loaded.errors.toStdString();

    ASSERT_TRUE(click(window, QStringLiteral("Activer le micro")));
    // The button is found by its title, so the new title means both that the switch has ended and
    // that the view has followed it.
    ASSERT_TRUE(processEventsUntil([&] { return clickable(window, QStringLiteral("Couper le micro")) != nullptr; }));
    EXPECT_TRUE(t.room->microphoneEnabled());
    // The microphone's menu: its restart while it is on, then the devices under « Par défaut ».
    auto* menu = namedItem(*window, "microphoneButton")->findChild<QObject*>(QStringLiteral("callMicrophoneMenu"));
    ASSERT_TRUE(menu);
    // Opened through the meta-object, as the test knows the menu as a plain QObject and not by its
    // type.
    QMetaObject::invokeMethod(menu, "open");
    // Reads the menu as it is shown, leaving out hidden items. An item without a text, such as a
    // separator, gives an empty entry, which is the second one in the list expected below.
    const auto entries = [&] {
        QStringList shown;
        for (int index = 0; index < menu->property("count").toInt(); ++index) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
            if (item && item->isVisible()) shown << item->property("text").toString();
        }
        return shown;
    };
    // The entries are read again until they match, since the menu may not be filled the moment it
    // opens; a failure prints what was there.
    EXPECT_TRUE(processEventsUntil([&] {
        return entries() == QStringList{QStringLiteral("Relancer le micro"), QString(),
                                        QStringLiteral("Aucun micro détecté"), QStringLiteral("Par défaut")};
    })) << entries().join(u" | ").toStdString();
    QMetaObject::invokeMethod(menu, "close");
    EXPECT_TRUE(drawnOne(*window, QStringLiteral("callDeviceWarning"))) << "the camera's triangle";

    ASSERT_TRUE(click(window, QStringLiteral("Activer la caméra")));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(window, QStringLiteral("Réessayer")) != nullptr; }));
    EXPECT_TRUE(shown(window, CallCapture::cameraRefusedText));
    // The click opened the help and asked the room for nothing.
    EXPECT_TRUE(t.room->cameraSwitches.empty());
    // The clock is not moved after this, so the retry itself must find the node open and cannot
    // rely on the next periodic reading.
    t.cameras.refused.clear();
    ASSERT_TRUE(click(window, QStringLiteral("Réessayer")));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(window, QStringLiteral("Couper la caméra")) != nullptr; }));
    EXPECT_FALSE(c.controls.helpForCamera());
    // The triangle goes with the problem, so no warning may be drawn once the camera runs.
    EXPECT_FALSE(drawnOne(*window, QStringLiteral("callDeviceWarning")));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// The call controls' style, as a host draws it and as a compact host does: the plate's size, the
// title's size, the padding and the fading of a disabled control.
TEST(MediaControls, TheCallControlStyleHasItsTwoSizes)
{
    QtWarnings warnings;
    QQmlEngine engine;
    const QmlWindow loaded = loadQmlWindow(engine, R"(
        import QtQuick
        import QtQuick.Controls
        import ZelvoChat
        ApplicationWindow {
            width: 200
            height: 100
            visible: true
            Row {
                CallIconButtonStyle { objectName: "regular"; text: "Couper le micro" }
                CallIconButtonStyle { objectName: "compact"; text: "Couper le micro"; compact: true }
                CallIconButtonStyle { objectName: "disabled"; text: "Couper le micro"; enabled: false }
            }
        }
    )",
                                           {});
    QQuickWindow* window = loaded.window();
    ASSERT_TRUE(window) << loaded.errors.toStdString();
    struct Case {
        const char* name;
        double height;
        double minimumWidth;
        double padding;
        int fontSize;
        double opacity;
    };
    // The disabled control has the regular measures and differs in its fading alone, so disabling
    // a control must not move the ones beside it.
    const std::vector<Case> cases = {
        {"regular", 30, 36, 9, 14, 1},
        {"compact", 28, 28, 0, 13, 1},
        {"disabled", 30, 36, 9, 14, 0.48},
    };
    for (const Case& c : cases) {
        // The names of the cases are the object names given in the window above, so one string
        // finds the control and labels a failure.
        QQuickItem* button = namedItem(*window, c.name);
        ASSERT_TRUE(button) << c.name;
        EXPECT_EQ(button->height(), c.height) << c.name;
        // The height is exact but the width is a lower bound, so what the button shows may make it
        // wider and must not make it narrower.
        EXPECT_GE(button->width(), c.minimumWidth) << c.name;
        EXPECT_EQ(button->property("leftPadding").toDouble(), c.padding) << c.name;
        EXPECT_EQ(button->property("rightPadding").toDouble(), c.padding) << c.name;
        EXPECT_EQ(button->property("font").value<QFont>().pixelSize(), c.fontSize) << c.name;
        // 0.48 has no exact binary form, so the comparison allows for rounding in the last digits.
        EXPECT_DOUBLE_EQ(button->opacity(), c.opacity) << c.name;
    }
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}
