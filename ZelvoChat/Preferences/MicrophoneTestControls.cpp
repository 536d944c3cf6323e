/*
 * Runs a microphone level test and turns its readings into a meter and a verdict. toggle() starts
 * run(), which hands the runner a callback that updates level_ and heard_; a second toggle() or
 * the runner's return ends the test, and whichever comes first sets the result. A test has its own
 * cancellation source, whose token tells a late reading or return that the test is no longer
 * current. recorder() builds a runner that records into a temporary folder and converts the
 * recording's power to amplitudes.
 */
#include "ZelvoChat/Preferences/MicrophoneTestControls.h"

#include <algorithm>
#include <cmath>

#include <QTemporaryDir>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Platform/AudioCapture.h"
#include "ZelvoChat/Platform/SoundDevices.h"
#include "ZelvoChat/Platform/linux/GStreamerAudioCapture.h"

namespace zelvo {

MicrophoneTestControls::MicrophoneTestControls(Runner runner, QObject* parent)
    : QObject(parent), runner_(std::move(runner))
{}

MicrophoneTestControls::~MicrophoneTestControls()
{
    if (test_) test_->cancel();
}

void MicrophoneTestControls::toggle()
{
    // Whatever runs is cancelled first: its late return must not judge the next test.
    if (test_) test_->cancel();
    test_.reset();
    testing_ = !testing_;
    if (!testing_) {
        result_ = verdict();
        Q_EMIT changed();
        return;
    }
    level_ = 0;
    heard_ = false;
    result_.reset();
    Q_EMIT changed();
    test_ = std::make_unique<parlume::CancellationSource>();
    parlume::detach(run(test_->token()));
}

void MicrophoneTestControls::reset()
{
    if (test_) test_->cancel();
    test_.reset();
    // Worked out before the fields are cleared, so changed() goes out only if there was something
    // to clear.
    const bool changes = testing_ || level_ != 0 || heard_ || result_;
    testing_ = false;
    level_ = 0;
    heard_ = false;
    result_.reset();
    if (changes) Q_EMIT changed();
}

QCoro::Task<void> MicrophoneTestControls::run(parlume::CancellationToken token)
{
    std::optional<QString> refusal;
    if (runner_) {
        refusal = co_await runner_(
            [this, token](float reading) {
                // Checked before any member is touched: the destructor cancels the token too, so a
                // reading that arrives after the controls are gone stops here.
                if (token.isCancelled()) return;
                level_ = std::sqrt(std::clamp(double(reading), 0.0, 1.0));
                // The raw reading is compared, not its root: 0.003 already counts as heard, though
                // the meter then shows only about 0.055.
                if (reading >= threshold) heard_ = true;
                Q_EMIT changed();
            },
            token);
    }
    // A stop press (or the controls going) judged it already.
    if (token.isCancelled()) co_return;
    // With the token not cancelled, test_ is still this run's source, as toggle() and reset()
    // cancel it before dropping it.
    result_ = refusal ? *refusal : verdict();
    testing_ = false;
    // Still this test's: a reading handed on after its end moves nothing.
    test_->cancel();
    test_.reset();
    Q_EMIT changed();
}

namespace {

using namespace std::chrono_literals;

QCoro::Task<std::optional<QString>> recordForTest(AudioCapture& capture, parlume::ContinuousClock& clock,
                                                  std::function<void(float)> onLevel, parlume::CancellationToken token)
{
    try {
        co_await capture.authorize();
    } catch (const MicrophoneRefused&) {
        co_return MicrophoneTestControls::refusedText;
    } catch (const SoundDeviceMissing& missing) {
        co_return missing.description();
    }
    // A stop during the authorization ends here, before the microphone is opened.
    if (token.isCancelled()) co_return std::nullopt;
    QTemporaryDir folder;
    // Declared after the folder, so it is destroyed before the folder is removed with its file.
    std::unique_ptr<AudioRecording> recording;
    try {
        recording = capture.open(folder.filePath(QStringLiteral("test.m4a")));
    } catch (const std::runtime_error&) {
        co_return SoundDeviceMissing::microphoneText;
    }
    if (!recording || !recording->record(12)) co_return SoundDeviceMissing::microphoneText;
    // The loop keeps a deadline of its own, so it ends even if isRecording() stays true.
    const parlume::ContinuousClock::Instant end = clock.now() + 12s;
    while (recording->isRecording() && clock.now() < end) {
        if (!co_await clock.trySleep(100ms, token)) break;
        const double power = recording->averagePower();
        // Decibels to amplitude: -20 gives 0.1 and -50 about 0.0032, just over the threshold.
        // Power above 0 is taken as 0, so a reading never exceeds 1, and NaN counts as silence.
        onLevel(std::isnan(power) ? 0.0f : float(std::pow(10.0, std::min(power, 0.0) / 20.0)));
    }
    recording->stop();
    co_return std::nullopt;
}

} // namespace

MicrophoneTestControls::Runner MicrophoneTestControls::recorder(std::function<AudioCapture*()> microphone,
                                                                parlume::ContinuousClock& clock)
{
    // The clock is held by reference and must outlive the runner and its tests. The microphone is
    // looked up at each test; without one, the system capture is used.
    return [microphone = std::move(microphone), &clock](std::function<void(float)> onLevel,
                                                        parlume::CancellationToken token) {
        AudioCapture* capture = microphone ? microphone() : nullptr;
        return recordForTest(capture ? *capture : GStreamerAudioCapture::system(), clock, std::move(onLevel),
                             std::move(token));
    };
}

} // namespace zelvo
