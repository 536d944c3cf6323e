// The fan-out of one group message to 50 member devices: the post sealed once per device (one
// HPKE box each, on one core, in recipient order, as GroupClient::sealPackets does) and the "send"
// command posted to a relay on 127.0.0.1. The sealing is measured on its own, then with the post,
// then as a whole send with its notification previews (one key agreement per other member).

#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include <vector>

using namespace parlume;

namespace {

constexpr int groupSize = 50;

struct Fixture {
    DeviceIdentity identity;
    QUuid device = QUuid::createUuid();
    GroupChat group;
    std::vector<QUuid> recipients;
    GroupPost post = GroupPost::make(
        QStringLiteral("On se retrouve samedi à 10 h devant la gare, je vous envoie le plan dans la soirée. "
                       "Pensez aux billets !"),
        {.replyTo = QUuid::createUuid(), .replyText = QStringLiteral("Quelqu’un sait à quelle heure on part ?")});
    testing::TestRelay relay;

    Fixture()
    {
        group.id = QUuid::createUuid();
        group.owner = device;
        group.title = QStringLiteral("Randonnée");
        group.members.push_back({device, QStringLiteral("Moi"), identity.publicKeyText()});
        for (int i = 1; i < groupSize; ++i)
            group.members.push_back(
                {QUuid::createUuid(), QStringLiteral("Membre %1").arg(i), DeviceIdentity().publicKeyText()});
        for (const auto& member : group.members)
            recipients.push_back(member.id);
        relay.on("POST", "/v1/group-thread", testing::TestRelay::respond(200, "{}"));
    }

    GroupClient client() const
    {
        RelayConfiguration configuration;
        configuration.address = relay.address();
        configuration.deviceID = uuidText(device);
        configuration.token = QStringLiteral("benchTokenAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
        return GroupClient(configuration);
    }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

// The reference: one HPKE box to another device's key, as DeviceIdentity seals it.
void BM_SealOneBox(benchmark::State& state)
{
    Fixture& f = fixture();
    const QByteArray plaintext = encodeJson(f.post);
    const QString key = f.group.members.back().key;
    const QByteArray additionalData = GroupPacket::additionalData(f.group.id, f.group.id, f.device, f.recipients.back(),
                                                                  GroupPacket::Purpose::message);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.identity.seal(plaintext, key, additionalData));
}

void BM_SealFanOut50(benchmark::State& state)
{
    Fixture& f = fixture();
    const GroupClient client = f.client();
    const QByteArray plaintext = encodeJson(f.post);
    for (auto _ : state) {
        auto packets = client.sealPackets(plaintext, f.group, QUuid::createUuid(), f.recipients, f.identity,
                                          GroupPacket::Purpose::message);
        benchmark::DoNotOptimize(packets);
    }
    state.SetItemsProcessed(state.iterations() * groupSize);
    state.counters["box_us"] = benchmark::Counter(static_cast<double>(state.iterations() * groupSize),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SealAndPostFanOut50(benchmark::State& state)
{
    Fixture& f = fixture();
    const GroupClient client = f.client();
    for (auto _ : state) {
        // Silent: no previews, only the fan-out and the request.
        testing::runTask(client.send(f.post, QUuid::createUuid(), f.group, f.recipients, f.identity, {.silent = true}));
    }
    state.SetItemsProcessed(state.iterations() * groupSize);
}

void BM_SendWithPreviews50(benchmark::State& state)
{
    Fixture& f = fixture();
    const GroupClient client = f.client();
    for (auto _ : state)
        testing::runTask(client.send(f.post, QUuid::createUuid(), f.group, f.recipients, f.identity));
    state.SetItemsProcessed(state.iterations() * groupSize);
}

} // namespace

BENCHMARK(BM_SealOneBox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealFanOut50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealAndPostFanOut50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendWithPreviews50)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
