/*
 * Turns the JSON frames of the Janus WebSocket API into typed values and builds the requests a
 * client sends. Reading runs from the top down: parseMessage checks the frame and its envelope,
 * then hands the nested parts to small readers that return an empty optional on a bad value, and
 * the first such result ends the whole parse. Writing runs the other way: the public builders fill
 * a body, which pluginMessage or request wraps with the session, handle and transaction before
 * compact makes it bytes. Nothing here keeps state between calls; the caller carries ids from one
 * answer into the next request.
 */
#include "ZelvoChat/Calls/JanusMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace zelvo::janus {

namespace {

// The server's ids are JSON numbers it keeps within the range a double holds exactly.
constexpr double largestId = 9007199254740991.0;

// Zero is refused, so callers can use 0 for "no session" or "no handle" without clashing with an
// id that was read here.
std::optional<std::uint64_t> idOf(const QJsonValue& value)
{
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // The range is tested before the cast, because converting a double outside the target type is
    // undefined. The floor comparison drops fractions: 42.0 passes as 42, while 42.5 floors to 42,
    // differs and is refused.
    if (!(number >= 1.0 && number <= largestId) || std::floor(number) != number) return std::nullopt;
    return static_cast<std::uint64_t>(number);
}

// A text within its bound; an absent value is the empty text, anything else but a text is wrong.
std::optional<QString> textOf(const QJsonValue& value, qsizetype bound)
{
    // QJsonObject::value gives Undefined for a missing key, so an optional field comes back as an
    // engaged, empty text. Callers that need the field must test for emptiness themselves, as
    // parseRoomAccess does for its tokens.
    if (value.isUndefined() || value.isNull()) return QString();
    if (!value.isString()) return std::nullopt;
    QString text = value.toString();
    // The bound counts UTF-16 units, not bytes: a character outside the basic plane counts as two.
    if (text.size() > bound) return std::nullopt;
    return text;
}

// A room's or publisher's name: a short text of printable ASCII.
std::optional<QString> nameOf(const QJsonValue& value)
{
    // Unlike textOf, a missing name is a failure here, so optional names have to be tested for
    // presence before the call.
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty() || text.size() > 128) return std::nullopt;
    for (const QChar c : text) {
        // The range starts at 0x21, one above the space, so "room1" passes and "room 1" does not.
        if (c.unicode() < 0x21 || c.unicode() > 0x7e) return std::nullopt;
    }
    return text;
}

// What the media framework's SDP and candidate parsers are handed: printable ASCII, and line
// breaks only where lines are expected (a NUL would cut the text short, a line break inside a
// candidate would add lines of the server's choosing to the description).
bool isPrintable(QStringView text, bool lines)
{
    // The test runs on UTF-16 units, so the halves of a surrogate pair fall outside the range too.
    // An empty text passes; callers that need content check for it separately.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u <= 0x7e) continue;
        if (lines && (u == u'\r' || u == u'\n' || u == u'\t')) continue;
        return false;
    }
    return true;
}

// Reads whole numbers from -1000000 to 1000000, a range that fits an int and so keeps the cast
// defined. Negative values get through, so callers reading an index or a count test the sign
// themselves.
std::optional<int> smallIntegerOf(const QJsonValue& value)
{
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (!(number >= -1.0e6 && number <= 1.0e6) || std::floor(number) != number) return std::nullopt;
    return static_cast<int>(number);
}

// The type must be one of three known words, while a missing mid reads as empty and a missing
// "disabled" as false.
std::optional<PublisherStream> streamOf(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    PublisherStream stream;
    // toString gives an empty text for a value that is not a string, so a missing or mistyped
    // "type" matches no branch and is refused like an unknown word.
    const QString type = object.value(u"type").toString();
    if (type == u"audio")
        stream.type = PublisherStream::Type::audio;
    else if (type == u"video")
        stream.type = PublisherStream::Type::video;
    else if (type == u"data")
        stream.type = PublisherStream::Type::data;
    else
        return std::nullopt;
    const std::optional<QString> mid = textOf(object.value(u"mid"), 32);
    if (!mid) return std::nullopt;
    stream.mid = *mid;
    const QJsonValue disabled = object.value(u"disabled");
    // A null is not Undefined, so an explicit null is refused here, although textOf takes a null
    // as an empty text.
    if (!disabled.isUndefined() && !disabled.isBool()) return std::nullopt;
    stream.disabled = disabled.toBool(false);
    return stream;
}

// One bad stream refuses the publisher, and through roomEventOf and parseMessage the whole message
// it came in, so a caller never sees a shortened list.
std::optional<Publisher> publisherOf(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    Publisher publisher;
    const std::optional<QString> id = nameOf(object.value(u"id"));
    if (!id) return std::nullopt;
    publisher.id = *id;
    const std::optional<QString> display = textOf(object.value(u"display"), largestDisplay);
    if (!display) return std::nullopt;
    publisher.display = *display;
    const QJsonValue streams = object.value(u"streams");
    // A publisher without a "streams" list is valid and keeps an empty vector; a list that is
    // present has to be an array of at most mostStreams entries.
    if (streams.isUndefined()) return publisher;
    if (!streams.isArray() || streams.toArray().size() > mostStreams) return std::nullopt;
    for (const QJsonValue& item : streams.toArray()) {
        const std::optional<PublisherStream> stream = streamOf(item);
        if (!stream) return std::nullopt;
        publisher.streams.push_back(*stream);
    }
    return publisher;
}

// Reads the plugin's own data, which parseMessage takes from "plugindata". A refusal by the room
// is still a successful read: it comes back as an event with errorCode set, so callers have to
// look at that before using the other fields.
std::optional<RoomEvent> roomEventOf(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject data = value.toObject();
    RoomEvent event;
    const QString kind = data.value(u"videoroom").toString();
    if (kind == u"joined")
        event.kind = RoomEvent::Kind::joined;
    else if (kind == u"attached")
        event.kind = RoomEvent::Kind::attached;
    else if (kind == u"updated")
        event.kind = RoomEvent::Kind::updated;
    else if (kind == u"event")
        event.kind = RoomEvent::Kind::event;
    else if (kind == u"destroyed")
        event.kind = RoomEvent::Kind::destroyed;
    else if (kind == u"created")
        event.kind = RoomEvent::Kind::created;
    else if (kind == u"success")
        event.kind = RoomEvent::Kind::success;
    else
        return std::nullopt;

    // Presence is tested first because nameOf refuses a missing value, and an event may come
    // without a room. A room that is present but malformed still refuses the event.
    if (data.contains(u"room")) {
        const std::optional<QString> room = nameOf(data.value(u"room"));
        if (!room) return std::nullopt;
        event.room = *room;
    }
    // The id is required and read for a joined event alone; for the other kinds event.id stays
    // empty even when the data holds an "id".
    if (event.kind == RoomEvent::Kind::joined) {
        const std::optional<QString> id = nameOf(data.value(u"id"));
        if (!id) return std::nullopt;
        event.id = *id;
    }
    const QJsonValue publishers = data.value(u"publishers");
    if (!publishers.isUndefined()) {
        if (!publishers.isArray() || publishers.toArray().size() > mostPublishers) return std::nullopt;
        for (const QJsonValue& item : publishers.toArray()) {
            const std::optional<Publisher> publisher = publisherOf(item);
            if (!publisher) return std::nullopt;
            event.publishers.push_back(*publisher);
        }
    }
    // The server says "ok" for this handle's own leave; another participant put out is named
    // under "kicked" and has left like one that went.
    for (const auto& [key, target] :
         {std::pair{u"leaving", &event.leaving}, std::pair{u"unpublished", &event.unpublished},
          std::pair{u"kicked", &event.leaving}}) {
        const QJsonValue gone = data.value(QStringView(key));
        // The "ok" test must come before nameOf, since "ok" is itself a valid name and would be
        // stored as a participant's id. A number gives an empty text here, goes on to nameOf and
        // refuses the event.
        if (gone.isUndefined() || gone.toString() == u"ok") continue;
        const std::optional<QString> id = nameOf(gone);
        if (!id) return std::nullopt;
        *target = *id;
    }
    // Concerns this handle alone. With "leaving":"ok" and "reason":"kicked" the flag is true and
    // event.leaving stays unset; with "kicked":"ab12" the flag stays false and event.leaving
    // becomes "ab12".
    event.kicked = data.value(u"leaving").toString() == u"ok" && data.value(u"reason").toString() == u"kicked";
    event.configured = data.value(u"configured").toString() == u"ok";
    // The error text is read only beside a code, so event.errorCode, not event.error, tells
    // whether the room refused. A missing text is accepted as empty.
    if (data.contains(u"error_code")) {
        const std::optional<int> code = smallIntegerOf(data.value(u"error_code"));
        if (!code) return std::nullopt;
        event.errorCode = *code;
        const std::optional<QString> error = textOf(data.value(u"error"), 1024);
        if (!error) return std::nullopt;
        event.error = *error;
    }
    return event;
}

// The type and the text are both required. A failure here refuses the message that carried the
// description, not just the description.
std::optional<Description> descriptionOf(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    Description description;
    const QString type = object.value(u"type").toString();
    if (type == u"offer")
        description.type = Description::Type::offer;
    else if (type == u"answer")
        description.type = Description::Type::answer;
    else
        return std::nullopt;
    const QJsonValue sdp = object.value(u"sdp");
    if (!sdp.isString()) return std::nullopt;
    const QString text = sdp.toString();
    // Size is checked first, so the character scan runs on a bounded text. What passes is ASCII,
    // where characters and UTF-8 bytes count the same.
    if (text.size() > largestDescription || !text.startsWith(u"v=0") || !isPrintable(text, true)) return std::nullopt;
    description.sdp = text;
    return description;
}

// An empty candidate text stands for the end of the candidates, in what this returns and in what
// trickle takes.
std::optional<Candidate> candidateOf(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    // This comes before the other checks because an end marker carries no index or candidate text,
    // and those checks would refuse it. A "completed" that is not a boolean counts as false and
    // falls through to them.
    if (object.value(u"completed").toBool(false)) return Candidate{};
    Candidate candidate;
    const std::optional<QString> mid = textOf(object.value(u"sdpMid"), 32);
    const std::optional<int> index = smallIntegerOf(object.value(u"sdpMLineIndex"));
    const QJsonValue text = object.value(u"candidate");
    // The index is required and must lie from 0 to 15, as mostStreams is 16; the mid may be
    // missing and is then empty. The "candidate:" prefix also keeps an empty text from passing
    // here and being taken for the end marker.
    if (!mid || !index || *index < 0 || *index >= mostStreams || !text.isString() ||
        text.toString().size() > largestCandidate || !text.toString().startsWith(u"candidate:") ||
        !isPrintable(text.toString(), false))
        return std::nullopt;
    candidate.mid = *mid;
    candidate.mlineIndex = *index;
    candidate.candidate = text.toString();
    return candidate;
}

// Compact output has no line breaks or padding, and QJsonDocument writes it as UTF-8.
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Builds the envelope the requests share. Messages aimed at a handle add "handle_id" to the result
// themselves.
QJsonObject request(const char* kind, std::uint64_t session, const QString& transaction)
{
    QJsonObject object{{QStringLiteral("janus"), QString::fromLatin1(kind)},
                       {QStringLiteral("transaction"), transaction}};
    // Session 0 leaves the member out, which createSession relies on since no session exists yet.
    // The cast is needed because QJsonValue has no constructor for an unsigned 64-bit number; it
    // loses nothing for ids read by idOf, which are at most 9007199254740991.
    if (session != 0) object.insert(QStringLiteral("session_id"), static_cast<double>(session));
    return object;
}

// Wraps a request to the room plugin. The body goes to the plugin, while the description travels
// beside it as "jsep"; the pointer is only read during the call, and null leaves "jsep" out.
QByteArray pluginMessage(std::uint64_t session, std::uint64_t handle, const QString& transaction,
                         const QJsonObject& body, const Description* description = nullptr)
{
    QJsonObject object = request("message", session, transaction);
    object.insert(QStringLiteral("handle_id"), static_cast<double>(handle));
    object.insert(QStringLiteral("body"), body);
    if (description) {
        object.insert(QStringLiteral("jsep"),
                      QJsonObject{{QStringLiteral("type"), description->type == Description::Type::offer
                                                               ? QStringLiteral("offer")
                                                               : QStringLiteral("answer")},
                                  {QStringLiteral("sdp"), description->sdp},
                                  // Sealed frames: the server forwards them without reading a payload.
                                  {QStringLiteral("e2ee"), true}});
    }
    return compact(object);
}

} // namespace

// The order is envelope first, then the parts that may come with it, then the fields tied to one
// kind. "plugindata" and "jsep" are read whatever the kind is, so a caller should test the
// optionals instead of inferring them from the kind.
std::optional<Message> parseMessage(QByteArrayView frame)
{
    // The size is tested before the frame is copied and parsed, which bounds the work one frame
    // can cause.
    if (frame.isEmpty() || frame.size() > largestMessage) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(frame.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();

    Message message;
    const QString kind = object.value(u"janus").toString();
    static const std::pair<const char16_t*, Message::Kind> kinds[] = {
        {u"ack", Message::Kind::ack},           {u"success", Message::Kind::success},
        {u"error", Message::Kind::error},       {u"event", Message::Kind::event},
        {u"webrtcup", Message::Kind::webrtcup}, {u"media", Message::Kind::media},
        {u"hangup", Message::Kind::hangup},     {u"slowlink", Message::Kind::slowlink},
        {u"detached", Message::Kind::detached}, {u"timeout", Message::Kind::timeout},
        {u"trickle", Message::Kind::trickle},
    };
    bool known = false;
    for (const auto& [name, value] : kinds) {
        // The names in the table differ, so at most one entry matches and running on after a match
        // changes nothing. A new kind needs an entry here as well as in the enum, or its messages
        // read as nothing.
        if (kind == QStringView(name)) {
            message.kind = value;
            known = true;
        }
    }
    if (!known) return std::nullopt;

    // Janus echoes a request's transaction in its answers, so transactions this client makes must
    // stay within 64 characters, or the answers to them read as nothing.
    const std::optional<QString> transaction = textOf(object.value(u"transaction"), 64);
    if (!transaction) return std::nullopt;
    message.transaction = *transaction;
    for (const auto& [key, target] :
         {std::pair{u"session_id", &message.session}, std::pair{u"sender", &message.sender}}) {
        const QJsonValue value = object.value(QStringView(key));
        // A missing id leaves the field at 0, which idOf never returns, so 0 reliably means "not
        // given".
        if (value.isUndefined()) continue;
        const std::optional<std::uint64_t> id = idOf(value);
        if (!id) return std::nullopt;
        *target = *id;
    }

    const QJsonValue data = object.value(u"data");
    // Data without an "id" is ignored rather than refused. The id is a session's or a handle's
    // depending on which request it answers, so the caller has to match the transaction, as
    // JanusScreenPublisher::take does with its attach.
    if (data.isObject() && data.toObject().contains(u"id")) {
        message.dataId = idOf(data.toObject().value(u"id"));
        if (!message.dataId) return std::nullopt;
    }
    if (message.kind == Message::Kind::error) {
        // A missing "error" object becomes an empty one, whose code then fails to read and refuses
        // the message. These are the gateway's own errors; a refusal by the room plugin arrives in
        // message.room->errorCode under another kind.
        const QJsonObject failure = object.value(u"error").toObject();
        message.errorCode = smallIntegerOf(failure.value(u"code"));
        const std::optional<QString> reason = textOf(failure.value(u"reason"), 1024);
        if (!message.errorCode || !reason) return std::nullopt;
        message.error = *reason;
    }
    const QJsonValue plugin = object.value(u"plugindata");
    if (!plugin.isUndefined()) {
        if (!plugin.isObject()) return std::nullopt;
        // A "plugindata" without readable "data" refuses the whole message, so an engaged room
        // always holds a fully checked event.
        message.room = roomEventOf(plugin.toObject().value(u"data"));
        if (!message.room) return std::nullopt;
    }
    const QJsonValue jsep = object.value(u"jsep");
    if (!jsep.isUndefined()) {
        message.description = descriptionOf(jsep);
        if (!message.description) return std::nullopt;
    }
    if (message.kind == Message::Kind::trickle) {
        // A trickle message without a readable candidate has nothing to deliver and is refused;
        // the end marker does count as readable.
        message.candidate = candidateOf(object.value(u"candidate"));
        if (!message.candidate) return std::nullopt;
    }
    if (message.kind == Message::Kind::hangup) {
        const std::optional<QString> reason = textOf(object.value(u"reason"), 1024);
        if (!reason) return std::nullopt;
        message.reason = *reason;
    }
    if (message.kind == Message::Kind::slowlink) {
        const QJsonValue uplink = object.value(u"uplink");
        const QJsonValue lost = object.value(u"lost");
        if (!uplink.isUndefined() && !uplink.isBool()) return std::nullopt;
        // A missing "uplink" reads as false, the receiving side, and a missing "lost" leaves the
        // count at 0.
        message.uplink = uplink.toBool();
        if (!lost.isUndefined()) {
            const std::optional<int> count = smallIntegerOf(lost);
            if (!count || *count < 0) return std::nullopt;
            message.lost = *count;
        }
    }
    return message;
}

// Needs no session. The success answer carries the new session's id in dataId, which the later
// requests take as their session.
QByteArray createSession(const QString& transaction)
{
    return compact(request("create", 0, transaction));
}

// Janus times out a session it hears nothing from, so this has to be sent regularly while a
// connection is otherwise quiet.
QByteArray keepAlive(std::uint64_t session, const QString& transaction)
{
    return compact(request("keepalive", session, transaction));
}

QByteArray claimSession(std::uint64_t session, const QString& transaction)
{
    return compact(request("claim", session, transaction));
}

// The success answer brings the new handle's id in dataId, and the join, publish and trickle
// requests need that handle. Each attach makes a separate handle, which is how a shared screen can
// publish beside the other media of the same session.
QByteArray attachRoomPlugin(std::uint64_t session, const QString& transaction)
{
    QJsonObject object = request("attach", session, transaction);
    object.insert(QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom"));
    return compact(object);
}

QByteArray destroySession(std::uint64_t session, const QString& transaction)
{
    return compact(request("destroy", session, transaction));
}

// The display is sent as given, but publisherOf refuses one above largestDisplay, and with it the
// whole message listing that publisher. Callers must keep it within 512 characters, including the
// mark that JanusScreenPublisher::displayOf appends.
QByteArray joinAsPublisher(std::uint64_t session, std::uint64_t handle, const QString& transaction, const QString& room,
                           const QString& pin, const QString& display, const QString& token)
{
    QJsonObject body{{QStringLiteral("request"), QStringLiteral("join")},
                     {QStringLiteral("ptype"), QStringLiteral("publisher")},
                     {QStringLiteral("room"), room},
                     {QStringLiteral("display"), display}};
    // Empty means "not given" for the pin and the token, so the member is left out instead of
    // being sent as an empty text.
    if (!pin.isEmpty()) body.insert(QStringLiteral("pin"), pin);
    if (!token.isEmpty()) body.insert(QStringLiteral("token"), token);
    return pluginMessage(session, handle, transaction, body);
}

// Comes after the join has been answered. pluginMessage writes the type held in the description,
// so the caller must pass one marked as an offer; the server's answer comes back in
// Message::description.
QByteArray publish(std::uint64_t session, std::uint64_t handle, const QString& transaction, const Description& offer)
{
    const QJsonObject body{{QStringLiteral("request"), QStringLiteral("publish")}};
    return pluginMessage(session, handle, transaction, body, &offer);
}

// Switches one stream of an existing publication on or off by its mid, without a new description,
// so no offer and answer round follows from this request.
QByteArray configureSending(std::uint64_t session, std::uint64_t handle, const QString& transaction, const QString& mid,
                            bool send)
{
    const QJsonObject body{{QStringLiteral("request"), QStringLiteral("configure")},
                           {QStringLiteral("streams"),
                            QJsonArray{QJsonObject{{QStringLiteral("mid"), mid}, {QStringLiteral("send"), send}}}}};
    return pluginMessage(session, handle, transaction, body);
}

// The feed is a publisher's id, as found in Publisher::id. Naming no mid asks for all of that
// publisher's streams. The server replies with an attached event and an offer, which
// startSubscription answers.
QByteArray joinAsSubscriber(std::uint64_t session, std::uint64_t handle, const QString& transaction,
                            const QString& room, const QString& pin, const QString& feed, const QString& token)
{
    QJsonObject body{{QStringLiteral("request"), QStringLiteral("join")},
                     {QStringLiteral("ptype"), QStringLiteral("subscriber")},
                     {QStringLiteral("room"), room},
                     {QStringLiteral("streams"), QJsonArray{QJsonObject{{QStringLiteral("feed"), feed}}}}};
    if (!pin.isEmpty()) body.insert(QStringLiteral("pin"), pin);
    if (!token.isEmpty()) body.insert(QStringLiteral("token"), token);
    return pluginMessage(session, handle, transaction, body);
}

// Completes the subscription begun by joinAsSubscriber, so the description must be marked as an
// answer to the offer received on this same handle.
QByteArray startSubscription(std::uint64_t session, std::uint64_t handle, const QString& transaction,
                             const Description& answer)
{
    const QJsonObject body{{QStringLiteral("request"), QStringLiteral("start")}};
    return pluginMessage(session, handle, transaction, body, &answer);
}

// A candidate goes to the gateway itself and not to the room plugin, so the handle is added here
// and there is no "body".
QByteArray trickle(std::uint64_t session, std::uint64_t handle, const QString& transaction, const Candidate& candidate)
{
    QJsonObject object = request("trickle", session, transaction);
    object.insert(QStringLiteral("handle_id"), static_cast<double>(handle));
    // For an empty candidate the mid and index are not sent: {"0", 0, ""} goes out as just
    // {"completed": true}, the form candidateOf reads back as an empty Candidate.
    if (candidate.candidate.isEmpty()) {
        object.insert(QStringLiteral("candidate"), QJsonObject{{QStringLiteral("completed"), true}});
    } else {
        object.insert(QStringLiteral("candidate"), QJsonObject{{QStringLiteral("sdpMid"), candidate.mid},
                                                               {QStringLiteral("sdpMLineIndex"), candidate.mlineIndex},
                                                               {QStringLiteral("candidate"), candidate.candidate}});
    }
    return compact(object);
}

// Ends the participation but keeps the handle, which detachHandle releases. The server's
// confirming "leaving":"ok" is not stored as a participant's id by roomEventOf.
QByteArray leaveRoom(std::uint64_t session, std::uint64_t handle, const QString& transaction)
{
    return pluginMessage(session, handle, transaction,
                         QJsonObject{{QStringLiteral("request"), QStringLiteral("leave")}});
}

// The handle's id is of no use after this, so a leave has to be sent before it, the order
// JanusScreenPublisher's destructor follows.
QByteArray detachHandle(std::uint64_t session, std::uint64_t handle, const QString& transaction)
{
    QJsonObject object = request("detach", session, transaction);
    object.insert(QStringLiteral("handle_id"), static_cast<double>(handle));
    return compact(object);
}

QByteArray createRoom(std::uint64_t session, std::uint64_t handle, const QString& transaction, const QString& room,
                      const QString& pin, const QString& adminKey)
{
    // The limit of 16 counts publishers, not people: a shared screen joins as a publisher of its
    // own and takes a place. It stays below mostPublishers, so a full room's list can still be
    // read. "require_e2ee" goes together with the "e2ee" flag pluginMessage puts in each
    // description; without that flag such a room would refuse the publication.
    QJsonObject body{{QStringLiteral("request"), QStringLiteral("create")},
                     {QStringLiteral("room"), room},
                     {QStringLiteral("publishers"), 16},
                     {QStringLiteral("audiocodec"), QStringLiteral("opus")},
                     {QStringLiteral("videocodec"), QStringLiteral("vp8")},
                     {QStringLiteral("require_e2ee"), true}};
    if (!pin.isEmpty()) body.insert(QStringLiteral("pin"), pin);
    if (!adminKey.isEmpty()) body.insert(QStringLiteral("admin_key"), adminKey);
    return pluginMessage(session, handle, transaction, body);
}

// A token that breaks a rule gives nothing at all, so a caller never holds an access with a
// required part missing.
std::optional<RoomAccess> parseRoomAccess(const QString& token)
{
    if (token.isEmpty() || token.size() > 8192) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(token.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    // The room passes the same nameOf check as rooms in server events, so a name accepted here can
    // also be read back from them.
    const std::optional<QString> room = nameOf(object.value(u"room"));
    const std::optional<QString> session = textOf(object.value(u"token"), 2048);
    const std::optional<QString> roomToken = textOf(object.value(u"roomToken"), 2048);
    const std::optional<QString> pin = textOf(object.value(u"pin"), 256);
    const std::optional<QString> role = textOf(object.value(u"role"), 64);
    // Both tokens must be present and not empty, while a missing pin or role is accepted as empty;
    // joinAsPublisher and joinAsSubscriber then leave an empty pin out.
    if (!room || !session || session->isEmpty() || !roomToken || roomToken->isEmpty() || !pin || !role)
        return std::nullopt;
    // The values follow the field order of RoomAccess, and since all five are texts, a swapped
    // pair would still compile. The JSON member "token" ends up in sessionToken:
    // {"token":"s1","room":"ab","roomToken":"r1"} gives room "ab", empty pin and role,
    // sessionToken "s1" and roomToken "r1".
    return RoomAccess{*room, *pin, *role, *session, *roomToken};
}

} // namespace zelvo::janus
