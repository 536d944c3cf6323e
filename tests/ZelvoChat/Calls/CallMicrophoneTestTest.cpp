// The call model's microphone level test, over call audio routes of the test's own engine and on
// the manual clock: outside a call it opens the microphone itself, its buffers through the call's
// processor; in a call it meters the call's microphone; while a call is being set up, or once
// something is wrong, it answers with the French text the preferences show.

#include <gtest/gtest.h>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Calls/CallAudioRoutes.h"
#include "ZelvoChat/Calls/CallAudioSelection.h"
#include "ZelvoChat/Calls/CallMicrophoneTest.h"
#include "ZelvoChat/Calls/MicrophoneNoiseProcessor.h"
#include "support/CallPeople.h"
#include "support/RecordingAudioEngine.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::CallAudioRoutes;
using zelvo::CallMicrophoneTest;
using zelvo::MediaTrackPublication;

namespace {

using namespace std::chrono_literals;

// Alice, her audio on the test's engine, Bob to call.
struct Tested {
    RecordingEngine engine;
    CallAudioRoutes routes{engine};
    CallPeople c{&InProcessMediaRoomClient::shared(), nullptr, &routes};
    zelvo::VideoCallModel& a = c.a.model;
    std::vector<float> levels;
    std::optional<std::optional<QString>> answer;
    CancellationSource caller;

    Tested() { InProcessMediaRoomClient::shared().setCarriesSound(true); }
    ~Tested()
    {
        InProcessMediaRoomClient::shared().setCarriesSound(false);
        InProcessMediaRoomClient::shared().setRefusesMicrophone(false);
    }

    CallMicrophoneTest& test() { return a.capture().microphoneTest(); }
    ManualClock& clock() { return c.a.installation.clock; }

    // Starts a test whose answer lands in `answer`; returns once it waits on the clock or answered.
    void start()
    {
        parlume::detach([](Tested* t) -> QCoro::Task<void> {
            auto measuring =
                t->test().startMicrophoneTest([t](float level) { t->levels.push_back(level); }, t->caller.token());
            t->answer = co_await std::move(measuring);
        }(this));
        EXPECT_TRUE(processEventsUntil([&] { return answer || clock().pendingSleepers() > sleepersBefore; }));
    }
    // One buffer whose peak is `peak` reaches the installed capture hook, as the media layer hands
    // it over.
    void feed(float peak)
    {
        const std::shared_ptr<zelvo::MicrophoneCaptureHook> hook =
            InProcessMediaRoomClient::shared().captureHooks()->current();
        ASSERT_EQ(hook.get(), &a.capture().microphoneNoise()) << "Alice's processor is the installed hook";
        float samples[2] = {peak * zelvo::captureFullScale, -peak * zelvo::captureFullScale / 2};
        float* channels[1] = {samples};
        hook->processCapture({.channels = 1, .frames = 2, .samples = channels});
    }
    // Moves the clock by one report's interval and lets the test report.
    void tick()
    {
        const std::size_t reported = levels.size();
        clock().advance(CallMicrophoneTest::reportInterval);
        processEventsUntil([&] { return answer || levels.size() > reported; });
    }
    void join()
    {
        c.place();
        c.join();
        ASSERT_TRUE(a.context().room);
        drainEvents();
    }
    std::size_t sleepersBefore = 0;
};

} // namespace

TEST(CallMicrophoneTest, EachSituationAnswersItsOwnTextAndLeavesNoTestBehind)
{
    // What comes before the test: a call ringing (no room yet), a call joined with its microphone
    // off, the user's refusal, no microphone on the machine, a stored microphone the engine cannot
    // restart on, a recording that does not start.
    struct Case {
        const char* name;
        std::function<void(Tested&)> before;
        std::optional<QString> answer;
        bool recordingStopped;
    };
    const Case cases[] = {
        {"a call that rings", [](Tested& t) { t.c.place(); }, CallMicrophoneTest::callStartingText, false},
        {"a call whose microphone is off",
         [](Tested& t) {
             t.join();
             runTask(t.a.capture().setCapture(MediaTrackPublication::Kind::audio, false));
         },
         CallMicrophoneTest::microphoneOffText, false},
        {"the microphone refused", [](Tested&) { InProcessMediaRoomClient::shared().setRefusesMicrophone(true); },
         zelvo::CallCapture::microphoneRefusedText, false},
        {"no microphone at all", [](Tested& t) { t.engine.listed.inputs.clear(); },
         zelvo::CallAudioSelection::unusableText, false},
        {"the stored microphone leaves the engine stopped",
         [](Tested& t) {
             t.c.a.installation.store.setValue(QStringLiteral("call.microphone"), QStringLiteral("mic-b"));
             t.engine.failsRestart = true;
         },
         zelvo::CallAudioSelection::unusableText, false},
        {"the recording does not start", [](Tested& t) { t.engine.failsRecording = true; },
         CallMicrophoneTest::notStartedText, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Tested t;
        test.before(t);
        if (::testing::Test::HasFatalFailure()) return;
        t.start();
        ASSERT_TRUE(processEventsUntil([&] { return t.answer.has_value(); }));
        EXPECT_EQ(*t.answer, test.answer);
        EXPECT_FALSE(t.test().running()) << "a new test can start at once";
        EXPECT_TRUE(t.levels.empty());
        const std::lock_guard hold(t.engine.lock);
        EXPECT_EQ(t.engine.stops > 0, test.recordingStopped);
    }
}

TEST(CallMicrophoneTest, OutsideACallTheChosenMicrophoneIsMeteredForTwelveSecondsThroughTheCallsProcessor)
{
    // The noise reduction's level decides whether the recording asks for the engine's suppression.
    struct Case {
        zelvo::MicrophoneNoiseReduction level;
        bool suppression;
    };
    for (const Case test :
         {Case{zelvo::MicrophoneNoiseReduction::low, false}, Case{zelvo::MicrophoneNoiseReduction::high, true}}) {
        SCOPED_TRACE(int(test.level));
        Tested t;
        t.a.capture().setNoiseReduction(test.level);
        t.start();
        ASSERT_FALSE(t.answer) << t.answer->value_or(QString()).toStdString();
        ASSERT_TRUE(t.test().running());
        EXPECT_TRUE(t.test().running()->localCapture);
        {
            const std::lock_guard hold(t.engine.lock);
            EXPECT_EQ(t.engine.recordings, 1);
            ASSERT_TRUE(t.engine.recordedWith);
            EXPECT_EQ(t.engine.recordedWith->noiseSuppression, test.suppression);
            EXPECT_TRUE(t.engine.recordedWith->echoCancellation);
            EXPECT_EQ(t.engine.recordingHooks, InProcessMediaRoomClient::shared().captureHooks());
        }
        // A second test meanwhile is refused and leaves this one alone.
        EXPECT_EQ(runTask(t.test().startMicrophoneTest({})), CallMicrophoneTest::alreadyRunningText);
        ASSERT_TRUE(t.test().running());

        // Each report gives the highest peak since the last one, then starts again from nothing.
        t.feed(0.5f);
        t.feed(0.25f);
        t.tick();
        t.tick();
        ASSERT_EQ(t.levels.size(), 2u);
        EXPECT_FLOAT_EQ(t.levels[0], 0.5f);
        EXPECT_EQ(t.levels[1], 0.0f);

        for (int step = 0; step < 200 && !t.answer; ++step)
            t.tick();
        ASSERT_TRUE(t.answer);
        EXPECT_EQ(*t.answer, std::nullopt);
        EXPECT_EQ(t.levels.size(), std::size_t(CallMicrophoneTest::length / CallMicrophoneTest::reportInterval));
        EXPECT_FALSE(t.test().running());
        EXPECT_EQ(InProcessMediaRoomClient::shared().captureHooks()->current(), nullptr)
            << "the processor leaves the capture hook it took";
        ASSERT_TRUE(processEventsUntil([&] {
            const std::lock_guard hold(t.engine.lock);
            return t.engine.stops > 0;
        }));
    }
}

TEST(CallMicrophoneTest, AStopEndsOnlyTheTestItNamesAndAnInCallTestEndsWithItsMicrophone)
{
    Tested t;
    t.start();
    ASSERT_TRUE(t.test().running());
    const QUuid id = t.test().running()->id;
    runTask(t.test().stopMicrophoneTest(QUuid::createUuid()));
    EXPECT_TRUE(t.test().running()) << "a stale id changes nothing";
    runTask(t.test().stopMicrophoneTest());
    EXPECT_FALSE(t.test().running());
    t.tick();
    ASSERT_TRUE(processEventsUntil([&] { return t.answer.has_value(); }));
    EXPECT_EQ(*t.answer, std::nullopt);
    EXPECT_NE(id, QUuid());

    // In a call: the call's own microphone, no recording of the test's; muting it ends the test
    // right after the next report.
    Tested call;
    call.join();
    ASSERT_FALSE(HasFatalFailure());
    call.sleepersBefore = call.clock().pendingSleepers();
    call.start();
    ASSERT_TRUE(call.test().running());
    EXPECT_FALSE(call.test().running()->localCapture);
    call.feed(0.75f);
    call.tick();
    ASSERT_EQ(call.levels.size(), 1u);
    EXPECT_FLOAT_EQ(call.levels[0], 0.75f);
    runTask(call.a.capture().setCapture(MediaTrackPublication::Kind::audio, false));
    call.tick();
    ASSERT_TRUE(processEventsUntil([&] { return call.answer.has_value(); }));
    EXPECT_EQ(*call.answer, std::nullopt);
    EXPECT_FALSE(call.test().running());
    EXPECT_EQ(InProcessMediaRoomClient::shared().captureHooks()->current().get(), &call.a.capture().microphoneNoise())
        << "the call keeps its processor";
    const std::lock_guard hold(call.engine.lock);
    EXPECT_EQ(call.engine.recordings, 0);
}

TEST(CallMicrophoneTest, JoiningACallEndsATestThatOpenedTheMicrophone)
{
    Tested t;
    t.start();
    ASSERT_TRUE(t.test().running());
    t.join();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(t.test().running());
    const std::lock_guard hold(t.engine.lock);
    EXPECT_GT(t.engine.stops, 0);
}
