#pragma once

// The clock a relay's writes wait on for a client that reads nothing (Relay::Options::writeClock),
// moved by the test alone: advance() lets go at once every write whose time passed.

#include "relay/HttpServer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace parlume::testing {

class ManualWriteClock : public relay::HttpServer::WriteClock {
public:
    std::chrono::steady_clock::time_point now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void watch(std::weak_ptr<std::function<void()>> moved) override
    {
        std::lock_guard lock(mutex_);
        watchers_.push_back(std::move(moved));
    }
    void advance(std::chrono::steady_clock::duration by)
    {
        std::vector<std::shared_ptr<std::function<void()>>> live;
        {
            std::lock_guard lock(mutex_);
            now_ += by;
            for (const auto& watcher : watchers_)
                if (auto moved = watcher.lock()) live.push_back(std::move(moved));
        }
        for (const auto& moved : live)
            (*moved)();
    }

private:
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point now_{};
    std::vector<std::weak_ptr<std::function<void()>>> watchers_;
};

} // namespace parlume::testing
