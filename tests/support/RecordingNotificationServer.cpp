/*
 * Answers the desktop notification interface on the session bus and lets a test play the user's
 * side. Calls from the bus arrive at the slots, which log them in public lists and keep `shown` up
 * to date. `shown` links both sides: a close signal goes out only when an id is actually removed
 * from it. Signals leave through the connection that start() opens, so outside start() and stop()
 * they are dropped.
 */
#include "support/RecordingNotificationServer.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace parlume::testing {

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

RecordingNotificationServer::RecordingNotificationServer(QStringList capabilities)
    : capabilities(std::move(capabilities))
{}

RecordingNotificationServer::~RecordingNotificationServer()
{
    stop();
}

QStringList RecordingNotificationServer::defaultCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup"),
            QStringLiteral("persistence"), QStringLiteral("sound")};
}

bool RecordingNotificationServer::start()
{
    if (connection_) return true;
    // Qt keeps bus connections by name for the whole process and hands back an existing one for a
    // known name. The object's address separates servers, and the counter separates the starts of
    // one server.
    connectionName_ =
        QStringLiteral("recording-notification-server-%1-%2").arg(reinterpret_cast<quintptr>(this)).arg(++starts_);
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
    // The object is registered before the name is taken, so a client that sees the name appear
    // already finds the slots.
    if (!bus.isConnected() || !bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(serviceName)) {
        QDBusConnection::disconnectFromBus(connectionName_);
        return false;
    }
    connection_ = bus;
    nextId_ = 1;
    return true;
}

void RecordingNotificationServer::stop()
{
    if (!connection_) return;
    connection_->unregisterService(serviceName);
    connection_->unregisterObject(objectPath);
    // Our own copy goes first, because Qt keeps the bus connection open while a QDBusConnection
    // still refers to it.
    connection_.reset();
    QDBusConnection::disconnectFromBus(connectionName_);
    shown.clear();
}

QStringList RecordingNotificationServer::GetCapabilities()
{
    ++capabilityCalls;
    return capabilities;
}

uint RecordingNotificationServer::Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                                         const QString& summary, const QString& body, const QStringList& actions,
                                         const QVariantMap& hints, int expire_timeout)
{
    // A refused call is not logged and uses up no id. The 0 never reaches the caller, since
    // sendErrorReply has already answered.
    if (refusal) {
        sendErrorReply(*refusal, QStringLiteral("notifications are turned off"));
        return 0;
    }
    // An id is reused only while it is still shown. With 1 and 2 shown, replacing 2 answers 2;
    // once 2 is closed, the same request answers 3.
    const uint id = replaces_id != 0 && shown.contains(replaces_id) ? replaces_id : nextId_++;
    // The keyword `struct` is needed because the slot of the same name hides the type here.
    struct Notify call {
        app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, id
    };
    notifies.append(call);
    shown.insert(id, call);
    return id;
}

void RecordingNotificationServer::CloseNotification(uint id)
{
    closeCalls.append(id);
    // Every request is logged, but an id that is not shown gets no signal. Reason 3 means closed
    // by a call, and the suffix keeps it a D-Bus unsigned integer.
    if (shown.remove(id) > 0) emitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
}

QString RecordingNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& spec_version)
{
    vendor = QStringLiteral("ZelvoChat tests");
    version = QStringLiteral("1");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("recording-notification-server");
}

void RecordingNotificationServer::invokeAction(uint id, const QString& action, const QString& token)
{
    if (!token.isEmpty()) emitSignal(QStringLiteral("ActivationToken"), {id, token});
    emitSignal(QStringLiteral("ActionInvoked"), {id, action});
    if (shown.remove(id) > 0) emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
}

void RecordingNotificationServer::dismiss(uint id)
{
    if (shown.remove(id) > 0) emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
}

void RecordingNotificationServer::emitSignal(const QString& name, const QVariantList& arguments)
{
    if (!connection_) return;
    auto signal = QDBusMessage::createSignal(objectPath, serviceName, name);
    signal.setArguments(arguments);
    connection_->send(signal);
}

} // namespace parlume::testing

#include "moc_RecordingNotificationServer.cpp"
