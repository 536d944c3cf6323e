#pragma once

// Audio files made by sox for the test that reads them: any rate, channel count, encoding or
// container sox writes, from its synthesiser. A machine without sox fails the test
// (scripts/install-deps.sh installs it).

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace parlume::testing {

// `folder`/`name` made by `sox -n <format> <file> synth <synth>`; returns its path.
inline QString soxSound(const QDir& folder, const QString& name, const QStringList& format, const QString& synth)
{
    const QString path = folder.filePath(name);
    QProcess sox;
    sox.start(QStringLiteral("sox"), QStringList{QStringLiteral("-n")} + format +
                                         QStringList{path, QStringLiteral("synth")} + synth.split(QLatin1Char(' ')));
    EXPECT_TRUE(sox.waitForFinished(30'000)) << "sox is needed (scripts/install-deps.sh)";
    EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    return path;
}

} // namespace parlume::testing
