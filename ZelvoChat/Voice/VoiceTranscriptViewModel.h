#pragma once

// One voice message as its view shows it: the player, and the transcript made on this device,
// whose words play from their place when clicked. The audio is downloaded at most once per
// appearance and shared between the playback and the transcription; a transcript is looked up in
// the transcript cache first and stored there once made. With the setting
// "conversations.transcribeVoice" on (the default) a message transcribes itself when it appears;
// off, the user asks with "Transcrire". Leaving the screen, or the message expiring, ends
// everything: the audio, the player and the transcript are forgotten. GUI thread.

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/SharedTask.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Messages/VoiceTranscript.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Platform/AudioClipPlayer.h"
#include "ZelvoChat/Voice/VoiceBubbleLayout.h"
#include "ZelvoChat/Voice/VoicePlayback.h"
#include "ZelvoChat/Voice/VoiceTimedSegment.h"

namespace zelvo {

class VoiceTranscriber;
class VoiceTranscriptCache;

class VoiceTranscriptViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its attachment")
    Q_PROPERTY(zelvo::VoicePlayback* playback READ playback CONSTANT)
    // Set by the view: the message is on screen.
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(bool automatic READ automatic NOTIFY changed)
    Q_PROPERTY(bool hasTranscript READ hasTranscript NOTIFY changed)
    Q_PROPERTY(QString transcriptText READ transcriptText NOTIFY changed)
    Q_PROPERTY(QList<zelvo::VoiceTimedSegment> transcriptSegments READ transcriptSegments NOTIFY changed)
    // The transcription runs: the spinner, "Transcription sur cet appareil…" and its cancel button.
    Q_PROPERTY(bool transcribing READ transcribing NOTIFY changed)
    // The last transcription failed: its text and "Réessayer".
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The status row's text (running or failed) and its button's ("Réessayer" or "Transcrire").
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString statusButtonText READ statusButtonText NOTIFY changed)
    // The status row shows (no transcript yet).
    Q_PROPERTY(bool showsStatus READ showsStatus NOTIFY changed)
    // The playback's failure shows under the message.
    Q_PROPERTY(bool showsPlaybackError READ showsPlaybackError NOTIFY changed)
    // Hosted by a message bubble: its style, and where the player and the status go.
    Q_PROPERTY(zelvo::VoiceBubbleLayout* layout READ layout CONSTANT)
    Q_PROPERTY(QString transcribingText READ transcribingText CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
    Q_PROPERTY(QString retryText READ retryText CONSTANT)
    Q_PROPERTY(QString transcribeText READ transcribeText CONSTANT)

public:
    enum class Status {
        idle,
        running,
        failed,
    };
    Q_ENUM(Status)

    static inline const QString transcribingLabel = QStringLiteral("Transcription sur cet appareil…");
    static inline const QString cancelText = QStringLiteral("Annuler la transcription");
    static inline const QString retryLabel = QStringLiteral("Réessayer");
    static inline const QString transcribeLabel = QStringLiteral("Transcrire");

    struct Input {
        QUuid id;
        parlume::MessageFile file;
        std::optional<QDateTime> expiresAt;
        bool operator==(const Input&) const = default;
    };
    using Download = std::function<QCoro::Task<QByteArray>(parlume::MessageFile, QUuid, parlume::CancellationToken)>;
    struct Environment {
        Download download;
        // None: the shared ones, the application's settings and players, the machine's clock.
        VoiceTranscriber* transcriber = nullptr;
        VoiceTranscriptCache* cache = nullptr;
        AudioClipPlayers* players = nullptr;
        parlume::SettingsStore* settings = nullptr;
        parlume::ContinuousClock* clock = nullptr;
        std::function<QDateTime()> currentDate;
    };

    VoiceTranscriptViewModel(Environment environment, QObject* parent = nullptr);
    ~VoiceTranscriptViewModel() override;

    const Input& input() const { return input_; }
    // Another message (or expiry) for the view: a new id appears anew.
    void setInput(Input input);
    void setDownload(Download download) { environment_.download = std::move(download); }

    VoicePlayback* playback() const { return playback_; }
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    bool automatic() const;
    bool hasTranscript() const { return transcript_.has_value(); }
    const std::optional<parlume::VoiceTranscript>& transcript() const { return transcript_; }
    QString transcriptText() const { return transcript_ ? transcript_->text : QString(); }
    QList<VoiceTimedSegment> transcriptSegments() const;
    Status status() const;
    bool transcribing() const { return status() == Status::running; }
    bool failed() const { return status() == Status::failed; }
    QString statusText() const;
    QString statusButtonText() const { return failed() ? retryLabel : transcribeLabel; }
    QString errorText() const { return error_.value_or(QString()); }
    bool showsStatus() const { return !hasTranscript(); }
    VoiceBubbleLayout* layout() const { return layout_; }
    bool showsPlaybackError() const { return !playback_->error().isEmpty(); }
    QString transcribingText() const { return transcribingLabel; }
    QString cancelLabel() const { return cancelText; }
    QString retryText() const { return retryLabel; }
    QString transcribeText() const { return transcribeLabel; }
    bool expired() const;
    // The audio was fetched this many times (for the views' checks of a single download).
    int downloads() const { return downloads_; }

    // The inline editor's save of a corrected transcript: kept in the cache as corrected, then
    // shown. Throws the cache's failure (expired, sealing); the cache and the text stay as they were.
    QCoro::Task<void> correct(QString text);
    // The same for the inline editor, whose save may come after the message left the transcript:
    // then nothing is left to correct ("Ce vocal a expiré.").
    static QCoro::Task<void> correct(QPointer<VoiceTranscriptViewModel> voice, QString text);
    Q_INVOKABLE void startTranscription();
    Q_INVOKABLE void cancelTranscription();
    // The play button: plays, or pauses while playing.
    Q_INVOKABLE void togglePlayback() { requestPlayback(std::nullopt); }
    // A timed word's link: plays from its second.
    Q_INVOKABLE void playLink(const QString& link);
    void requestPlayback(std::optional<double> start);
    void teardown();

Q_SIGNALS:
    void changed();
    void visibleChanged();

private:
    QCoro::Task<void> appear(parlume::CancellationToken token);
    QCoro::Task<void> transcriptionJob(parlume::CancellationToken token);
    QCoro::Task<void> playJob(parlume::CancellationToken token);
    QCoro::Task<void> expireAt(parlume::CancellationToken token);
    QCoro::Task<QByteArray> loadAudio(parlume::CancellationToken token);
    void restartTasks();
    void setTranscript(std::optional<parlume::VoiceTranscript> transcript);
    void settingChanged(const QString& key);

    Environment environment_;
    Input input_;
    VoicePlayback* playback_;
    VoiceBubbleLayout* layout_;
    bool visible_ = false;
    std::optional<parlume::VoiceTranscript> transcript_;
    std::optional<QString> error_;
    std::unique_ptr<parlume::CancellationSource> job_;
    std::unique_ptr<parlume::CancellationSource> playJob_;
    std::unique_ptr<parlume::CancellationSource> appear_;
    std::unique_ptr<parlume::CancellationSource> expiry_;
    std::optional<double> requestedStart_;
    parlume::SharedTask<QByteArray> pendingData_;
    int downloads_ = 0;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
