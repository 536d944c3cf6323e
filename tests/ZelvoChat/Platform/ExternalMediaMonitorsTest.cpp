// The monitors of camera and microphone use by other applications, for real: a sound server of
// the test's own with recordings of this process and of another, and capture nodes of the
// test's own (plain files standing for /dev/video*, which no test machine is sure to have) held
// open by another process.

#include "ZelvoChat/Platform/linux/ExternalMediaMonitors.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "ZelvoChat/Platform/linux/GStreamerAudioCapture.h"
#include "support/PrivateSoundServer.h"
#include "support/TaskRunner.h"

using namespace parlume::testing;

namespace {

// What a monitor reported, in order.
struct Reports {
    std::vector<bool> seen;
    std::function<void(bool)> recorder()
    {
        return [this](bool inUse) { seen.push_back(inUse); };
    }
    bool last(bool value)
    {
        return processEventsUntil([&] { return !seen.empty() && seen.back() == value; });
    }
};

// Another process, until it is stopped.
struct Process {
    QProcess process;
    Process(const QString& program, const QStringList& arguments)
    {
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted()) << program.toStdString();
    }
    ~Process() { stop(); }
    void stop()
    {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished();
    }
};

} // namespace

TEST(ExternalMediaMonitors, TheMicrophoneCountsAnotherProcessRecordingNeverThisOne)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.start(true));
    zelvo::ExternalMicrophoneMonitor monitor;
    Reports reports;
    monitor.start(reports.recorder());
    // Nothing records: false, once.
    ASSERT_TRUE(reports.last(false));

    // This process records (its own call or test): still nothing to report.
    zelvo::GStreamerAudioCapture capture;
    QTemporaryDir folder;
    const std::unique_ptr<zelvo::AudioRecording> recording = capture.open(folder.filePath(QStringLiteral("own.wav")));
    ASSERT_TRUE(recording && recording->record(600));
    ASSERT_TRUE(processEventsUntil([&] { return recording->currentTime() > 0.2; }));
    // Looked at again once the recording runs: nothing.
    const int looked = monitor.looks();
    monitor.refresh();
    EXPECT_TRUE(processEventsUntil([&] { return monitor.looks() > looked; }));
    EXPECT_EQ(reports.seen, std::vector<bool>{false});

    // Another process records: true. A recording of a monitor of an output would not count.
    Process other(QStringLiteral("parecord"), {QStringLiteral("--raw"), QStringLiteral("/dev/null")});
    EXPECT_TRUE(reports.last(true));
    other.stop();
    EXPECT_TRUE(reports.last(false));
    recording->stop();

    // Stopped, it looks no more.
    monitor.stop();
    const int stoppedAt = monitor.looks();
    monitor.refresh();
    drainEvents();
    EXPECT_EQ(monitor.looks(), stoppedAt);
}

TEST(ExternalMediaMonitors, TheCameraCountsANodeAnotherProcessHoldsOpenUntilItClosesOrGoes)
{
    QTemporaryDir nodes;
    const QString node = nodes.filePath(QStringLiteral("video0"));
    const auto make = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    };
    ASSERT_TRUE(make(node));
    ASSERT_TRUE(make(nodes.filePath(QStringLiteral("video1"))));
    // video1 is a metadata node: held, it counts for nothing.
    zelvo::ExternalCameraMonitor monitor(nodes.path(), [](const QString& path) { return path.endsWith(u"video0"); });
    Reports reports;
    monitor.start(reports.recorder());
    ASSERT_TRUE(reports.last(false));

    // A metadata node held by another process, the capture node by this one: nothing.
    const auto holding = [&](const QString& path) {
        return std::make_unique<Process>(
            QStringLiteral("sh"),
            QStringList{QStringLiteral("-c"), QStringLiteral("exec 3<\"$0\"; exec sleep 600"), path});
    };
    const auto looked = [&](int before) { return processEventsUntil([&] { return monitor.looks() > before; }); };
    int before = monitor.looks();
    auto metadata = holding(nodes.filePath(QStringLiteral("video1")));
    EXPECT_TRUE(looked(before));
    QFile own(node);
    before = monitor.looks();
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_TRUE(looked(before));
    EXPECT_EQ(reports.seen, std::vector<bool>{false});
    own.close();

    // Another process holds it: true; once it lets go, false.
    auto other = holding(node);
    EXPECT_TRUE(reports.last(true));
    other->stop();
    EXPECT_TRUE(reports.last(false));

    // Unplugged while held: the node is gone, nothing holds it.
    other = holding(node);
    EXPECT_TRUE(reports.last(true));
    ASSERT_TRUE(QFile::remove(node));
    EXPECT_TRUE(reports.last(false));
    // Plugged in again while the process still holds the old one: a new node, free.
    before = monitor.looks();
    ASSERT_TRUE(make(node));
    EXPECT_TRUE(looked(before));
    EXPECT_FALSE(reports.seen.back());
    monitor.stop();
}
