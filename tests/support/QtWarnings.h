#pragma once

// The warnings Qt writes while a test runs (a view's binding or type errors among them), kept from
// the recorder's making to its end so the test can ask that none came. Debug and info lines, and
// the offscreen platform's notes about what it does not support, are not warnings.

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
        if (type != QtDebugMsg && type != QtInfoMsg) recorded().append(message);
    }

    QtMessageHandler previous_;
};

} // namespace parlume::testing
