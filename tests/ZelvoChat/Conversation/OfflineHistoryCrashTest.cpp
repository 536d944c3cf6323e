#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/OfflineHistory.h"

#include "support/TaskRunner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

using namespace zelvo;
using parlume::testing::runTask;

namespace {

// Whether the folder holds the temporary file of a write in progress.
bool writing(const QString& folder)
{
    return !QDir(folder).entryList({QStringLiteral(".~partial-*")}, QDir::Files | QDir::Hidden).isEmpty();
}

} // namespace

// A writer killed with SIGKILL in the middle of its stores never leaves a torn thread: the record
// holds the last store it reported, or the one after it, whole. The kill is aimed at the moment a
// record's temporary file exists, so most rounds interrupt the file write itself.
TEST(OfflineHistoryCrash, AStoreKilledMidwayLeavesThePreviousThreadReadable)
{
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/OfflineHistory/crash");
    const QUuid conversation = QUuid::fromString(u"00000000-0000-4000-8000-000000000001");

    int tornWrites = 0;
    for (int round = 0; round < 12 && tornWrites < 3; ++round) {
        SCOPED_TRACE(round);
        QProcess writer;
        writer.start(QStringLiteral(OFFLINE_HISTORY_WRITER), {folder});
        ASSERT_TRUE(writer.waitForStarted(10000));
        long long reported = -1;
        while (reported < 0 || writer.canReadLine()) {
            if (!writer.canReadLine()) {
                ASSERT_TRUE(writer.waitForReadyRead(30000)) << "the writer stopped reporting";
            }
            const QByteArray line = writer.readLine().trimmed();
            if (line.isEmpty()) continue;
            ASSERT_TRUE(line.startsWith("stored ")) << line.constData();
            reported = line.mid(7).toLongLong();
        }
        const QDeadlineTimer deadline(30000);
        while (!writing(folder) && !deadline.hasExpired()) {
        }
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished(10000));
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
        // Lines written before the kill may still be in the pipe.
        while (writer.canReadLine()) {
            const QByteArray line = writer.readLine().trimmed();
            if (line.startsWith("stored ")) reported = line.mid(7).toLongLong();
        }
        if (writing(folder)) ++tornWrites;

        const auto history = OfflineHistory::create({}, QStringLiteral("crash-test"), QByteArray(32, 'k'), folder);
        const auto restored = runTask(history->restoreThread(conversation, 0));
        ASSERT_TRUE(restored && restored->thread) << "the thread did not survive the kill";
        const auto rows = static_cast<long long>(restored->thread->rows.size());
        EXPECT_TRUE(rows == reported || rows == reported + 1) << rows << " rows after " << reported;
        // The interrupted write's temporary file is gone once an archive opens the folder.
        EXPECT_FALSE(writing(folder));
    }
    EXPECT_GT(tornWrites, 0) << "no kill landed inside a file write";
}
