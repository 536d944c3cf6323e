// The stored call microphone and output put on a running call, over call audio routes of the
// test's own engine: at the join, when the stored choice changes, and the issue shown when the
// choice cannot be used and the call has no working microphone left. One change re-routes once;
// changes made while a re-route runs are applied together once it ends, never beside it.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <semaphore>

#include "ZelvoChat/Calls/CallAudioRoutes.h"
#include "ZelvoChat/Calls/CallAudioSelection.h"
#include "support/CallPeople.h"
#include "support/RecordingAudioEngine.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::CallAudioRoutes;
using zelvo::CallAudioSelection;
using zelvo::MediaTrackPublication;

TEST(CallAudioSelection, TheStoredChoiceReachesTheRunningCallAndSaysWhenItCannotBeUsed)
{
    RecordingEngine engine;
    CallAudioRoutes routes(engine);
    CallPeople c{&InProcessMediaRoomClient::shared(), nullptr, &routes};
    zelvo::VideoCallModel& a = c.a.model;
    SettingsStore& store = c.a.installation.store;
    // Each run ends by telling the model's observers.
    const auto run = [&](const QString& key, const QString& value, std::size_t attempts) {
        QSignalSpy told(&a, &zelvo::VideoCallModel::changed);
        engine.settings.clear();
        store.setValue(key, value);
        return processEventsUntil([&] {
            const std::lock_guard hold(engine.lock);
            return engine.settings.size() >= attempts && !told.isEmpty();
        });
    };

    // Outside a call the choice waits for the next join.
    store.setValue(CallAudioSelection::microphoneKey, QStringLiteral("mic-b"));
    drainEvents();
    EXPECT_EQ(engine.currentInput(), QString());
    EXPECT_EQ(a.capture().microphoneIssue(), std::nullopt);

    // The join puts the stored microphone in place.
    c.place();
    c.join();
    ASSERT_TRUE(a.context().room);
    EXPECT_TRUE(processEventsUntil(
        [&] { return engine.currentInput() == u"mic-b" && routes.appliedInput() == QStringLiteral("mic-b"); }));
    drainEvents();

    // Another choice reaches the running call as it is stored.
    store.setValue(CallAudioSelection::outputKey, QStringLiteral("out-b"));
    // The routes name the microphone in place once the whole change worked.
    EXPECT_TRUE(processEventsUntil(
        [&] { return engine.currentOutput() == u"out-b" && routes.appliedInput() == QStringLiteral("mic-b"); }));
    // The run's last step, on this thread, comes after the routes' answer.
    drainEvents();

    // A choice that cannot be used while the microphone still captures costs nothing: the
    // restart, the restore and the playback-only fallback are tried, and no text shows.
    engine.failsRestart = true;
    ASSERT_TRUE(run(CallAudioSelection::microphoneKey, QStringLiteral("mic-a"), 3));
    EXPECT_EQ(engine.currentInput(), QStringLiteral("mic-b")) << "the previous microphone stays";
    EXPECT_EQ(a.capture().microphoneIssue(), std::nullopt);

    // With the microphone off, it says so; a choice that works again clears it.
    runTask(a.capture().setCapture(MediaTrackPublication::Kind::audio, false));
    store.setValue(CallAudioSelection::microphoneKey, QStringLiteral("mic-b"));
    store.setValue(CallAudioSelection::microphoneKey, QStringLiteral("mic-a"));
    EXPECT_TRUE(processEventsUntil([&] { return a.capture().microphoneIssue() == CallAudioSelection::unusableText; }));
    engine.failsRestart = false;
    store.setValue(CallAudioSelection::outputKey, QStringLiteral("out-a"));
    EXPECT_TRUE(processEventsUntil([&] {
        return !a.capture().microphoneIssue() && engine.currentOutput() == u"out-a" &&
               routes.appliedInput() == QStringLiteral("mic-a");
    }));
    EXPECT_EQ(engine.currentInput(), QStringLiteral("mic-a"));

    drainEvents();

    // What the engine was asked since `reset`: devices put in place, and availability changes (a
    // restart is two: both off, then on).
    struct Asked {
        int deviceChanges;
        std::size_t availabilityChanges;
    };
    const auto reset = [&] {
        const std::lock_guard hold(engine.lock);
        engine.settings.clear();
        engine.deviceChanges = 0;
    };
    const auto asked = [&] {
        const std::lock_guard hold(engine.lock);
        return Asked{engine.deviceChanges, engine.settings.size()};
    };

    // One output chosen: one re-route.
    reset();
    store.setValue(CallAudioSelection::outputKey, QStringLiteral("out-b"));
    EXPECT_TRUE(
        processEventsUntil([&] { return asked().availabilityChanges >= 2 && engine.currentOutput() == u"out-b"; }));
    drainEvents();
    EXPECT_EQ(asked().deviceChanges, 1);
    EXPECT_EQ(asked().availabilityChanges, 2u);

    // Three choices while a re-route is held under way: it is left to end, then one more takes the
    // latest of both. Never a re-route per choice, never two at once.
    reset();
    std::counting_semaphore<> gate(0);
    engine.gate = &gate;
    store.setValue(CallAudioSelection::outputKey, QStringLiteral("out-a"));
    store.setValue(CallAudioSelection::microphoneKey, QStringLiteral("mic-b"));
    store.setValue(CallAudioSelection::outputKey, QStringLiteral("out-b"));
    // Permits for more than the two re-routes expected, so that a third one would show.
    gate.release(8);
    // The routes name the microphone once the re-route that put it in place has restarted.
    EXPECT_TRUE(processEventsUntil(
        [&] { return routes.appliedInput() == QStringLiteral("mic-b") && engine.currentOutput() == u"out-b"; }));
    drainEvents();
    const Asked latest = asked();
    // Either a re-route for out-a, then one for mic-b with out-b; or, when the one before had not
    // quite ended (its last step on this thread still to come), that one once more, for mic-b
    // alone. A re-route per choice would be three (six availability changes).
    const bool twoInTurn = latest.deviceChanges == 3 && latest.availabilityChanges == 4;
    const bool foldedIntoTheLast = latest.deviceChanges == 1 && latest.availabilityChanges == 2;
    EXPECT_TRUE(twoInTurn || foldedIntoTheLast)
        << latest.deviceChanges << " devices, " << latest.availabilityChanges << " availability changes";
    EXPECT_EQ(engine.currentInput(), u"mic-b");
    engine.gate = nullptr;
}
