#pragma once

// The live radio of the empty workspace: one stream at a time, read from the setting
// "radio.stream-url" (https, or http on 127.0.0.1 for a stream of this machine; any other address
// and none hide the card). A stream that connects, buffers or stalls shows as connecting; one that
// fails, ends (a live stream has no end), connects for 15 s or stalls for 20 s stops with "Le
// direct est indisponible. Réessaie dans un instant." A report of a stream already replaced
// changes nothing. The workspace stops it on a conversation, a call and sign-out. Main thread.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

// One stream as the platform's player plays it.
class RadioStream : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void play() = 0;
    // Pauses and lets the stream go; no report follows.
    virtual void stop() = 0;

Q_SIGNALS:
    // Playing (sound comes out), or waiting for data (connecting, buffering, stalled).
    void playingChanged(bool playing);
    // Failed, or ended.
    void failed();
};

class RadioPlayback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the workspace")
    Q_PROPERTY(bool offered READ offered NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool buffering READ buffering NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString joke READ joke CONSTANT)
    // False during a call: the button is off.
    Q_PROPERTY(bool available READ available NOTIFY changed)

public:
    static inline const QString urlKey = QStringLiteral("radio.stream-url");
    static inline const QString listenText = QStringLiteral("Écouter en direct");
    static inline const QString stopText = QStringLiteral("Arrêter");
    static inline const QString connectingText = QStringLiteral("Connexion au direct…");
    static inline const QString failureText = QStringLiteral("Le direct est indisponible. Réessaie dans un instant.");
    static constexpr std::chrono::seconds connectingLimit{15};
    static constexpr std::chrono::seconds stallLimit{20};

    using StreamFactory = std::function<std::unique_ptr<RadioStream>(const QUrl&)>;

    // `streams` makes the platform's player for an address; none: the Qt Multimedia one.
    RadioPlayback(parlume::SettingsStore& settings, parlume::ContinuousClock& clock, StreamFactory streams = {},
                  QObject* parent = nullptr);
    ~RadioPlayback() override;

    // The address of the setting when it may be played.
    static std::optional<QUrl> streamAddress(const QString& setting);

    bool offered() const;
    bool playing() const { return playing_; }
    bool buffering() const { return buffering_; }
    bool active() const { return playing_ || buffering_; }
    bool running() const { return stream_ != nullptr; }
    QString error() const { return error_; }
    QString buttonText() const { return active() ? stopText : listenText; }
    QString statusText() const { return buffering_ ? connectingText : error_; }
    QString joke() const;
    bool available() const { return available_; }
    void setAvailable(bool available);

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // The card's button: stops a running stream, connecting or not; starts one otherwise.
    Q_INVOKABLE void toggle();

Q_SIGNALS:
    void changed();

private:
    void report(std::uint64_t generation, bool playing);
    void fail(std::uint64_t generation);
    void watch(std::chrono::seconds limit);
    QCoro::Task<void> watchdog(std::uint64_t generation, std::chrono::seconds limit, parlume::CancellationToken token);

    parlume::SettingsStore& settings_;
    parlume::ContinuousClock& clock_;
    StreamFactory streams_;
    std::unique_ptr<RadioStream> stream_;
    std::uint64_t generation_ = 0;
    bool playing_ = false;
    bool buffering_ = false;
    bool playedOnce_ = false;
    QString error_;
    bool available_ = true;
    std::unique_ptr<parlume::CancellationSource> watchdog_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
