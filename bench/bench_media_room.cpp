// A call's sound through the media server, on this machine. Run beside a server of its own:
//
//     tests/support/run-with-media-server.sh build/bench/bench_media_room
//
// Each figure beside a baseline measured in the same run, round by round:
// - tone onset: A's microphone (a 440 Hz tone) unmuted, until B's decoded audio carries the
//   tone; p95 over the rounds, beside the same tone sent by one GStreamer pipeline to itself
//   through udpsink/udpsrc (encoding, RTP, loopback and decoding, no server, no sealing, no
//   jitter buffer): the floor.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "MediaServerRoom.h"
#include "PairedTimes.h"

#include "ZelvoChat/Platform/linux/GStreamerCallMedia.h"

#include <gst/gst.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QUdpSocket>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

using namespace zelvo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double tone = 440.0;
constexpr double otherTone = 660.0;
constexpr int rounds = 20;

// Whether the newest 20 ms of `received` carry the tone (the onset), or carry nothing of it.
double toneLevel(const ReceivedMedia& received)
{
    const std::vector<float> audio = received.recentAudio();
    constexpr std::size_t window = ReceivedMedia::sampleRate / 50;
    if (audio.size() < window) return 0;
    const std::vector<float> last(audio.end() - std::ptrdiff_t(window), audio.end());
    return parlume::testing::powerAt(last, tone, ReceivedMedia::sampleRate);
}

constexpr double heard = 1e-3;
constexpr double silent = 1e-6;

// Runs the event loop until `done`, at most `seconds`; the time it took.
std::optional<Clock::duration> waitFor(const std::function<bool()>& done, int seconds = 10)
{
    const auto start = Clock::now();
    while (!done()) {
        if (Clock::now() - start > std::chrono::seconds(seconds)) return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return Clock::now() - start;
}

// The floor: the tone encoded, sent over loopback UDP and decoded by one pipeline, tapped after
// the decoder as the room taps its remote audio.
class LoopbackTone {
public:
    LoopbackTone()
    {
        gst_init(nullptr, nullptr);
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        const quint16 port = probe.localPort();
        probe.close();
        const QByteArray description =
            QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.4 freq=%1 ! audioconvert ! audioresample ! "
                           "volume name=microphone ! audio/x-raw,rate=48000,channels=1 ! queue ! "
                           "opusenc bitrate=48000 frame-size=20 ! rtpopuspay pt=111 ! "
                           "udpsink host=127.0.0.1 port=%2 sync=false async=false "
                           "udpsrc address=127.0.0.1 port=%2 caps=\"application/x-rtp,media=audio,encoding-name=OPUS,"
                           "payload=111,clock-rate=48000\" ! rtpopusdepay ! opusdec plc=true ! audioconvert ! "
                           "audioresample ! capsfilter name=decoded caps=\"audio/x-raw,format=F32LE,rate=48000,"
                           "channels=1,layout=interleaved\" ! fakesink sync=false async=false")
                .arg(tone)
                .arg(port)
                .toUtf8();
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(description.constData(), &error);
        if (error) g_error_free(error);
        if (!pipeline_) return;
        GstElement* decoded = gst_bin_get_by_name(GST_BIN(pipeline_), "decoded");
        GstPad* pad = gst_element_get_static_pad(decoded, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, tap, &received_, nullptr);
        gst_object_unref(pad);
        gst_object_unref(decoded);
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }
    ~LoopbackTone()
    {
        if (!pipeline_) return;
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
    LoopbackTone(const LoopbackTone&) = delete;
    LoopbackTone& operator=(const LoopbackTone&) = delete;

    bool running() const { return pipeline_ != nullptr; }
    void setMuted(bool muted)
    {
        GstElement* volume = gst_bin_get_by_name(GST_BIN(pipeline_), "microphone");
        g_object_set(volume, "mute", muted ? TRUE : FALSE, nullptr);
        gst_object_unref(volume);
    }
    const ReceivedMedia& received() const { return received_; }

private:
    static GstPadProbeReturn tap(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            static_cast<ReceivedMedia*>(data)->addAudio(reinterpret_cast<const float*>(map.data),
                                                        map.size / sizeof(float));
            gst_buffer_unmap(buffer, &map);
        }
        return GST_PAD_PROBE_OK;
    }

    GstElement* pipeline_ = nullptr;
    ReceivedMedia received_;
};

// One onset: muted until the listener hears nothing of the tone, then unmuted, until it hears it.
std::optional<Clock::duration> onset(const std::function<void(bool)>& mute, const std::function<double()>& level)
{
    mute(true);
    if (!waitFor([&] { return level() < silent; })) return std::nullopt;
    mute(false);
    return waitFor([&] { return level() > heard; });
}

void BM_ToneOnsetBesideLoopbackFloor(benchmark::State& state)
{
    const std::optional<testing::JanusTestRooms> server = parlume::bench::mediaServerRoom(state);
    if (!server) return;
    const QByteArray key(32, '\x21');
    const auto alice = server->join(QStringLiteral("alice"), tone, key, false);
    const auto bob = server->join(QStringLiteral("bob"), otherTone, key, false);
    LoopbackTone floor;
    if (!alice || !bob || !floor.running() ||
        !waitFor([&] { return bob->receivedFrom(QStringLiteral("alice")) != nullptr; })) {
        state.SkipWithError("the call or the floor did not start");
        return;
    }
    const std::shared_ptr<ReceivedMedia> atBob = bob->receivedFrom(QStringLiteral("alice"));
    std::vector<double> measured, baseline, switched;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const auto call =
                onset([&](bool muted) { alice->setMicrophoneMuted(muted); }, [&] { return toneLevel(*atBob); });
            // The call's own switch: the capture goes and comes back (the tone's source here).
            const auto swapped = onset(
                [&](bool muted) {
                    QCoro::Task<void> switching = alice->switchMicrophone(!muted, {});
                    Q_UNUSED(switching); // done already: the room swaps the capture at once
                },
                [&] { return toneLevel(*atBob); });
            const auto loop =
                onset([&](bool muted) { floor.setMuted(muted); }, [&] { return toneLevel(floor.received()); });
            if (!call || !loop || !swapped) {
                state.SkipWithError("a tone was never heard");
                return;
            }
            measured.push_back(std::chrono::duration<double, std::milli>(*call).count());
            switched.push_back(std::chrono::duration<double, std::milli>(*swapped).count());
            baseline.push_back(std::chrono::duration<double, std::milli>(*loop).count());
        }
    }
    const double p95 = parlume::bench::PairedTimes::quantile(measured, 0.95);
    const double floorP95 = parlume::bench::PairedTimes::quantile(baseline, 0.95);
    state.counters["p95_ms"] = p95;
    state.counters["floor_p95_ms"] = floorP95;
    state.counters["median_ms"] = parlume::bench::PairedTimes::quantile(measured, 0.5);
    state.counters["floor_median_ms"] = parlume::bench::PairedTimes::quantile(baseline, 0.5);
    std::printf("tone onset A -> B through the media server, p95 %.1f ms (median %.1f); loopback floor p95 %.1f ms "
                "(median %.1f); %zu rounds\n",
                p95, parlume::bench::PairedTimes::quantile(measured, 0.5), floorP95,
                parlume::bench::PairedTimes::quantile(baseline, 0.5), measured.size());
    std::printf("microphone switched on -> tone at B, p95 %.1f ms (median %.1f); the frame's trip (unmuted) p95 "
                "%.1f ms\n",
                parlume::bench::PairedTimes::quantile(switched, 0.95),
                parlume::bench::PairedTimes::quantile(switched, 0.5), p95);
}
BENCHMARK(BM_ToneOnsetBesideLoopbackFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
