#include "ZelvoChat/Platform/linux/ScreenLockWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <array>
#include <utility>

namespace zelvo {

namespace {

// The two interfaces a desktop may offer, each under its own name and path.
const std::array<std::pair<QString, QString>, 2> screensavers{{
    {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver")},
    {QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver")},
}};

} // namespace

ScreenLockWatch::ScreenLockWatch(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus))
{
    if (!bus_.isConnected()) return;
    for (const auto& [service, path] : screensavers) {
        bus_.connect(service, path, service, QStringLiteral("ActiveChanged"), this, SLOT(activeChanged(bool)));
        ask(service, path);
    }
}

void ScreenLockWatch::ask(const QString& service, const QString& path)
{
    // Only a screensaver that is running answers; a name nobody owns is not started for this.
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetActive"));
    message.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<bool> reply = *call;
        if (!reply.isError() && reply.value()) activeChanged(true);
        call->deleteLater();
    });
}

void ScreenLockWatch::activeChanged(bool active)
{
    if (active == locked_) return;
    locked_ = active;
    Q_EMIT lockedChanged();
}

} // namespace zelvo

#include "moc_ScreenLockWatch.cpp"
