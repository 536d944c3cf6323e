// Camera and microphone use by other applications: the sound server's recordings, and the
// processes that hold a video capture node open.

#include "ZelvoChat/Platform/linux/ExternalMediaMonitors.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <set>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Platform/linux/PulseSoundServer.h"

namespace zelvo {

// ----- The shared part ----------------------------------------------------------------------------

CoalescedMonitor::CoalescedMonitor(std::function<bool()> look) : answer_(std::move(look))
{
    burst_.setSingleShot(true);
    burst_.setInterval(coalescing);
    connect(&burst_, &QTimer::timeout, this, [this] { parlume::detach(lookNow()); });
}

CoalescedMonitor::~CoalescedMonitor()
{
    lifetime_.cancel();
}

// running_ is set before watch() because scheduleRefresh() ignores events while it is false.
// Watching begins before the first look, so a change that comes during that look schedules another
// one. A second start() while running keeps the first callback.
void CoalescedMonitor::start(std::function<void(bool inUse)> report)
{
    if (running_) return;
    running_ = true;
    report_ = std::move(report);
    watch();
    refresh();
}

void CoalescedMonitor::refresh()
{
    if (running_) parlume::detach(lookNow());
}

void CoalescedMonitor::stop()
{
    if (!running_) return;
    running_ = false;
    burst_.stop();
    unwatch();
}

// A burst already under way is not restarted: the look comes one interval after the first event,
// and a steady stream of events cannot put it off for ever.
void CoalescedMonitor::scheduleRefresh()
{
    if (running_ && !burst_.isActive()) burst_.start();
}

// Looks may overlap, since refresh() does not wait for an earlier one. running_ is tested after
// the wait because stop() may have been called meanwhile, and an answer equal to the last one is
// not reported again.
QCoro::Task<void> CoalescedMonitor::lookNow()
{
    auto looking = worker_.run(answer_);
    const bool inUse = co_await parlume::guarded(lifetime_.token(), std::move(looking));
    // Counts finished looks, also those that report nothing.
    ++looks_;
    if (!running_ || last_ == inUse) co_return;
    last_ = inUse;
    report_(inUse);
}

// ----- The microphone -----------------------------------------------------------------------------

ExternalMicrophoneMonitor::ExternalMicrophoneMonitor() : CoalescedMonitor(&pulseRecordingByAnotherProcess) {}

ExternalMicrophoneMonitor::~ExternalMicrophoneMonitor()
{
    // Stopped here because the base destructor runs once this part is gone and could no longer
    // reach this class's unwatch().
    stop();
}

void ExternalMicrophoneMonitor::watch()
{
    events_ = std::make_unique<PulseDeviceEvents>(PulseDeviceEvents::Watch::recordings);
    connect(events_.get(), &PulseDeviceEvents::changed, this, [this] { scheduleRefresh(); });
}

void ExternalMicrophoneMonitor::unwatch()
{
    events_.reset();
}

// ----- The camera ---------------------------------------------------------------------------------

namespace {

// Accepts "video0" and refuses "video" and "videodev": what follows the five letters must be a
// number.
bool isVideoNode(const QString& name)
{
    if (!name.startsWith(u"video") || name.size() == 5) return false;
    bool number = false;
    name.mid(5).toInt(&number);
    return number;
}

// The camera service of the session holds its cameras open for its clients.
bool cameraService(const QString& process)
{
    // A process whose name cannot be read counts as an ordinary one, so a camera it holds is
    // reported as in use.
    QFile comm(process + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly)) return false;
    const QByteArray name = comm.readAll().trimmed();
    return name == "pipewire" || name == "wireplumber";
}

// Each node's answer, asked once: asking opens the node, which is itself an event.
std::function<bool(const QString&)> remembered(std::function<bool(const QString&)> isCapture)
{
    // Without this memory a look would open the node, the open would raise an event, and the event
    // would schedule the next look, without end. The map sits behind a shared pointer so that
    // copies of the returned function share it.
    struct Answers {
        std::mutex lock;
        std::map<QString, bool> known;
    };
    auto answers = std::make_shared<Answers>();
    return [answers, isCapture = std::move(isCapture)](const QString& node) {
        {
            const std::lock_guard hold(answers->lock);
            const auto known = answers->known.find(node);
            if (known != answers->known.end()) return known->second;
        }
        // Asked with the lock released, so a slow device does not hold up other callers. Two
        // callers may then ask about the same node at once, and the later answer is the one
        // stored.
        const bool capture = isCapture(node);
        const std::lock_guard hold(answers->lock);
        answers->known[node] = capture;
        return capture;
    };
}

} // namespace

bool ExternalCameraMonitor::v4l2Capture(const QString& node)
{
    const int descriptor = ::open(QFile::encodeName(node).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    v4l2_capability capability{};
    const bool answered = ::ioctl(descriptor, VIDIOC_QUERYCAP, &capability) == 0;
    ::close(descriptor);
    if (!answered) return false;
    // A driver's capabilities describe the whole device, device_caps just the opened node. A
    // camera's metadata node can thus list video capture in the first and not in the second, and
    // it must not count as a camera.
    const std::uint32_t caps =
        (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    return (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

// Works in two passes: it collects the real paths of the capture nodes, then compares them with
// the targets of the descriptor links under /proc of the other processes.
bool ExternalCameraMonitor::heldElsewhere(const QString& nodes, const std::function<bool(const QString&)>& isCapture)
{
    std::set<QString> captures;
    const QDir folder(nodes);
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (!isVideoNode(name)) continue;
        // The links under /proc name the real file, so a node reached through a symbolic link
        // would not match by its own path. Two names for one node become one entry in the set.
        const QString node = QFileInfo(folder.filePath(name)).canonicalFilePath();
        if (!node.isEmpty() && isCapture(node)) captures.insert(node);
    }
    // Without a camera the costly walk through all processes is spared.
    if (captures.empty()) return false;
    const QString own = QString::number(QCoreApplication::applicationPid());
    const QDir processes(QStringLiteral("/proc"));
    for (const QString& pid : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid == own || pid.front() < u'0' || pid.front() > u'9') continue;
        const QString process = processes.filePath(pid);
        // Another user's descriptors are not ours to read: the list stays empty.
        const QDir descriptors(process + QStringLiteral("/fd"));
        for (const QString& descriptor :
             descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = QFile::symLinkTarget(descriptors.filePath(descriptor));
            if (captures.contains(target)) {
                // Leaves this process's descriptors alone; the processes after it are still
                // examined.
                if (cameraService(process)) break;
                return true;
            }
        }
    }
    return false;
}

// The base is built before nodes_, so the lambda copies the folder's name before the member takes
// it over. The look works on these copies and touches no member of the monitor. An empty isCapture
// selects v4l2Capture().
ExternalCameraMonitor::ExternalCameraMonitor(QString nodes, std::function<bool(const QString&)> isCapture)
    : CoalescedMonitor([nodes, capture = remembered(isCapture ? std::move(isCapture) : &v4l2Capture)] {
          return heldElsewhere(nodes, capture);
      }),
      nodes_(std::move(nodes))
{}

ExternalCameraMonitor::~ExternalCameraMonitor()
{
    stop();
}

void ExternalCameraMonitor::watch()
{
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Without inotify no event arrives, but start() still makes its first look and refresh() keeps
    // working.
    if (inotify_ < 0) return;
    // Nodes that come and go (a camera plugged in or out), and each node opened or closed.
    ::inotify_add_watch(inotify_, QFile::encodeName(nodes_).constData(), IN_CREATE | IN_DELETE | IN_ONLYDIR);
    watchNodes();
    notifier_ = std::make_unique<QSocketNotifier>(inotify_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
}

void ExternalCameraMonitor::watchNodes()
{
    const QDir folder(nodes_);
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (!isVideoNode(name)) continue;
        // Adding a watch to a node already watched returns the same descriptor, so this can run
        // again over the whole folder after a change.
        const int watch =
            ::inotify_add_watch(inotify_, QFile::encodeName(folder.filePath(name)).constData(), IN_OPEN | IN_CLOSE);
        if (watch >= 0) watched_[watch] = name;
    }
}

// Reads until the non-blocking descriptor has nothing left, then schedules one look for the whole
// batch.
void ExternalCameraMonitor::readEvents()
{
    alignas(inotify_event) std::array<char, 4096> buffer;
    bool nodesChanged = false;
    for (;;) {
        const ssize_t read = ::read(inotify_, buffer.data(), buffer.size());
        if (read <= 0) break;
        for (ssize_t at = 0; at < read;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            if (event->mask & (IN_CREATE | IN_DELETE)) nodesChanged = true;
            if (event->mask & IN_IGNORED) watched_.erase(event->wd);
            // Events vary in length: the 16-byte header is followed by len bytes of padded name,
            // so one with len 16 moves on by 32.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    // A node added is watched too; one removed drops its watch by itself.
    if (nodesChanged) watchNodes();
    scheduleRefresh();
}

void ExternalCameraMonitor::unwatch()
{
    // The notifier goes before the descriptor it listens on is closed. Closing then drops the
    // kernel's watches, which leaves the numbers in watched_ without meaning.
    notifier_.reset();
    if (inotify_ >= 0) ::close(inotify_);
    inotify_ = -1;
    watched_.clear();
}

} // namespace zelvo
