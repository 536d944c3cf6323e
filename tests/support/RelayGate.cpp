/*
 * Forwards TCP connections from devices to a relay through a loopback port that can be shut and
 * opened again under the same number. accept() pairs each device socket with a new socket to the
 * relay, and signal handlers pass the bytes both ways. While the gate is shut, a bound socket that
 * does not listen keeps the port, so connections are refused and the number is not lost. open()
 * turns that same socket into the listener.
 */
#include "support/RelayGate.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace parlume::testing {

RelayGate::RelayGate(quint16 relayPort) : relayPort_(relayPort)
{
    connect(&server_, &QTcpServer::newConnection, this, &RelayGate::accept);
    server_.listen(QHostAddress::LocalHost, 0);
    port_ = server_.serverPort();
}

RelayGate::~RelayGate()
{
    // shut() may leave a descriptor holding the port, so releasePort() has to come after it.
    shut();
    releasePort();
}

QString RelayGate::address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void RelayGate::shut()
{
    if (server_.isListening()) {
        server_.close();
        // The port can be bound again only once the listener has closed.
        holdPort();
    }
    // A killed relay resets what was open: nothing already sent reaches the other side any more.
    for (const Pair& pair : pairs_) {
        if (pair.device) pair.device->abort();
        if (pair.relay) pair.relay->abort();
    }
    pairs_.clear();
}

bool RelayGate::open()
{
    if (server_.isListening()) return true;
    // Listening on the held socket reopens the gate without ever giving the port up. If a step
    // fails, the code below frees the port and listens on the same number afresh.
    if (held_ >= 0 && ::listen(held_, SOMAXCONN) == 0 && server_.setSocketDescriptor(held_)) {
        held_ = -1; // the server owns it now
        return true;
    }
    releasePort();
    return server_.listen(QHostAddress::LocalHost, port_);
}

void RelayGate::holdPort()
{
    releasePort();
    // Close-on-exec keeps child processes from inheriting the descriptor and occupying the port
    // after it is closed here.
    held_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (held_ < 0) return;
    // Lets the bind succeed while earlier connections on this port are still winding down in the
    // system.
    const int reuse = 1;
    ::setsockopt(held_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(held_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) releasePort();
}

void RelayGate::releasePort()
{
    if (held_ < 0) return;
    ::close(held_);
    held_ = -1;
}

void RelayGate::accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* device = server_.nextPendingConnection()) {
        ++connections_;
        // The relay's socket is a child of the device's, so deleting the device's socket ends
        // both.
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
        // Passes on the relay's last bytes before closing. It is tied to errors as well, because a
        // refused connection never emits `disconnected`; when both signals come, the state check
        // makes the second call do nothing.
        const auto closeDevice = [device, relay] {
            if (device->state() != QAbstractSocket::ConnectedState) return;
            device->write(relay->readAll());
            device->disconnectFromHost();
        };
        connect(relay, &QTcpSocket::disconnected, device, closeDevice);
        connect(relay, &QTcpSocket::errorOccurred, device, closeDevice);
        connect(device, &QTcpSocket::disconnected, device, &QObject::deleteLater);
        // The source address must be set before connecting; without one the system picks it.
        if (!source_.isNull()) relay->bind(source_);
        relay->connectToHost(QHostAddress::LocalHost, relayPort_);
    }
}

} // namespace parlume::testing
