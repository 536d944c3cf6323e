#pragma once

// The playback of one voice message, for its controls: the audio is fetched on the first start,
// decoded once into a player that plays it from memory, and followed every 100 ms while it plays.
// The end of the audio leaves the position at the end, so the next start plays from the
// beginning. The controls' texts and the progress track's rules are here too. GUI thread.

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Platform/AudioClipPlayer.h"

namespace zelvo {

// Seconds as the voice views write them: "1:05", minutes never wrapped into hours; a value that is
// not finite or is negative reads 0:00.
QString voiceTimeLabel(double seconds);

class VoicePlayback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its voice message")
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool hasStarted READ hasStarted NOTIFY changed)
    Q_PROPERTY(double position READ position NOTIFY changed)
    Q_PROPERTY(double duration READ duration NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The last failed start's text; empty without one.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // "0:42", or "—" before the audio is known.
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    // "0:07 / 0:42" once started, else the duration alone.
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(QString toggleLabel READ toggleLabel NOTIFY changed)
    // The progress track: usable only with a known duration.
    Q_PROPERTY(bool trackEnabled READ trackEnabled NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(QString trackValue READ trackValue NOTIFY changed)

public:
    static inline const QString errorText = QStringLiteral("Impossible de lire ce vocal. Réessaie.");
    static constexpr std::chrono::milliseconds tickPeriod{100};

    using Load = std::function<QCoro::Task<QByteArray>(parlume::CancellationToken)>;
    using Start = std::function<std::optional<double>()>;

    VoicePlayback(AudioClipPlayers& players, parlume::ContinuousClock& clock, QObject* parent = nullptr);
    ~VoicePlayback() override;

    bool playing() const { return playing_; }
    bool hasStarted() const { return hasStarted_; }
    double position() const { return position_; }
    double duration() const { return duration_; }
    bool loading() const { return loading_; }
    QString error() const { return error_.value_or(QString()); }
    bool hasPlayer() const { return player_ != nullptr; }
    QString durationText() const;
    QString timeText() const;
    QString toggleLabel() const;
    bool trackEnabled() const;
    double fraction() const;
    QString trackValue() const;

    // Starts: fetches and decodes the audio when there is no player yet, then plays from `start`
    // (read once the audio is ready; clamped to the audio), or rewinds after the end, or goes on.
    // A start while loading does nothing; a failure shows errorText, a cancellation nothing.
    QCoro::Task<void> play(Load load, Start start, parlume::CancellationToken token = {});
    // Makes the player ahead, so the duration shows before any start; a failure shows nothing.
    QCoro::Task<void> preparePlayer(QByteArray bytes, parlume::CancellationToken token = {});
    Q_INVOKABLE void pause();
    // Stops and drops the player; the error stays.
    void reset();
    // Moves to `seconds` (unclamped: the callers clamp), playing or not.
    Q_INVOKABLE void seek(double seconds);

    // The track's click at `x` of `width`.
    Q_INVOKABLE void seekAt(double x, double width);
    // The track's drag: seeks only while it went at least as far sideways as up or down.
    Q_INVOKABLE void dragTo(double x, double width, double dx, double dy);
    // The arrow keys: one step back (-1) or forward (1) of a twentieth of the audio, at least 1 s;
    // false when the track is not usable (the key is not handled).
    Q_INVOKABLE bool step(int direction);
    double stepSeconds() const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> follow(parlume::CancellationToken token);
    void startTick();
    void stopTick();
    void setError(std::optional<QString> error);

    AudioClipPlayers& players_;
    parlume::ContinuousClock& clock_;
    bool playing_ = false;
    // A seek since the last tick of the playback.
    bool sought_ = false;
    bool hasStarted_ = false;
    double position_ = 0;
    double duration_ = 0;
    bool loading_ = false;
    std::optional<QString> error_;
    std::unique_ptr<AudioClipPlayer> player_;
    std::unique_ptr<parlume::CancellationSource> tick_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
