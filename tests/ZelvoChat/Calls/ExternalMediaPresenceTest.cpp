// The busy-elsewhere presence on the test relay's own routes and the manual clock, over monitors
// whose answers the test sets: what it reports and when, the 45 s rule, a relay down, the
// withdrawal at the end and the one at the start of a run left over by an earlier one.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QProcess>

#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Calls/ExternalMediaPresence.h"
#include "support/PrivateSoundServer.h"
#include "support/RelaySeeding.h"
#include "support/TaskRunner.h"
#include "support/TestRelay.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::ExternalMediaMonitor;
using zelvo::ExternalMediaPresence;

namespace {

using namespace std::chrono_literals;

// A monitor whose answer the test gives.
struct SetMonitor : ExternalMediaMonitor {
    struct State {
        std::function<void(bool)> report;
        int refreshes = 0;
        bool stopped = false;
    };
    std::shared_ptr<State> state;
    explicit SetMonitor(std::shared_ptr<State> state) : state(std::move(state)) {}
    void start(std::function<void(bool)> report) override
    {
        state->report = std::move(report);
        state->report(false);
    }
    void refresh() override { ++state->refreshes; }
    void stop() override { state->stopped = true; }
};

struct Presence {
    TestRelay relay;
    RelayConfiguration configuration = freshRelayConfiguration(relay.address());
    ManualClock clock;
    std::shared_ptr<SetMonitor::State> microphone = std::make_shared<SetMonitor::State>();
    std::shared_ptr<SetMonitor::State> camera = std::make_shared<SetMonitor::State>();
    ExternalMediaPresence presence{{.clock = &clock,
                                    .microphone = [this] { return std::make_unique<SetMonitor>(microphone); },
                                    .camera = [this] { return std::make_unique<SetMonitor>(camera); }}};
    CancellationSource running;
    std::optional<QCoro::Task<void>> run;

    Presence() { relay.addDevice(configuration); }
    ~Presence() { stop(); }
    void start()
    {
        run.emplace(presence.run(configuration, running.token()));
        // The monitors start once what an earlier run left is settled with the relay.
        EXPECT_TRUE(processEventsUntil([&] { return microphone->report && camera->report; }));
    }
    void stop()
    {
        if (!run) return;
        running.cancel();
        runTask(std::move(*run));
        run.reset();
    }
    void advance(std::chrono::milliseconds by)
    {
        for (auto step = 0ms; step < by; step += 100ms) {
            clock.advance(100ms);
            drainEvents();
        }
    }
    // The "externalMedia" of each PATCH of the own profile, in order: [camera, microphone].
    std::vector<std::pair<bool, bool>> reports() const
    {
        std::vector<std::pair<bool, bool>> seen;
        for (const auto& request : relay.requests()) {
            if (request.method != "PATCH" || request.path != "/v1/profile") continue;
            const nlohmann::json media = nlohmann::json::parse(request.body).at("externalMedia");
            seen.emplace_back(media.at("camera").get<bool>(), media.at("microphone").get<bool>());
        }
        return seen;
    }
    // Once the relay has seen `count` reports, or exactly these.
    bool reported(std::size_t count)
    {
        return processEventsUntil([&] { return reports().size() >= count; });
    }
    // The clock moves on by tenths of a second until the relay has seen `count` reports: a change
    // made while a report was still under way waits for it before it settles.
    bool advanceUntil(std::size_t count)
    {
        for (int step = 0; step < 100; ++step) {
            clock.advance(100ms);
            if (processEventsUntil([&] { return reports().size() >= count; }, 100ms)) return true;
        }
        return false;
    }
    bool reported(const std::vector<std::pair<bool, bool>>& expected)
    {
        return processEventsUntil([&] { return reports() == expected; });
    }
    std::optional<ExternalMediaActivity> held()
    {
        return runTask(FriendsClient(configuration).profile()).externalMedia;
    }
};

using Reports = std::vector<std::pair<bool, bool>>;

} // namespace

TEST(ExternalMediaPresence, ReportsEachChangeOnceSettledRepeatsAnActiveStateAndWithdrawsIt)
{
    Presence p;
    p.start();
    // Nothing in use: nothing is sent.
    p.advance(1000ms);
    EXPECT_EQ(p.reports(), Reports{});

    // A burst of answers is one report, 0.3 s after it.
    p.microphone->report(true);
    p.camera->report(true);
    p.camera->report(false);
    p.advance(200ms);
    EXPECT_EQ(p.reports(), Reports{});
    p.advance(200ms);
    EXPECT_TRUE(p.reported(Reports{{false, true}}));
    EXPECT_EQ(p.held(), (ExternalMediaActivity{.camera = false, .microphone = true}));

    // The same answer again says nothing; an evaluation less than 45 s after the last report
    // neither. The rescan, every 60 s, looks again and evaluates: 45 s have passed, it reports.
    p.microphone->report(true);
    p.advance(30'000ms);
    EXPECT_EQ(p.reports().size(), 1u);
    p.advance(30'400ms);
    EXPECT_EQ(p.microphone->refreshes, 1);
    EXPECT_EQ(p.camera->refreshes, 1);
    EXPECT_TRUE(p.reported(Reports{{false, true}, {false, true}}));

    // The relay down: the state it refused is tried again at the next signal.
    p.relay.failNext("PATCH", "/v1/profile", 500);
    p.camera->report(true);
    EXPECT_TRUE(p.advanceUntil(3));
    EXPECT_EQ(p.reports().back(), (std::pair{true, true})) << "refused";
    EXPECT_EQ(p.held(), (ExternalMediaActivity{.camera = false, .microphone = true}));
    p.microphone->report(false);
    EXPECT_TRUE(p.advanceUntil(4));
    EXPECT_EQ(p.reports().back(), (std::pair{true, false}));
    EXPECT_EQ(p.held(), (ExternalMediaActivity{.camera = true, .microphone = false}));

    // Nothing in use any more: one withdrawal, then nothing.
    p.camera->report(false);
    EXPECT_TRUE(p.advanceUntil(5));
    EXPECT_EQ(p.reports().back(), (std::pair{false, false}));
    p.advance(61'000ms);
    EXPECT_EQ(p.reports().size(), 5u) << "nothing in use and nothing reported: nothing sent";

    // The end of a run withdraws what is active, and stops the monitors.
    p.microphone->report(true);
    EXPECT_TRUE(p.advanceUntil(6));
    p.stop();
    EXPECT_EQ(p.reports().size(), 7u);
    EXPECT_EQ(p.reports().back(), (std::pair{false, false}));
    EXPECT_EQ(p.held(), (ExternalMediaActivity{.camera = false, .microphone = false}));
    EXPECT_TRUE(p.microphone->stopped && p.camera->stopped);
}

TEST(ExternalMediaPresence, ARunWithdrawsAtItsStartWhatAnEarlierRunLeftAndNothingWhenNothingIsLeft)
{
    // Without a configuration nothing runs.
    Presence q;
    runTask(q.presence.run(std::nullopt, {}));
    EXPECT_FALSE(q.microphone->report) << "no monitor was started";
    // A run that finds nothing left sends nothing.
    q.start();
    q.advance(1000ms);
    q.stop();
    EXPECT_EQ(q.reports(), Reports{});

    Presence p;
    // An earlier run that ended without its withdrawal.
    ProfilePresence left;
    left.externalMedia = ExternalMediaActivity{.camera = true, .microphone = false};
    runTask(FriendsClient(p.configuration).updatePresence(left));
    p.start();
    EXPECT_TRUE(p.reported(2));
    EXPECT_EQ(p.reports().back(), (std::pair{false, false}));
    p.advance(1000ms);
    p.stop();
    EXPECT_EQ(p.reports().size(), 2u);
}

TEST(ExternalMediaPresence, AnotherProcessRecordingShowsTheAccountBusyToItsFriendUntilItStops)
{
    // The application's own monitors on a sound server of the test's own; Bob reads Alice's
    // profile from the relay.
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.start(true));
    TestRelay relay;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    relay.setNow(now);
    const RelayConfiguration alice = freshRelayConfiguration(relay.address());
    const RelayConfiguration bob = freshRelayConfiguration(relay.address());
    relay.addDevice(alice);
    relay.addDevice(bob);
    const QUuid aliceID = QUuid::fromString(alice.deviceID);
    relay.seeding().befriend(aliceID, QUuid::fromString(bob.deviceID));
    const auto seenByBob = [&] {
        return runTask(FriendsClient(bob).profile({.peer = aliceID})).externalCallKind(dateFromUnixSeconds(now));
    };
    const auto heard = [&](bool microphone) {
        return processEventsUntil([&] {
            for (const auto& request : relay.requests()) {
                if (request.method == "PATCH" && request.path == "/v1/profile" &&
                    nlohmann::json::parse(request.body).at("externalMedia").at("microphone") == microphone)
                    return true;
            }
            return false;
        });
    };

    ExternalMediaPresence presence;
    CancellationSource running;
    auto run = presence.run(alice, running.token());
    EXPECT_EQ(seenByBob(), std::nullopt);
    QProcess recorder;
    recorder.start(QStringLiteral("parecord"), {QStringLiteral("--raw"), QStringLiteral("/dev/null")});
    ASSERT_TRUE(recorder.waitForStarted());
    EXPECT_TRUE(heard(true));
    EXPECT_EQ(seenByBob(), ExternalCallKind::microphone);
    recorder.kill();
    recorder.waitForFinished();
    EXPECT_TRUE(heard(false));
    EXPECT_EQ(seenByBob(), std::nullopt);
    running.cancel();
    runTask(std::move(run));
}
