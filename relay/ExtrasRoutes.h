#pragma once

#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "relay/PageBudget.h"
#include "relay/Relay.h"

#include "relay/StoredArea.h"

namespace parlume::relay {

class RelayCore;

// Message extras ("v1/message-extras") on the relay: every extra posted is numbered with
// the next sequence (1, 2, ...) and listed to each device the packet addressed to it, in its
// conversation, after the sequence it asks for. A direct conversation is the pair of its two
// devices, so what one device posts with "peer" = B is what B reads with "peer" = the poster; a
// group's extras reach its active members, and only they post or read there (403).
class ExtrasRoutes : public StoredArea {
public:
    using Scope = RelayScope;

    // One accepted post, as it arrived.
    struct Posted {
        std::int64_t sequence = 0;
        QUuid poster;
        Scope scope;
        nlohmann::json command;
    };

    explicit ExtrasRoutes(RelayCore& core);

    // Under the relay's lock, for the routes of other areas.
    struct State {
        std::optional<std::size_t> pageLimit;
        std::vector<Posted> posted;

        // Files a command from `poster`; none when the relay does not accept it (bad form, a packet
        // from another sender or with another id, an unknown kind).
        std::optional<std::int64_t> post(const QUuid& poster, const Scope& scope, const nlohmann::json& command);
        // As much as `budget` leaves room for, in the order of the sequence.
        nlohmann::json listing(const QUuid& device, const Scope& scope, std::int64_t after, PageBudget& budget) const;
    };
    State& state() { return state_; }

    // StoredArea: "p/<sequence>" each accepted post.
    void rows(RowSink& sink) override;
    bool givesEveryRow() const override { return false; }
    void clearRows() override;
    void restoreRow(const std::string& key, const std::string& value) override;

private:
    friend class RelaySeeding; // what tests seed without a request (tests/support)
    RelayCore& core_;
    State state_;
    std::size_t keptPosts_ = 0;
};

} // namespace parlume::relay
