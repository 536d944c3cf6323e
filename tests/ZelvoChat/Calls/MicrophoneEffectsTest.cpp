// The microphone's own processing in a call: the voice effects, the soft noise gate and the meter
// of the microphone test, sample by sample, and the tap that hands the media layer's capture to
// them on the 16-bit scale.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "ZelvoChat/Calls/MicrophoneEffects.h"
#include "ZelvoChat/Calls/MicrophoneNoiseProcessor.h"
#include "ZelvoChat/Platform/linux/CaptureHookTap.h"

namespace {

using zelvo::CallMicrophoneEffect;
using zelvo::CaptureBuffer;
using zelvo::LiveMicrophoneEffects;
using zelvo::MicrophoneEffectChannel;
using zelvo::MicrophoneNoiseProcessor;
using zelvo::MicrophoneNoiseReduction;
using zelvo::NoiseAttenuation;

// The fixed numbers in the tests follow from this rate: 480 frames are 10 ms, a full fade of 576
// samples is 12 ms, and the 9120-sample echo delay is 190 ms.
constexpr int rate = 48000;

// `amplitude` is on the normalised scale and the result on the 16-bit one, so 0.3 peaks near 9830.
// `start` offsets the phase, so a tone made with `start` equal to an earlier tone's length
// continues it without a jump.
std::vector<float> tone(double hertz, double amplitude, int count, int start = 0)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[std::size_t(i)] =
            float(amplitude * 32768.0 * std::sin(2.0 * std::numbers::pi * hertz * double(start + i) / rate));
    return samples;
}

// The fixed default seed makes two calls with the same arguments return the same samples. Pass
// another seed where the signals must differ.
std::vector<float> noise(int count, float scale, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> spread(-scale, scale);
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (float& sample : samples)
        sample = spread(random);
    return samples;
}

// One channel's buffer through `process`, in 480-frame buffers as a capture gives them.
template <typename Process>
void inBuffers(std::vector<float>& samples, Process process)
{
    for (std::size_t at = 0; at < samples.size(); at += 480) {
        // `start` is both the channel's data pointer and, through its address, the one-entry
        // pointer array of the buffer. It lives only for this iteration, so `process` must not
        // keep the buffer. Samples change in place, and the last buffer may be shorter than 480
        // frames.
        float* start = samples.data() + at;
        const int frames = int(std::min<std::size_t>(480, samples.size() - at));
        process(CaptureBuffer{.channels = 1, .frames = frames, .samples = &start});
    }
}

// Compares bytes, not values, so 0.0 and -0.0 count as different and an infinity or NaN equals its
// own copy. This is the strict meaning of "untouched" in these tests.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The strongest frequency of `samples` between `from` and `to` Hz, from a Hann-windowed transform
// of its last 32768 samples, interpolated between bins.
double peakHertz(const std::vector<float>& samples, double from, double to)
{
    constexpr int size = 32768;
    std::vector<double> in(size);
    // `samples` must hold at least 32768 entries, since the unsigned subtraction would wrap for a
    // shorter input. Using the tail also keeps the fade-in of an effect out of the spectrum.
    const std::size_t offset = samples.size() - size;
    for (int i = 0; i < size; ++i)
        in[std::size_t(i)] =
            samples[offset + std::size_t(i)] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / size));
    std::vector<fftw_complex> out(size / 2 + 1);
    // The input is filled before the plan is made, which works because FFTW_ESTIMATE does not
    // overwrite the arrays while planning. A measuring flag would need the plan first and the data
    // after it.
    fftw_plan plan = fftw_plan_dft_r2c_1d(size, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    const double binHertz = double(rate) / size;
    const auto magnitude = [&](int bin) { return std::hypot(out[std::size_t(bin)][0], out[std::size_t(bin)][1]); };
    // A bin is 48000 / 32768, about 1.46 Hz, wide, so 300 Hz starts the search at bin 204. `from`
    // must lie at least one bin above zero, because the interpolation reads the bin below the best
    // one.
    int best = int(from / binHertz);
    for (int bin = best; bin <= int(to / binHertz); ++bin) {
        if (magnitude(bin) > magnitude(best)) best = bin;
    }
    const double left = magnitude(best - 1);
    const double centre = magnitude(best);
    const double right = magnitude(best + 1);
    // The vertex of a parabola through the three magnitudes. With a true local peak in the centre
    // the shift stays within half a bin: equal neighbours give 0, and a larger right neighbour
    // moves the result up.
    const double shift = 0.5 * (left - right) / (left - 2 * centre + right);
    return (best + shift) * binHertz;
}

double level(const std::vector<float>& samples, double hertz)
{
    // The amplitude of one frequency over the last second, on the normalised scale.
    double re = 0;
    double im = 0;
    const std::size_t count = std::min<std::size_t>(samples.size(), rate);
    const std::size_t offset = samples.size() - count;
    // Correlating with both a cosine and a sine makes the result independent of the tone's phase.
    // Over a full second, whole-number frequencies complete whole cycles, so a 388 Hz component
    // adds practically nothing to the reading at 440 Hz.
    for (std::size_t i = 0; i < count; ++i) {
        const double angle = 2.0 * std::numbers::pi * hertz * double(i) / rate;
        re += samples[offset + i] / 32768.0 * std::cos(angle);
        im += samples[offset + i] / 32768.0 * std::sin(angle);
    }
    return 2.0 * std::hypot(re, im) / double(count);
}

// The guard ends when the function returns, so a chained `.process(buffer)` runs with the lock
// free. If the lock were still held, the buffer would pass unprocessed.
LiveMicrophoneEffects& configured(LiveMicrophoneEffects& effects, CallMicrophoneEffect effect, float intensity,
                                  int sampleRate = rate, int channels = 1)
{
    const std::lock_guard hold(effects.lock());
    effects.configure(sampleRate, channels);
    effects.setControls({.effect = effect, .intensity = intensity});
    return effects;
}

// At 48000 Hz the sweep is 52 ms (2496 samples) and the echo 190 ms (9120), with four more samples
// in the delay line. The fade step of 1/576 takes the wet level from 0 to 1 in 12 ms, and the fade
// tests derive their counts from it.
TEST(MicrophoneEffects, TheChannelStateFollowsTheSampleRate)
{
    const MicrophoneEffectChannel channel(rate);
    EXPECT_EQ(channel.pitchSweep, 2496.0f);
    EXPECT_EQ(channel.echoDelay, 9120.0f);
    EXPECT_EQ(channel.delay.size(), 9124u);
    EXPECT_FLOAT_EQ(channel.fadeStep, 1.0f / 576.0f);
    EXPECT_EQ(channel.active, CallMicrophoneEffect::natural);
}

TEST(MicrophoneEffects, NaturalAndABusyLockLeaveEverySampleAsItCame)
{
    const std::vector<float> input = noise(4800, 30000.0f);
    {
        LiveMicrophoneEffects effects;
        std::vector<float> samples = input;
        inBuffers(samples, [&](const CaptureBuffer& buffer) {
            configured(effects, CallMicrophoneEffect::natural, 0.8f).process(buffer);
        });
        EXPECT_TRUE(sameBits(samples, input)) << "natural";
    }
    {
        // Robot chosen, but the main thread holds the lock while it changes the controls.
        LiveMicrophoneEffects effects;
        configured(effects, CallMicrophoneEffect::robot, 1.0f);
        std::vector<float> samples = input;
        {
            const std::lock_guard hold(effects.lock());
            // The guard and `process` share one thread here, so `process` cannot wait for the lock
            // to come free. It has to give up at once and leave the buffer alone.
            inBuffers(samples, [&](const CaptureBuffer& buffer) { effects.process(buffer); });
        }
        EXPECT_TRUE(sameBits(samples, input)) << "busy lock";
        // The first pass left `samples` equal to `input`, so the same vector can go through again
        // and still be compared with `input`.
        inBuffers(samples, [&](const CaptureBuffer& buffer) { effects.process(buffer); });
        EXPECT_FALSE(sameBits(samples, input)) << "the next buffer has the effect";
    }
    {
        // An effect that faded back out to natural passes samples untouched again.
        LiveMicrophoneEffects effects;
        configured(effects, CallMicrophoneEffect::radio, 0.8f);
        std::vector<float> warm = noise(4800, 30000.0f, 3);
        inBuffers(warm, [&](const CaptureBuffer& buffer) { effects.process(buffer); });
        {
            const std::lock_guard hold(effects.lock());
            effects.setControls({.effect = CallMicrophoneEffect::natural, .intensity = 0.8f});
        }
        // 960 samples are more than the 461 that a fade from 0.8 to 0 takes, so the fade is over
        // before the compared input begins.
        std::vector<float> fade = noise(960, 30000.0f, 4);
        inBuffers(fade, [&](const CaptureBuffer& buffer) { effects.process(buffer); });
        std::vector<float> samples = input;
        inBuffers(samples, [&](const CaptureBuffer& buffer) { effects.process(buffer); });
        EXPECT_TRUE(sameBits(samples, input)) << "after the fade";
    }
}

TEST(MicrophoneEffects, WetLevelGlidesAndEffectsNeverMix)
{
    MicrophoneEffectChannel channel(rate);
    std::vector<float> warm = tone(440, 0.3, 2000);
    // 2000 samples leave ample room for the 461 steps up to 0.8, and the wet level stops exactly
    // at the intensity.
    channel.process(warm.data(), int(warm.size()), CallMicrophoneEffect::radio, 0.8f);
    ASSERT_FLOAT_EQ(channel.wet, 0.8f);

    // Intensity 0: about 461 samples down to dry, then the output is the input while the filters run.
    int steps = 0;
    // Starts at sample 2000, where the warm-up tone ended, so the filters see one continuous tone.
    std::vector<float> input = tone(440, 0.3, 2000, 2000);
    std::vector<float> samples = input;
    // One sample per call makes the wet level visible after every step. It also shows that the
    // fade depends on samples and not on buffer sizes.
    for (float& sample : samples) {
        channel.process(&sample, 1, CallMicrophoneEffect::radio, 0.0f);
        if (channel.wet > 0) ++steps;
    }
    // 0.8 × 576 is 460.8: after 460 steps about 0.0014 is left, and the 461st reaches 0. That last
    // step is not counted in `steps`, hence the + 1.
    EXPECT_EQ(steps + 1, 461);
    EXPECT_TRUE(std::equal(samples.begin() + 500, samples.end(), input.begin() + 500));
    // Intensity 0 is not the same as natural: the requested effect stays active with a wet level
    // of 0.
    EXPECT_EQ(channel.active, CallMicrophoneEffect::radio);

    // Radio at 0.8 to robot: radio fades out, the switch sample comes out unchanged, robot fades in.
    MicrophoneEffectChannel switching(rate);
    // `warm` already carries radio from the first channel. That does no harm, since only its
    // length matters here, to bring the wet level to 0.8.
    switching.process(warm.data(), int(warm.size()), CallMicrophoneEffect::radio, 0.8f);
    int radioSamples = 0;
    int robotRising = 0;
    float previousWet = switching.wet;
    CallMicrophoneEffect previous = CallMicrophoneEffect::radio;
    for (int i = 0; i < 2000; ++i) {
        float sample = 12000.0f;
        switching.process(&sample, 1, CallMicrophoneEffect::robot, 0.8f);
        // While the old effect is active its wet level must fall with every sample. `active`
        // changes only once that level is 0, which is what keeps two effects from sounding
        // together.
        if (switching.active == CallMicrophoneEffect::radio) {
            ++radioSamples;
            EXPECT_LT(switching.wet, previousWet);
        } else {
            if (previous == CallMicrophoneEffect::radio) {
                EXPECT_EQ(switching.wet, 0.0f);
                EXPECT_EQ(sample, 12000.0f) << "the switch sample carries neither effect";
            } else if (switching.wet < 0.8f) {
                ++robotRising;
            }
        }
        previous = switching.active;
        previousWet = switching.wet;
    }
    // One less than the 461 steps of the fade, because on the step that reaches 0 the channel
    // already reports robot.
    EXPECT_EQ(radioSamples, 460);
    // The count leaves out the sample that arrives at 0.8, and rounding in the repeated additions
    // can move the end by a step, hence the tolerance of one.
    EXPECT_NEAR(robotRising, 461, 1);
    EXPECT_FLOAT_EQ(switching.wet, 0.8f);
}

TEST(MicrophoneEffects, TheDubEchoComesBackAfter190MillisecondsAndDecays)
{
    for (const bool afterReset : {false, true}) {
        SCOPED_TRACE(afterReset ? "after a reset" : "new");
        MicrophoneEffectChannel channel(rate);
        if (afterReset) {
            // 20000 samples overwrite the whole 9124-sample delay line with the tone, so anything
            // the reset left behind would break the exact zeros expected after the impulse.
            std::vector<float> earlier = tone(300, 0.5, 20000);
            channel.process(earlier.data(), int(earlier.size()), CallMicrophoneEffect::dub, 1.0f);
            channel.reset();
        }
        constexpr int impulseAt = 1000; // once the wet level reached 1
        constexpr float impulse = 16384.0f;
        // Long enough for three echoes: the third falls on 1000 + 3 × 9120 = 28360, inside the
        // 29360 samples.
        std::vector<float> samples(3 * 9120 + 2000, 0.0f);
        samples[impulseAt] = impulse;
        channel.process(samples.data(), int(samples.size()), CallMicrophoneEffect::dub, 1.0f);
        // At full wet level the direct sound is scaled by 0.88, the first echo by 0.63, and each
        // later echo is 0.33 of the one before. For 16384 that gives about 14418, 10322, 3406 and
        // 1124.
        EXPECT_FLOAT_EQ(samples[impulseAt], 0.88f * impulse);
        for (std::size_t i = impulseAt + 1; i < impulseAt + 9120; ++i)
            ASSERT_EQ(samples[i], 0.0f) << "nothing added before the echo, at " << i;
        EXPECT_NEAR(samples[impulseAt + 9120], 0.63f * impulse, 0.5f);
        EXPECT_NEAR(samples[impulseAt + 2 * 9120] / samples[impulseAt + 9120], 0.33f, 1e-4);
        EXPECT_NEAR(samples[impulseAt + 3 * 9120] / samples[impulseAt + 2 * 9120], 0.33f, 1e-4);
    }
}

// The pitch shifter's taps read silence until the line holds their distance, after a reset too, so
// a steady input comes out short of itself at first and whole once 52 ms are in the line.
TEST(MicrophoneEffects, ThePitchTapsReadSilenceUntilTheLineHoldsTheirDistance)
{
    for (const CallMicrophoneEffect effect : {CallMicrophoneEffect::lowPitch, CallMicrophoneEffect::highPitch}) {
        SCOPED_TRACE(int(effect));
        MicrophoneEffectChannel channel(rate);
        // A louder sound before a reset, which the taps must not read again.
        std::vector<float> earlier(12000, 30000.0f);
        channel.process(earlier.data(), int(earlier.size()), effect, 1.0f);
        channel.reset();
        std::vector<float> samples(4000, 10000.0f);
        channel.process(samples.data(), int(samples.size()), effect, 1.0f);
        // The window starts after sample 576, when the wet level is 1 and the direct input no
        // longer counts. Reading the old 30000 again would lift the output well above the limit.
        for (std::size_t i = 700; i < 900; ++i)
            ASSERT_LT(samples[i], 5000.0f) << "a tap read something at " << i;
        // From here every tap distance within the 2496-sample sweep lies in the new signal. A
        // constant input must then come out at its own value, so the weights of the taps have to
        // add up to one throughout the sweep.
        for (std::size_t i = 2497 + 1; i < samples.size(); ++i)
            ASSERT_NEAR(samples[i], 10000.0f, 0.01f) << "not filled at " << i;
    }
}

TEST(MicrophoneEffects, OnlySupportedCaptureFormatsGetEffects)
{
    // `changed` is the number of channels that must differ from the input, not a number of
    // samples. The rows sit on both sides of the limits: 8000 to 192000 Hz and one to eight
    // channels are accepted.
    struct Row {
        int sampleRate;
        int channels;
        int changed;
    };
    for (const Row row : {Row{96000, 2, 2}, Row{7999, 1, 0}, Row{8000, 1, 1}, Row{48000, 9, 0}, Row{192000, 8, 8},
                          Row{192001, 1, 0}, Row{48000, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << row.sampleRate << " Hz, " << row.channels << " channels");
        LiveMicrophoneEffects effects;
        configured(effects, CallMicrophoneEffect::robot, 1.0f, row.sampleRate, row.channels);
        // The row configured with 0 channels still sends a real one-channel buffer, so there is
        // something to check for being left alone.
        const int buffered = std::max(row.channels, 1);
        std::vector<std::vector<float>> planes(std::size_t(buffered), std::vector<float>(4000, 10000.0f));
        std::vector<float*> pointers;
        for (auto& plane : planes)
            pointers.push_back(plane.data());
        effects.process({.channels = buffered, .frames = 4000, .samples = pointers.data()});
        int changed = 0;
        for (const auto& plane : planes)
            changed += std::any_of(plane.begin(), plane.end(), [](float s) { return s != 10000.0f; }) ? 1 : 0;
        EXPECT_EQ(changed, row.changed);
    }
}

TEST(MicrophoneEffects, FullScaleRadioStaysWithinSixteenBits)
{
    LiveMicrophoneEffects effects;
    configured(effects, CallMicrophoneEffect::radio, 1.0f);
    std::vector<float> samples(48000);
    // Flipping the sign every 24 samples gives a 1000 Hz square wave at the full 16-bit range. The
    // noise appended afterwards covers input without a regular pattern.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 24) % 2 ? 32767.0f : -32768.0f;
    std::vector<float> loud = noise(48000, 32767.0f);
    samples.insert(samples.end(), loud.begin(), loud.end());
    inBuffers(samples, [&](const CaptureBuffer& buffer) { effects.process(buffer); });
    EXPECT_GE(*std::min_element(samples.begin(), samples.end()), -32768.0f);
    EXPECT_LE(*std::max_element(samples.begin(), samples.end()), 32767.0f);
}

TEST(MicrophoneEffects, SpectraOfA440HertzToneAtFullIntensity)
{
    struct Row {
        CallMicrophoneEffect effect;
        std::vector<double> peaks;
    };
    // Robot replaces the tone by two at 440 - 52 and 440 + 52 Hz. The pitch effects scale it: 440
    // × 0.73 is 321.2 and 440 × 1.38 is 607.2.
    for (const Row& row :
         {Row{CallMicrophoneEffect::robot, {388.0, 492.0}}, Row{CallMicrophoneEffect::lowPitch, {321.2}},
          Row{CallMicrophoneEffect::highPitch, {607.2}}}) {
        SCOPED_TRACE(int(row.effect));
        LiveMicrophoneEffects effects;
        configured(effects, row.effect, 1.0f);
        std::vector<float> samples = tone(440, 0.3, 2 * rate);
        inBuffers(samples, [&](const CaptureBuffer& buffer) { effects.process(buffer); });
        if (row.peaks.size() == 2) {
            // The two search ranges leave out 440 Hz, so a remainder of the original tone cannot
            // be taken for a sideband. The tolerance of 1.5 Hz is about one bin.
            EXPECT_NEAR(peakHertz(samples, 300, 430), row.peaks[0], 1.5);
            EXPECT_NEAR(peakHertz(samples, 450, 600), row.peaks[1], 1.5);
            EXPECT_LT(level(samples, 440), 0.5 * level(samples, 388));
        } else {
            // The shifter's sweep (5 to 7 times a second) spreads the tone into close sidebands.
            EXPECT_NEAR(peakHertz(samples, 100, 2000), row.peaks[0], 8.0);
            EXPECT_LT(level(samples, 440), 0.25 * level(samples, row.peaks[0]));
        }
    }
}

// The gate at one level over buffers of a steady RMS (a constant signal has exactly its RMS).
std::vector<float> steady(float rms, int frames = 480)
{
    return std::vector<float>(std::size_t(frames), rms * 32768.0f);
}

// The vector holds the channels one after another, not interleaved, and its size should be a
// multiple of `channels`. Processing is in place, so feeding a vector twice sends the first result
// through again.
void feed(MicrophoneNoiseProcessor& processor, std::vector<float>& samples, int channels = 1)
{
    const int frames = int(samples.size()) / channels;
    std::vector<float*> pointers;
    for (int channel = 0; channel < channels; ++channel)
        pointers.push_back(samples.data() + std::size_t(channel) * std::size_t(frames));
    processor.processCapture({.channels = channels, .frames = frames, .samples = pointers.data()});
}

TEST(MicrophoneNoiseGate, OffAndNormalLeaveTheSamplesAsTheyCame)
{
    for (const MicrophoneNoiseReduction level : {MicrophoneNoiseReduction::off, MicrophoneNoiseReduction::normal}) {
        MicrophoneNoiseProcessor processor;
        processor.prepareCapture(rate, 1);
        processor.setLevel(level);
        const std::vector<float> input = noise(480, 200.0f);
        std::vector<float> samples = input;
        // The same vector goes through 20 times, so even a tiny change would build up and show.
        for (int i = 0; i < 20; ++i)
            feed(processor, samples);
        EXPECT_TRUE(sameBits(samples, input));
        // Despite its name, the count goes up once per buffer and not once per sample frame: 20
        // buffers of 480 frames give 20.
        EXPECT_EQ(processor.captureFrameCount(), 20);
    }
}

TEST(MicrophoneNoiseGate, LowClosesByThirteenPercentAndOpensByNinetyFour)
{
    MicrophoneNoiseProcessor processor;
    processor.prepareCapture(rate, 1);
    processor.setLevel(MicrophoneNoiseReduction::low);
    float expected = 1.0f;
    for (int i = 0; i < 5; ++i) {
        std::vector<float> samples = steady(0.004f);
        const float before = processor.settings().attenuation.gain;
        feed(processor, samples);
        // Each quiet buffer covers 13% of the remaining way to 0.68: from 1 to 0.9584, then to
        // 0.9222, and about 0.8395 after five.
        expected += 0.13f * (0.68f - expected);
        const float gain = processor.settings().attenuation.gain;
        EXPECT_NEAR(gain, expected, 1e-5) << "buffer " << i;
        // A ramp from the previous buffer's gain to the new one, ending on it at the last sample.
        const float step = (gain - before) / 480.0f;
        // The first sample is already one step away from the old gain, so the 480th lands on the
        // new one and neighbouring buffers join without a jump.
        EXPECT_NEAR(samples[0], 0.004f * 32768.0f * (before + step), 1e-3);
        EXPECT_NEAR(samples.back(), 0.004f * 32768.0f * gain, 1e-3);
    }
    std::vector<float> speech = steady(0.2f);
    feed(processor, speech);
    // Opening is much faster than closing, so that the start of speech is not swallowed: one loud
    // buffer takes the gain from about 0.8395 to about 0.9904.
    EXPECT_NEAR(processor.settings().attenuation.gain, expected + 0.94f * (1.0f - expected), 1e-5);

    // A level change starts afresh: the next buffer ramps from 1.
    processor.setLevel(MicrophoneNoiseReduction::high);
    // The noise floor returns to its starting 0.004 together with the gain, so nothing learned at
    // the old level carries over.
    EXPECT_EQ(processor.settings().attenuation, (NoiseAttenuation{.floor = 0.004f, .gain = 1.0f}));
}

TEST(MicrophoneNoiseGate, HighStaysBetween045And1AndLoudSpeechKeepsTheFloor)
{
    MicrophoneNoiseProcessor processor;
    processor.prepareCapture(rate, 1);
    processor.setLevel(MicrophoneNoiseReduction::high);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> rms(0.0f, 0.3f);
    for (int i = 0; i < 2000; ++i) {
        // Every seventh buffer is pure silence, which pulls the floor towards its lower limit
        // while the random levels push it up. The limits are checked after each buffer, not only
        // at the end.
        std::vector<float> samples = i % 7 == 0 ? steady(0.0f) : steady(rms(random));
        feed(processor, samples);
        const NoiseAttenuation state = processor.settings().attenuation;
        ASSERT_GE(state.gain, 0.45f);
        ASSERT_LE(state.gain, 1.0f);
        ASSERT_GE(state.floor, 0.001f);
        ASSERT_LE(state.floor, 0.014f);
    }

    MicrophoneNoiseProcessor speaking;
    speaking.prepareCapture(rate, 1);
    speaking.setLevel(MicrophoneNoiseReduction::low);
    for (int i = 0; i < 200; ++i) {
        // Both levels must count as too loud to be background. If 0.022 were learned as noise, the
        // floor would creep up during speech and the gate would start to close on it.
        std::vector<float> samples = steady(i % 2 ? 0.3f : 0.022f);
        feed(speaking, samples);
    }
    EXPECT_EQ(speaking.settings().attenuation.floor, 0.004f);
}

TEST(MicrophoneNoiseGate, NonFiniteAndEmptyBuffersChangeNothing)
{
    MicrophoneNoiseProcessor processor;
    processor.prepareCapture(rate, 1);
    processor.setLevel(MicrophoneNoiseReduction::low);
    std::vector<float> quiet = steady(0.004f);
    feed(processor, quiet);
    const MicrophoneNoiseProcessor::Settings before = processor.settings();
    std::vector<float> broken = steady(0.004f);
    broken[3] = std::numeric_limits<float>::infinity();
    // `feed` works in place, so the input is copied first for the comparison.
    const std::vector<float> brokenInput = broken;
    feed(processor, broken);
    // One infinite sample makes the gate skip the whole buffer: the learned state stays as it was,
    // and the other 479 samples are not scaled either.
    EXPECT_EQ(processor.settings(), before);
    EXPECT_TRUE(sameBits(broken, brokenInput));
    // The broken buffer still counts as received, while the empty ones that follow do not.
    EXPECT_EQ(processor.captureFrameCount(), 2);
    // The channel pointer is null, so a buffer with no frames or no channels must be turned away
    // before any sample is read.
    float* none = nullptr;
    processor.processCapture({.channels = 1, .frames = 0, .samples = &none});
    processor.processCapture({.channels = 0, .frames = 480, .samples = &none});
    EXPECT_EQ(processor.captureFrameCount(), 2);
}

TEST(MicrophoneNoiseGate, TheMeterReadsEveryFourthSampleOfTheFirstChannel)
{
    struct Row {
        int index;
        float expected;
    };
    for (const Row row : {Row{0, 1.0f}, Row{1, 0.0f}, Row{2, 0.0f}, Row{3, 0.0f}, Row{4, 1.0f}}) {
        SCOPED_TRACE(row.index);
        MicrophoneNoiseProcessor processor;
        processor.prepareCapture(rate, 1);
        processor.startMetering();
        std::vector<float> samples(480, 0.0f);
        // 40000 / 32768 is about 1.22, so the expected 1.0 also shows that the meter limits its
        // reading to full scale.
        samples[std::size_t(row.index)] = 40000.0f;
        feed(processor, samples);
        EXPECT_EQ(processor.takePeak(), row.expected);
        // Taking the peak clears it, so a second call without a new buffer returns 0.
        EXPECT_EQ(processor.takePeak(), 0.0f);
    }
    MicrophoneNoiseProcessor off;
    off.prepareCapture(rate, 1);
    std::vector<float> loud(480, 16384.0f);
    feed(off, loud);
    EXPECT_EQ(off.takePeak(), 0.0f) << "no metering, no peak";
    off.startMetering();
    feed(off, loud);
    EXPECT_EQ(off.takePeak(), 0.5f);
    off.stopMetering();
    feed(off, loud);
    EXPECT_EQ(off.takePeak(), 0.0f);
}

TEST(MicrophoneNoiseGate, TheEffectsComeAfterTheGateAtEveryLevel)
{
    MicrophoneNoiseProcessor processor;
    processor.prepareCapture(rate, 1);
    processor.setLevel(MicrophoneNoiseReduction::off);
    {
        const std::lock_guard hold(processor.effects().lock());
        // The gate level is off, yet the effect must still be heard, so the processor may not
        // return early at that level. The test does not call `configure` itself: the only rate it
        // gives is the one in `prepareCapture`.
        processor.effects().setControls({.effect = CallMicrophoneEffect::robot, .intensity = 1.0f});
    }
    std::vector<float> samples = tone(440, 0.3, rate);
    // A second at 48000 Hz is exactly 100 buffers of 480, so the copied range never runs past the
    // end.
    for (std::size_t at = 0; at < samples.size(); at += 480) {
        std::vector<float> buffer(samples.begin() + std::ptrdiff_t(at), samples.begin() + std::ptrdiff_t(at + 480));
        feed(processor, buffer);
        std::copy(buffer.begin(), buffer.end(), samples.begin() + std::ptrdiff_t(at));
    }
    EXPECT_LT(level(samples, 440), 0.5 * level(samples, 388));
    // The capture stopping clears the effect's state: a new start begins dry.
    processor.releaseCapture();
    // One frame is enough, since the very first sample after the release must equal its input
    // exactly.
    std::vector<float> again = steady(0.3f, 1);
    feed(processor, again);
    EXPECT_EQ(again[0], 0.3f * 32768.0f);
}

// A hook that halves what it gets and keeps what it saw.
class HalvingHook : public zelvo::MicrophoneCaptureHook {
public:
    void prepareCapture(int sampleRate, int channels) override
    {
        prepared = sampleRate;
        preparedChannels = channels;
    }
    void processCapture(const CaptureBuffer& buffer) override
    {
        for (int i = 0; i < buffer.frames; ++i) {
            // The peak is taken before the halving, so `highest` shows the scale on which the hook
            // receives samples and not its own output. Only the first channel is touched.
            highest = std::max(highest, std::fabs(buffer.samples[0][i]));
            buffer.samples[0][i] *= 0.5f;
        }
    }
    void releaseCapture() override { ++released; }

    int prepared = 0;
    int preparedChannels = 0;
    int released = 0;
    float highest = 0;
};

// `data` points to a float owned by the caller, which must outlive the streaming. The probe only
// reads: it keeps the largest absolute sample so far, unmaps the buffer it mapped and lets it pass
// on.
GstPadProbeReturn keepPeak(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstMapInfo map;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto* samples = reinterpret_cast<const float*>(map.data);
        for (std::size_t i = 0; i < map.size / sizeof(float); ++i)
            *static_cast<float*>(data) = std::max(*static_cast<float*>(data), std::fabs(samples[i]));
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
}

TEST(CaptureHookTap, TheHookSeesTheSixteenBitScaleAndTheEncoderItsResult)
{
    gst_init(nullptr, nullptr);
    GError* failure = nullptr;
    // The square wave at volume 0.5 has a known peak of 0.5. The caps filter fixes the format at
    // the tapped pad, `identity` offers a later pad to measure on, and `sync=false` lets the 20
    // buffers run without waiting for the clock.
    GstElement* pipeline = gst_parse_launch(
        "audiotestsrc wave=square volume=0.5 freq=1000 num-buffers=20 ! "
        "capsfilter name=hooked caps=\"audio/x-raw,format=F32LE,rate=48000,channels=1,layout=interleaved\" ! "
        "identity name=out ! fakesink sync=false",
        &failure);
    ASSERT_EQ(failure, nullptr);
    auto slot = std::make_shared<zelvo::CaptureHookSlot>();
    auto hook = std::make_shared<HalvingHook>();
    slot->install(hook);
    GstElement* hooked = gst_bin_get_by_name(GST_BIN(pipeline), "hooked");
    GstPad* tapped = gst_element_get_static_pad(hooked, "src");
    zelvo::tapCaptureHook(tapped, slot);
    // The lookups returned references of their own, released here. The pipeline keeps the element
    // and its pad alive, so the tap stays in place.
    gst_object_unref(tapped);
    gst_object_unref(hooked);
    float out = 0;
    GstElement* identity = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstPad* outPad = gst_element_get_static_pad(identity, "src");
    gst_pad_add_probe(outPad, GST_PAD_PROBE_TYPE_BUFFER, keepPeak, &out, nullptr);
    gst_object_unref(outPad);
    gst_object_unref(identity);

    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // End of stream comes after the 20 buffers. The wait is limited to 60 seconds and returns null
    // on a timeout, so a stalled pipeline fails the test and does not hang it.
    GstMessage* end =
        gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
    gst_message_unref(end);
    gst_object_unref(bus);
    // Going to NULL stops the streaming threads, so the plain fields of the hook and `out` can be
    // read afterwards without a lock.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);

    EXPECT_EQ(hook->prepared, 48000);
    EXPECT_EQ(hook->preparedChannels, 1);
    // The scale is changed on the way in and back on the way out: 0.5 reaches the hook as 16384,
    // is halved to 8192, and leaves the tap as 0.25.
    EXPECT_NEAR(hook->highest, 16384.0f, 1.0f);
    EXPECT_NEAR(out, 0.25f, 1e-4);
    // At least one release is required once the pipeline has stopped. More than one is allowed, so
    // a hook must tolerate repeated releases.
    EXPECT_GE(hook->released, 1);
}

} // namespace
