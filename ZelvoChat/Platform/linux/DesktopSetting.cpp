#include "ZelvoChat/Platform/linux/DesktopSetting.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaType>

#include "ZelvoChat/Build/Logging.h"

#include <utility>

namespace zelvo {

DesktopSetting::DesktopSetting(QDBusConnection bus, QString space, QString key, QObject* parent)
    : QObject(parent), space_(std::move(space)), key_(std::move(key))
{
    if (!bus.isConnected()) return;
    // QtDBus finds the slot's argument types by name: until the variant's type is registered, the
    // connection is refused without a word (and the changes never come).
    qRegisterMetaType<QDBusVariant>();
    if (!bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                     SLOT(settingChanged(QString, QString, QDBusVariant))))
        qCWarning(lcShell) << "The desktop's settings cannot be followed:" << space_ << key_;
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << space_ << key_;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError() || announced_) return;
        // The portal wraps the value once more in a variant.
        QVariant value = reply.value().variant();
        if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
        apply(std::move(value));
    });
}

void DesktopSetting::settingChanged(const QString& space, const QString& key, const QDBusVariant& value)
{
    if (space != space_ || key != key_) return;
    announced_ = true;
    apply(value.variant());
}

void DesktopSetting::apply(QVariant value)
{
    // Compared with their types: the text "false" is no Boolean false.
    if (value_ && value_->metaType() == value.metaType() && *value_ == value) return;
    value_ = std::move(value);
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_DesktopSetting.cpp"
