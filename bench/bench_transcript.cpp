// The transcript of a conversation. Each figure beside a baseline measured in the same run:
// - the index of 10,000 messages, beside copying the same messages; target 10 ms;
// - the rows of a 1,000-message page (index, cut, rows applied to the list model from empty),
//   beside copying the same messages; target 10 ms;
// - opening a 10,000-message conversation in the real transcript view, from handing the pane its
//   model to the first frame with rows on screen, beside a frame with nothing changed; target
//   100 ms;
// - scrolling the 10,000 rows of that view, from a scroll step to its frame on screen, beside a
//   frame with nothing changed; target p99 16.7 ms. The window has the focus, as the user's has
//   while reading: every step also works out the rows seen for the read acknowledgement. Run it under Xvfb (xvfb-run) for the
//   desktop's frames; elsewhere it renders offscreen.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "FrameTimes.h"
#include "PairedTimes.h"

#include "ParlumeCore/Direct/RelayClient.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/TranscriptMessageIndex.h"
#include "ZelvoChat/Conversation/TranscriptPage.h"
#include "ZelvoChat/Workspace/ConversationWindowFocus.h"
#include "ZelvoChat/Workspace/MessageRowBuilder.h"
#include "ZelvoChat/Workspace/TranscriptPaneModel.h"
#include "ZelvoChat/Workspace/TranscriptRowsModel.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <cstdio>

using namespace parlume;
using namespace parlume::testing;
using Clock = std::chrono::steady_clock;

namespace {

const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// A realistic mix: both sides, some replies, some expiring, a few stickers and albums.
std::vector<zelvo::ConversationMessage> messages(int count)
{
    const QUuid me = QUuid::createUuid();
    const QUuid peer = QUuid::createUuid();
    std::vector<zelvo::ConversationMessage> list;
    list.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        zelvo::ConversationMessage m;
        m.id = QUuid::createUuid();
        m.sequence = i + 1;
        m.outgoing = i % 3 == 0;
        m.author = m.outgoing ? me : peer;
        m.sentAt = now.toSecsSinceEpoch() - (count - i) * 60;
        m.content.text = QStringLiteral("Message %1 : on se retrouve où demain, au café ou à la gare ?").arg(i);
        if (i % 7 == 0 && i > 0) m.replyTo = list[std::size_t(i - 3)].id;
        if (i % 11 == 0) m.expiresAt = now.addDays(1 + i % 5);
        if (i % 97 == 0 && i > 0) {
            parlume::MessageFile file;
            file.kind = parlume::MessageFile::Kind::image;
            file.stickerPosition = parlume::StickerPosition{};
            m.content.file = file;
            m.content.text.clear();
            m.replyTo = list[std::size_t(i - 1)].id;
        }
        if (i % 101 < 3 && i > 100) {
            parlume::MessageFile file;
            file.kind = parlume::MessageFile::Kind::image;
            file.album = parlume::PhotoAlbum{QUuid(uint(i / 101), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), i % 101, 3};
            m.content.file = file;
        }
        list.push_back(std::move(m));
    }
    return list;
}

void BM_IndexOf10000BesideCopy(benchmark::State& state)
{
    const auto all = messages(10'000);
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto index = zelvo::TranscriptMessageIndex::make(all, now);
        const auto t1 = Clock::now();
        auto copy = all;
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(index);
        benchmark::DoNotOptimize(copy);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_IndexOf10000BesideCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RowsOf1000PageBesideCopy(benchmark::State& state)
{
    const auto all = messages(1'000);
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto index = zelvo::TranscriptMessageIndex::make(all, now);
        const zelvo::TranscriptPage::Source source{
            index.bubbleCount(),
            [&](std::size_t i) {
                return zelvo::TranscriptItem::ID{.kind = zelvo::TranscriptItem::Kind::message,
                                                 .uuid = index.bubble(i).id};
            },
            [&](std::size_t i) { return zelvo::TranscriptItem{index.bubble(i)}; }};
        const auto page = zelvo::TranscriptPage::make(source, {}, std::nullopt, 1'000);
        zelvo::TranscriptRowsModel rows;
        rows.update(zelvo::MessageRowBuilder::build(page.items, page.hasEarlier, {.index = &index}));
        const auto t1 = Clock::now();
        auto copy = all;
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(copy);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_RowsOf1000PageBesideCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The transcript view of the pane, as the pane lays it out, over one conversation of 10,000
// messages.
struct TranscriptView {
    TestDevice a = alice();
    TestDevice b = bob();
    ManualClock clock;
    std::shared_ptr<zelvo::ConversationModel> model;
    zelvo::ConversationWindowFocus focus;
    zelvo::TranscriptPaneModel pane{{.clock = &clock, .currentDate = [] { return now; }, .focus = &focus}};
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> root;
    QQuickItem* list = nullptr;

    TranscriptView()
    {
        const RelayConfiguration configuration = a.configurationWith(b, QStringLiteral("http://127.0.0.1:9"));
        zelvo::ConversationModel::Environment environment;
        environment.clock = &clock;
        environment.currentDate = [] { return now; };
        model = std::make_shared<zelvo::ConversationModel>(configuration, RelayClient(configuration, clock), a.identity,
                                                           0, std::nullopt, nullptr, environment);
        model->setMessages(messages(10'000));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport ZelvoChat\n"
                          "ListView { id: list; width: 700; height: 640; required property TranscriptPaneModel pane\n"
                          "  model: pane.rows; reuseItems: true; topMargin: 76\n"
                          "  delegate: TranscriptRow {}\n"
                          "  footer: Item { width: ListView.view.width; height: 5 }\n"
                          "  ScrollBar.vertical: ScrollBar {}\n"
                          "  MessageViewport { view: list; pane: list.pane; topInset: 56 }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/ZelvoChat/BenchTranscript.qml")));
        window.resize(700, 640);
        root.reset(component.createWithInitialProperties({{"pane", QVariant::fromValue(&pane)}}));
        if (!root) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return;
        }
        list = qobject_cast<QQuickItem*>(root.get());
        list->setParentItem(window.contentItem());
        focus.setWindow(&window);
        window.show();
        window.requestActivate();
        processEventsUntil([&] { return window.isExposed() && focus.isFocused(); });
        if (!focus.isFocused()) std::fprintf(stderr, "the window did not get the focus: no rows are seen\n");
    }
};

void BM_Open10000ToFirstFrameBesideStillFrame(benchmark::State& state)
{
    TranscriptView view;
    if (!view.list) {
        state.SkipWithError("the view did not load");
        return;
    }
    bench::PairedTimes times;
    for (auto _ : state) {
        view.pane.show(nullptr, std::nullopt, {}, {}, false);
        bench::frameAfter(view.window, [] {});
        const double open = bench::frameAfter(view.window, [&] {
            view.pane.show(view.model, QUuid::createUuid(), QStringLiteral("Alice"), QStringLiteral("Moi"), false);
        });
        const double still = bench::frameAfter(view.window, [] {});
        times.add(std::chrono::duration<double, std::milli>(open), std::chrono::duration<double, std::milli>(still));
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_Open10000ToFirstFrameBesideStillFrame)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_Scroll10000RowsBesideStillFrame(benchmark::State& state)
{
    TranscriptView view;
    if (!view.list) {
        state.SkipWithError("the view did not load");
        return;
    }
    view.pane.show(view.model, QUuid::createUuid(), QStringLiteral("Alice"), QStringLiteral("Moi"), false);
    // Every earlier page in: the list holds the whole conversation.
    while (view.pane.hasEarlier())
        view.pane.loadEarlier();
    bench::frameAfter(view.window, [] {});
    bench::scrollFrames(state, view.window, *view.list, view.list->property("originY").toDouble(), 48);
}
BENCHMARK(BM_Scroll10000RowsBesideStillFrame)->Iterations(1500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"index of 10,000", "BM_IndexOf10000BesideCopy", 10},
         {"rows of a 1,000-message page", "BM_RowsOf1000PageBesideCopy", 10},
         {"open 10,000 to first frame", "BM_Open10000ToFirstFrameBesideStillFrame", 100}});
}
