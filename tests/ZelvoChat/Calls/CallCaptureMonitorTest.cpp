// The capture monitor of a call between two devices of this process, over call audio routes of
// the test's own engine and on the manual clock: the buffers the microphone's processor counts
// are fed by the test, so that a microphone falls silent, comes back or is muted exactly when a
// case says. And the one check, per room, that remote sound plays once it is subscribed.

#include <gtest/gtest.h>

#include <semaphore>

#include "ZelvoChat/Calls/CallAudioRoutes.h"
#include "ZelvoChat/Calls/CallCaptureMonitor.h"
#include "ZelvoChat/Calls/CallMicrophoneRestartModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "support/CallPeople.h"
#include "support/RecordingAudioEngine.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::CallAudioEngine;
using zelvo::CallAudioRoutes;
using zelvo::CallCaptureMonitor;
using zelvo::MediaTrackPublication;

namespace {

using namespace std::chrono_literals;

const QString otherText = QStringLiteral("Le micro est indisponible.");

// Alice in a call with Bob, her audio on the test's engine.
struct Monitored {
    RecordingEngine engine;
    CallAudioRoutes routes{engine};
    CallPeople c{&InProcessMediaRoomClient::shared(), nullptr, &routes};
    zelvo::VideoCallModel& a = c.a.model;

    Monitored() { InProcessMediaRoomClient::shared().setCarriesSound(true); }
    ~Monitored() { InProcessMediaRoomClient::shared().setCarriesSound(false); }

    CallCaptureMonitor& monitor() { return a.capture().monitor(); }
    ManualClock& clock() { return c.a.installation.clock; }

    void join()
    {
        c.place();
        c.join();
        ASSERT_TRUE(a.context().room);
        // The routes' selection at the join has run; the first check (the baseline) comes next.
        drainEvents();
    }
    // Moves the clock by tenths of a second; after each, lets every task woken run until it
    // waits on the clock again (a restart's answer from the routes' worker, a heartbeat's
    // request), so that the next tenth finds each asleep. The first second of a call ends a
    // sleeper for good (the playback check), so it is only drained.
    void tick(std::chrono::milliseconds by, bool settling = true)
    {
        for (auto step = 0ms; step < by; step += 100ms) {
            const std::size_t asleep = clock().pendingSleepers();
            clock().advance(100ms);
            drainEvents();
            if (settling) processEventsUntil([&] { return clock().pendingSleepers() >= asleep; });
            drainEvents();
        }
    }
    // The restart's grace on the clock, and on until the restart has judged: the routes answer
    // from their own thread, and on a loaded machine the grace may begin after the clock moved.
    void tickThroughGrace()
    {
        tick(CallCaptureMonitor::restartGrace);
        for (int step = 0; step < 50 && monitor().repairing(); ++step)
            tick(100ms);
    }
    // One buffer reaches Alice's processor, as the media layer hands it over.
    void feed()
    {
        const std::shared_ptr<zelvo::MicrophoneCaptureHook> hook =
            InProcessMediaRoomClient::shared().captureHooks()->current();
        ASSERT_EQ(hook.get(), &a.capture().microphoneNoise()) << "Alice's processor is the installed hook";
        float samples[4] = {1000, -1000, 1000, -1000};
        float* channels[1] = {samples};
        hook->processCapture({.channels = 1, .frames = 4, .samples = channels});
    }
    // The engine restarts asked since the join: each begins with both directions off.
    long restarts()
    {
        const std::lock_guard hold(engine.lock);
        return std::ranges::count(engine.settings, CallAudioEngine::Availability{.input = false, .output = false});
    }
    void setIssue(const QString& text)
    {
        // The model's own texts are set by its parts; a stand-in for another part's.
        const_cast<std::optional<QString>&>(a.capture().microphoneIssue()) = text;
    }
};

} // namespace

TEST(CallCaptureMonitor, ASilentMicrophoneIsRestartedAtTheThirdCheckAndReportedWhenThatDoesNotHelp)
{
    // Each step is one second and one check: '.' nothing arrives, 'f' a buffer arrives first,
    // 'g' a buffer arrives now (inside a restart's grace, right after check three), 'm' the
    // microphone is switched off first, 'o' another microphone text shows first.
    struct Case {
        const char* name;
        const char* script;
        bool refused;
        long restarts;
        std::optional<QString> textAfterThird;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {"a muted microphone is never silent", "m.........", false, 0, std::nullopt, std::nullopt},
        {"one or two silent seconds do nothing", ".f..f..ff", false, 0, std::nullopt, std::nullopt},
        {"silence: a restart at the third check, the text once it brought nothing", "........", false, 1, std::nullopt,
         CallCaptureMonitor::stalledText},
        {"a restart the routes refuse says so at once", "...", true, 1, CallCaptureMonitor::stalledText,
         CallCaptureMonitor::stalledText},
        {"buffers back within the restart's grace: nothing shows", "...g.f.f", false, 1, std::nullopt, std::nullopt},
        {"buffers back after the text take it away", "....f.f", false, 1, std::nullopt, std::nullopt},
        {"another text shown after the restart stays through the sixth check and the buffers' return", "....o..f.",
         false, 1, std::nullopt, otherText},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Monitored m;
        m.join();
        if (::testing::Test::HasFatalFailure()) return;
        m.engine.failsRestart = test.refused;
        // The first check takes the baseline.
        m.tick(1000ms, false);
        int checks = 0;
        bool graceDue = false;
        for (const char* step = test.script; *step; ++step) {
            if (*step == 'g') {
                m.feed();
                continue;
            }
            // The restart at the third check waits its grace before it judges.
            if (graceDue) m.tickThroughGrace();
            graceDue = false;
            if (*step == 'f') m.feed();
            if (*step == 'o') m.setIssue(otherText);
            if (*step == 'm') {
                runTask(m.a.capture().setCapture(MediaTrackPublication::Kind::audio, false));
                drainEvents();
            }
            m.tick(1000ms);
            if (++checks == CallCaptureMonitor::restartAfter) {
                // A refused restart judges as soon as the routes answer, from their thread.
                if (test.refused) EXPECT_TRUE(processEventsUntil([&] { return !m.monitor().repairing(); }));
                EXPECT_EQ(m.a.capture().microphoneIssue(), test.textAfterThird) << "right after the third check";
                graceDue = !test.refused;
            }
        }
        if (graceDue) m.tickThroughGrace();
        EXPECT_EQ(m.restarts(), test.restarts);
        EXPECT_EQ(m.a.capture().microphoneIssue(), test.text);
        EXPECT_FALSE(m.monitor().repairing());
    }
}

TEST(CallCaptureMonitor, ARestartAskedForWhileOneRunsDoesNothingAndTheEndOfTheCallStopsTheMonitor)
{
    Monitored m;
    m.join();
    ASSERT_FALSE(HasFatalFailure());
    std::counting_semaphore<> gate(0);
    m.engine.gate = &gate;
    // The call room view's restart, held at the engine; a second press meanwhile.
    const std::shared_ptr<zelvo::MediaRoom> room = m.a.context().room;
    const std::size_t sleepers = m.clock().pendingSleepers();
    auto first = m.monitor().restartMicrophoneCapture(room);
    EXPECT_TRUE(m.monitor().repairing());
    runTask(m.monitor().restartMicrophoneCapture(room));
    gate.release(2);
    // The restart's grace begins once the routes answered.
    EXPECT_TRUE(processEventsUntil([&] { return m.clock().pendingSleepers() > sleepers; }));
    m.feed();
    // The grace, and on until the restart has judged: it may begin after the clock moved.
    for (int step = 0; step < 60 && m.monitor().repairing(); ++step) {
        m.clock().advance(100ms);
        processEventsUntil([&] { return !m.monitor().repairing(); }, 20ms);
    }
    runTask(std::move(first));
    m.engine.gate = nullptr;
    EXPECT_EQ(m.restarts(), 1);
    EXPECT_FALSE(m.monitor().repairing());
    EXPECT_EQ(m.a.capture().microphoneIssue(), std::nullopt) << "buffers came after the restart";

    ASSERT_TRUE(m.monitor().monitorTask());
    m.a.session().tearDownCall();
    EXPECT_FALSE(m.monitor().monitorTask());
    EXPECT_FALSE(m.monitor().playbackTask());
}

TEST(CallCaptureMonitor, RemoteSoundIsCheckedOncePerRoomAndThePlaybackStartedWhenItDoesNotPlay)
{
    struct Case {
        const char* name;
        bool bobMuted;
        bool playing;
        bool hangUpMeanwhile;
        std::vector<CallAudioEngine::Availability> asked;
    };
    constexpr CallAudioEngine::Availability none{.input = false, .output = false};
    constexpr CallAudioEngine::Availability both{.input = true, .output = true};
    const Case cases[] = {
        {"already playing: the routes are not asked", false, true, false, {}},
        {"not playing: the playback is restarted", false, false, false, {none, both}},
        {"a call ended within the grace asks nothing", false, false, true, {}},
        {"all remote sound muted: no check until it is heard", true, false, false, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Monitored m;
        m.c.place();
        m.c.answerByB();
        if (test.bobMuted) runTask(m.c.b.model.capture().setCapture(MediaTrackPublication::Kind::audio, false));
        m.c.a.poll();
        ASSERT_TRUE(processEventsUntil([&] { return m.a.context().room && !m.a.context().connecting; }));
        drainEvents();
        EXPECT_EQ(m.monitor().playbackTask() == nullptr, test.bobMuted);
        {
            const std::lock_guard hold(m.engine.lock);
            m.engine.settings.clear();
            m.engine.started = test.playing;
        }
        if (test.hangUpMeanwhile) m.a.session().tearDownCall();
        m.clock().advance(350ms);
        drainEvents();
        EXPECT_TRUE(processEventsUntil([&] {
            const std::lock_guard hold(m.engine.lock);
            return m.engine.settings.size() == test.asked.size();
        }));
        drainEvents();
        {
            const std::lock_guard hold(m.engine.lock);
            EXPECT_EQ(m.engine.settings, test.asked);
        }
        if (test.bobMuted) {
            // Bob is heard: the check starts.
            runTask(m.c.b.model.capture().setCapture(MediaTrackPublication::Kind::audio, true));
            EXPECT_TRUE(processEventsUntil([&] { return m.monitor().playbackTask() != nullptr; }));
        }
    }

    // Once checked, the room is not checked again, even after the check ended.
    Monitored m;
    m.join();
    ASSERT_FALSE(HasFatalFailure());
    const std::shared_ptr<zelvo::CallTask> checked = m.monitor().playbackTask();
    ASSERT_TRUE(checked);
    m.clock().advance(350ms);
    drainEvents();
    EXPECT_TRUE(checked->finished());
    m.monitor().watchRemotePlaybackStartup(m.a.context().room);
    EXPECT_EQ(m.monitor().playbackTask(), checked);
}

TEST(CallCaptureMonitor, TheRoomsRestartButtonShowsUnderASilentMicrophoneAndBringsItsSoundBack)
{
    Monitored m;
    m.join();
    ASSERT_FALSE(HasFatalFailure());
    zelvo::VideoCallViewModel shell(m.a);
    auto* button = shell.property("microphoneRestart").value<zelvo::CallMicrophoneRestartModel*>();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("title").toString(), QStringLiteral("Relancer le micro"));
    EXPECT_FALSE(button->shown());

    // Silence: the monitor's own restart brings nothing back, and the call says so.
    m.tick(1000ms, false);
    for (int check = 0; check < CallCaptureMonitor::restartAfter; ++check)
        m.tick(1000ms);
    m.tickThroughGrace();
    ASSERT_EQ(m.a.capture().microphoneIssue(), CallCaptureMonitor::stalledText);
    EXPECT_TRUE(button->shown());

    // The press restarts the capture once, however often it is pressed meanwhile.
    const std::size_t sleepers = m.clock().pendingSleepers();
    button->restart();
    EXPECT_TRUE(button->restarting());
    button->restart();
    EXPECT_TRUE(processEventsUntil([&] { return m.clock().pendingSleepers() > sleepers; }));
    m.feed();
    for (int step = 0; step < 60 && button->restarting(); ++step) {
        m.clock().advance(100ms);
        processEventsUntil([&] { return !button->restarting(); }, 20ms);
    }
    EXPECT_FALSE(button->restarting());
    EXPECT_EQ(m.restarts(), 2) << "the monitor's and the button's";
    EXPECT_EQ(m.a.capture().microphoneIssue(), std::nullopt);
    EXPECT_FALSE(button->shown());

    // Muted, there is nothing to restart.
    runTask(m.a.capture().setCapture(MediaTrackPublication::Kind::audio, false));
    button->restart();
    drainEvents();
    EXPECT_EQ(m.restarts(), 2);
}
