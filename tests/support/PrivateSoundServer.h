#pragma once

// A PulseAudio server of the test's own, in a folder of its own, which the test starts and stops
// while the code under test runs: a null output (heard by nobody), and on request a null
// microphone. The process's PULSE_SERVER names its socket for the test's lifetime, so no other
// server of the machine is reached. A machine without pulseaudio fails the test that needs it
// (scripts/install-deps.sh installs it): a contract with the sound server is never skipped.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/ScopedEnvironment.h"
#include "support/TaskRunner.h"

namespace parlume::testing {

class PrivateSoundServer {
public:
    PrivateSoundServer() : address_("PULSE_SERVER", ("unix:" + socket()).toUtf8()) {}
    ~PrivateSoundServer() { stop(); }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Starts the server and returns once it takes clients (it says so on the notification socket
    // it is given, as to a service manager); false, with the reason as a test failure, when it
    // does not start.
    bool start(bool withMicrophone)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty()) {
            ADD_FAILURE() << "pulseaudio is missing: scripts/install-deps.sh installs it";
            return false;
        }
        const QString notifyPath = folder_.filePath(QStringLiteral("notify"));
        QFile::remove(notifyPath);
        const int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(notifyPath);
        std::memcpy(address.sun_path, encoded.constData(),
                    std::min(sizeof(address.sun_path) - 1, std::size_t(encoded.size())));
        if (notify < 0 || ::bind(notify, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            if (notify >= 0) ::close(notify);
            ADD_FAILURE() << "no notification socket for the sound server";
            return false;
        }
        QStringList arguments = {QStringLiteral("--daemonize=no"),
                                 QStringLiteral("-n"),
                                 QStringLiteral("--use-pid-file=no"),
                                 QStringLiteral("--exit-idle-time=-1"),
                                 QStringLiteral("--log-target=stderr"),
                                 QStringLiteral("-L"),
                                 QStringLiteral("module-native-protocol-unix socket=") + socket(),
                                 QStringLiteral("-L"),
                                 QStringLiteral("module-null-sink")};
        if (withMicrophone) arguments << QStringLiteral("-L") << QStringLiteral("module-null-source");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_.path());
        environment.insert(QStringLiteral("HOME"), folder_.path());
        environment.insert(QStringLiteral("NOTIFY_SOCKET"), notifyPath);
        environment.remove(QStringLiteral("PULSE_SERVER"));
        server_.setProcessEnvironment(environment);
        server_.start(program, arguments);
        pollfd ready{notify, POLLIN, 0};
        char said[256] = {};
        const bool answered = ::poll(&ready, 1, 30000) == 1 && ::recv(notify, said, sizeof(said) - 1, 0) > 0 &&
                              std::strstr(said, "READY=1") != nullptr;
        ::close(notify);
        if (!answered) {
            stop();
            ADD_FAILURE() << "the sound server did not start: " << server_.readAllStandardError().toStdString();
            return false;
        }
        return true;
    }

    // Ends the server and returns once it is gone.
    void stop()
    {
        if (server_.state() == QProcess::NotRunning) return;
        server_.kill();
        server_.waitForFinished(30000);
        QFile::remove(socket());
    }

    // Zero crossings in half a second of what the null output plays, as 16-bit mono at 8 kHz, once
    // `skip` seconds of it were heard (a start may come first): a tone of f Hz crosses zero about f
    // times. Only the stretches that sound are counted, scaled to half a second: an output starved
    // for a moment on a loaded machine leaves gaps of silence, not another pitch. 0 when nothing
    // sounded within the deadline.
    static int zeroCrossingsOfNullOutput(double skip, std::chrono::milliseconds deadline = std::chrono::seconds(15))
    {
        QProcess monitor;
        monitor.start(QStringLiteral("parec"), {QStringLiteral("--device=null.monitor"), QStringLiteral("--raw"),
                                                QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"),
                                                QStringLiteral("--channels=1")});
        if (!monitor.waitForStarted()) return 0;
        constexpr qsizetype rate = 8000;
        // A millisecond of exact zeros is a gap: a tone is never that long at zero.
        constexpr qsizetype gap = rate / 1000;
        QByteArray heard;
        int crossings = 0;
        processEventsUntil(
            [&] {
                heard += monitor.readAllStandardOutput();
                const qsizetype skipped = qsizetype(rate * skip);
                const qsizetype total = heard.size() / 2;
                if (total < skipped + rate / 2) return false;
                const auto* samples = reinterpret_cast<const qint16*>(heard.constData());
                std::vector<bool> sounding(size_t(total - skipped), true);
                for (qsizetype i = skipped; i < total;) {
                    qsizetype end = i;
                    while (end < total && samples[end] == 0)
                        ++end;
                    if (end - i >= gap)
                        std::fill(sounding.begin() + (i - skipped), sounding.begin() + (end - skipped), false);
                    i = end == i ? i + 1 : end;
                }
                qsizetype audible = 0;
                int counted = 0;
                for (qsizetype i = skipped; i < total; ++i) {
                    if (!sounding[size_t(i - skipped)]) continue;
                    ++audible;
                    if (i > skipped && sounding[size_t(i - 1 - skipped)] && (samples[i - 1] < 0) != (samples[i] < 0))
                        ++counted;
                }
                if (audible >= rate / 2) {
                    crossings = int(counted * (rate / 2) / audible);
                    return true;
                }
                return total > rate * 10;
            },
            deadline);
        monitor.kill();
        monitor.waitForFinished();
        return crossings;
    }

private:
    QString socket() const { return folder_.filePath(QStringLiteral("native")); }

    QTemporaryDir folder_;
    ScopedEnvironment address_;
    QProcess server_;
};

// A fixture whose tests share one sound server of their own for the whole program: the audio
// backend keeps the first server it reached and warns once that one is gone, so the server is
// there before any test plays and stays until the last has ended.
class SoundServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sound = std::make_unique<PrivateSoundServer>();
        soundStarted = sound->start(false);
    }
    static void TearDownTestSuite() { sound.reset(); }
    static inline std::unique_ptr<PrivateSoundServer> sound;
    static inline bool soundStarted = false;
};

} // namespace parlume::testing
