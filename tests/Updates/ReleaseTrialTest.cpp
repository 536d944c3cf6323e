// A new copy on trial: the start that runs it counts, its window passes the trial, and a copy
// that never showed it gives way to the one it replaced, with "current" turned back and the failed
// build gone. Only the build on trial is ever turned back.

#include <gtest/gtest.h>

#include "update-driver/ReleaseInstaller.h"
#include "update-driver/ReleaseTrial.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include "support/ReleaseArchives.h"

using namespace parlume::testing;
using zelvo::updates::ReleaseTrial;

namespace {

// Builds 413 then 414 installed under a prefix of their own, 414 current and on trial.
struct TwoCopies {
    QTemporaryDir folder;
    QString prefix = folder.filePath(QStringLiteral("lib/zelvochat"));
    ReleaseTrial trial{prefix};

    TwoCopies()
    {
        for (const std::int64_t build : {413, 414}) {
            const QString archive = folder.filePath(QStringLiteral("release.tar"));
            QFile file(archive);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(tarEntry("zelvochat", "#!/bin/sh\nexit 0\n") + tarEnd());
            file.close();
            zelvo::updates::installRelease(archive, prefix, build);
        }
        EXPECT_TRUE(trial.begin(414));
    }
    QString program(int build) const { return prefix + u'/' + QString::number(build) + QStringLiteral("/zelvochat"); }
    QString current() const
    {
        return QFileInfo(QFileInfo(prefix + QStringLiteral("/current")).symLinkTarget()).fileName();
    }
};

} // namespace

TEST(ReleaseTrial, TheNewCopysWindowPassesItsTrial)
{
    TwoCopies copies;
    // The first start of the new copy is its trial, not a failure.
    EXPECT_EQ(copies.trial.failedEarlier(copies.program(414)), QString());
    EXPECT_TRUE(copies.trial.countStart(copies.program(414)));
    copies.trial.passed();
    EXPECT_FALSE(QFile::exists(copies.trial.markerPath()));
    // Its later starts are ordinary ones.
    EXPECT_EQ(copies.trial.failedEarlier(copies.program(414)), QString());
    EXPECT_FALSE(copies.trial.countStart(copies.program(414)));
    EXPECT_EQ(copies.current(), QStringLiteral("414"));
    EXPECT_EQ(ReleaseTrial::of(copies.program(414)).markerPath(), copies.trial.markerPath());
}

TEST(ReleaseTrial, ACopyThatNeverShowedItsWindowGivesWayToThePreviousOne)
{
    // Started once and gone before its window (a crash): the next start goes back. Still running
    // without a window when the limit comes: the watch rolls back itself.
    for (const bool crashed : {true, false}) {
        SCOPED_TRACE(crashed ? "crashed" : "no window in time");
        TwoCopies copies;
        ASSERT_TRUE(copies.trial.countStart(copies.program(414)));
        const QString previous = crashed ? copies.trial.failedEarlier(copies.program(414)) : copies.trial.rollBack();
        EXPECT_EQ(previous, QFileInfo(copies.program(413)).canonicalFilePath());
        EXPECT_EQ(copies.current(), QStringLiteral("413"));
        EXPECT_FALSE(QFileInfo::exists(copies.prefix + QStringLiteral("/414")));
        EXPECT_FALSE(QFileInfo(copies.prefix + QStringLiteral("/previous")).isSymLink());
        EXPECT_FALSE(QFile::exists(copies.trial.markerPath()));
        // The copy gone back to runs as any other.
        EXPECT_EQ(copies.trial.failedEarlier(previous), QString());
        EXPECT_FALSE(copies.trial.countStart(previous));
    }
}

TEST(ReleaseTrial, OnlyTheBuildOnTrialIsEverTurnedBack)
{
    const struct {
        const char* what;
        std::function<void(TwoCopies&)> change;
        // Whether the trial file is left as it was.
        bool trialKept;
    } cases[] = {
        {"another copy starts (the previous one)",
         [](TwoCopies& c) {
             EXPECT_FALSE(c.trial.countStart(c.program(413)));
             EXPECT_EQ(c.trial.failedEarlier(c.program(413)), QString());
         },
         true},
        {"a copy outside the prefix starts",
         [](TwoCopies& c) {
             EXPECT_FALSE(c.trial.countStart(QStringLiteral("/usr/bin/zelvochat")));
             EXPECT_EQ(c.trial.failedEarlier(QStringLiteral("/usr/bin/zelvochat")), QString());
         },
         true},
        {"another build became current since",
         [](TwoCopies& c) {
             ASSERT_TRUE(zelvo::updates::pointLink(c.prefix, QStringLiteral("current"), QStringLiteral("413")));
             EXPECT_EQ(c.trial.rollBack(), QString());
         },
         false},
        {"no previous copy to go back to",
         [](TwoCopies& c) {
             QFile::remove(c.prefix + QStringLiteral("/previous"));
             EXPECT_EQ(c.trial.rollBack(), QString());
         },
         false},
        {"the previous copy's program is gone",
         [](TwoCopies& c) {
             QFile::remove(c.program(413));
             EXPECT_EQ(c.trial.rollBack(), QString());
         },
         false},
        {"the trial file is not ours",
         [](TwoCopies& c) {
             QFile file(c.trial.markerPath());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("414 one\n");
             file.close();
             EXPECT_FALSE(c.trial.countStart(c.program(414)));
             EXPECT_EQ(c.trial.rollBack(), QString());
         },
         false},
        {"the trial file is a link",
         [](TwoCopies& c) {
             QFile::remove(c.trial.markerPath());
             const QString elsewhere = c.folder.filePath(QStringLiteral("elsewhere"));
             QFile file(elsewhere);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("414 1\n");
             file.close();
             ASSERT_TRUE(QFile::link(elsewhere, c.trial.markerPath()));
             EXPECT_EQ(c.trial.failedEarlier(c.program(414)), QString());
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TwoCopies copies;
        QFile marker(copies.trial.markerPath());
        c.change(copies);
        const QString current = copies.current();
        // Nothing else moved: the copies both stay, the current one as the case left it.
        EXPECT_TRUE(QFileInfo::exists(copies.prefix + QStringLiteral("/414")));
        EXPECT_EQ(current, copies.current());
        EXPECT_EQ(QFileInfo::exists(copies.trial.markerPath()) || QFileInfo(copies.trial.markerPath()).isSymLink(),
                  c.trialKept);
    }
}
