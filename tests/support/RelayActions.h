#pragma once

// What a device asked of the test relay by command: the "action" of each POST it sent to a path.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/TestDevices.h"
#include "support/TestRelay.h"

namespace parlume::testing {

// The actions of the commands `device` sent to `path` ("/v1/video", "/v1/group-thread"), in order.
inline std::vector<std::string> actionsSent(const TestRelay& relay, const TestDevice& device, const std::string& path)
{
    std::vector<std::string> actions;
    for (const auto& request : relay.requests()) {
        if (request.method == "POST" && request.path == path &&
            request.header("Authorization") == "Bearer " + device.token.toStdString())
            actions.push_back(nlohmann::json::parse(request.body).value("action", ""));
    }
    return actions;
}

} // namespace parlume::testing
