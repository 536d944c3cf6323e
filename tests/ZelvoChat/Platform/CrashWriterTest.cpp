// The crash writer for real: a child process arms it and dies of a segmentation fault; the next
// start's conversion gives the report whose excerpt the start-up check offers.

#include <gtest/gtest.h>

#include "ParlumeCore/Reports/MacDiagnosticReport.h"
#include "ZelvoChat/Platform/linux/CrashWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

using zelvo::CrashWriter;

namespace {

// Deep enough that the stack shows frames of more than one function.
[[gnu::noinline]] void fault(volatile int* where)
{
    *where = 1;
}

} // namespace

// Follows one crash from the signal to the excerpt: the child writes a raw file as it dies, and
// the parent plays the next start, converts it and looks for the latest crash.
TEST(CrashWriter, AFaultLeavesAReportTheNextStartOffers)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("zelvochat/DiagnosticReports"));
    // The fault must end a process, so a child takes it and the test runner lives to look at what
    // is left.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes 3 and 4 tell a writer that could not be armed from a fault that did not kill.
        // _exit leaves without running the exit handlers inherited from the test runner.
        if (!CrashWriter::install(folder)) ::_exit(3);
        fault(nullptr);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An ordinary exit means the child never died of the fault; the message then shows its code.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV) << "the signal still ends the process";

    struct stat made {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &made), 0);
    // Nothing made this folder before the child armed the writer. The mask drops the file type
    // bits and leaves the permissions: its owner only.
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    ASSERT_EQ(QDir(folder).entryList({QStringLiteral("pending-*.raw")}, QDir::Files).size(), 1);

    EXPECT_EQ(CrashWriter::convertPending(folder, {QStringLiteral("1.4.2"), QStringLiteral("412")}), 1);
    // Converted raw files are gone, so a later start does not report the same crash again.
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("pending-*.raw")}, QDir::Files).isEmpty());
    // Looks back a minute, which takes in the report just made.
    const auto found = parlume::MacDiagnosticReport::latestCrash(QDateTime::currentDateTimeUtc().addSecs(-60), folder);
    ASSERT_TRUE(found);
    const QStringList lines = found->report.excerpt.split(u'\n');
    EXPECT_EQ(lines.value(0), QStringLiteral("Linux · SIGSEGV"));
    EXPECT_EQ(lines.value(1), QStringLiteral("ZelvoChat 1.4.2 (412)"));
    const qsizetype stack = lines.indexOf(QStringLiteral("Pile d’appels"));
    // indexOf gives -1 when the heading is missing; without this stop, the count below would pass
    // with no frame at all.
    ASSERT_GE(stack, 0);
    EXPECT_GT(lines.size(), stack + 1) << "frames: " << found->report.excerpt.toStdString();
    // Module names only: no path of this machine.
    EXPECT_FALSE(found->report.excerpt.contains(u'/')) << found->report.excerpt.toStdString();
}

// The hang's counterpart of the crash test: the child must outlive its report and leave by itself
// with 0.
TEST(CrashWriter, AMainThreadThatStopsBeatingLeavesAHangReportAndGoesOn)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("zelvochat/DiagnosticReports"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!CrashWriter::install(folder)) ::_exit(3);
        CrashWriter::watchForHangs(std::chrono::milliseconds(300));
        // One beat and no more: the silence after it outlasts the 300 ms allowed and counts as a
        // hang.
        CrashWriter::beat();
        // The main thread stops beating and waits, busy, for the report of its own hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Looks for the file instead of sleeping a fixed time, so a slow machine only takes
        // longer; after 60 s the child gives up with 5.
        while (QDir(folder).entryList({QStringLiteral("pending-hang-*.raw")}, QDir::Files).isEmpty())
            if (std::chrono::steady_clock::now() > deadline) ::_exit(5);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "no hang report";

    EXPECT_EQ(CrashWriter::convertPending(folder, {QStringLiteral("1.4.2"), QStringLiteral("412")}), 1);
    const QStringList hangs = QDir(folder).entryList({QStringLiteral("ZelvoChat-*.hang")}, QDir::Files);
    ASSERT_EQ(hangs.size(), 1);
    // Read straight from its file, since the search for the latest crash must not return it, as
    // the last check shows.
    const auto report = parlume::MacDiagnosticReport::fromFile(QDir(folder).filePath(hangs.front()));
    // A hang is told, never offered as a crash.
    EXPECT_FALSE(report.isCrash);
    const QStringList lines = report.excerpt.split(u'\n');
    EXPECT_EQ(lines.value(0), QStringLiteral("Linux · Blocage"));
    EXPECT_EQ(lines.value(1), QStringLiteral("ZelvoChat 1.4.2 (412)"));
    const qsizetype stack = lines.indexOf(QStringLiteral("Pile d’appels"));
    ASSERT_GE(stack, 0) << report.excerpt.toStdString();
    EXPECT_GT(lines.size(), stack + 1) << report.excerpt.toStdString();
    EXPECT_FALSE(report.excerpt.contains(u'/')) << report.excerpt.toStdString();
    // The folder holds a fresh report, but of a hang: nothing to offer.
    EXPECT_FALSE(parlume::MacDiagnosticReport::latestCrash(QDateTime::currentDateTimeUtc().addSecs(-60), folder));
}

// Converts text alone. Identity, system and time are passed in, so neither a real crash nor this
// machine shapes the result.
TEST(CrashWriter, WhatIsNoRawReportIsNoReport)
{
    const zelvo::CrashWriterIdentity identity{QStringLiteral("1.4.2"), QStringLiteral("412")};
    const QString system = QStringLiteral("6.1.0-13-amd64");
    const QString when = QStringLiteral("2026-12-29 21:00:00 +0000");
    EXPECT_FALSE(CrashWriter::reportOf("hello", identity, system, when));
    // The header is right and the signal is 15, SIGTERM, a request to end and not a crash.
    EXPECT_FALSE(CrashWriter::reportOf("zelvochat-crash 1\nsignal 15\nframes\nmaps\n", identity, system, when))
        << "not a fatal signal";
    // The first address lies 0x1234 into the mapping, which starts at 0x2000 in the file: 0x3234,
    // or 12852 in the report. The second, 0x5555, falls in no mapping.
    const auto report =
        CrashWriter::reportOf("zelvochat-crash 1\nsignal 11\nframes\n0x7f0000001234\n0x5555\nmaps\n"
                              "7f0000000000-7f0000010000 r-xp 00002000 08:01 42 /usr/lib/x86_64-linux-gnu/libc.so.6\n",
                              identity, system, when);
    ASSERT_TRUE(report);
    const auto excerpt = parlume::MacDiagnosticReport::fromText(QString::fromUtf8(*report)).excerpt;
    // Matching the end proves two things at once: the offset is right, and no line follows for the
    // address left out.
    EXPECT_TRUE(excerpt.endsWith(u"Pile d’appels\nlibc.so.6 + 12852"))
        << excerpt.toStdString() << " (an address outside every module goes)";
}
