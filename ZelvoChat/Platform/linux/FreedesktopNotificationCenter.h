#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "ZelvoChat/Platform/NotificationCenter.h"

#include "ParlumeCore/Async/Cancellation.h"

class QDBusServiceWatcher;

namespace zelvo {

// The "image-data" hint of a notification: raw pixels, 8 bits per sample, RGBA.
struct NotificationImage {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;

    // The encoded picture scaled to fit `side` pixels, read as a peer's picture is (the formats and
    // limits of decodePeerPicture); none when it cannot be read.
    static std::optional<NotificationImage> fromEncoded(const QByteArray& encoded, int side = 320);
};

QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImage& image);
const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImage& image);

// The notification centre of the desktop session: the freedesktop notification server
// ("org.freedesktop.Notifications") on the session bus.
//
// A registry keeps, for each request identifier, the request and the id the server gave it: the
// delivered list comes from it, a request posted again replaces the shown one (`replaces_id`) and a
// withdrawal closes it. While no server owns the name, posts wait in the registry and go out when
// one appears; when the owner changes, what the old server showed is gone and its ids are
// forgotten. Clicks, actions and dismissals (close reason 2) come back as `responded`, with the
// activation token the server sent before the action. Posted while the application is in front, a
// notification follows the presentation rule: without a banner it goes out with low urgency,
// without sound silent, and out of the list as transient.
class FreedesktopNotificationCenter : public NotificationCenter {
    Q_OBJECT

public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");

    struct Options {
        QDBusConnection connection = QDBusConnection::sessionBus();
        // The "desktop-entry" hint, which lets the server find the application's name and icon.
        QString desktopEntry;
        // The program that opens the desktop's notification settings; by default the one of the
        // running desktop (XDG_CURRENT_DESKTOP) when it has one and it is installed.
        std::optional<QStringList> settingsCommand;
        // Whether the application is in front now; the GUI application's state when empty.
        std::function<bool()> applicationActive;
        // Plays the sound of a notification that is shown with one. A notification server plays
        // no file of ours by name, so every post asks it for silence and the application plays
        // the account's chosen sound itself; nothing plays when empty.
        std::function<void(const NotificationRequest&)> playSound;
    };

    FreedesktopNotificationCenter();
    explicit FreedesktopNotificationCenter(Options options);
    ~FreedesktopNotificationCenter() override;

    // Taken when the server showed the notification now; otherwise the server's D-Bus error, or
    // ServiceUnknown while no server runs (the request then waits and is shown once one appears).
    QCoro::Task<NotificationPostResult> add(NotificationRequest request) override;
    void removeDelivered(const QStringList& identifiers) override;
    void removePending(const QStringList& identifiers) override;
    void removeAllDelivered() override;
    void removeAllPending() override;
    QCoro::Task<QList<NotificationRequest>> delivered() override;
    // Authorized when a server runs and shows bodies; denied otherwise. The desktop asks nothing.
    QCoro::Task<NotificationAuthorization> authorization() override;
    QCoro::Task<NotificationAuthorization> requestAuthorization() override;
    bool openSettings() override;

Q_SIGNALS:
    // A notification server appeared on the bus or went: the authorization may differ now.
    void authorizationChanged();

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);
    void activationToken(uint id, const QString& token);

private:
    // Every coroutine of the object takes its token; the destructor cancels it first.
    parlume::CancellationSource lifetime_;
    struct Entry {
        NotificationRequest request;
        // Which post of the request this is; a late reply to an older post is closed again.
        quint64 post = 0;
        // The server's id of what it shows for the request; 0 while nothing is shown.
        uint serverId = 0;
        // Waiting for a server to appear.
        bool queued = false;
        // This post of the request went to the server, which has not answered yet.
        bool sending = false;
        // The server has shown this post of the request.
        bool settled = false;
        // The user took an action on it; the close that follows is no dismissal.
        bool answered = false;
    };

    QCoro::Task<NotificationPostResult> post(quint64 post);
    QCoro::Task<void> postInOrder(QList<quint64> numbers);
    QCoro::Task<bool> ownerKnown();
    QCoro::Task<QStringList> capabilities();
    void ownerChanged(const QString& owner);
    void flushQueued();
    void close(uint serverId);
    qsizetype indexOf(const QString& identifier) const;
    qsizetype indexOfServerId(uint serverId) const;
    qsizetype indexOfPost(quint64 post) const;

    Options options_;
    QDBusServiceWatcher* watcher_;
    // The server's unique name; empty while none runs; none until first asked.
    std::optional<QString> owner_;
    quint64 ownerGeneration_ = 0;
    std::optional<QStringList> capabilities_;
    QList<Entry> entries_;
    quint64 nextPost_ = 1;
    QHash<uint, QByteArray> tokens_;
};

} // namespace zelvo

Q_DECLARE_METATYPE(zelvo::NotificationImage)
