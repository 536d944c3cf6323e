#pragma once

// Records what Qt and the views warn of while a test runs; any warning fails the test once what
// it watched has gone. Messages of the offscreen platform and of the network's internals that say
// nothing of the views are left out.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "support/TaskRunner.h"

namespace parlume::testing {

class WarningWatch {
public:
    WarningWatch()
    {
        recorded().clear();
        previous_ = qInstallMessageHandler(&WarningWatch::record);
    }
    ~WarningWatch()
    {
        drainEvents(20);
        qInstallMessageHandler(previous_);
        EXPECT_TRUE(recorded().isEmpty()) << recorded().join(QLatin1Char('\n')).toStdString();
    }
    WarningWatch(const WarningWatch&) = delete;
    WarningWatch& operator=(const WarningWatch&) = delete;

private:
    static QStringList& recorded()
    {
        static QStringList warnings;
        return warnings;
    }
    static void record(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (message.startsWith(QLatin1String("This plugin does not support"))) return;
        // Qt 6.4 says so when a request aborted once on cancellation then receives the error its
        // HTTP thread had already queued (an answer that crossed the abort); nothing is reported twice.
        if (message.startsWith(QLatin1String("QNetworkReplyImplPrivate::error: Internal problem"))) return;
        // The media framework's video sink says so when the GUI thread answers it late (a loaded
        // machine); the frames come all the same.
        if (message.startsWith(QLatin1String("Failed to start video surface due to main thread blocked"))) return;
        if (type != QtDebugMsg && type != QtInfoMsg) recorded().append(message);
    }

    QtMessageHandler previous_ = nullptr;
};

} // namespace parlume::testing
