/*
 * Each call action fills a Command or a Query, request() turns it into a RelayRequest for
 * "v1/video", and send() awaits the door and rethrows some refusals as VideoCallError. The action
 * then decodes the body it gets back, or drops it when only success matters. The phase watches and
 * the static decline skip request() and send() and use a RelayDoor directly. An action may outlive
 * the client it was called on, so whatever it needs after its first suspension is copied into its
 * own frame beforehand.
 */
#include "ParlumeCore/Calls/VideoCallClient.h"

#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Errors/MessagingError.h"

namespace parlume {

using namespace std::chrono_literals;

namespace {

const QString videoPath = QStringLiteral("v1/video");

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// The answer to a watch: {"phase": "..."}.
VideoCallClient::IncomingPhase phaseOf(const QByteArray& body)
{
    // Throws DecodingError for a body that is not JSON and for a phase text outside the three
    // known ones.
    return required<VideoCallClient::IncomingPhase>(parseJson(body), "phase");
}

// The door is taken by value because the coroutine frame must own it while the request is pending;
// both watchIncoming() forms end here.
QCoro::Task<VideoCallClient::IncomingPhase> watchThrough(RelayDoor door, QUuid id, bool instant,
                                                         CancellationToken cancellation)
{
    QueryItems items{{QStringLiteral("watch"), uuidText(id)}};
    if (instant) items.emplace_back(QStringLiteral("instant"), QStringLiteral("1"));
    RelayRequest request = door.request(videoPath, items);
    request.timeout = instant ? 4s : 31s;
    // Opposite of `instant`: an instant watch sends "instant=1" with 4 s and is not held, a plain
    // one leaves the item out and gets 31 s.
    request.held = !instant;
    const QByteArray body = co_await door.send(std::move(request), std::move(cancellation));
    co_return phaseOf(body);
}

} // namespace

// A decline, for example, becomes just {"action": "decline", "id": "..."}.
void to_json(Json& j, const VideoCallClient::Command& command)
{
    put(j, "action", command.action);
    putOptional(j, "id", command.id);
    putOptional(j, "envelope", command.envelope);
    putOptional(j, "camera", command.camera);
    putOptional(j, "previous", command.previous);
    putOptional(j, "waiting", command.waiting);
}

// decode() compares against these same strings, so a new phase needs a case here and an entry in
// decode()'s list.
QString rawValue(VideoCallClient::IncomingPhase phase)
{
    switch (phase) {
    case VideoCallClient::IncomingPhase::ringing:
        return QStringLiteral("ringing");
    case VideoCallClient::IncomingPhase::answered:
        return QStringLiteral("answered");
    case VideoCallClient::IncomingPhase::ended:
        return QStringLiteral("ended");
    }
    return {};
}

// The match is exact and case-sensitive: "Ringing" is refused.
VideoCallClient::IncomingPhase Codec<VideoCallClient::IncomingPhase>::decode(const Json& j)
{
    const QString text = Codec<QString>::decode(j);
    for (auto phase : {VideoCallClient::IncomingPhase::ringing, VideoCallClient::IncomingPhase::answered,
                       VideoCallClient::IncomingPhase::ended}) {
        if (text == rawValue(phase)) return phase;
    }
    throw DecodingError::invalid("unknown call phase");
}

// `endpoint` and `loopback` are computed from `door`, so `door` must stay declared before them in
// the struct.
VideoCallClient::VideoCallClient(const RelayConfiguration& configuration)
    : door(configuration), endpoint(door.url(videoPath)), loopback(door.isLoopback())
{}

RelayRequest VideoCallClient::request(const std::optional<Command>& command, const Query& query) const
{
    QueryItems items;
    // A waiting poll asks for guests whatever `query.guests` says; guests alone gives "wait=0" and
    // "guests=1". With neither set, both items are left out.
    if (query.wait || query.guests) {
        items.emplace_back(QStringLiteral("wait"), flag(query.wait));
        items.emplace_back(QStringLiteral("guests"), QStringLiteral("1"));
    }
    if (query.hold) items.emplace_back(QStringLiteral("hold"), QStringLiteral("25"));
    if (query.current) items.emplace_back(QStringLiteral("current"), uuidText(*query.current));
    if (query.peerActivity) items.emplace_back(QStringLiteral("peerActivity"), uuidText(*query.peerActivity));
    const QUrl url = door.url(videoPath, items);
    RelayRequest request = command ? door.jsonRequest(url, encodeJson(*command)) : door.request(url);
    // `hold` is tested first because status() sets it together with `wait`: the other order would
    // give up after 14 s on a poll the relay may hold for 25 s.
    request.timeout = query.hold ? 32s : query.wait ? 14s : 5s;
    request.held = query.hold;
    return request;
}

QCoro::Task<QByteArray> VideoCallClient::send(RelayRequest request, CancellationToken cancellation) const
{
    try {
        QByteArray body = co_await door.send(std::move(request), std::move(cancellation));
        co_return body;
    } catch (const MessagingError& error) {
        // Returns for statuses it does not map, and the bare throw then passes on the original
        // error. A 400 therefore stays a MessagingError, which the fallback in status() depends
        // on.
        throwCallRefusal(error);
        throw;
    }
}

QCoro::Task<QByteArray> VideoCallClient::command(Command command, CancellationToken cancellation) const
{
    // The copy lives in this coroutine's frame, so the caller's client may be destroyed while the
    // request is pending.
    const VideoCallClient client = *this;
    RelayRequest prepared = client.request(command, {});
    QByteArray body = co_await client.send(std::move(prepared), std::move(cancellation));
    co_return body;
}

QCoro::Task<VideoCallStatus> VideoCallClient::status(std::optional<QUuid> current, bool wait, bool guests,
                                                     CancellationToken cancellation) const
{
    const VideoCallClient client = *this;
    QByteArray body;
    // C++ forbids co_await inside a catch handler, so the handler only sets this flag and the
    // second request is sent after it.
    bool refusedHold = false;
    try {
        RelayRequest first =
            client.request(std::nullopt, {.wait = wait, .hold = wait, .guests = guests, .current = current});
        // The token is copied, not moved, since the fallback may still need it.
        body = co_await client.send(std::move(first), cancellation);
    } catch (const MessagingError& error) {
        // A relay that cannot hold polls refuses the long form: it is asked once in the short one.
        if (!wait || !error.isRelayStatus(400)) throw;
        refusedHold = true;
    }
    if (refusedHold) {
        // Sent outside the try block, so a second refusal reaches the caller and there are at most
        // two requests.
        RelayRequest fallback = client.request(std::nullopt, {.wait = true, .guests = true});
        body = co_await client.send(std::move(fallback), cancellation);
    }
    co_return decodeJson<VideoCallStatus>(body);
}

QCoro::Task<VideoCall> VideoCallClient::start(MessageEnvelope envelope, bool camera,
                                              CancellationToken cancellation) const
{
    // A QCoro::Task runs at once up to its first suspension, so command() has already copied the
    // client when it returns, and nothing below reads `this`.
    auto sending = command({.action = QStringLiteral("start"), .envelope = std::move(envelope), .camera = camera},
                           std::move(cancellation));
    const QByteArray body = co_await std::move(sending);
    co_return decodeJson<VideoCall>(body);
}

QCoro::Task<VideoCall> VideoCallClient::accept(QUuid id, std::optional<QUuid> previous,
                                               CancellationToken cancellation) const
{
    auto sending =
        command({.action = QStringLiteral("accept"), .id = id, .previous = previous}, std::move(cancellation));
    const QByteArray body = co_await std::move(sending);
    co_return decodeJson<VideoCall>(body);
}

// A call that is already gone (410) throws VideoCallError here, unlike in end().
QCoro::Task<void> VideoCallClient::decline(QUuid id, CancellationToken cancellation) const
{
    auto sending = command({.action = QStringLiteral("decline"), .id = id}, std::move(cancellation));
    co_await std::move(sending);
}

// Swallows only the ended case; unavailable, busy and each MessagingError still reach the caller.
QCoro::Task<void> VideoCallClient::end(QUuid id, CancellationToken cancellation) const
{
    auto sending = command({.action = QStringLiteral("end"), .id = id}, std::move(cancellation));
    try {
        co_await std::move(sending);
    } catch (const VideoCallError& error) {
        // Gone already: what the end asked for.
        if (!error.is(VideoCallError::Case::ended)) throw;
    }
}

QCoro::Task<void> VideoCallClient::presence(QUuid id, bool camera, CancellationToken cancellation) const
{
    // `waiting` is true in every presence, and no other command sets it.
    auto sending = command({.action = QStringLiteral("presence"), .id = id, .camera = camera, .waiting = true},
                           std::move(cancellation));
    co_await std::move(sending);
}

QCoro::Task<void> VideoCallClient::proposeMerge(QUuid waiting, QUuid ongoing, CancellationToken cancellation) const
{
    // The waiting call travels as "id" and the ongoing one as "previous"; dismissMerge() must use
    // the same places to name the same pair.
    auto sending = command({.action = QStringLiteral("propose-merge"), .id = waiting, .previous = ongoing},
                           std::move(cancellation));
    co_await std::move(sending);
}

QCoro::Task<void> VideoCallClient::dismissMerge(QUuid waiting, QUuid ongoing, CancellationToken cancellation) const
{
    auto sending = command({.action = QStringLiteral("dismiss-merge"), .id = waiting, .previous = ongoing},
                           std::move(cancellation));
    co_await std::move(sending);
}

QCoro::Task<VideoRoomAccess> VideoCallClient::join(QUuid id, bool additionalDevice,
                                                   CancellationToken cancellation) const
{
    // Read before the first suspension, because `this` may be gone when the answer is validated.
    const bool loopbackRelay = loopback;
    auto sending =
        command({.action = additionalDevice ? QStringLiteral("join-extra") : QStringLiteral("join"), .id = id},
                std::move(cancellation));
    const QByteArray body = co_await std::move(sending);
    co_return decodeJson<VideoRoomAccess>(body).validated(loopbackRelay);
}

QCoro::Task<std::optional<bool>> VideoCallClient::peerActivity(QUuid id, CancellationToken cancellation) const
{
    const VideoCallClient client = *this;
    // No wait and no hold, so this request gets the 5 s timeout.
    RelayRequest prepared = client.request(std::nullopt, {.peerActivity = id});
    const QByteArray body = co_await client.send(std::move(prepared), std::move(cancellation));
    co_return optional<bool>(parseJson(body), "otherParticipantActive");
}

QCoro::Task<VideoCallClient::IncomingPhase> VideoCallClient::watchIncoming(QUuid id, bool instant,
                                                                           CancellationToken cancellation) const
{
    // Not a coroutine itself: it hands a copy of the door to watchThrough() and returns that task.
    return watchThrough(door, id, instant, std::move(cancellation));
}

QCoro::Task<VideoCallClient::IncomingPhase> VideoCallClient::watchIncoming(QUuid id, QString relay, QString token,
                                                                           bool instant, CancellationToken cancellation)
{
    // Built inside the coroutine, so a bad address surfaces when the task is awaited, not at the
    // call.
    const RelayDoor door = RelayDoor::forBearer(relay, token);
    IncomingPhase phase = co_await watchThrough(door, id, instant, std::move(cancellation));
    co_return phase;
}

QCoro::Task<void> VideoCallClient::decline(QUuid id, QString relay, QString token, CancellationToken cancellation)
{
    const RelayDoor door = RelayDoor::forBearer(relay, token);
    RelayRequest request =
        door.jsonRequest(door.url(videoPath), encodeJson(Command{.action = QStringLiteral("decline"), .id = id}));
    request.timeout = 4s;
    // Goes past send(), so a 410 arrives as a MessagingError, not as VideoCallError.
    co_await door.send(std::move(request), std::move(cancellation));
}

} // namespace parlume
