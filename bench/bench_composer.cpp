// The composer. Each figure beside a baseline measured in the same run:
// - one keystroke into the real message field (the text area with its controller: the draft
//   binding, the typing note of the pane's draft, the mention query and the height), beside the
//   same keystroke into a bare text area; target p99 1 ms for what the field adds;
// - a spell check of one word in the French dictionary, beside looking the word up in a hash set;
//   target 0.1 ms;
// - the correction of the last word of a sentence (its language from the 240 characters before
//   it, a word of the dictionary one edit away), beside checking that word alone; target p95 15 ms;
// - a pasted 3600 × 2400 photo made into a draft (decoded under its limit, re-encoded as PNG, on
//   a worker thread as the field does it), beside decoding it alone; target 300 ms.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include "ZelvoChat/Composer/ChatComposerBarModel.h"
#include "ZelvoChat/Composer/PastedImage.h"
#include "ZelvoChat/Composer/ScheduledSendsModel.h"
#include "ZelvoChat/Composer/SpellService.h"
#include "support/TaskRunner.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

using namespace parlume;
using namespace parlume::testing;
using Clock = std::chrono::steady_clock;

namespace {

// A key press and release handed to `item` itself, as its window hands a focused item.
void press(QQuickItem* item, char key)
{
    const QString text(QLatin1Char{key});
    const int code = QKeySequence(text)[0].key();
    QKeyEvent down(QEvent::KeyPress, code, Qt::NoModifier, text);
    QKeyEvent up(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QCoreApplication::sendEvent(item, &down);
    QCoreApplication::sendEvent(item, &up);
}

std::unique_ptr<QQuickWindow> window(QQmlEngine& engine, const char* body, zelvo::ChatComposerBarModel* bar)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nimport QtQuick.Controls\nimport ZelvoChat\n"
                                 "Window { id: root; required property ChatComposerBarModel bar; width: 500; "
                                 "height: 200\n") +
                          body + "}",
                      QUrl());
    std::unique_ptr<QQuickWindow> made(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("bar"), QVariant::fromValue(bar)}})));
    if (!made) std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    made->show();
    processEventsUntil([&] { return made->isExposed(); });
    return made;
}

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(q * double(values.size())))];
}

void BM_KeystrokeInTheFieldBesideABareTextArea(benchmark::State& state)
{
    ManualClock clock;
    const auto now = [] { return QDateTime::currentDateTimeUtc(); };
    zelvo::ChatComposerBarModel bar(new zelvo::ScheduledSendsModel(clock, now), now);
    int typingNotes = 0;
    // The pane's own work on each change of its draft: the trimmed text says whether one types.
    QObject::connect(&bar, &zelvo::ChatComposerBarModel::draftChanged, &bar,
                     [&] { typingNotes += bar.draft().trimmed().isEmpty() ? 0 : 1; });
    bar.setInputs({.canSend = true,
                   .mentionMembers = {{QUuid::createUuid(), QStringLiteral("Alice"), QStringLiteral("alice_a")},
                                      {QUuid::createUuid(), QStringLiteral("Élodie"), std::nullopt}}});
    QQmlEngine engine;
    auto field = window(engine, "DesktopMessageField { width: 480; bar: root.bar }", &bar);
    auto bare = window(engine, "TextArea { objectName: 'bare'; width: 480; wrapMode: TextEdit.Wrap }", &bar);
    QQuickItem* ours = field->findChild<QQuickItem*>(QStringLiteral("composer"));
    QQuickItem* plain = bare->findChild<QQuickItem*>(QStringLiteral("bare"));
    ours->forceActiveFocus();
    plain->forceActiveFocus();
    const char* text = "Salut @ali tu viens ce soir ? ";
    bench::PairedTimes times;
    std::vector<double> added;
    int i = 0;
    for (auto _ : state) {
        const char key = text[i++ % 30];
        if (i % 300 == 0) {
            bar.setDraft({});
            plain->setProperty("text", QString());
        }
        const auto t0 = Clock::now();
        press(ours, key);
        const auto t1 = Clock::now();
        press(plain, key);
        const auto t2 = Clock::now();
        times.add(t1 - t0, t2 - t1);
        added.push_back(std::chrono::duration<double, std::milli>((t1 - t0) - (t2 - t1)).count());
    }
    if (bar.draft().isEmpty() && plain->property("text").toString().isEmpty()) state.SkipWithError("no key arrived");
    times.report(state, 1e-3);
    state.counters["added_p99_ms"] = quantile(added, 0.99);
    benchmark::DoNotOptimize(typingNotes);
}
BENCHMARK(BM_KeystrokeInTheFieldBesideABareTextArea)->Iterations(3000)->Unit(benchmark::kMillisecond);

const QStringList sentenceWords{"bonjour", "je",     "voulais", "te",       "dire", "que",   "la",    "réunion",
                                "de",      "demain", "est",     "reportée", "à",    "jeudi", "matin", "merci"};

void BM_SpellCheckBesideHashLookup(benchmark::State& state)
{
    zelvo::SpellService spell;
    spell.loadNow();
    const QSet<QString> known(sentenceWords.begin(), sentenceWords.end());
    bench::PairedTimes times;
    int i = 0;
    for (auto _ : state) {
        const QString& word = sentenceWords[i++ % sentenceWords.size()];
        const auto t0 = Clock::now();
        const bool correct = spell.isCorrect(word, zelvo::SpellService::Language::french);
        const auto t1 = Clock::now();
        const bool found = known.contains(word);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(correct);
        benchmark::DoNotOptimize(found);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_SpellCheckBesideHashLookup)->Iterations(20000)->Unit(benchmark::kMillisecond);

void BM_CorrectionBesideCheck(benchmark::State& state)
{
    zelvo::SpellService spell;
    spell.loadNow();
    const QString context = sentenceWords.join(QLatin1Char(' ')).repeated(2).right(240);
    const QStringList misspelt{"demian", "bonjur", "acceuil", "mesage", "télépone", "reunoin"};
    bench::PairedTimes times;
    std::vector<double> corrections;
    int i = 0;
    for (auto _ : state) {
        const QString& word = misspelt[i++ % misspelt.size()];
        const auto t0 = Clock::now();
        const auto correction = spell.correct(word, context);
        const auto t1 = Clock::now();
        const bool correct = spell.isCorrect(word, zelvo::SpellService::Language::french);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(correction);
        benchmark::DoNotOptimize(correct);
        times.add(t1 - t0, t2 - t1);
        corrections.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    times.report(state, 1e-3);
    state.counters["correction_p95_ms"] = quantile(corrections, 0.95);
}
BENCHMARK(BM_CorrectionBesideCheck)->Iterations(120)->Unit(benchmark::kMillisecond);

void BM_PastedPhotoBesideDecoding(benchmark::State& state)
{
    QImage photo(3600, 2400, QImage::Format_RGB32);
    QPainter painter(&photo);
    for (int y = 0; y < 2400; y += 40)
        painter.fillRect(0, y, 3600, 40, QColor::fromHsv(y % 360, 160, 200));
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "jpeg", 85);
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto draft = runTask(zelvo::makePastedImageDraft({.other = jpeg, .otherFormat = "jpeg"}));
        const auto t1 = Clock::now();
        const QImage decoded = QImage::fromData(jpeg, "jpeg");
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(draft);
        benchmark::DoNotOptimize(decoded);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_PastedPhotoBesideDecoding)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"keystroke in the message field", "BM_KeystrokeInTheFieldBesideABareTextArea", 1},
         {"spell check of one word", "BM_SpellCheckBesideHashLookup", 0.1},
         {"correction of the last word", "BM_CorrectionBesideCheck", 15},
         {"pasted 3600 x 2400 photo", "BM_PastedPhotoBesideDecoding", 300}});
}
