#pragma once

// The room of a benchmark through the media server the program runs beside
// (tests/support/run-with-media-server.sh): none, with the benchmark skipped and why, when there is
// no server or it made no room.

#include <benchmark/benchmark.h>

#include <QtGlobal>

#include "ZelvoChat/Calls/JanusTestRooms.h"

#include <optional>

namespace parlume::bench {

inline std::optional<zelvo::testing::JanusTestRooms> mediaServerRoom(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER")) {
        state.SkipWithError("no media server: run through tests/support/run-with-media-server.sh");
        return std::nullopt;
    }
    zelvo::testing::JanusTestRooms server;
    if (!server.createRoom()) {
        state.SkipWithError("the media server made no room");
        return std::nullopt;
    }
    return server;
}

} // namespace parlume::bench
