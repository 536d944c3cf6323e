#include <gtest/gtest.h>

#include "ZelvoChat/Account/AccountKeychain.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "support/MemorySecretStore.h"
#include "support/TaskRunner.h"

#include <QTemporaryDir>

using namespace parlume;
using namespace parlume::testing;
using zelvo::AccountKeychain;
using zelvo::SecretStatus;
using zelvo::SecretStoreError;
using Operation = MemorySecretStore::Operation;

namespace {

const QString keyName = QStringLiteral("offline-history-v1-") + QString(64, QLatin1Char('a'));

class AccountKeychainTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    MemorySecretStore store;
    AccountKeychain keychain{store, settings};
};

TEST_F(AccountKeychainTest, ArchiveKeyIsMadeOnceAndOnlyWhenAllowed)
{
    EXPECT_EQ(runTask(keychain.archiveKey(keyName, false)), std::nullopt);
    EXPECT_TRUE(store.items().empty());
    const auto made = runTask(keychain.archiveKey(keyName, true));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size(), 32);
    EXPECT_EQ(runTask(keychain.archiveKey(keyName, true)), made);
    EXPECT_EQ(store.item(AccountKeychain::service, keyName), made);
}

// Another writer adds the key between the read and the add: its bytes win.
TEST_F(AccountKeychainTest, ArchiveKeyRaceReturnsTheWinnersBytes)
{
    const QByteArray winner(32, '\x5a');
    store.beforeAdd = [&](const QString& service, const QString& name) { store.put(service, name, winner); };
    EXPECT_EQ(runTask(keychain.archiveKey(keyName, true)), winner);
    EXPECT_EQ(store.item(AccountKeychain::service, keyName), winner);
}

TEST_F(AccountKeychainTest, FailuresCarryTheStatusInTheirText)
{
    store.fail(Operation::read, -25308);
    try {
        runTask(keychain.readItem(AccountKeychain::identityItem));
        FAIL() << "the read did not fail";
    } catch (const SecretStoreError& e) {
        EXPECT_EQ(e.status(), -25308);
        EXPECT_EQ(e.description(), QStringLiteral("Le Trousseau ne répond pas (-25308)."));
    }
    EXPECT_THROW(runTask(keychain.archiveKey(keyName, true)), SecretStoreError);
}

// Refused removals are kept by name only, retried, forgotten once done or once the name is written
// again.
TEST_F(AccountKeychainTest, RefusedRemovalsAreRememberedAndRetried)
{
    store.put(AccountKeychain::service, QStringLiteral("identity"), QByteArray(32, '\x01'));
    store.put(AccountKeychain::service, QStringLiteral("configuration"), QByteArray("{}"));
    store.put(AccountKeychain::service, QStringLiteral("retired-device-A"), QByteArray("secret"));
    store.put(QStringLiteral("fr.parlume.web-vault.X"), QStringLiteral("k"), QByteArray("secret"));
    store.fail(Operation::remove, SecretStatus::locked, QStringLiteral("identity"));
    store.fail(Operation::removeAll, SecretStatus::locked);

    const bool all = runTask(keychain.removeOrRemember({
        {AccountKeychain::service, QStringLiteral("identity")},
        {AccountKeychain::service, QStringLiteral("configuration")},
        {AccountKeychain::service, QStringLiteral("retired-device-"), true},
        {QStringLiteral("fr.parlume.web-vault.X"), std::nullopt},
    }));
    EXPECT_FALSE(all);
    const std::vector<AccountKeychain::Removal> left = {
        {AccountKeychain::service, QStringLiteral("identity")},
        {QStringLiteral("fr.parlume.web-vault.X"), std::nullopt},
    };
    EXPECT_EQ(keychain.pendingRemovals(), left);
    EXPECT_EQ(store.namesOf(AccountKeychain::service), std::vector<QString>{QStringLiteral("identity")});
    // Names only: no value of the store ever reaches the settings file.
    QFile file(settings.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("secret"));

    EXPECT_FALSE(runTask(keychain.retryPendingRemovals()));
    store.clearFailures();
    EXPECT_TRUE(runTask(keychain.retryPendingRemovals()));
    EXPECT_TRUE(keychain.pendingRemovals().empty());
    EXPECT_TRUE(store.items().empty());

    store.fail(Operation::remove, SecretStatus::locked);
    runTask(keychain.removeOrRemember({{AccountKeychain::service, QStringLiteral("identity")}}));
    store.clearFailures();
    runTask(keychain.saveItem(QByteArray(32, '\x02'), QStringLiteral("identity")));
    EXPECT_TRUE(keychain.pendingRemovals().empty());
}

} // namespace
