/*
 * Measures how long a test card and a beep take to come back from another participant of the
 * connected room, and answers the same test for others. When both microphones are usable, start()
 * sends listen, the peer's listening leads to depart(), and the peer answers the departure beep it
 * hears through respond(). Otherwise, or when listening stays out, a request packet sets off that
 * answer. Sightings reach recordArrival() on the probe's thread, then finish(), complete() and
 * show() end the attempt. One id ties a test's packets, patterns and timers together, so that late
 * ones can be told apart.
 */
#include "ZelvoChat/Calls/CallMediaProbe.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"

namespace zelvo {

using parlume::BugReport;
using parlume::CallProbeReport;
using Outcome = parlume::CallProbeReport::Outcome;

// A test started here, from start() until show() or detach() drops it. While it exists start()
// refuses another, so `target_` stays equal to `peer`.
struct CallMediaProbe::Attempt {
    QUuid id;
    QString peer;
    // Whether the peer's microphone was heard from: none unmuted, no beep is awaited.
    bool audio = false;
    std::shared_ptr<ProbeWatch> watch;
    // Empty until depart() sets it, which it does once per attempt; arrivals are ignored before
    // that. It is on the probe's clock, as both arrivals are, so they can be subtracted.
    std::optional<Instant> started;
    // The departure by the machine's clock, which the media's sightings are stamped with.
    std::chrono::steady_clock::time_point startedSeen;
    // True when the peer was set off by hearing the departure beep, false when a request packet
    // did it. The displayed wording and the report depend on it.
    bool roundTrip = false;
    // Filled from the peer's listening packet, so it stays empty when the peer never sent one or
    // its JSON could not be read.
    std::optional<BugReport::Client> receiver;
    std::optional<Instant> videoArrival;
    std::optional<Instant> audioArrival;
};

// A peer's test this device agreed to listen for. It ends when the departure beep is heard, a
// request with the same id arrives, or the wait runs out.
struct CallMediaProbe::Incoming {
    QUuid id;
    QString peer;
    std::shared_ptr<ProbeWatch> watch;
};

namespace {

// One byte of kind and the 16 bytes of the id.
constexpr qsizetype probeHeaderBytes = 17;
constexpr qsizetype largestProbePacket = 512;

// The peer's first publication of `kind` that sends, subscribed; none without one.
const MediaTrackPublication* sendingPublication(const MediaParticipant& participant, MediaTrackPublication::Kind kind)
{
    for (const MediaTrackPublication& publication : participant.publications) {
        if (publication.kind != kind || publication.muted) continue;
        // The first unmuted publication of the kind decides: without a track the answer is none,
        // and later ones are not looked at.
        return publication.track ? &publication : nullptr;
    }
    return nullptr;
}

std::optional<MediaParticipant> probedParticipant(const MediaRoom& room, const QString& identity)
{
    for (MediaParticipant& participant : room.remoteParticipants()) {
        // An empty identity never equals the one sought, so unnamed participants are passed over.
        if (participant.identity == identity) return std::move(participant);
    }
    return std::nullopt;
}

QString probeMilliseconds(int value)
{
    return QString::number(value);
}

QString qualityText(MediaLinkQuality quality)
{
    switch (quality) {
    case MediaLinkQuality::lost:
        return QStringLiteral("lost");
    case MediaLinkQuality::poor:
        return QStringLiteral("poor");
    case MediaLinkQuality::good:
        return QStringLiteral("good");
    case MediaLinkQuality::excellent:
        return QStringLiteral("excellent");
    case MediaLinkQuality::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace

// Without a display all lines stay empty. The kinds fill different fields: a message, the waiting
// flag, or the audio, image, sync and foot lines of a result.
CallMediaProbe::Lines CallMediaProbe::lines(const std::optional<Display>& display)
{
    Lines lines;
    if (!display) return lines;
    switch (display->kind) {
    case Display::Kind::unavailable:
        lines.message = display->text;
        break;
    case Display::Kind::waiting:
        lines.waiting = true;
        break;
    case Display::Kind::results: {
        lines.audio = display->roundTrip ? QStringLiteral("Aller-retour audio · ") : QStringLiteral("Retour du bip · ");
        if (display->audioMs)
            lines.audio += probeMilliseconds(*display->audioMs) + QStringLiteral(" ms");
        else
            lines.audio +=
                display->microphoneMuted ? QStringLiteral("micro indisponible") : QStringLiteral("bip non reçu");
        lines.image = QStringLiteral("Retour de l’image · ") +
                      (display->videoMs ? probeMilliseconds(*display->videoMs) + QStringLiteral(" ms")
                                        : QStringLiteral("image non reçue"));
        // Synchronisation can be judged only when both signals came back. Up to 24 ms apart counts
        // as synchronised. With video at 180 ms and audio at 220 ms the difference is -40, so the
        // video is said to be 40 ms ahead.
        if (display->videoMs && display->audioMs) {
            const int difference = *display->videoMs - *display->audioMs;
            if (std::abs(difference) > 24)
                lines.sync = (difference < 1 ? QStringLiteral("Vidéo") : QStringLiteral("Audio")) +
                             QStringLiteral(" en avance de ") + probeMilliseconds(std::abs(difference)) +
                             QStringLiteral(" ms");
            else
                lines.sync = QStringLiteral("Audio et vidéo synchronisés");
        }
        lines.foot = display->roundTrip ? QStringLiteral("Mesuré depuis le bip de départ")
                                        : QStringLiteral("Test compatible · départ par la commande");
        break;
    }
    }
    return lines;
}

// The kind is written one higher than its enum value, giving 1 to 4, then the id in its 16-byte
// form. Only listening carries more: this client's description as JSON, which the asker puts in
// its report.
QByteArray CallMediaProbe::packet(PacketKind kind, const QUuid& id, const BugReport::Client& client)
{
    QByteArray bytes;
    bytes.append(char(int(kind) + 1));
    bytes.append(id.toRfc4122());
    if (kind == PacketKind::listening) {
        const parlume::Json json = client;
        bytes.append(QByteArray::fromStdString(json.dump()));
    }
    return bytes;
}

std::optional<CallMediaProbe::Packet> CallMediaProbe::readPacket(QByteArrayView bytes)
{
    // The size is checked first, so that the kind byte and the id can be read without going past
    // the end.
    if (bytes.size() < probeHeaderBytes || bytes.size() > largestProbePacket) return std::nullopt;
    const int first = static_cast<unsigned char>(bytes[0]);
    if (first < 1 || first > 4) return std::nullopt;
    const auto kind = PacketKind(first - 1);
    // Kinds other than listening must be exactly 17 bytes long; trailing bytes make the packet
    // invalid.
    if (kind != PacketKind::listening && bytes.size() != probeHeaderBytes) return std::nullopt;
    Packet packet{.kind = kind, .id = QUuid::fromRfc4122(bytes.sliced(1, 16)), .client = std::nullopt};
    if (kind == PacketKind::listening) {
        const QByteArrayView rest = bytes.sliced(probeHeaderBytes);
        // Parsing is told not to throw and yields a discarded value on bad input; the conversion
        // can still throw when fields are missing or of another type. Either way the packet stays
        // valid without a client, as the handshake needs only its id.
        const parlume::Json json = parlume::Json::parse(rest.begin(), rest.end(), nullptr, false);
        try {
            if (!json.is_discarded()) packet.client = json.get<BugReport::Client>();
        } catch (const parlume::Json::exception&) {
            packet.client.reset();
        }
    }
    return packet;
}

// Both spacing limits start at the current time, so the first test and the first answer are
// allowed at once.
CallMediaProbe::CallMediaProbe(parlume::ContinuousClock& clock, QObject* parent)
    : QObject(parent), clock_(clock), client_{.version = QStringLiteral("0.0"),
                                              .build = QStringLiteral("0"),
                                              .platform = BugReport::platformName(),
                                              .system = {},
                                              .hardware = {}},
      nextRequest_(clock.now()), nextResponse_(clock.now()),
      filing_([](CallProbeReport report, parlume::RelayConfiguration configuration) {
          return report.send(std::move(configuration));
      })
{}

CallMediaProbe::~CallMediaProbe()
{
    // Cancelled before detach(), which then skips its `changed` signals: no observer is called
    // back by a probe being destroyed.
    lifetime_.cancel();
    detach();
}

// The room only while it is connected. The clean-up paths lock `room_` directly instead, since
// watches and the camera override must also be taken off a room that has lost its connection.
std::shared_ptr<MediaRoom> CallMediaProbe::room() const
{
    std::shared_ptr<MediaRoom> room = room_.lock();
    return room && room->connected() ? room : nullptr;
}

// Arms a single-shot timer, replacing the one `wait` still holds. Its token descends from
// `lifetime_`, so the destructor cancels every pending wait together.
void CallMediaProbe::after(Wait& wait, Duration duration, std::function<void()> action)
{
    cancel(wait);
    wait.source = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(clock_.runAfter(duration, wait.source->token(), std::move(action)));
}

void CallMediaProbe::cancel(Wait& wait)
{
    if (wait.source) wait.source->cancel();
    wait.source.reset();
}

void CallMediaProbe::attach(std::shared_ptr<MediaRoom> room, std::optional<parlume::RelayConfiguration> configuration)
{
    // Done even when no room follows, so attaching null just detaches, and attaching the same room
    // twice does not leave its signals connected twice.
    detach();
    if (!room) return;
    room_ = room;
    configuration_ = std::move(configuration);
    roomConnections_.push_back(connect(room.get(), &MediaRoom::dataReceived, this, &CallMediaProbe::received));
    roomConnections_.push_back(connect(room.get(), &MediaRoom::participantsChanged, this, &CallMediaProbe::changed));
    Q_EMIT changed();
}

// Drops a running test without a result or a report, as it does not go through complete(). Watches
// and the camera override are removed while `room_` is still set, because removing them needs the
// room.
void CallMediaProbe::detach()
{
    stopAttempt();
    stopIncoming();
    cancel(displayTimer_);
    cancel(fallback_);
    // Silences the local beep, but only if depart() handed one over since the last detach().
    if (departureSound_ && std::exchange(departurePlaying_, false)) departureSound_(std::nullopt);
    configuration_.reset();
    restoreCamera();
    for (const QMetaObject::Connection& connection : roomConnections_)
        disconnect(connection);
    roomConnections_.clear();
    room_.reset();
    target_.reset();
    display_.reset();
    if (!lifetime_.isCancelled()) Q_EMIT changed();
}

bool CallMediaProbe::canProbe(const QString& identity) const
{
    const std::shared_ptr<MediaRoom> room = this->room();
    // The room must seal its data, and the participant must send video that is received here. A
    // microphone is not required: without one only the image is measured.
    if (!room || identity.isEmpty() || !room->sealsData()) return false;
    const std::optional<MediaParticipant> participant = probedParticipant(*room, identity);
    return participant && sendingPublication(*participant, MediaTrackPublication::Kind::video);
}

QStringList CallMediaProbe::testable() const
{
    QStringList out;
    const std::shared_ptr<MediaRoom> room = this->room();
    if (!room) return out;
    for (const MediaParticipant& participant : room->remoteParticipants()) {
        if (participant.identity && canProbe(*participant.identity)) out.push_back(*participant.identity);
    }
    return out;
}

// Wraps `action` for a ProbeWatch so that it runs on the probe's thread, with the time of the
// sighting rather than the time the queued call ran.
ProbeWatch::Seen CallMediaProbe::onMainThread(Sighting action)
{
    return [self = QPointer<CallMediaProbe>(this),
            action = std::move(action)](ProbeWatch::Medium medium, std::chrono::steady_clock::time_point at) {
        // The watch is taken out before the probe goes, so the probe is there while it is called.
        if (!self) return;
        // The action is copied into the queued call. It may therefore end the attempt and release
        // the watch it came from while it is still running.
        QMetaObject::invokeMethod(
            self.data(),
            [self, action, medium, at] {
                if (!self) return;
                // As long ago on the probe's clock as the machine's clock says it was seen.
                const auto ago =
                    std::max(std::chrono::steady_clock::duration::zero(), std::chrono::steady_clock::now() - at);
                action(medium, self->clock_.now() - std::chrono::duration_cast<Duration>(ago), at);
            },
            Qt::QueuedConnection);
    };
}

void CallMediaProbe::start(const QString& identity)
{
    const std::shared_ptr<MediaRoom> room = this->room();
    if (!room || !canProbe(identity) || attempt_) return;
    const std::optional<MediaParticipant> participant = probedParticipant(*room, identity);
    // The timer of an earlier result would otherwise clear the display of this new test.
    cancel(displayTimer_);
    target_ = identity;
    if (clock_.now() < nextRequest_) {
        show(Display::unavailable(QStringLiteral("Réessaie dans quelques secondes.")));
        return;
    }
    // Moved before anything is sent, so a test that fails to leave also uses up the spacing.
    nextRequest_ = clock_.now() + spacing;
    const bool audio = sendingPublication(*participant, MediaTrackPublication::Kind::audio) != nullptr;
    const QUuid id = QUuid::createUuid();
    attempt_ = std::make_unique<Attempt>(Attempt{.id = id, .peer = identity, .audio = audio});
    // The watch looks for the answering pattern: the card in every case, the beep only if the
    // peer's microphone sends.
    attempt_->watch = std::make_shared<ProbeWatch>(
        ProbePattern(id, ProbePattern::Variant::back), true, audio,
        onMainThread([this, id](ProbeWatch::Medium medium, Instant at, std::chrono::steady_clock::time_point seen) {
            recordArrival(medium, at, seen, id);
        }));
    // In place before a packet leaves, so that a quick answer is not missed.
    room->watchReceived(identity, attempt_->watch);
    display_ = Display{.kind = Display::Kind::waiting};
    Q_EMIT changed();
    if (audio && room->microphoneEnabled()) {
        // A peer that cannot or does not answer listen stays silent. After `listeningWait` the
        // test goes on with a plain request under the same id.
        after(fallback_, listeningWait, [this, id] {
            if (attempt_ && attempt_->id == id && !attempt_->started) sendRequest(id);
        });
        // A listen that does not leave is covered by the fallback.
        send(PacketKind::listen, id);
        return;
    }
    sendRequest(id);
}

bool CallMediaProbe::send(PacketKind kind, const QUuid& id)
{
    const std::shared_ptr<MediaRoom> room = this->room();
    return room && room->publishData(topic, packet(kind, id, client_));
}

void CallMediaProbe::sendRequest(const QUuid& id)
{
    // The departure is stamped before the packet leaves, so the sending counts in the result. It
    // also refuses an attempt that has already started, which prevents a second request.
    if (!depart(id, false)) return;
    if (!send(PacketKind::request, id) && attempt_ && attempt_->id == id)
        complete(Display::unavailable(QStringLiteral("Le test n’a pas pu être envoyé.")), Outcome::sendFailed,
                 std::nullopt, std::nullopt);
}

// Starts the measurement, once per attempt: false for another id, a started attempt or a room not
// connected. Dropping the fallback first keeps a request from following the beep.
bool CallMediaProbe::depart(const QUuid& id, bool roundTrip)
{
    const std::shared_ptr<MediaRoom> room = this->room();
    if (!room || !attempt_ || attempt_->id != id || attempt_->started) return false;
    cancel(fallback_);
    const ProbePattern departure(id, ProbePattern::Variant::departure);
    attempt_->roundTrip = roundTrip;
    attempt_->started = clock_.now();
    attempt_->startedSeen = std::chrono::steady_clock::now();
    std::vector<float> beep = probeToneSamples(departure.low, departure.high);
    if (departureSound_) {
        departureSound_(beep);
        departurePlaying_ = true;
    }
    // Only a round trip sends the beep to the peer, whose watch waits for it. The samples are
    // moved here, so the local sound must be given them before.
    if (roundTrip) room->mixIntoMicrophone(std::move(beep));
    // Bounds the wait for an answer: whatever has arrived by then becomes the result. The same
    // timer later removes that result.
    after(displayTimer_, finishAfter, [this, id] {
        if (attempt_ && attempt_->id == id) finish();
    });
    return true;
}

void CallMediaProbe::recordArrival(ProbeWatch::Medium medium, Instant at, std::chrono::steady_clock::time_point seen,
                                   const QUuid& id)
{
    // A card or a beep seen before the departure is a stale one.
    if (!attempt_ || attempt_->id != id || !attempt_->started || seen < attempt_->startedSeen) return;
    (medium == ProbeWatch::Medium::video ? attempt_->videoArrival : attempt_->audioArrival) =
        std::max(at, *attempt_->started);
    // The beep alone never ends the test early. The card does when no beep is awaited, otherwise
    // both are needed.
    if (attempt_->videoArrival && (attempt_->audioArrival || !attempt_->audio)) finish();
}

void CallMediaProbe::finish()
{
    if (!attempt_ || !attempt_->started) return;
    if (!attempt_->videoArrival && !attempt_->audioArrival) {
        complete(Display::unavailable(QStringLiteral("Aucun signal de test reçu.")), Outcome::noSignal, std::nullopt,
                 std::nullopt);
        return;
    }
    // A departure at 1000 ms and an arrival at 1180 ms give 180; a missing arrival stays empty
    // instead of becoming zero.
    const auto since = [&](const std::optional<Instant>& arrival) -> std::optional<int> {
        if (!arrival) return std::nullopt;
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(*arrival - *attempt_->started).count());
    };
    const std::optional<int> video = since(attempt_->videoArrival);
    const std::optional<int> audio = since(attempt_->audioArrival);
    // Both times are needed for a complete outcome, so a peer with a muted microphone gives a
    // partial one at best.
    complete(Display{.kind = Display::Kind::results,
                     .videoMs = video,
                     .audioMs = audio,
                     .microphoneMuted = !attempt_->audio,
                     .roundTrip = attempt_->roundTrip},
             video && audio ? Outcome::complete : Outcome::partial, video, audio);
}

// Files the report, when a relay configuration and the room are there, and then shows the result.
// The order matters: show() releases `attempt_`, which the report is built from.
void CallMediaProbe::complete(Display display, Outcome outcome, std::optional<int> videoMs, std::optional<int> audioMs)
{
    const std::shared_ptr<MediaRoom> room = room_.lock();
    if (attempt_ && configuration_ && room) {
        const std::vector<MediaParticipant> others = room->remoteParticipants();
        CallProbeReport report{.client = client_,
                               .receiver = attempt_->receiver,
                               .outcome = outcome,
                               .roundTrip = attempt_->roundTrip,
                               .videoMs = videoMs,
                               .audioMs = audioMs,
                               .remoteParticipants = int(others.size()),
                               .quality = std::nullopt};
        if (target_ && probedParticipant(*room, *target_)) report.quality = qualityText(room->linkQuality(*target_));
        // Filed once, whatever becomes of the probe; a refusal is only logged.
        parlume::detach(
            [](Filing filing, CallProbeReport report, parlume::RelayConfiguration configuration) -> QCoro::Task<void> {
                // The coroutine receives its values as parameters, which live in its frame, and
                // captures nothing, as the temporary lambda is gone once it suspends. A detach()
                // meanwhile does not touch its copy of the configuration.
                try {
                    co_await filing(std::move(report), std::move(configuration));
                } catch (const std::exception&) {
                    qCInfo(lcCalls, "Call probe report was not accepted by the relay.");
                }
            }(filing_, std::move(report), *configuration_));
    }
    show(std::move(display));
}

void CallMediaProbe::show(Display display)
{
    // Ended before the display changes, so that sightings and packets arriving later find no
    // attempt and cannot overwrite the result.
    stopAttempt();
    display_ = std::move(display);
    after(displayTimer_, shownFor, [this] {
        display_.reset();
        Q_EMIT changed();
    });
    Q_EMIT changed();
}

void CallMediaProbe::stopAttempt()
{
    cancel(fallback_);
    if (!attempt_) return;
    // Moved out first, so the attempt is already gone for anything stopWatching() might set off,
    // while the watch lives until the room has let go of it.
    const std::unique_ptr<Attempt> attempt = std::move(attempt_);
    if (const std::shared_ptr<MediaRoom> room = room_.lock()) room->stopWatching(attempt->peer, attempt->watch.get());
}

void CallMediaProbe::received(const QString& identity, const QString& topic, const QByteArray& payload)
{
    if (topic != CallMediaProbe::topic) return;
    const std::optional<Packet> packet = readPacket(payload);
    const std::shared_ptr<MediaRoom> room = this->room();
    // Packets count only in a connected room that seals its data, and only from a participant
    // currently in it.
    if (!packet || !room || !room->sealsData() || !probedParticipant(*room, identity)) return;
    switch (packet->kind) {
    case PacketKind::request: {
        // The spacing was already used up when this peer's listen was accepted. Its follow-up
        // request must pass all the same, or the test would get no answer.
        const bool force = incoming_ && incoming_->id == packet->id && incoming_->peer == identity;
        if (force) stopIncoming();
        respond(identity, packet->id, force);
        break;
    }
    case PacketKind::noCamera:
        // Packets reach every participant, so both the sender and the id must match the running
        // test.
        if (target_ == identity && attempt_ && attempt_->id == packet->id)
            complete(Display::unavailable(QStringLiteral("La caméra du correspondant est indisponible.")),
                     Outcome::cameraUnavailable, std::nullopt, std::nullopt);
        break;
    case PacketKind::listen:
        listen(identity, packet->id);
        break;
    case PacketKind::listening:
        // A listening that comes after the fallback has started the test is ignored: the departure
        // is already stamped.
        if (target_ != identity || !attempt_ || attempt_->id != packet->id || attempt_->started) break;
        attempt_->receiver = packet->client;
        // The microphone may have been muted since listen was sent. The peer could then not hear a
        // beep, so a request is sent instead.
        if (room->microphoneEnabled())
            depart(packet->id, true);
        else
            sendRequest(packet->id);
        break;
    }
}

bool CallMediaProbe::localCameraEnabled() const
{
    const std::shared_ptr<MediaRoom> room = this->room();
    if (!room || !room->cameraCapture()) return false;
    for (const MediaTrackPublication& publication : room->localParticipant().publications) {
        // The first video publication decides, whatever follows it.
        if (publication.kind == MediaTrackPublication::Kind::video) return !publication.muted;
    }
    return false;
}

void CallMediaProbe::respond(const QString& peer, const QUuid& id, bool force)
{
    // The call's data channel reaches every participant: the answer names no one.
    Q_UNUSED(peer);
    const std::shared_ptr<MediaRoom> room = this->room();
    if (!room || (!force && clock_.now() < nextResponse_)) return;
    // Forced answers restart the spacing too, and so does an answer that the camera is
    // unavailable.
    nextResponse_ = clock_.now() + spacing;
    if (!localCameraEnabled()) {
        send(PacketKind::noCamera, id);
        return;
    }
    const ProbePattern back(id, ProbePattern::Variant::back);
    std::optional<std::vector<float>> beep;
    if (room->microphoneEnabled()) beep = probeToneSamples(back.low, back.high);
    // The beep leaves with the first picture of the card, so that both start together.
    auto firstFrame = [self = QPointer<CallMediaProbe>(this), weakRoom = room_, beep = std::move(beep)] {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [weakRoom, beep] {
                const std::shared_ptr<MediaRoom> room = weakRoom.lock();
                // The microphone is checked again, as it may have been muted before the first
                // picture left. The room is the one the card was made for, so a later room never
                // gets this beep.
                if (room && room->connected() && room->microphoneEnabled() && beep) room->mixIntoMicrophone(*beep);
            },
            Qt::QueuedConnection);
    };
    card_ = std::make_shared<ProbeCard>(back, std::move(firstFrame));
    room->setCameraOverride(card_);
    // The raw pointer is only compared, never followed: the timer puts the camera back only if its
    // own card is still the one shown.
    after(cardTimer_, cardShown, [this, shown = card_.get()] {
        if (card_.get() == shown) restoreCamera();
    });
    Q_EMIT changed();
}

void CallMediaProbe::restoreCamera()
{
    cancel(cardTimer_);
    // Without a card of the probe's own the room's camera override is left alone.
    if (!card_) return;
    card_.reset();
    if (const std::shared_ptr<MediaRoom> room = room_.lock()) room->setCameraOverride(nullptr);
    if (!lifetime_.isCancelled()) Q_EMIT changed();
}

void CallMediaProbe::listen(const QString& peer, const QUuid& id)
{
    const std::shared_ptr<MediaRoom> room = this->room();
    // Refusals are silent, since the asker's fallback covers them. One test is listened for at a
    // time, and both microphone and camera must be on, as the answer needs them.
    if (!room || incoming_ || clock_.now() < nextResponse_ || !room->microphoneEnabled() || !localCameraEnabled())
        return;
    const std::optional<MediaParticipant> participant = probedParticipant(*room, peer);
    if (!participant || !sendingPublication(*participant, MediaTrackPublication::Kind::audio)) return;
    nextResponse_ = clock_.now() + spacing;
    incoming_ = std::make_unique<Incoming>(Incoming{.id = id, .peer = peer});
    // Listens for the departure beep only; the video is not watched on this side.
    incoming_->watch = std::make_shared<ProbeWatch>(
        ProbePattern(id, ProbePattern::Variant::departure), false, true,
        onMainThread([this, id, peer](ProbeWatch::Medium medium, Instant, std::chrono::steady_clock::time_point) {
            if (medium != ProbeWatch::Medium::audio || !this->room() || !incoming_ || incoming_->id != id ||
                incoming_->peer != peer)
                return;
            // Stopped before answering, so a second sighting of the same beep finds nothing to
            // answer. The captured `peer` and `id` remain usable because this action runs from a
            // copy.
            stopIncoming();
            respond(peer, id, true);
        }));
    // Watching begins before listening is sent, since the asker may beep as soon as it receives
    // it.
    room->watchReceived(peer, incoming_->watch);
    after(incomingTimeout_, listeningGivesUp, [this, id] {
        if (incoming_ && incoming_->id == id) stopIncoming();
    });
    // If the asker cannot be told, no beep will come, so the watch is removed at once rather than
    // at the timeout.
    if (!send(PacketKind::listening, id) && incoming_ && incoming_->id == id) stopIncoming();
}

void CallMediaProbe::stopIncoming()
{
    cancel(incomingTimeout_);
    if (!incoming_) return;
    const std::unique_ptr<Incoming> incoming = std::move(incoming_);
    if (const std::shared_ptr<MediaRoom> room = room_.lock()) room->stopWatching(incoming->peer, incoming->watch.get());
}

} // namespace zelvo
