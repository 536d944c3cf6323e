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

#include <cstdio>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

namespace {

// The pauses the request sender keeps per relay origin live for the whole process: every test
// starts without any, on the machine's clock, and leaves none behind (a test that needs a manual
// clock installs it, and it is gone before the clock is).
class RelayQuotaReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { reset(); }
    void OnTestEnd(const ::testing::TestInfo&) override { reset(); }
    static void reset() { parlume::RelayQuota::shared().resetForTesting(parlume::ContinuousClock::system()); }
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
    const int result = RUN_ALL_TESTS();
#ifdef __SANITIZE_ADDRESS__
    // Leaks are looked for here, once every test's objects are gone and while the worker pool's
    // threads idle, rather than at exit: a pool thread still ending when the exit check runs holds
    // its per-thread library state (OpenSSL's error queue) where the check neither finds it freed
    // nor reachable, and the run fails now and then on a leak that is not one.
    __lsan_do_leak_check();
#endif
    return result;
}
