#pragma once

// What the benchmarks of calls through the media server share: the event loop run as the
// machine's time passes (FollowingTheMachine.h), and the baseline of two bare joins of the room
// client.

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PairedTimes.h"

#include "FollowingTheMachine.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/Calls/JanusTestRooms.h"
#include "support/TaskRunner.h"

namespace parlume::bench {

using Clock = std::chrono::steady_clock;
using parlume::ManualClock;

inline bool decodedAudio(const std::shared_ptr<zelvo::ReceivedMedia>& received)
{
    return received && !received->recentAudio().empty();
}

// Two bare joins, the second timed to its first decoded audio of the first.
inline std::optional<Clock::duration> bareJoins(const QByteArray& key)
{
    zelvo::testing::JanusTestRooms rooms;
    if (!rooms.createRoom()) return std::nullopt;
    const auto start = Clock::now();
    const auto first = rooms.join(QStringLiteral("first"), 440, key, false);
    const auto second = rooms.join(QStringLiteral("second"), 660, key, false);
    if (!first || !second) return std::nullopt;
    if (!parlume::testing::processEventsUntil(
            [&] { return decodedAudio(second->receivedFrom(QStringLiteral("first"))); }, std::chrono::seconds(30)))
        return std::nullopt;
    const auto took = Clock::now() - start;
    parlume::testing::runTask(second->leave());
    parlume::testing::runTask(first->leave());
    return took;
}

// `rounds` rounds of `timed`, each beside the bare joins; the state is skipped with the reason when
// one fails. Prints `what` and `baseline` with their medians and 95th percentiles.
inline void timeBesideBareJoins(benchmark::State& state, int rounds,
                                const std::function<std::optional<Clock::duration>(std::string&)>& timed,
                                const char* what, const char* baseline)
{
    const QByteArray key(32, '\x21');
    std::vector<double> measured, bare;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            std::string failure;
            const auto took = timed(failure);
            const auto joined = bareJoins(key);
            if (!took || !joined) {
                state.SkipWithError(took ? "the bare joins failed" : failure.c_str());
                return;
            }
            measured.push_back(std::chrono::duration<double, std::milli>(*took).count());
            bare.push_back(std::chrono::duration<double, std::milli>(*joined).count());
        }
    }
    state.counters["median_ms"] = PairedTimes::quantile(measured, 0.5);
    state.counters["p95_ms"] = PairedTimes::quantile(measured, 0.95);
    state.counters["bare_median_ms"] = PairedTimes::quantile(bare, 0.5);
    state.counters["bare_p95_ms"] = PairedTimes::quantile(bare, 0.95);
    std::printf("%s: median %.1f ms, p95 %.1f ms; %s: median %.1f ms, p95 %.1f ms; %zu rounds\n", what,
                PairedTimes::quantile(measured, 0.5), PairedTimes::quantile(measured, 0.95), baseline,
                PairedTimes::quantile(bare, 0.5), PairedTimes::quantile(bare, 0.95), measured.size());
}

} // namespace parlume::bench
