#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace parlume::testing {

// A freedesktop notification server of the tests: owns "org.freedesktop.Notifications" on the
// session bus through a connection of its own, records every call and plays the user's clicks and
// dismissals with the signals a real server sends, or refuses what it is sent. It can stop (its
// notifications go with it) and start again, as a new owner whose ids start over at 1.
class RecordingNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notify {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        // The id the server answered.
        uint id = 0;
    };

    explicit RecordingNotificationServer(QStringList capabilities = defaultCapabilities());
    ~RecordingNotificationServer() override;

    static QStringList defaultCapabilities();

    // Takes the name; false when it could not.
    bool start();
    void stop();
    bool running() const { return connection_.has_value(); }

    // The user clicks action `action` of notification `id`: the activation token (when given),
    // the action, then the close a server sends after it (reason 2, as common servers do).
    void invokeAction(uint id, const QString& action, const QString& token = {});
    // The user dismisses notification `id`.
    void dismiss(uint id);

    QStringList capabilities;
    // While set, every Notify is answered with this D-Bus error (a server that refuses).
    std::optional<QString> refusal;
    QList<Notify> notifies;
    QList<uint> closeCalls;
    int capabilityCalls = 0;
    // The notifications shown now, by id.
    QMap<uint, Notify> shown;

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& spec_version);

private:
    void emitSignal(const QString& name, const QVariantList& arguments);

    std::optional<QDBusConnection> connection_;
    QString connectionName_;
    uint nextId_ = 1;
    int starts_ = 0;
};

} // namespace parlume::testing
