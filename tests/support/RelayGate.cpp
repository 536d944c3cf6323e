#include "support/RelayGate.h"

#include <QHostAddress>

namespace parlume::testing {

RelayGate::RelayGate(quint16 relayPort) : relayPort_(relayPort)
{
    connect(&server_, &QTcpServer::newConnection, this, &RelayGate::accept);
    server_.listen(QHostAddress::LocalHost, 0);
    port_ = server_.serverPort();
}

RelayGate::~RelayGate()
{
    shut();
}

QString RelayGate::address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void RelayGate::shut()
{
    server_.close();
    // A killed relay resets what was open: nothing already sent reaches the other side any more.
    for (const Pair& pair : pairs_) {
        if (pair.device) pair.device->abort();
        if (pair.relay) pair.relay->abort();
    }
    pairs_.clear();
}

bool RelayGate::open()
{
    return server_.isListening() || server_.listen(QHostAddress::LocalHost, port_);
}

void RelayGate::accept()
{
    while (QTcpSocket* device = server_.nextPendingConnection()) {
        ++connections_;
        auto* relay = new QTcpSocket(device);
        pairs_.push_back({device, relay});
        // What the device sends before the relay's side is connected waits in the device's socket.
        const auto toRelay = [device, relay] {
            if (relay->state() == QAbstractSocket::ConnectedState) relay->write(device->readAll());
        };
        connect(device, &QTcpSocket::readyRead, relay, toRelay);
        connect(relay, &QTcpSocket::connected, relay, toRelay);
        connect(relay, &QTcpSocket::readyRead, device, [device, relay] {
            if (device->state() == QAbstractSocket::ConnectedState) device->write(relay->readAll());
        });
        // Either side closing closes the other once what it sent has gone through.
        connect(device, &QTcpSocket::disconnected, relay, [relay] { relay->disconnectFromHost(); });
        const auto closeDevice = [device, relay] {
            if (device->state() != QAbstractSocket::ConnectedState) return;
            device->write(relay->readAll());
            device->disconnectFromHost();
        };
        connect(relay, &QTcpSocket::disconnected, device, closeDevice);
        connect(relay, &QTcpSocket::errorOccurred, device, closeDevice);
        connect(device, &QTcpSocket::disconnected, device, &QObject::deleteLater);
        relay->connectToHost(QHostAddress::LocalHost, relayPort_);
    }
}

} // namespace parlume::testing
