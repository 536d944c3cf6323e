#pragma once

// One account with two devices (the same identity and device id, two tokens) and another account,
// all of them known to one loopback relay.

#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}

namespace parlume::testing {

struct AccountDevices {
    AccountDevices()
    {
        first = freshRelayConfiguration(relay.address());
        second = first;
        second.token = randomRelaySecret();
        stranger = freshRelayConfiguration(relay.address());
        relay.addDevice(first);
        relay.addDevice(second);
        relay.addDevice(stranger);
    }

    TestRelay relay;
    DeviceIdentity identity;
    DeviceIdentity strangerIdentity;
    RelayConfiguration first, second, stranger;
};

} // namespace parlume::testing
