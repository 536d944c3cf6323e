// The transcript of a conversation. Each figure beside a baseline measured in the same run:
// - the index of 10,000 messages, beside copying the same messages; target 10 ms;
// - the rows of a 1,000-message page (index, cut, rows applied to the list model from empty),
//   beside copying the same messages; target 10 ms;
// - opening a 10,000-message conversation in the real transcript view, from handing the pane its
//   model to the first frame with rows on screen, beside a frame with nothing changed; target
//   100 ms;
// - scrolling the 10,000 rows of that view, from a scroll step to its frame on screen, beside a
//   frame with nothing changed; target p99 16.7 ms. The window has the focus, as the user's has
//   while reading: every step also works out the rows seen for the read acknowledgement. Run it
//   under Xvfb (xvfb-run) for the desktop's frames; elsewhere it renders offscreen; and the same
//   with reactions hanging on every third message, and with a built-in sticker placed on every
//   fifth message;
// - one message arriving at the end of that shown conversation, from the model's change to its frame,
//   beside the same at the end of a 10-message conversation; target p99 30 ms;
// - scrolling past 50 short videos, each previewing muted while on screen: the worst GUI-thread
//   stall, from a scroll step to its frame, beside the same scroll over the same messages without
//   videos; target 16 ms;
// - scrolling past 100 picture bubbles (a quarter of them GIFs), beside the same scroll as text;
//   target p99 16.7 ms;
// - creating one bubble's row delegate with a shown conversation's pane, beside creating a label of
//   the same text; target 1 ms;
// - the CPU of ten one-minute bubbles marching on screen, over their first two seconds (each phase
//   painted as it first shows) and the two after, beside the same bubbles still; target under 2 %
//   of a core. With the software renderer (QT_QUICK_BACKEND=software) a step repaints only the
//   outlines' bands; with OpenGL on a software rasterizer (Xvfb's) every step draws the whole
//   window.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "FrameTimes.h"
#include "PairedTimes.h"

#include "IdleCpu.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Attachments/AttachmentVideoModel.h"
#include "ZelvoChat/Bubble/AppearanceEnv.h"
#include "ZelvoChat/Bubble/BubbleLook.h"
#include "ZelvoChat/Bubble/BubbleReactions.h"
#include "ZelvoChat/Bubble/BubbleStateStore.h"
#include "ZelvoChat/Bubble/ForwardedLabelLook.h"
#include "ZelvoChat/Bubble/MessageTimestamp.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/TranscriptMessageIndex.h"
#include "ZelvoChat/Conversation/TranscriptPage.h"
#include "ZelvoChat/DirectScreen/TranscriptPaneModel.h"
#include "ZelvoChat/Platform/ConversationWindowFocus.h"
#include "ZelvoChat/Stickers/BuiltInSticker.h"
#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"
#include "ZelvoChat/Transcript/MessageRowBuilder.h"
#include "ZelvoChat/Transcript/PlacedStickerStore.h"
#include "ZelvoChat/Transcript/TranscriptAttachments.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"
#include "ZelvoChat/Workspace/ViewImageProviders.h"
#include "support/EncodedImage.h"
#include "support/EncodedVideo.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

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

    explicit TranscriptView(std::vector<zelvo::ConversationMessage> history = messages(10'000))
    {
        const RelayConfiguration configuration = a.configurationWith(b, QStringLiteral("http://127.0.0.1:9"));
        zelvo::ConversationModel::Environment environment;
        environment.clock = &clock;
        environment.currentDate = [] { return now; };
        model = std::make_shared<zelvo::ConversationModel>(configuration, RelayClient(configuration, clock), a.identity,
                                                           0, std::nullopt, nullptr, environment);
        model->setMessages(std::move(history));
        zelvo::registerViewImageProviders(engine, nullptr);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport ZelvoChat\n"
                          "ListView { id: list; width: 700; height: 640; required property TranscriptPaneModel pane\n"
                          "  model: pane.rows; reuseItems: true; topMargin: 76\n"
                          "  delegate: TranscriptRow { pane: list.pane }\n"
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

    // The conversation shown with every earlier page in: the list holds all of it.
    void showAll()
    {
        pane.show(model, QUuid::createUuid(), QStringLiteral("Alice"), QStringLiteral("Moi"), false);
        while (pane.hasEarlier())
            pane.loadEarlier();
    }
    // The transcript pins itself to its latest message on its first frames; then, as a user's drag
    // starts, it stops following it. Steps set from here without that would be taken for the
    // rows' layout moving the list off its end, and pinned back to the end at each frame.
    void scrollAsTheUser()
    {
        bench::frameAfter(window, [] {});
        bench::frameAfter(window, [] {});
        QMetaObject::invokeMethod(list, "movementStarted");
    }
    // Scroll steps of 48 points, each timed to its frame beside a still one.
    void scroll(benchmark::State& state)
    {
        scrollAsTheUser();
        bench::scrollFrames(state, window, *list, list->property("originY").toDouble(), 48);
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
    view.showAll();
    view.scroll(state);
}
BENCHMARK(BM_Scroll10000RowsBesideStillFrame)->Iterations(1500)->Unit(benchmark::kMillisecond);

// One message from the peer arriving at the end of a shown conversation of 10,000 messages, from
// the model's change to its frame, beside the same at the end of its last 10 messages (each view
// following its end, the two taken in turns): p99 and median of both. Target: the long one's p99
// <= 30 ms, as close to the short one's as can be.
void BM_AppendTo10000BesideTo10(benchmark::State& state)
{
    // The short one holds the long one's last ten messages: both ends look the same.
    const auto all = messages(10'000);
    TranscriptView longView(all), shortView(std::vector(all.end() - 10, all.end()));
    if (!longView.list || !shortView.list) {
        state.SkipWithError("the view did not load");
        return;
    }
    for (TranscriptView* view : {&longView, &shortView}) {
        view->pane.show(view->model, QUuid::createUuid(), QStringLiteral("Alice"), QStringLiteral("Moi"), false);
        bench::frameAfter(view->window, [] {});
        bench::frameAfter(view->window, [] {});
    }
    const auto append = [](TranscriptView& view, int number) {
        std::vector<zelvo::ConversationMessage> next = view.model->state().messages;
        zelvo::ConversationMessage message;
        message.id = QUuid::createUuid();
        message.sequence = next.back().sequence + 1;
        message.author = next.front().outgoing ? next[1].author : next.front().author;
        message.sentAt = next.back().sentAt;
        message.content.text = QStringLiteral("Nouveau message %1").arg(number);
        const std::size_t kept = next.size();
        next.push_back(std::move(message));
        return bench::frameAfter(view.window, [&] { view.model->setMessages(std::move(next), kept); });
    };
    std::vector<double> longTimes, shortTimes;
    int number = 0;
    for (auto _ : state) {
        ++number;
        longTimes.push_back(append(longView, number));
        shortTimes.push_back(append(shortView, number));
    }
    state.counters["p99_ms"] = bench::PairedTimes::quantile(longTimes, 0.99);
    state.counters["median_ms"] = bench::PairedTimes::quantile(longTimes, 0.5);
    state.counters["baseline_p99_ms"] = bench::PairedTimes::quantile(shortTimes, 0.99);
    state.counters["baseline_median_ms"] = bench::PairedTimes::quantile(shortTimes, 0.5);
}
BENCHMARK(BM_AppendTo10000BesideTo10)->Iterations(200)->Unit(benchmark::kMillisecond);

// The same, with reactions on every third message: a pile of three from the other side, and one
// of the author's own.
void BM_Scroll10000RowsWithReactionsBesideStillFrame(benchmark::State& state)
{
    TranscriptView view;
    if (!view.list) {
        state.SkipWithError("the view did not load");
        return;
    }
    view.showAll();
    const QUuid other = QUuid::createUuid();
    const auto& rows = view.pane.rows()->rows();
    for (std::size_t i = 0; i < rows.size(); i += 3) {
        if (!rows[i].message) continue;
        const zelvo::ConversationMessage& message = *rows[i].message;
        zelvo::MessageDecorations decorations;
        decorations.reactionSelections = std::map<QUuid, std::vector<QString>>{{other, {QStringLiteral("❤️")}},
                                                                               {message.author, {QStringLiteral("😂")}}};
        decorations.reactionOccurrences = std::map<QUuid, zelvo::MessageDecorations::Occurrences>{
            {other, {{QStringLiteral("❤️"), {1, 2, 3}}}}, {message.author, {{QStringLiteral("😂"), {4}}}}};
        view.pane.reactions()->update(zelvo::TranscriptRowsModel::key(rows[i].id), {.message = message.id,
                                                                                    .author = message.author,
                                                                                    .outgoing = message.outgoing,
                                                                                    .decorations = decorations,
                                                                                    .decorate = true});
    }
    view.scroll(state);
}
BENCHMARK(BM_Scroll10000RowsWithReactionsBesideStillFrame)->Iterations(1500)->Unit(benchmark::kMillisecond);

// The same, with a built-in sticker placed on every fifth message, a different one each time, at
// sizes and turns of their own.
void BM_Scroll10000RowsWithPlacedStickersBesideStillFrame(benchmark::State& state)
{
    TranscriptView view;
    if (!view.list) {
        state.SkipWithError("the view did not load");
        return;
    }
    view.showAll();
    const auto& rows = view.pane.rows()->rows();
    for (std::size_t i = 0; i < rows.size(); i += 5) {
        if (!rows[i].message) continue;
        const auto& row = zelvo::BuiltInSticker::table()[i % zelvo::BuiltInSticker::tableSize];
        parlume::MessageFile file;
        file.kind = parlume::MessageFile::Kind::image;
        file.sticker = true;
        file.catalogStickerID = zelvo::BuiltInSticker::id(row);
        const auto position = parlume::StickerPosition::make(std::int64_t(i * 37 % 1000), 500,
                                                             std::int64_t(48 + i % 80), std::int64_t(i % 60) - 30);
        view.pane.stickers()->update(zelvo::TranscriptRowsModel::key(rows[i].id), rows[i].message->id,
                                     {{.message = QUuid::createUuid(), .file = file, .position = position}});
    }
    view.scroll(state);
}
BENCHMARK(BM_Scroll10000RowsWithPlacedStickersBesideStillFrame)->Iterations(1500)->Unit(benchmark::kMillisecond);

// 200 plain messages, every fourth a two-second video of its own (50 videos), as the pane shows
// them once every page is in; without videos, the same messages as text only.
std::vector<zelvo::ConversationMessage> shortVideoMessages(bool withVideos, qint64 size)
{
    auto list = messages(200);
    for (std::size_t i = 0; i < list.size(); ++i) {
        zelvo::ConversationMessage& m = list[i];
        m.content.file.reset();
        m.replyTo.reset();
        m.expiresAt.reset();
        if (!withVideos || i % 4 != 0) continue;
        parlume::MessageFile file;
        file.kind = parlume::MessageFile::Kind::video;
        file.name = QStringLiteral("clip-%1.webm").arg(i);
        file.size = size;
        file.key = QByteArray(32, 'k');
        file.videoDurationMS = 2'000;
        m.content.file = file;
        m.content.text.clear();
    }
    return list;
}

struct ScrollStalls {
    double worst = 0;
    double p99 = 0;
    std::size_t steps = 0;
    // Steps over 16 ms.
    std::size_t over = 0;
};

// How many steps of `step` points take the list from where it opens (its latest message, at the
// end) up to its top, walked once untimed: the distance every timed pass then covers. Each step
// moves from where the list shows, so an estimate of the rows above that changes (the origin moving
// as taller rows are made) does not move it.
int stepsToTop(TranscriptView& view, double step)
{
    QQuickItem& list = *view.list;
    view.scrollAsTheUser();
    const auto top = [&] { return list.property("originY").toDouble() - list.property("topMargin").toDouble(); };
    int steps = 0;
    for (; steps < 20'000 && list.property("contentY").toDouble() > top() + 0.5; ++steps)
        bench::frameAfter(view.window, [&] {
            list.setProperty("contentY", std::max(list.property("contentY").toDouble() - step, top()));
        });
    return steps;
}

// One pass: `steps` steps of `step` points down from where the list shows, then as many back up,
// each timed from the scroll to its frame on screen, every frame counted: whatever the GUI thread
// does meanwhile (delegates made, previews prepared, players started and stopped, video frames
// taken in) lengthens that step. A step never goes past either end, and a direction ends at its
// end. `seen` is called after each frame.
ScrollStalls scrollPass(TranscriptView& view, int steps, double step, const std::function<void()>& seen)
{
    QQuickItem& list = *view.list;
    const auto end = [&] {
        return list.property("originY").toDouble() + list.property("contentHeight").toDouble() +
               list.property("bottomMargin").toDouble() - list.height();
    };
    std::vector<double> frames;
    for (const double direction : {1.0, -1.0}) {
        for (int n = 0; n < steps; ++n) {
            const double current = list.property("contentY").toDouble();
            const double top =
                std::min(list.property("originY").toDouble() - list.property("topMargin").toDouble(), current);
            const double next = std::clamp(current + direction * step, top, std::max(end(), current));
            // Rows measured on the way can bring an end closer than the walk found it. A step that
            // cannot move shows nothing new: its frame only waits for the window's next tick.
            if (std::abs(next - current) < 0.5) break;
            frames.push_back(bench::frameAfter(view.window, [&] { list.setProperty("contentY", next); }));
            seen();
        }
    }
    return {.worst = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end()),
            .p99 = frames.empty() ? 0 : bench::PairedTimes::quantile(frames, 0.99),
            .steps = frames.size(),
            .over = std::size_t(std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16; }))};
}

// Scrolling past 50 short videos, each previewing muted while on screen, beside the same scroll over
// the same messages without videos; target: no step over 16 ms. Each view is first walked from its
// latest message up to its top untimed, which measures its distance (and makes the delegates once,
// the media framework loading with the first video); then two timed passes go down that distance
// and back up.
void BM_ScrollPast50ShortVideosBesideWithout(benchmark::State& state)
{
    QTemporaryDir folder;
    const QByteArray clip =
        encodedVideo(folder.filePath(QStringLiteral("clip.webm")),
                     QStringLiteral("videotestsrc num-buffers=60 ! video/x-raw,width=320,height=180,framerate=30/1 ! "
                                    "videoconvert ! vp8enc deadline=1 ! webmmux"));
    if (clip.isEmpty()) {
        state.SkipWithError("no test video could be made");
        return;
    }
    constexpr double step = 48;
    for (auto _ : state) {
        ScrollStalls plainFirst, plain, videosFirst, videos;
        int plainSteps = 0, videoSteps = 0;
        {
            TranscriptView view(shortVideoMessages(false, clip.size()));
            view.showAll();
            plainSteps = stepsToTop(view, step);
            plainFirst = scrollPass(view, plainSteps, step, [] {});
            plain = scrollPass(view, plainSteps, step, [] {});
        }
        std::set<QString> previewed;
        {
            const auto list = shortVideoMessages(true, clip.size());
            TranscriptView view(list);
            view.showAll();
            view.pane.attachments()->setDownload(
                [&clip](parlume::MessageFile, QUuid,
                        parlume::CancellationToken) -> QCoro::Task<parlume::AttachmentBytes> {
                    parlume::AttachmentBytes copy = clip;
                    co_return copy;
                });
            const auto seen = [&] {
                for (const auto& m : list) {
                    if (!m.content.file) continue;
                    const QString key = zelvo::AttachmentBubbleStore::key(m.id);
                    const zelvo::AttachmentBubbleModel* bubble = view.pane.attachments()->find(key);
                    if (bubble && bubble->video()->previewing()) previewed.insert(key);
                }
            };
            videoSteps = stepsToTop(view, step);
            videosFirst = scrollPass(view, videoSteps, step, seen);
            videos = scrollPass(view, videoSteps, step, seen);
        }
        state.counters["worst_ms"] = videos.worst;
        state.counters["p99_ms"] = videos.p99;
        state.counters["without_worst_ms"] = plain.worst;
        state.counters["without_p99_ms"] = plain.p99;
        std::printf(
            "scrolling past 50 short videos (%zu of them previewed), %d steps of %.0f points down and back (%zu "
            "frames): worst GUI-thread stall %.1f ms (p99 %.1f, %zu steps over 16 ms), first pass %.1f ms; without "
            "videos (%d steps, %zu frames) %.1f ms (p99 %.1f, %zu over 16 ms), first pass %.1f ms; target 16 ms: %s\n",
            previewed.size(), videoSteps, step, videos.steps, videos.worst, videos.p99, videos.over, videosFirst.worst,
            plainSteps, plain.steps, plain.worst, plain.p99, plain.over, plainFirst.worst,
            videos.worst <= 16 ? "met" : "missed");
    }
}
BENCHMARK(BM_ScrollPast50ShortVideosBesideWithout)->Iterations(1)->Unit(benchmark::kMillisecond);

// Scrolling past 100 picture bubbles, every fourth a looping GIF (the rest photos, the pane's own
// download decoding them off the GUI thread), beside the same scroll over the same messages as
// text; target frame time p99 16.7 ms. Measured as the videos above: a walk to the top untimed,
// then two timed passes down that distance and back up; the pictures are cached after the walk.
void BM_ScrollPast100PicturesBesideWithout(benchmark::State& state)
{
    const QByteArray photo = parlume::testing::encodedImage(1600, 1200, "jpeg");
    const QByteArray gif = parlume::testing::animatedGIF(480, 360, {0, 1, 2, 3}, 10);
    const auto pictureMessages = [](bool withPictures) {
        auto list = messages(400);
        for (std::size_t i = 0; i < list.size(); ++i) {
            zelvo::ConversationMessage& m = list[i];
            m.content.file.reset();
            m.replyTo.reset();
            m.expiresAt.reset();
            if (!withPictures || i % 4 != 0) continue;
            parlume::MessageFile file;
            file.kind = parlume::MessageFile::Kind::image;
            file.name = (i % 16 == 0 ? QStringLiteral("danse-%1.gif") : QStringLiteral("photo-%1.jpg")).arg(i);
            file.size = 100'000;
            file.key = QByteArray(32, 'k');
            m.content.file = file;
            m.content.text.clear();
        }
        return list;
    };
    constexpr double step = 48;
    for (auto _ : state) {
        ScrollStalls plain, pictures;
        int plainSteps = 0, pictureSteps = 0;
        {
            TranscriptView view(pictureMessages(false));
            view.showAll();
            plainSteps = stepsToTop(view, step);
            plain = scrollPass(view, plainSteps, step, [] {});
        }
        {
            TranscriptView view(pictureMessages(true));
            view.showAll();
            view.pane.attachments()->setDownload(
                [&](parlume::MessageFile file, QUuid,
                    parlume::CancellationToken) -> QCoro::Task<parlume::AttachmentBytes> {
                    parlume::AttachmentBytes bytes = file.name.endsWith(QLatin1String(".gif")) ? gif : photo;
                    co_return bytes;
                });
            pictureSteps = stepsToTop(view, step);
            pictures = scrollPass(view, pictureSteps, step, [] {});
        }
        state.counters["p99_ms"] = pictures.p99;
        state.counters["without_p99_ms"] = plain.p99;
        std::printf("scrolling past 100 pictures (25 GIFs), %d steps down and back (%zu frames): p99 %.1f ms (worst "
                    "%.1f, %zu over 16 ms); without pictures (%d steps, %zu frames) p99 %.1f ms (worst %.1f); target "
                    "p99 16.7 ms: %s\n",
                    pictureSteps, pictures.steps, pictures.p99, pictures.worst, pictures.over, plainSteps, plain.steps,
                    plain.p99, plain.worst, pictures.p99 <= 16.7 ? "met" : "missed");
    }
}
BENCHMARK(BM_ScrollPast100PicturesBesideWithout)->Iterations(1)->Unit(benchmark::kMillisecond);

// The properties a transcript row is created with: an ephemeral outgoing message.
QVariantMap rowProperties(int n)
{
    const zelvo::BubbleLook look =
        zelvo::BubbleLook::of(0x007CE8, true, parlume::MessageLifetime::oneHour, false, false);
    const auto timestamp = zelvo::BubbleTimestamp::of(zelvo::MessageTimestamp{
        .time = QStringLiteral("14:05"), .receipt = parlume::PreviewReceipt::Status::delivered});
    return {
        {"index", n},
        {"key", QStringLiteral("m:%1").arg(n)},
        {"isEvent", false},
        {"outgoing", true},
        {"text", QStringLiteral("Message %1 : on se retrouve où demain, au café ou à la gare ?").arg(n)},
        {"timeText", QStringLiteral("14:05")},
        {"eventText", QString()},
        {"hasQuote", false},
        {"quoteText", QString()},
        {"quoteAuthor", QString()},
        {"spaced", true},
        {"sending", false},
        {"reportsSeen", false},
        {"sequence", n},
        {"reportsHistory", false},
        {"bubble", QVariant::fromValue(look)},
        {"timestamp", QVariant::fromValue(timestamp)},
        {"authorName", QString()},
        {"authorColor", QColor()},
        {"mentionsYou", false},
        {"bigEmoji", QString()},
        {"forwardedLabel", QString()},
        // As the rows' model gives it to a bubble drawn in its fill, over no wallpaper.
        {"forwardedLook", QVariant::fromValue(zelvo::ForwardedLabelLook::of(true, false, look.textColor))},
        {"attachments", QVariantList()},
        {"mosaicColumns", 0},
        {"quotedPhoto", QString()},
        {"expiresAt", QDateTime::currentDateTimeUtc().addSecs(3600)},
        {"edited", false},
        {"callbackCard", QVariant::fromValue(zelvo::CallbackCardRow{})},
    };
}

// Creating one bubble's row delegate, beside creating one label of the same text. The row has the
// pane of a shown conversation, as in the transcript: its bubble state, reactions and stickers.
void BM_OneBubbleDelegateBesideLabel(benchmark::State& state)
{
    TranscriptView view(messages(20));
    if (!view.list) {
        state.SkipWithError("the view did not load");
        return;
    }
    view.showAll();
    QQmlComponent row(&view.engine, QUrl(QStringLiteral("qrc:/ZelvoChat/TranscriptRow.qml")));
    QQmlComponent label(&view.engine);
    label.setData("import QtQuick\nimport QtQuick.Controls\nLabel { width: 400; wrapMode: Text.Wrap }\n",
                  QUrl(QStringLiteral("qrc:/ZelvoChat/BenchLabel.qml")));
    if (!row.isReady() || !label.isReady()) {
        state.SkipWithError(qPrintable(row.errorString() + label.errorString()));
        return;
    }
    bench::PairedTimes times;
    int n = 0;
    for (auto _ : state) {
        QVariantMap properties = rowProperties(++n);
        properties.insert(QStringLiteral("pane"), QVariant::fromValue(&view.pane));
        const auto t0 = Clock::now();
        std::unique_ptr<QObject> bubble(row.createWithInitialProperties(properties));
        if (!bubble) {
            state.SkipWithError(qPrintable(row.errorString()));
            return;
        }
        qobject_cast<QQuickItem*>(bubble.get())->setParentItem(view.window.contentItem());
        const auto t1 = Clock::now();
        std::unique_ptr<QObject> plain(label.createWithInitialProperties({{"text", properties.value("text")}}));
        qobject_cast<QQuickItem*>(plain.get())->setParentItem(view.window.contentItem());
        const auto t2 = Clock::now();
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_OneBubbleDelegateBesideLabel)->Iterations(400)->Unit(benchmark::kMillisecond);

// The process's CPU (GUI and render threads) over two seconds of ten one-minute bubbles on screen
// in an active window, their dots marching, beside the same bubbles when permanent; in percent of
// one core.
void BM_TenMarchingBubblesBesideStill(benchmark::State& state)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ZelvoChat/MessageBubble.qml")));
    if (!component.isReady()) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    // The CPU over the first two seconds on screen (the marching phases are painted as they
    // first show) and over the two seconds after (each phase only shown again).
    struct Spans {
        double first = 0;
        double after = 0;
    };
    const auto load = [&](parlume::MessageLifetime lifetime) {
        return [&, lifetime]() -> Spans {
            zelvo::AppearanceEnv env;
            zelvo::BubbleStateStore store(ContinuousClock::system(), env);
            QQuickWindow window;
            window.resize(500, 600);
            std::vector<std::unique_ptr<QObject>> bubbles;
            for (int i = 0; i < 10; ++i) {
                zelvo::BubbleState* bubbleState = store.state(QString::number(i));
                bubbleState->setRow(false, lifetime == parlume::MessageLifetime::oneMinute);
                bubbleState->setVisible(true);
                zelvo::BubbleLook look = zelvo::BubbleLook::of(0x302638, false, lifetime, false, false);
                look.textColor = Qt::white;
                bubbles.emplace_back(
                    component.createWithInitialProperties({{"outgoing", false},
                                                           {"text", QStringLiteral("Je t’appelle dans une minute")},
                                                           {"look", QVariant::fromValue(look)},
                                                           {"timestamp", QVariant::fromValue(zelvo::BubbleTimestamp{})},
                                                           {"state", QVariant::fromValue(bubbleState)}}));
                auto* item = qobject_cast<QQuickItem*>(bubbles.back().get());
                item->setParentItem(window.contentItem());
                item->setWidth(500);
                item->setY(i * 56);
                QObject::connect(&store, &zelvo::BubbleStateStore::marchFrameChanged, item,
                                 [item, &store] { item->setProperty("marchFrame", store.marchFrame()); });
            }
            window.show();
            processEventsUntil([&] { return window.isExposed(); });
            // The event loop idles as the application does; only the marching wakes it.
            const auto corePercentOverTwoSeconds = [] { return idleCorePercent(std::chrono::seconds(2)); };
            Spans spans;
            spans.first = corePercentOverTwoSeconds();
            spans.after = corePercentOverTwoSeconds();
            return spans;
        };
    };
    const auto marching = load(parlume::MessageLifetime::oneMinute);
    const auto still = load(parlume::MessageLifetime::permanent);
    std::vector<double> marchedFirst, marchedAfter, rested;
    for (auto _ : state) {
        const Spans marched = marching();
        marchedFirst.push_back(marched.first);
        marchedAfter.push_back(marched.after);
        rested.push_back(still().first);
    }
    const double first = bench::PairedTimes::quantile(marchedFirst, 0.5);
    const double after = bench::PairedTimes::quantile(marchedAfter, 0.5);
    const double rest = bench::PairedTimes::quantile(rested, 0.5);
    state.counters["marching_first_core_percent"] = first;
    state.counters["marching_after_core_percent"] = after;
    state.counters["still_core_percent"] = rest;
    std::printf("ten one-minute bubbles marching %.2f %% of a core over their first two seconds, %.2f %% over the "
                "next two, beside %.2f %% still; target < 2 %%: %s\n",
                first, after, rest, std::max(first, after) < 2 ? "met" : "missed");
}
BENCHMARK(BM_TenMarchingBubblesBesideStill)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"index of 10,000", "BM_IndexOf10000BesideCopy", 10},
         {"rows of a 1,000-message page", "BM_RowsOf1000PageBesideCopy", 10},
         {"open 10,000 to first frame", "BM_Open10000ToFirstFrameBesideStillFrame", 100},
         {"one bubble delegate created", "BM_OneBubbleDelegateBesideLabel", 1}});
}
