// The cost of expiring messages fading on screen: the process's CPU (GUI and render threads) over
// two seconds of twenty bubbles in the middle of their fade in the real transcript rows (a step
// every half second, blended, blurred and risen), beside the same twenty bubbles permanent, in
// percent of one core; target under 2 %. With the software renderer (QT_QUICK_BACKEND=software)
// a step repaints the bubbles' rectangles; under Xvfb with OpenGL every step draws the window.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "IdleCpu.h"
#include "PairedTimes.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/DirectScreen/TranscriptPaneModel.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <chrono>
#include <cstdio>

using namespace parlume;
using namespace parlume::testing;

namespace {

// Twenty messages of ten minutes; fading ones sent nine minutes ago, so the two seconds measured
// lie inside their last minute.
std::vector<zelvo::ConversationMessage> messages(bool fading)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QUuid me = QUuid::createUuid();
    const QUuid peer = QUuid::createUuid();
    std::vector<zelvo::ConversationMessage> list;
    for (int i = 0; i < 20; ++i) {
        zelvo::ConversationMessage m;
        m.id = QUuid::createUuid();
        m.sequence = i + 1;
        m.outgoing = i % 2 == 0;
        m.author = m.outgoing ? me : peer;
        m.sentAt = now.toSecsSinceEpoch() - 540 + i;
        m.content.text = QStringLiteral("Message %1 qui va bientôt disparaître").arg(i);
        if (fading) m.expiresAt = QDateTime::fromSecsSinceEpoch(*m.sentAt + 600, Qt::UTC);
        list.push_back(std::move(m));
    }
    return list;
}

double twentyBubbles(bool fading)
{
    const TestDevice a = alice();
    const TestDevice b = bob();
    ContinuousClock& clock = ContinuousClock::system();
    const RelayConfiguration configuration = a.configurationWith(b, QStringLiteral("http://127.0.0.1:9"));
    zelvo::ConversationModel::Environment environment;
    environment.clock = &clock;
    auto model = std::make_shared<zelvo::ConversationModel>(configuration, RelayClient(configuration, clock),
                                                            a.identity, 0, std::nullopt, nullptr, environment);
    model->setMessages(messages(fading));
    zelvo::TranscriptPaneModel pane{{.clock = &clock}};
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport ZelvoChat\n"
                      "ListView { id: list; width: 600; height: 900; required property TranscriptPaneModel pane\n"
                      "  model: pane.rows; reuseItems: true\n"
                      "  delegate: TranscriptRow { pane: list.pane }\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/ZelvoChat/BenchFadingTranscript.qml")));
    QQuickWindow window;
    window.resize(600, 900);
    std::unique_ptr<QObject> root(component.createWithInitialProperties({{"pane", QVariant::fromValue(&pane)}}));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return -1;
    }
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    pane.show(model, b.id, QStringLiteral("Bob"), QStringLiteral("Moi"), false);
    window.show();
    processEventsUntil([&] { return window.isExposed(); });
    // Settled first: the rows laid out and their first frame drawn.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    return idleCorePercent(std::chrono::seconds(2));
}

void BM_TwentyFadingBubblesBesideStill(benchmark::State& state)
{
    std::vector<double> fading, still;
    for (auto _ : state) {
        fading.push_back(twentyBubbles(true));
        still.push_back(twentyBubbles(false));
    }
    const double fade = bench::PairedTimes::quantile(fading, 0.5);
    const double rest = bench::PairedTimes::quantile(still, 0.5);
    state.counters["fading_core_percent"] = fade;
    state.counters["still_core_percent"] = rest;
    std::printf("twenty bubbles fading %.2f %% of a core over two seconds, beside %.2f %% still; target < 2 %%: %s\n",
                fade, rest, fade < 2 ? "met" : "missed");
}
BENCHMARK(BM_TwentyFadingBubblesBesideStill)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
