#pragma once

#include <QUuid>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "support/LoopbackRelay.h"

namespace parlume::testing {

// The shared appearance of conversations ("/v1/chat-appearance"), kept in memory on a
// LoopbackRelay: the latest revision of each conversation as one packet per recipient device. A
// direct conversation is the pair of its devices, named by "peer"; a group by "group".
//
// A PUT replaces the revision with its JSON array of packets: one id for all, sent by the caller,
// each for a distinct participant (the two devices of a direct conversation, the members of a
// group) and the caller a participant (a group's non-member gets 403). A GET answers the caller's
// packet as {"packet": ...}, {} when "after" names the revision it holds, and 404 when there is no
// packet for the caller. Every request needs a known bearer token (401); a query or body it cannot
// read gets 400. Handlers run on the server's threads; the routes hold the state.
class AppearanceRelay {
public:
    explicit AppearanceRelay(LoopbackRelay& relay);

    // Lets a device in: its bearer token names its device id.
    void addDevice(const RelayConfiguration& configuration);
    void setGroupMembers(const QUuid& group, std::vector<QUuid> members);

    // The packets of the current revision, as stored, in the order they came; empty when none.
    std::vector<nlohmann::json> directPackets(const QUuid& a, const QUuid& b) const;
    std::vector<nlohmann::json> groupPackets(const QUuid& group) const;
    // Hands `device` this packet as its own on its next reads, whatever it holds (a relay that
    // misroutes or damages boxes).
    void serveInstead(const QUuid& device, nlohmann::json packet);
    std::size_t storedRevisions() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace parlume::testing
