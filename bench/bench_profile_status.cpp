// A profile status as the rows lay it out: a 50-scalar status with 10 style runs turned into its
// formats and laid out on one line (target: at most 50 µs). Baseline from the same run: the same
// text laid out with one plain format, as a status without runs is.

#include "ZelvoChat/ProfileStatus/ProfileStatusText.h"

#include <QGuiApplication>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

namespace {

using Style = zelvo::ProfileStatusStyle;

const QString statusText = QStringLiteral("En vacances à la mer 🌊 jusqu’à lundi, à bientôt !!"); // 50 scalars

std::vector<Style> tenRuns()
{
    std::vector<Style> runs;
    for (int i = 0; i < 10; ++i) {
        Style run;
        run.start = i * 5;
        run.length = 5;
        run.bold = i % 2 == 0;
        run.italic = i % 3 == 0;
        run.underline = i % 4 == 0;
        if (i % 2) run.color = parlume::allProfileMessageInks[std::size_t(i % 8)];
        if (i % 5 == 1) run.typeface = Style::Typeface::markerFelt;
        if (i % 5 == 3) run.family = Style::Family::serif;
        runs.push_back(run);
    }
    return runs;
}

double laidOut(QTextLayout& layout, const QString& text, const zelvo::AttributedStatus& status)
{
    layout.clearLayout();
    layout.setText(text);
    layout.setFont(status.font);
    layout.setFormats(QVector<QTextLayout::FormatRange>(status.formats));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line.isValid() ? line.naturalTextWidth() : 0;
}

void BM_StatusWithTenRuns(benchmark::State& state)
{
    const auto runs = tenRuns();
    const zelvo::StatusLook look{.pixelSize = 12, .ink = Qt::black, .installed = zelvo::installedFonts()};
    if (zelvo::attributedStatus(statusText, runs, look).formats.size() != 11) state.SkipWithError("a run was dropped");
    QTextLayout layout;
    for (auto _ : state) {
        const auto status = zelvo::attributedStatus(statusText, runs, look);
        benchmark::DoNotOptimize(laidOut(layout, statusText, status));
    }
    state.counters["scalars"] = double(statusText.toUcs4().size());
    state.counters["target_us"] = 50;
}
BENCHMARK(BM_StatusWithTenRuns)->Unit(benchmark::kMicrosecond);

void BM_PlainStatusBaseline(benchmark::State& state)
{
    const zelvo::StatusLook look{.pixelSize = 12, .ink = Qt::black, .installed = zelvo::installedFonts()};
    const auto status = zelvo::attributedStatus(statusText, {}, look);
    QTextLayout layout;
    for (auto _ : state)
        benchmark::DoNotOptimize(laidOut(layout, statusText, status));
}
BENCHMARK(BM_PlainStatusBaseline)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks<QGuiApplication>(argc, argv);
}
