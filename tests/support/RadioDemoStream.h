#pragma once

// The run command's generated live stream (scripts/radio-demo.py) on a free loopback port, for
// the tests of the radio: started, listened for, and ended when the test says or goes.

#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include "support/TaskRunner.h"

namespace parlume::testing {

class RadioDemoStream {
public:
    // False when the stream does not come up.
    bool start()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return false;
        port_ = probe.serverPort();
        probe.close();
        process_.start(QStringLiteral("python3"),
                       {QStringLiteral(ZELVO_SOURCE_DIR "/scripts/radio-demo.py"), QString::number(port_)});
        if (!process_.waitForStarted()) return false;
        return processEventsUntil([&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port_);
            return socket.waitForConnected(100);
        });
    }
    // The stream's end, as a station that goes off the air.
    void stop()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished();
    }
    ~RadioDemoStream() { stop(); }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1/direct.wav").arg(port_); }

private:
    QProcess process_;
    quint16 port_ = 0;
};

} // namespace parlume::testing
