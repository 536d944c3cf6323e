// The notifications' hot paths, each beside a baseline timed in the same loop:
//   - posting a notification with the sender's picture (a 1280 × 960 photo), main-thread CPU time:
//     the delivery with the picture read, scaled and encoded, then turned into the desktop's
//     "image-data" pixels, beside the same delivery without a picture. Target: at most 20 ms.
//   - encoding and decoding the inbox state of 500 conversations with 20 unread each, beside
//     parsing and writing the same JSON text with the JSON library alone. Target: at most 10 ms.
// The counters give both medians in milliseconds and their ratio; "target" is 1 when it is met.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "CpuTime.h"
#include "PairedTimes.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Inbox/InboxUnreadState.h"
#include "ZelvoChat/Notifications/NotificationDelivery.h"
#include "ZelvoChat/Platform/linux/FreedesktopNotificationCenter.h"
#include "support/MemoryNotificationCenter.h"
#include "support/TaskRunner.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>

using namespace parlume;
using namespace parlume::testing;

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

QByteArray photo()
{
    QImage image(1280, 960, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpeg", 85);
    return bytes;
}

void BM_PostWithPicture(benchmark::State& state)
{
    QTemporaryDir folder;
    SettingsStore settings(folder.filePath(QStringLiteral("settings.json")));
    settings.setValue(QStringLiteral("zelvochat.notifications.quiet-hours.enabled"), false);
    MemoryNotificationCenter center;
    const zelvo::NotificationDelivery delivery{.center = &center, .settings = &settings};
    zelvo::NotificationRequest content;
    content.identifier = QStringLiteral("00000000-0000-4000-8000-000000000001");
    content.title = QStringLiteral("Alice");
    content.body = QStringLiteral("On se voit demain ?");
    content.userInfo.insert(zelvo::notificationKeys::showsMessagePreview, true);
    const QByteArray avatar = photo();

    // Everything the main thread does for one post: the delivery, then the desktop's pixels.
    const auto post = [&](std::optional<QByteArray> picture) {
        const double start = cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        runTask(zelvo::deliverNotification(delivery, content, {.avatar = std::move(picture)}));
        benchmark::DoNotOptimize(zelvo::NotificationImage::fromEncoded(center.posted.last().image));
        center.posted.clear();
        return Milliseconds(cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID) - start);
    };
    bench::PairedTimes times;
    int round = 0;
    for (auto _ : state) {
        const bool pictureFirst = round++ % 2 == 0;
        const Milliseconds first = post(pictureFirst ? std::optional(avatar) : std::nullopt);
        const Milliseconds second = post(pictureFirst ? std::nullopt : std::optional(avatar));
        times.add(pictureFirst ? first : second, pictureFirst ? second : first);
    }
    times.report(state, 1e-3);
    state.counters["target"] = times.measuredMedian() <= 0.020;
}
BENCHMARK(BM_PostWithPicture)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_InboxStateOf500Conversations(benchmark::State& state)
{
    zelvo::InboxUnreadState::State inbox;
    inbox.cursor = 123'456;
    inbox.changeCursor = 7'890;
    std::int64_t sequence = 1;
    for (int c = 0; c < 500; ++c) {
        auto& list = inbox.unread[QUuid::createUuid()];
        for (int i = 0; i < 20; ++i, ++sequence)
            list.push_back({QUuid::createUuid(), sequence,
                            i % 4 == 0 ? std::optional<std::int64_t>(1'800'000'000 + sequence) : std::nullopt});
    }
    inbox.groups.emplace();
    for (int g = 0; g < 50; ++g)
        inbox.groups->emplace(QUuid::createUuid(), zelvo::InboxUnreadState::GroupCursor{g * 10, g});
    const QByteArray text = inbox.encoded();

    bench::PairedTimes times;
    int round = 0;
    for (auto _ : state) {
        const auto codec = [&] {
            const auto start = std::chrono::steady_clock::now();
            const QByteArray encoded = inbox.encoded();
            benchmark::DoNotOptimize(zelvo::InboxUnreadState::State::decode(encoded));
            return std::chrono::steady_clock::now() - start;
        };
        const auto library = [&] {
            const auto start = std::chrono::steady_clock::now();
            const Json parsed = parseJson(text);
            benchmark::DoNotOptimize(parsed.dump());
            return std::chrono::steady_clock::now() - start;
        };
        const bool codecFirst = round++ % 2 == 0;
        const auto first = codecFirst ? codec() : library();
        const auto second = codecFirst ? library() : codec();
        times.add(codecFirst ? first : second, codecFirst ? second : first);
    }
    times.report(state, 1e-3);
    state.counters["target"] = times.measuredMedian() <= 0.010;
}
BENCHMARK(BM_InboxStateOf500Conversations)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
