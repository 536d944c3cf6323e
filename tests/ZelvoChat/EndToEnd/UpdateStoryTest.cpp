// Updates between processes: the relay program announces the next build to Alice's and Bob's
// applications, which read a loopback TLS feed of the test's own. Alice's copy, installed under a
// prefix, installs from the real sheet: served tampered, the archive is refused and deleted; served
// as signed, it is installed beside her copy, which quits and gives way to the new one, started
// with her profile once she is gone. Bob's copy, in the build tree, is only told.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ZelvoChat/EndToEnd/TwoProfiles.h"
#include "support/ReleaseFeed.h"
#include "update-driver/ReleaseInstaller.h"

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

constexpr std::int64_t runningBuild = ZELVO_TEST_BUILD_NUMBER;
constexpr std::int64_t nextBuild = runningBuild + 1;

class UpdateStoryTest : public TwoProfiles {
protected:
    QStringList relayOptions() const override
    {
        return {QStringLiteral("--announce-build"), QStringLiteral("%1:9.%1").arg(nextBuild)};
    }

    // The feed, keys and prefix the application of `profile` reads (the test program's own update feed);
    // an installed copy has its program under the prefix.
    QString updatesFile(const QString& profile, const QString& prefix, bool installed)
    {
        QString program;
        if (installed) {
            const QString build = prefix + QStringLiteral("/") + QString::number(runningBuild);
            QDir().mkpath(build);
            program = build + QStringLiteral("/zelvochat");
            QFile file(program);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const QString path = folder.filePath(profile + QStringLiteral(".updates.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QJsonDocument(QJsonObject{
                              {QStringLiteral("feed"), service.origin() + QStringLiteral("/desktop/appcast.xml")},
                              {QStringLiteral("keys"), QJsonArray{QString::fromLatin1(key.publicKey().toBase64())}},
                              {QStringLiteral("prefix"), prefix},
                              {QStringLiteral("program"), program},
                              {QStringLiteral("certificates"), service.server().certificateFile()},
                          })
                .toJson());
        return path;
    }

    std::unique_ptr<Application> launch(const QString& profile, const QString& updates)
    {
        qputenv("ZELVOCHAT_TEST_UPDATES", updates.toLocal8Bit());
        auto application = std::make_unique<Application>(profile, address(), folder.path());
        qunsetenv("ZELVOCHAT_TEST_UPDATES");
        return application;
    }

    TrustedLoopbackService service;
    ReleaseKey key;
};

} // namespace

TEST_F(UpdateStoryTest, AnAnnouncedBuildIsRefusedTamperedThenInstalledAndTheNewCopyStarts)
{
    const QString prefix = folder.filePath(QStringLiteral("alice/lib/zelvochat"));
    // The new copy writes down how it was started and passes its trial, as its window would.
    const QString started = folder.filePath(QStringLiteral("started.txt"));
    const QByteArray archive = programArchive("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + started.toUtf8() +
                                              "'\nrm -f '" + prefix.toUtf8() + "/trial'\n");
    QByteArray tampered = archive;
    tampered[600] = char(tampered[600] ^ 0x01);
    publishRelease(service, runningBuild, nextBuild, archive, tampered, key);

    auto alice = launch(QStringLiteral("aliceupd"), updatesFile(QStringLiteral("aliceupd"), prefix, true));
    auto bob =
        launch(QStringLiteral("bobupd"),
               updatesFile(QStringLiteral("bobupd"), folder.filePath(QStringLiteral("bob/lib/zelvochat")), false));
    startBoth(*alice, QStringLiteral("alice_upd"), *bob, QStringLiteral("bob_upd"));
    if (HasFatalFailure()) return;

    // Both hear the announcement and check; Bob's copy, not installed under its prefix, is only told.
    ASSERT_TRUE(alice->until([&] { return alice->get("updates", "offering").toBool(); }));
    ASSERT_TRUE(bob->until([&] { return bob->get("updates", "offering").toBool(); }));
    EXPECT_TRUE(alice->get("updates", "offersInstall").toBool());
    EXPECT_FALSE(bob->get("updates", "offersInstall").toBool());
    EXPECT_EQ(feedReads(service, false), 2);

    // Served tampered: refused with its reason, nothing installed, the download gone.
    alice->click({QStringLiteral("updateInstall")});
    ASSERT_TRUE(alice->until([&] {
        return alice->get("updates", "message").toString() ==
               QStringLiteral("Le fichier téléchargé ne correspond pas à la mise à jour annoncée : il a été supprimé.");
    })) << alice->get("updates", "message").toString().toStdString();
    EXPECT_TRUE(zelvo::updates::currentProgram(prefix).isEmpty());
    EXPECT_EQ(QDir(prefix).entryList({QStringLiteral(".download-*")}, QDir::Files | QDir::Hidden), QStringList{});
    alice->click({QStringLiteral("updateClose")});
    EXPECT_TRUE(alice->running());

    // Served as signed, « Mettre à jour… » again: the fresh check confirms, the archive is installed
    // and Alice's application quits for the new copy, which starts with her profile.
    publishRelease(service, runningBuild, nextBuild, archive, archive, key);
    alice->call("updates", "checkForUpdates");
    ASSERT_TRUE(alice->until([&] { return alice->count({QStringLiteral("updateInstall")}) > 0; }));
    alice->click({QStringLiteral("updateInstall")});
    ASSERT_TRUE(processEventsUntil([&] { return !alice->running(); }, patience))
        << alice->get("updates", "message").toString().toStdString();
    // The line is whole once it ends: the file exists as soon as the new copy's shell opens it.
    QByteArray startedWith;
    EXPECT_TRUE(processEventsUntil(
        [&] {
            QFile log(started);
            startedWith = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
            return startedWith.endsWith('\n');
        },
        patience));
    EXPECT_EQ(startedWith, QByteArray("--profile aliceupd\n"));
    EXPECT_EQ(feedReads(service, true), 2) << "each install confirmed by a fresh check";
    EXPECT_EQ(QFileInfo(prefix + QStringLiteral("/current")).symLinkTarget(),
              prefix + QStringLiteral("/") + QString::number(nextBuild));
    EXPECT_TRUE(bob->running());
}
