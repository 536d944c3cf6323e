#include "ZelvoChat/Workspace/SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "ParlumeCore/Settings/ProfileName.h"
#include "ZelvoChat/Build/Logging.h"

namespace zelvo {

// The freedesktop application interface, served on the instance's object.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationAdaptor(SingleInstance* instance) : QDBusAbstractAdaptor(instance), instance_(instance) {}

public Q_SLOTS:
    void Activate(const QVariantMap&) { Q_EMIT instance_->activated(); }
    void Open(const QStringList& uris, const QVariantMap&)
    {
        QStringList links;
        for (const QString& uri : uris) {
            if (QUrl(uri, QUrl::StrictMode).isValid()) links.append(uri);
        }
        Q_EMIT instance_->opened(links);
    }
    void ActivateAction(const QString&, const QVariantList&, const QVariantMap&) { Q_EMIT instance_->activated(); }

private:
    SingleInstance* instance_;
};

QString SingleInstance::busName(const QString& profile)
{
    QString name = QStringLiteral("fr.parlume.ZelvoChat");
    // A bus name element may not start with a digit.
    if (!profile.isEmpty()) name += QStringLiteral(".profile_") + profile;
    return name;
}

bool SingleInstance::isValidProfile(const QString& profile)
{
    return parlume::isProfileName(profile);
}

SingleInstance::SingleInstance(QString profile, QObject* parent) : QObject(parent), busName_(busName(profile)) {}

SingleInstance::~SingleInstance()
{
    if (!owner_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath);
    bus.unregisterService(busName_);
}

SingleInstance::Role SingleInstance::claim(const QStringList& links)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        qCInfo(lcShell) << "No session bus: this instance runs on its own";
        return Role::alone;
    }
    // The object is in place before the name is taken, so a launch that finds the name finds it.
    new ApplicationAdaptor(this);
    bus.registerObject(objectPath, this);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        busName_, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        owner_ = true;
        return Role::primary;
    }
    bus.unregisterObject(objectPath);

    QDBusMessage call;
    if (links.isEmpty()) {
        call = QDBusMessage::createMethodCall(busName_, objectPath, interfaceName, QStringLiteral("Activate"));
        call << QVariantMap();
    } else {
        call = QDBusMessage::createMethodCall(busName_, objectPath, interfaceName, QStringLiteral("Open"));
        call << links << QVariantMap();
    }
    const QDBusMessage answer = bus.call(call, QDBus::Block, 10000);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcShell) << "The running instance did not answer:" << answer.errorName();
        return Role::alone;
    }
    return Role::secondary;
}

} // namespace zelvo

#include "SingleInstance.moc"

#include "moc_SingleInstance.cpp"
