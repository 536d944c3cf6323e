#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ZelvoChat/Platform/linux/DesktopEntry.h"

#include "support/QtPrinters.h"
#include "support/TaskRunner.h"

using namespace parlume::testing;

namespace {

// Run through run-on-session-bus.sh: a home of its own, no desktop, so xdg-mime writes the
// user's mimeapps.list and the real applications folder is a throw-away one.

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString defaultLinkHandler()
{
    // xdg-mime writes where the desktop looks, not where Qt's test mode would.
    const QString list = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("mimeapps.list"));
    for (const auto& line : readText(list).split(u'\n'))
        if (line.startsWith(QStringLiteral("x-scheme-handler/parlume="))) return line.section(u'=', 1);
    return {};
}

// desktop-file-validate's verdict: empty when it accepts the entry, its complaints otherwise.
QString validate(const QString& path)
{
    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(QStringLiteral("desktop-file-validate"), {path});
    if (!validator.waitForFinished(30000)) return QStringLiteral("desktop-file-validate did not run");
    const QString output = QString::fromUtf8(validator.readAll()).trimmed();
    return validator.exitCode() == 0 ? output : QStringLiteral("rejected: ") + output;
}

TEST(DesktopEntry, WrittenForAnyProgramPathAndAcceptedByTheValidator)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME")) << "run through run-on-session-bus.sh";
    const QString programs[] = {
        QStringLiteral("/usr/bin/zelvochat"),
        QStringLiteral("/opt/Zelvo Chat/zelvochat"),
        QStringLiteral("/home/u/l'été \"50%\" $HOME `id` \\n;|&/zelvochat"),
    };
    for (const auto& program : programs) {
        SCOPED_TRACE(program.toStdString());
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(runTask(zelvo::installDesktopEntry({.program = program, .applicationsFolder = folder.path()})));
        const QString path = folder.filePath(QStringLiteral("fr.parlume.ZelvoChat.desktop"));
        EXPECT_EQ(validate(path), QString());
        const QString text = readText(path);
        EXPECT_TRUE(text.contains(QStringLiteral("\nMimeType=x-scheme-handler/parlume;\n")));
        EXPECT_TRUE(text.contains(QStringLiteral(" %u\n")));
        EXPECT_EQ(defaultLinkHandler(), QStringLiteral("fr.parlume.ZelvoChat.desktop"));
    }
}

TEST(DesktopEntry, TheExecLineStartsExactlyTheProgram)
{
    // Unquoted as desktop entries are read: string escapes, then quoting, then "%%".
    const QString program = QStringLiteral("/a b/\"q\" $v `c` \\s 5%/run");
    const auto text = zelvo::desktopEntryText(program);
    ASSERT_TRUE(text);
    const QString exec = text->section(QStringLiteral("\nExec="), 1).section(u'\n', 0, 0);
    ASSERT_TRUE(exec.endsWith(QStringLiteral(" %u")));
    QString value = exec.chopped(3);
    value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    ASSERT_TRUE(value.startsWith(u'"') && value.endsWith(u'"'));
    QString argument;
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == u'\\') ++i;
        argument += value[i];
    }
    argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    EXPECT_EQ(argument, program);

    EXPECT_FALSE(zelvo::desktopEntryText(QStringLiteral("/bin/a\nExec=evil")));
}

TEST(DesktopEntry, RewrittenOnlyWhenMissingOrStale)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("fr.parlume.ZelvoChat.desktop"));
    zelvo::DesktopEntryOptions options{.program = QStringLiteral("/usr/bin/zelvochat"),
                                       .applicationsFolder = folder.path()};
    ASSERT_TRUE(runTask(zelvo::installDesktopEntry(options)));
    const QString written = readText(path);

    // Up to date: nothing runs, so a handler program that cannot start does not matter.
    options.xdgMime = QStringLiteral("/nonexistent/xdg-mime");
    EXPECT_TRUE(runTask(zelvo::installDesktopEntry(options)));

    // The program moved: the entry follows it and the handler is set again (which fails here).
    options.program = QStringLiteral("/opt/zelvochat/zelvochat");
    EXPECT_FALSE(runTask(zelvo::installDesktopEntry(options)));
    EXPECT_NE(readText(path), written);
    EXPECT_TRUE(readText(path).contains(QStringLiteral("Exec=\"/opt/zelvochat/zelvochat\" %u")));

    options.program = QStringLiteral("/bin/a\rb");
    EXPECT_FALSE(runTask(zelvo::installDesktopEntry(options)));
    EXPECT_TRUE(readText(path).contains(QStringLiteral("/opt/zelvochat/zelvochat")));
}

TEST(DesktopEntry, TheRegistrationRunsOncePerProcess)
{
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation))
                             .filePath(QStringLiteral("fr.parlume.ZelvoChat.desktop"));
    QFile::remove(path);
    runTask(zelvo::registerDesktopEntryOnce());
    ASSERT_TRUE(readText(path).contains(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(validate(path), QString());

    QFile::remove(path);
    runTask(zelvo::registerDesktopEntryOnce());
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
