// A scheduled message's delay after its set time on a relay with its store and the wall clock, with
// no other request coming (target: under a second), beside a baseline measured in the same run: an
// ordinary post's delivery to the peer, from the post to the announcement on the peer's stream.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "ParlumeCore/Codec/Json.h"
#include "relay/Relay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/HttpProbe.h"
#include "support/RelayAccountSeeding.h"
#include "support/TestDevices.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using json = nlohmann::json;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

Headers headersOf(const TestDevice& device)
{
    return {{"Authorization", "Bearer " + device.token.toStdString()}, {"Content-Type", "application/json"}};
}

void BM_ScheduledMessageDelayAfterItsTime(benchmark::State& state)
{
    QTemporaryDir folder;
    Relay relay(Relay::Options{.clock = [] { return std::int64_t(std::time(nullptr)); },
                               .stateFile = folder.filePath(QStringLiteral("relay.db")).toStdString()});
    const TestDevice alice = parlume::testing::alice();
    const TestDevice bob = parlume::testing::bob();
    RelayAccountSeeding(relay).addDevice(alice.configuration(relay.address()));
    RelayAccountSeeding(relay).addDevice(bob.configuration(relay.address()));
    HttpProbe stream(relay.port());
    stream.send(HttpProbe::request("GET", "/v1/events", headersOf(bob)));
    if (!stream.readUntil("[\"ready\"]")) return state.SkipWithError("no event stream");
    HttpProbe poster(relay.port());
    const std::string line = "[\"messages\"]";
    const std::string scheduled = "/v1/scheduled-messages?peer=" + uuidText(bob.id).toStdString();
    std::vector<double> delays, deliveries;
    for (auto _ : state) {
        // The baseline: an ordinary post, from its request to the peer's announcement.
        const MessageEnvelope now = alice.text(bob, QStringLiteral("tout de suite"));
        std::size_t seen = stream.received().size();
        const auto posted = std::chrono::steady_clock::now();
        poster.send(HttpProbe::request("POST", "/v1/messages", headersOf(alice),
                                       writeJson(Codec<MessageEnvelope>::encode(now))));
        if (!stream.readUntil(line, std::chrono::seconds(5), seen) || !poster.readAnswer())
            return state.SkipWithError("the post was not delivered");
        deliveries.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - posted).count());

        // Scheduled for the next whole second, then nothing is asked of the relay until it leaves.
        const MessageEnvelope later = alice.text(bob, QStringLiteral("à l'heure"));
        const std::int64_t sendAt = std::int64_t(std::time(nullptr)) + 1;
        const json body{{"id", uuidText(later.id).toStdString()},
                        {"sendAt", sendAt},
                        {"envelope", Codec<MessageEnvelope>::encode(later)}};
        poster.send(HttpProbe::request("POST", scheduled, headersOf(alice), body.dump()));
        const auto answer = poster.readAnswer();
        if (!answer || answer->status != 201) return state.SkipWithError("the message was not scheduled");
        seen = stream.received().size();
        if (!stream.readUntil(line, std::chrono::seconds(5), seen))
            return state.SkipWithError("the scheduled message did not leave");
        const auto due = std::chrono::system_clock::time_point(std::chrono::seconds(sendAt));
        delays.push_back(std::chrono::duration<double, std::milli>(std::chrono::system_clock::now() - due).count());
    }
    std::sort(delays.begin(), delays.end());
    std::sort(deliveries.begin(), deliveries.end());
    state.counters["scheduled_delay_median_ms"] = delays[delays.size() / 2];
    state.counters["scheduled_delay_max_ms"] = delays.back();
    state.counters["post_delivery_median_ms"] = deliveries[deliveries.size() / 2];
    state.SetLabel("target: scheduled_delay_max_ms < 1000");
}
BENCHMARK(BM_ScheduledMessageDelayAfterItsTime)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
