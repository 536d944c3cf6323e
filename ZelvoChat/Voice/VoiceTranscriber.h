#pragma once

// The on-device transcriber of voice messages: French text with timed segments, made on this
// machine only. Exactly one transcription runs at a time in the whole application: a full
// transcription waits for the slot in arrival order, an excerpt (the first 8 seconds, for the
// previews of a voice draft sent without text) never waits and is refused while the slot is held.
// The newer analyzer runs where the platform offers it, else the older recognizer; a failure of
// the newer one is retried once on the older one. The older recognizer gives up after 120 s.
//
// Its state changes only on the GUI thread, inside its own operations; the slot is its executor.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Errors/VoiceTranscriptionError.h"
#include "ParlumeCore/Messages/VoiceTranscript.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"
#include "ZelvoChat/Platform/SpeechRecognition.h"

namespace zelvo {

class VoiceTranscriber {
public:
    static constexpr int excerptSeconds = 8;
    static constexpr std::chrono::milliseconds draftDeadline{1800};
    static constexpr std::chrono::seconds recognitionTimeout{120};
    static inline const QString locale = QStringLiteral("fr-FR");
    static inline const QString settingKey = QStringLiteral("conversations.transcribeVoice");

    struct Environment {
        SpeechRecognition* recognition = nullptr;
        parlume::ContinuousClock* clock = nullptr;
        // None: the application's store.
        parlume::SettingsStore* settings = nullptr;
        std::function<QDateTime()> currentDate;
    };

    explicit VoiceTranscriber(Environment environment);
    ~VoiceTranscriber();
    VoiceTranscriber(const VoiceTranscriber&) = delete;
    VoiceTranscriber& operator=(const VoiceTranscriber&) = delete;

    // The application's, over this machine's recognition, made on first use.
    static VoiceTranscriber& shared();

    // The whole message. Throws every VoiceTranscriptionError but busy, CancelledError, or the
    // recognizer's own error.
    QCoro::Task<parlume::VoiceTranscript> transcribe(QByteArray bytes, std::optional<QDateTime> expiresAt,
                                                     parlume::CancellationToken token = {});
    // The first 8 seconds, as recognised (no liveness or emptiness check). Throws busy at once
    // while a job holds the slot.
    QCoro::Task<parlume::VoiceTranscript> transcribeExcerpt(QByteArray bytes, parlume::CancellationToken token = {});
    // Installs the newer analyzer's assets ahead where it is offered; never fails.
    QCoro::Task<void> warmUpAssetsIfNeeded();
    // The excerpt's text of a voice draft that leaves without text, within 1.8 s; none otherwise
    // (another kind, some text, `skip`, the setting off, any failure, too late).
    static QCoro::Task<std::optional<QString>> transcribeVoiceDraft(VoiceTranscriber& transcriber,
                                                                    DraftAttachment draft, QString text, bool skip);
    // The stored setting "conversations.transcribeVoice": true when absent or not a Boolean.
    bool automaticVoiceTranscriptionEnabled() const;

    bool active() const { return active_; }
    std::size_t waiting() const { return waiting_.size(); }
    bool warmedAssets() const { return warmedAssets_; }

    // The results of the newer analyzer as one transcript: the results joined by one space, a
    // segment for each run that carries its time.
    static parlume::VoiceTranscript collectTranscript(const std::vector<SpeechAnalyzerResult>& results);

private:
    struct Waiter {
        QUuid id;
        parlume::Completion<> turn;
    };
    struct Release {
        VoiceTranscriber* owner;
        ~Release() { owner->release(); }
    };

    QCoro::Task<void> acquire(parlume::CancellationToken token);
    void cancelWaiter(const QUuid& id);
    void release();
    QCoro::Task<parlume::VoiceTranscript> transcribeAnyPath(QByteArray bytes, std::optional<int> limit,
                                                            parlume::CancellationToken token);
    QCoro::Task<parlume::VoiceTranscript> transcribeWithAnalyzer(QByteArray bytes, std::optional<int> limit,
                                                                 parlume::CancellationToken token);
    QCoro::Task<parlume::VoiceTranscript> transcribeWithLegacyRecognizer(QByteArray bytes, std::optional<int> limit,
                                                                         parlume::CancellationToken token);
    bool live(const std::optional<QDateTime>& expiresAt) const;
    parlume::SettingsStore& settings() const;

    Environment environment_;
    bool active_ = false;
    std::deque<Waiter> waiting_;
    bool warmingAssets_ = false;
    bool warmedAssets_ = false;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
