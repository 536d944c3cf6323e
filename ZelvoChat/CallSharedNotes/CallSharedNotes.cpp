/*
 * Joins the call's room to the notes editor's page and carries document packets, greetings and
 * save permissions between them. Packets from the room pass checks, then reach the page directly
 * or wait in a backlog until it has been configured; packets from the page pass similar checks,
 * then leave through one ordered send queue that retries its head. attach() starts the exchange,
 * and reset() ends it by renewing generation_, the value coroutines copy at their start and
 * compare after waiting, so that work begun for one document does not touch the next. Saving goes
 * through an administrator: a participant's request, its answer, and a grant for everyone that is
 * announced again as links open.
 */
#include "ZelvoChat/CallSharedNotes/CallSharedNotes.h"

#include <QFile>
#include <QJsonDocument>

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/CallSharedNotes/WebNotesPage.h"

namespace zelvo {

using parlume::CallNotesExportControl;
using parlume::CancellationSource;
using parlume::CancellationToken;
using parlume::CancelledError;
using parlume::detach;
using parlume::guarded;
using Kind = CallNotesExportControl::Kind;

namespace {

// This text and the next two are put in error_; the rest, from the export failure down, are put in
// saveStatus_, so a save that fails does not replace an editor error.
const QString editorMissingText = QStringLiteral("L’éditeur de notes n’est pas disponible dans cette version.");
const QString editorFailedText = QStringLiteral("L’éditeur de notes n’a pas pu démarrer.");
const QString openFailedText = QStringLiteral("Impossible d’ouvrir les notes partagées.");
const QString exportFailedText = QStringLiteral("Impossible de préparer l’enregistrement.");
const QString exportTooLargeText =
    QStringLiteral("Impossible de préparer ce document. Réessaie avec des notes plus courtes.");
const QString askedText = QStringLiteral("Autorisation demandée à l’administrateur…");
const QString noAdministratorText =
    QStringLiteral("L’administrateur doit être présent pour autoriser l’enregistrement.");
const QString noAnswerText = QStringLiteral("Pas de réponse de l’administrateur. Tu peux réessayer.");
const QString requestFailedText = QStringLiteral("La demande n’a pas pu être envoyée. Réessaie.");
const QString allowedText = QStringLiteral("Enregistrement autorisé pour cet appel.");
const QString allowedForEveryoneText = QStringLiteral("Enregistrement autorisé pour tous pendant cet appel.");
const QString refusedText = QStringLiteral("L’administrateur a refusé l’enregistrement.");
const QString grantFailedText = QStringLiteral("Impossible d’autoriser l’enregistrement. Réessaie.");
const QString openFirstText = QStringLiteral("Ouvre les notes avant de les enregistrer.");

QString freshClient()
{
    // The form matters because this string is compared as text with the from and target of
    // packets: no braces, lower case.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// The page shipped with the application, in the web view of the notes' editor; none when this
// copy was built without it.
std::unique_ptr<NotesPage> shippedPage(std::function<void(const QJsonValue&)> onMessage)
{
    // The leading colon turns the URL's path into a Qt resource path, so the test looks inside the
    // application and not on disk. The null result is what makes loadEditor report a missing
    // editor.
    if (!QFile::exists(QLatin1Char(':') + WebNotesPage::pageUrl().path())) return nullptr;
    return std::make_unique<WebNotesPage>(std::move(onMessage));
}

} // namespace

// Both cancellation sources exist from the start because reset, greet and resetSendQueue cancel
// them without a null check; saveTimeout_ starts empty and is checked instead.
CallSharedNotes::CallSharedNotes(parlume::ContinuousClock& clock, QObject* parent)
    : QObject(parent), clock_(clock), pageFactory_(shippedPage), client_(freshClient()),
      sendCancel_(std::make_unique<CancellationSource>()), greetCancel_(std::make_unique<CancellationSource>()),
      generation_(QUuid::createUuid()), sendRevision_(QUuid::createUuid())
{}

CallSharedNotes::~CallSharedNotes()
{
    // Cancelled first, so that coroutines holding a token of this lifetime are told to stop before
    // the room's signals and the page go away.
    lifetime_.cancel();
    disconnectRoom();
    page_.reset();
}

void CallSharedNotes::setServices(CallServices services)
{
    services_ = std::move(services);
}

bool CallSharedNotes::roomEncrypts(const NotesRoom& room) const
{
    // The one test of encryption, asked when attaching, before loading the page and before every
    // publication, so a room that does not encrypt gets neither an editor nor data.
    return room.encryptsData();
}

void CallSharedNotes::disconnectRoom()
{
    for (const QMetaObject::Connection& connection : roomConnections_)
        QObject::disconnect(connection);
    roomConnections_.clear();
}

// ----- Attachment -----------------------------------------------------------------------------

void CallSharedNotes::attach(std::shared_ptr<NotesRoom> room, bool exportAllowed)
{
    // A null room changes nothing: the earlier attachment stays until reset() is called or another
    // room is attached.
    if (!room) return;
    const std::optional<QString> name = room->name();
    // Both names must be known and equal. A room that has no name yet counts as another document
    // and goes through the full reset.
    const bool sameDocument = documentScope_ && name && *name == *documentScope_;
    if (sameDocument) {
        // A reconnection to the same document keeps the page, the client id, the backlog and the
        // permissions. Just the old room's signals and its unsent queue are dropped.
        disconnectRoom();
        resetSendQueue();
        // Another connection: the others are heard again through it.
        heard_.clear();
    } else {
        reset();
    }
    room_ = room;
    documentScope_ = name;
    connected_ = room->connected();
    available_ = roomEncrypts(*room);
    // The lambdas capture a plain pointer, used for comparison alone, so a connection does not
    // keep its own room alive. A signal from a room that has since been replaced fails the
    // comparison and is ignored.
    NotesRoom* source = room.get();
    roomConnections_.push_back(connect(source, &NotesRoom::dataReceived, this,
                                       [this, source](const QString& topic, const QByteArray& payload, bool endToEnd,
                                                      const std::optional<QString>& sender) {
                                           if (liveRoom().get() == source)
                                               receiveRoomData(topic, payload, endToEnd, sender);
                                       }));
    roomConnections_.push_back(connect(source, &NotesRoom::connectionChanged, this, [this, source](bool connected) {
        const std::shared_ptr<NotesRoom> current = liveRoom();
        if (current.get() == source) connectionStateChanged(connected, current);
    }));
    roomConnections_.push_back(
        connect(source, &NotesRoom::participantJoined, this, [this, source](const QStringList& identities) {
            // An identity that joins again must be forgotten first: left in heard_, it would count
            // as having answered and the greeting would stop without it.
            if (liveRoom().get() != source) return;
            for (const QString& identity : identities)
                heard_.erase(identity);
            announceGrantForEveryone();
            greet();
        }));
    if (exportAllowed) {
        // The permission came with the room, so no request is needed. On an administrator's side a
        // grant id is also made, since announceGrantForEveryone sends nothing without one; an id
        // already held is kept.
        maySave_ = true;
        saveStatus_ = allowedForEveryoneText;
        if (services_.localAdministrator && services_.localAdministrator() && !grantedForEveryone_)
            grantedForEveryone_ = QUuid::createUuid();
    }
    // Queued ahead of the hello, and both use the same queue, so they leave in this order.
    announceGrantForEveryone();
    greet();
    // A page kept across the change is already configured and will not send ready again, so it has
    // to be told of the new connection here.
    if (sameDocument && ready_ && page_) notifyPageConnected();
    Q_EMIT changed();
}

void CallSharedNotes::reset()
{
    // Renewed before anything is cleared: a coroutine that wakes later finds its copied generation
    // different and leaves the new state alone.
    generation_ = QUuid::createUuid();
    disconnectRoom();
    room_.reset();
    documentScope_.reset();
    // The source is cancelled and replaced, since a cancelled one would stop the next queue as
    // soon as it started. greetCancel_ needs no replacement here because greet() makes its own.
    sendCancel_->cancel();
    sendCancel_ = std::make_unique<CancellationSource>();
    sendTask_ = false;
    sending_.clear();
    sendingBytes_ = 0;
    greetCancel_->cancel();
    heard_.clear();
    backlog_.clear();
    flushing_ = false;
    surface_.reset();
    wantsNotes_ = false;
    encounteredContent_ = false;
    end_.clear();
    available_ = false;
    connected_ = false;
    ready_ = false;
    error_.reset();
    cancelSaveTimeout();
    maySave_ = false;
    waitingSave_.reset();
    grantedForEveryone_.reset();
    answeredRequests_.clear();
    saveRequests_.clear();
    saveStatus_.reset();
    exportDocument_.reset();
    authorizingSave_ = false;
    // A new document gets a new client id, so packets addressed to the old one, or written by a
    // page configured with it, no longer match.
    client_ = freshClient();
    // Stops the page: its messages and answers no longer reach the model.
    ++pageSerial_;
    page_.reset();
    Q_EMIT changed();
}

// ----- Hosts and surface ----------------------------------------------------------------------

std::optional<QUuid> CallSharedNotes::preferredHost() const
{
    // The first of the highest: max_element keeps the earliest of equal priorities.
    const auto best = std::max_element(hosts_.begin(), hosts_.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // No registered host gives no surface. The notes may then be wanted yet shown nowhere, until
    // registerHost finds them a place.
    if (best == hosts_.end()) return std::nullopt;
    return best->first;
}

// Registering a known host again changes its priority in place and keeps its rank among equals.
// With A at 1 and B at 2, preferredHost gives B; raising A to 2 gives A, as the earlier entry.
void CallSharedNotes::registerHost(const QUuid& host, int priority)
{
    const auto held = std::find_if(hosts_.begin(), hosts_.end(), [&](const auto& h) { return h.first == host; });
    if (held != hosts_.end())
        held->second = priority;
    else
        hosts_.emplace_back(host, priority);
    // Notes already on screen stay where they are, even when the newcomer has a higher priority;
    // just notes waiting for a host are placed.
    if (wantsNotes_ && !surface_) surface_ = preferredHost();
    Q_EMIT hostsChanged();
    Q_EMIT changed();
}

void CallSharedNotes::unregisterHost(const QUuid& host)
{
    const auto gone = std::remove_if(hosts_.begin(), hosts_.end(), [&](const auto& h) { return h.first == host; });
    if (gone == hosts_.end()) return;
    hosts_.erase(gone, hosts_.end());
    // Losing the host that shows the notes moves them to the best remaining one while they are
    // still wanted. Losing another host leaves the surface as it is.
    if (surface_ == host) surface_ = wantsNotes_ ? preferredHost() : std::nullopt;
    Q_EMIT hostsChanged();
    Q_EMIT changed();
}

void CallSharedNotes::toggle(const QUuid& host)
{
    // Toggling on the host that shows the notes closes them; on another registered host it moves
    // them there without a close in between.
    if (surface_ == host) {
        close();
        return;
    }
    const bool registered = std::any_of(hosts_.begin(), hosts_.end(), [&](const auto& h) { return h.first == host; });
    if (!available_ || !registered) return;
    loadEditor();
    wantsNotes_ = true;
    surface_ = host;
    Q_EMIT changed();
}

void CallSharedNotes::close()
{
    // Hides the notes but keeps the page, which goes on receiving packets, so opening them again
    // needs no new load.
    wantsNotes_ = false;
    surface_.reset();
    Q_EMIT changed();
}

// ----- The page -------------------------------------------------------------------------------

void CallSharedNotes::loadEditor()
{
    // Callers may ask freely: a loaded page is kept, and without a named, encrypting room nothing
    // is made and no error is set.
    if (page_) return;
    const std::shared_ptr<NotesRoom> room = liveRoom();
    if (!room) return;
    const std::optional<QString> name = room->name();
    if (!name || name->isEmpty() || !roomEncrypts(*room)) return;
    // Taken before the factory runs so the callback holds this page's own number. After reset()
    // raises pageSerial_, messages still on their way from the old page are ignored.
    const quint64 serial = ++pageSerial_;
    if (pageFactory_) {
        page_ = pageFactory_([this, serial](const QJsonValue& message) {
            // A page dismantled or replaced speaks no more.
            if (serial == pageSerial_ && page_) handlePageMessage(message);
        });
    }
    if (!page_) error_ = editorMissingText;
    Q_EMIT changed();
}

void CallSharedNotes::handlePageMessage(const QJsonValue& message)
{
    // Messages from the page are checked for shape before use: one that is not an object, has no
    // text type or has an unknown type is dropped silently.
    if (!message.isObject()) return;
    const QJsonObject body = message.toObject();
    const QJsonValue type = body.value(QLatin1String("type"));
    if (!type.isString()) return;
    const QString kind = type.toString();
    if (kind == QLatin1String("content")) {
        // Acts once for each document. Later content messages do not reopen notes that the user
        // has closed.
        if (encounteredContent_) return;
        encounteredContent_ = true;
        // Notes written by another participant open by themselves.
        if (!wantsNotes_) {
            wantsNotes_ = true;
            surface_ = preferredHost();
        }
        Q_EMIT changed();
    } else if (kind == QLatin1String("editor-error")) {
        error_ = editorFailedText;
        Q_EMIT changed();
    } else if (kind == QLatin1String("ready")) {
        // Each load of the page says so once. A page loaded again (its view made anew) starts empty
        // and is told its room again; its hello brings the others' document back.
        ready_ = false;
        // ready_ has just been cleared because configurePage returns at once when it is set. Until
        // it is set again, incoming packets collect in the backlog.
        detach(configurePage());
    } else if (kind == QLatin1String("packet")) {
        const QJsonValue value = body.value(QLatin1String("packet"));
        if (!value.isObject()) return;
        // The packet is written out again as compact JSON and put through the same validation as
        // one from the network; these bytes are what gets queued.
        const QByteArray bytes = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        const std::optional<Packet> packet = notespackets::validated(bytes);
        if (!packet) return;
        const std::shared_ptr<NotesRoom> room = liveRoom();
        if (!room) return;
        const std::optional<QString> name = room->name();
        // The page may speak for this room and this client alone. The identity check below
        // completes it, since receivers drop a packet whose sender differs from the one the
        // transport names.
        if (!name || packet->scope != *name || packet->from != client_) return;
        const std::optional<QString> local = room->localIdentity();
        if (!local || *local != packet->sender) return;
        enqueueForSending(bytes);
        // The whole document answers a hello or follows a return. The grant goes behind it: the
        // announcement as they arrived left before their link carried, and was lost on the way.
        if (packet->kind == QLatin1String("state") && packet->part == packet->count - 1) announceGrantForEveryone();
    }
}

QCoro::Task<void> CallSharedNotes::configurePage()
{
    if (ready_ || !page_) co_return;
    const std::shared_ptr<NotesRoom> room = liveRoom();
    if (!room) co_return;
    const std::optional<QString> scope = room->name();
    const std::optional<QString> sender = room->localIdentity();
    if (!scope || !sender) co_return;
    // Copied before the wait. The generation tells whether the document changed meanwhile, the
    // serial whether the page did.
    const QUuid generation = generation_;
    const quint64 serial = pageSerial_;
    const QJsonObject config{
        {QStringLiteral("scope"), *scope}, {QStringLiteral("client"), client_}, {QStringLiteral("sender"), *sender}};
    try {
        co_await guarded(lifetime_.token(), page_->configure(config));
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        if (generation == generation_) {
            error_ = openFailedText;
            Q_EMIT changed();
        }
        co_return;
    }
    // The wait may have outlived the page, or a second ready message may have led another call to
    // finish first; in both cases the backlog is not this call's to drain.
    if (generation != generation_ || serial != pageSerial_ || !page_ || ready_) co_return;
    ready_ = true;
    // Packets that arrive while the backlog drains join its end, so none overtakes an older one.
    flushing_ = true;
    while (!backlog_.empty()) {
        // Moved out and erased before the wait, because handleRemotePacket may append to backlog_
        // meanwhile and a reference into the vector could then dangle.
        auto [packet, from] = std::move(backlog_.front());
        backlog_.erase(backlog_.begin());
        co_await deliverToPage(std::move(packet), std::move(from));
        // Leaves flushing_ alone: reset() has already cleared it, and by now it may belong to the
        // next document's drain.
        if (generation != generation_) co_return;
    }
    flushing_ = false;
    // Told after the backlog, so the page has the waiting packets before it hears about the
    // connection.
    notifyPageConnected();
    Q_EMIT changed();
}

QCoro::Task<void> CallSharedNotes::deliverToPage(Packet packet, QString sender)
{
    // The page may have gone since the caller looked, for instance between two packets of the
    // backlog.
    if (!page_) co_return;
    try {
        co_await guarded(lifetime_.token(), page_->receive(packet.toJson(), std::move(sender)));
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        // Lost for this page; the page catches up from the others' state.
    }
}

void CallSharedNotes::notifyPageConnected()
{
    if (!page_) return;
    // The lambda captures nothing and receives its values as parameters: a coroutine copies its
    // parameters into its frame, while captures would die with the temporary lambda at the first
    // suspension.
    detach([](CallSharedNotes* self, CancellationToken token) -> QCoro::Task<void> {
        try {
            co_await guarded(token, self->page_->connected(self->connected_));
        } catch (const CancelledError&) {
            throw;
        } catch (...) {
            // The page tells its own failure (it shows the notes unconnected); nothing to undo here.
            qCInfo(lcCalls) << "The notes' page did not take the connection:"
                            << failureSummary(std::current_exception());
        }
    }(this, lifetime_.token()));
}

QCoro::Task<void> CallSharedNotes::exportForSave()
{
    if (!page_) co_return;
    // A result that arrives after the document changed is discarded without a status, as its notes
    // belong to the earlier room.
    const QUuid generation = generation_;
    QJsonValue result;
    try {
        result = co_await guarded(lifetime_.token(), page_->exportDocument());
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        if (generation == generation_) {
            saveStatus_ = exportFailedText;
            Q_EMIT changed();
        }
        co_return;
    }
    if (generation != generation_) co_return;
    // toObject() on something other than an object gives an empty one, so html is then not a
    // string and the check below catches it.
    const QJsonValue html = result.toObject().value(QLatin1String("html"));
    // The limit applies to UTF-8 bytes, not characters: an accented é counts as two.
    const QByteArray bytes = html.isString() ? html.toString().toUtf8() : QByteArray();
    if (!result.isObject() || !html.isString() || bytes.size() > largestExport)
        saveStatus_ = exportTooLargeText;
    else {
        // Each export gets its own id, so two exports with the same bytes can still be told apart.
        exportDocument_ = Export{QUuid::createUuid(), bytes};
        // The file is chosen on the host that shows the notes: closed, they open on the preferred one.
        if (!surface_) {
            wantsNotes_ = true;
            surface_ = preferredHost();
        }
    }
    Q_EMIT changed();
}

void CallSharedNotes::reportSaveStatus(const QString& text)
{
    saveStatus_ = text;
    Q_EMIT changed();
}

// Unlike exportForSave, reports failure by throwing and leaves saveStatus_ untouched, so the
// caller must handle it. It needs a local administrator and a configured page.
QCoro::Task<CallSharedNotes::EndExport> CallSharedNotes::exportForEnd()
{
    using parlume::MessagingError;
    const bool administrator = services_.localAdministrator && services_.localAdministrator();
    if (!administrator || !ready_ || !page_) throw MessagingError(MessagingError::Case::invalidConfiguration);
    const QUuid generation = generation_;
    const QJsonValue result = co_await guarded(lifetime_.token(), page_->exportDocument());
    // A change of document during the export is treated as a cancellation, not as a failed file.
    if (generation != generation_) throw CancelledError();
    const QJsonObject object = result.toObject();
    const QJsonValue text = object.value(QLatin1String("text"));
    const QJsonValue html = object.value(QLatin1String("html"));
    if (!result.isObject() || !text.isString() || !html.isString())
        throw MessagingError(MessagingError::Case::invalidFile);
    const QByteArray bytes = html.toString().toUtf8();
    // Notes whose text is just spaces are refused here even if their HTML is not empty;
    // exportForSave has no such check.
    if (bytes.size() > largestExport || text.toString().trimmed().isEmpty())
        throw MessagingError(MessagingError::Case::invalidFile);
    co_return EndExport{text.toString(), bytes};
}

// ----- Packets --------------------------------------------------------------------------------

void CallSharedNotes::receiveRoomData(const QString& topic, const QByteArray& payload, bool endToEnd,
                                      const std::optional<QString>& sender)
{
    // Never in the clear, and always from a participant the transport names.
    if (!endToEnd || !sender) return;
    const std::shared_ptr<NotesRoom> room = liveRoom();
    if (!room) return;
    if (topic == QLatin1String(CallNotesExportControl::topic)) {
        // The size is checked before decoding, so an oversized control message is dropped without
        // being parsed.
        if (payload.size() > notespackets::largestExportControl) return;
        std::optional<CallNotesExportControl> control;
        try {
            control = parlume::decodeJson<CallNotesExportControl>(payload);
        } catch (...) {
            return;
        }
        handleExportControl(*control, *sender);
    } else if (topic == QLatin1String(notespackets::topic)) {
        std::optional<Packet> packet = notespackets::validated(payload);
        if (!packet) return;
        // The room is passed along so that handleRemotePacket can compare it with the live one
        // before it touches any state.
        detach(handleRemotePacket(std::move(*packet), *sender, room));
    }
}

QCoro::Task<void> CallSharedNotes::handleRemotePacket(Packet packet, QString sender, std::shared_ptr<NotesRoom> room)
{
    if (liveRoom() != room) co_return;
    const std::optional<QString> name = room->name();
    // Three kinds are dropped here: another document's packets, our own coming back, and, on the
    // next line, those addressed to another client.
    if (!name || packet.scope != *name || packet.from == client_) co_return;
    if (packet.target && *packet.target != client_) co_return;
    // Who sent it is the transport's word, never the packet's.
    if (sender != packet.sender) co_return;
    const bool hello = packet.kind == QLatin1String("hello");
    // An answer to our hello, or their whole document: nothing of theirs is missing here since.
    if (packet.target || packet.kind == QLatin1String("state")) {
        heard_.insert(sender);
        // Everyone answered: the greeting's pause ends now rather than at its deadline.
        if (!someoneUnheard()) greetCancel_->cancel();
    }
    // A hello for us alone answers ours and asks nothing. Without a page there is no document to
    // answer with: the answer says we hear them, and loads no page on either side.
    if (hello && (packet.target || !page_)) {
        if (!packet.target) {
            // Addressed to the asking client's id, not to everyone. On its side the target is set,
            // so it marks us as heard and sends nothing back, which keeps two sides from answering
            // each other without end.
            sendHello(packet.from);
            // Their greeting lasts until an answer reaches them: so does the grant queued behind it.
            announceGrantForEveryone();
        }
        co_return;
    }
    // Another participant's document loads the page here, shown or not.
    loadEditor();
    if (ready_ && !flushing_) {
        // Copied first: the packet is moved in the same call, and the order in which arguments are
        // set up is not fixed, so packet.sender might already be empty.
        const QString from = packet.sender;
        co_await deliverToPage(std::move(packet), from);
        co_return;
    }
    // Kept in order of arrival until the page is ready. Once the backlog is full, further packets
    // are dropped and the earlier ones stay.
    if (backlog_.size() < largestBacklog) backlog_.emplace_back(packet, packet.sender);
}

void CallSharedNotes::connectionStateChanged(bool connected, const std::shared_ptr<NotesRoom>& room)
{
    if (liveRoom() != room) return;
    connected_ = connected;
    if (connected_) {
        // What was queued on the earlier link is thrown away, and a fresh hello asks the others
        // for their documents. On a disconnection nothing is cleared here; the greeting stops by
        // itself when it sees connected_ false.
        resetSendQueue();
        heard_.clear();
        announceGrantForEveryone();
        greet();
    }
    if (ready_ && page_) notifyPageConnected();
    Q_EMIT changed();
}

// Without a target the hello is for every participant and asks for an answer; with one, it is the
// answer. Nothing is sent until the room has both a name and a local identity.
void CallSharedNotes::sendHello(const std::optional<QString>& target)
{
    const std::shared_ptr<NotesRoom> room = liveRoom();
    if (!available_ || !room) return;
    const std::optional<QString> name = room->name();
    const std::optional<QString> local = room->localIdentity();
    if (!name || !local) return;
    Packet hello;
    hello.scope = *name;
    hello.from = client_;
    hello.sender = *local;
    hello.kind = QStringLiteral("hello");
    hello.target = target;
    hello.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    enqueueForSending(hello.encoded());
}

// What a participant publishes before the media server carries it to another is lost on the way,
// and neither side sees when the other's link opens. So each says hello until every other
// participant answered: a page that hears a hello answers with its whole document, a side without
// a page with a hello for the one who asked (an answer asks nothing back). An answer arrives only
// once both links carry, so the document it holds, and the one sent for our own hello, are whole.
// The pauses on the clock grow as the send queue's.
void CallSharedNotes::greet()
{
    // Ends the earlier greeting first, so repeated joins and reconnections do not leave several
    // loops running side by side.
    greetCancel_->cancel();
    greetCancel_ = std::make_unique<CancellationSource>();
    detach(greetUntilHeard(generation_, CancellationToken::combined(lifetime_.token(), greetCancel_->token())));
}

QCoro::Task<void> CallSharedNotes::greetUntilHeard(QUuid generation, CancellationToken token)
{
    // The pause doubles after each hello up to longestRetryDelay: from a first pause d it runs d,
    // 2d, 4d and so on.
    std::chrono::milliseconds delay = firstRetryDelay;
    // A cancelled token means the model or this greeting went: nothing of it is touched then.
    sendHello();
    // Counting starts at 1 because one hello has already left, so a greeting sends at most
    // greetingHellos in all. With nobody else in the room the loop is not entered.
    for (int sent = 1; sent < greetingHellos && generation == generation_ && connected_ && someoneUnheard(); ++sent) {
        if (!co_await clock_.trySleep(delay, token)) co_return;
        // Checked again after the pause, since the answers, a disconnection or a new document may
        // have come during it.
        if (generation != generation_ || !connected_ || !someoneUnheard()) co_return;
        sendHello();
        delay = std::min(delay * 2, longestRetryDelay);
    }
}

bool CallSharedNotes::someoneUnheard() const
{
    const std::shared_ptr<NotesRoom> room = liveRoom();
    if (!room) return false;
    for (const std::optional<QString>& identity : room->remoteIdentities()) {
        // Participants without an identity are passed over: they could not be found in heard_ and
        // would keep the greeting going to its limit.
        if (identity && !heard_.contains(*identity)) return true;
    }
    return false;
}

void CallSharedNotes::enqueueForSending(const QByteArray& bytes)
{
    enqueue(QString::fromLatin1(notespackets::topic), bytes);
}

void CallSharedNotes::enqueue(const QString& topic, const QByteArray& bytes)
{
    const std::shared_ptr<NotesRoom> room = liveRoom();
    // Never published in the clear.
    if (!room || !room->connected() || !room->mayPublishData() || !roomEncrypts(*room)) return;
    // A message that would pass the byte limit is dropped whole, and what is already queued stays.
    // With a limit of 100 and 90 queued, 10 more bytes fit and 11 do not.
    if (sendingBytes_ + bytes.size() > largestQueuedBytes) return;
    sending_.push_back({topic, bytes});
    sendingBytes_ += bytes.size();
    // A running drain will reach the new entry by itself; starting a second one could publish the
    // same head twice.
    if (sendTask_) return;
    // Set before the coroutine is created: it may run and finish before detach returns, and
    // setting the flag afterwards would leave it true with no drain running.
    sendTask_ = true;
    detach(runSendQueue(generation_, sendRevision_, room,
                        CancellationToken::combined(lifetime_.token(), sendCancel_->token())));
}

void CallSharedNotes::resetSendQueue()
{
    // Renewed before the cancellation, so the old drain, however it ends, no longer matches and
    // finishSendTask does not clear the flag of a newer one.
    sendRevision_ = QUuid::createUuid();
    sendCancel_->cancel();
    sendCancel_ = std::make_unique<CancellationSource>();
    sendTask_ = false;
    sending_.clear();
    sendingBytes_ = 0;
}

QCoro::Task<void> CallSharedNotes::runSendQueue(QUuid generation, QUuid revision, std::shared_ptr<NotesRoom> room,
                                                CancellationToken token)
{
    // A cancelled token means the model or its queue went: nothing of it is touched then.
    std::chrono::milliseconds delay = firstRetryDelay;
    for (;;) {
        token.throwIfCancelled();
        if (generation != generation_ || revision != sendRevision_ || liveRoom() != room || sending_.empty()) {
            finishSendTask(generation, revision);
            co_return;
        }
        // A copy, because the queue may be cleared or may grow during the publication, and either
        // can invalidate a reference to its front.
        const Queued head = sending_.front();
        bool sent = true;
        try {
            co_await guarded(token, room->publish(head.topic, head.bytes));
        } catch (const CancelledError&) {
            // A cancellation of our own token ends the drain. One that comes from the publication
            // itself counts as a failed attempt and is tried again.
            if (token.isCancelled()) throw;
            sent = false;
        } catch (...) {
            sent = false;
        }
        if (!sent) {
            // The head stays first and is tried again while the room is connected: the last
            // edit before a pause must leave too.
            if (generation != generation_ || revision != sendRevision_ || liveRoom() != room || !room->connected()) {
                finishSendTask(generation, revision);
                co_return;
            }
            co_await clock_.sleep(delay, token);
            delay = std::min(delay * 2, longestRetryDelay);
            continue;
        }
        delay = firstRetryDelay;
        // Looked at again before removing the head: if the queue was reset during the publication,
        // its front is a different message that has not been sent.
        if (generation != generation_ || revision != sendRevision_ || sending_.empty()) {
            finishSendTask(generation, revision);
            co_return;
        }
        // Gives back exactly the bytes enqueue added for this entry, keeping sendingBytes_ equal
        // to the sum of the queue.
        sendingBytes_ -= sending_.front().bytes.size();
        sending_.erase(sending_.begin());
    }
}

void CallSharedNotes::finishSendTask(const QUuid& generation, const QUuid& revision)
{
    // A drain from an earlier document or queue must not clear the flag, or enqueue would start a
    // second drain beside the current one.
    if (generation == generation_ && revision == sendRevision_) sendTask_ = false;
}

// ----- Saving ---------------------------------------------------------------------------------

void CallSharedNotes::cancelSaveTimeout()
{
    if (saveTimeout_) saveTimeout_->cancel();
    saveTimeout_.reset();
}

void CallSharedNotes::requestSave()
{
    const std::shared_ptr<NotesRoom> room = liveRoom();
    // One request at a time: a second press while waiting does nothing until an answer, the
    // timeout or a failed sending clears waitingSave_.
    if (waitingSave_ || !connected_ || !room) return;
    const bool administrator = services_.localAdministrator && services_.localAdministrator();
    if (administrator || maySave_) {
        exportIfAllowed();
        return;
    }
    std::optional<QString> target;
    if (services_.isAdministrator) {
        // The request goes to the first administrator found among the others, not to all of them;
        // participants without an identity are skipped.
        for (const std::optional<QString>& identity : room->remoteIdentities()) {
            if (identity && services_.isAdministrator(*identity)) {
                target = identity;
                break;
            }
        }
    }
    const std::optional<QString> name = room->name();
    if (!target || !name) {
        saveStatus_ = noAdministratorText;
        Q_EMIT changed();
        return;
    }
    const QUuid request = QUuid::createUuid();
    // Recorded before anything is sent, because the timeout, the answer and a sending failure each
    // act just when their id equals this one.
    waitingSave_ = request;
    saveStatus_ = askedText;
    cancelSaveTimeout();
    saveTimeout_ = std::make_unique<CancellationSource>();
    detach(
        expireSaveRequest(request, generation_, CancellationToken::combined(lifetime_.token(), saveTimeout_->token())));
    sendExportControl(CallNotesExportControl::make(*name, Kind::request, request, *target));
    Q_EMIT changed();
}

QCoro::Task<void> CallSharedNotes::expireSaveRequest(QUuid request, QUuid generation, CancellationToken token)
{
    auto sleeping = clock_.trySleep(saveRequestTimeout, token);
    if (!co_await std::move(sleeping)) co_return;
    // The request may have been answered and another made during the pause; the id keeps this
    // timeout from ending the newer one.
    if (generation != generation_ || waitingSave_ != request) co_return;
    waitingSave_.reset();
    saveTimeout_.reset();
    saveStatus_ = noAnswerText;
    Q_EMIT changed();
}

void CallSharedNotes::exportIfAllowed()
{
    const bool administrator = services_.localAdministrator && services_.localAdministrator();
    // The right is tested again here as well as by the callers. With permission but no configured
    // page, the status asks the user to open the notes, replacing any text set just before.
    if (ready_ && page_ && (administrator || maySave_)) {
        detach(exportForSave());
        return;
    }
    saveStatus_ = openFirstText;
    Q_EMIT changed();
}

void CallSharedNotes::sendExportControl(const CallNotesExportControl& control)
{
    const std::shared_ptr<NotesRoom> room = liveRoom();
    if (!room || !room->connected() || !roomEncrypts(*room)) return;
    const QByteArray bytes = parlume::encodeJson(control);
    if (bytes.size() > notespackets::largestExportControl) return;
    // A request's failure is told to its sender, who may ask again. An answer or a grant lost
    // that way would be lost for good: it leaves through the send queue, which tries its head
    // again, and in order behind what was queued before it.
    if (control.kind != Kind::request) {
        enqueue(QString::fromLatin1(CallNotesExportControl::topic), bytes);
        return;
    }
    detach(publishExportControl(control, bytes, generation_, room));
}

QCoro::Task<void> CallSharedNotes::publishExportControl(CallNotesExportControl control, QByteArray bytes,
                                                        QUuid generation, std::shared_ptr<NotesRoom> room)
{
    try {
        co_await guarded(lifetime_.token(), room->publish(QString::fromLatin1(CallNotesExportControl::topic), bytes));
    } catch (const CancelledError&) {
        // A cancellation that is not the model's own leaves the request waiting; its timeout then
        // ends it.
        if (lifetime_.isCancelled()) throw;
    } catch (...) {
        // A failure that arrives late, after an answer or a timeout, finds another value in
        // waitingSave_ and changes nothing.
        if (generation == generation_ && control.kind == Kind::request && waitingSave_ == control.request) {
            cancelSaveTimeout();
            waitingSave_.reset();
            saveStatus_ = requestFailedText;
            Q_EMIT changed();
        }
    }
}

void CallSharedNotes::handleExportControl(const CallNotesExportControl& control, const QString& sender)
{
    const std::shared_ptr<NotesRoom> room = liveRoom();
    if (!room) return;
    const std::optional<QString> name = room->name();
    const std::optional<QString> local = room->localIdentity();
    if (!name || !local || !control.isValid(*name, *local) || sender.isEmpty()) return;
    // Judged from the sender the transport names, not from the message. Without the
    // isAdministrator service nobody counts as one, and answers and grants are ignored.
    const bool fromAdministrator = services_.isAdministrator && services_.isAdministrator(sender);
    switch (control.kind) {
    case Kind::request: {
        if (!services_.localAdministrator || !services_.localAdministrator()) return;
        // A request that arrives again after its answer is not shown to the administrator a second
        // time.
        if (std::find(answeredRequests_.begin(), answeredRequests_.end(), control.request) != answeredRequests_.end())
            return;
        if (grantedForEveryone_) {
            // The general grant goes first and already starts the waiting save; the direct answer
            // then finds nothing waiting and is ignored, so there is one export. If the asker
            // already held the permission, it is the direct answer that counts.
            announceGrantForEveryone();
            sendExportControl(CallNotesExportControl::make(*name, Kind::allow, control.request, sender));
            return;
        }
        // Each participant has at most one pending request, and the list has a limit; requests
        // beyond either are dropped without an answer.
        const bool fromSameSender = std::any_of(saveRequests_.begin(), saveRequests_.end(),
                                                [&](const SaveRequest& r) { return r.sender == sender; });
        if (saveRequests_.size() >= largestSaveRequests || fromSameSender) return;
        const QString named = services_.participantName ? services_.participantName(sender) : QString();
        saveRequests_.push_back({control.request, sender, named.isEmpty() ? QStringLiteral("Participant") : named});
        Q_EMIT changed();
        return;
    }
    case Kind::allow:
    case Kind::deny:
        // An answer counts just for the request now waiting. With none waiting, the empty optional
        // equals no id, so a late or repeated answer has no effect.
        if (!fromAdministrator || waitingSave_ != control.request) return;
        waitingSave_.reset();
        cancelSaveTimeout();
        if (control.kind == Kind::allow) {
            maySave_ = true;
            saveStatus_ = allowedText;
            // The save that was asked for starts by itself.
            exportIfAllowed();
        } else {
            saveStatus_ = refusedText;
        }
        Q_EMIT changed();
        return;
    case Kind::allowEveryone: {
        // Grants are announced many times over a call; once the permission is held, repeats must
        // neither change the status nor start another export.
        if (!fromAdministrator || maySave_) return;
        // Read before the reset below. A save starts by itself just for someone who had asked; the
        // others gain the permission and nothing more.
        const bool wasWaiting = waitingSave_.has_value();
        waitingSave_.reset();
        cancelSaveTimeout();
        maySave_ = true;
        saveStatus_ = allowedForEveryoneText;
        if (wasWaiting) exportIfAllowed();
        Q_EMIT changed();
        return;
    }
    }
}

void CallSharedNotes::answerSaveRequest(const SaveRequest& request, bool grant)
{
    detach(answerSaveRequestNow(request, grant));
}

void CallSharedNotes::refuseFirstRequest()
{
    if (!saveRequests_.empty()) answerSaveRequest(saveRequests_.front(), false);
}

void CallSharedNotes::allowFirstRequestForEveryone()
{
    if (!saveRequests_.empty()) answerSaveRequest(saveRequests_.front(), true);
}

// Takes the request by value: callers may pass the front of saveRequests_, which is erased below
// while its id and sender are still needed.
QCoro::Task<void> CallSharedNotes::answerSaveRequestNow(SaveRequest request, bool grant)
{
    const std::shared_ptr<NotesRoom> room = liveRoom();
    if (authorizingSave_ || !services_.localAdministrator || !services_.localAdministrator() || !room) co_return;
    const std::optional<QString> name = room->name();
    if (!name) co_return;
    // The request may have been answered since it was displayed; acting on it again would send a
    // second answer.
    const bool pending = std::any_of(saveRequests_.begin(), saveRequests_.end(),
                                     [&](const SaveRequest& r) { return r.id == request.id; });
    if (!pending) co_return;
    if (!grant) {
        std::erase_if(saveRequests_, [&](const SaveRequest& r) { return r.id == request.id; });
        answeredRequests_.push_back(request.id);
        sendExportControl(CallNotesExportControl::make(*name, Kind::deny, request.id, request.sender));
        Q_EMIT changed();
        co_return;
    }
    // Set before the wait, so further answers, refusals included, are ignored until the
    // authorization succeeds or fails.
    authorizingSave_ = true;
    Q_EMIT changed();
    co_await grantSaveForEveryone(std::move(request), generation_, *name);
}

QCoro::Task<void> CallSharedNotes::grantSaveForEveryone(SaveRequest request, QUuid generation, QString scope)
{
    if (services_.authorizeEveryone) {
        try {
            co_await guarded(lifetime_.token(), services_.authorizeEveryone());
        } catch (const CancelledError&) {
            if (lifetime_.isCancelled()) throw;
            if (generation == generation_) {
                // A cancelled authorization also ends with a failure status and clears
                // authorizingSave_; left set, it would block every later answer.
                saveStatus_ = grantFailedText;
                authorizingSave_ = false;
                Q_EMIT changed();
            }
            co_return;
        } catch (...) {
            // The requests stay: the administrator may try again.
            if (generation == generation_) {
                saveStatus_ = grantFailedText;
                authorizingSave_ = false;
                Q_EMIT changed();
            }
            co_return;
        }
    }
    // reset() has already cleared the requests and authorizingSave_ for the new document, so there
    // is nothing to undo.
    if (generation != generation_) co_return;
    // Takes the whole list, including requests that came in during the authorization, and leaves
    // it empty before anything is sent.
    const std::vector<SaveRequest> taken = std::exchange(saveRequests_, {});
    grantedForEveryone_ = request.id;
    announceGrantForEveryone();
    // Allowing A while B also waits sends one grant for everyone bearing A's id, then an allow for
    // A and one for B, each carrying its own request id.
    for (const SaveRequest& answered : taken) {
        answeredRequests_.push_back(answered.id);
        sendExportControl(CallNotesExportControl::make(scope, Kind::allow, answered.id, answered.sender));
    }
    authorizingSave_ = false;
    Q_EMIT changed();
}

void CallSharedNotes::announceGrantForEveryone()
{
    const std::shared_ptr<NotesRoom> room = liveRoom();
    // May be called at any point: without a local administrator, a grant or a room it does
    // nothing, so callers need not check first.
    if (!services_.localAdministrator || !services_.localAdministrator() || !grantedForEveryone_ || !room) return;
    const std::optional<QString> name = room->name();
    if (!name) return;
    sendExportControl(
        CallNotesExportControl::make(*name, Kind::allowEveryone, *grantedForEveryone_, QStringLiteral("*")));
}

} // namespace zelvo

#include "moc_CallSharedNotes.cpp"
