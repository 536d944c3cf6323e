// The default-browser diagnostic: the daily loop on the injected clock, what a check keeps of the
// desktop's answer, what the client report carries, and the versions installations declare.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <map>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Platform/MacBrowserDiagnostic.h"
#include "ZelvoChat/Platform/linux/DefaultWebHandler.h"
#include "support/TaskRunner.h"

using zelvo::MacBrowserDiagnostic;
using Reading = MacBrowserDiagnostic::Reading;
using parlume::testing::processEventsUntil;

namespace {

// Time comes from two separate sources here: the manual clock wakes the loop, while the date
// callback only stamps the checks. Advancing one does not move the other, so the test moves both
// by a day.
TEST(MacBrowserDiagnosticTest, ChecksAtStartThenOnceADay)
{
    parlume::ManualClock clock;
    // The extra 900 ms tell cutting from rounding: 1'700'000'000.9 must be reported as
    // 1'700'000'000, where rounding would give 1'700'000'001.
    QDateTime date = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC).addMSecs(900);
    std::atomic<int> reads = 0; // counted on the worker
    // Declared after the clock, the date and the counter, so it is destroyed before them: the
    // monitoring callbacks hold references to these locals.
    MacBrowserDiagnostic diagnostic;
    // Before the first check: no date, nothing reported.
    EXPECT_FALSE(diagnostic.checkedAt());
    EXPECT_FALSE(diagnostic.defaultBrowserReport());
    const MacBrowserDiagnostic::Monitoring monitoring{
        .clock = &clock,
        .currentDate = [&] { return date; },
        .read = [&reads]() -> std::optional<Reading> {
            ++reads;
            return Reading{QStringLiteral("Firefox ESR"), QStringLiteral("115.6"), QStringLiteral("Firefox")};
        }};
    diagnostic.startMonitoring(monitoring);
    // A second start starts no second loop.
    diagnostic.startMonitoring(monitoring);
    EXPECT_TRUE(diagnostic.monitoring());
    // The reading is made on a worker, so events have to be processed until its result is recorded
    // here.
    ASSERT_TRUE(processEventsUntil([&] { return diagnostic.checkedAt().has_value(); }));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(*diagnostic.checkedAt(), date);
    // The product's name, not the shown one; the check time in whole seconds, cut toward zero.
    EXPECT_EQ(
        diagnostic.defaultBrowserReport(),
        (parlume::ProfileClient::DefaultBrowser{QStringLiteral("Firefox"), QStringLiteral("115.6"), 1'700'000'000}));
    // One sleeper shows that the second start added no loop, and that the loop is already asleep.
    // The clock may only be advanced from this point, or the day would not be counted from a
    // registered sleep.
    EXPECT_EQ(clock.pendingSleepers(), 1u);

    // The date moves before the clock does, since the check that wakes up asks for it: set later,
    // the check could be stamped with the old day.
    date = date.addSecs(86'400);
    clock.advance(std::chrono::seconds(86'399));
    // A second early the loop still sleeps.
    EXPECT_EQ(clock.pendingSleepers(), 1u);
    EXPECT_EQ(reads, 1);
    clock.advance(std::chrono::seconds(1));
    // Both conditions are needed: the worker raises the count before its reading is recorded, so a
    // count of 2 alone could be seen while the old date still stands.
    ASSERT_TRUE(processEventsUntil([&] { return reads == 2 && diagnostic.checkedAt() == date; }));
    EXPECT_EQ(clock.pendingSleepers(), 1u);

    // An application that is no known browser is kept by name but not reported; nothing found
    // still counts as a check.
    diagnostic.recordCheck(date.addSecs(1), Reading{QStringLiteral("Navi"), QStringLiteral("2.0"), std::nullopt});
    // The Firefox report of the earlier checks must not outlive a newer check that found another
    // application.
    EXPECT_FALSE(diagnostic.defaultBrowserReport());
    diagnostic.recordCheck(date.addSecs(2), std::nullopt);
    EXPECT_EQ(diagnostic.checkedAt(), date.addSecs(2));
    EXPECT_FALSE(diagnostic.defaultBrowserReport());
}

TEST(MacBrowserDiagnosticTest, DesktopIdsVersionsAndWhatInstallationsDeclare)
{
    // Exact ids only: one differing in case is no known browser.
    const std::map<QString, std::optional<QString>> products{
        {QStringLiteral("firefox-esr.desktop"), QStringLiteral("Firefox")},
        {QStringLiteral("org.mozilla.firefox.desktop"), QStringLiteral("Firefox")},
        {QStringLiteral("chromium.desktop"), QStringLiteral("Chromium")},
        {QStringLiteral("Firefox-esr.desktop"), std::nullopt},
        {QStringLiteral("org.Mozilla.firefox.desktop"), std::nullopt},
        {QStringLiteral("navi.desktop"), std::nullopt},
    };
    for (const auto& [id, product] : products)
        EXPECT_EQ(MacBrowserDiagnostic::productOf(id), product) << id.toStdString();

    // The rows mark the limits on both sides: four numbers pass and five do not, five digits in a
    // number pass and six do not. A suffix such as "esr" refuses the whole version instead of
    // being trimmed.
    const std::map<QString, std::optional<QString>> versions{
        {QStringLiteral("17.4.1"), QStringLiteral("17.4.1")},
        {QStringLiteral("17.4.1 (beta)"), std::nullopt},
        {QStringLiteral("1.2.3.4.5"), std::nullopt},
        {QStringLiteral("123456"), std::nullopt},
        {QStringLiteral("1.2.3.4"), QStringLiteral("1.2.3.4")},
        {QStringLiteral("12345.0"), QStringLiteral("12345.0")},
        {QStringLiteral("115.6.0esr"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [version, kept] : versions)
        EXPECT_EQ(MacBrowserDiagnostic::plainVersion(version), kept) << version.toStdString();
    // The epoch "1:" and the package revision "-1~deb12u1" are both dropped; a version with
    // neither comes back unchanged.
    EXPECT_EQ(MacBrowserDiagnostic::upstreamVersion(QStringLiteral("1:120.0.6099.224-1~deb12u1")),
              QStringLiteral("120.0.6099.224"));
    EXPECT_EQ(MacBrowserDiagnostic::upstreamVersion(QStringLiteral("2.0")), QStringLiteral("2.0"));

    // A root of files as the package database, a Flatpak and AppStream lay them.
    QTemporaryDir root;
    // A failed assertion leaves only this lambda, not the test. The file is closed on return, so
    // its bytes are on disk before anything reads them.
    const auto write = [&](const QString& path, const QByteArray& bytes) {
        const QString file = root.filePath(path);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };
    // A package that does not own the desktop file, so the owner has to be found by what the lists
    // contain.
    write(QStringLiteral("var/lib/dpkg/info/aaa.list"), "/usr/share/doc/aaa\n");
    // The list's name carries the architecture while the status entry says just "chromium", so
    // ":amd64" must not take part in the match.
    write(QStringLiteral("var/lib/dpkg/info/chromium:amd64.list"),
          "/usr/bin/chromium\n/usr/share/applications/chromium.desktop\n");
    // chromium-common comes first and begins with the same name: matching by prefix would answer
    // 9.9-1.
    write(QStringLiteral("var/lib/dpkg/status"), "Package: chromium-common\nStatus: install ok installed\n"
                                                 "Version: 9.9-1\n\n"
                                                 "Package: chromium\nStatus: install ok installed\n"
                                                 "Version: 120.0.6099.224-1~deb12u1\n");
    const QString flatpak = QStringLiteral("var/lib/flatpak/app/org.mozilla.firefox/current/active/files/share/"
                                           "metainfo/org.mozilla.firefox.metainfo.xml");
    // Two releases are declared, and the first, 128.0.3, is the one expected.
    write(flatpak, "<component><releases><release version=\"128.0.3\" date=\"2024-07-25\"/>"
                   "<release version=\"128.0\"/></releases></component>");
    write(QStringLiteral("usr/share/metainfo/navi.appdata.xml"),
          "<component><releases><release version=\"2.0\"/></releases></component>");
    struct Case {
        zelvo::DefaultWebHandler handler;
        std::optional<QString> declared;
    };
    // Declared versions are expected raw, with the Debian revision still on. Navi's desktop file
    // lies under /opt and is in no package list, so its version comes from the AppStream file
    // named after its id. The last handler has neither a path nor metadata and gives none.
    const Case cases[] = {
        {{QStringLiteral("chromium.desktop"), QStringLiteral("Chromium"),
          QStringLiteral("/usr/share/applications/chromium.desktop")},
         QStringLiteral("120.0.6099.224-1~deb12u1")},
        {{QStringLiteral("org.mozilla.firefox.desktop"), QStringLiteral("Firefox"),
          QStringLiteral("/var/lib/flatpak/exports/share/applications/org.mozilla.firefox.desktop")},
         QStringLiteral("128.0.3")},
        {{QStringLiteral("navi.desktop"), QStringLiteral("Navi"), QStringLiteral("/opt/navi/navi.desktop")},
         QStringLiteral("2.0")},
        {{QStringLiteral("other.desktop"), QStringLiteral("Other"), QString()}, std::nullopt},
    };
    // Handler paths are absolute, as on an installed system, while the files lie under the
    // temporary root passed beside them.
    for (const Case& c : cases)
        EXPECT_EQ(zelvo::declaredVersion(c.handler, root.path()), c.declared) << c.handler.id.toStdString();
}

} // namespace
