/*
 * Drives a VoiceRecorder, and the microphone button over it, through a fake capture device and a
 * hand-moved clock, so that press lengths, audio length and loudness are plain numbers set by the
 * test. A press asks the device for access and then opens a recording; the clock moves while the
 * press is held, and the release decides between hands-free recording, a pause and a send. Grants
 * and meter readings arrive through the event loop, so a test has to let events run before it
 * checks their effect. The last test puts a transcriber beside the recorder and watches its
 * warm-up.
 */
#include "ZelvoChat/Composer/VoiceRecorder.h"

#include "ZelvoChat/Composer/VoiceMicrophone.h"

#include "ParlumeCore/Async/Completion.h"
#include "ZelvoChat/Voice/VoiceTranscriber.h"
#include "support/MessagingErrorExpectations.h"
#include "support/ScriptedSpeech.h"
#include "support/TaskRunner.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace std::chrono_literals;
using zelvo::VoiceRecorder;

// A microphone the test speaks for: it grants at once or when told, and its recording holds the
// seconds and the power the test sets.
struct FakeCapture : zelvo::AudioCapture {
    // Takes its readings from the FakeCapture by reference, so a test can change the seconds, the
    // power or the full flag in the middle of a take. The FakeCapture therefore has to outlive the
    // recordings it opens.
    struct Recording : zelvo::AudioRecording {
        explicit Recording(FakeCapture& capture, QString path) : capture(capture), path(std::move(path)) {}
        bool record(double seconds) override
        {
            // The requests stay in order, which lets a test see whether a resumed take asked the
            // device again and for how many seconds.
            capture.requests.push_back(seconds);
            capturing = true;
            return true;
        }
        void pause() override { capturing = false; }
        // Writes fixed bytes to the take's path, the same ones the draft's data is compared with,
        // so a draft with those bytes shows that the recording was stopped before the file was
        // read.
        void stop() override
        {
            capturing = false;
            QFile out(path);
            if (out.open(QIODevice::WriteOnly)) out.write("aac audio");
        }
        double currentTime() const override { return capture.seconds; }
        // A full capture reads as stopped although pause() was not called, the way a device ends
        // by itself when its time is used up.
        bool isRecording() const override { return capturing && !capture.full; }
        double averagePower() const override { return capture.power; }
        FakeCapture& capture;
        QString path;
        bool capturing = false;
    };

    // The refusal is looked at after the wait, so a test that sets both `pending` and `refused`
    // gets a refusal that arrives late.
    QCoro::Task<void> authorize() override
    {
        if (pending) {
            co_await *pending;
        }
        if (refused) throw zelvo::MicrophoneRefused();
    }
    std::unique_ptr<zelvo::AudioRecording> open(const QString& path) override
    {
        return std::make_unique<Recording>(*this, path);
    }

    // Has to be filled before the press: authorize() waits on it if it holds a completion and
    // otherwise goes straight on to the refusal check.
    std::optional<parlume::Completion<>> pending;
    bool refused = false;
    double seconds = 0;
    double power = -30;
    bool full = false;
    std::vector<double> requests;
};

// The recorder is built on the capture and the clock, so it is declared after them and destroyed
// before them.
struct Recorder {
    parlume::ManualClock clock;
    FakeCapture capture;
    VoiceRecorder recorder{capture, clock};

    // The meter's sleep, cancelled with the take, ends on the clock before the clock goes.
    ~Recorder()
    {
        recorder.reset();
        parlume::testing::drainEvents();
    }

    // A press held for `held`, released without a slide; the device answers at once, or (not
    // `answered`) only after the release.
    void hold(std::chrono::milliseconds held, bool answered = true)
    {
        recorder.press();
        // Waiting for the grant runs events but leaves the manual clock alone, so the press lasts
        // exactly `held` whatever the wait took in real time.
        if (answered) settle();
        clock.advance(held);
        recorder.release(0, 0);
    }
    // A press, once the device it opens has answered.
    void press()
    {
        recorder.press();
        settle();
    }
    // A refusal ends the preparing state too, so a settled recorder is not necessarily an active
    // one; tests check active() on their own.
    void settle()
    {
        EXPECT_TRUE(parlume::testing::processEventsUntil([&] { return !recorder.preparing(); }));
    }
};

TEST(VoiceRecorderTest, ATapRecordsHandsFreeAndAHeldPressHoldsOnRelease)
{
    struct Case {
        std::chrono::milliseconds held;
        bool handsFree;
    };
    // The cases sit on both sides of the tap limit: released after 250 ms the press is still a tap
    // and recording goes on hands-free, after 260 ms it is a hold and the take is paused. The take
    // stays active in both.
    for (const Case& c : {Case{250ms, true}, Case{260ms, false}}) {
        SCOPED_TRACE(c.held.count());
        Recorder r;
        r.hold(c.held);
        EXPECT_TRUE(r.recorder.active());
        EXPECT_EQ(r.recorder.handsFree(), c.handsFree);
        EXPECT_EQ(r.recorder.recording(), c.handsFree);
        ASSERT_TRUE(r.recorder.path());
        // The mask keeps the read bits of the group and of others, and both must be clear, so the
        // audio on disk is not readable by other accounts through them.
        EXPECT_EQ(QFile(*r.recorder.path()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    }
    // During hands-free recording a new press holds at once; its release changes nothing more.
    Recorder r;
    r.hold(100ms);
    ASSERT_TRUE(r.recorder.recording());
    r.recorder.press();
    EXPECT_FALSE(r.recorder.recording());
    EXPECT_FALSE(r.recorder.handsFree());
    // By its length alone, 100 ms, this press would be a tap and would start hands-free recording;
    // since it began by pausing a take, its release must leave the pause in place.
    r.clock.advance(100ms);
    r.recorder.release(0, 0);
    EXPECT_FALSE(r.recorder.recording());
    EXPECT_TRUE(r.recorder.active());
}

TEST(VoiceRecorderTest, AReleaseBeforeTheMicrophoneAnswers)
{
    // The release comes while the grant is still open, so the recorder has to remember how the
    // press ended: after 100 ms the late answer starts a hands-free recording, after 300 ms it
    // leaves a paused take. Neither has audio, as the fake's seconds are still 0.
    for (const bool tap : {true, false}) {
        SCOPED_TRACE(tap);
        Recorder r;
        r.capture.pending.emplace();
        r.hold(tap ? 100ms : 300ms, false);
        EXPECT_FALSE(r.recorder.active());
        EXPECT_TRUE(r.recorder.preparing());
        r.capture.pending->resolve();
        r.settle();
        EXPECT_TRUE(r.recorder.active());
        EXPECT_EQ(r.recorder.recording(), tap);
        EXPECT_FALSE(r.recorder.hasAudio());
    }
    // A refused microphone: the text for the user, and the recorder idle again.
    Recorder r;
    r.capture.refused = true;
    QString failure;
    QObject::connect(&r.recorder, &VoiceRecorder::failed, [&](const QString& text) { failure = text; });
    r.hold(100ms);
    EXPECT_EQ(failure, QStringLiteral("Autorise le micro pour enregistrer un message vocal."));
    EXPECT_FALSE(r.recorder.active());
    EXPECT_FALSE(r.recorder.preparing());
    // A reset while the grant is asked for reports nothing.
    Recorder waiting;
    waiting.capture.pending.emplace();
    waiting.capture.refused = true;
    failure.clear();
    QObject::connect(&waiting.recorder, &VoiceRecorder::failed, [&](const QString& text) { failure = text; });
    waiting.recorder.press();
    waiting.recorder.reset();
    // The resolved grant makes authorize() throw for a take that was already given up. Running the
    // events gives that exception its chance to be reported; without this the empty text would
    // prove nothing.
    waiting.capture.pending->resolve();
    parlume::testing::drainEvents();
    EXPECT_TRUE(failure.isEmpty());
    EXPECT_FALSE(waiting.recorder.active());
}

TEST(VoiceRecorderTest, TheTakeIsLimitedToThreeHundredSeconds)
{
    Recorder r;
    r.hold(300ms);
    ASSERT_TRUE(r.recorder.paused());
    // Leaves 0.05 s of the 300, yet the second request is for 0.1 s: the remaining time is raised
    // to a minimum before the device is asked.
    r.capture.seconds = 299.95;
    r.recorder.press();
    ASSERT_EQ(r.capture.requests.size(), 2u);
    EXPECT_DOUBLE_EQ(r.capture.requests[0], 300);
    EXPECT_DOUBLE_EQ(r.capture.requests[1], 0.1);
    // The recording stops by itself at the limit.
    r.capture.seconds = 300;
    // The device now reads as stopped, but the recorder notices it when its meter next wakes,
    // hence the clock step and the events run before the checks.
    r.capture.full = true;
    r.clock.advance(100ms);
    parlume::testing::drainEvents();
    EXPECT_FALSE(r.recorder.recording());
    EXPECT_FALSE(r.recorder.handsFree());
    EXPECT_TRUE(r.recorder.reachedLimit());
    r.clock.advance(300ms);
    r.recorder.release(0, 0);
    // At the limit a further press must not reach the device, so the count of requests stays at 2.
    r.recorder.press();
    EXPECT_EQ(r.capture.requests.size(), 2u);
    // Copied before the draft is made, because making it ends the take and removes the file; the
    // path is needed afterwards to see that the file is gone.
    const QString path = *r.recorder.path();
    const zelvo::DraftAttachment draft = r.recorder.makeVoiceDraft();
    EXPECT_EQ(draft.name, QStringLiteral("Message vocal.m4a"));
    EXPECT_EQ(draft.kind, parlume::MessageFile::Kind::voice);
    EXPECT_EQ(draft.data.toByteArray(), QByteArray("aac audio"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(r.recorder.active() || r.recorder.recording() || r.recorder.hasAudio() || r.recorder.handsFree());
}

TEST(VoiceRecorderTest, LevelsKeepTheLastThirtySixAndAPauseShowsAsAGap)
{
    // The values fit ten to the power of power / 30: -30 gives 0.1 and -60 gives 0.01. A power
    // above 0 is capped at 1, and a reading that is not a number counts as silence.
    EXPECT_DOUBLE_EQ(VoiceRecorder::level(0), 1);
    EXPECT_NEAR(VoiceRecorder::level(-30), 0.1, 1e-12);
    EXPECT_NEAR(VoiceRecorder::level(-60), 0.01, 1e-12);
    EXPECT_DOUBLE_EQ(VoiceRecorder::level(5), 1);
    EXPECT_DOUBLE_EQ(VoiceRecorder::level(std::nan("")), 0);

    Recorder r;
    r.press();
    // The seconds are set before the clock moves, so the meter reads the new value when it wakes,
    // and events run in each round so that no wake-up is merged with the next. Fifty rounds of 0.1
    // s make 5 s elapsed, while 36 samples are kept.
    for (int i = 1; i <= 50; ++i) {
        r.capture.seconds = 0.1 * i;
        r.clock.advance(100ms);
        parlume::testing::drainEvents();
    }
    parlume::testing::drainEvents();
    const auto& levels = *r.recorder.levels();
    EXPECT_EQ(levels.samples().size(), 36);
    EXPECT_NEAR(levels.samples().back(), 0.1, 1e-12);
    EXPECT_NEAR(levels.elapsed(), 5.0, 1e-9);
    EXPECT_EQ(levels.elapsedText(), QStringLiteral("0:05"));
    EXPECT_TRUE(r.recorder.hasAudio());
    // The release comes after 5 s and so pauses the take. The pause leaves a 0 as the last sample,
    // which is the gap, and the count stays at 36.
    r.recorder.release(0, 0);
    EXPECT_EQ(levels.samples().size(), 36);
    EXPECT_EQ(levels.samples().back(), 0);
}

TEST(VoiceRecorderTest, ASlideUpSendsOnlyWhenFarAndSteepEnough)
{
    struct Case {
        std::chrono::milliseconds held;
        double x, y;
        bool sends;
    };
    // Up is negative y. 62 is far enough and 61 is not; 64 up with 50 aside is far enough but too
    // slanted, while 80 up with 40 aside passes. The last case goes 100 up but was held for just
    // 200 ms, which is a tap.
    const std::vector<Case> cases{
        {300ms, 0, -62, true},  {300ms, 0, -61, false},  {300ms, 50, -64, false},
        {300ms, 40, -80, true}, {200ms, 0, -100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        Recorder r;
        r.press();
        // Every case gets the same 0.1 s of audio, so the hold time and the slide are what tells
        // them apart.
        r.capture.seconds = 0.1;
        r.clock.advance(c.held);
        parlume::testing::drainEvents();
        EXPECT_EQ(r.recorder.shouldSendOnRelease(c.x, c.y), c.sends);
    }
    // A take begun without audio has nothing to send.
    Recorder r;
    r.press();
    // The failed draft must not end the take: it stays active, so the user can go on recording.
    expectMessagingError(parlume::MessagingError::Case::invalidFile, [&] { r.recorder.makeVoiceDraft(); });
    EXPECT_TRUE(r.recorder.active());
    // A reset while idle changes nothing.
    Recorder idle;
    idle.recorder.reset();
    EXPECT_FALSE(idle.recorder.active());
}

// The microphone button over its recorder: a tap goes hands-free and the next one pauses, a hold
// pauses on release, a slide up far and steep enough shows the arrow and sends, Space works like
// the pointer with its repeats ignored, a lost focus ends a Space press as cancelled, and a
// disabled button does nothing.
TEST(VoiceRecorderTest, TheMicrophoneButtonTurnsPressesAndKeysIntoTheRecordersPresses)
{
    using zelvo::VoiceMicrophone;
    using Key = VoiceMicrophone::KeyPhase;
    const QString mic = QStringLiteral("qrc:/zelvochat/icons/mic-fill.svg");
    const QString pause = QStringLiteral("qrc:/zelvochat/icons/pause-fill.svg");
    const QString up = QStringLiteral("qrc:/zelvochat/icons/arrow-up.svg");
    // The button holds a pointer to the recorder, so it is declared second and destroyed first.
    // Sending is offered here because the arrow and the send depend on it, as the case without it
    // shows.
    struct Setup {
        Recorder r;
        VoiceMicrophone button;
        Setup()
        {
            button.setRecorder(&r.recorder);
            button.setCanSend(true);
        }
        // The recorder's device answered and audio came in while `held` passed.
        void pass(std::chrono::milliseconds held)
        {
            r.settle();
            r.capture.seconds += 0.1;
            r.clock.advance(held);
            parlume::testing::drainEvents();
        }
    };

    {
        SCOPED_TRACE("tap, then tap again");
        Setup s;
        s.button.pointerPressed();
        s.pass(100ms);
        // The answer tells the caller whether to send the message; a tap does not.
        EXPECT_FALSE(s.button.pointerReleased(0, 0));
        EXPECT_TRUE(s.r.recorder.recording() && s.r.recorder.handsFree());
        EXPECT_EQ(s.button.icon(), pause);
        EXPECT_TRUE(s.button.alert());
        EXPECT_EQ(s.button.accessibleName(), QStringLiteral("Mettre l’enregistrement en pause"));
        // No clock time passes between this press and its release, so the pause comes from the
        // press itself and not from a long hold.
        s.button.pointerPressed();
        EXPECT_FALSE(s.button.pointerReleased(0, 0));
        EXPECT_FALSE(s.r.recorder.recording());
        EXPECT_EQ(s.button.icon(), mic);
        EXPECT_FALSE(s.button.alert());
        EXPECT_EQ(s.button.accessibleName(), QStringLiteral("Enregistrer un vocal"));
    }
    const struct {
        const char* name;
        double x, y;
        bool sends;
    } slides[] = {
        {"held, no slide", 0, 0, false},
        {"62 straight up", 0, -62, true},
        {"70 up and 60 aside", 60, -70, false},
    };
    for (const auto& slide : slides) {
        SCOPED_TRACE(slide.name);
        Setup s;
        s.button.pointerPressed();
        s.pass(300ms);
        // The arrow and the accent have to show during the slide, before the release, so that the
        // user sees what letting go will do. The third slide is past the distance, but 70 up
        // against 60 aside is not steep enough.
        s.button.pointerMoved(slide.x, slide.y);
        EXPECT_EQ(s.button.icon(), slide.sends ? up : mic);
        EXPECT_EQ(s.button.accent(), slide.sends);
        EXPECT_EQ(s.button.pointerReleased(slide.x, slide.y), slide.sends);
        EXPECT_FALSE(s.button.pointerTracking());
        if (!slide.sends) EXPECT_FALSE(s.r.recorder.recording() || s.r.recorder.handsFree());
    }
    {
        SCOPED_TRACE("no send offered");
        Setup s;
        s.button.setCanSend(false);
        s.button.pointerPressed();
        s.pass(300ms);
        // Held for 300 ms and slid 100 straight up, this would send if sending were offered.
        s.button.pointerMoved(0, -100);
        EXPECT_EQ(s.button.icon(), mic);
        EXPECT_FALSE(s.button.pointerReleased(0, -100));
    }
    {
        SCOPED_TRACE("Space held, repeated, released; a pointer press meanwhile ignored");
        Setup s;
        EXPECT_TRUE(s.button.spaceKey(Key::down));
        s.pass(100ms);
        // Repeats are answered as handled, so they go no further, but they neither restart nor end
        // the press. The recording runs on for 400 ms in total, and the key's release then counts
        // as a hold.
        EXPECT_TRUE(s.button.spaceKey(Key::repeat));
        EXPECT_TRUE(s.button.spaceKey(Key::down));
        s.button.pointerPressed();
        EXPECT_FALSE(s.button.pointerTracking());
        s.pass(300ms);
        EXPECT_TRUE(s.r.recorder.recording());
        EXPECT_TRUE(s.button.spaceKey(Key::up));
        EXPECT_FALSE(s.r.recorder.recording() || s.r.recorder.handsFree());
        // Space while the pointer holds is not handled.
        s.button.pointerPressed();
        EXPECT_FALSE(s.button.spaceKey(Key::down));
    }
    {
        SCOPED_TRACE("focus lost while Space is held");
        Setup s;
        s.button.spaceKey(Key::down);
        // 50 ms is tap length, so a normal release would go on hands-free. The cancelled press
        // pauses instead, which is what tells the two endings apart.
        s.pass(50ms);
        s.button.focusLost();
        EXPECT_FALSE(s.button.keyboardTracking());
        EXPECT_FALSE(s.r.recorder.recording() || s.r.recorder.handsFree());
    }
    {
        SCOPED_TRACE("Return toggles hands-free; the button going ends a press as cancelled");
        Setup s;
        EXPECT_TRUE(s.button.returnKey());
        s.pass(10ms);
        EXPECT_TRUE(s.r.recorder.recording() && s.r.recorder.handsFree());
        // Return has no release to wait for: each press of it switches at once, the first on and
        // the second off.
        EXPECT_TRUE(s.button.returnKey());
        EXPECT_FALSE(s.r.recorder.recording());
        s.button.pointerPressed();
        s.pass(50ms);
        s.button.disappeared();
        EXPECT_FALSE(s.r.recorder.recording() || s.r.recorder.handsFree());
    }
    {
        SCOPED_TRACE("disabled");
        Setup s;
        s.button.setEnabled(false);
        s.button.pointerPressed();
        // The two keys differ on a disabled button: Space is left unhandled, while Return is still
        // answered as handled although it starts nothing.
        EXPECT_FALSE(s.button.spaceKey(Key::down));
        EXPECT_TRUE(s.button.returnKey());
        EXPECT_FALSE(s.r.recorder.active() || s.r.recorder.preparing());
    }
}

} // namespace

// A take that opens starts the transcriber's warm-up beside it, so the message can be transcribed
// once sent; the warm-up does nothing where the newer analyzer is not offered or automatic
// transcription is off.
TEST(VoiceRecorderTest, OpeningATakeWarmsTheTranscriberUp)
{
    struct Case {
        const char* name;
        bool analyzer;
        bool automatic;
        bool warmed;
    };
    const Case cases[] = {
        {"offered, on", true, true, true},
        {"not offered", false, true, false},
        {"transcription off", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        parlume::SettingsStore settings(folder.filePath(QStringLiteral("settings.json")));
        settings.setValue(zelvo::VoiceTranscriber::settingKey, c.automatic);
        parlume::testing::ScriptedRecognition recognition;
        recognition.analyzer = c.analyzer;
        Recorder r;
        zelvo::VoiceTranscriber transcriber(
            {.recognition = &recognition, .clock = &r.clock, .settings = &settings, .currentDate = [] {
                 return QDateTime::currentDateTimeUtc();
             }});
        r.recorder.setTranscriber(&transcriber);
        EXPECT_FALSE(transcriber.warmedAssets());
        r.press();
        ASSERT_TRUE(r.recorder.active());
        // Where no warm-up is expected this condition holds at once and the wait ends immediately.
        // The events run afterwards and the second check catch a warm-up that starts late.
        EXPECT_TRUE(parlume::testing::processEventsUntil([&] { return transcriber.warmedAssets() == c.warmed; }));
        parlume::testing::drainEvents();
        EXPECT_EQ(transcriber.warmedAssets(), c.warmed);
    }
}
