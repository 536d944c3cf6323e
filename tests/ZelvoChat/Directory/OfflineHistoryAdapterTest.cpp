#include <gtest/gtest.h>

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "support/DirectoryStart.h"
#include "support/MemorySecretStore.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using namespace parlume;
using namespace parlume::testing;
using zelvo::AccountKeychain;
using zelvo::ConversationDirectory;
using zelvo::OfflineHistoryStore;

namespace {

const QString token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
const QString otherToken = QStringLiteral("ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrq-_98765");
const QString defaultRelay = QStringLiteral("https://relais.parlume.fr");
const QString developmentRelay = QStringLiteral("https://relais-dev.maille.parlume.fr:8443");
const QUuid device = QUuid::fromString(QStringLiteral("6B1D4C8E-2F3A-4E5B-9C7D-1A2B3C4D5E6F"));
const QUuid friendA = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));

ConversationSettings accountSettings(const QString& address = defaultRelay, const QString& bearer = token)
{
    ConversationSettings settings;
    settings.address = address;
    settings.device = device;
    settings.token = bearer;
    return settings;
}

// Points the user's data folder at `path` while it lives.
struct DataFolder {
    explicit DataFolder(const QString& path) : previous(qgetenv("XDG_DATA_HOME"))
    {
        QStandardPaths::setTestModeEnabled(false);
        qputenv("XDG_DATA_HOME", QFile::encodeName(path));
    }
    ~DataFolder()
    {
        qputenv("XDG_DATA_HOME", previous);
        QStandardPaths::setTestModeEnabled(true);
    }
    QByteArray previous;
};

// The directory with no provider given: its histories lie in the (temporary) data folder.
class DirectoryOverRealHistoryTest : public ::testing::Test {
public:
    QTemporaryDir folder;
    DataFolder data{folder.filePath(QStringLiteral("data"))};
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    MemorySecretStore secrets;
    ManualClock clock;
    const DeviceIdentity identity;

    void SetUp() override { storeAccount(secrets, identity, accountSettings()); }
    void TearDown() override { drainEvents(); }

    std::unique_ptr<ConversationDirectory> start()
    {
        auto directory = startDirectory(directoryEnvironment(secrets, settings, nullptr, &clock));
        EXPECT_FALSE(directory->loading());
        return directory;
    }

    QString historyFolder(const QString& keyName) const
    {
        return folder.filePath(QStringLiteral("data/fr.parlume.zelvochat/OfflineHistory/") + keyName);
    }
};

TEST_F(DirectoryOverRealHistoryTest, SnapshotSurvivesAddressSwitchesAndGoesWithTheAccount)
{
    auto directory = start();
    FriendStatus status;
    status.pseudo = QStringLiteral("moi");
    status.stopped = {{friendA, true}};
    directory->context().setFriendStatus(status);
    runTask(directory->history().saveOfflineDirectory());
    const OfflineHistoryStore::Directory expected{QStringLiteral("moi"), {{friendA, true}}, {}};

    const auto history = directory->history().offlineHistory();
    ASSERT_TRUE(history);
    const QString keyName = history->keyName();
    EXPECT_TRUE(QFileInfo::exists(historyFolder(keyName) + QStringLiteral("/directory")));
    EXPECT_EQ(runTask(history->readDirectory()), expected);

    // Both addresses of the default relay name one archive: the same history, records untouched.
    for (const QString& address : {developmentRelay, defaultRelay}) {
        directory->context().setSettings(accountSettings(address));
        EXPECT_EQ(runTask(directory->history().openOfflineHistory(false)), history);
        EXPECT_EQ(history->account().address, address);
        EXPECT_EQ(runTask(history->readDirectory()), expected);
    }

    // A later run reads the snapshot back from disk with the stored key.
    directory.reset();
    drainEvents();
    directory = start();
    runTask(directory->history().restoreOfflineDirectory());
    EXPECT_EQ(directory->context().offlineDirectory(), expected);

    // A new token names another archive: the old one is erased, folder and key, before it opens.
    directory->context().setSettings(accountSettings(defaultRelay, otherToken));
    const auto next = runTask(directory->history().openOfflineHistory(true));
    ASSERT_TRUE(next);
    EXPECT_NE(next->keyName(), keyName);
    EXPECT_FALSE(QFileInfo::exists(historyFolder(keyName)));
    EXPECT_FALSE(secrets.item(AccountKeychain::service, keyName));
    EXPECT_EQ(runTask(next->readDirectory()), std::nullopt);

    // Signing out erases the open history too.
    directory->context().setFriendStatus(status);
    runTask(directory->history().saveOfflineDirectory());
    ASSERT_TRUE(QFileInfo::exists(historyFolder(next->keyName())));
    runTask(directory->signOut().startLinkedAccount());
    EXPECT_TRUE(processEventsUntil([&] { return !QFileInfo::exists(historyFolder(next->keyName())); }));
    EXPECT_TRUE(next->isInvalidated());
    EXPECT_FALSE(secrets.item(AccountKeychain::service, next->keyName()));
    EXPECT_EQ(runTask(next->readDirectory()), std::nullopt);
}

} // namespace
