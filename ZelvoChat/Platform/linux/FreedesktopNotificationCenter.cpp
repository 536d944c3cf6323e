/*
 * Shows notifications through the desktop's D-Bus notification server and turns the server's
 * signals into responses. One list of entries holds what is waiting, being sent or on screen; a
 * post number names one attempt, and the server's id names what it shows. A post finds the
 * server's owner, asks its capabilities, sends the request and records the id, looking its entry
 * up again after each wait because the list may have changed. A generation counter, raised at each
 * change of owner, tells answers of an old server from those of the present one.
 */
#include "ZelvoChat/Platform/linux/FreedesktopNotificationCenter.h"

#include "ParlumeCore/Async/Guarded.h"
#include <QCoroDBusPendingCall>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include "ZelvoChat/Platform/PeerPicture.h"
#include "ZelvoChat/Platform/linux/DesktopEntry.h"
#include "ZelvoChat/Platform/linux/DesktopSystemSettings.h"

namespace zelvo {

namespace {

const QString busService = QStringLiteral("org.freedesktop.DBus");
// Close reason of a notification the user dismissed.
constexpr uint dismissedByUser = 2;

// The protocol carries urgency as a single byte, so the value is sent as uchar; a plain int would
// go out with another D-Bus type.
enum class Urgency : uchar {
    low = 0,
    normal = 1
};

// No server owns the name (or it went before answering): the bus's own error for that.
NotificationPostResult noServer()
{
    return NotificationPostResult::refused(QDBusError::errorString(QDBusError::ServiceUnknown),
                                           qint64(QDBusError::ServiceUnknown));
}

// The request was withdrawn or posted again before this post went out, or the server's answer
// made no sense: the application's own error.
NotificationPostResult superseded()
{
    return NotificationPostResult::refused(QStringLiteral("ZelvoChat"), 1);
}

// Each character is looked at once, so the ampersand of an entity just added is not escaped again.
QString escapedMarkup(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

std::optional<NotificationImage> NotificationImage::fromEncoded(const QByteArray& encoded, int side)
{
    // The picture is a peer's: read under the same format list and size limits as every other.
    const auto decoded = decodePeerPicture(encoded, side);
    if (!decoded) return std::nullopt;
    // The pixels go out raw, so their layout must agree with the alpha, sample and channel fields,
    // which keep the values the struct starts with.
    const QImage image = decoded->convertToFormat(QImage::Format_RGBA8888);
    NotificationImage result;
    result.width = image.width();
    result.height = image.height();
    result.rowStride = int(image.bytesPerLine());
    // This constructor copies the bytes, so they outlive the local image. A picture 64 pixels wide
    // and high has rows of 256 bytes and 16384 bytes in all.
    result.data = QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    return result;
}

// The order and types of the fields form the D-Bus signature the server expects; the reading
// operator below must follow the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImage& image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
             << image.channels << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImage& image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample >>
        image.channels >> image.data;
    argument.endStructure();
    return argument;
}

FreedesktopNotificationCenter::FreedesktopNotificationCenter() : FreedesktopNotificationCenter(Options{}) {}

FreedesktopNotificationCenter::FreedesktopNotificationCenter(Options options)
    : options_(std::move(options)),
      watcher_(new QDBusServiceWatcher(service, options_.connection, QDBusServiceWatcher::WatchForOwnerChange, this))
{
    // Must come before the first post with a picture: without it, the image hint cannot be written
    // into a message.
    qDBusRegisterMetaType<NotificationImage>();
    if (options_.desktopEntry.isEmpty()) options_.desktopEntry = desktopEntryId;
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { ownerChanged(newOwner); });
    auto& bus = options_.connection;
    // These connections are made by name, so a slot whose name or parameter types change fails
    // only at run time. The signals also tell of other applications' notifications, so the slots
    // look the id up first.
    bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus.connect(service, path, service, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
    bus.connect(service, path, service, QStringLiteral("ActivationToken"), this, SLOT(activationToken(uint, QString)));
}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter()
{
    // A D-Bus answer still on its way resumes its coroutine with CancelledError.
    lifetime_.cancel();
}

QCoro::Task<NotificationPostResult> FreedesktopNotificationCenter::add(NotificationRequest request)
{
    const quint64 number = nextPost_++;
    // The identifier is looked up before the request is moved into the entry. Posting "a" again
    // while it is shown as id 7 makes a new entry that carries 7, and the server then replaces
    // that notification.
    const qsizetype index = indexOf(request.identifier);
    Entry entry{.request = std::move(request), .post = number};
    if (index >= 0) {
        // Posted again: the shown notification is replaced in place; it becomes the newest.
        entry.serverId = entries_[index].serverId;
        entries_.removeAt(index);
    }
    entries_.append(std::move(entry));
    NotificationPostResult result = co_await post(number);
    co_return result;
}

// Sends the entry with this number, if it still exists. Whoever withdraws or renews an entry need
// not know of this coroutine: the number is no longer found after the next wait, and the post ends
// as superseded.
QCoro::Task<NotificationPostResult> FreedesktopNotificationCenter::post(quint64 number)
{
    QStringList offered;
    for (;;) {
        const bool present = co_await ownerKnown();
        if (indexOfPost(number) < 0) co_return superseded();
        if (!present) {
            // The caller gets a refusal, but the entry stays and goes out from flushQueued once a
            // server appears.
            entries_[indexOfPost(number)].queued = true;
            co_return noServer();
        }
        const quint64 generation = ownerGeneration_;
        offered = co_await capabilities();
        if (indexOfPost(number) < 0) co_return superseded();
        // The server changed meanwhile: ask the one that runs now.
        if (generation == ownerGeneration_) break;
    }

    // This reference holds only until the next wait, since the list can change meanwhile; after
    // the answer the entry is found by number again.
    Entry& entry = entries_[indexOfPost(number)];
    entry.queued = false;
    const NotificationRequest& request = entry.request;
    const bool inFront = options_.applicationActive ? options_.applicationActive()
                                                    : QGuiApplication::applicationState() == Qt::ApplicationActive;
    const PresentationOptions shown = inFront ? presentationInFront(request) : PresentationOptions{};
    // A request in front of the user without a banner is treated like a passive one: low urgency
    // and no sound.
    const bool passive = request.interruption == NotificationRequest::Interruption::passive || !shown.banner;
    // The protocol takes a flat list of pairs, identifier then label, so an action must add
    // exactly two strings.
    QStringList actions{NotificationResponse::defaultAction, QStringLiteral("Ouvrir")};
    for (const auto& action : categoryActions(request.category))
        actions << action.identifier << action.title;
    QVariantMap hints{
        {QStringLiteral("desktop-entry"), options_.desktopEntry},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(passive ? Urgency::low : Urgency::normal))},
    };
    // The server is kept silent in each case, since the sound is played by the application itself;
    // otherwise both could be heard.
    hints.insert(QStringLiteral("suppress-sound"), true);
    if (request.sound && !passive && shown.sound && options_.playSound) options_.playSound(request);
    // Asks the server not to keep the notification in its history once it has left the screen.
    if (!shown.list) hints.insert(QStringLiteral("transient"), true);
    if (const auto image = NotificationImage::fromEncoded(request.image))
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(*image));
    // Only a server that reads markup gets escaped text; another would show the entities as they
    // are written.
    const QString body = offered.contains(QStringLiteral("body-markup")) ? escapedMarkup(request.body) : request.body;

    auto message = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    // An id of 0 asks for a new notification, any other for the replacement of that one. The final
    // -1 leaves the display time to the server.
    message << QStringLiteral("ZelvoChat") << entry.serverId << QString() << request.title << body << actions << hints
            << -1;
    const quint64 generation = ownerGeneration_;
    // Set before the wait, so that ownerChanged can tell a request already handed to the old
    // server and queue it again.
    entry.sending = true;
    QDBusPendingCall call = options_.connection.asyncCall(message);
    const QDBusMessage reply = co_await parlume::guarded(lifetime_.token(), call);
    const qsizetype index = indexOfPost(number);
    if (index >= 0) entries_[index].sending = false;
    // Tested before the reply is read, because an error caused by the server's end must not remove
    // the requeued entry, and an id from the old server must not be stored.
    if (generation != ownerGeneration_) co_return noServer(); // the server went; the request was queued again
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (index >= 0) {
            // What it showed before, if anything, no longer matches the request: withdraw it.
            close(entries_[index].serverId);
            entries_.removeAt(index);
        }
        if (reply.type() != QDBusMessage::ErrorMessage) co_return superseded();
        const QDBusError error(reply);
        co_return NotificationPostResult::refused(error.name(), qint64(error.type()));
    }
    // A replacement usually gets its old id back. If 7 was replaced twice in quick succession, the
    // first answer finds its post gone, but the newer entry carries 7, so the notification is left
    // open.
    const uint serverId = reply.arguments().constFirst().toUInt();
    if (index >= 0) {
        entries_[index].serverId = serverId;
        // Marks the entry as shown by the present server; ownerChanged drops such entries instead
        // of sending them again.
        entries_[index].settled = true;
        co_return NotificationPostResult::taken();
    }
    // Withdrawn or posted again while the server answered: this one must not stay on screen.
    if (indexOfServerId(serverId) < 0) close(serverId);
    co_return superseded();
}

// The owner has three states: unset while nobody has asked, empty when no server runs, otherwise
// the server's bus name. Once set, only ownerChanged alters it, so the bus is asked again only
// while it is unset.
QCoro::Task<bool> FreedesktopNotificationCenter::ownerKnown()
{
    if (!owner_) {
        auto message = QDBusMessage::createMethodCall(busService, QStringLiteral("/org/freedesktop/DBus"), busService,
                                                      QStringLiteral("GetNameOwner"));
        message << service;
        QDBusPendingCall call = options_.connection.asyncCall(message);
        const QDBusMessage reply = co_await parlume::guarded(lifetime_.token(), call);
        // The watcher may have told a newer owner meanwhile.
        if (!owner_) {
            const bool found = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
            owner_ = found ? reply.arguments().constFirst().toString() : QString();
        }
    }
    co_return !owner_->isEmpty();
}

// The answer is kept until the owner changes. A failed call gives an empty list and is not kept,
// so the next caller asks again.
QCoro::Task<QStringList> FreedesktopNotificationCenter::capabilities()
{
    if (capabilities_) {
        auto known = *capabilities_;
        co_return known;
    }
    const quint64 generation = ownerGeneration_;
    QDBusPendingCall call = options_.connection.asyncCall(
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetCapabilities")));
    const QDBusMessage reply = co_await parlume::guarded(lifetime_.token(), call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return QStringList();
    const QStringList offered = reply.arguments().constFirst().toStringList();
    // An answer that arrives after a change of owner is still returned, but must not be kept as
    // the new server's.
    if (generation == ownerGeneration_) capabilities_ = offered;
    co_return offered;
}

void FreedesktopNotificationCenter::ownerChanged(const QString& owner)
{
    // The watcher may repeat an owner that ownerKnown has already found; raising the generation
    // then would wrongly disown posts under way.
    if (owner_ && *owner_ == owner) return;
    owner_ = owner;
    ++ownerGeneration_;
    capabilities_.reset();
    tokens_.clear();
    // What the old server showed went with it, and its ids mean nothing to the next one. Posts it
    // had not answered yet go again; those not sent yet find the new server on their own.
    entries_.removeIf([](const Entry& entry) { return entry.settled; });
    for (auto& entry : entries_) {
        entry.serverId = 0;
        if (entry.sending) {
            entry.sending = false;
            entry.queued = true;
            // The new number detaches the entry from the coroutine still waiting for the old
            // server, so that one can no longer change or remove it.
            entry.post = nextPost_++;
        }
    }
    if (!owner.isEmpty()) flushQueued();
    Q_EMIT authorizationChanged();
}

// The numbers are gathered first because posting changes the entries while the list would still be
// walked.
void FreedesktopNotificationCenter::flushQueued()
{
    QList<quint64> numbers;
    for (const auto& entry : entries_)
        if (entry.queued) numbers.append(entry.post);
    if (numbers.isEmpty()) return;
    postInOrder(std::move(numbers));
}

// Posts one after the other, so the server receives them in list order. A number withdrawn
// meanwhile ends as superseded and the next one follows.
QCoro::Task<void> FreedesktopNotificationCenter::postInOrder(QList<quint64> numbers)
{
    try {
        for (const quint64 number : numbers)
            co_await post(number);
    } catch (const parlume::CancelledError&) {
        // Left to run on its own: the center went meanwhile.
    }
}

// Queued entries are left to removePending. An entry whose first answer is still due has id 0, so
// close does nothing here; its post then finds the entry gone and closes the notification when the
// id arrives.
void FreedesktopNotificationCenter::removeDelivered(const QStringList& identifiers)
{
    for (const auto& identifier : identifiers) {
        const qsizetype index = indexOf(identifier);
        if (index < 0 || entries_[index].queued) continue;
        close(entries_[index].serverId);
        entries_.removeAt(index);
    }
}

void FreedesktopNotificationCenter::removePending(const QStringList& identifiers)
{
    entries_.removeIf(
        [&](const Entry& entry) { return entry.queued && identifiers.contains(entry.request.identifier); });
}

void FreedesktopNotificationCenter::removeAllDelivered()
{
    for (const auto& entry : entries_)
        if (!entry.queued) close(entry.serverId);
    entries_.removeIf([](const Entry& entry) { return !entry.queued; });
}

void FreedesktopNotificationCenter::removeAllPending()
{
    entries_.removeIf([](const Entry& entry) { return entry.queued; });
}

QCoro::Task<QList<NotificationRequest>> FreedesktopNotificationCenter::delivered()
{
    QList<NotificationRequest> shown;
    // An id of 0 means that no server has answered yet. A replacement on its way already counts,
    // with its new request, because it carries the id of the one it replaces.
    for (const auto& entry : entries_)
        if (entry.serverId != 0) shown.append(entry.request);
    co_return shown;
}

// Nobody is asked for permission: the answer is authorized when a server runs and offers body
// text. A failed capabilities call therefore reads as denied.
QCoro::Task<NotificationAuthorization> FreedesktopNotificationCenter::authorization()
{
    const bool present = co_await ownerKnown();
    if (!present) co_return NotificationAuthorization::denied;
    const QStringList offered = co_await capabilities();
    co_return offered.contains(QStringLiteral("body")) ? NotificationAuthorization::authorized
                                                       : NotificationAuthorization::denied;
}

QCoro::Task<NotificationAuthorization> FreedesktopNotificationCenter::requestAuthorization()
{
    return authorization();
}

bool FreedesktopNotificationCenter::openSettings()
{
    // A command given in the options goes before the one for the desktop environment; with
    // neither, the result is false.
    const auto command = options_.settingsCommand
                             ? options_.settingsCommand
                             : DesktopSystemSettings::commandFor(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                                                                 SettingsPane::notifications);
    return command && DesktopSystemSettings::start(*command);
}

// The token comes before the action it belongs to, so it is kept under the id until actionInvoked
// takes it or the notification closes.
void FreedesktopNotificationCenter::activationToken(uint id, const QString& token)
{
    if (indexOfServerId(id) >= 0) tokens_.insert(id, token.toUtf8());
}

void FreedesktopNotificationCenter::actionInvoked(uint id, const QString& action)
{
    const qsizetype index = indexOfServerId(id);
    if (index < 0) return; // another application's notification
    // The server closes the notification after the action, often as "dismissed": that close is
    // no second answer.
    entries_[index].answered = true;
    // The response holds what it needs before the signal goes out, since a receiver may change the
    // entries. Without a token for this id, take gives an empty one.
    NotificationResponse response{entries_[index].request, action, tokens_.take(id)};
    Q_EMIT responded(response);
}

void FreedesktopNotificationCenter::notificationClosed(uint id, uint reason)
{
    tokens_.remove(id);
    const qsizetype index = indexOfServerId(id);
    if (index < 0) return;
    // Taken out before the signal, so a receiver that posts the same identifier again starts a new
    // notification instead of reusing a closed id. Closing for other reasons, such as expiry,
    // gives no response.
    const Entry entry = entries_.takeAt(index);
    if (reason == dismissedByUser && !entry.answered) {
        NotificationResponse response{entry.request, NotificationResponse::dismissAction, {}};
        Q_EMIT responded(response);
    }
}

// Sends the request without waiting for an answer. The callers drop the entry themselves, so the
// closing signal that follows finds nothing and is not reported as a dismissal.
void FreedesktopNotificationCenter::close(uint serverId)
{
    if (serverId == 0 || !owner_ || owner_->isEmpty()) return;
    auto message = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("CloseNotification"));
    message << serverId;
    options_.connection.asyncCall(message);
}

qsizetype FreedesktopNotificationCenter::indexOf(const QString& identifier) const
{
    for (qsizetype i = 0; i < entries_.size(); ++i)
        if (entries_[i].request.identifier == identifier) return i;
    return -1;
}

qsizetype FreedesktopNotificationCenter::indexOfServerId(uint serverId) const
{
    // Several unanswered entries can have id 0 at once, so 0 must match none of them.
    for (qsizetype i = 0; i < entries_.size(); ++i)
        if (serverId != 0 && entries_[i].serverId == serverId) return i;
    return -1;
}

// The result -1 is how a waiting post learns that its entry was withdrawn, posted again or
// renumbered.
qsizetype FreedesktopNotificationCenter::indexOfPost(quint64 post) const
{
    for (qsizetype i = 0; i < entries_.size(); ++i)
        if (entries_[i].post == post) return i;
    return -1;
}

} // namespace zelvo

#include "moc_FreedesktopNotificationCenter.cpp"
