#include "ZelvoChat/Platform/linux/DesktopEntry.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

#include "ZelvoChat/Build/Logging.h"

namespace zelvo {

namespace {

constexpr auto xdgMimeTimeLimit = std::chrono::seconds(30);

// One argument of the Exec key, field codes kept literal. A path of plain characters is written as
// it is: xdg-open of xdg-utils 1.1.3 (Debian 12) takes the first word of the line as the program,
// quotes and all. Any other is quoted, with the characters that stay special inside quotes
// escaped, then escaped once more as a string value of the file.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool plain = !argument.isEmpty() && std::none_of(argument.begin(), argument.end(),
                                                           [](QChar c) { return reserved.contains(c) || c.isSpace(); });
    if (plain) return QString(argument).replace(u'%', QStringLiteral("%%"));
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    quoted.replace(u'%', QStringLiteral("%%"));
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return quoted;
}

} // namespace

std::optional<QString> desktopEntryText(const QString& program, const QString& profile)
{
    // A link opened through the entry goes to the profile that wrote it, not to the default one.
    const QString command = profile.isEmpty()
                                ? execArgument(program)
                                : QStringLiteral("%1 --profile %2").arg(execArgument(program), execArgument(profile));
    for (const QChar c : program + profile)
        if (c.category() == QChar::Other_Control) return std::nullopt;
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=ZelvoChat\n"
                          "Exec=%1 %u\n"
                          "Icon=%2\n"
                          "Terminal=false\n"
                          "Categories=Network;InstantMessaging;Chat;\n"
                          "MimeType=x-scheme-handler/parlume;\n"
                          "StartupNotify=true\n"
                          "X-GNOME-UsesNotifications=true\n")
        .arg(command, desktopEntryId);
}

QCoro::Task<bool> installDesktopEntry(DesktopEntryOptions options)
{
    const QString program = options.program.isEmpty() ? QCoreApplication::applicationFilePath() : options.program;
    const QString folder = options.applicationsFolder.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)
                               : options.applicationsFolder;
    const auto text = desktopEntryText(program, options.profile);
    if (!text || folder.isEmpty()) {
        qCWarning(lcNotifications) << "No desktop entry can name this program or folder";
        co_return false;
    }
    const QString fileName = desktopEntryId + QStringLiteral(".desktop");
    const QString path = QDir(folder).filePath(fileName);
    const QByteArray wanted = text->toUtf8();
    {
        QFile current(path);
        if (current.open(QIODevice::ReadOnly) && current.readAll() == wanted) co_return true;
    }

    QDir().mkpath(folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(wanted) != wanted.size() || !file.commit()) {
        qCWarning(lcNotifications) << "The desktop entry could not be written:" << file.errorString();
        co_return false;
    }

    // Only when the entry is new or changed: a handler the user picked since stays theirs.
    QProcess xdgMime;
    xdgMime.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString handlerProgram = QStandardPaths::findExecutable(options.xdgMime);
    bool finished = false;
    if (!handlerProgram.isEmpty()) {
        xdgMime.start(handlerProgram,
                      {QStringLiteral("default"), fileName, QStringLiteral("x-scheme-handler/parlume")});
        if (xdgMime.state() != QProcess::NotRunning) {
            auto process = qCoro(xdgMime);
            finished = co_await process.waitForFinished(xdgMimeTimeLimit);
        }
    }
    if (!finished || xdgMime.exitStatus() != QProcess::NormalExit || xdgMime.exitCode() != 0) {
        qCWarning(lcNotifications) << "xdg-mime did not make the desktop entry the link handler";
        if (xdgMime.state() != QProcess::NotRunning) {
            xdgMime.kill();
            xdgMime.waitForFinished();
        }
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> registerDesktopEntryOnce(QString profile)
{
    static bool started = false;
    if (started) co_return;
    started = true;
    co_await installDesktopEntry({.profile = std::move(profile)});
}

} // namespace zelvo
