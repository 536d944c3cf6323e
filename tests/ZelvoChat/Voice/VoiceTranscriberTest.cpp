// The transcriber's one slot, its failures, the voice draft's excerpt and the older recognizer's
// ending rules, on a scripted recognizer and the injected clock.

#include "ZelvoChat/Voice/VoiceTranscriber.h"
#include "ZelvoChat/Voice/LegacyVoiceRecognition.h"

#include "support/ScriptedSpeech.h"
#include "support/TaskRunner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace parlume::testing;
using parlume::VoiceTranscript;
using parlume::VoiceTranscriptionError;
using Case = VoiceTranscriptionError::Case;
using namespace std::chrono_literals;

// Sorts a failure by rethrowing it, the standard way to look inside an exception_ptr. An exception
// of another type gives nullopt rather than escaping into the test. The pointer must not be null,
// since rethrowing a null one is undefined; failureOf checks that before calling.
std::optional<Case> caseOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const VoiceTranscriptionError& error) {
        return error.errorCase();
    } catch (...) {
    }
    return std::nullopt;
}

// Waits for the job, then gives the case it failed with. A nullopt has two meanings, success or an
// error of another type, so a test that expects success must also read the result with finish().
// EXPECT_TRUE doesn't stop the test, so a job that never ends is reported here and the comparison
// still runs.
template <typename T>
std::optional<Case> failureOf(Started<T>& started)
{
    EXPECT_TRUE(processEventsUntil([&] { return started.done(); }));
    return started.state->error ? caseOf(started.state->error) : std::nullopt;
}

// True only when the job ended with CancelledError. A normal result and any other error both give
// false, so a job that finished before the cancellation reached it doesn't pass for a cancelled
// one.
template <typename T>
bool cancelledWith(Started<T>& started)
{
    EXPECT_TRUE(processEventsUntil([&] { return started.done(); }));
    try {
        if (started.state->error) std::rethrow_exception(started.state->error);
    } catch (const parlume::CancelledError&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The member order matters. The folder comes before the settings, whose path is built from it, and
// the transcriber comes last, so it is destroyed first, while the recognition, clock and settings
// it was given by pointer still exist. The date callback holds this, so a Fixture has to stay
// where it was built.
struct Fixture {
    Fixture() : settings(folder.filePath(QStringLiteral("settings.json")))
    {
        transcriber = std::make_unique<zelvo::VoiceTranscriber>(zelvo::VoiceTranscriber::Environment{
            .recognition = &recognition, .clock = &clock, .settings = &settings, .currentDate = [this] {
                return now;
            }});
    }
    ScriptedRecognizer& speech() { return *recognition.speech; }
    // Waits until `count` recognitions started.
    bool recognitions(std::size_t count)
    {
        // Handlers stay in the list after their recognition ends, so the count is a running total:
        // the second job of a test is awaited with 2, not with 1 again.
        return processEventsUntil([&] { return speech().handlers.size() >= count; });
    }

    QTemporaryDir folder;
    parlume::SettingsStore settings;
    parlume::ManualClock clock;
    // Wall time, against which expiry dates are compared, is separate from the manual clock that
    // drives the time limits. Advancing the clock doesn't move this date; a test that wants an
    // audio to expire assigns it.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    ScriptedRecognition recognition;
    std::unique_ptr<zelvo::VoiceTranscriber> transcriber;
};

TEST(VoiceTranscriberTest, OneJobAtATimeInArrivalOrder)
{
    Fixture f;
    Started<VoiceTranscript> first(f.transcriber->transcribe("first", std::nullopt));
    ASSERT_TRUE(f.recognitions(1));
    Started<VoiceTranscript> second(f.transcriber->transcribe("second", std::nullopt));
    parlume::CancellationSource leaving;
    Started<VoiceTranscript> cancelled(f.transcriber->transcribe("cancelled", std::nullopt, leaving.token()));
    Started<VoiceTranscript> third(f.transcriber->transcribe("third", std::nullopt));
    drainEvents();
    // The job holding the slot isn't counted: second, cancelled and third wait, while only first
    // has reached the recognizer.
    EXPECT_EQ(f.transcriber->waiting(), 3u);
    EXPECT_EQ(f.speech().handlers.size(), 1u);

    // An excerpt never waits: busy at once.
    Started<VoiceTranscript> excerpt(f.transcriber->transcribeExcerpt("excerpt"));
    EXPECT_EQ(failureOf(excerpt), Case::busy);

    // A waiter that leaves the queue fails, and the job holding the slot goes on.
    leaving.cancel();
    EXPECT_TRUE(cancelledWith(cancelled));
    EXPECT_EQ(f.transcriber->waiting(), 2u);

    // The last argument picks which started recognition gets the result, counted from 0 in order
    // of start.
    f.speech().finalResult(QStringLiteral("un"), {}, 0);
    EXPECT_EQ(first.finish().text, QStringLiteral("un"));
    ASSERT_TRUE(f.recognitions(2));
    // With two jobs left in the queue, the freed slot went to the one that came first; third must
    // still be waiting.
    EXPECT_FALSE(third.done());
    f.speech().finalResult(QStringLiteral("deux"), {}, 1);
    EXPECT_EQ(second.finish().text, QStringLiteral("deux"));
    ASSERT_TRUE(f.recognitions(3));
    f.speech().finalResult(QStringLiteral("trois"), {}, 2);
    EXPECT_EQ(third.finish().text, QStringLiteral("trois"));
    EXPECT_FALSE(f.transcriber->active());
    // Full transcriptions asked for no limit, in French.
    EXPECT_EQ(f.recognition.decodes, (std::vector<std::optional<int>>{std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(f.recognition.locales.front(), QStringLiteral("fr-FR"));
}

TEST(VoiceTranscriberTest, FailuresOfAFullTranscriptionAndOfAnExcerpt)
{
    struct Row {
        const char* name;
        std::function<void(Fixture&)> arrange;
        bool excerpt;
        // Done once the recognition started; none: it does not start.
        std::function<void(Fixture&)> during;
        // With nullopt the job must succeed, and its text is then compared with the row's text.
        std::optional<Case> failure;
        QString text;
    };
    // Only white space, which the two kinds of job treat differently: a full transcription fails
    // as empty, an excerpt returns the text untouched.
    const auto silence = [](Fixture& f) { f.speech().finalResult(QStringLiteral("  \n ")); };
    const auto speech = [](Fixture& f) { f.speech().finalResult(QStringLiteral("bonjour")); };
    const std::vector<Row> rows = {
        {"expired before", [](Fixture& f) { f.now = f.now.addSecs(3600); }, false, nullptr, Case::expired, {}},
        {"expires during",
         nullptr,
         false,
         [](Fixture& f) {
             f.now = f.now.addSecs(3600);
             f.speech().finalResult(QStringLiteral("bonjour"));
         },
         Case::expired,
         {}},
        {"silence", nullptr, false, silence, Case::empty, {}},
        {"silence excerpt", nullptr, true, silence, std::nullopt, QStringLiteral("  \n ")},
        {"no recognizer",
         [](Fixture& f) { f.recognition.recognizerPresent = false; },
         false,
         nullptr,
         Case::unavailable,
         {}},
        {"not on device", [](Fixture& f) { f.speech().onDevice = false; }, true, nullptr, Case::unavailable, {}},
        {"not audio", nullptr, false, nullptr, Case::invalidAudio, {}},
        {"refused",
         [](Fixture& f) { f.speech().status = zelvo::SpeechAuthorization::denied; },
         false,
         nullptr,
         Case::denied,
         {}},
        // Not asked yet: a full transcription asks the user, an excerpt does not.
        {"asks", [](Fixture& f) { f.speech().status = zelvo::SpeechAuthorization::notDetermined; }, false, speech,
         std::nullopt, QStringLiteral("bonjour")},
        {"excerpt never asks",
         [](Fixture& f) { f.speech().status = zelvo::SpeechAuthorization::notDetermined; },
         true,
         nullptr,
         Case::denied,
         {}},
        // The newer path fails: the same audio goes to the older one, with the same limit.
        {"fallback", [](Fixture& f) { f.recognition.analyzer = true; }, true, speech, std::nullopt,
         QStringLiteral("bonjour")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        // Taken before arrange moves the date. In "expired before", the date jumps 3600 s against
        // an expiry 60 s away, so the audio is 3540 s past it when the job starts.
        const QDateTime expiry = f.now.addSecs(60);
        if (row.arrange) row.arrange(f);
        // The row's name selects the bytes here and the extra checks below, so renaming a row
        // means changing these comparisons too; otherwise its checks are silently skipped.
        const QByteArray bytes = QByteArray(row.name) == "not audio" ? QByteArray("not audio") : QByteArray("voice");
        Started<VoiceTranscript> job(row.excerpt ? f.transcriber->transcribeExcerpt(bytes)
                                                 : f.transcriber->transcribe(bytes, expiry));
        if (row.during) {
            // The scripted result needs a started recognition to go to, so the script must wait
            // for one.
            ASSERT_TRUE(f.recognitions(1));
            row.during(f);
        }
        EXPECT_EQ(failureOf(job), row.failure);
        if (!row.failure) EXPECT_EQ(job.finish().text, row.text);
        EXPECT_FALSE(f.transcriber->active());
        if (QByteArray(row.name) == "asks") EXPECT_EQ(f.speech().asked, 1);
        if (QByteArray(row.name) == "excerpt never asks") EXPECT_EQ(f.speech().asked, 0);
        if (QByteArray(row.name) == "fallback") {
            // One entry in each list shows both paths were tried once, and the limit of 8 seconds
            // was carried over to the second.
            EXPECT_EQ(f.recognition.analyses, (std::vector<std::optional<int>>{8}));
            EXPECT_EQ(f.recognition.decodes, (std::vector<std::optional<int>>{8}));
        }
    }
}

TEST(VoiceTranscriberTest, TheDraftExcerptComesWithin1Point8SecondsOrNotAtAll)
{
    const auto voice = [] {
        zelvo::DraftAttachment draft;
        draft.kind = parlume::MessageFile::Kind::voice;
        draft.data = parlume::AttachmentBytes(QByteArray("voice"));
        return draft;
    };
    // Drafts that get no excerpt start no recognition.
    struct Row {
        const char* name;
        parlume::MessageFile::Kind kind;
        QString text;
        bool skip;
        bool settingOn;
    };
    // Each row departs from a draft that would get an excerpt in a single respect. The text " "
    // counts as text although it is blank.
    for (const Row& row :
         std::vector<Row>{{"some text", parlume::MessageFile::Kind::voice, QStringLiteral(" "), false, true},
                          {"a picture", parlume::MessageFile::Kind::image, {}, false, true},
                          {"skipped", parlume::MessageFile::Kind::voice, {}, true, true},
                          {"setting off", parlume::MessageFile::Kind::voice, {}, false, false}}) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.settings.setValue(zelvo::VoiceTranscriber::settingKey, row.settingOn);
        zelvo::DraftAttachment draft = voice();
        draft.kind = row.kind;
        // The clock isn't advanced and no result is scripted, so this finishes only if the draft
        // is turned down without waiting for either.
        EXPECT_EQ(runTask(zelvo::VoiceTranscriber::transcribeVoiceDraft(*f.transcriber, draft, row.text, row.skip)),
                  std::nullopt);
        EXPECT_TRUE(f.speech().handlers.empty());
    }

    // In time: its text, even an empty one (silence), of the first 8 seconds.
    {
        Fixture f;
        Started<std::optional<QString>> excerpt(
            zelvo::VoiceTranscriber::transcribeVoiceDraft(*f.transcriber, voice(), {}, false));
        ASSERT_TRUE(f.recognitions(1));
        // 8 seconds at 16000 frames each, so 128000 frames: the audio is cut before the recognizer
        // hears it.
        EXPECT_EQ(f.speech().heard.front().frames(), std::size_t(8 * 16000));
        f.speech().finalResult(QString());
        // An empty string inside the optional is an answer, distinct from the nullopt that means
        // no excerpt came.
        EXPECT_EQ(excerpt.finish(), QString());
    }
    // Too late: none, and the recognition is cancelled and the slot freed.
    {
        Fixture f;
        Started<std::optional<QString>> excerpt(
            zelvo::VoiceTranscriber::transcribeVoiceDraft(*f.transcriber, voice(), {}, false));
        ASSERT_TRUE(f.recognitions(1));
        // One millisecond short of the limit: 1799 ms leaves the excerpt pending, and the next one
        // makes 1800 ms and ends it.
        f.clock.advance(1799ms);
        drainEvents();
        EXPECT_FALSE(excerpt.done());
        f.clock.advance(1ms);
        EXPECT_EQ(excerpt.finish(), std::nullopt);
        // The caller may get its answer before the cancelled job has let go of the slot, hence a
        // wait rather than a direct check.
        EXPECT_TRUE(processEventsUntil([&] { return !f.transcriber->active(); }));
        EXPECT_EQ(f.speech().cancels, 1);
    }
}

TEST(VoiceTranscriberTest, TheOlderRecognizerEndsOnceWhateverComesAfter)
{
    struct Row {
        const char* name;
        std::function<void(Fixture&, ScriptedRecognizer::Handler&)> script;
        std::optional<Case> failure;
        // Set when the recognizer's own error should come out unchanged. It has no Case, so
        // failureOf couldn't tell it from success.
        bool otherError = false;
    };
    // An ordinary error handed over by the recognizer, unrelated to the 120 s limit, which ends in
    // Case::timeout. The scripts capture it by reference, so it has to outlive the rows.
    const auto timeout = std::make_exception_ptr(std::runtime_error("recognizer"));
    const std::vector<Row> rows = {
        // A final result then an error: the transcript; the error is ignored.
        {"final then error",
         [&](Fixture&, auto& h) {
             h(zelvo::SpeechRecognitionResult{true, QStringLiteral("bonjour"), {{0, 7, 0.5}}}, nullptr);
             h(std::nullopt, timeout);
         },
         std::nullopt},
        // An error without a result is passed on as it is.
        {"error", [&](Fixture&, auto& h) { h(std::nullopt, timeout); }, std::nullopt, true},
        // A partial result changes nothing; 120 s without an end is a timeout, and what comes
        // after (from another thread) is ignored.
        {"timeout",
         [&](Fixture& f, auto& h) {
             h(zelvo::SpeechRecognitionResult{false, QStringLiteral("bon"), {}}, nullptr);
             drainEvents();
             // 119 s and then 1 s add up to the 120 s limit, with events drained between so that
             // the first advance is fully handled before the last second passes.
             f.clock.advance(119s);
             drainEvents();
             f.clock.advance(1s);
         },
         Case::timeout},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        Started<VoiceTranscript> job(f.transcriber->transcribe("voice", std::nullopt));
        ASSERT_TRUE(f.recognitions(1));
        row.script(f, f.speech().handlers.front());
        EXPECT_TRUE(processEventsUntil([&] { return job.done(); }));
        if (row.otherError) {
            EXPECT_THROW(job.finish(), std::runtime_error);
        } else if (row.failure) {
            EXPECT_EQ(failureOf(job), row.failure);
        } else {
            const VoiceTranscript transcript = job.finish();
            EXPECT_EQ(transcript.text, QStringLiteral("bonjour"));
            // Offset 0, length 7 and time 0.5 s, as scripted for "bonjour".
            EXPECT_EQ(transcript.segments, (std::vector<VoiceTranscript::Segment>{{0, 7, 0.5}}));
        }
        // Late callbacks, from another thread, after the end.
        std::thread late([&] {
            f.speech().handlers.front()(zelvo::SpeechRecognitionResult{true, QStringLiteral("tard"), {}}, nullptr);
        });
        // Joined before the clock moves, so the late call has returned and whatever it posted is
        // left for drainEvents.
        late.join();
        // Longer than the 120 s limit, so a timer left over from the finished job would fire here
        // and show up in the checks below.
        f.clock.advance(200s);
        drainEvents();
        EXPECT_FALSE(f.transcriber->active());
        // Exactly one cancel for every row, including the one that ended with a transcript: the
        // late result and the passing limit must not add a second.
        EXPECT_EQ(f.speech().cancels, 1);
    }

    // Cancelled while it recognises: the recognition is cancelled and the slot freed.
    Fixture f;
    parlume::CancellationSource leaving;
    Started<VoiceTranscript> job(f.transcriber->transcribe("voice", std::nullopt, leaving.token()));
    ASSERT_TRUE(f.recognitions(1));
    leaving.cancel();
    EXPECT_TRUE(cancelledWith(job));
    EXPECT_FALSE(f.transcriber->active());
    EXPECT_EQ(f.speech().cancels, 1);
    // The wait for the 120 s limit must end with the job, not linger on the clock after a
    // cancellation.
    EXPECT_EQ(f.clock.pendingSleepers(), 0u);
}

TEST(VoiceTranscriberTest, TheNewerAnalyzersResultsJoinWithOneSpace)
{
    // A seven-letter word, then a phrase: the phrase's runs start at UTF-16 offset 8.
    const VoiceTranscript transcript = zelvo::VoiceTranscriber::collectTranscript(
        {{{QStringLiteral("Bonjour"), 0.2}},
         {{QStringLiteral("à "), 1.0}, {QStringLiteral("tous"), 1.3}, {QStringLiteral(" !"), std::nullopt}}});
    EXPECT_EQ(transcript.text, QStringLiteral("Bonjour à tous !"));
    // "Bonjour" fills 0 to 6 and the joining space is 7, so "à" starts at 8 and "tous" at 10. The
    // segment for "à " has length 1, as its trailing space isn't counted. " !" has no time, so it
    // is in the text but gets no segment.
    EXPECT_EQ(transcript.segments, (std::vector<VoiceTranscript::Segment>{{0, 7, 0.2}, {8, 1, 1.0}, {10, 4, 1.3}}));

    // Offered and working, the newer path is the one taken.
    Fixture f;
    f.recognition.analyzer = true;
    f.recognition.analysis = std::vector<zelvo::SpeechAnalyzerResult>{{{QStringLiteral("Salut"), 0.0}}};
    EXPECT_EQ(runTask(f.transcriber->transcribe("voice", std::nullopt)).text, QStringLiteral("Salut"));
    // No result was scripted for the older recognizer, and none was needed: it never started.
    EXPECT_TRUE(f.speech().handlers.empty());
}

} // namespace
