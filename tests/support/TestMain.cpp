#include <gtest/gtest.h>

#ifdef ZELVO_TEST_GUI
// The application runs on a QApplication (its status-area icon is a widget), and Qt's test input
// helpers take the widget application when widgets are linked: the tests run on the same.
#include <QApplication>
using TestApplication = QApplication;
#include "ZelvoChat/Bubble/LinkCardCache.h"
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef ZELVO_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

#ifdef ZELVO_ADDRESS_SANITIZER
// The leak check records the blocks of dynamic thread-local storage that __tls_get_addr hands out,
// and for a block that starts 16 bytes into a page it reads the bytes before it as a header of old
// glibc versions: the range it then scans is garbage, and the check dies in its tracer ("Tracer
// caught signal 11") now and then, in a program that loaded a plug-in with thread-local storage
// (Qt Multimedia's GStreamer back end). Those blocks are glibc's own allocations, reachable from
// each thread's table of them: without the records, what they point to is still found.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

namespace {

// The pauses the request sender keeps per relay origin live for the whole process: every test
// starts without any, on the machine's clock, and leaves none behind (a test that needs a manual
// clock installs it, and it is gone before the clock is).
class RelayQuotaReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { reset(); }
    void OnTestEnd(const ::testing::TestInfo&) override { reset(); }
    static void reset() { parlume::RelayQuota::shared().resetForTesting(parlume::ContinuousClock::system()); }
};

// A program that hangs is killed by the test runner, and its output says only that it ran out of
// time. Shortly before that, the watchdog prints the test it was in and every thread's stack (read
// by gdb), so that a hang seen once on a loaded machine can be understood without reproducing it.
// ZELVO_TEST_STACKS_AFTER gives the seconds; unset, there is no watchdog.
class HangWatchdog {
public:
    HangWatchdog()
    {
        const QByteArray after = qgetenv("ZELVO_TEST_STACKS_AFTER");
        bool number = false;
        const int seconds = after.toInt(&number);
        if (!number || seconds <= 0) return;
        thread_ = std::thread([this, seconds] { watch(std::chrono::seconds(seconds)); });
    }
    ~HangWatchdog()
    {
        if (!thread_.joinable()) return;
        {
            const std::lock_guard guard(lock_);
            ended_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void watch(std::chrono::seconds after)
    {
        {
            std::unique_lock guard(lock_);
            if (wake_.wait_for(guard, after, [this] { return ended_; })) return;
        }
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "\n*** Still running after %lld s, in %s.%s; the stacks of its threads:\n",
                     static_cast<long long>(after.count()), test ? test->test_suite_name() : "(no test)",
                     test ? test->name() : "");
        std::fflush(stderr);
        // Where the kernel lets only a process's ancestors trace it, gdb (its child) may too.
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        printStacks(getpid());
        // The programs it started (an application, the relay program) may be where it waits.
        for (const pid_t child : children()) {
            std::fprintf(stderr, "\n*** The stacks of its child process %d:\n", int(child));
            std::fflush(stderr);
            printStacks(child);
        }
        std::fflush(stderr);
        std::abort();
    }

    static void printStacks(pid_t pid)
    {
        const std::string number = std::to_string(pid);
        const pid_t reader = fork();
        if (reader == 0) {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            execlp("gdb", "gdb", "-nx", "-batch", "-p", number.c_str(), "-ex", "set pagination off", "-ex",
                   "thread apply all bt", static_cast<char*>(nullptr));
            static const char failed[] = "*** gdb could not be started\n";
            (void)!write(STDERR_FILENO, failed, sizeof failed - 1);
            _exit(127);
        }
        if (reader > 0) waitpid(reader, nullptr, 0);
        std::fflush(stderr);
    }

    // Its children, whichever of its threads started them.
    static std::vector<pid_t> children()
    {
        std::vector<pid_t> found;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile list(tasks.filePath(task + QStringLiteral("/children")));
            if (!list.open(QIODevice::ReadOnly)) continue;
            for (const QByteArray& pid : list.readAll().split(' ')) {
                bool number = false;
                const int child = pid.trimmed().toInt(&number);
                if (number && child > 0) found.push_back(child);
            }
        }
        return found;
    }

    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool ended_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new RelayQuotaReset);
    // Settings and caches of the tests never touch the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    // Nor those of another test program running beside this one: Qt's test folders lie under the
    // home folder, and one program's clean-up of the accounts it does not know erased the caches
    // another had just written. The libraries' own caches (fonts, media plug-ins) stay shared.
    if (qEnvironmentVariableIsEmpty("XDG_CACHE_HOME"))
        qputenv("XDG_CACHE_HOME", QFile::encodeName(QDir::homePath() + QStringLiteral("/.cache")));
    const QTemporaryDir home(QDir::tempPath() + QStringLiteral("/zelvo-test-home-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "no home folder for the tests under %s\n", qPrintable(QDir::tempPath()));
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    TestApplication app(argc, argv);
    TestApplication::setOrganizationDomain(QStringLiteral("parlume.fr"));
    TestApplication::setApplicationName(QStringLiteral("ZelvoChatTests"));
#ifdef ZELVO_TEST_GUI
    // Link cards of the tests never reach the internet: a test that shows cards gives its own
    // loopback pages.
    zelvo::LinkCardCache::shared().setFetch(
        [](QUrl, parlume::CancellationToken) -> QCoro::Task<std::optional<zelvo::LinkCardData>> {
            co_return std::nullopt;
        });
#endif
    int result = 0;
    {
        const HangWatchdog watchdog;
        result = RUN_ALL_TESTS();
    }
#ifdef ZELVO_ADDRESS_SANITIZER
    // Leaks are looked for here, once every test's objects are gone and while the worker pool's
    // threads idle, rather than at exit: a pool thread still ending when the exit check runs holds
    // its per-thread library state (OpenSSL's error queue) where the check neither finds it freed
    // nor reachable, and the run fails now and then on a leak that is not one.
    __lsan_do_leak_check();
#endif
    return result;
}
