// The friends routes of the relay program at 10,000 accounts, each figure beside the same request
// on a fresh relay in the same run (each relay keeping its state in a database, each request
// answered once kept): a registration and a profile read (the batched read a client polls with).
// Target: within 2x of the fresh relay (the counter "ratio").

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "relay/FriendsRoutes.h"
#include "relay/Relay.h"

#include "support/HttpProbe.h"
#include "support/RelayAccountSeeding.h"
#include "support/RelaySeeding.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace parlume;
using namespace parlume::relay;
using namespace parlume::testing;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;

namespace {

std::string text(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toStdString();
}

struct Device {
    QUuid id = QUuid::createUuid();
    Headers headers;
};

// A relay keeping its state in `folder`, with `accounts` accounts known to its friends area.
struct FriendsRelay {
    FriendsRelay(const QTemporaryDir& folder, const char* name, int accounts)
        : relay(Relay::Options{.stateFile = folder.filePath(QString::fromLatin1(name)).toStdString()})
    {
        for (int i = 0; i < accounts; ++i)
            RelaySeeding(relay).setPublicKey(QUuid::createUuid(), QStringLiteral("key-%1").arg(i));
    }

    Device device()
    {
        Device device;
        std::string token = "friends" + std::to_string(++made) + "_";
        token.resize(43, 'x');
        device.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
        RelayConfiguration configuration;
        configuration.deviceID = QString::fromStdString(text(device.id));
        configuration.token = QString::fromStdString(token);
        configuration.address = relay.address();
        RelayAccountSeeding(relay).addDevice(configuration);
        return device;
    }

    // The time of one request, or none when it was not answered with a success.
    std::optional<Clock::duration> time(const Device& device, const char* method, const std::string& path,
                                        const std::string& body)
    {
        const auto start = Clock::now();
        const auto answer = HttpProbe::exchange(relay.port(), method, path, device.headers, body);
        const auto took = Clock::now() - start;
        if (!answer || answer->status < 200 || answer->status >= 300) return std::nullopt;
        return took;
    }

    Relay relay;
    int made = 0;
};

std::string registration(const Device& device, int number)
{
    return json{{"action", "register"},
                {"deviceID", text(device.id)},
                {"pseudo", "compte_" + std::to_string(number)},
                {"publicKey", "key"}}
        .dump();
}

void run(benchmark::State& state, bool registers)
{
    QTemporaryDir folder;
    FriendsRelay big(folder, "big.db", 10'000), fresh(folder, "fresh.db", 0);
    // Both relays keep what they hold before the first sample: the big one's accounts all at once.
    const Device bigReader = big.device(), freshReader = fresh.device();
    for (auto* relay : {&big, &fresh}) {
        const Device& reader = relay == &big ? bigReader : freshReader;
        if (!relay->time(reader, "POST", "/v1/friends", registration(reader, 0)))
            return state.SkipWithError("a registration was refused");
    }
    const std::string read =
        json{{"targets", json::array({json::object(), json{{"peer", text(QUuid::createUuid())}}})}}.dump();
    bench::PairedTimes times;
    int number = 0;
    for (auto _ : state) {
        ++number;
        std::optional<Clock::duration> measured, baseline;
        if (registers) {
            const Device onBig = big.device(), onFresh = fresh.device();
            measured = big.time(onBig, "POST", "/v1/friends", registration(onBig, number));
            baseline = fresh.time(onFresh, "POST", "/v1/friends", registration(onFresh, number));
        } else {
            measured = big.time(bigReader, "POST", "/v1/profiles", read);
            baseline = fresh.time(freshReader, "POST", "/v1/profiles", read);
        }
        if (!measured || !baseline) return state.SkipWithError("a request was refused");
        times.add(*measured, *baseline);
    }
    times.report(state, 1e-3);
}

void BM_RegistrationAt10000Accounts(benchmark::State& state)
{
    run(state, true);
}
BENCHMARK(BM_RegistrationAt10000Accounts)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_ProfileReadAt10000Accounts(benchmark::State& state)
{
    run(state, false);
}
BENCHMARK(BM_ProfileReadAt10000Accounts)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
