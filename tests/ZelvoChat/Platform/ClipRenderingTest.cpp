/*
 * Renders stretches of real sound files into the clip's WAV form and checks the result by its size
 * and its loudest sample. The fixture makes each source with sox in a folder of its own, the
 * renderer turns a path, a start and a length into WAV bytes, and two helpers read those bytes
 * past the header. Refusals go the other way: the renderer throws, and the fixture turns the
 * exception into a case to compare. A last test reads a file's duration, rate and channels without
 * rendering it.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtEndian>

#include "ParlumeCore/Account/ClipWave.h"
#include "ParlumeCore/Errors/SoundFileError.h"
#include "ZelvoChat/Platform/linux/GStreamerClipRendering.h"

#include "support/QtPrinters.h"
#include "support/SoxSounds.h"

using parlume::SoundFileError;
namespace cw = parlume::clipwave;

namespace {

// Real files in every form the importer meets, made by sox for each run.
class ClipRenderingTest : public ::testing::Test {
protected:
    QString make(const QString& name, const QStringList& format, const QString& synth)
    {
        return parlume::testing::soxSound(QDir(dir.path()), name, format, synth);
    }

    // Gives the case of the SoundFileError thrown for this stretch. Another kind of exception is
    // not caught here and fails the test by itself.
    static SoundFileError::Case refusal(const QString& path, double start, double length)
    {
        try {
            zelvo::renderClipWaveNow(path, start, length, 1);
        } catch (const SoundFileError& error) {
            return error.errorCase();
        }
        // Reached only when nothing was thrown. The failure is recorded here because the function
        // must still return a case; tooLarge is one no check in these tests expects, so the
        // caller's comparison fails as well.
        ADD_FAILURE() << "rendered " << path.toStdString();
        return SoundFileError::Case::tooLarge;
    }

    // Made anew for each test and removed with it, so file names may repeat between tests.
    QTemporaryDir dir;
};

// Two bytes a sample, one channel: a clip of 48,044 bytes with its 44 of header holds 24,000
// samples.
qsizetype samples(const QByteArray& wav)
{
    return (wav.size() - cw::headerSize) / 2;
}

std::int16_t peak(const QByteArray& wav)
{
    std::int16_t most = 0;
    // Stopping at i + 1 keeps the two-byte read inside the array even if the size were odd.
    for (qsizetype i = cw::headerSize; i + 1 < wav.size(); i += 2)
        most = std::max<std::int16_t>(most, std::abs(qFromLittleEndian<std::int16_t>(wav.constData() + i)));
    return most;
}

} // namespace

TEST_F(ClipRenderingTest, FilesOfEveryRateAndFormBecomeTheClipForm)
{
    const QStringList stereo48{"-r", "48000", "-c", "2", "-b", "16"};
    struct Case {
        const char* what;
        QString file;
        double start;
        double length;
        // Expected count at 24,000 samples a second, whatever the source's rate: 29 s give
        // 696,000. The float file lasts 1.5 s and is read from 1 s, so only 0.5 s remains of the
        // 29 asked for: 12,000.
        qsizetype samples;
    };
    const Case cases[] = {
        {"1 s of 48 kHz stereo", make("stereo.wav", stereo48, "2 sine 440"), 0, 1, 24'000},
        {"8 kHz", make("low.wav", {"-r", "8000", "-c", "1"}, "1 sine 440"), 0, 1, 24'000},
        {"192 kHz", make("high.wav", {"-r", "192000", "-c", "1", "-b", "24"}, "1 sine 440"), 0, 1, 24'000},
        {"a float WAV, cut at its end",
         make("float.wav", {"-r", "44100", "-c", "1", "-e", "floating-point", "-b", "32"}, "1.5 sine 440"), 1, 29,
         12'000},
        {"an MP3", make("song.mp3", {"-r", "44100", "-c", "2"}, "3 sine 660"), 0.5, 2, 48'000},
        {"exactly 29 s", make("long.wav", {"-r", "16000", "-c", "1"}, "30 sine 440"), 0, 29, 696'000},
    };
    // The tolerance of 1,200 samples for the MP3 is 50 ms at the clip's rate.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray wav = zelvo::renderClipWaveNow(c.file, c.start, c.length, 1);
        EXPECT_TRUE(cw::isValid(wav));
        // An MP3 decoder adds its own delay of a few frames; every other source is exact.
        EXPECT_NEAR(double(samples(wav)), double(c.samples), QString(c.what).contains("MP3") ? 1200 : 0);
        EXPECT_GT(peak(wav), 10'000) << "the tone itself comes through";
    }
    EXPECT_EQ(zelvo::renderClipWaveNow(cases[0].file, 0, 1, 1).size(), 48'044);
    // The same second with 0 as the last argument comes out silent, where 1 lets the tone through.
    EXPECT_EQ(peak(zelvo::renderClipWaveNow(cases[0].file, 0, 1, 0)), 0);
}

TEST_F(ClipRenderingTest, FilesOutsideTheFormAreRefusedAsCorruptOrMissing)
{
    const QString second = make("second.wav", {"-r", "24000", "-c", "1"}, "1 sine 440");
    const QString text = dir.filePath("not-audio.mp3");
    {
        // The inner block closes the file, so its text is on disk before the renderer opens it.
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Ceci n’est pas un son, seulement du texte nommé comme un MP3.\n");
    }
    EXPECT_EQ(refusal(make("three.wav", {"-r", "48000", "-c", "3"}, "1 sine 440"), 0, 1),
              SoundFileError::Case::corrupt);
    // The length itself is refused, not the passing of the file's end: a stretch of 29 s that runs
    // past the end is merely cut, as the float file shows.
    EXPECT_EQ(refusal(second, 0, 29.0001), SoundFileError::Case::corrupt);
    EXPECT_EQ(refusal(second, 1, 1), SoundFileError::Case::corrupt) << "a start at the end";
    EXPECT_EQ(refusal(second, -1, 1), SoundFileError::Case::corrupt);
    EXPECT_EQ(refusal(text, 0, 1), SoundFileError::Case::corrupt);
    EXPECT_EQ(refusal(dir.filePath("gone.wav"), 0, 1), SoundFileError::Case::missing);
}

TEST_F(ClipRenderingTest, TheProbeMeasuresWhatTheImporterChecks)
{
    const auto facts = zelvo::probeAudioFile(make("five.wav", {"-r", "44100", "-c", "2"}, "5.04 sine 440"));
    // 5.04 s at 44.1 kHz are 222,264 frames, so a duration rounded to whole seconds or tenths
    // would miss the millisecond allowed.
    EXPECT_NEAR(facts.duration, 5.04, 0.001);
    EXPECT_EQ(facts.sampleRate, 44'100);
    EXPECT_EQ(facts.channels, 2);
}
