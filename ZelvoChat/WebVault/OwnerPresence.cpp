#include "ZelvoChat/WebVault/OwnerPresence.h"

#include <QCoroDBus>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUuid>
#include <QVariantMap>

#include <chrono>

#include "ZelvoChat/Build/Logging.h"

namespace zelvo {

namespace {

const QString polkitService = QStringLiteral("org.freedesktop.PolicyKit1");
const QString polkitPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString polkitInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");
const QString secretService = QStringLiteral("org.freedesktop.secrets");
// CheckAuthorization's flag: polkit may ask the user through the desktop's agent.
constexpr quint32 allowUserInteraction = 1;
// The prompt waits for the user; past this, the call is given up as if refused.
constexpr std::chrono::minutes promptLimit{5};

// The subject polkit checks: this process, named by its unique name on the bus polkit answers on,
// which cannot be reused by another process while we hold it.
QDBusArgument subjectOf(const QDBusConnection& bus)
{
    QDBusArgument subject;
    subject.beginStructure();
    subject << QStringLiteral("system-bus-name");
    subject << QVariantMap{{QStringLiteral("name"), bus.baseService()}};
    subject.endStructure();
    return subject;
}

QDBusArgument noDetails()
{
    QDBusArgument details;
    details.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    details.endMap();
    return details;
}

} // namespace

QString OwnerPresenceError::description() const
{
    switch (case_) {
    case Case::refused:
        return QStringLiteral("L’autorisation a été refusée.");
    case Case::unavailable:
        return QStringLiteral("Ce bureau ne peut pas demander ton mot de passe.");
    }
    return {};
}

PolkitOwnerPresence::PolkitOwnerPresence(QDBusConnection bus) : bus_(std::move(bus)) {}

QCoro::Task<void> PolkitOwnerPresence::confirm(QString reason, parlume::CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    if (!bus_.isConnected()) throw OwnerPresenceError(OwnerPresenceError::Case::unavailable);
    // polkit shows the action's own message; the reason is the one the action file carries.
    Q_UNUSED(reason);
    const QString cancellationId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusMessage check = QDBusMessage::createMethodCall(polkitService, polkitPath, polkitInterface,
                                                        QStringLiteral("CheckAuthorization"));
    check << QVariant::fromValue(subjectOf(bus_)) << actionId << QVariant::fromValue(noDetails())
          << allowUserInteraction << cancellationId;
    QDBusConnection bus = bus_;
    const auto withdraw = cancellation.onCancel([bus, cancellationId]() mutable {
        QDBusMessage cancel = QDBusMessage::createMethodCall(polkitService, polkitPath, polkitInterface,
                                                             QStringLiteral("CancelCheckAuthorization"));
        cancel << cancellationId;
        bus.asyncCall(cancel);
    });
    const QDBusMessage reply = co_await bus.asyncCall(check, int(std::chrono::milliseconds(promptLimit).count()));
    cancellation.throwIfCancelled();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(lcShell) << "polkit gave no answer:" << reply.errorName();
        // A dismissed or cancelled prompt is polkit's own error; no polkit at all is another.
        if (reply.errorName().startsWith(QStringLiteral("org.freedesktop.PolicyKit1.Error")))
            throw OwnerPresenceError(OwnerPresenceError::Case::refused);
        throw OwnerPresenceError(OwnerPresenceError::Case::unavailable);
    }
    const QDBusArgument result = reply.arguments().at(0).value<QDBusArgument>();
    bool authorized = false;
    bool challenge = false;
    result.beginStructure();
    result >> authorized >> challenge;
    // The details that follow say nothing this decision needs.
    if (!authorized) throw OwnerPresenceError(OwnerPresenceError::Case::refused);
}

bool PolkitOwnerPresence::actionInstalled()
{
    return QFileInfo::exists(QStringLiteral("/usr/share/polkit-1/actions/") + actionId + QStringLiteral(".policy"));
}

bool hasApplicationIdentifierEntitlement()
{
    const QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected() || !session.interface()) return false;
    const QDBusReply<bool> registered = session.interface()->isServiceRegistered(secretService);
    const bool store = registered.isValid() && registered.value();
    // A Secret Service may also start on demand through the bus.
    const QDBusReply<QStringList> activatable = session.interface()->call(QStringLiteral("ListActivatableNames"));
    const bool startable = activatable.isValid() && activatable.value().contains(secretService);
    return (store || startable) && PolkitOwnerPresence::actionInstalled();
}

} // namespace zelvo
