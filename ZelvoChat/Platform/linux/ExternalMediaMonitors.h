#pragma once

// The two monitors of camera and microphone use by other applications of this computer, as the
// session shows them to this user: another user's processes are invisible, and a camera that an
// application holds open counts as used even while it takes no picture. Each looks on a worker
// thread of its own and reports on the thread that started it, only when its answer changes.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ThreadPoolWork.h"
#include "ZelvoChat/Platform/ExternalMediaMonitor.h"

namespace zelvo {

class PulseDeviceEvents;

// What both monitors share: a burst of events looked at once, 350 ms after its first, on the
// worker; a report when the answer differs from the last.
class CoalescedMonitor : public QObject, public ExternalMediaMonitor {
public:
    explicit CoalescedMonitor(std::function<bool()> look);
    ~CoalescedMonitor() override;

    void start(std::function<void(bool inUse)> report) override;
    void refresh() override;
    void stop() override;
    // The looks that have ended, reported or not.
    int looks() const { return looks_; }

    static constexpr std::chrono::milliseconds coalescing{350};

protected:
    // An event: the look comes once the burst it may begin is over.
    void scheduleRefresh();
    virtual void watch() = 0;
    virtual void unwatch() = 0;

private:
    QCoro::Task<void> lookNow();

    std::function<bool()> answer_;
    std::function<void(bool)> report_;
    bool running_ = false;
    std::optional<bool> last_;
    int looks_ = 0;
    QTimer burst_;
    parlume::CancellationSource lifetime_;
    parlume::SerialWorker worker_;
};

// Another process records from a source of the sound server that is not a monitor of an output;
// the server's events on its sources and their streams start a look, and a server that restarts
// is followed.
class ExternalMicrophoneMonitor : public CoalescedMonitor {
public:
    ExternalMicrophoneMonitor();
    ~ExternalMicrophoneMonitor() override;

private:
    void watch() override;
    void unwatch() override;

    std::unique_ptr<PulseDeviceEvents> events_;
};

// Another process holds a video capture node open. The nodes ("video" followed by a number, in
// `nodes`) are watched for being opened and closed, the folder for nodes that come and go; a
// look reads which processes hold a capture node among their open descriptors. The sound
// server's own camera service (PipeWire, WirePlumber) holds cameras for the session and does not
// count. `isCapture` says whether a node takes pictures (by default, whether the V4L2 driver says
// it captures video); it is asked once per node.
class ExternalCameraMonitor : public CoalescedMonitor {
public:
    explicit ExternalCameraMonitor(QString nodes = QStringLiteral("/dev"),
                                   std::function<bool(const QString& node)> isCapture = {});
    ~ExternalCameraMonitor() override;

    // Whether a process other than this one, and other than the camera service, has one of the
    // capture nodes of `nodes` open. Blocks while the processes are read.
    static bool heldElsewhere(const QString& nodes, const std::function<bool(const QString&)>& isCapture);
    static bool v4l2Capture(const QString& node);

private:
    void watch() override;
    void unwatch() override;
    void readEvents();
    void watchNodes();

    QString nodes_;
    int inotify_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<int, QString> watched_;
};

} // namespace zelvo
