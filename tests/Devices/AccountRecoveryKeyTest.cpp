#include <gtest/gtest.h>

#include "ParlumeCore/Devices/AccountRecoveryKey.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayAnswers.h"
#include "relay/AccountRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QCryptographicHash>
#include <QSignalSpy>

using namespace parlume;
using namespace parlume::testing;
using Case = MessagingError::Case;

namespace {

QByteArray countingSeed()
{
    QByteArray seed;
    for (char byte = 0; byte < 32; ++byte)
        seed.append(byte);
    return seed;
}

// Every device derives the same keys from one seed: fixed values guard the label and the words.
TEST(AccountRecoveryKey, DerivesTheKeysEveryDeviceDerives)
{
    const AccountRecoveryKey key(countingSeed());
    EXPECT_EQ(key.text(), QStringLiteral("ZC1-AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"));
    EXPECT_EQ(key.derivedKey(build::accountRecoveryEncryptionPurpose).bytes().toHex(),
              QByteArray("841edb7d3400f15e8bd20d5c541292daeb4d42a27fd522639a333c9166486fc5"));
    EXPECT_EQ(key.verifier(), QStringLiteral("EQV8UdzyGGFWsHGUevPREt-kQMCnYubKSdMOTC28zxY"));
    EXPECT_NE(key.derivedKey(build::accountRecoveryEncryptionPurpose)
                  .bytes()
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
              key.verifier().toLatin1());
}

TEST(AccountRecoveryKey, ReadsOnlyTheCanonicalText)
{
    const AccountRecoveryKey key;
    const QString text = key.text();
    ASSERT_EQ(text.size(), 47);
    EXPECT_EQ(AccountRecoveryKey::fromText(text), key);
    EXPECT_EQ(AccountRecoveryKey::fromText(QStringLiteral(" \n") + text + QStringLiteral("\t\n")), key);

    const QString body = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");
    const std::vector<std::pair<const char*, QString>> refused = {
        {"line break inside", QStringLiteral("ZC1-AAECAwQFBgcICQoL\nDA0ODxAREhMUFRYXGBkaGxwdHh8")},
        {"padding kept", QStringLiteral("ZC1-") + body + QStringLiteral("=")},
        {"lower-case prefix", QStringLiteral("zc1-") + body},
        {"no prefix", body},
        {"42 characters", QStringLiteral("ZC1-") + body.left(42)},
        {"44 characters", QStringLiteral("ZC1-") + body + QStringLiteral("A")},
        // Decodes to the same 32 bytes, but with bits set past the last byte.
        {"not canonical", QStringLiteral("ZC1-AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9")},
        {"standard alphabet", QStringLiteral("ZC1-+/ECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8")},
    };
    for (const auto& [name, candidate] : refused) {
        SCOPED_TRACE(name);
        expectMessagingError(Case::invalidRecoveryKey, [&] { AccountRecoveryKey::fromText(candidate); });
    }
}

TEST(AccountRecoveryKey, SealsForItsOwnKeyOnly)
{
    const AccountRecoveryKey key;
    const QByteArray plaintext("{\"key\":\"...\"}");
    const QString packet = key.seal(plaintext);
    EXPECT_NE(packet, key.seal(plaintext));
    EXPECT_EQ(key.open(packet), plaintext);

    const AccountRecoveryKey other;
    const QString truncated = encodeBase64(QByteArray(27, 'x'));
    for (const auto& [name, attempt] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"another key", [&] { other.open(packet); }},
             {"not base64", [&] { key.open(QStringLiteral("%%%")); }},
             {"shorter than nonce and tag", [&] { key.open(truncated); }},
         }) {
        SCOPED_TRACE(name);
        expectMessagingError(Case::invalidRecoveryKey, attempt);
    }
}

// The three requests against the relay: a store with the account's token, a fetch and a
// registration with the verifier only.
TEST(AccountRecoveryKey, BacksUpAndRegistersThroughTheRelay)
{
    TestRelay relay;
    const TestDevice account = alice();
    relay.addDevice(account.configuration(relay.address()));
    const AccountRecoveryKey key;

    // Through the account's door: the answer counts as the relay's word that it is back.
    QSignalSpy answered(&RelayAnswers::shared(), &RelayAnswers::answered);
    runTask(key.storeBackup(key.seal("transfer"), account.configuration(relay.address()), false));
    ASSERT_EQ(answered.size(), 1);
    EXPECT_EQ(answered.front().at(1).value<QUuid>(), account.id);
    const auto stored = relay.accounts().backup(account.id);
    ASSERT_TRUE(stored);
    // The relay keeps a digest of the verifier, never the verifier: what it stores is no bearer.
    EXPECT_EQ(stored->verifierDigest,
              QCryptographicHash::hash(key.verifier().toUtf8(), QCryptographicHash::Sha256).toHex().toStdString());
    // A refresh under the same key keeps the backup current; a backup made with another key is
    // replaced only when the caller says so.
    runTask(key.storeBackup(key.seal("refreshed"), account.configuration(relay.address()), false));
    const AccountRecoveryKey replacement;
    expectRelayStatus(409, [&] {
        runTask(replacement.storeBackup(replacement.seal("other"), account.configuration(relay.address()), false));
    });

    const auto backup = runTask(key.fetchBackup(relay.address()));
    EXPECT_EQ(backup.owner, account.id);
    EXPECT_EQ(key.open(backup.packet), QByteArray("refreshed"));

    RelayConfiguration fresh = account.configuration(relay.address());
    fresh.token = QStringLiteral("newTokenNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN");
    runTask(key.registerCredential(fresh));
    const auto requests = relay.requests();
    const auto& registration = requests.back();
    EXPECT_EQ(registration.header("Authorization"), "Bearer " + key.verifier().toStdString());
    EXPECT_EQ(registration.header("Accept-Encoding"), "identity");

    // A wrong verifier: the fetch and the registration read it as a wrong key; the store keeps the
    // relay's own status.
    const AccountRecoveryKey wrong;
    expectMessagingError(Case::invalidRecoveryKey, [&] { runTask(wrong.fetchBackup(relay.address())); });
    expectMessagingError(Case::invalidRecoveryKey, [&] { runTask(wrong.registerCredential(fresh)); });
    RelayConfiguration stranger = bob().configuration(relay.address());
    expectRelayStatus(401, [&] { runTask(key.storeBackup(key.seal("x"), stranger, true)); });
}

} // namespace
