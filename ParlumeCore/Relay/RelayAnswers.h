#pragma once

// Word that a device's relay answered a request successfully. The live event stream, waiting out
// its reconnection back-off after the relay went away, takes a successful send or poll of the same
// device as the sign that the relay is back and reconnects at once instead of waiting up to two
// minutes. Every request that goes through a door reports here.

#include <QObject>
#include <QUrl>
#include <QUuid>

namespace parlume {

class RelayAnswers : public QObject {
    Q_OBJECT

public:
    // The one instance of the process, made on first use on the main thread.
    static RelayAnswers& shared();

    // The relay at `base` answered a request of `device` with a 2xx status. Any thread; the
    // signal reaches objects of the main thread through their event loop.
    void noteAnswered(const QUrl& base, const QUuid& device);

Q_SIGNALS:
    void answered(const QUrl& base, const QUuid& device);

private:
    using QObject::QObject;
};

} // namespace parlume
