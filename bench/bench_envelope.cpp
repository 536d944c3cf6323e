// Opening the 1,000 envelopes of a conversation page, as the conversation poll does after each
// read: one after the other, and spread over the cores with QtConcurrent.
//
// The page is sealed beforehand and mixes both directions (the device reads the recipient's copy
// of what the peer sent and its own copy of what it sent) and the three shapes of message: plain
// text (one HPKE open), replies with a quote (two), and forwarded replies (three).
// A failing envelope must not lose the page, so each one is opened into an optional, as the poll
// does; the benchmark counts the opened ones and fails when one did not open, rather than time the
// faster path of a failure.

#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"

#include <QCoreApplication>
#include <QList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include <algorithm>
#include <optional>

using namespace parlume;

namespace {

constexpr int pageSize = 1000;

struct Page {
    DeviceIdentity me;
    DeviceIdentity peer;
    QUuid meId = QUuid::createUuid();
    QUuid peerId = QUuid::createUuid();
    QList<MessageEnvelope> envelopes;

    Page()
    {
        envelopes.reserve(pageSize);
        const QUuid answered = QUuid::createUuid();
        for (int i = 0; i < pageSize; ++i) {
            const bool mine = i % 2 == 1;
            const DeviceIdentity& from = mine ? me : peer;
            const QUuid fromId = mine ? meId : peerId;
            const QUuid toId = mine ? peerId : meId;
            const QString toKey = mine ? peer.publicKeyText() : me.publicKeyText();
            MessageEnvelope::TextOptions options;
            if (i % 20 < 3) { // 15 % replies
                options.replyTo = answered;
                options.quote = QStringLiteral("Tu passes me prendre à quelle heure demain matin ?");
            }
            if (i % 20 == 3) { // 5 % forwarded replies
                options.replyTo = answered;
                options.quote = QStringLiteral("Regarde ce qu’il m’a écrit");
                options.forwardedAuthor = QStringLiteral("Jean Dupont");
            }
            envelopes.append(MessageEnvelope::fromTextContent(
                QStringLiteral("Message %1 : on se retrouve à 18 h devant la gare, je t’envoie le plan.").arg(i),
                fromId, from, toId, toKey, options));
        }
    }

    std::optional<MessageContent> open(const MessageEnvelope& envelope) const
    {
        try {
            return envelope.open(meId, me, peerId, peer.publicKeyText());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
};

const Page& page()
{
    static const Page sealed;
    return sealed;
}

// Every envelope of the page must have opened; the figures of a page with failures are not kept.
bool checkAllOpened(benchmark::State& state, const QList<std::optional<MessageContent>>& opened)
{
    const auto count =
        std::count_if(opened.begin(), opened.end(), [](const auto& content) { return content.has_value(); });
    if (count == pageSize) return true;
    state.SkipWithError(QStringLiteral("%1 of the %2 envelopes did not open")
                            .arg(pageSize - count)
                            .arg(pageSize)
                            .toStdString()
                            .c_str());
    return false;
}

void BM_OpenPageSequentially(benchmark::State& state)
{
    const Page& p = page();
    for (auto _ : state) {
        QList<std::optional<MessageContent>> opened;
        opened.reserve(p.envelopes.size());
        for (const MessageEnvelope& envelope : p.envelopes)
            opened.append(p.open(envelope));
        benchmark::DoNotOptimize(opened);
        if (!checkAllOpened(state, opened)) break;
    }
    state.SetItemsProcessed(state.iterations() * pageSize);
}

void BM_OpenPageAcrossCores(benchmark::State& state)
{
    const Page& p = page();
    for (auto _ : state) {
        QList<std::optional<MessageContent>> opened =
            QtConcurrent::blockingMapped<QList<std::optional<MessageContent>>>(
                p.envelopes, [&p](const MessageEnvelope& envelope) { return p.open(envelope); });
        benchmark::DoNotOptimize(opened);
        if (!checkAllOpened(state, opened)) break;
    }
    state.SetItemsProcessed(state.iterations() * pageSize);
    state.counters["threads"] = QThreadPool::globalInstance()->maxThreadCount();
}

} // namespace

BENCHMARK(BM_OpenPageSequentially)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenPageAcrossCores)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
