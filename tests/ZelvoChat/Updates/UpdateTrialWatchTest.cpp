// A copy on trial keeps itself with its window's first frame, and without one in time turns back
// to the copy it replaced and hands that copy's program on to start in its place.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "ZelvoChat/Updates/UpdateTrialWatch.h"
#include "support/ReleaseArchives.h"
#include "support/TaskRunner.h"
#include "update-driver/ReleaseInstaller.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

// Builds 7 then 8 under a prefix of their own, 8 current and on trial, its start counted.
struct Prefix {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("zelvochat"));
    zelvo::updates::ReleaseTrial trial{path};

    Prefix()
    {
        const QString archive = folder.filePath(QStringLiteral("release.tar"));
        QFile file(archive);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(tarEntry("zelvochat", "#!/bin/sh\nexit 0\n") + tarEnd());
        file.close();
        for (const std::int64_t build : {7, 8})
            zelvo::updates::installRelease(archive, path, build);
        EXPECT_TRUE(trial.begin(8));
        EXPECT_TRUE(trial.countStart(path + QStringLiteral("/8/zelvochat")));
    }
    QString current() const
    {
        return QFileInfo(QFileInfo(path + QStringLiteral("/current")).symLinkTarget()).fileName();
    }
};

} // namespace

TEST(UpdateTrialWatch, TheWindowsFirstFrameKeepsTheNewCopy)
{
    Prefix prefix;
    ManualClock clock;
    QStringList started;
    QQuickWindow window;
    window.resize(120, 80);
    zelvo::UpdateTrialWatch watch(prefix.trial, &window, clock, [&](const QString& previous) { started << previous; });
    window.show();
    ASSERT_TRUE(processEventsUntil([&] { return !QFile::exists(prefix.trial.markerPath()); }));
    // The limit passing afterwards changes nothing.
    clock.advance(zelvo::UpdateTrialWatch::limit * 2);
    drainEvents();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(prefix.current(), QStringLiteral("8"));
}

TEST(UpdateTrialWatch, NoFrameInTimeStartsThePreviousCopy)
{
    Prefix prefix;
    ManualClock clock;
    QStringList started;
    QQuickWindow window;
    zelvo::UpdateTrialWatch watch(prefix.trial, &window, clock, [&](const QString& previous) { started << previous; });
    clock.advance(zelvo::UpdateTrialWatch::limit - std::chrono::seconds(1));
    drainEvents();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(prefix.current(), QStringLiteral("8"));
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(processEventsUntil([&] { return !started.isEmpty(); }));
    EXPECT_EQ(started, QStringList{QFileInfo(prefix.path + QStringLiteral("/7/zelvochat")).canonicalFilePath()});
    EXPECT_EQ(prefix.current(), QStringLiteral("7"));
    EXPECT_FALSE(QFile::exists(prefix.trial.markerPath()));
    // A frame after giving way keeps nothing.
    window.show();
    drainEvents();
    EXPECT_EQ(prefix.current(), QStringLiteral("7"));
}
