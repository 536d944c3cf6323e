/*
 * Checks how a browser's vault key is read or created in a secret store, using an in-memory store
 * that can fail or let another writer in at a chosen moment. The shared contract cases run one by
 * one, then come the race, the locked store, and the query and error helpers.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/Account/AccountKeychain.h"
#include "support/MemorySecretStore.h"
#include "support/TaskRunner.h"
#include "support/WebVaultKeychainContract.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

// The keychain's contract on the in-memory store; the same cases run on the Secret Service in
// tests/keyring.
class WebVaultKeychainOnMemory : public ::testing::TestWithParam<WebVaultKeychainCase> {};

TEST_P(WebVaultKeychainOnMemory, Holds)
{
    // A new store and a random id for each case, so no case sees another's items.
    MemorySecretStore store;
    runTask(GetParam().run(store, QUuid::createUuid()));
}

INSTANTIATE_TEST_SUITE_P(Cases, WebVaultKeychainOnMemory, ::testing::ValuesIn(webVaultKeychainCases()),
                         [](const auto& info) { return info.param.name; });

// Another writer adds its key between our look and our add: its key is the one both keep, and the
// store's failures reach the caller as they are.
TEST(WebVaultKeychainRace, TheOtherWritersKeyWinsAndFailuresArePassedOn)
{
    MemorySecretStore store;
    const QUuid account = QUuid::createUuid();
    const QUuid browser = QUuid::createUuid();
    const QByteArray theirs(32, 't');
    // Runs after loadOrCreate has found no key and before its own is added, so the add meets an
    // item already there and the stored key has to be returned instead.
    store.beforeAdd = [&](const QString& service, const QString& name) {
        store.put(service, name, theirs);
        store.beforeAdd = {};
    };
    zelvo::WebVaultKeychain keychain(store);
    EXPECT_EQ(runTask(keychain.loadOrCreate(account, browser)), theirs);

    MemorySecretStore locked;
    // A failed read must not pass for a missing key: no add may follow, which the count of 0 below
    // confirms.
    locked.fail(MemorySecretStore::Operation::read, zelvo::SecretStatus::locked);
    try {
        runTask(zelvo::WebVaultKeychain(locked).loadOrCreate(account, browser));
        ADD_FAILURE() << "a locked store gave a key";
    } catch (const zelvo::SecretStoreError& error) {
        EXPECT_TRUE(error.is(zelvo::SecretStatus::locked));
    }
    EXPECT_EQ(locked.calls(MemorySecretStore::Operation::add), 0);
}

TEST(WebVaultKeychainItems, TheQueryOfABrowsersKeyAndTheStatusOfAFailure)
{
    const QUuid device = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-000000000001"));
    const QUuid browser = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-0000000000ff"));
    // Without a browser the query names the service alone and leaves the account unset; with one,
    // the account is that browser's item name.
    EXPECT_EQ(zelvo::webVaultKeychainQuery(device),
              (zelvo::WebVaultKeychainQuery{zelvo::AccountKeychain::webVaultService(device), std::nullopt}));
    EXPECT_EQ(zelvo::webVaultKeychainQuery(device, browser).account, zelvo::WebVaultKeychain::itemName(browser));
    // Status 0 is success and throws nothing; any other status here must keep its number in both
    // the error and its text.
    EXPECT_NO_THROW(zelvo::throwKeychainError(0));
    try {
        zelvo::throwKeychainError(-25308);
        ADD_FAILURE() << "no failure";
    } catch (const zelvo::SecretStoreError& error) {
        EXPECT_EQ(error.status(), -25308);
        EXPECT_EQ(error.description(), QStringLiteral("Le Trousseau ne répond pas (-25308)."));
    }
}

} // namespace
