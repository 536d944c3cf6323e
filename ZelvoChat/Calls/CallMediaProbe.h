#pragma once

// The media test of a call: how long this device's request takes to come back from one remote
// participant as a picture and as a sound. The peer, running this same application, answers by
// showing a card of tiles on its camera for a moment and mixing a short beep into its
// microphone; this device watches what it receives from the peer for that card and that beep.
//
// The clock starts in one of two ways. Round trip: this device asks the peer to listen, and once
// the peer says it does, mixes a departure beep into its own microphone; the peer answers when it
// hears it. By command, when the peer does not confirm in time or a microphone is missing: the
// departure is the moment the request leaves. The outcome shows in the tile's popover for 9 s and
// is filed with the relay when the account has one.
//
// Both sides live in this one object, owned by the call model and attached to each connected
// room: a device can test a peer and answer a peer's test at the same time. The packets travel
// sealed on the call's data channel. Everything runs on the main thread; the card and the watches
// run on the media's threads and only hand work over.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Calls/CallProbeReport.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Reports/BugReport.h"
#include "ZelvoChat/Calls/ProbeCard.h"

namespace zelvo {

class MediaRoom;

class CallMediaProbe : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the call model")
    // The remote participants (by room identity) whose tile offers the test now.
    Q_PROPERTY(QStringList testable READ testable NOTIFY changed)
    // The participant of the last start, whose tile's popover shows the outcome.
    Q_PROPERTY(QString target READ targetText NOTIFY changed)
    // The popover's rows; each empty when it is not shown.
    Q_PROPERTY(bool showsContent READ showsContent NOTIFY changed)
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString audioLine READ audioLine NOTIFY changed)
    Q_PROPERTY(QString imageLine READ imageLine NOTIFY changed)
    Q_PROPERTY(QString syncLine READ syncLine NOTIFY changed)
    Q_PROPERTY(QString footLine READ footLine NOTIFY changed)

public:
    using Instant = parlume::ContinuousClock::Instant;
    using Duration = parlume::ContinuousClock::Duration;

    // What the popover shows; none hides its content.
    struct Display {
        enum class Kind {
            unavailable,
            results,
            waiting,
        };
        Kind kind = Kind::waiting;
        QString text;
        std::optional<int> videoMs;
        std::optional<int> audioMs;
        bool microphoneMuted = false;
        bool roundTrip = false;
        bool operator==(const Display&) const = default;

        static Display unavailable(QString text) { return {.kind = Kind::unavailable, .text = std::move(text)}; }
    };
    // The popover's rows under its title, as they read for a display.
    struct Lines {
        bool waiting = false;
        QString message;
        QString audio;
        QString image;
        QString sync;
        QString foot;
        bool operator==(const Lines&) const = default;
    };
    static Lines lines(const std::optional<Display>& display);
    static inline const QString title = QStringLiteral("Test audio et vidéo");
    static inline const QString waitingText = QStringLiteral("En attente du bip de retour et de l’image…");

    enum class PacketKind {
        request,   // the tester: show your card and play your beep now
        noCamera,  // the responder: no camera to answer with
        listen,    // the tester: listen for my departure beep
        listening, // the responder: listening, with its description
    };
    struct Packet {
        PacketKind kind = PacketKind::request;
        QUuid id;
        // Of a `listening` packet whose description reads.
        std::optional<parlume::BugReport::Client> client;
        bool operator==(const Packet&) const = default;
    };
    static inline const QString topic = QStringLiteral("fr.parlume.call-media-probe.v1");
    // Kind + 1, the id's 16 bytes, and for `listening` the JSON of `client`.
    static QByteArray packet(PacketKind kind, const QUuid& id, const parlume::BugReport::Client& client = {});
    // None for bytes out of form: under 17 or over 512 bytes, an unknown kind, or a kind without
    // a description that is not exactly 17 bytes. A description that does not read is left out.
    static std::optional<Packet> readPacket(QByteArrayView bytes);

    static constexpr std::chrono::seconds spacing{8};
    static constexpr std::chrono::milliseconds listeningWait{1400};
    static constexpr std::chrono::seconds finishAfter{4};
    static constexpr std::chrono::seconds listeningGivesUp{5};
    static constexpr std::chrono::milliseconds cardShown{650};
    static constexpr std::chrono::seconds shownFor{9};

    explicit CallMediaProbe(parlume::ContinuousClock& clock, QObject* parent = nullptr);
    ~CallMediaProbe() override;

    // The connected room of the call, and the account's relay to file the outcomes with (none
    // files nothing); a former room is let go first.
    void attach(std::shared_ptr<MediaRoom> room, std::optional<parlume::RelayConfiguration> configuration);
    // Stops everything: the test under way, the listening, the card, the popover's content.
    void detach();

    bool canProbe(const QString& identity) const;
    Q_INVOKABLE void start(const QString& identity);

    const std::optional<Display>& display() const { return display_; }
    const std::optional<QString>& target() const { return target_; }
    QStringList testable() const;
    QString targetText() const { return target_.value_or(QString()); }
    bool showsContent() const { return display_.has_value(); }
    bool waiting() const { return lines(display_).waiting; }
    QString message() const { return lines(display_).message; }
    QString audioLine() const { return lines(display_).audio; }
    QString imageLine() const { return lines(display_).image; }
    QString syncLine() const { return lines(display_).sync; }
    QString footLine() const { return lines(display_).foot; }
    // Whether a card stands in for this device's camera now.
    bool showingCard() const { return card_ != nullptr; }
    // The report each outcome files; the relay's by default. Tests file elsewhere.
    using Filing = std::function<QCoro::Task<void>(parlume::CallProbeReport, parlume::RelayConfiguration)>;
    void setFiling(Filing filing) { filing_ = std::move(filing); }
    // What describes this copy in `listening` packets and reports: its version and platform
    // until the application tells more.
    void setClient(parlume::BugReport::Client client) { client_ = std::move(client); }
    // Where the departure beep also plays on this device (mono, 48 kHz); none stops it. Without
    // one, nothing plays here.
    using DepartureSound = std::function<void(std::optional<std::vector<float>> samples)>;
    void setDepartureSound(DepartureSound sound) { departureSound_ = std::move(sound); }

Q_SIGNALS:
    void changed();

private:
    struct Attempt;
    struct Incoming;
    // One wait on the clock; starting it again or cancelling drops the former.
    struct Wait {
        std::unique_ptr<parlume::CancellationSource> source;
    };

    void after(Wait& wait, Duration duration, std::function<void()> action);
    static void cancel(Wait& wait);
    void received(const QString& identity, const QString& topic, const QByteArray& payload);
    bool send(PacketKind kind, const QUuid& id);
    void sendRequest(const QUuid& id);
    bool depart(const QUuid& id, bool roundTrip);
    void recordArrival(ProbeWatch::Medium medium, Instant at, std::chrono::steady_clock::time_point seen,
                       const QUuid& id);
    void finish();
    void complete(Display display, parlume::CallProbeReport::Outcome outcome, std::optional<int> videoMs,
                  std::optional<int> audioMs);
    void show(Display display);
    void stopAttempt();
    void respond(const QString& peer, const QUuid& id, bool force);
    void listen(const QString& peer, const QUuid& id);
    void stopIncoming();
    void restoreCamera();
    // The watch's sighting, on the main thread, as an instant of the probe's clock and as the
    // machine's clock saw it.
    using Sighting = std::function<void(ProbeWatch::Medium, Instant, std::chrono::steady_clock::time_point)>;
    ProbeWatch::Seen onMainThread(Sighting action);
    bool localCameraEnabled() const;

    parlume::ContinuousClock& clock_;
    parlume::BugReport::Client client_;
    // The room, connected; none when detached or once it is gone or closed.
    std::shared_ptr<MediaRoom> room() const;
    std::weak_ptr<MediaRoom> room_;
    std::vector<QMetaObject::Connection> roomConnections_;
    std::optional<parlume::RelayConfiguration> configuration_;
    std::optional<Display> display_;
    std::optional<QString> target_;
    std::unique_ptr<Attempt> attempt_;
    std::unique_ptr<Incoming> incoming_;
    std::shared_ptr<ProbeCard> card_;
    Wait displayTimer_;
    Wait fallback_;
    Wait incomingTimeout_;
    Wait cardTimer_;
    Instant nextRequest_;
    Instant nextResponse_;
    Filing filing_;
    DepartureSound departureSound_;
    bool departurePlaying_ = false;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
