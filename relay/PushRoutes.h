#pragma once

#include <QUuid>

#include <nlohmann/json.hpp>

#include <map>
#include <vector>

#include "relay/StoredArea.h"

namespace parlume::relay {

class RelayCore;

// The push registrations of the relay ("v1/push"): each device's registered push tokens
// with their settings, as the body of the registration holds them. "remove" = true withdraws the
// token; a test registration ("test" = true) answers {"accepted": true}. A registration changes
// nothing any device polls, so nothing is announced.
class PushRoutes : public StoredArea {
public:
    explicit PushRoutes(RelayCore& core);

    // StoredArea: "r/<device>" each device's registrations.
    void rows(RowSink& sink) override;
    void clearRows() override;
    void restoreRow(const std::string& key, const std::string& value) override;

private:
    friend class RelaySeeding; // what tests read without a request (tests/support)
    RelayCore& core_;
    std::map<QUuid, std::vector<nlohmann::json>> registrations_;
};

} // namespace parlume::relay
