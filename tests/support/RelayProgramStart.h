#pragma once

// Starts the relay program as a process on a free port of the loopback address and waits until it
// listens. A port is free when it is probed, but another program of a loaded machine may take it
// before the relay does: the relay then says the address is in use and leaves, and another port
// is tried. The caller sets up `program` (channels, limits of the child) and gives the arguments
// for a port.

#include "support/TaskRunner.h"

#include <QByteArray>
#include <QHostAddress>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>

#include <functional>

namespace parlume::testing {

struct RelayProgramStart {
    quint16 port = 0;  // 0 when the relay never listened
    QByteArray output; // what the relay wrote on its error channel until it listened or left
};

inline RelayProgramStart startRelayProgram(QProcess& program, const QString& path,
                                           const std::function<QStringList(quint16 port)>& arguments)
{
    RelayProgramStart started;
    for (int attempt = 0; attempt < 5; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return started;
        const quint16 port = probe.serverPort();
        probe.close();
        started.output.clear();
        program.start(path, arguments(port));
        processEventsUntil([&] {
            started.output += program.readAllStandardError();
            return started.output.contains("listening") || program.state() == QProcess::NotRunning;
        });
        if (started.output.contains("listening")) {
            started.port = port;
            return started;
        }
        if (!started.output.contains("the address is in use")) return started;
        program.waitForFinished();
    }
    return started;
}

} // namespace parlume::testing
