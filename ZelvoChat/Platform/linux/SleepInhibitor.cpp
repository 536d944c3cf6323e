#include "ZelvoChat/Platform/linux/SleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <optional>

namespace zelvo {

namespace {

const QString screensaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screensaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// One activity: what each service granted, kept until the activity ends. A grant that arrives
// after the end is given back at once.
struct Activity {
    QDBusConnection session;
    std::optional<uint> cookie;
    QDBusUnixFileDescriptor sleepLock;
    bool ended = false;

    explicit Activity(QDBusConnection bus) : session(std::move(bus)) {}
    void release()
    {
        ended = true;
        if (cookie) {
            QDBusMessage message = QDBusMessage::createMethodCall(screensaverService, screensaverPath,
                                                                  screensaverService, QStringLiteral("UnInhibit"));
            message << *cookie;
            message.setAutoStartService(false);
            session.asyncCall(message);
            cookie.reset();
        }
        // Closing the descriptor ends logind's inhibitor.
        sleepLock = QDBusUnixFileDescriptor();
    }
};

} // namespace

SleepInhibitor::SleepInhibitor(QDBusConnection session, QDBusConnection system)
    : session_(std::move(session)), system_(std::move(system))
{}

std::shared_ptr<void> SleepInhibitor::begin(const QString& reason)
{
    auto activity = std::make_shared<Activity>(session_);
    const std::weak_ptr<Activity> held = activity;
    if (session_.isConnected()) {
        QDBusMessage message = QDBusMessage::createMethodCall(screensaverService, screensaverPath, screensaverService,
                                                              QStringLiteral("Inhibit"));
        message << applicationName << reason;
        message.setAutoStartService(false);
        auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(message));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                         [held, bus = session_](QDBusPendingCallWatcher* call) {
                             const QDBusPendingReply<uint> reply = *call;
                             call->deleteLater();
                             if (reply.isError()) return;
                             const auto activity = held.lock();
                             if (activity && !activity->ended) {
                                 activity->cookie = reply.value();
                                 return;
                             }
                             QDBusMessage giveBack = QDBusMessage::createMethodCall(
                                 screensaverService, screensaverPath, screensaverService, QStringLiteral("UnInhibit"));
                             giveBack << reply.value();
                             QDBusConnection(bus).asyncCall(giveBack);
                         });
    }
    if (system_.isConnected()) {
        const QString login = QStringLiteral("org.freedesktop.login1");
        QDBusMessage message =
            QDBusMessage::createMethodCall(login, QStringLiteral("/org/freedesktop/login1"),
                                           login + QStringLiteral(".Manager"), QStringLiteral("Inhibit"));
        message << QStringLiteral("idle:sleep") << applicationName << reason << QStringLiteral("block");
        auto* watcher = new QDBusPendingCallWatcher(system_.asyncCall(message));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [held](QDBusPendingCallWatcher* call) {
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
            call->deleteLater();
            if (reply.isError()) return;
            // Dropped with the reply when the activity ended meanwhile: the inhibitor goes with it.
            if (const auto activity = held.lock(); activity && !activity->ended) activity->sleepLock = reply.value();
        });
    }
    return std::shared_ptr<void>(activity.get(), [activity](void*) { activity->release(); });
}

} // namespace zelvo
