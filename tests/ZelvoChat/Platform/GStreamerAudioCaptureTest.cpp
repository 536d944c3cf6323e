#include "ZelvoChat/Platform/linux/GStreamerAudioCapture.h"

#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "support/TaskRunner.h"

#include <gst/pbutils/pbutils.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QString speech = QStringLiteral(ZELVO_TESTDATA_DIR "/Voice/voix.wav");

QString fileSource()
{
    return QStringLiteral("filesrc location=\"%1\" ! wavparse").arg(speech);
}

// The length of an audio file as a decoder reads it, in seconds; none when it does not decode.
std::optional<double> decodedSeconds(const QString& path)
{
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, &error);
    if (!discoverer) return std::nullopt;
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.constData(), &error);
    std::optional<double> seconds;
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        GList* audio = gst_discoverer_info_get_audio_streams(info);
        if (audio) seconds = double(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        gst_discoverer_stream_info_list_free(audio);
    }
    if (error) g_error_free(error);
    if (info) g_object_unref(info);
    g_object_unref(discoverer);
    return seconds;
}

// Speech played from a file stands for the microphone: the recorder holds it once halfway and
// takes it up again, and the draft is one AAC file in MPEG-4 that decodes to the speech's length;
// the take's private file is gone once the draft is made.
TEST(GStreamerAudioCaptureTest, AVoiceDraftIsOneAACFileOfTheSpeech)
{
    zelvo::GStreamerAudioCapture capture(fileSource());
    parlume::ManualClock clock;
    zelvo::VoiceRecorder recorder(capture, clock);
    recorder.press();
    ASSERT_TRUE(parlume::testing::processEventsUntil([&] { return recorder.recording(); }));
    const QString take = *recorder.path();
    recorder.pause();
    EXPECT_TRUE(recorder.paused());
    recorder.resume();
    ASSERT_TRUE(recorder.recording());
    // The file's speech is all in once the level meter has seen its end.
    ASSERT_TRUE(parlume::testing::processEventsUntil(
        [&] {
            clock.advance(100ms);
            return recorder.levels()->elapsed() > 3.2;
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(recorder.hasAudio());
    // The meter measured what it captured (the speech flows faster than real time here).
    EXPECT_FALSE(recorder.levels()->samples().isEmpty());
    clock.advance(300ms);
    recorder.release(0, 0);

    const zelvo::DraftAttachment draft = recorder.makeVoiceDraft();
    EXPECT_FALSE(QFile::exists(take));
    EXPECT_EQ(draft.name, QStringLiteral("Message vocal.m4a"));
    EXPECT_EQ(draft.kind, parlume::MessageFile::Kind::voice);
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("copie.m4a"));
    QFile out(copy);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(draft.data.toByteArray());
    out.close();
    const std::optional<double> seconds = decodedSeconds(copy);
    ASSERT_TRUE(seconds);
    EXPECT_NEAR(*seconds, 3.27, 0.25);
    // MPEG-4: its first box is "ftyp".
    EXPECT_EQ(draft.data.read(4, 4), QByteArray("ftyp"));
    // The meter's cancelled sleep ends on the clock before the clock goes.
    parlume::testing::drainEvents();
}

TEST(GStreamerAudioCaptureTest, ARecordingStopsByItselfAtTheDurationAskedFor)
{
    zelvo::GStreamerAudioCapture capture(fileSource());
    parlume::PrivateAttachmentFile file(QStringLiteral("limite.m4a"));
    auto recording = capture.open(file.path());
    // A file prerolls its first samples into the take before the recording starts.
    const double before = recording->currentTime();
    ASSERT_TRUE(recording->record(1.0));
    ASSERT_TRUE(parlume::testing::processEventsUntil([&] { return !recording->isRecording(); }));
    // It stops at the buffer that reaches the duration: a buffer's length past it at most.
    EXPECT_LE(recording->currentTime() - before, 1.05);
    EXPECT_GT(recording->currentTime() - before, 0.9);
    const double recorded = recording->currentTime();
    recording->stop();
    const std::optional<double> seconds = decodedSeconds(file.path());
    ASSERT_TRUE(seconds);
    EXPECT_NEAR(*seconds, recorded, 0.15);
    EXPECT_LT(*seconds, 3.0);
}

} // namespace
