// The real parts under voice messages: GStreamer's decoding of voice files made at test time with
// espeak-ng, and PocketSphinx recognising English speech with Debian's English model, which a
// test-only models folder hands out under the French locale.

#include "ZelvoChat/Platform/linux/GStreamerVoiceAudio.h"
#include "ZelvoChat/Platform/linux/PocketSphinxRecognition.h"
#include "ZelvoChat/Voice/VoiceTranscriber.h"

#include "ParlumeCore/Errors/VoiceTranscriptionError.h"
#include "support/EncodedVoice.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using parlume::VoiceTranscriptionError;
using Case = VoiceTranscriptionError::Case;
using namespace parlume::testing;

const QString englishModel = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
// About 12.3 s of speech.
const QString longSpeech = QStringLiteral(
    "Hello world. One two three four five six seven eight nine ten. The quick brown fox jumps over the lazy dog. "
    "Please call me tomorrow morning at seven. Thank you very much for listening to this message.");

std::optional<Case> failureOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const VoiceTranscriptionError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

TEST(VoiceAudioTest, DecodingKeepsItsLimitsAndRefusesWhatIsNotAudio)
{
    const QByteArray speech = spokenVoiceFile(longSpeech);
    ASSERT_FALSE(speech.isEmpty()) << "espeak-ng or the AAC encoder is missing";

    // An excerpt is exactly 8 s of a longer recording, in chunks of 4,096 frames and a last one.
    const zelvo::VoiceAudio excerpt = zelvo::decodeVoiceAudio(speech, 16000, 8);
    EXPECT_EQ(excerpt.frames(), std::size_t(8 * 16000));
    for (std::size_t i = 0; i + 1 < excerpt.chunks.size(); ++i)
        EXPECT_EQ(excerpt.chunks[i].size(), zelvo::VoiceAudio::chunkFrames) << i;
    EXPECT_LE(excerpt.chunks.back().size(), zelvo::VoiceAudio::chunkFrames);

    // Without a limit the whole of it comes out, at the rate asked for.
    const zelvo::VoiceAudio whole = zelvo::decodeVoiceAudio(speech, 16000, std::nullopt);
    EXPECT_NEAR(whole.seconds(), 12.27, 0.15);
    EXPECT_NEAR(zelvo::decodeVoiceAudio(speech, 24000, std::nullopt).seconds(), whole.seconds(), 0.01);
    // A recording shorter than the limit comes out whole.
    EXPECT_NEAR(zelvo::decodeVoiceAudio(silentVoiceFile(3), 16000, 8).seconds(), 3, 0.1);

    // Over 301 s is refused without a limit; its excerpt is still made.
    const QByteArray tooLong = silentVoiceFile(302);
    EXPECT_EQ(failureOf([&] { zelvo::decodeVoiceAudio(tooLong, 16000, std::nullopt); }), Case::invalidAudio);
    EXPECT_EQ(zelvo::decodeVoiceAudio(tooLong, 16000, 8).frames(), std::size_t(8 * 16000));

    // Bytes that are not audio, or none.
    for (const QByteArray& notAudio : {QByteArray("not a voice message at all, only text"), QByteArray(),
                                       QByteArray::fromHex("89504e470d0a1a0a0000000d49484452")})
        EXPECT_EQ(failureOf([&] { zelvo::decodeVoiceAudio(notAudio, 16000, std::nullopt); }), Case::invalidAudio);

    // A cancelled decoding stops before its first chunk.
    parlume::CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(zelvo::decodeVoiceAudio(speech, 16000, std::nullopt, cancelled.token()), parlume::CancelledError);
}

TEST(VoiceAudioTest, PocketSphinxTranscribesWhereAModelIsAndIsUnavailableElsewhere)
{
    ASSERT_TRUE(QDir(englishModel).exists()) << "pocketsphinx-en-us is missing";
    QTemporaryDir models;
    // The test's locale: Debian's English model where the French one would lie.
    ASSERT_TRUE(QFile::link(englishModel, QDir(models.path()).filePath(QStringLiteral("fr-FR"))));
    zelvo::PocketSphinxRecognition recognition(models.path());
    zelvo::VoiceTranscriber transcriber({.recognition = &recognition});

    const QByteArray speech = spokenVoiceFile(QStringLiteral("one two three four five six seven eight nine ten"));
    ASSERT_FALSE(speech.isEmpty());
    const parlume::VoiceTranscript transcript =
        runTask(transcriber.transcribe(speech, std::nullopt), std::chrono::seconds(60));
    EXPECT_TRUE(transcript.text.contains(QStringLiteral("seven")) || transcript.text.contains(QStringLiteral("three")))
        << transcript.text.toStdString();
    // Timed words, in order, inside the text.
    ASSERT_FALSE(transcript.segments.empty()) << transcript.text.toStdString();
    double last = -1;
    for (const auto& segment : transcript.checkedSegments()) {
        EXPECT_GE(segment.time, last);
        last = segment.time;
        EXPECT_LE(segment.location + segment.length, transcript.text.size());
    }
    EXPECT_GT(last, 0.5);

    // The excerpt of the same speech: the recognizer stays loaded.
    const parlume::VoiceTranscript excerpt = runTask(transcriber.transcribeExcerpt(speech), std::chrono::seconds(60));
    EXPECT_FALSE(excerpt.text.isEmpty());

    // A machine without the French model: unavailable, after the audio was found to be audio.
    QTemporaryDir empty;
    zelvo::PocketSphinxRecognition none(empty.path());
    zelvo::VoiceTranscriber without({.recognition = &none});
    EXPECT_EQ(failureOf([&] { runTask(without.transcribe(speech, std::nullopt)); }), Case::unavailable);
    EXPECT_EQ(failureOf([&] { runTask(without.transcribe("not audio", std::nullopt)); }), Case::invalidAudio);
    EXPECT_FALSE(without.active());
}

} // namespace
