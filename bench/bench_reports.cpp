// What the user waits for around problem reports, each beside a baseline timed in the same loop:
//
// - the excerpt of an 8 MiB crash report (a crash with many threads and modules), read from the
//   disk and reduced off the main thread, beside reading the file's bytes alone (target 150 ms);
// - the body of a report carrying a 24 MiB video, beside base64 of the video's bytes alone
//   (target 200 ms).

#include "ParlumeCore/Reports/BugReport.h"
#include "ParlumeCore/Reports/MacDiagnosticReport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include <chrono>
#include <string>

using namespace parlume;
using Clock = std::chrono::steady_clock;

namespace {

// A crash report of the writer's form grown to 8 MiB with the other threads and loaded modules a
// long run leaves.
QByteArray largeReport()
{
    using nlohmann::json;
    // The frames below point into this array by position, through (t * 7 + f) % 400, so its 400
    // entries and that modulus must change together. Thread 60, frame 0 gives 420 % 400, entry 20.
    json images = json::array();
    for (int i = 0; i < 400; ++i)
        images.push_back({{"name", "libmodule" + std::to_string(i) + ".so.1"},
                          {"path", "/usr/lib/x86_64-linux-gnu/libmodule" + std::to_string(i) + ".so.1"}});
    json threads = json::array();
    std::size_t size = 0;
    // Counts serialised thread bytes only and stops at 8 MiB less 200 KiB, 8,183,808 bytes. The
    // reserve leaves room for the last thread's overshoot, the commas between threads, the module
    // list and the header.
    for (int t = 0; size < 8 * 1024 * 1024 - 200 * 1024; ++t) {
        json frames = json::array();
        for (int f = 0; f < 60; ++f)
            frames.push_back({{"imageIndex", (t * 7 + f) % 400},
                              {"imageOffset", 100000 + f},
                              {"symbol", "QCoro::detail::TaskPromise<void>::resume_frame_" + std::to_string(f)}});
        json thread{{"frames", std::move(frames)}};
        // Exactly one thread carries this key, and it is the fourth, not the first.
        if (t == 3) thread["triggered"] = true;
        // Must come before the move below: a moved-from json is null and dumps as four bytes, so
        // the loop would run far longer before reaching its size.
        size += thread.dump().size();
        threads.push_back(std::move(thread));
    }
    const json header{{"app_name", "ZelvoChat"},
                      {"bundleID", "fr.parlume.development"},
                      {"app_version", "1.4.2"},
                      {"build_version", "412"}};
    const json body{{"procName", "ZelvoChat"},
                    {"exception", {{"type", "SIGSEGV"}}},
                    {"osVersion", {{"train", "6.1.0-13-amd64"}}},
                    {"threads", std::move(threads)},
                    {"usedImages", std::move(images)}};
    // dump() without an indent puts each object on a single line, so the newline is what separates
    // the header from the body.
    const std::string text = header.dump() + "\n" + body.dump();
    // left() returns the whole text when it is shorter than the limit; a longer one would lose the
    // end of its body JSON.
    return QByteArray::fromStdString(text).left(MacDiagnosticReport::maximumBytes);
}

void BM_CrashExcerptBesideReading(benchmark::State& state)
{
    // Deletes the folder when it goes out of scope, so it has to outlive the loop that reads from
    // it.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ZelvoChat-large.ips"));
    {
        // The inner scope closes the file, which flushes its buffered bytes before the first timed
        // read.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return state.SkipWithError("cannot write the report");
        file.write(largeReport());
    }
    bench::PairedTimes times;
    int pair = 0;
    for (auto _ : state) {
        // result() blocks until the pool thread has finished, so the figure includes the hand-over
        // to that thread and back.
        const auto excerpt = [&] {
            QFuture<MacDiagnosticReport> reading =
                QtConcurrent::run([path] { return MacDiagnosticReport::fromFile(path); });
            benchmark::DoNotOptimize(reading.result().excerpt);
        };
        const auto bytes = [&] {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) benchmark::DoNotOptimize(file.readAll());
        };
        // Even pairs run the excerpt first and odd ones the plain read, ten each over 20
        // iterations, so a file cache warmed by the first reader doesn't always favour the same
        // side.
        const bool excerptFirst = pair++ % 2 == 0;
        const auto t0 = Clock::now();
        excerptFirst ? excerpt() : bytes();
        const auto t1 = Clock::now();
        excerptFirst ? bytes() : excerpt();
        const auto t2 = Clock::now();
        // Puts the excerpt first whichever ran first: in an odd pair with 3 ms for the read and
        // then 60 ms for the excerpt, it adds (60, 3).
        times.add(excerptFirst ? t1 - t0 : t2 - t1, excerptFirst ? t2 - t1 : t1 - t0);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_CrashExcerptBesideReading)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_VideoReportBodyBesideBase64(benchmark::State& state)
{
    BugReport report{QUuid::createUuid(), BugReport::Category::calls, QStringLiteral("La vidéo se fige"),
                     BugReport::Client{QStringLiteral("1.4.2"), QStringLiteral("412"), BugReport::platformName(),
                                       QStringLiteral("6.1.0"), QStringLiteral("x86_64")}};
    // Filled once, outside the timing. Its 25,165,824 bytes divide by three, so the base64 is
    // exactly 32 MiB with no padding.
    report.video = QByteArray(24 * 1024 * 1024, '\x5a');
    bench::PairedTimes times;
    int pair = 0;
    for (auto _ : state) {
        const auto body = [&] { benchmark::DoNotOptimize(report.body()); };
        const auto base64 = [&] { benchmark::DoNotOptimize(report.video->toBase64()); };
        const bool bodyFirst = pair++ % 2 == 0;
        const auto t0 = Clock::now();
        bodyFirst ? body() : base64();
        const auto t1 = Clock::now();
        bodyFirst ? base64() : body();
        const auto t2 = Clock::now();
        times.add(bodyFirst ? t1 - t0 : t2 - t1, bodyFirst ? t2 - t1 : t1 - t0);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_VideoReportBodyBesideBase64)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The names repeat the functions registered above as plain strings, so the compiler won't
    // notice when a renamed benchmark no longer matches its row.
    return runPairedBenchmarks<QCoreApplication>(
        argc, argv,
        {{"8 MiB crash report to its excerpt", "BM_CrashExcerptBesideReading", 150},
         {"report body with a 24 MiB video", "BM_VideoReportBodyBesideBase64", 200}});
}
