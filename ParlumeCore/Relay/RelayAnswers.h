#pragma once

// Word that a device's relay answered a request successfully. The live event stream, waiting out
// its reconnection back-off after the relay went away, takes a successful send or poll of the same
// device as the sign that the relay is back and reconnects at once instead of waiting up to two
// minutes. Every request that goes through a door reports here.

#include <QMutex>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <map>

namespace parlume {

class RelayAnswers : public QObject {
    Q_OBJECT

public:
    // The one instance of the process, made on first use on the main thread.
    static RelayAnswers& shared();

    // The relay at `base` answered a request of `device` with a 2xx status. Any thread; the
    // signal reaches objects of the main thread through their event loop.
    void noteAnswered(const QUrl& base, const QUuid& device);

    // The exchanges of `device` between their request and their end (answer, failure or
    // cancellation), a resend's wait not counted. A test that moves a manual clock waits for none
    // to be left, so that every wait of the device sleeps on that clock when it moves. Any thread.
    int exchangesInFlight(const QUuid& device) const;

    // Counts one exchange of `device` in flight for its lifetime.
    class Exchange {
    public:
        explicit Exchange(const QUuid& device);
        ~Exchange();
        Exchange(const Exchange&) = delete;
        Exchange& operator=(const Exchange&) = delete;

    private:
        QUuid device_;
    };

Q_SIGNALS:
    void answered(const QUrl& base, const QUuid& device);

private:
    using QObject::QObject;

    mutable QMutex mutex_;
    std::map<QUuid, int> inFlight_;
};

} // namespace parlume
