#pragma once

// Alice and Bob on a loopback relay of their own, with the direct-call client of each: the
// fixture of the tests that drive direct calls through the relay's routes; and the same two in an
// accepted call that Carol, who knows them both, may join as a guest.

#include "ParlumeCore/Calls/CallGuestClient.h"
#include "ParlumeCore/Calls/VideoCallClient.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

namespace parlume::testing {

struct CallPair {
    TestRelay relay;
    TestDevice a = alice();
    TestDevice b = bob();

    explicit CallPair(TestRelay::Options options = {}) : relay(std::move(options))
    {
        relay.addDevice(a.configuration(relay.address()));
        relay.addDevice(b.configuration(relay.address()));
    }
    VideoCallClient client(const TestDevice& device) const
    {
        return VideoCallClient(device.configuration(relay.address()));
    }
};

struct RunningCall : CallPair {
    TestDevice c = carol();
    QUuid id;
    QByteArray key = QByteArray(32, '\x2a');

    explicit RunningCall(TestRelay::Options options = {}) : CallPair(std::move(options))
    {
        relay.addDevice(c.configuration(relay.address()));
        const auto envelope = VideoCall::sealNewCallKey(a.id, a.identity, b.id, b.key());
        id = runTask(client(a).start(envelope, false)).id;
        runTask(client(b).accept(id));
    }
    CallGuestClient guests(const TestDevice& device) const
    {
        return CallGuestClient(device.configuration(relay.address()));
    }
};

} // namespace parlume::testing
