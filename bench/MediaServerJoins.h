#pragma once

// What the benchmarks of calls through the media server share: the event loop run as the
// machine's time passes (FollowingTheMachine.h), and the baseline of two bare joins of the room
// client.

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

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

} // namespace parlume::bench
