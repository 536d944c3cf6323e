// A bubble's colours as the transcript decides them: the fill and the readable text of 1,000
// bubbles of a conversation with a palette of one's own, from the palette the appearance keeps
// (read once from the settings, then again only when a palette key changes); target 0.2 ms, that
// is 0.2 µs a bubble. Baseline from the same run: the same bubbles with the palette read from the
// settings for each one, as a bubble would without the kept palette.

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Bubble/BubbleColors.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include <chrono>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int bubbles = 1'000;

// A lived-in mix: half sent, one in five ephemeral, a dark window.
zelvo::BubbleColorInputs inputsOf(int index, const zelvo::ChatPalettePreferences& palette)
{
    return {.outgoing = index % 2 == 0,
            .palette = palette,
            .dark = true,
            .lifetime = index % 5 == 0 ? parlume::MessageLifetime::oneDay : parlume::MessageLifetime::permanent};
}

void BM_BubbleColours1000FromTheKeptPalette(benchmark::State& state)
{
    QTemporaryDir folder;
    parlume::SettingsStore store(folder.filePath(QStringLiteral("settings.json")));
    zelvo::ChatPalettePreferences::setFill(store, 0x3D7BD9, true);
    zelvo::ChatPalettePreferences::setInk(store, 0xF4F4F4, true);
    const zelvo::ChatPalettePreferences kept = zelvo::ChatPalettePreferences::read(store);
    parlume::bench::PairedTimes times;
    for (auto _ : state) {
        long sum = 0;
        const auto t0 = Clock::now();
        for (int i = 0; i < bubbles; ++i) {
            const auto inputs = inputsOf(i, kept);
            sum += zelvo::BubbleColors::fillRGB(inputs) ^ zelvo::BubbleColors::textRGB(inputs);
        }
        const auto t1 = Clock::now();
        long again = 0;
        for (int i = 0; i < bubbles; ++i) {
            const auto inputs = inputsOf(i, zelvo::ChatPalettePreferences::read(store));
            again += zelvo::BubbleColors::fillRGB(inputs) ^ zelvo::BubbleColors::textRGB(inputs);
        }
        const auto t2 = Clock::now();
        if (sum != again) state.SkipWithError("the kept palette gave other colours");
        benchmark::DoNotOptimize(sum);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_BubbleColours1000FromTheKeptPalette)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv, {{"1,000 bubbles' colours", "BM_BubbleColours1000FromTheKeptPalette", 0.2}});
}
