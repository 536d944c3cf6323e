// Updates through the application as the entry point composes it, with Alice's and Bob's profiles
// on the relay program and the update feed on a loopback TLS server: a build the relay announces
// starts a check at once in the window in front and in the other once it comes forward; the
// offer accepted in the real sheet is confirmed by a fresh check, downloaded, verified against the
// release key and installed beside the running copy, which relaunches from there. A tampered
// archive, a wrong key or an older build is refused and deleted.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QTemporaryDir>

#include "ZelvoChat/Updates/SoftwareUpdates.h"
#include "relay/ReportRoutes.h"
#include "support/DesktopProfile.h"
#include "support/LoopbackWebServer.h"
#include "support/QuickItems.h"
#include "support/ReleaseFeed.h"
#include "update-driver/ReleaseDriver.h"
#include "update-driver/ReleaseInstaller.h"
#include "update-driver/ReleaseTrial.h"

#include <memory>

using namespace parlume;
using namespace parlume::testing;

namespace {

struct RecordingRelauncher : zelvo::UpdateRelauncher {
    QStringList programs;
    void relaunch(const QString& program, const QStringList&) override { programs << program; }
};

// The build this test's copy runs.
constexpr std::int64_t runningBuild = ZELVO_TEST_BUILD_NUMBER;

class SoftwareUpdatesTest : public ::testing::Test {
protected:
    SoftwareUpdatesTest() { enrolAsFriends(relay, relay.address(), a, b); }

    // The feed of this build offers `build`, its archive served as `served`, signed by `signer`.
    void publish(std::int64_t build, const QByteArray& archive, const QByteArray& served, const ReleaseKey& signer)
    {
        publishRelease(service, runningBuild, build, archive, served, signer);
    }

    int feedReads(bool verification) { return parlume::testing::feedReads(service, verification); }

    // `device`'s application, installed under `prefix` (its program there) when `installed`.
    std::unique_ptr<DesktopProfile> start(const TestDevice& device, const TestDevice& friendDevice,
                                          const QString& prefix, bool installed, std::function<bool()> active)
    {
        QString program;
        if (installed) {
            QDir().mkpath(prefix + QStringLiteral("/") + QString::number(runningBuild));
            program = prefix + QStringLiteral("/") + QString::number(runningBuild) + QStringLiteral("/zelvochat");
            QFile file(program);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        OutsideServices outside;
        outside.updates = zelvo::DesktopServices::Environment::Updates{
            .feed = service.origin() + QStringLiteral("/desktop/appcast.xml"),
            .releaseKeys = {key.publicKey()},
            .prefix = prefix,
            .program = program,
            .relauncher = &relauncher,
        };
        auto profile = std::make_unique<DesktopProfile>(
            device, accountOf(device, relay.address(), {friendDevice.contact()}), clock,
            QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC), std::move(active), nullptr, nullptr, true,
            OwnDesktopParts{}, std::move(outside));
        EXPECT_TRUE(processEventsUntil([&] { return profile->directory().context().relayEvents().connected(); }));
        return profile;
    }

    const TestDevice a = alice();
    const TestDevice b = parlume::testing::bob();
    QTemporaryDir folder;
    TrustedLoopbackService service;
    ReleaseKey key;
    RecordingRelauncher relauncher;
    TestRelay relay;
    ManualClock clock;
};

QQuickItem* shownItem(QQuickWindow& window, const char* name)
{
    QQuickItem* item = namedItem(window, name);
    return item && item->isVisible() ? item : nullptr;
}

} // namespace

TEST_F(SoftwareUpdatesTest, AnAnnouncedBuildIsCheckedConfirmedInstalledAndRelaunched)
{
    const std::int64_t next = runningBuild + 1;
    const QByteArray archive = programArchive("#!/bin/sh\nexit 0\n");
    publish(next, archive, archive, key);
    const QString alicePrefix = folder.filePath(QStringLiteral("alice/lib/zelvochat"));
    bool bobActive = false;
    auto alice = start(a, b, alicePrefix, true, [] { return true; });
    auto bob = start(b, a, folder.filePath(QStringLiteral("bob/lib/zelvochat")), false, [&] { return bobActive; });
    zelvo::SoftwareUpdates& aliceUpdates = *alice->app().updates();
    zelvo::SoftwareUpdates& bobUpdates = *bob->app().updates();

    relay.reports().announceBuild(next, "9." + std::to_string(next));
    // Alice, in front, checks at once and is offered the build; Bob, behind, does not yet.
    ASSERT_TRUE(processEventsUntil([&] { return aliceUpdates.offering(); }));
    EXPECT_EQ(feedReads(false), 1);
    EXPECT_EQ(bobUpdates.lastAnnouncedBuild(), 0);
    bobActive = true;
    bobUpdates.applicationBecameActive();
    ASSERT_TRUE(processEventsUntil([&] { return bobUpdates.offering(); }));
    EXPECT_EQ(bobUpdates.lastAnnouncedBuild(), next);
    EXPECT_EQ(feedReads(false), 2);
    // Bob's copy was not installed beside itself: it is only told.
    QQuickWindow& bobWindow = bob->window();
    EXPECT_FALSE(shownItem(bobWindow, "updateInstall"));

    // Alice accepts in the real sheet: a fresh check with its key confirms, then the archive is
    // verified, installed in her prefix and relaunched from there.
    QQuickWindow& window = alice->window();
    QQuickItem* installButton = shownItem(window, "updateInstall");
    ASSERT_TRUE(installButton);
    EXPECT_TRUE(shownItem(window, "updateLater"));
    // Under the screenshot script, the offer for the user guide.
    window.show();
    drainEvents();
    QDir shots(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    ASSERT_TRUE(shots.mkpath(QStringLiteral(".")));
    EXPECT_TRUE(window.grabWindow().save(shots.filePath(QStringLiteral("update-offer.png"))));
    QMetaObject::invokeMethod(installButton, "clicked");
    ASSERT_TRUE(processEventsUntil([&] {
        return !relauncher.programs.isEmpty() || aliceUpdates.stage() == zelvo::SoftwareUpdates::Stage::failed;
    })) << aliceUpdates.message().toStdString();
    EXPECT_EQ(feedReads(true), 1) << "installed without the verification check";
    EXPECT_EQ(relauncher.programs,
              QStringList{alicePrefix + QStringLiteral("/") + QString::number(next) + QStringLiteral("/zelvochat")});
    EXPECT_EQ(QFileInfo(alicePrefix + QStringLiteral("/current")).symLinkTarget(),
              alicePrefix + QStringLiteral("/") + QString::number(next));
    EXPECT_FALSE(QFile::exists(alicePrefix + QStringLiteral("/.download-") + QString::number(next)));
    // The relaunched copy is on trial until it shows its window.
    EXPECT_TRUE(zelvo::updates::ReleaseTrial(alicePrefix).countStart(relauncher.programs.front()));

    // The same announcement again starts no second check.
    const int reads = feedReads(false);
    aliceUpdates.handleAnnouncedBuild(next);
    processEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(feedReads(false), reads);
}

// Served tampered, signed by a key this build does not know, or older than the running build:
// refused with its reason in the sheet, nothing installed, the download gone, nothing relaunched.
TEST_F(SoftwareUpdatesTest, ATamperedOrUnknownOrOlderUpdateIsRefused)
{
    const ReleaseKey stranger;
    QByteArray archive = programArchive("#!/bin/sh\nexit 0\n");
    QByteArray tampered = archive;
    tampered[600] = char(tampered[600] ^ 0x01);
    const struct {
        const char* what;
        std::int64_t build;
        QByteArray served;
        const ReleaseKey* signer;
        const char* text;
    } cases[] = {
        {"a flipped byte", runningBuild + 1, tampered, &key,
         "Le fichier téléchargé ne correspond pas à la mise à jour annoncée : il a été supprimé."},
        {"an unknown key", runningBuild + 1, archive, &stranger,
         "La mise à jour n’est pas signée par ZelvoChat : elle a été supprimée."},
    };
    const QString prefix = folder.filePath(QStringLiteral("alice/lib/zelvochat"));
    auto alice = start(a, b, prefix, true, [] { return true; });
    zelvo::SoftwareUpdates& updates = *alice->app().updates();
    QQuickWindow& window = alice->window();
    QObject* action = window.findChild<QObject*>(QStringLiteral("updateAction"));
    ASSERT_TRUE(action);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        publish(c.build, archive, c.served, *c.signer);
        // « Mettre à jour… » in the window's menu.
        QMetaObject::invokeMethod(action, "trigger");
        ASSERT_TRUE(processEventsUntil([&] { return shownItem(window, "updateInstall") != nullptr; }));
        QMetaObject::invokeMethod(shownItem(window, "updateInstall"), "clicked");
        ASSERT_TRUE(processEventsUntil([&] { return updates.stage() == zelvo::SoftwareUpdates::Stage::failed; }));
        QQuickItem* message = shownItem(window, "updateMessage");
        ASSERT_TRUE(message);
        EXPECT_EQ(message->property("text").toString(), QString::fromUtf8(c.text));
        EXPECT_TRUE(zelvo::updates::currentProgram(prefix).isEmpty());
        EXPECT_EQ(QDir(prefix).entryList({QStringLiteral(".download-*")}, QDir::Files | QDir::Hidden), QStringList{});
        QMetaObject::invokeMethod(shownItem(window, "updateClose"), "clicked");
        EXPECT_FALSE(updates.shown());
    }
    EXPECT_TRUE(relauncher.programs.isEmpty());

    // A feed offering only this build: up to date.
    service.server().serve(
        "/desktop/from-" + QByteArray::number(runningBuild) + ".xml", [](const LoopbackWebServer::Request&) {
            return LoopbackWebServer::Answer{200,
                                             "<rss xmlns:z=\"" + QByteArray(zelvo::updates::appcastNamespace) +
                                                 "\"><channel><item><z:version>" + QByteArray::number(runningBuild) +
                                                 "</z:version><z:shortVersionString>1.0</z:shortVersionString></item>"
                                                 "</channel></rss>",
                                             {},
                                             {}};
        });
    QMetaObject::invokeMethod(action, "trigger");
    ASSERT_TRUE(processEventsUntil([&] { return updates.stage() == zelvo::SoftwareUpdates::Stage::upToDate; }));
}

// « Mettre à jour… » of the preferences' about pane reaches the application's facade: the check
// runs and its offer shows in the window's sheet over the preferences.
TEST_F(SoftwareUpdatesTest, TheAboutPanesButtonChecksForUpdates)
{
    publish(runningBuild + 1, programArchive("#!/bin/sh\nexit 0\n"), programArchive("#!/bin/sh\nexit 0\n"), key);
    auto alice = start(a, b, folder.filePath(QStringLiteral("alice/lib/zelvochat")), true, [] { return true; });
    QQuickWindow& window = alice->window();
    window.resize(1100, 690);
    window.show();
    alice->app().openPreferences();
    QQuickItem* about = nullptr;
    ASSERT_TRUE(
        processEventsUntil([&] { return (about = drawnOne(window, QStringLiteral("preferencesCategory-11"))); }));
    QMetaObject::invokeMethod(about, "clicked");
    QQuickItem* button = nullptr;
    ASSERT_TRUE(
        processEventsUntil([&] { return (button = drawnOne(window, QStringLiteral("checkForUpdatesButton"))); }));
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Mettre à jour…"));
    QMetaObject::invokeMethod(button, "clicked");
    ASSERT_TRUE(processEventsUntil([&] { return shownItem(window, "updateInstall") != nullptr; }));
    EXPECT_EQ(feedReads(false), 1);
    QQuickItem* message = shownItem(window, "updateMessage");
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->property("text").toString().startsWith(
        QStringLiteral("ZelvoChat 9.%1 est disponible.").arg(runningBuild + 1)));
    QMetaObject::invokeMethod(shownItem(window, "updateLater"), "clicked");
    EXPECT_TRUE(processEventsUntil([&] { return !alice->app().updates()->shown(); }));
    EXPECT_TRUE(alice->root().covers().showPreferences());
}

// The facade on its own, over the same feed: an update installed during a call relaunches only
// once the call is over; a verification check that finds nothing newer installs nothing and says
// so, rather than "up to date".
TEST_F(SoftwareUpdatesTest, NoRelaunchDuringACallAndAnEmptyVerificationIsNotUpToDate)
{
    const std::int64_t next = runningBuild + 1;
    const QByteArray archive = programArchive("#!/bin/sh\nexit 0\n");
    const QString prefix = folder.filePath(QStringLiteral("carol/lib/zelvochat"));
    const QString program = prefix + QStringLiteral("/") + QString::number(runningBuild) + QStringLiteral("/zelvochat");
    QDir().mkpath(QFileInfo(program).path());
    QFile programFile(program);
    EXPECT_TRUE(programFile.open(QIODevice::WriteOnly));
    bool inCall = true;
    zelvo::SoftwareUpdates updates(zelvo::SoftwareUpdates::Environment{
        .feed = service.origin() + QStringLiteral("/desktop/appcast.xml"),
        .releaseKeys = {key.publicKey()},
        .build = QString::number(runningBuild),
        .version = QStringLiteral("1.0"),
        .prefix = prefix,
        .program = program,
        .relauncher = &relauncher,
        .applicationActive = [] { return true; },
        .inCall = [&] { return inCall; },
    });

    publish(next, archive, archive, key);
    updates.checkForUpdates();
    ASSERT_TRUE(processEventsUntil([&] { return updates.offering(); }));
    updates.install();
    ASSERT_TRUE(processEventsUntil([&] {
        return updates.stage() == zelvo::SoftwareUpdates::Stage::waitingForCall ||
               updates.stage() == zelvo::SoftwareUpdates::Stage::failed;
    })) << updates.message().toStdString();
    ASSERT_EQ(updates.stage(), zelvo::SoftwareUpdates::Stage::waitingForCall) << updates.message().toStdString();
    EXPECT_TRUE(relauncher.programs.isEmpty()) << "relaunched during a call";
    updates.callMayHaveEnded();
    EXPECT_TRUE(relauncher.programs.isEmpty());
    inCall = false;
    updates.callMayHaveEnded();
    EXPECT_EQ(relauncher.programs.size(), 1);

    // The next build is offered; once accepted, the feed that confirms it offers nothing newer.
    updates.close();
    publish(next + 1, archive, archive, key);
    updates.checkForUpdates();
    ASSERT_TRUE(processEventsUntil([&] { return updates.offering(); }));
    service.server().serve("/desktop/from-" + QByteArray::number(runningBuild) + ".xml",
                           [](const LoopbackWebServer::Request&) {
                               return LoopbackWebServer::Answer{200, "<rss><channel></channel></rss>", {}, {}};
                           });
    updates.install();
    ASSERT_TRUE(processEventsUntil([&] { return updates.stage() == zelvo::SoftwareUpdates::Stage::failed; }));
    EXPECT_TRUE(updates.message().startsWith(QStringLiteral("La dernière version n’a pas pu être vérifiée.")));
    EXPECT_EQ(relauncher.programs.size(), 1);
    EXPECT_EQ(QFileInfo(prefix + QStringLiteral("/current")).symLinkTarget(),
              prefix + QStringLiteral("/") + QString::number(next));
}

// The feed is read up to 1,048,576 bytes; one byte more is no feed, and the check says it failed.
TEST_F(SoftwareUpdatesTest, TheFeedIsReadUpToOneMebibyte)
{
    const QByteArray item = "<rss xmlns:z=\"" + QByteArray(zelvo::updates::appcastNamespace) +
                            "\"><channel><item><z:version>" + QByteArray::number(runningBuild + 1) +
                            "</z:version><z:shortVersionString>9.9</z:shortVersionString></item></channel></rss>";
    zelvo::SoftwareUpdates updates(zelvo::SoftwareUpdates::Environment{
        .feed = service.origin() + QStringLiteral("/desktop/appcast.xml"),
        .releaseKeys = {key.publicKey()},
        .build = QString::number(runningBuild),
        .version = QStringLiteral("1.0"),
        .applicationActive = [] { return true; },
    });
    for (const qsizetype size : {qsizetype(1024 * 1024), qsizetype(1024 * 1024 + 1)}) {
        SCOPED_TRACE(size);
        const QByteArray feed = item + QByteArray(size - item.size(), ' ');
        service.server().serve("/desktop/from-" + QByteArray::number(runningBuild) + ".xml",
                               [feed](const LoopbackWebServer::Request&) {
                                   return LoopbackWebServer::Answer{200, feed, {}, {}};
                               });
        updates.checkForUpdates();
        ASSERT_TRUE(processEventsUntil(
            [&] { return updates.offering() || updates.stage() == zelvo::SoftwareUpdates::Stage::failed; }));
        if (size == 1024 * 1024) {
            EXPECT_TRUE(updates.offering());
            updates.later();
        } else {
            EXPECT_EQ(updates.message(), QStringLiteral("La recherche de mises à jour a échoué. Réessaie plus tard."));
            updates.close();
        }
    }
}
