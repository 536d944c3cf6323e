#pragma once

// A relay with devices connected as the application connects them: each with its event stream open
// and an inbox poll held. For the relay's benchmarks of posts and announcements.

#include "relay/Relay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/HttpProbe.h"
#include "support/RelayAccountSeeding.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace parlume::bench {

using Headers = std::vector<std::pair<std::string, std::string>>;

inline std::string uuidString(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toStdString();
}

struct BusyDevice {
    QUuid id = QUuid::createUuid();
    std::string token;
    Headers headers;

    BusyDevice() = default;
    BusyDevice(QUuid id, std::string token)
        : id(id), token(std::move(token)), headers{{"Authorization", "Bearer " + this->token},
                                                   {"Content-Type", "application/json"}}
    {}
};

// The value at `p` (0 to 1) of `values`.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// A relay with `count` devices, each with its event stream open and an inbox poll held for as long
// as the benchmark runs.
struct BusyRelay {
    static relay::Relay::Options holdingPolls(relay::Relay::Options options)
    {
        options.waitLimit = std::chrono::hours(1);
        return options;
    }

    explicit BusyRelay(int count, relay::Relay::Options options = {}) : relay(holdingPolls(std::move(options)))
    {
        for (int i = 0; i < count; ++i) {
            std::string token = "bench" + std::to_string(i) + "_";
            token.resize(43, 'x');
            connect(BusyDevice(QUuid::createUuid(), std::move(token)));
        }
    }

    // Lets `device` in and opens its stream and its held poll.
    void connect(BusyDevice device)
    {
        RelayConfiguration configuration;
        configuration.deviceID = QString::fromStdString(uuidString(device.id));
        configuration.token = QString::fromStdString(device.token);
        configuration.address = relay.address();
        relay::RelayAccountSeeding(relay).addDevice(configuration);
        // Past the relay's bound on one address's connections, from the next one.
        const int source = 1 + int(devices.size()) / 1500;
        streams.emplace_back(relay.port(), source);
        streams.back().send(testing::HttpProbe::request("GET", "/v1/events", device.headers));
        streams.back().readUntil("[\"ready\"]");
        polls.emplace_back(relay.port(), source);
        polls.back().send(testing::HttpProbe::request("GET", "/v1/inbox?after=0&changed=0&wait=1", device.headers));
        devices.push_back(std::move(device));
    }

    // A sealed envelope's size of mailbox post from one device to another.
    std::string post(std::size_t from, std::size_t to) const
    {
        const nlohmann::json envelope{{"id", uuidString(QUuid::createUuid())},
                                      {"sender", uuidString(devices[from].id)},
                                      {"recipient", uuidString(devices[to].id)},
                                      {"sealed", std::string(1500, 'A')}};
        return nlohmann::json{{"action", "send"}, {"peer", uuidString(devices[to].id)}, {"envelope", envelope}}.dump();
    }

    // The milliseconds from sending each of `bodies` (device `from`'s posts on `target`, the i-th
    // to device `recipient(i)`) until that device's stream announces `topic`, one post at a time.
    // `failed` when an announcement or an answer never came.
    template <typename Recipient>
    std::vector<double> announcementTimes(const std::vector<std::string>& bodies, std::size_t from,
                                          const std::string& target, Recipient recipient, bool& failed,
                                          const std::string& topic = "[\"messages\"]")
    {
        using Clock = std::chrono::steady_clock;
        std::vector<double> times;
        testing::HttpProbe poster(relay.port());
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const std::size_t to = recipient(i);
            const std::size_t seen = streams[to].received().size();
            const auto start = Clock::now();
            poster.send(testing::HttpProbe::request("POST", target, devices[from].headers, bodies[i]));
            // The announcement after what the stream had before.
            if (!streams[to].readUntil(topic, std::chrono::seconds(5), seen)) failed = true;
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            const auto answer = poster.readAnswer();
            if (!answer || answer->status >= 300) failed = true;
        }
        return times;
    }

    relay::Relay relay;
    std::vector<BusyDevice> devices;
    std::vector<testing::HttpProbe> streams;
    std::vector<testing::HttpProbe> polls;
};

} // namespace parlume::bench
