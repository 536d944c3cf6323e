/*
 * Builds a fixed list of named coroutine cases that check how a web-vault keychain creates, reads,
 * refuses and removes keys in a secret store. A runner passes each case a store and an account id,
 * then awaits the returned task. Each case wraps the store in its own keychain and uses random
 * browser ids, so the store is the only state that cases share. The checks are EXPECT macros, so
 * after a failed check the case still goes on to the removals at its end; an exception that
 * escapes skips them.
 */
#pragma once

// What the web-vault keychain promises over any secret store: the same cases run on the in-memory
// double (tests/ZelvoChat/WebVault) and on the desktop's Secret Service (tests/keyring).

#include <QCoroTask>
#include <QUuid>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Devices/WebVaultApproval.h"
#include "ZelvoChat/Account/AccountKeychain.h"
#include "ZelvoChat/WebVault/WebVaultKeychain.h"

namespace parlume::testing {

struct WebVaultKeychainCase {
    // The store is taken by reference and used across suspensions, so it must outlive the returned
    // task.
    std::string name;
    // `account` is fresh for the case: no item of its service exists yet.
    std::function<QCoro::Task<void>(zelvo::SecretStore& store, QUuid account)> run;
};

// GoogleTest prints a parameter through this operator when it finds one, so a failure shows the
// case's name instead of raw bytes.
inline std::ostream& operator<<(std::ostream& out, const WebVaultKeychainCase& c)
{
    return out << c.name;
}

inline const std::vector<WebVaultKeychainCase>& webVaultKeychainCases()
{
    using zelvo::WebVaultKeychain;
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid for callers that keep it.
    static const std::vector<WebVaultKeychainCase> cases = {
        {"TheFirstCallCreatesTheNextReadsTheSameBytes",
         [](zelvo::SecretStore& store, QUuid account) -> QCoro::Task<void> {
             WebVaultKeychain keychain(store);
             const QUuid browser = QUuid::createUuid();
             EXPECT_EQ(co_await keychain.read(account, browser), std::nullopt);
             const QByteArray first = co_await keychain.loadOrCreate(account, browser);
             EXPECT_EQ(first.size(), 32);
             EXPECT_NE(first, QByteArray(32, '\0'));
             EXPECT_EQ(co_await keychain.loadOrCreate(account, browser), first);
             // Stored under the account's service, one item named by the installation.
             EXPECT_EQ(co_await store.read(zelvo::AccountKeychain::webVaultService(account), uuidText(browser)), first);
             co_await keychain.remove(account);
         }},
        {"AnotherAccountGetsAnotherKey",
         [](zelvo::SecretStore& store, QUuid account) -> QCoro::Task<void> {
             WebVaultKeychain keychain(store);
             const QUuid browser = QUuid::createUuid();
             // This second account is made here, not handed in, so the case has to remove its
             // items itself.
             const QUuid other = QUuid::createUuid();
             const QByteArray mine = co_await keychain.loadOrCreate(account, browser);
             const QByteArray theirs = co_await keychain.loadOrCreate(other, browser);
             EXPECT_NE(mine, theirs);
             co_await keychain.remove(account);
             co_await keychain.remove(other);
         }},
        {"AnItemOfAnotherSizeIsRefusedAndKept",
         [](zelvo::SecretStore& store, QUuid account) -> QCoro::Task<void> {
             WebVaultKeychain keychain(store);
             const QUuid browser = QUuid::createUuid();
             const QString service = zelvo::AccountKeychain::webVaultService(account);
             // Plants 16 bytes directly in the store, under the service and name the keychain
             // looks up, where a created key has 32.
             co_await store.save(service, uuidText(browser), QByteArray(16, 'x'));
             // The second attempt shows that the first refusal did not replace or delete the item:
             // a keychain that did so would then return a new key, and `refused` would stay false.
             for (int attempt = 0; attempt < 2; ++attempt) {
                 bool refused = false;
                 try {
                     co_await keychain.loadOrCreate(account, browser);
                 } catch (const WebVaultApprovalError& error) {
                     refused = error.is(WebVaultApprovalError::Case::invalidSecret);
                 }
                 EXPECT_TRUE(refused);
             }
             EXPECT_EQ(co_await store.read(service, uuidText(browser)), QByteArray(16, 'x'));
             co_await keychain.remove(account);
         }},
        {"TwoFirstCallsAtOnceEndWithOneKey",
         [](zelvo::SecretStore& store, QUuid account) -> QCoro::Task<void> {
             WebVaultKeychain keychain(store);
             const QUuid browser = QUuid::createUuid();
             // A QCoro task starts running when it is called, so both calls are under way before
             // either is awaited. Awaiting the first before making the second would only test a
             // create followed by a read.
             auto one = keychain.loadOrCreate(account, browser);
             auto two = keychain.loadOrCreate(account, browser);
             const QByteArray first = co_await std::move(one);
             const QByteArray second = co_await std::move(two);
             EXPECT_EQ(first, second);
             EXPECT_EQ(co_await keychain.read(account, browser), first);
             co_await keychain.remove(account);
         }},
        {"ADeleteWithoutInstallationTakesEveryBrowserOfTheAccountAlone",
         [](zelvo::SecretStore& store, QUuid account) -> QCoro::Task<void> {
             WebVaultKeychain keychain(store);
             const QUuid a = QUuid::createUuid();
             const QUuid b = QUuid::createUuid();
             const QUuid other = QUuid::createUuid();
             co_await keychain.loadOrCreate(account, a);
             co_await keychain.loadOrCreate(account, b);
             // The same installation id `a` under a second account: a removal that matched on the
             // installation alone would take this key too.
             const QByteArray kept = co_await keychain.loadOrCreate(other, a);
             // With an installation given, only that browser's key goes; `a` must survive this so
             // that the account-wide removal below still has something to take.
             co_await keychain.remove(account, b);
             EXPECT_EQ(co_await keychain.read(account, b), std::nullopt);
             EXPECT_NE(co_await keychain.read(account, a), std::nullopt);
             co_await keychain.remove(account);
             EXPECT_EQ(co_await keychain.read(account, a), std::nullopt);
             EXPECT_EQ(co_await keychain.read(other, a), kept);
             co_await keychain.remove(other);
         }},
    };
    return cases;
}

} // namespace parlume::testing
