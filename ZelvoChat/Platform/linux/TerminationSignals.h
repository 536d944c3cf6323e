#pragma once

#include <QObject>

class QSocketNotifier;

namespace zelvo {

// Turns SIGTERM and SIGINT (a logout, a system shutdown, `kill`, Ctrl+C in a terminal) into the
// application's normal quit on its event loop, so that what it is writing is finished as when the
// user quits from its menu. The handler only writes a byte into a pipe the event loop watches;
// each signal is caught once, so a second one ends a quit that hangs the default way.
// One instance at a time, for the whole run; its end restores the default handling.
class TerminationSignals : public QObject {
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace zelvo
