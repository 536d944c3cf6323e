// One voice message's view: its appearance (cached transcript or an automatic transcription, the
// audio fetched once), the transcription's status and cancellation, playback requests and the
// words that play from their second, and its end when it leaves the screen or expires.

#include "ZelvoChat/Voice/VoiceTranscriptViewModel.h"

#include "ParlumeCore/Async/Completion.h"
#include "ZelvoChat/Voice/VoiceTranscriber.h"
#include "ZelvoChat/Voice/VoiceTranscriptCache.h"
#include "support/EncodedVoice.h"
#include "support/ScriptedSpeech.h"
#include "support/TaskRunner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace parlume::testing;
using parlume::MessageFile;
using parlume::VoiceTranscript;
using namespace std::chrono_literals;

struct Fixture {
    explicit Fixture(bool automatic = true, std::optional<QDateTime> expiresAt = std::nullopt)
        : settings(folder.filePath(QStringLiteral("settings.json"))),
          transcriber({.recognition = &recognition, .clock = &clock, .settings = &settings, .currentDate = date()}),
          cache({.clock = &clock, .currentDate = date()})
    {
        settings.setValue(zelvo::VoiceTranscriber::settingKey, automatic);
        players.duration = 10;
        model = std::make_unique<zelvo::VoiceTranscriptViewModel>(zelvo::VoiceTranscriptViewModel::Environment{
            .download = [this](MessageFile, QUuid, parlume::CancellationToken token) { return download(token); },
            .transcriber = &transcriber,
            .cache = &cache,
            .players = &players,
            .settings = &settings,
            .clock = &clock,
            .currentDate = date()});
        model->setInput({id, file, expiresAt});
    }
    std::function<QDateTime()> date()
    {
        return [this] { return start.addMSecs((clock.now() - origin) / 1ms); };
    }
    QCoro::Task<QByteArray> download(parlume::CancellationToken token)
    {
        ++downloads;
        if (gate) {
            parlume::Completion<QByteArray> waiting = *gate;
            const auto registration = token.onCancel(
                [waiting]() mutable { waiting.fail(std::make_exception_ptr(parlume::CancelledError())); });
            QByteArray bytes = co_await waiting;
            co_return bytes;
        }
        co_return QByteArray("voice");
    }
    ScriptedRecognizer& speech() { return *recognition.speech; }

    QTemporaryDir folder;
    parlume::SettingsStore settings;
    parlume::ManualClock clock;
    const parlume::ManualClock::Instant origin = clock.now();
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    ScriptedRecognition recognition;
    zelvo::VoiceTranscriber transcriber;
    zelvo::VoiceTranscriptCache cache;
    ManualClipPlayers players;
    QUuid id = QUuid::createUuid();
    MessageFile file = voiceFileDescription();
    std::optional<parlume::Completion<QByteArray>> gate;
    int downloads = 0;
    std::unique_ptr<zelvo::VoiceTranscriptViewModel> model;
};

TEST(VoiceTranscriptViewModelTest, AnAutomaticTranscriptionStartsOnAppearingAndItsWordsPlay)
{
    Fixture f;
    f.model->setVisible(true);
    EXPECT_TRUE(f.model->transcribing());
    EXPECT_EQ(f.model->statusText(), QStringLiteral("Transcription sur cet appareil…"));
    ASSERT_TRUE(processEventsUntil([&] { return !f.speech().handlers.empty(); }));
    // The duration shows before any start.
    EXPECT_TRUE(processEventsUntil([&] { return f.model->playback()->duration() == 10; }));
    f.speech().finalResult(QStringLiteral("Salut Bruno"), {{0, 5, 0.4}, {6, 5, 12.5}});
    ASSERT_TRUE(processEventsUntil([&] { return f.model->hasTranscript(); }));
    EXPECT_FALSE(f.model->showsStatus());
    EXPECT_EQ(f.model->transcriptText(), QStringLiteral("Salut Bruno"));
    EXPECT_EQ(f.model->transcriptSegments(), (QList<zelvo::VoiceTimedSegment>{{0, 5, 0.4}, {6, 5, 12.5}}));
    // Transcription and playback shared one download.
    f.model->playLink(zelvo::VoiceTimedSegment::link(12.5));
    ASSERT_TRUE(processEventsUntil([&] { return f.model->playback()->playing(); }));
    // A word past the end plays from just before it.
    EXPECT_NEAR(f.model->playback()->position(), 9.99, 1e-9);
    EXPECT_EQ(f.downloads, 1);
    // A word clicked while it plays jumps there and keeps playing; the button then pauses.
    f.model->playLink(zelvo::VoiceTimedSegment::link(0.4));
    ASSERT_TRUE(processEventsUntil([&] { return f.model->playback()->position() == 0.4; }));
    EXPECT_TRUE(f.model->playback()->playing());
    f.model->togglePlayback();
    EXPECT_FALSE(f.model->playback()->playing());
    // Links of other kinds play nothing.
    f.model->playLink(QStringLiteral("https://example.com"));
    drainEvents();
    EXPECT_FALSE(f.model->playback()->playing());

    // Off screen, everything goes; back, the cached transcript shows without transcribing.
    f.model->setVisible(false);
    EXPECT_FALSE(f.model->hasTranscript());
    EXPECT_EQ(f.model->playback()->duration(), 0);
    f.model->setVisible(true);
    ASSERT_TRUE(processEventsUntil([&] { return f.model->hasTranscript(); }));
    EXPECT_EQ(f.speech().handlers.size(), 1u);
    EXPECT_EQ(f.downloads, 2);
}

TEST(VoiceTranscriptViewModelTest, TheTranscriptionIsAskedCancelledOrFailsWithItsText)
{
    // Off, nothing starts until "Transcrire".
    Fixture f(false);
    f.model->setVisible(true);
    drainEvents();
    EXPECT_FALSE(f.model->transcribing());
    EXPECT_EQ(f.model->statusButtonText(), QStringLiteral("Transcrire"));
    EXPECT_TRUE(f.speech().handlers.empty());
    f.model->startTranscription();
    ASSERT_TRUE(processEventsUntil([&] { return !f.speech().handlers.empty(); }));
    // The cancel button: back to "Transcrire", no message, the slot free.
    f.model->cancelTranscription();
    EXPECT_FALSE(f.model->transcribing());
    EXPECT_FALSE(f.model->failed());
    EXPECT_TRUE(processEventsUntil([&] { return !f.transcriber.active(); }));
    EXPECT_EQ(f.speech().cancels, 1);

    // A failure shows its own text and "Réessayer".
    f.recognition.recognizerPresent = false;
    f.model->startTranscription();
    ASSERT_TRUE(processEventsUntil([&] { return f.model->failed(); }));
    EXPECT_EQ(f.model->statusText(),
              QStringLiteral("La transcription sur cet appareil n’est pas disponible pour cette langue. Le vocal "
                             "reste lisible avec le bouton lecture."));
    EXPECT_EQ(f.model->statusButtonText(), QStringLiteral("Réessayer"));

    // The setting turned on starts it; off again cancels it without a message.
    f.recognition.recognizerPresent = true;
    f.settings.setValue(zelvo::VoiceTranscriber::settingKey, true);
    EXPECT_TRUE(f.model->transcribing());
    ASSERT_TRUE(processEventsUntil([&] { return f.speech().handlers.size() == 2; }));
    f.settings.setValue(zelvo::VoiceTranscriber::settingKey, false);
    EXPECT_FALSE(f.model->transcribing());
    EXPECT_FALSE(f.model->failed());

    // The account changed while it ran: the result is not shown, and no message either.
    f.model->startTranscription();
    ASSERT_TRUE(processEventsUntil([&] { return f.speech().handlers.size() == 3; }));
    runTask(f.cache.setAccount(parlume::RelayConfiguration{}));
    f.speech().finalResult(QStringLiteral("Salut"), {}, 2);
    ASSERT_TRUE(processEventsUntil([&] { return !f.model->transcribing(); }));
    EXPECT_FALSE(f.model->hasTranscript());
    EXPECT_FALSE(f.model->failed());
}

TEST(VoiceTranscriptViewModelTest, WhereThePlayerAndTheStatusGo)
{
    // In a bubble with automatic transcription off: the prominent player inside, the status below;
    // otherwise the compact player and the status in the content; none once transcribed.
    struct Row {
        bool inBubble;
        bool automatic;
        bool compact, prominent, statusInContent, statusBelow;
    };
    for (const Row& row : std::vector<Row>{{true, false, false, true, false, true},
                                           {true, true, true, false, true, false},
                                           {false, false, true, false, true, false},
                                           {false, true, true, false, true, false}}) {
        Fixture f(row.automatic);
        if (row.inBubble) f.model->layout()->setStyle(zelvo::VoiceMessageStyle{.caption = QStringLiteral("Écoute ça")});
        SCOPED_TRACE(std::to_string(row.inBubble) + std::to_string(row.automatic));
        EXPECT_EQ(f.model->layout()->showsCompactControls(), row.compact);
        EXPECT_EQ(f.model->layout()->showsProminentControls(), row.prominent);
        EXPECT_EQ(f.model->layout()->showsStatusInContent(), row.statusInContent);
        EXPECT_EQ(f.model->layout()->showsStatusBelow(), row.statusBelow);
        f.model->setVisible(true);
        f.model->startTranscription();
        ASSERT_TRUE(processEventsUntil([&] { return !f.speech().handlers.empty(); }));
        f.speech().finalResult(QStringLiteral("Salut"));
        ASSERT_TRUE(processEventsUntil([&] { return f.model->hasTranscript(); }));
        EXPECT_FALSE(f.model->layout()->showsStatusInContent() || f.model->layout()->showsStatusBelow());
    }
}

TEST(VoiceTranscriptViewModelTest, PlayingWhileTheAudioComesStartsOnce)
{
    Fixture f(false);
    f.gate = parlume::Completion<QByteArray>();
    f.model->setVisible(true);
    f.model->togglePlayback();
    f.model->togglePlayback();
    drainEvents();
    EXPECT_TRUE(f.model->playback()->loading());
    f.gate->resolve(QByteArray("voice"));
    ASSERT_TRUE(processEventsUntil([&] { return f.model->playback()->playing(); }));
    EXPECT_EQ(f.downloads, 1);
    EXPECT_EQ(f.players.starts, 1);

    // A failed download is tried again by the next start.
    Fixture failing(false);
    failing.gate = parlume::Completion<QByteArray>();
    failing.model->setVisible(true);
    failing.gate->fail(std::make_exception_ptr(std::runtime_error("gone")));
    drainEvents();
    failing.gate.reset();
    failing.model->togglePlayback();
    ASSERT_TRUE(processEventsUntil([&] { return failing.model->playback()->playing(); }));
    EXPECT_EQ(failing.downloads, 2);
}

TEST(VoiceTranscriptViewModelTest, ALeavingOrExpiredMessageLeavesNothingRunning)
{
    // Gone right after appearing: no transcription holds the slot and no download goes on.
    {
        Fixture f;
        f.gate = parlume::Completion<QByteArray>();
        f.model->setVisible(true);
        f.model->setVisible(false);
        drainEvents();
        EXPECT_FALSE(f.transcriber.active());
        EXPECT_TRUE(f.speech().handlers.empty());
        EXPECT_FALSE(f.model->transcribing());
        // Another view may transcribe at once.
        Started<VoiceTranscript> other(f.transcriber.transcribeExcerpt("voice"));
        ASSERT_TRUE(processEventsUntil([&] { return !f.speech().handlers.empty(); }));
        f.speech().finalResult(QStringLiteral("Oui"));
        EXPECT_TRUE(processEventsUntil([&] { return other.done(); }));
    }
    // Expired already: everything clears and play and "Transcrire" do nothing.
    {
        Fixture f(false, QDateTime::fromSecsSinceEpoch(1'799'999'000, Qt::UTC));
        f.model->setVisible(true);
        drainEvents();
        f.model->startTranscription();
        f.model->togglePlayback();
        drainEvents();
        EXPECT_FALSE(f.model->transcribing());
        EXPECT_FALSE(f.model->playback()->loading());
        EXPECT_EQ(f.players.starts, 0);
    }
    // Expiring while it plays: the player and the transcript go, the view stays.
    {
        Fixture f(true, QDateTime::fromSecsSinceEpoch(1'800'000'060, Qt::UTC));
        f.model->setVisible(true);
        ASSERT_TRUE(processEventsUntil([&] { return !f.speech().handlers.empty(); }));
        f.speech().finalResult(QStringLiteral("Salut"));
        ASSERT_TRUE(processEventsUntil([&] { return f.model->hasTranscript(); }));
        f.model->togglePlayback();
        ASSERT_TRUE(processEventsUntil([&] { return f.model->playback()->playing(); }));
        f.clock.advance(60s);
        ASSERT_TRUE(processEventsUntil([&] { return !f.model->hasTranscript(); }));
        EXPECT_FALSE(f.model->playback()->playing());
        EXPECT_EQ(f.model->playback()->duration(), 0);
    }
}

} // namespace
