// The status editor's refresh after a paste: 200 characters pasted at the end of a styled status
// in the editor's document, through the editing model (the plain-text filter, the style in effect
// given to the pasted text, the counter and the format controls read again); target at most
// 0.5 ms. Baseline, timed in the same loop: the same 200 characters inserted into a document of the
// same status with no editing model over it, as a bare text field takes them.

#include "ZelvoChat/ProfileStatus/ProfileStatusEditing.h"

#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <chrono>

#include "BenchmarkMain.h"

namespace {

using Clock = std::chrono::steady_clock;
using Style = zelvo::ProfileStatusStyle;

parlume::DeviceProfile styledStatus()
{
    parlume::DeviceProfile profile;
    profile.message = QStringLiteral("En vacances à la mer jusqu’à lundi");
    std::vector<Style> runs;
    for (int i = 0; i < 6; ++i) {
        Style run;
        run.start = i * 5;
        run.length = 4;
        run.bold = i % 2 == 0;
        if (i % 2) run.color = parlume::allProfileMessageInks[std::size_t(i)];
        runs.push_back(run);
    }
    profile.messageStyles = runs;
    return profile;
}

// 200 characters, as a clipboard holds them: words, accents, a line break and a tab.
QString pastedText()
{
    QString text = QStringLiteral("Réunion\td’équipe demain à dix heures,\r\nsalle du fond ; ");
    while (text.size() < 200)
        text += QStringLiteral("apportez vos idées ");
    text.truncate(200);
    return text;
}

void BM_EditorPasteBesidePlainInsert(benchmark::State& state)
{
    const parlume::DeviceProfile profile = styledStatus();
    const QString clipboard = pastedText();
    parlume::bench::PairedTimes times;
    for (auto _ : state) {
        QTextDocument edited;
        zelvo::ProfileStatusEditing editing;
        editing.attach(&edited, profile);
        const int end = edited.characterCount() - 1;
        editing.select(end, end);
        QTextDocument bare;
        QTextCursor cursor(&bare);
        cursor.insertText(*profile.message, zelvo::profileStatusBaseFormat());

        const auto t0 = Clock::now();
        editing.paste(clipboard);
        benchmark::DoNotOptimize(editing.count());
        const auto t1 = Clock::now();
        cursor.insertText(clipboard);
        benchmark::DoNotOptimize(bare.characterCount());
        const auto t2 = Clock::now();
        times.add(t1 - t0, t2 - t1);
        if (editing.count() < 200) state.SkipWithError("the paste was not taken");
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_EditorPasteBesidePlainInsert)->Iterations(400)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv, {{"status editor, 200-character paste", "BM_EditorPasteBesidePlainInsert", 0.5}});
}
