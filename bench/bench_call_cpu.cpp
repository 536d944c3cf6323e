// The CPU of each side of a 1:1 call with 640x360 video at 30 fps and the microphone, every frame
// sealed under the call's key, beside the same pipelines whose frames pass unsealed:
//
//     build/bench/bench_call_cpu
//
// Each side is a process of its own (this program started again with "--side"), so that its CPU
// is its own: the call's media pipeline (GStreamerCallMedia) publishing a tone and a test pattern,
// and subscribed to the other's publication. The two sides' endpoints are connected to each
// other directly, their descriptions and candidates passed through this program, so the figure
// holds no server and no signalling. Sealed: the room client's own frame ciphers (AES-GCM, a
// fresh nonce per frame, the replay window). The baseline: the same pipelines with the cipher
// elements passing each frame as it came (what is left is a copy per frame).
//
// Reported per side: the CPU over ten seconds once the other's pictures are decoded, in percent
// of one core, and the frames decoded per second.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "CpuTime.h"

#include "ParlumeCore/Calls/FrameCipher.h"
#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/Platform/linux/GStreamerCallMedia.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

using namespace zelvo;

namespace {

constexpr int measuredSeconds = 10;
constexpr int warmUpMilliseconds = 2000;

// ----- One side, in its own process ---------------------------------------------------------------
//
// Lines it writes and reads, each field after the first in base64:
//   description <endpoint> <type> <sdp>
//   candidate <endpoint> <mline> <candidate>
//   figure <cpu percent> <decoded frames per second>      (written at the end)
// A line read names the other side's endpoint: its publisher is 0, its subscription anything else.

void writeLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int runSide(const QString& name, const QString& other, bool sealed, double tone)
{
    const QByteArray key(32, '\x21');
    CallMediaSources sources;
    sources.mode = CallMediaSources::Mode::test;
    sources.toneHertz = tone;
    GStreamerCallMedia media(sources);
    const auto pass = [](QByteArrayView frame) -> std::optional<QByteArray> { return frame.toByteArray(); };
    const auto sealing = [&](parlume::MediaFrameKind kind) -> FrameTransform {
        if (!sealed) return pass;
        return sealingFrames(key, name, kind);
    };
    const auto opening = [&](parlume::MediaFrameKind kind) -> FrameTransform {
        if (!sealed) return pass;
        return openingFrames(key, other, kind);
    };

    int subscription = -1;
    bool measured = false;
    std::vector<std::pair<int, QString>> early; // candidates of the other's publisher before its offer
    QObject::connect(&media, &GStreamerCallMedia::descriptionReady,
                     [](int endpoint, const QString& type, const QString& sdp) {
                         writeLine("description " + QByteArray::number(endpoint) + ' ' + type.toUtf8().toBase64() +
                                   ' ' + sdp.toUtf8().toBase64());
                     });
    QObject::connect(&media, &GStreamerCallMedia::localCandidate, [](int endpoint, int mline, const QString& line) {
        if (line.isEmpty()) return;
        writeLine("candidate " + QByteArray::number(endpoint) + ' ' + QByteArray::number(mline) + ' ' +
                  line.toUtf8().toBase64());
    });
    QObject::connect(&media, &GStreamerCallMedia::failed, [](const QString& reason) {
        std::fprintf(stderr, "side failed: %s\n", qPrintable(reason));
        QCoreApplication::exit(1);
    });

    QSocketNotifier input(0, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[65536];
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got <= 0) {
            // The benchmark has both figures (or went): the side ends.
            input.setEnabled(false);
            QCoreApplication::exit(measured ? 0 : 1);
            return;
        }
        pending.append(buffer, std::size_t(got));
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const QList<QByteArray> fields = QByteArray::fromStdString(pending.substr(0, end)).split(' ');
            pending.erase(0, end + 1);
            if (fields.size() != 4) continue;
            const int endpoint = fields[1].toInt();
            if (fields[0] == "description") {
                const QString type = QString::fromUtf8(QByteArray::fromBase64(fields[2]));
                const QString sdp = QString::fromUtf8(QByteArray::fromBase64(fields[3]));
                if (endpoint == 0 && type == u"offer") {
                    subscription = media.subscribe(sdp, opening(parlume::MediaFrameKind::opus),
                                                   opening(parlume::MediaFrameKind::vp8));
                    for (const auto& [mline, candidate] : early)
                        media.addRemoteCandidate(subscription, mline, candidate);
                    early.clear();
                } else if (type == u"answer") {
                    media.takeAnswer(0, sdp);
                }
            } else if (fields[0] == "candidate") {
                const int mline = fields[2].toInt();
                const QString candidate = QString::fromUtf8(QByteArray::fromBase64(fields[3]));
                if (endpoint != 0)
                    media.addRemoteCandidate(0, mline, candidate);
                else if (subscription < 0)
                    early.emplace_back(mline, candidate);
                else
                    media.addRemoteCandidate(subscription, mline, candidate);
            }
        }
    });

    if (!media.startPublishing(sealing(parlume::MediaFrameKind::opus), sealing(parlume::MediaFrameKind::vp8), true,
                               true))
        return 1;

    // Measures once the other's pictures decode, after a short settling.
    QElapsedTimer wall;
    double cpuStart = 0;
    quint64 framesStart = 0;
    QTimer look;
    int phase = 0;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const auto received = subscription >= 0 ? media.received(subscription) : nullptr;
        const quint64 frames = received ? received->decodedVideoFrames.load() : 0;
        if (phase == 0 && frames > 0) {
            phase = 1;
            wall.start();
        } else if (phase == 1 && wall.elapsed() >= warmUpMilliseconds) {
            phase = 2;
            wall.start();
            cpuStart = cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
            framesStart = frames;
        } else if (phase == 2 && wall.elapsed() >= measuredSeconds * 1000) {
            const double elapsed = double(wall.elapsed());
            const double cpu = (cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / elapsed * 100;
            const double fps = double(frames - framesStart) / elapsed * 1000;
            writeLine("figure " + QByteArray::number(cpu, 'f', 2) + ' ' + QByteArray::number(fps, 'f', 2) + " -");
            // Still sending until the other side has measured as well.
            measured = true;
            phase = 3;
        }
    });
    look.start(50);
    QTimer::singleShot(std::chrono::seconds(60), [&] {
        if (measured) return;
        std::fprintf(stderr, "side: no pictures from the other side\n");
        QCoreApplication::exit(1);
    });
    return QCoreApplication::exec();
}

// ----- The benchmark: two sides, and the lines passed between them ---------------------------------

struct SideFigure {
    double cpuPercent = 0;
    double framesPerSecond = 0;
};

// Runs Alice's and Bob's sides, sealed or not; their figures, none when either failed.
std::optional<std::pair<SideFigure, SideFigure>> runCall(bool sealed)
{
    const QString program = QCoreApplication::applicationFilePath();
    const QString mode = sealed ? QStringLiteral("sealed") : QStringLiteral("plain");
    QProcess alice, bob;
    std::map<QProcess*, SideFigure> figures;
    std::map<QProcess*, std::string> pending;
    const auto relay = [&](QProcess* from, QProcess* to) {
        QObject::connect(from, &QProcess::readyReadStandardOutput, [&, from, to] {
            std::string& buffer = pending[from];
            buffer += from->readAllStandardOutput().toStdString();
            for (std::size_t end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
                const QByteArray line = QByteArray::fromStdString(buffer.substr(0, end));
                buffer.erase(0, end + 1);
                if (line.startsWith("figure ")) {
                    const QList<QByteArray> fields = line.split(' ');
                    if (fields.size() >= 3) figures[from] = {fields[1].toDouble(), fields[2].toDouble()};
                    if (figures.size() == 2) {
                        alice.closeWriteChannel();
                        bob.closeWriteChannel();
                    }
                    continue;
                }
                if (to->state() == QProcess::Running) to->write(line + '\n');
            }
        });
    };
    relay(&alice, &bob);
    relay(&bob, &alice);
    alice.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bob.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    alice.start(program, {QStringLiteral("--side"), QStringLiteral("alice"), QStringLiteral("bob"), mode,
                          QStringLiteral("440")});
    bob.start(program,
              {QStringLiteral("--side"), QStringLiteral("bob"), QStringLiteral("alice"), mode, QStringLiteral("660")});
    QElapsedTimer waited;
    waited.start();
    while ((alice.state() != QProcess::NotRunning || bob.state() != QProcess::NotRunning) && waited.elapsed() < 120'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const bool ended = alice.state() == QProcess::NotRunning && bob.state() == QProcess::NotRunning;
    if (!ended) {
        alice.kill();
        bob.kill();
        alice.waitForFinished();
        bob.waitForFinished();
    }
    if (!ended || alice.exitCode() != 0 || bob.exitCode() != 0 || !figures.contains(&alice) || !figures.contains(&bob))
        return std::nullopt;
    return std::pair{figures[&alice], figures[&bob]};
}

void BM_CallSidesCpuSealedBesidePlain(benchmark::State& state)
{
    std::optional<std::pair<SideFigure, SideFigure>> sealed, plain;
    for (auto _ : state) {
        sealed = runCall(true);
        plain = runCall(false);
    }
    if (!sealed || !plain) {
        state.SkipWithError("a side of the call failed");
        return;
    }
    state.counters["alice_cpu_pct"] = sealed->first.cpuPercent;
    state.counters["bob_cpu_pct"] = sealed->second.cpuPercent;
    state.counters["alice_plain_cpu_pct"] = plain->first.cpuPercent;
    state.counters["bob_plain_cpu_pct"] = plain->second.cpuPercent;
    std::printf("1:1 call, 640x360 at 30 fps and a tone, each side in percent of one core:\n"
                "  sealed: Alice %.1f %% (decodes %.1f fps), Bob %.1f %% (%.1f fps)\n"
                "  unsealed baseline: Alice %.1f %% (%.1f fps), Bob %.1f %% (%.1f fps)\n",
                sealed->first.cpuPercent, sealed->first.framesPerSecond, sealed->second.cpuPercent,
                sealed->second.framesPerSecond, plain->first.cpuPercent, plain->first.framesPerSecond,
                plain->second.cpuPercent, plain->second.framesPerSecond);
}
BENCHMARK(BM_CallSidesCpuSealedBesidePlain)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--side") == 0) {
        QCoreApplication application(argc, argv);
        return runSide(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), std::strcmp(argv[4], "sealed") == 0,
                       std::atof(argv[5]));
    }
    return runBenchmarks<QGuiApplication>(argc, argv);
}
