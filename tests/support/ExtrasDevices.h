#pragma once

// Alice and Bob in a direct conversation and Carol outside it, each device with a fixed id, and
// the message their extras are about.

#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Messages/GroupChat.h"

#include <QUuid>

#include <vector>

namespace parlume::testing {

struct ExtrasDevices {
    const DeviceIdentity alice;
    const DeviceIdentity bob;
    const DeviceIdentity carol;
    const QUuid aliceId = QUuid::fromString(u"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161");
    const QUuid bobId = QUuid::fromString(u"A1B2C3D4-E5F6-4789-9ABC-DEF012345678");
    const QUuid carolId = QUuid::fromString(u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    const QUuid message = QUuid::fromString(u"0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11");

    std::vector<GroupChat::Member> bothDevices() const
    {
        return {{aliceId, QString(), alice.publicKeyText()}, {bobId, QString(), bob.publicKeyText()}};
    }
};

} // namespace parlume::testing
