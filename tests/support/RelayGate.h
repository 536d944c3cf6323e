#pragma once

// A door in front of the test relay that can be shut, for relay outages. Shut, it refuses every
// connection, as a relay that is not running does, and cuts the connections open through it, as a
// killed relay does; opened again on the same port, the relay behind it answers with everything it
// stored. The devices are given the door's address in place of the relay's. Main thread.

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

namespace parlume::testing {

class RelayGate : public QObject {
public:
    // Opens at once on a free port of the loopback address, in front of the relay at `port`.
    explicit RelayGate(quint16 relayPort);
    ~RelayGate() override;

    // "http://127.0.0.1:<port>", the form a relay address takes.
    QString address() const;
    bool isOpen() const { return server_.isListening(); }
    void shut();
    // Listens again on the same port; false when the port cannot be taken back.
    bool open();
    // Connections that came through since the door was made.
    int connections() const { return connections_; }
    // The relay sees the connections made from now on come from this loopback address (such as
    // 127.0.0.2): another network of the same account, for its address restriction.
    void comeFrom(const QHostAddress& source) { source_ = source; }

private:
    struct Pair {
        QPointer<QTcpSocket> device;
        QPointer<QTcpSocket> relay;
    };

    void accept();
    // While shut, the port stays bound without listening: connections are refused, and no other
    // program of a loaded machine can take the port before the door opens again.
    void holdPort();
    void releasePort();

    quint16 relayPort_;
    quint16 port_ = 0;
    QTcpServer server_;
    int held_ = -1;
    std::vector<Pair> pairs_;
    int connections_ = 0;
    QHostAddress source_;
};

} // namespace parlume::testing
