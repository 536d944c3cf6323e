#pragma once

// The requests of one friends action ("register", "request", "claim"...) the test relay received,
// in the order it received them.

#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace parlume::testing {

inline std::vector<TestRelay::RecordedRequest> friendsActions(const TestRelay& relay, const std::string& action)
{
    std::vector<TestRelay::RecordedRequest> found;
    for (auto& request : relay.requests()) {
        if (request.method != "POST" || request.path != "/v1/friends") continue;
        if (nlohmann::json::parse(request.body).value("action", "") == action) found.push_back(std::move(request));
    }
    return found;
}

} // namespace parlume::testing
