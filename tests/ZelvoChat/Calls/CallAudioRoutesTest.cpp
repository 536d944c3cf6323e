// The call audio routes over an engine of the test's own: which devices a selection puts in
// place, when it restarts the engine, when it undoes a change, and the capture and playback
// restarts with their playback-only fallback.

#include <gtest/gtest.h>

#include "ZelvoChat/Calls/CallAudioRoutes.h"
#include "support/RecordingAudioEngine.h"
#include "support/TaskRunner.h"

using namespace parlume::testing;
using zelvo::CallAudioEngine;
using zelvo::CallAudioRoutes;

namespace {

using Availability = CallAudioEngine::Availability;

// A restart shows up in the engine's settings as none followed by both, so the expected lists
// below read as pairs.
constexpr Availability none{.input = false, .output = false};
constexpr Availability both{.input = true, .output = true};
constexpr Availability playbackOnly{.input = false, .output = true};

// The optional separates a named device from std::nullopt, which asks for the default; the engine
// reports that default as an empty name.
std::optional<QString> named(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

TEST(CallAudioRoutes, SelectionPutsTheChosenDevicesInPlaceAndRestartsOnlyARunningEngine)
{
    struct Case {
        const char* name;
        bool running;
        std::optional<QString> microphone;
        std::optional<QString> output;
        QString input;
        QString playback;
        std::vector<Availability> restarts;
    };
    // The "gone" row runs on a started engine and still expects no restart, because the default it
    // falls back to is already in place. The last two rows differ in the running flag: the stopped
    // engine gets its new device but no availability change.
    const Case cases[] = {
        {"nothing to change", true, std::nullopt, std::nullopt, QString(), QString(), {}},
        {"a device the server does not have reads as the default",
         true,
         named("gone"),
         named("gone"),
         QString(),
         QString(),
         {}},
        {"a change while running restarts",
         true,
         named("mic-b"),
         named("out-b"),
         QStringLiteral("mic-b"),
         QStringLiteral("out-b"),
         {none, both}},
        {"a change while stopped does not",
         false,
         named("mic-b"),
         std::nullopt,
         QStringLiteral("mic-b"),
         QString(),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingEngine engine;
        engine.started = c.running;
        CallAudioRoutes routes(engine);
        EXPECT_TRUE(runTask(routes.select(c.microphone, c.output)));
        EXPECT_EQ(engine.currentInput(), c.input);
        EXPECT_EQ(engine.currentOutput(), c.playback);
        EXPECT_EQ(engine.settings, c.restarts);
        // The default is reported as std::nullopt, not as an empty string, and for "gone" too: the
        // routes name what was applied, not what was requested.
        EXPECT_EQ(routes.appliedInput(), c.input.isEmpty() ? std::nullopt : std::optional(c.input));
        // The same choice again touches nothing.
        engine.settings.clear();
        EXPECT_TRUE(runTask(routes.select(c.microphone, c.output)));
        EXPECT_TRUE(engine.settings.empty());
    }
}

TEST(CallAudioRoutes, AChangeThatLeavesTheEngineWorseIsUndone)
{
    RecordingEngine engine;
    CallAudioRoutes routes(engine);
    // Both devices are named ones, so that the checks below can tell a return to the previous
    // choice from a fall back to the default.
    ASSERT_TRUE(runTask(routes.select(named("mic-b"), named("out-a"))));
    engine.breaksOn = QStringLiteral("out-b");
    engine.settings.clear();
    // Only out-b breaks, yet mic-a is given up with it: a selection is applied or undone as a
    // whole, and false reports that it was undone.
    EXPECT_FALSE(runTask(routes.select(named("mic-a"), named("out-b"))));
    EXPECT_EQ(engine.currentInput(), QStringLiteral("mic-b")) << "the previous microphone is back";
    EXPECT_EQ(engine.currentOutput(), QStringLiteral("out-a")) << "the previous output is back";
    // Two restarts: the first pair tries mic-a with out-b, the second brings the engine back up on
    // mic-b with out-a.
    EXPECT_EQ(engine.settings, (std::vector<Availability>{none, both, none, both}));
    EXPECT_FALSE(engine.outputFailed());
    // The previous choice is the stored one again: asking for it changes nothing.
    engine.settings.clear();
    EXPECT_TRUE(runTask(routes.select(named("mic-b"), named("out-a"))));
    EXPECT_TRUE(engine.settings.empty());
}

TEST(CallAudioRoutes, ACaptureThatCannotRunLeavesPlaybackAndTheNextSelectionBringsItBack)
{
    RecordingEngine engine;
    CallAudioRoutes routes(engine);
    // A healthy engine is left alone unless a restart is asked for.
    EXPECT_TRUE(runTask(routes.ensureCaptureRunning(false)));
    EXPECT_TRUE(engine.settings.empty());
    EXPECT_TRUE(runTask(routes.ensureCaptureRunning(true)));
    EXPECT_EQ(engine.settings, (std::vector<Availability>{none, both}));

    engine.brokenInput = true;
    engine.settings.clear();
    EXPECT_FALSE(runTask(routes.ensureCaptureRunning(true)));
    // The full restart is tried first; once input fails, a single further step to playbackOnly
    // keeps the sound of the call, with no second none in between. The result is still false,
    // since capture does not run.
    EXPECT_EQ(engine.settings, (std::vector<Availability>{none, both, playbackOnly}));
    EXPECT_EQ(engine.availability(), playbackOnly);

    // The microphone works again: a selection that changes nothing still brings capture back.
    engine.brokenInput = false;
    engine.settings.clear();
    // The devices asked for are those already in place, so the restart comes only from the capture
    // still owed after the failure. Once it has succeeded, the same call below is a no-op again.
    EXPECT_TRUE(runTask(routes.select(std::nullopt, std::nullopt)));
    EXPECT_EQ(engine.settings, (std::vector<Availability>{none, both}));
    engine.settings.clear();
    EXPECT_TRUE(runTask(routes.select(std::nullopt, std::nullopt)));
    EXPECT_TRUE(engine.settings.empty()) << "nothing pending any more";
}

TEST(CallAudioRoutes, PlaybackThatFailsOnTheChosenOutputMovesToTheDefault)
{
    RecordingEngine engine;
    CallAudioRoutes routes(engine);
    ASSERT_TRUE(runTask(routes.select(std::nullopt, named("out-b"))));
    // Playing already: nothing is asked.
    engine.settings.clear();
    EXPECT_TRUE(runTask(routes.ensurePlaybackRunning()));
    EXPECT_TRUE(engine.settings.empty());

    // Set after out-b was selected, so it is the output already in place that fails, not a new
    // choice.
    engine.breaksOn = QStringLiteral("out-b");
    EXPECT_TRUE(runTask(routes.ensurePlaybackRunning()));
    EXPECT_EQ(engine.currentOutput(), QString()) << "the default output";
    // One restart is enough: the move to the default and the return of playback share it, and
    // out-b is not tried again first.
    EXPECT_EQ(engine.settings, (std::vector<Availability>{none, both}));

    // A restart that fails answers from what the engine then reports.
    engine.failsRestart = true;
    // Needed for the failure to be reached, because an engine that already plays is answered
    // without a restart, as checked above.
    engine.started = false;
    EXPECT_FALSE(runTask(routes.ensurePlaybackRunning()));
}

TEST(CallAudioRoutes, TheMicrophoneTestRecordsOnceAndStopsOnlyWhatItStarted)
{
    RecordingEngine engine;
    CallAudioRoutes routes(engine);
    runTask(routes.stopMicrophoneTest());
    EXPECT_EQ(engine.stops, 0) << "nothing recorded, nothing stopped";
    EXPECT_TRUE(runTask(routes.startMicrophoneTest({})));
    EXPECT_EQ(engine.recordings, 1);
    EXPECT_EQ(engine.recordingThread, QStringLiteral("fr.parlume.audio-route")) << "the routes' own thread";
    runTask(routes.stopMicrophoneTest());
    // The second stop finds no recording left to end, so the count stays at 1; the stop made
    // before any start, above, likewise left it at 0.
    runTask(routes.stopMicrophoneTest());
    EXPECT_EQ(engine.stops, 1);
}
