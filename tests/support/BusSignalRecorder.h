#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>

namespace parlume::testing {

// Records the signals `name` of `interface` that any sender emits on the bus `connection` reaches:
// a listener on the session bus, as a dock or another desktop component would be.
class BusSignalRecorder : public QObject {
    Q_OBJECT

public:
    BusSignalRecorder(QDBusConnection connection, const QString& interface, const QString& name)
        : connection_(std::move(connection))
    {
        connection_.connect(QString(), QString(), interface, name, this, SLOT(record(QDBusMessage)));
    }

    QList<QDBusMessage> received;

private Q_SLOTS:
    void record(const QDBusMessage& message) { received.append(message); }

private:
    QDBusConnection connection_;
};

} // namespace parlume::testing
