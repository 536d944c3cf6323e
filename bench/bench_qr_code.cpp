// Reading an invitation QR code, and a device-pairing code, from a 4000 × 3000 photo (target: at
// most 300 ms each, away from the main thread; the invitation read is the pairing read's baseline) and drawing the own invitation's code as the window shows it (target: at most
// 5 ms). Each figure is printed beside a baseline from the same run: decoding the photo alone,
// which the reading cannot avoid, and encoding a PNG of the same size, which the drawing does too.

#include "ZelvoChat/Platform/QRCode.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"

namespace {

const QString link =
    parlume::FriendInvitationLink::create(QStringLiteral("https://relais.parlume.fr"),
                                          QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="))
        .url()
        .toString(QUrl::FullyEncoded);

const QString pairing = QStringLiteral("ZELVOCHAT-PAIR:01234 56789 ABCDE FGHJK");

// A photo of a screen showing the code of `text`: a noisy gradient, the code a fifth of its width.
QString photoOf(const QString& text, const QString& name)
{
    static QTemporaryDir folder;
    const QString path = [&] {
        QImage picture(4000, 3000, QImage::Format_RGB32);
        QRandomGenerator noise(7);
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                const int grey = 90 + (x + y) / 60 + int(noise.bounded(24));
                line[x] = qRgb(grey, grey, grey + 10);
            }
        }
        const QImage code = *zelvo::qrCodeImage(text);
        const int scale = 800 / code.width();
        QPainter painter(&picture);
        painter.fillRect(1500, 1000, code.width() * scale + 80, code.width() * scale + 80, Qt::white);
        painter.drawImage(1540, 1040, code.scaled(code.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        painter.end();
        const QString file = folder.filePath(name);
        picture.save(file, "JPEG", 90);
        return file;
    }();
    return path;
}

const QString& photo()
{
    static const QString path = photoOf(link, QStringLiteral("photo.jpg"));
    return path;
}

void BM_ReadPairingCodeFromPhoto(benchmark::State& state)
{
    static const QString path = photoOf(pairing, QStringLiteral("pairing.jpg"));
    for (auto _ : state) {
        const auto found = QtConcurrent::run([&] {
                               return zelvo::readQRCode<QString>(path, &zelvo::pairingCodeFromQRPayload);
                           }).result();
        if (!found) state.SkipWithError("the code was not read");
    }
    state.counters["target_ms"] = 300;
}
BENCHMARK(BM_ReadPairingCodeFromPhoto)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_ReadInvitationFromPhoto(benchmark::State& state)
{
    const QString& path = photo();
    for (auto _ : state) {
        const auto found = QtConcurrent::run([&] { return zelvo::readQRCodes(path); }).result();
        if (found.empty() || found.front() != link) state.SkipWithError("the code was not read");
    }
    state.counters["target_ms"] = 300;
}
BENCHMARK(BM_ReadInvitationFromPhoto)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_DecodePhotoOnly(benchmark::State& state)
{
    const QString& path = photo();
    for (auto _ : state)
        benchmark::DoNotOptimize(QtConcurrent::run([&] { return QImageReader(path).read(); }).result());
}
BENCHMARK(BM_DecodePhotoOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void BM_RenderOwnCode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(png(*zelvo::qrCodeImage(link)));
    state.counters["target_ms"] = 5;
}
BENCHMARK(BM_RenderOwnCode)->Unit(benchmark::kMillisecond);

void BM_EncodeBlankOfTheSameSize(benchmark::State& state)
{
    QImage blank(zelvo::qrCodeImage(link)->size(), QImage::Format_Grayscale8);
    blank.fill(Qt::white);
    for (auto _ : state)
        benchmark::DoNotOptimize(png(blank));
}
BENCHMARK(BM_EncodeBlankOfTheSameSize)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks<QGuiApplication>(argc, argv);
}
