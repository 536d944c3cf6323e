#pragma once

// A test's stand-in for a desktop service on the session bus: `object` exported at `path` with its
// slots, signals and properties, under the well-known name `service`, on a connection of its own (so its
// signals travel through the bus like a real service's). Everything is given back when it goes.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <utility>

namespace parlume::testing {

class SessionBusService {
public:
    SessionBusService(QObject* object, QString connectionName, QString service, QString path)
        : connectionName_(std::move(connectionName)), service_(std::move(service)), path_(std::move(path)),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_))
    {
        registered_ = bus_.isConnected() &&
                      bus_.registerObject(path_, object,
                                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                              QDBusConnection::ExportAllProperties) &&
                      bus_.registerService(service_);
    }
    ~SessionBusService()
    {
        bus_.unregisterService(service_);
        bus_.unregisterObject(path_);
        QDBusConnection::disconnectFromBus(connectionName_);
    }
    SessionBusService(const SessionBusService&) = delete;
    SessionBusService& operator=(const SessionBusService&) = delete;

    // The object is exported and the name owned.
    bool registered() const { return registered_; }

private:
    QString connectionName_;
    QString service_;
    QString path_;
    QDBusConnection bus_;
    bool registered_ = false;
};

} // namespace parlume::testing
