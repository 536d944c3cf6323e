#pragma once

// Alice and Bob on a loopback relay of their own, with the direct-call client of each: the
// fixture of the tests that drive direct calls through the relay's routes.

#include "ParlumeCore/Calls/VideoCallClient.h"
#include "relay/LoopbackRelay.h"
#include "support/TestDevices.h"

namespace parlume::testing {

struct CallPair {
    LoopbackRelay relay;
    TestDevice a = alice();
    TestDevice b = bob();

    explicit CallPair(LoopbackRelay::Options options = {}) : relay(std::move(options))
    {
        relay.addDevice(a.configuration(relay.address()));
        relay.addDevice(b.configuration(relay.address()));
    }
    VideoCallClient client(const TestDevice& device) const
    {
        return VideoCallClient(device.configuration(relay.address()));
    }
};

} // namespace parlume::testing
