#pragma once

// The warnings Qt writes while a test runs (a view's binding or type errors among them), kept from
// the recorder's making to its end so the test can ask that none came. Debug and info lines, the
// offscreen platform's notes about what it does not support, and the network's and the media
// framework's internal notes that say nothing of our code are not warnings.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace parlume::testing {

class QtWarnings {
public:
    QtWarnings() : previous_(qInstallMessageHandler(record)) { recorded().clear(); }
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;

    const QStringList& list() const { return recorded(); }
    bool empty() const { return recorded().isEmpty(); }
    std::string text() const { return recorded().join(QLatin1Char('\n')).toStdString(); }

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
        // The web engine's views say so on the offscreen platform, which offers them no GL: they
        // draw in software there.
        if (message.startsWith(QLatin1String("No suitable graphics backend found"))) return;
        // Qt WebEngine 6.4's QML module says so of its own value types when it first loads.
        if (message.contains(QLatin1String("is neither a QObject, nor default- and copy-constructible"))) return;
        if (type != QtDebugMsg && type != QtInfoMsg) recorded().append(message);
    }

    QtMessageHandler previous_;
};

} // namespace parlume::testing
