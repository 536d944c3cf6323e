// The update cycle's own steps: the appcast's first item, the confirmation of an accepted update by
// a fresh check, the offers held back for the background, and installing a verified archive beside
// the running copy.

#include <gtest/gtest.h>

#include "update-driver/ReleaseDriver.h"
#include "update-driver/ReleaseInstaller.h"
#include "update-driver/ReleaseVerification.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "support/ReleaseArchives.h"

using namespace zelvo::updates;
using parlume::testing::tarEnd;
using parlume::testing::tarEntry;
using Kind = ReleaseDriver::Confirmation::Kind;
using Offer = ReleaseDriver::Offer;
using Choice = ReleaseDriver::Choice;
using Stage = ReleaseDriver::Stage;

namespace {

// The last path segment is only a starting point: the driver replaces it with one named after the
// running build, as the address tests below show.
const QString feed = QStringLiteral("https://maj.parlume.fr/desktop/appcast.xml");

// The build stays at 413, one above the 412 the drivers run as, so only the version text and the
// information flag vary between offers.
AppcastItem item(const char* version, bool informationOnly = false)
{
    return AppcastItem{.build = 413, .version = QString::fromLatin1(version), .informationOnly = informationOnly};
}

// The user accepts `accepted`; the cycle ends and the verification check loads its appcast.
ReleaseDriver checking(const char* accepted)
{
    ReleaseDriver driver(feed, QStringLiteral("412"));
    EXPECT_EQ(driver.offerUpdate(item(accepted), {.userStarted = true}, true), Offer::show);
    // Installing an update that is not downloaded yet answers dismiss: the choice is remembered as
    // accepted, and the current cycle ends so that a fresh check can confirm it.
    EXPECT_EQ(driver.userChose(Choice::install, item(accepted), {}), Choice::dismiss);
    EXPECT_EQ(driver.confirmation().kind, Kind::accepted);
    // The arguments say that the cycle did not fail and that a new check may start. The true
    // result asks for that check, and the confirmation moves from accepted to checking.
    EXPECT_TRUE(driver.updateCycleDidFinish(false, true));
    return driver;
}

QString written(const QTemporaryDir& folder, const QByteArray& bytes)
{
    // The name is the same on every call, so a second call in one folder replaces the first
    // archive; callers finish with one before writing the next. QFile closes, and so flushes, when
    // the function returns.
    const QString path = folder.filePath(QStringLiteral("archive.tar"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

} // namespace

TEST(ReleaseDriver, TheAppcastsFirstItemAndItsOwnChildrenOnly)
{
    const QByteArray ns = appcastNamespace;
    // The second item has the higher build, 999, so a reader that picked the newest item instead
    // of the first would fail. The line breaks around 1.5.0 check that the text is trimmed, and
    // the manifest and signature travel as base64.
    const QByteArray good = "<rss xmlns:z=\"" + ns +
                            "\"><channel><item><z:version>413</z:version>"
                            "<z:shortVersionString>\n 1.5.0 \n</z:shortVersionString>"
                            "<z:manifest>" +
                            QByteArray("{}").toBase64() +
                            "</z:manifest>"
                            "<z:signature>" +
                            QByteArray("sig").toBase64() +
                            "</z:signature>"
                            "<enclosure url=\"https://maj.parlume.fr/zelvochat-413.tar\" length=\"77\"/></item>"
                            "<item><z:version>999</z:version><z:shortVersionString>9.9</z:shortVersionString></item>"
                            "</channel></rss>";
    const auto first = firstAppcastItem(good);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->build, 413);
    EXPECT_EQ(first->version, QStringLiteral("1.5.0"));
    EXPECT_EQ(first->archive, QUrl(QStringLiteral("https://maj.parlume.fr/zelvochat-413.tar")));
    EXPECT_EQ(first->length, 77);
    EXPECT_EQ(first->manifest, QByteArray("{}"));
    EXPECT_EQ(first->signature, QByteArray("sig"));
    EXPECT_FALSE(first->informationOnly);

    // Each row breaks one condition. In "another namespace" the prefix is still z but bound to
    // another URI, so matching must go by URI and not by prefix. In "a later item only" the first
    // item is empty, and the reader must not move on to the second.
    const struct {
        const char* what;
        QByteArray feed;
    } refused[] = {
        {"not XML", "<rss><channel><item>"},
        {"another namespace", "<rss xmlns:z=\"urn:other\"><channel><item><z:version>413</z:version>"
                              "<z:shortVersionString>1.5</z:shortVersionString></item></channel></rss>"},
        {"nested deeper", "<rss xmlns:z=\"" + ns +
                              "\"><channel><item><div><z:version>413</z:version>"
                              "<z:shortVersionString>1.5</z:shortVersionString></div></item></channel></rss>"},
        {"a later item only", "<rss xmlns:z=\"" + ns +
                                  "\"><channel><item/><item><z:version>413</z:version>"
                                  "<z:shortVersionString>1.5</z:shortVersionString></item></channel></rss>"},
        {"a build that is no number", "<rss xmlns:z=\"" + ns +
                                          "\"><channel><item><z:version>4.1</z:version>"
                                          "<z:shortVersionString>1.5</z:shortVersionString></item></channel></rss>"},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(firstAppcastItem(c.feed)) << c.what;
}

TEST(ReleaseDriver, TheFeedOfThisBuildCarriesTheVerificationKey)
{
    // Only a positive whole number names a build, so any other text yields no address instead of a
    // malformed one.
    for (const char* build : {"0", "-3", "4.1", "", "x"})
        EXPECT_FALSE(ReleaseDriver(feed, QString::fromLatin1(build)).feedAddress()) << build;
    ReleaseDriver plain(feed, QStringLiteral("412"));
    // Comparing the whole URL also shows that no query is added while no verification is pending.
    EXPECT_EQ(plain.feedAddress(), QUrl(QStringLiteral("https://maj.parlume.fr/desktop/from-412.xml")));

    ReleaseDriver driver = checking("1.5.0");
    ASSERT_EQ(driver.confirmation().kind, Kind::checking);
    const QUrl address = *driver.feedAddress();
    EXPECT_EQ(address.path(), QStringLiteral("/desktop/from-412.xml"));
    // The key is written in upper case without braces, and the comparison is exact, so a change of
    // format on either side shows here. The added query makes the address differ from the plain
    // one that a cache may already hold.
    EXPECT_EQ(QUrlQuery(address).queryItemValue(QStringLiteral("check")),
              driver.confirmation().cacheKey.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(driver.showsCheckInProgress());
}

// Accepted 2.10, offered 2.9: not verified; a version as new or newer is, once the appcast loaded.
TEST(ReleaseDriver, TheVerificationCheckConfirmsTheAcceptedVersion)
{
    // An install needs four things at once: a loaded appcast, a version not below the accepted
    // one, an offer that is not information only, and a stage of not downloaded. The last three
    // rows use equal versions, so that only the changed column can cause the refusal in each.
    const struct {
        const char* accepted;
        const char* offered;
        bool loaded;
        bool informationOnly;
        Stage stage;
        Offer expected;
    } cases[] = {
        {"2.10", "2.9", true, false, Stage::notDownloaded, Offer::notVerified},
        {"2.9", "2.10", true, false, Stage::notDownloaded, Offer::install},
        {"2.9", "2.9", true, false, Stage::notDownloaded, Offer::install},
        {"2.9", "2.9", false, false, Stage::notDownloaded, Offer::notVerified},
        {"2.9", "2.9", true, true, Stage::notDownloaded, Offer::notVerified},
        {"2.9", "2.9", true, false, Stage::downloaded, Offer::notVerified},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.accepted) + " then " + c.offered);
        ReleaseDriver driver = checking(c.accepted);
        // Loading has to be reported before the offer is judged; the row that skips this call is
        // refused although its versions match.
        if (c.loaded) driver.appcastDidLoad();
        EXPECT_EQ(driver.offerUpdate(item(c.offered, c.informationOnly), {.userStarted = true, .stage = c.stage}, true),
                  c.expected);
        // Permission to relaunch follows only from a confirmed offer. The confirmation is back at
        // none in both outcomes, so a refused offer leaves nothing pending for a later cycle.
        EXPECT_EQ(driver.confirmInstallAndRelaunch(), c.expected == Offer::install);
        EXPECT_EQ(driver.confirmation().kind, Kind::none);
    }
}

TEST(ReleaseDriver, TheCycleEndsAndOffersWaitForTheFront)
{
    // A background check's offer waits while the application is behind; the user's never does.
    ReleaseDriver driver(feed, QStringLiteral("412"));
    // The same item is offered three times to one driver, so a deferred offer must not stop it
    // from being shown later.
    EXPECT_EQ(driver.offerUpdate(item("1.5"), {.userStarted = false}, false), Offer::defer);
    EXPECT_EQ(driver.offerUpdate(item("1.5"), {.userStarted = false}, true), Offer::show);
    EXPECT_EQ(driver.offerUpdate(item("1.5"), {.userStarted = true}, false), Offer::show);

    // An update already downloaded installs without the verification check, and without asking.
    EXPECT_EQ(driver.userChose(Choice::install, item("1.5"), {.stage = Stage::downloaded}), Choice::install);
    // The choice above grants a single permission, which this call uses up; the next call
    // therefore returns false.
    EXPECT_TRUE(driver.confirmInstallAndRelaunch());
    EXPECT_FALSE(driver.confirmInstallAndRelaunch()) << "asked once only";

    // An accepted update whose cycle failed, or that may not check now, starts over.
    for (const bool failed : {true, false}) {
        // A new driver per pass keeps the two causes apart, with no confirmation left over from
        // the pass before.
        ReleaseDriver accepted(feed, QStringLiteral("412"));
        accepted.userChose(Choice::install, item("1.5"), {});
        // Each pass tests one cause alone: failed = true calls (true, true), a failed cycle that
        // may check again, and failed = false calls (false, false), a good cycle that may not.
        EXPECT_FALSE(accepted.updateCycleDidFinish(failed, !failed ? false : true));
        EXPECT_EQ(accepted.confirmation().kind, Kind::none);
    }
    // The verification check finding nothing is not "up to date".
    ReleaseDriver nothing = checking("1.5");
    // The result is true only while a verification check is running; the plain driver on the next
    // line, with nothing accepted, returns false.
    EXPECT_TRUE(nothing.noUpdateFound());
    EXPECT_FALSE(ReleaseDriver(feed, QStringLiteral("412")).noUpdateFound());
    // Skip and dismiss pass on unchanged.
    EXPECT_EQ(driver.userChose(Choice::skip, item("1.5"), {}), Choice::skip);
    EXPECT_EQ(driver.confirmation().kind, Kind::none);
}

TEST(ReleaseInstaller, AVerifiedArchiveBecomesTheCurrentCopyBesideThePreviousOne)
{
    QTemporaryDir folder;
    // Neither "lib" nor the prefix exists yet, so the first installation has to create the whole
    // path.
    const QString prefix = folder.filePath(QStringLiteral("lib/zelvochat"));
    const QByteArray program = "#!/bin/sh\nexit 0\n";
    // Two rounds are needed to see the links move: 413 becomes current first, then 414 takes its
    // place and 413 becomes previous.
    for (const std::int64_t build : {413, 414}) {
        // Type '5' is a directory in the tar format; its entry comes before the file placed inside
        // it.
        const QString archive = written(folder, tarEntry("zelvochat", program) + tarEntry("share/", {}, '5') +
                                                    tarEntry("share/notes.json", "[]") + tarEnd());
        EXPECT_EQ(installRelease(archive, prefix, build), prefix + u'/' + QString::number(build));
    }
    // symLinkTarget returns an absolute path even for a relative link, so the comparison does not
    // depend on how the link is written.
    EXPECT_EQ(QFileInfo(prefix + QStringLiteral("/current")).symLinkTarget(), prefix + QStringLiteral("/414"));
    EXPECT_EQ(QFileInfo(prefix + QStringLiteral("/previous")).symLinkTarget(), prefix + QStringLiteral("/413"));
    EXPECT_EQ(currentProgram(prefix), prefix + QStringLiteral("/414/zelvochat"));
    EXPECT_TRUE(QFileInfo(currentProgram(prefix)).isExecutable());
    EXPECT_TRUE(QFile::exists(prefix + QStringLiteral("/414/share/notes.json")));
    EXPECT_TRUE(installedUnder(currentProgram(prefix), prefix));
    EXPECT_FALSE(installedUnder(QStringLiteral("/usr/bin/zelvochat"), prefix));
}

TEST(ReleaseInstaller, AnArchiveThatReachesOutsideItsFolderIsRefusedWhole)
{
    // The bad-path and link cases start with a valid program entry, so they cannot be refused for
    // lacking one, and anything already unpacked must be removed again. "share/../../escaped"
    // reduces to "../escaped", which a check of the first segment alone would miss. Type '2' is a
    // symbolic link, here to /etc.
    const struct {
        const char* what;
        QByteArray archive;
    } cases[] = {
        {"a ../ entry", tarEntry("zelvochat", "x") + tarEntry("../escaped", "x") + tarEnd()},
        {"a nested ../", tarEntry("zelvochat", "x") + tarEntry("share/../../escaped", "x") + tarEnd()},
        {"an absolute path", tarEntry("zelvochat", "x") + tarEntry("/tmp/escaped", "x") + tarEnd()},
        {"a symbolic link", tarEntry("zelvochat", "x") + tarEntry("share", {}, '2', "/etc") + tarEnd()},
        {"no program", tarEntry("readme", "x") + tarEnd()},
        {"not an archive", QByteArray(2000, 'z')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString prefix = folder.filePath(QStringLiteral("lib/zelvochat"));
        try {
            installRelease(written(folder, c.archive), prefix, 413);
            // Reached only when nothing was thrown; an exception of another type would pass the
            // catch below and fail the test as well.
            ADD_FAILURE() << "installed";
        } catch (const ReleaseRefusal& refusal) {
            EXPECT_EQ(refusal.reason(), ReleaseRefusal::Reason::unsafeArchive);
        }
        // These are the places where "../" would land when climbing out of the prefix: one level
        // above it is "lib", two levels above it the temporary folder.
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("lib/escaped"))));
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("escaped"))));
        EXPECT_TRUE(currentProgram(prefix).isEmpty());
        // Hidden entries are listed too, so a leftover staging folder with a dot name would show.
        // A prefix that was never created also gives an empty list.
        EXPECT_EQ(QDir(prefix).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
    }
}
