#pragma once

#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "relay/StoredArea.h"

namespace parlume::relay {

class RelayCore;

// The shared appearance of conversations ("v1/chat-appearance") on the relay: the latest
// revision of each conversation as one packet per recipient device. A direct conversation is the
// pair of its devices, named by "peer"; a group by "group", whose active members alone reach it.
//
// A PUT replaces the revision with its JSON array of packets: one id for all, sent by the caller,
// each for a distinct participant. A GET answers the caller's packet as {"packet": ...}, {} when
// "after" names the revision it holds, and 404 when there is no packet for the caller. A new
// revision is announced to the participants ("messages" for a direct conversation, "groups").
class AppearanceRoutes : public StoredArea {
public:
    explicit AppearanceRoutes(RelayCore& core);

    // Under the relay's lock: adds (or replaces) one recipient's packet in the current revision of
    // a conversation ("g/<group>" or the pair of a direct one).
    void give(const std::string& key, const nlohmann::json& packet);

    // Under the relay's lock, for the routes.
    struct State {
        struct Revision {
            QUuid id;
            std::vector<nlohmann::json> packets; // in the order they came
            std::map<QUuid, std::size_t> byRecipient;
        };
        std::map<std::string, Revision> revisions;

        // Adds (or replaces) one recipient's packet in the current revision of a conversation.
        void give(const std::string& key, const nlohmann::json& packet);
    };
    State& state() { return state_; }

    // StoredArea: "r/<conversation>" each current revision.
    void rows(RowSink& sink) override;
    void clearRows() override;
    void restoreRow(const std::string& key, const std::string& value) override;

private:
    friend class RelaySeeding; // what tests seed without a request (tests/support)
    RelayCore& core_;
    State state_;
};

} // namespace parlume::relay
