// The text of a message as its bubble shows it: finding the links of a 64 KiB text (target: at
// most 20 ms) and building the document of a 4,000-character message holding 20 links (target:
// at most 2 ms). Baselines from the same run: one pass of the text that lowers its case, which
// any scan reads as much of, and the same document set as plain text with no link.

#include "ParlumeCore/Messages/RichLinks.h"
#include "ZelvoChat/Bubble/SelectableMessageLine.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

namespace {

// Prose with a link now and then: words, punctuation, brackets, and one link in `every` words.
QString prose(qsizetype units, int every)
{
    static const QString words[] = {u"la"_qs,        u"tortue"_qs, u"avance,"_qs, u"(lentement)"_qs, u"mais"_qs,
                                    u"sûrement."_qs, u"www"_qs,    u"voir:"_qs,   u"déjà"_qs,        u"🐢"_qs};
    QString text;
    text.reserve(units + 64);
    for (int i = 0; text.size() < units; ++i) {
        if (i % every == every - 1)
            text += QStringLiteral("https://exemple.fr/chemin/%1?x=%2 ").arg(i).arg(i * 7);
        else
            text += words[i % std::size(words)] + u' ';
    }
    text.truncate(units);
    return text;
}

void BM_DetectLinks64KiB(benchmark::State& state)
{
    const QString text = prose(32 * 1024, 40);
    std::size_t found = 0;
    for (auto _ : state) {
        found = parlume::RichLinks::detectedLinks(text).size();
        benchmark::DoNotOptimize(found);
    }
    if (found == 0) state.SkipWithError("no link found");
    state.counters["links"] = double(found);
    state.counters["target_ms"] = 20;
}
BENCHMARK(BM_DetectLinks64KiB)->Unit(benchmark::kMillisecond);

void BM_LowerCase64KiBBaseline(benchmark::State& state)
{
    const QString text = prose(32 * 1024, 40);
    for (auto _ : state)
        benchmark::DoNotOptimize(text.toLower());
}
BENCHMARK(BM_LowerCase64KiBBaseline)->Unit(benchmark::kMillisecond);

void BM_MessageDocument20Links(benchmark::State& state)
{
    const QString text = prose(4000, 22);
    if (parlume::RichLinks::detectedLinks(text).size() < 20) state.SkipWithError("fewer than 20 links");
    QTextDocument document;
    for (auto _ : state) {
        zelvo::SelectableMessageLine::fill(document, text, true);
        benchmark::DoNotOptimize(document.characterCount());
    }
    state.counters["links"] = double(parlume::RichLinks::detectedLinks(text).size());
    state.counters["target_ms"] = 2;
}
BENCHMARK(BM_MessageDocument20Links)->Unit(benchmark::kMicrosecond);

void BM_PlainDocumentBaseline(benchmark::State& state)
{
    const QString text = prose(4000, 22);
    QTextDocument document;
    for (auto _ : state) {
        document.setPlainText(text);
        benchmark::DoNotOptimize(document.characterCount());
    }
}
BENCHMARK(BM_PlainDocumentBaseline)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks<QGuiApplication>(argc, argv);
}
