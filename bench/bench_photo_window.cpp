// The photo window. Each figure beside a baseline measured in the same run:
// - a click on a photo to the window on screen with the photo's preview (the presenter, the real
//   window's QML, its first frame), beside a bare Qt Quick window showing the same preview;
//   target 50 ms;
// - a 12-megapixel JPEG from its bytes to the picture the window shows (decoded off the GUI
//   thread at 4096 pixels and published), beside QImageReader decoding the same bytes at the same
//   size on the calling thread.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"
#include "ZelvoChat/Workspace/ViewImageProviders.h"
#include "support/EncodedImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickWindow>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace parlume;
using Clock = std::chrono::steady_clock;

namespace {

QImage cameraPicture(int width, int height)
{
    // Gradients and edges, so the decoder has a photo's work to do.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 7 + y) % 256, (y * 3) % 256, ((x ^ y) * 5) % 256);
    }
    return image;
}

template <typename Condition>
bool processUntil(Condition condition)
{
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A photo of the album whose file comes at once.
zelvo::AttachmentAlbum albumOf(const QImage& preview, const QByteArray& file)
{
    zelvo::AttachmentImage item{.id = QUuid::createUuid(),
                                .name = QStringLiteral("rue.jpg"),
                                .thumbnail = preview,
                                .download = [file]() -> QCoro::Task<QByteArray> { co_return file; }};
    return {.items = {std::move(item)}};
}

// The application's photo window over its presenter, on an engine of its own.
struct PhotoWindow {
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;

    PhotoWindow()
    {
        zelvo::registerViewImageProviders(engine, nullptr);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ZelvoChat/AttachmentImageViewer.qml")));
        root.reset(
            component.createWithInitialProperties({{QStringLiteral("app"), QVariant::fromValue<QObject*>(nullptr)}}));
        window = qobject_cast<QQuickWindow*>(root.get());
    }
};

// The preview as an image provider gives it, for the bare window.
class PreviewProvider : public QQuickImageProvider {
public:
    explicit PreviewProvider(QImage image) : QQuickImageProvider(QQuickImageProvider::Image), image_(std::move(image))
    {}
    QImage requestImage(const QString&, QSize* size, const QSize&) override
    {
        if (size) *size = image_.size();
        return image_;
    }

private:
    QImage image_;
};

void BM_PhotoClickToWindowBesideBareWindow(benchmark::State& state)
{
    const QImage preview = cameraPicture(1400, 1050);
    const QByteArray file = testing::encodedImage(cameraPicture(1400, 1050), "jpeg");
    PhotoWindow photo;
    if (!photo.window) {
        state.SkipWithError("the photo window did not load");
        return;
    }
    QQmlEngine bareEngine;
    bareEngine.addImageProvider(QStringLiteral("bench"), new PreviewProvider(preview));
    QQmlComponent bareComponent(&bareEngine);
    bareComponent.setData("import QtQuick\nWindow { width: 950; height: 620; color: \"black\"\n"
                          "  Image { anchors.fill: parent; fillMode: Image.PreserveAspectFit; cache: false;"
                          " source: \"image://bench/preview\" } }\n",
                          QUrl(QStringLiteral("qrc:/bench/BareWindow.qml")));
    std::unique_ptr<QObject> bareRoot(bareComponent.create());
    auto* bare = qobject_cast<QQuickWindow*>(bareRoot.get());
    if (!bare) {
        state.SkipWithError("the bare window did not load");
        return;
    }
    zelvo::AttachmentImagePresenter& presenter = zelvo::AttachmentImagePresenter::shared();
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        presenter.present(albumOf(preview, file));
        const bool shown = processUntil([&] { return photo.window->isVisible(); });
        (void)photo.window->grabWindow();
        const auto t1 = Clock::now();
        bare->setVisible(true);
        (void)bare->grabWindow();
        const auto t2 = Clock::now();
        if (!shown || presenter.image().isEmpty()) state.SkipWithError("the photo window did not show the preview");
        times.add(t1 - t0, t2 - t1);
        state.PauseTiming();
        processUntil([&] { return !presenter.loading(); });
        presenter.close();
        bare->setVisible(false);
        processUntil([&] { return !photo.window->isVisible(); });
        state.ResumeTiming();
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_PhotoClickToWindowBesideBareWindow)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_TwelveMegapixelJPEGToPictureBesideImageReader(benchmark::State& state)
{
    const QByteArray jpeg = testing::encodedImage(cameraPicture(4000, 3000), "jpeg");
    const QImage preview = cameraPicture(200, 150);
    zelvo::AttachmentImagePresenter& presenter = zelvo::AttachmentImagePresenter::shared();
    bench::PairedTimes times;
    std::vector<double> measured, baseline;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        presenter.present(albumOf(preview, jpeg));
        const bool loaded = processUntil([&] { return !presenter.loading(); });
        const auto t1 = Clock::now();
        QByteArray bytes = jpeg;
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "jpeg");
        reader.setScaledSize(reader.size().scaled(zelvo::AttachmentImagePresenter::viewerPixelSize,
                                                  zelvo::AttachmentImagePresenter::viewerPixelSize,
                                                  Qt::KeepAspectRatio));
        const QImage decoded = reader.read();
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(decoded);
        if (!loaded || presenter.failed() || decoded.isNull()) state.SkipWithError("the photo was not decoded");
        times.add(t1 - t0, t2 - t1);
        measured.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        baseline.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        presenter.close();
    }
    times.report(state, 1e-3);
    // No target of its own: the figure is read against the decoder's own time.
    std::printf("12 MP JPEG to the window's picture: %.1f ms beside QImageReader alone %.1f ms (ratio %.2f)\n",
                bench::PairedTimes::quantile(measured, 0.5), bench::PairedTimes::quantile(baseline, 0.5),
                bench::PairedTimes::quantile(measured, 0.5) / bench::PairedTimes::quantile(baseline, 0.5));
}
BENCHMARK(BM_TwelveMegapixelJPEGToPictureBesideImageReader)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv, {{"photo click to the window", "BM_PhotoClickToWindowBesideBareWindow", 50}});
}
