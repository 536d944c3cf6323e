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
    // Read back as desktop entries are read: string escapes, then quoting, then "%%". A path of
    // plain characters stands unquoted, as xdg-open reads it.
    const struct {
        QString program;
        bool quoted;
    } cases[] = {
        {QStringLiteral("/a b/\"q\" $v `c` \\s 5%/run"), true},
        {QStringLiteral("/usr/lib/zelvo-chat_1.0+x/zelvochat"), false},
    };
    for (const auto& [program, quoted] : cases) {
        SCOPED_TRACE(program.toStdString());
        const auto text = zelvo::desktopEntryText(program);
        ASSERT_TRUE(text);
        const QString exec = text->section(QStringLiteral("\nExec="), 1).section(u'\n', 0, 0);
        ASSERT_TRUE(exec.endsWith(QStringLiteral(" %u")));
        QString value = exec.chopped(3);
        value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        EXPECT_EQ(value.startsWith(u'"') && value.endsWith(u'"'), quoted);
        QString argument;
        if (quoted) {
            for (qsizetype i = 1; i + 1 < value.size(); ++i) {
                if (value[i] == u'\\') ++i;
                argument += value[i];
            }
        } else {
            argument = value;
        }
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
        EXPECT_EQ(argument, program);
    }

    EXPECT_FALSE(zelvo::desktopEntryText(QStringLiteral("/bin/a\nExec=evil")));
}

// The desktop's own opener, xdg-open, starts the program the entry names with the link, for the
// profile that wrote the entry.
TEST(DesktopEntry, XdgOpenStartsTheProgramWithTheLink)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("XDG_DATA_HOME")) << "run through run-on-session-bus.sh";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString record = folder.filePath(QStringLiteral("arguments"));
    const QString program = folder.filePath(QStringLiteral("zelvochat"));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n").arg(record).toUtf8());
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // Where the desktop looks for entries (Qt's test mode would name another folder).
    const QString applications = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("applications"));
    const struct {
        QString profile;
        QString arguments;
    } cases[] = {
        {QString(), QStringLiteral("parlume://invitation/essai\n")},
        {QStringLiteral("atelier"), QStringLiteral("--profile\natelier\nparlume://invitation/essai\n")},
    };
    for (const auto& [profile, arguments] : cases) {
        SCOPED_TRACE(profile.toStdString());
        QFile::remove(record);
        ASSERT_TRUE(runTask(
            zelvo::installDesktopEntry({.program = program, .applicationsFolder = applications, .profile = profile})));

        QProcess opener;
        // xdg-open looks for a link's handler only in a graphical session; none is reached here.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("zelvo-test-none"));
        opener.setProcessEnvironment(environment);
        opener.start(QStringLiteral("xdg-open"), {QStringLiteral("parlume://invitation/essai")});
        ASSERT_TRUE(opener.waitForFinished(30000));
        EXPECT_EQ(opener.exitCode(), 0) << opener.readAllStandardError().toStdString();
        ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(record); }));
        EXPECT_EQ(readText(record), arguments);
    }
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
    EXPECT_TRUE(readText(path).contains(QStringLiteral("Exec=/opt/zelvochat/zelvochat %u")));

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
