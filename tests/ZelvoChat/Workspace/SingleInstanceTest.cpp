/*
 * Runs the built program as child processes on a private D-Bus daemon and checks, from bus name
 * ownership, exit status and printed output, which process handles a launch. PrivateBus starts the
 * daemon and holds its address; each Launch puts that address and a temporary home into a child's
 * environment, so launches sharing both meet there rather than in the user's session. A test waits
 * until a name is owned before starting the next launch, otherwise the two could race for it. The
 * profile-name test starts no process and calls SingleInstance directly.
 */
#include "ZelvoChat/Workspace/SingleInstance.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/TaskRunner.h"

#include <gtest/gtest.h>

namespace {

using parlume::testing::processEventsUntil;
using zelvo::SingleInstance;

// A session bus of the test's own, without service activation: nothing else runs on it, and the
// secret store fails at once instead of starting a keyring.
class PrivateBus {
public:
    // Blocks up to 10 seconds for the daemon's first output. If the daemon fails to start or
    // prints nothing in time, the address stays empty, which is why the tests assert on it before
    // launching anything.
    explicit PrivateBus(const QString& folder)
    {
        QFile config(folder + QStringLiteral("/bus.conf"));
        config.open(QIODevice::WriteOnly);
        // The socket is created inside the test's own folder, so parallel runs do not collide, and
        // the open policy lets any client own names and exchange messages.
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:tmpdir=" +
                     folder.toUtf8() +
                     "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                     "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                     "</busconfig>\n");
        // Closing flushes the configuration to disk before the daemon, started next, reads it.
        config.close();
        // With --nofork the daemon stays the direct child of this QProcess, so killing it ends the
        // bus. The printed address ends with a newline, which trimmed() removes below.
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                                                     QStringLiteral("--config-file=") + config.fileName()});
        daemon.waitForReadyRead(10000);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        daemon.kill();
        daemon.waitForFinished();
    }

    // Asked through the bus's own tool: the test process keeps no connection of its own.
    bool owned(const QString& name) const
    {
        QProcess ask;
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--bus=") + address, QStringLiteral("--print-reply"),
                   QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                   QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name});
        ask.waitForFinished(10000);
        // An error reply or a tool that does not start leaves no "boolean true" in the output, so
        // it counts as not owned and a polling caller simply asks again.
        return ask.readAllStandardOutput().contains("boolean true");
    }

    QProcess daemon;
    QString address;
};

// One run of the program, killed at the end of its scope if it has not ended by itself. The
// profile comes from the arguments, not from the environment.
class Launch {
public:
    Launch(const PrivateBus& bus, const QString& home, QStringList arguments, const QString& reportFirstFrame = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // An empty argument leaves the variable as inherited.
        if (!reportFirstFrame.isEmpty())
            environment.insert(QStringLiteral("ZELVO_REPORT_FIRST_FRAME"), reportFirstFrame);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        environment.insert(QStringLiteral("HOME"), home);
        // These folders are set beside HOME because inherited values would take precedence over it
        // and lead back to the user's own files.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
        // No display server is needed, and Qt Quick draws without GL, which the test on loaded
        // libraries depends on.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        process.setProcessEnvironment(environment);
        // Lines logged to standard error reach output() as well.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(ZELVOCHAT_PROGRAM), arguments);
    }
    ~Launch()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // readAll() gives only what came since the last call, so the text accumulates in seen: a line
    // found once stays findable, and a failure message can print everything so far.
    QString output()
    {
        seen += QString::fromUtf8(process.readAll());
        return seen;
    }

    QProcess process;
    QString seen;
};

TEST(SingleInstanceTest, ASecondLaunchHandsItsLinkToTheFirstAndEnds)
{
    QTemporaryDir folder;
    // Declared after the folder and before the launches, the bus is destroyed after the processes
    // that use it and before the folder that holds its socket.
    PrivateBus bus(folder.path());
    ASSERT_FALSE(bus.address.isEmpty());
    const QString home = folder.path();

    Launch first(bus, home, {});
    ASSERT_TRUE(processEventsUntil([&] { return bus.owned(SingleInstance::busName({})); }, std::chrono::seconds(30)));

    // A link of a friend invitation: the running instance opens the friends sheet with it.
    Launch second(bus, home, {QStringLiteral("parlume://invitation?relais=https%3A%2F%2Frelais.parlume.fr&id=1")});
    // Blocking here is fine: the first instance is a separate process and can answer meanwhile.
    ASSERT_TRUE(second.process.waitForFinished(30000));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(processEventsUntil(
        [&] {
            // Waits at most 50 ms for new output, which also paces the polling.
            first.process.waitForReadyRead(50);
            return first.output().contains(QStringLiteral("A link opened the friends sheet"));
        },
        std::chrono::seconds(30)))
        << first.output().toStdString();

    // Without a link the launch only brings the window forward, and ends too.
    Launch third(bus, home, {});
    ASSERT_TRUE(third.process.waitForFinished(30000));
    EXPECT_EQ(third.process.exitCode(), 0);
    EXPECT_EQ(first.process.state(), QProcess::Running);

    // Another profile is another device: it runs beside the first.
    Launch other(bus, home, {QStringLiteral("--profile"), QStringLiteral("atelier")});
    EXPECT_TRUE(processEventsUntil([&] { return bus.owned(SingleInstance::busName(QStringLiteral("atelier"))); },
                                   std::chrono::seconds(30)));
    // Still running while its own name is owned, it has not handed over to the default instance.
    EXPECT_EQ(other.process.state(), QProcess::Running);
}

// A named profile started after the default one writes the desktop entry: a link opened through
// it goes to that profile's running instance, not to the default one.
TEST(SingleInstanceTest, ALinkOpenedThroughTheEntryOfAProfileReachesThatProfile)
{
    QTemporaryDir folder;
    PrivateBus bus(folder.path());
    ASSERT_FALSE(bus.address.isEmpty());
    const QString home = folder.path();
    QFile entry(home + QStringLiteral("/data/applications/fr.parlume.ZelvoChat.desktop"));
    // Reads the entry anew on each call, since a later launch rewrites it, and gives an empty
    // string while the file or its Exec line is absent. From "\nExec=prog %u\nType=x" the first
    // section() keeps "prog %u\nType=x" and the second cuts it to "prog %u".
    const auto exec = [&] {
        if (!entry.open(QIODevice::ReadOnly)) return QString();
        const QString text = QString::fromUtf8(entry.readAll());
        entry.close();
        return text.section(QStringLiteral("\nExec="), 1).section(u'\n', 0, 0);
    };

    Launch first(bus, home, {});
    ASSERT_TRUE(processEventsUntil([&] { return !exec().isEmpty(); }, std::chrono::seconds(30)))
        << first.output().toStdString();
    Launch atelier(bus, home, {QStringLiteral("--profile"), QStringLiteral("atelier")});
    ASSERT_TRUE(processEventsUntil([&] { return bus.owned(SingleInstance::busName(QStringLiteral("atelier"))); },
                                   std::chrono::seconds(30)));
    // Owning the name does not show that the entry has been rewritten, so the two are awaited
    // separately.
    ASSERT_TRUE(
        processEventsUntil([&] { return exec().contains(QStringLiteral("atelier")); }, std::chrono::seconds(30)))
        << exec().toStdString();

    // The launch the desktop makes from the entry: its words, the link in place of "%u".
    QStringList words = exec().split(u' ');
    // The split expects single spaces and no quoting. With the program and the placeholder taken
    // off, the words left are the arguments that select the profile.
    ASSERT_EQ(words.takeFirst(), QStringLiteral(ZELVOCHAT_PROGRAM));
    ASSERT_EQ(words.takeLast(), QStringLiteral("%u"));
    words.append(QStringLiteral("parlume://invitation?relais=https%3A%2F%2Frelais.parlume.fr&id=1"));
    Launch link(bus, home, words);
    ASSERT_TRUE(link.process.waitForFinished(30000));
    EXPECT_EQ(link.process.exitCode(), 0);
    const QString opened = QStringLiteral("A link opened the friends sheet");
    EXPECT_TRUE(processEventsUntil(
        [&] {
            atelier.process.waitForReadyRead(50);
            return atelier.output().contains(opened);
        },
        std::chrono::seconds(30)))
        << atelier.output().toStdString();
    // Checked once atelier has reported the link, after taking in whatever the default instance
    // printed meanwhile.
    first.process.waitForReadyRead(50);
    EXPECT_FALSE(first.output().contains(opened));
}

// The program links no web engine: it loads with the first link card's player. Drawn in software,
// the window it shows first has loaded neither the engine nor a GL driver.
TEST(SingleInstanceTest, TheFirstWindowLoadsNoWebEngineNorGLDriver)
{
    QTemporaryDir folder;
    PrivateBus bus(folder.path());
    ASSERT_FALSE(bus.address.isEmpty());
    // The last argument sets the variable that requests the first-frame line; waiting for that
    // line ensures the mappings are read after drawing.
    Launch first(bus, folder.path(), {}, QStringLiteral("1"));
    ASSERT_TRUE(processEventsUntil(
        [&] {
            first.process.waitForReadyRead(50);
            return first.output().contains(QStringLiteral("zelvochat: first frame"));
        },
        std::chrono::seconds(30)))
        << first.output().toStdString();
    // Linux lists the process's mapped files here, shared libraries with their paths, and only
    // while the process lives.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(first.process.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("libQt6WebEngine"));
    // Fragments of file names, so they match whatever the folder or version suffix.
    for (const char* driver : {"_dri.so", "libgallium", "libGLX_mesa", "libEGL_mesa"})
        EXPECT_FALSE(mapped.contains(driver)) << driver;
}

TEST(SingleInstanceTest, ProfileNamesStayInsideFoldersAndBusNames)
{
    for (const char* valid : {"atelier", "Maison_2", "a-b"})
        EXPECT_TRUE(SingleInstance::isValidProfile(QString::fromLatin1(valid))) << valid;
    // Covers the empty name, path separators, dots, a non-ASCII letter, a trailing newline and a
    // name of 33 characters.
    for (const char* invalid : {"", "../autre", "a/b", "a.b", "é", "x\n", "abcdefghijabcdefghijabcdefghijabc"})
        EXPECT_FALSE(SingleInstance::isValidProfile(QString::fromUtf8(invalid))) << invalid;
    EXPECT_EQ(SingleInstance::busName({}), QStringLiteral("fr.parlume.ZelvoChat"));
    // An element of a D-Bus name may not begin with a digit; the "profile_" prefix makes "2e"
    // usable.
    EXPECT_EQ(SingleInstance::busName(QStringLiteral("2e")), QStringLiteral("fr.parlume.ZelvoChat.profile_2e"));
}

} // namespace
