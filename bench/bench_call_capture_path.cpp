// The call microphone's send path up to the application's capture hook: 10 ms frames of 48 kHz
// mono through the echo canceller (its playback side fed by a probe of the same pipeline), the
// gain control and the noise suppression, converted to the hook's format and handed to the call's
// own processor (counting, metering and gating) through the tap a call installs. Beside it, in the
// same loop, the baseline: copying one frame. Target ≤ 0.5 ms per frame.
//
// The frames come from a test source that is not live, so the pipeline runs as fast as the
// processing lets it: the time per frame is the run's time to its end over its frame count.
//
//     build/bench/bench_call_capture_path

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include "ZelvoChat/Calls/MicrophoneNoiseProcessor.h"
#include "ZelvoChat/Platform/linux/CaptureHookTap.h"

#include <gst/gst.h>

#include <QCoreApplication>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int framesPerRun = 500;
constexpr int samplesPerFrame = 480;

// One run of `framesPerRun` frames through the send path; zero when the pipeline fails.
Clock::duration runCapturePath(const std::shared_ptr<zelvo::CaptureHookSlot>& hooks, bool& failed)
{
    const QByteArray description =
        QStringLiteral(
            "audiotestsrc num-buffers=%1 samplesperbuffer=%2 wave=pink-noise volume=0.2 ! "
            "audio/x-raw,format=S16LE,rate=48000,channels=1 ! webrtcechoprobe name=benchprobe ! fakesink sync=false "
            "audiotestsrc num-buffers=%1 samplesperbuffer=%2 wave=pink-noise volume=0.4 ! "
            "audio/x-raw,format=S16LE,rate=48000,channels=1 ! webrtcdsp probe=benchprobe echo-cancel=true "
            "gain-control=true noise-suppression=true high-pass-filter=false ! audioconvert ! "
            "capsfilter name=hooked caps=\"audio/x-raw,format=F32LE,rate=48000,channels=1,layout=interleaved\" ! "
            "fakesink sync=false")
            .arg(framesPerRun)
            .arg(samplesPerFrame)
            .toUtf8();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.constData(), &error);
    if (error || !pipeline) {
        if (error) g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        failed = true;
        return {};
    }
    if (GstElement* hooked = gst_bin_get_by_name(GST_BIN(pipeline), "hooked")) {
        GstPad* out = gst_element_get_static_pad(hooked, "src");
        zelvo::tapCaptureHook(out, hooks);
        if (out) gst_object_unref(out);
        gst_object_unref(hooked);
    }
    const auto start = Clock::now();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const auto end = Clock::now();
    failed = !message || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return end - start;
}

void BM_CapturePathBesideCopyingTheFrame(benchmark::State& state)
{
    gst_init(nullptr, nullptr);
    auto processor = std::make_shared<zelvo::MicrophoneNoiseProcessor>();
    processor->setLevel(zelvo::MicrophoneNoiseReduction::high);
    processor->startMetering();
    auto hooks = std::make_shared<zelvo::CaptureHookSlot>();
    hooks->install(processor);
    std::vector<std::int16_t> frame(samplesPerFrame, 1200), copy(samplesPerFrame);
    parlume::bench::PairedTimes times;
    for (auto _ : state) {
        const std::int64_t before = processor->captureFrameCount();
        bool failed = false;
        const Clock::duration run = runCapturePath(hooks, failed);
        if (failed || processor->captureFrameCount() == before) {
            state.SkipWithError("the send path did not run to its end through the hook");
            return;
        }
        const auto copyStart = Clock::now();
        for (int each = 0; each < framesPerRun; ++each) {
            std::memcpy(copy.data(), frame.data(), frame.size() * sizeof(std::int16_t));
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }
        const auto copyEnd = Clock::now();
        times.add(run / framesPerRun, (copyEnd - copyStart) / framesPerRun);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_CapturePathBesideCopyingTheFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QCoreApplication>(
        argc, argv, {{"capture path per 10 ms frame", "BM_CapturePathBesideCopyingTheFrame", 0.5}});
}
