#pragma once

// Reports in the crash writer's JSON form (a header line, then the body), as the diagnostic-reports
// folder holds them after a crash or a hang of an earlier run.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlume::testing {

struct CrashFrame {
    std::string module;
    std::uint64_t offset;
    std::optional<std::string> symbol;
};

// A crash by `signal` (none: a report without a signal) of version `version` and build `build`,
// the second thread at fault with `frames`; each module's full path and the environment are in the
// report too, as the writer keeps them for the excerpt to leave out.
inline std::string crashReport(const std::vector<CrashFrame>& frames, std::optional<std::string> signal = "SIGSEGV",
                               std::string version = "1.4.2", std::string build = "412")
{
    using nlohmann::json;
    json images = json::array();
    json stack = json::array();
    for (const CrashFrame& frame : frames) {
        json entry{{"imageIndex", images.size()}, {"imageOffset", frame.offset}};
        if (frame.symbol) entry["symbol"] = *frame.symbol;
        images.push_back({{"name", frame.module}, {"path", "/home/alice/.local/lib/zelvochat/" + frame.module}});
        stack.push_back(entry);
    }
    const json header{{"app_name", "ZelvoChat"},
                      {"bundleID", "fr.parlume.development"},
                      {"app_version", version},
                      {"build_version", build},
                      {"timestamp", "2026-12-29 21:00:00.00 +0000"}};
    json body{{"procName", "ZelvoChat"},
              {"bundleInfo", {{"CFBundleIdentifier", "fr.parlume.development"}}},
              {"osVersion", {{"train", "6.1.0-13-amd64"}}},
              {"faultingThread", 1},
              {"threads", json::array({{{"frames", json::array()}}, {{"frames", stack}}})},
              {"usedImages", images},
              {"environment", {{"HOME", "/home/alice"}}}};
    if (signal) body["exception"] = {{"type", *signal}, {"address", "0x0000000000000010"}};
    return header.dump() + "\n" + body.dump();
}

// A short crash of ours: a segmentation fault in the application's own code.
inline std::string ourCrash()
{
    return crashReport({{"libc.so.6", 10, "raise"}, {"zelvochat", 4242, "zelvo::ConversationList::start()"}});
}

} // namespace parlume::testing
