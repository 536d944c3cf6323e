#include "ZelvoChat/Platform/linux/UnityLauncherBadge.h"

#include <QDBusMessage>
#include <QDBusServiceWatcher>

#include "ZelvoChat/Platform/linux/DesktopEntry.h"

namespace zelvo {

UnityLauncherBadge::UnityLauncherBadge() : UnityLauncherBadge(Options{}) {}

UnityLauncherBadge::UnityLauncherBadge(Options options)
    : options_(std::move(options)), watcher_(new QDBusServiceWatcher(this))
{
    if (options_.desktopEntry.isEmpty()) options_.desktopEntry = desktopEntryId;
    watcher_->setConnection(options_.connection);
    watcher_->setWatchMode(QDBusServiceWatcher::WatchForRegistration);
    watcher_->setWatchedServices(options_.launchers);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        if (count_) send();
    });
}

void UnityLauncherBadge::setCount(qint64 count)
{
    count_ = count;
    send();
}

void UnityLauncherBadge::send()
{
    auto signal = QDBusMessage::createSignal(path, interface, QStringLiteral("Update"));
    signal << QStringLiteral("application://%1.desktop").arg(options_.desktopEntry)
           << QVariantMap{{QStringLiteral("count"), *count_}, {QStringLiteral("count-visible"), *count_ > 0}};
    options_.connection.send(signal);
}

} // namespace zelvo

#include "moc_UnityLauncherBadge.cpp"
