// A call's notes opened from their link: 2 MiB of notes from the press to the loaded page of the
// document's web view, target 500 ms, against the same bytes loaded from a local file in a web
// view of the same settings, made the same way. The page counts as shown once the view says it
// finished loading it (the engine paints in its own process, out of this program's sight).

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "ZelvoChat/Attachments/SharedMeetingNotesDocument.h"
#include "ZelvoChat/Platform/SceneGraphChoice.h"
#include "support/TaskRunner.h"

#include <chrono>
#include <memory>

using Clock = std::chrono::steady_clock;

namespace {

const char* fileView = R"(
import QtQuick
import QtWebEngine
WebEngineView {
    profile: WebEngineProfile { offTheRecord: true }
    settings.javascriptEnabled: false
    settings.autoLoadImages: false
}
)";

QByteArray notesOf(qsizetype size)
{
    QByteArray html = "<!doctype html><html><body>";
    while (html.size() < size)
        html += "<p>Décision : le budget de l’équipe est validé pour le trimestre.</p>\n";
    return html + "</body></html>";
}

// Makes the view, gives it its page and waits until it loaded it; false when it never did.
bool loadIn(QQuickWindow& window, QQmlComponent& component, const char* property, const QVariant& value)
{
    std::unique_ptr<QObject> made(component.createWithInitialProperties({{QString::fromLatin1(property), value}}));
    auto* view = qobject_cast<QQuickItem*>(made.get());
    if (!view) return false;
    view->setParentItem(window.contentItem());
    view->setSize(window.size());
    return parlume::testing::processEventsUntil(
        [&] { return view->property("loadProgress").toInt() == 100 && !view->property("loading").toBool(); },
        std::chrono::seconds(30));
}

void BM_OpenTwoMebibytesOfNotes(benchmark::State& state)
{
    const QByteArray notes = notesOf(2 * 1024 * 1024);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notes.html"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QByteArray("\xEF\xBB\xBF") + zelvo::SharedMeetingNotesDocument::text(notes).toUtf8()) < 0) {
        state.SkipWithError("no local file");
        return;
    }
    file.close();
    // The engine draws over the windows' context, as for the application's own first web view.
    zelvo::prepareSharedGraphicsContext();
    QQmlEngine engine;
    QQmlComponent sheet(&engine, QUrl(QStringLiteral("qrc:/ZelvoChat/SharedMeetingNotesDocumentView.qml")));
    QQmlComponent local(&engine);
    local.setData(fileView, QUrl(QStringLiteral("qrc:/bench/FileView.qml")));
    QQuickWindow window;
    window.resize(620, 480);
    window.show();
    parlume::bench::PairedTimes times;
    for (auto _ : state) {
        const auto baselineStart = Clock::now();
        const bool baselineLoaded = loadIn(window, local, "url", QUrl::fromLocalFile(path));
        const auto baseline = Clock::now() - baselineStart;
        const auto start = Clock::now();
        zelvo::SharedMeetingNotesDocument document(notes);
        const bool loaded = loadIn(window, sheet, "document", QVariant::fromValue(&document));
        const auto measured = Clock::now() - start;
        if (!loaded || !baselineLoaded) {
            state.SkipWithError("a page did not load");
            return;
        }
        times.add(measured, baseline);
    }
    times.report(state, 1e-3);
}

} // namespace

BENCHMARK(BM_OpenTwoMebibytesOfNotes)->Unit(benchmark::kMillisecond)->Iterations(8);

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv, {{"2 MiB of meeting notes opened read-only", "BM_OpenTwoMebibytesOfNotes", 500}});
}
