// The account operations of the directory that reach the relay, over real HTTP against the
// loopback relay: settings, the access probe, device linking, the contact book, the recovery key
// and the profiles.

#include <gtest/gtest.h>

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "relay/DeviceLinkRoutes.h"
#include "relay/FriendsRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>

#include <future>
#include <memory>

using namespace parlume;
using namespace parlume::testing;
using zelvo::AccountKeychain;
using zelvo::AccountTransfer;
using zelvo::ConversationDirectory;
using zelvo::LinkedAccount;
using zelvo::RelayEvents;
using Case = MessagingError::Case;
using Operation = MemorySecretStore::Operation;

namespace {

// Secret items are addressed by a pair of service and item name; all those read in these tests
// share this service.
const QString service = AccountKeychain::service;

// One installation of the application: its secret store, settings, histories and directory.
struct Installation : DirectoryParts {
    std::unique_ptr<ConversationDirectory> directory;

    // Calling this again builds a new directory over the same secrets and settings, which acts as
    // a restart of the application. A test can therefore write an item and start again to have it
    // read.
    ConversationDirectory& start()
    {
        directory = startDirectory(environment());
        EXPECT_FALSE(directory->loading());
        return *directory;
    }

    // Configured with `device`'s identity and settings on the relay.
    ConversationDirectory& startConfigured(const TestDevice& device, const QString& address,
                                           std::vector<ConversationSettings::Contact> contacts = {})
    {
        // The account has to be in the secret store before the directory starts, since starting is
        // when it is loaded.
        storeAccount(secrets, device.identity, accountOf(device, address, std::move(contacts)));
        return start();
    }

    bool holds(const QString& name) const { return secrets.items().contains({service, name}); }

    // The counter's absolute value means nothing to the tests; they take it before and after an
    // operation and compare the two.
    std::int64_t revision(RelayEvents::Topic topic) const
    {
        return directory->context().relayEvents().revisions({topic}).at(topic);
    }
};

ConversationSettings::Contact contactOf(const TestDevice& device)
{
    return device.contact();
}

// Order is kept, so comparing two of these lists also checks that the contacts come in the same
// order.
std::vector<QUuid> idsOf(const std::vector<ConversationSettings::Contact>& contacts)
{
    std::vector<QUuid> ids;
    for (const auto& contact : contacts)
        ids.push_back(contact.id);
    return ids;
}

class AccountDirectoryTest : public ::testing::Test {
protected:
    // Pending events are delivered while the fixture's relay and installations still exist,
    // because TearDown runs before the members are destroyed.
    void TearDown() override { drainEvents(); }

    TestRelay relay;
    const TestDevice owner = alice();
};

// ----- Saving settings ----------------------------------------------------------------------------

TEST_F(AccountDirectoryTest, SavingSettingsSignalsOnlyAChangedContactList)
{
    // `signalled` says whether the directory topic must advance, `historyKept` whether the open
    // history must remain the very same object. The two are independent: a new token closes the
    // history without signalling, a reordering signals and keeps it.
    struct Row {
        const char* name;
        std::function<void(ConversationSettings&)> change;
        bool signalled;
        bool historyKept;
    };
    const std::vector<Row> rows = {
        {"same contacts", [](ConversationSettings&) {}, false, true},
        {"reordered contacts", [](ConversationSettings& s) { std::swap(s.contacts[0], s.contacts[1]); }, true, true},
        {"token only",
         [](ConversationSettings& s) { s.token = QStringLiteral("otherTokenOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOO"); },
         false, false},
        // The other address of the same relay names the same archive.
        {"alias of the relay",
         [](ConversationSettings& s) { s.address = QStringLiteral("https://relais-dev.maille.parlume.fr:8443"); },
         false, true},
    };
    // Each row gets its own installation, so a history closed or a revision raised by one row
    // cannot affect the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Installation device;
        auto& directory = device.startConfigured(owner, QStringLiteral("https://relais.parlume.fr"),
                                                 {contactOf(bob()), contactOf(carol())});
        // The history is opened before the change so that there is an object to compare with
        // afterwards.
        const auto history = runTask(directory.history().openOfflineHistory(true));
        ASSERT_TRUE(history);
        const auto before = device.revision(RelayEvents::Topic::directory);

        ConversationSettings changed = *directory.context().settings();
        row.change(changed);
        runTask(directory.storedAccount().saveSettings(changed));

        EXPECT_EQ(directory.context().settings(), changed);
        // Only an advance is required, not a number of steps, so several signals for one save
        // would also pass.
        EXPECT_EQ(device.revision(RelayEvents::Topic::directory) > before, row.signalled);
        // This compares pointers: a history closed and opened again on the same archive would
        // count as not kept.
        EXPECT_EQ(directory.history().offlineHistory() == history, row.historyKept);
        EXPECT_EQ(device.holds(AccountKeychain::configurationItem), true);
        // The stored item is decoded and compared too, so memory and secret store must agree after
        // the save, even for the row that changes nothing.
        EXPECT_EQ(
            decodeJson<ConversationSettings>(device.secrets.items().at({service, AccountKeychain::configurationItem})),
            changed);
    }
}

// ----- The access probe ---------------------------------------------------------------------------

TEST_F(AccountDirectoryTest, RefreshFollowsTheRelaysAnswer)
{
    // The device is known to the relay, so each 401 below is one the test forces, and the next
    // unforced request is accepted.
    relay.addDevice(owner.configuration(relay.address()));

    // 401 to the token still configured: the device is marked, its history erased, its groups gone.
    {
        Installation device;
        auto& directory = device.startConfigured(owner, relay.address());
        const auto history = runTask(directory.history().openOfflineHistory(true));
        ASSERT_TRUE(history);
        // The name of the history's key is taken now because the history is gone once the refusal
        // has been handled.
        const QString keyName = history->keyName();
        // An empty group list is marked as loaded, which gives the refusal something to reset;
        // otherwise the last check of this block would prove nothing.
        directory.context().setGroups({}, true);
        relay.failNext("GET", "/v1/friends", 401);
        // The refusal goes two ways: the caller gets the error, and the directory records it for
        // the setup screen.
        expectRelayStatus(401, [&] { runTask(directory.access().refreshAccount()); });
        EXPECT_TRUE(directory.setupCredentialRejected());
        EXPECT_EQ(directory.context().setupConnectionError(), ConversationDirectory::accessRefusedText);
        EXPECT_FALSE(directory.history().offlineHistory());
        EXPECT_FALSE(device.holds(keyName));
        EXPECT_FALSE(directory.context().groupsLoaded());

        // The relay takes the token again: the refusal is cleared and the status published.
        runTask(directory.access().refreshAccount());
        EXPECT_FALSE(directory.setupCredentialRejected());
        EXPECT_FALSE(directory.context().setupConnectionError());
        EXPECT_TRUE(directory.context().friendStatus());
    }

    // 401 that arrives after the user switched relays: it belongs to the old settings.
    {
        Installation device;
        auto& directory = device.startConfigured(owner, relay.address());
        // The promise holds back the relay's answer until the settings have changed. The handler
        // takes a shared future because its lambda can copy one, while a plain future can only be
        // moved.
        std::promise<void> switched;
        auto released = switched.get_future().share();
        TestRelay gated;
        gated.on("GET", "/v1/friends", [released](const HttpRequest& req, HttpResponse& res) {
            released.wait();
            TestRelay::respond(401)(req, res);
        });
        runTask(directory.storedAccount().changeRelay(owner.configuration(gated.address())));
        // The refresh starts here, against the gated relay, and is not awaited. It has to be under
        // way before the next change of relay, or it would ask the other relay and never meet the
        // 401.
        auto refresh = directory.access().refreshAccount();
        runTask(directory.storedAccount().changeRelay(owner.configuration(relay.address())));
        // Only now can the 401 leave the gated relay, when the settings already name the other
        // one.
        switched.set_value();
        // The caller still learns of the 401, but the directory must not mark the current settings
        // as refused because of an answer meant for earlier ones.
        expectRelayStatus(401, [&] { runTask(std::move(refresh)); });
        EXPECT_FALSE(directory.setupCredentialRejected());
        EXPECT_FALSE(directory.context().setupConnectionError());
    }
}

TEST_F(AccountDirectoryTest, ACompletedInvitationIsSavedOnce)
{
    const TestDevice friendDevice = bob();
    // Both accounts need a registered device and a published key before one can invite the other.
    for (const TestDevice* device : {&owner, &friendDevice}) {
        relay.addDevice(device->configuration(relay.address()));
        relay.seeding().setPublicKey(device->id, device->key());
    }
    Installation device;
    auto& directory = device.startConfigured(owner, relay.address());

    // Alice invites Bob; her settings hold him as pending until the relay reports the invitation done.
    const auto link = FriendInvitationLink::create(relay.address(), owner.key());
    const FriendsClient mine(owner.configuration(relay.address()));
    runTask(mine.create(link, QStringLiteral("Alice"), owner.key()));
    // The pending invitation is written straight into the settings, as if Bob had already been
    // verified, and carries the link's id so that the relay's later report can be matched to it.
    ConversationSettings pending = *directory.context().settings();
    pending.storeVerifiedInvite(link.id, friendDevice.id, friendDevice.key(), QStringLiteral("Bob"), true);
    runTask(directory.storedAccount().saveSettings(pending));

    // This first refresh takes in the current status and may save. The count is taken after it, so
    // the second refresh sees nothing new and must leave the count alone.
    runTask(directory.access().refreshAccount());
    const int savesBefore = device.secrets.calls(Operation::save);
    runTask(directory.access().refreshAccount());
    EXPECT_EQ(device.secrets.calls(Operation::save), savesBefore) << "an unchanged status saves nothing";

    const FriendsClient theirs(friendDevice.configuration(relay.address()));
    // The invitation completes in two steps: Bob claims the link, then accepts the invite that his
    // own status now lists. Accepting needs the id found there, so the order is fixed.
    runTask(theirs.claim(link, QStringLiteral("Bob"), friendDevice.key()));
    const auto offered = runTask(theirs.status());
    ASSERT_FALSE(offered.invites.empty());
    runTask(theirs.respond(offered.invites.front().id, true));

    runTask(directory.access().refreshAccount());
    // Exactly one more save: the completed invitation must become a contact in a single write of
    // the settings.
    EXPECT_EQ(device.secrets.calls(Operation::save), savesBefore + 1);
    ASSERT_EQ(directory.context().settings()->contacts.size(), 1u);
    EXPECT_EQ(directory.context().settings()->contacts.front().verifiedByInvitation, true);
}

// Reconfiguring asks the relay once more before giving the account up, so a refusal that was only
// passing does not cost the user the account.
TEST_F(AccountDirectoryTest, ReconfiguringRetiresTheAccountOnlyWhenTheRelayStillRefuses)
{
    relay.addDevice(owner.configuration(relay.address()));
    for (const bool stillRefused : {false, true}) {
        SCOPED_TRACE(stillRefused ? "still refused" : "accepted again");
        Installation device;
        auto& directory = device.startConfigured(owner, relay.address());
        // Before any refusal was recorded, reconfiguring is an error and not a way to drop a
        // working account.
        expectMessagingError(Case::invalidConfiguration, [&] { runTask(directory.access().reconfigureDevice()); });
        // The refresh uses up the first 401. With a count of 2 the check made by the
        // reconfiguration meets the second one; with 1 it gets the relay's real answer and the
        // account stays.
        relay.failNext("GET", "/v1/friends", 401, stillRefused ? 2 : 1);
        expectRelayStatus(401, [&] { runTask(directory.access().refreshAccount()); });

        runTask(directory.access().reconfigureDevice());
        // The retired account is filed under its device id, so the name can be worked out from the
        // owner alone.
        const QString retired = AccountKeychain::retiredDevicePrefix + uuidText(owner.id);
        EXPECT_EQ(device.holds(retired), stillRefused);
        EXPECT_EQ(directory.context().settings().has_value(), !stillRefused);
        EXPECT_FALSE(directory.setupCredentialRejected());
        if (stillRefused) {
            const auto record =
                decodeJson<LinkedAccount>(device.secrets.items().at({service, AccountKeychain::linkedAccountItem}));
            // After retirement the device is a new one: no transfer is left, and a fresh enrolment
            // key, different from the account's, has become the directory's identity.
            EXPECT_FALSE(record.transfer);
            ASSERT_TRUE(record.enrollmentKey);
            EXPECT_NE(*record.enrollmentKey, owner.identity.rawRepresentation());
            EXPECT_EQ(directory.context().identity()->rawRepresentation(), *record.enrollmentKey);
            // The retired item holds the whole transfer with its former token, so giving the
            // account up here does not erase it from the device.
            const auto kept = decodeJson<AccountTransfer>(device.secrets.items().at({service, retired}));
            EXPECT_EQ(kept.settings.token, owner.token);
        }
    }
}

// ----- Device linking and the contact book --------------------------------------------------------

struct LinkingTest : AccountDirectoryTest {
    // `first` holds the account and `second` starts empty. The link is described once in SetUp and
    // used by both sides.
    Installation first;
    Installation second;
    DeviceLink link;
    RelayConfiguration joining;

    void SetUp() override
    {
        relay.addDevice(owner.configuration(relay.address()));
        first.startConfigured(owner, relay.address(), {contactOf(bob())});
        second.start();
        link.id = QUuid::createUuid();
        link.secret = randomRelaySecret();
        link.address = relay.address();
        link.primaryKey = DeviceIdentity().publicKeyText();
        // Derived last, since it needs the link's other fields. Its token is the one the second
        // device will own, distinct from the owner's.
        joining = link.makeRelayConfiguration();
    }

    // What the linking sheet hands over once the first device approved the link.
    void begin()
    {
        // The link is opened on the relay first, because resuming will ask the relay to finish it.
        // What follows only stores the pending transfer on the second device; the account is not
        // installed until the resume.
        relay.accounts().openLink(link.id, link.secret.toStdString(), owner.id);
        runTask(second.directory->linking().beginDeviceLink(first.directory->linking().accountTransferData(), link,
                                                            owner.id, joining.token));
    }
};

TEST_F(LinkingTest, ASecondDeviceJoinsAndSharesTheContactBook)
{
    begin();
    auto& joined = *second.directory;
    // Between the two steps the device already has the account's identity but no settings, so it
    // cannot yet act as configured.
    EXPECT_FALSE(joined.context().settings());
    EXPECT_EQ(joined.context().identity()->publicKeyText(), owner.key());

    runTask(joined.linking().resumeDeviceLink());
    ASSERT_TRUE(joined.context().settings());
    EXPECT_EQ(joined.context().settings()->token, joining.token);
    EXPECT_NE(joined.context().settings()->token, owner.token);
    // Both computers share the account's device id; only their tokens tell them apart.
    EXPECT_EQ(joined.context().settings()->device, owner.id);
    const auto record =
        decodeJson<LinkedAccount>(second.secrets.items().at({service, AccountKeychain::linkedAccountItem}));
    // A finished link leaves just the transfer in the record. A pending link still there would be
    // resumed again at a later call.
    EXPECT_TRUE(record.transfer && !record.pendingLink && !record.enrollmentKey);
    // Its own token works on the relay.
    runTask(joined.access().refreshAccount());

    // Both pass once: each ends with the other's contacts.
    runTask(first.directory->access().syncAccountContacts());
    // The second device's list is emptied in its settings alone. This must not count as removing
    // Bob: the next pass brings him back, and the first device still has him further down.
    ConversationSettings cleared = *joined.context().settings();
    cleared.contacts.clear();
    runTask(joined.storedAccount().saveSettings(cleared));
    runTask(joined.access().syncAccountContacts());
    EXPECT_EQ(idsOf(joined.context().settings()->contacts), idsOf(first.directory->context().settings()->contacts));

    // A contact added on the second device reaches the first at its next pass.
    RelayConfiguration peer = joined.context().settings()->relayConfiguration();
    const TestDevice added = carol();
    // Only the peer fields are replaced; the address and token remain those of the second device.
    peer.peerID = uuidText(added.id);
    peer.peerKey = added.key();
    peer.peerName = added.name;
    runTask(joined.storedAccount().addContact(peer));
    // The second device has to pass first to hand Carol to the relay. In the other order the first
    // device would find nothing new.
    runTask(joined.access().syncAccountContacts());
    runTask(first.directory->access().syncAccountContacts());
    EXPECT_EQ(idsOf(first.directory->context().settings()->contacts), (std::vector<QUuid>{bob().id, added.id}));
    EXPECT_EQ(idsOf(joined.context().settings()->contacts), idsOf(first.directory->context().settings()->contacts));
}

TEST_F(LinkingTest, AFinishAnsweredGoneCommitsOnlyWhenTheTokenStillWorks)
{
    // The relay took the token before the link went away: the account is installed all the same.
    begin();
    // The link expires after the transfer was stored but before the resume, so the finishing
    // request is answered with 410.
    relay.accounts().expireLink(link.id);
    RelayConfiguration accepted = joining;
    // The configuration made from the link is given the account's device id. Registering it makes
    // the joining token valid on the relay, as if the lost answer had been a success.
    accepted.deviceID = uuidText(owner.id);
    relay.addDevice(accepted);
    // The 410 must not surface here: the device tries its token, finds it accepted and installs
    // the account.
    runTask(second.directory->linking().resumeDeviceLink());
    EXPECT_TRUE(second.directory->context().settings());
}

// Unlike the test before, the joining token is never registered, so both the finish and the check
// of the token fail. The device has to return to the identity it had before linking.
TEST_F(LinkingTest, AFinishAnsweredGoneWithTheTokenRefusedFallsBackToEnrolment)
{
    const QByteArray enrolment = second.directory->context().identity()->rawRepresentation();
    // A record holding only the enrolment key is written and the directory restarted, so the link
    // begins with a key on file that the fallback can restore.
    second.secrets.put(service, AccountKeychain::linkedAccountItem, encodeJson(LinkedAccount{{}, {}, enrolment}));
    second.start();
    begin();
    relay.accounts().expireLink(link.id);
    try {
        runTask(second.directory->linking().resumeDeviceLink());
        // Reached only if the resume returns normally, which would otherwise let the test pass
        // without checking any error.
        ADD_FAILURE() << "no error";
    } catch (const MessagingError& error) {
        EXPECT_TRUE(error.isRelayStatus(410));
        EXPECT_EQ(error.description(),
                  QStringLiteral("Cette invitation a expiré, a été refusée ou a déjà été utilisée."));
    }
    EXPECT_FALSE(second.directory->context().settings());
    const auto record =
        decodeJson<LinkedAccount>(second.secrets.items().at({service, AccountKeychain::linkedAccountItem}));
    // Transfer and pending link are both dropped, so the next start does not retry a dead link,
    // and the earlier enrolment key is the identity again.
    EXPECT_FALSE(record.transfer);
    EXPECT_FALSE(record.pendingLink);
    EXPECT_EQ(record.enrollmentKey, enrolment);
    EXPECT_EQ(second.directory->context().identity()->rawRepresentation(), enrolment);
}

// Both resumes are started before either is awaited, so they overlap on the same pending link.
// Both must end without an error although only one can commit.
TEST_F(LinkingTest, TwoOverlappingResumesCommitOnce)
{
    begin();
    const int savesBefore = second.secrets.calls(Operation::save);
    auto one = second.directory->linking().resumeDeviceLink();
    auto other = second.directory->linking().resumeDeviceLink();
    runTask(std::move(one));
    runTask(std::move(other));
    EXPECT_TRUE(second.directory->context().settings());
    // One save for two resumes: the second must notice that the account is already installed, not
    // write it again.
    EXPECT_EQ(second.secrets.calls(Operation::save), savesBefore + 1);
    // Nothing pending any more: a later call sends nothing.
    relay.clearRecords();
    runTask(second.directory->linking().resumeDeviceLink());
    EXPECT_EQ(relay.hits("/v1/device-links"), 0u);
}

// ----- The recovery key ---------------------------------------------------------------------------

struct RecoveryTest : AccountDirectoryTest {
    // `first` holds the account to back up; `fresh` has no account and receives it.
    Installation first;
    Installation fresh;

    void SetUp() override
    {
        relay.addDevice(owner.configuration(relay.address()));
        first.startConfigured(owner, relay.address(), {contactOf(bob()), contactOf(carol())});
        // An empty device has no settings to take a relay address from, so the one used for
        // enrolment tells it where to look for the backup.
        fresh.store.setValue(zelvo::enrollmentRelayKey, relay.address());
        fresh.start();
    }
};

TEST_F(RecoveryTest, RestoresTheAccountOnAnEmptyDevice)
{
    // Each key constructed this way is a new one, which is why another freshly made key serves as
    // the wrong key below.
    const AccountRecoveryKey key;
    runTask(first.directory->linking().createRecoveryKey(key, false));
    EXPECT_EQ(runTask(first.directory->linking().storedRecoveryKey()), key);

    // A wrong key changes nothing.
    expectMessagingError(Case::invalidRecoveryKey,
                         [&] { runTask(fresh.directory->linking().restoreAccount(AccountRecoveryKey().text())); });
    EXPECT_FALSE(fresh.directory->context().settings());

    // Spaces and a line break around the text are accepted, as a pasted key often brings them
    // along.
    runTask(fresh.directory->linking().restoreAccount(QStringLiteral("  ") + key.text() + QStringLiteral("\n")));
    const auto& restored = fresh.directory->context().settings();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->contacts, first.directory->context().settings()->contacts);
    EXPECT_EQ(restored->device, owner.id);
    // The restored device gets a token of its own while taking over the account's identity and
    // device id.
    EXPECT_NE(restored->token, owner.token);
    EXPECT_EQ(fresh.directory->context().identity()->publicKeyText(), owner.key());
    EXPECT_TRUE(fresh.directory->context().friendStatus());
    // The key typed in is also kept on the restored device, so it can be shown there again.
    EXPECT_EQ(runTask(fresh.directory->linking().storedRecoveryKey()), key);
    // The new token is the account's on the relay.
    runTask(fresh.directory->access().refreshAccount());

    // A device with an account restores nothing.
    expectMessagingError(Case::invalidConfiguration,
                         [&] { runTask(fresh.directory->linking().restoreAccount(key.text())); });
}

// The new key is on this device before the relay replaces its backup: whichever step fails, some
// item of this device holds the key that opens what the relay keeps.
TEST_F(RecoveryTest, ANewKeyIsPendingOnThisDeviceBeforeTheRelayReplacesTheBackup)
{
    const AccountRecoveryKey kept;
    // Asserted rather than expected: the rest of the test needs a first backup on the relay that
    // this key opens.
    ASSERT_EQ(runTask(first.directory->linking().createRecoveryKey(kept, false)),
              zelvo::DeviceLinking::RecoveryKeyKept::kept);
    EXPECT_FALSE(first.holds(AccountKeychain::pendingRecoveryItem(owner.id)))
        << "a promoted key leaves no pending item";

    // The pending item cannot be written: the relay is not asked and keeps the backup of the old key.
    first.secrets.fail(Operation::save, zelvo::SecretStatus::notAvailable,
                       AccountKeychain::pendingRecoveryItem(owner.id));
    // The request log is emptied so that the loop below sees only what the failing attempt sent.
    relay.clearRecords();
    EXPECT_THROW(runTask(first.directory->linking().createRecoveryKey(AccountRecoveryKey(), true)),
                 zelvo::SecretStoreError);
    for (const auto& request : relay.requests())
        EXPECT_NE(request.path, "/v1/account-recovery");
    // Opening the relay's packet with the old key proves that the backup itself is untouched,
    // beyond the absence of a request.
    EXPECT_NO_THROW(kept.open(runTask(kept.fetchBackup(relay.address())).packet));

    // The relay takes the new backup but the kept item is refused: the caller learns it, and the
    // pending item holds the one key that opens the backup.
    first.secrets.clearFailures();
    // The pending item can be written again; only the final one fails. The failure therefore
    // strikes after the relay has replaced the backup, the latest point at which the new key could
    // be lost.
    first.secrets.fail(Operation::save, zelvo::SecretStatus::notAvailable, AccountKeychain::recoveryItem(owner.id));
    const AccountRecoveryKey replacement;
    // This failure is a return value and not an exception, because the backup did succeed and only
    // the local copy of the key is missing.
    EXPECT_EQ(runTask(first.directory->linking().createRecoveryKey(replacement, true)),
              zelvo::DeviceLinking::RecoveryKeyKept::notKept);
    const auto pending = first.secrets.item(service, AccountKeychain::pendingRecoveryItem(owner.id));
    ASSERT_TRUE(pending);
    EXPECT_EQ(AccountRecoveryKey::fromText(QString::fromUtf8(*pending)), replacement);
    // The relay now keeps the new backup, so the pending item checked above is what still ties
    // this device to it.
    EXPECT_NO_THROW(replacement.open(runTask(replacement.fetchBackup(relay.address())).packet));
}

TEST_F(RecoveryTest, ABackupOfAnotherAccountIsRefusedBeforeAnyCredential)
{
    // A backup stored for the account whose packet holds another account's transfer.
    const AccountRecoveryKey key;
    // The packet carries Bob's transfer but is sealed with the right key and stored under Alice's
    // account. It therefore opens correctly, and only the comparison of accounts can refuse it.
    AccountTransfer other{bob().identity.rawRepresentation(),
                          ConversationSettings::fromConfiguration(bob().configuration(relay.address()))};
    runTask(key.storeBackup(key.seal(encodeJson(other)), owner.configuration(relay.address()), false));
    relay.clearRecords();
    expectMessagingError(Case::invalidResponse,
                         [&] { runTask(fresh.directory->linking().restoreAccount(key.text())); });
    for (const auto& request : relay.requests())
        EXPECT_NE(request.method, "POST") << "no credential may be registered";
    EXPECT_FALSE(fresh.directory->context().settings());
}

// The answer to the backup is held until the directory has moved to another relay. A success that
// arrives then belongs to settings no longer in use.
TEST_F(RecoveryTest, ABackupWhoseAccountChangedKeepsNoKey)
{
    TestRelay gated;
    std::promise<void> switched;
    auto released = switched.get_future().share();
    gated.on("PUT", "/v1/account-recovery", [released](const HttpRequest& req, HttpResponse& res) {
        released.wait();
        TestRelay::respond(200, "{}")(req, res);
    });
    runTask(first.directory->storedAccount().changeRelay(owner.configuration(gated.address())));
    // Started while the settings name the gated relay, then left waiting on its answer during the
    // next change of relay.
    auto backup = first.directory->linking().createRecoveryKey(AccountRecoveryKey(), true);
    runTask(first.directory->storedAccount().changeRelay(owner.configuration(relay.address())));
    switched.set_value();
    // The relay answered 200, yet the operation ends as cancelled and the key is not filed as the
    // account's recovery key.
    EXPECT_THROW(runTask(std::move(backup)), CancelledError);
    EXPECT_FALSE(first.holds(AccountKeychain::recoveryItem(owner.id)));
}

TEST_F(RecoveryTest, TheTransferNeverCarriesThisDevicesToken)
{
    const auto one = decodeJson<AccountTransfer>(first.directory->linking().accountTransferData());
    const auto two = decodeJson<AccountTransfer>(first.directory->linking().accountTransferData());
    EXPECT_NE(one.settings.token, owner.token);
    // Two transfers in a row differ in their token, so each one gets a token made for it and not a
    // fixed placeholder.
    EXPECT_NE(one.settings.token, two.settings.token);
    // The tokens are made equal so that the comparison covers every other setting: nothing else
    // may vary between two transfers.
    ConversationSettings sameToken = two.settings;
    sameToken.token = one.settings.token;
    EXPECT_EQ(sameToken, one.settings);
    // The transfer does carry the account's private identity, which is what lets the receiving
    // device act as the same account.
    EXPECT_EQ(one.key, owner.identity.rawRepresentation());
}

} // namespace

// ----- Profiles and availability ------------------------------------------------------------------

namespace {

// Alice's device, configured with Bob as a contact named "Nom", and Bob her friend on the relay.
struct ProfileTest : AccountDirectoryTest {
    Installation device;
    const TestDevice peer = bob();

    // The friendship is made through the relay's own invitation exchange: Alice creates the link,
    // Bob claims it and accepts. Both public keys must be published beforehand.
    void SetUp() override
    {
        for (const TestDevice* account : {&owner, &peer}) {
            relay.addDevice(account->configuration(relay.address()));
            relay.seeding().setPublicKey(account->id, account->key());
        }
        const auto link = FriendInvitationLink::create(relay.address(), owner.key());
        runTask(FriendsClient(owner.configuration(relay.address())).create(link, owner.name, owner.key()));
        const FriendsClient theirs(peer.configuration(relay.address()));
        runTask(theirs.claim(link, peer.name, peer.key()));
        runTask(theirs.respond(runTask(theirs.status()).invites.front().id, true));

        // The stored name "Nom" differs from Bob's published names, so a test can tell which
        // source a shown name came from.
        auto contact = contactOf(peer);
        contact.name = QStringLiteral("Nom");
        device.startConfigured(owner, relay.address(), {contact});
        // This loads the friend status, which later tests copy and change and which must therefore
        // be present.
        runTask(directory().access().refreshAccount());
    }

    ConversationDirectory& directory() { return *device.directory; }
};

// The steps build on one another: the profile learned first must survive a 500 and then vanish on
// a 403.
TEST_F(ProfileTest, AContactsProfileFollowsTheRelay)
{
    relay.seeding().overrideProfile(peer.id, {{"displayName", "Bobby"}});
    runTask(directory().profiles().refreshProfile(peer.id));
    ASSERT_TRUE(directory().profiles().contactProfiles().contains(peer.id));
    EXPECT_TRUE(directory().context().cachedIdentities().contains(peer.id));

    // A failing relay changes nothing; a 403 forgets the profile, also in the history.
    relay.failNext("GET", "/v1/profile", 500);
    // The refresh ends normally despite the 500; a failed profile request is not an error for the
    // caller.
    runTask(directory().profiles().refreshProfile(peer.id));
    EXPECT_TRUE(directory().profiles().contactProfiles().contains(peer.id));
    relay.failNext("GET", "/v1/profile", 403);
    runTask(directory().profiles().refreshProfile(peer.id));
    EXPECT_FALSE(directory().profiles().contactProfiles().contains(peer.id));
    EXPECT_FALSE(directory().context().cachedIdentities().contains(peer.id));
    // Memory was checked above; this reads the identities written to the offline history, where a
    // forgotten name could otherwise come back at the next start.
    const auto history = runTask(directory().history().openOfflineHistory(false));
    ASSERT_TRUE(history);
    const auto stored = runTask(history->profileIdentities());
    // Holds when nothing was stored at all as well as when the stored identities lack Bob.
    EXPECT_FALSE(stored && stored->values.contains(peer.id));

    // A blocked contact is not asked for.
    FriendStatus status = *directory().context().friendStatus();
    // The status is changed in a copy and put back into the context, so the directory treats Bob
    // as blocked without any request to the relay.
    status.stopped.push_back({peer.id, true});
    directory().context().setFriendStatus(status);
    relay.clearRecords();
    runTask(directory().profiles().refreshProfile(peer.id));
    EXPECT_EQ(relay.hits("/v1/profile"), 0u);
}

// The rows run in order on one device and keep each other's state, so moving one can change its
// result. The row that stops Bob comes last because the changed friend status stays in force.
TEST_F(ProfileTest, AContactIsNamedByTheFirstSourceThatHasAName)
{
    // The current revision is passed along, so the identities are applied as up to date rather
    // than as an outdated read.
    const auto cached = [&](const char* name) {
        ConversationDirectory::ProfileIdentities identities;
        identities[peer.id].name = QString::fromUtf8(name);
        directory().history().applyCachedIdentities(identities, directory().history().identitiesRevision());
    };
    // The relay's answer is set and then fetched, so the name travels the same way as in the
    // application.
    const auto published = [&](nlohmann::json profile) {
        relay.seeding().overrideProfile(peer.id, std::move(profile));
        runTask(directory().profiles().refreshProfile(peer.id));
    };
    struct Row {
        const char* name;
        std::function<void()> arrange;
        QString stored;
        QString expected;
    };
    const QString nom = QStringLiteral("Nom");
    const std::vector<Row> rows = {
        {"cached only", [&] { cached("Ancien"); }, nom, QStringLiteral("Ancien")},
        {"published name",
         [&] {
             // The cache still holds "Ancien" from the row before, so this also shows that a
             // published name wins over a cached one.
             published({{"displayName", "Bobby"}});
         },
         nom, QStringLiteral("Bobby")},
        {"published empty name",
         [&] {
             // An empty published name is an answer in itself: neither the cached nor the stored
             // name replaces it.
             published({{"displayName", ""}});
         },
         nom, QString()},
        {"published without name, older cache",
         [&] {
             // The profile is published before the cache is filled, so the cached name is present
             // and still ignored: a known profile without a name leads to the stored "Nom", not to
             // "Ancien".
             published(nlohmann::json::object());
             cached("Ancien");
         },
         nom, nom},
        {"nothing, no stored name", [&] { runTask(directory().profiles().forgetProfile(peer.id)); }, QString(),
         uuidText(peer.id)},
        {"stopped",
         [&] {
             // Bob publishes a name and is then stopped; the published name no longer counts and
             // the stored one is shown.
             published({{"displayName", "Bobby"}});
             FriendStatus status = *directory().context().friendStatus();
             status.stopped.push_back({peer.id, false});
             directory().context().setFriendStatus(status);
         },
         nom, nom},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        auto contact = peer.contact();
        // The stored name is set on the contact passed in, not in the settings. With it empty and
        // no profile, the id is the last resort.
        contact.name = row.stored;
        EXPECT_EQ(directory().names().profileName(contact), row.expected);
    }
}

TEST_F(ProfileTest, PresenceAndFocusSharing)
{
    runTask(directory().profiles().savePresence({}));
    const auto requests = relay.requests();
    EXPECT_EQ(requests.back().method, "PATCH");
    // An empty change is still sent, as an empty object, and the PATCH is the last request on
    // record.
    EXPECT_EQ(requests.back().body, "{}");
    EXPECT_TRUE(directory().context().ownProfile());

    // The share succeeds even when the refresh after it fails; the profile then stays as it was.
    const auto before = device.revision(RelayEvents::Topic::profiles);
    const auto profile = directory().context().ownProfile();
    // Only the reading of the profile fails; the request that shares the focus goes through, so
    // the two outcomes can be told apart.
    relay.failNext("GET", "/v1/profile", 500);
    runTask(directory().profiles().setFocusSharing(true, peer.id));
    // The topic advances once even though the profile could not be read again.
    EXPECT_EQ(device.revision(RelayEvents::Topic::profiles), before + 1);
    EXPECT_EQ(directory().context().ownProfile(), profile);
    runTask(directory().profiles().refreshOwnProfile());
    ASSERT_TRUE(directory().context().ownProfile()->focusRecipients);
    // A later refresh shows that the relay had recorded the share all along, with Bob as its sole
    // recipient.
    EXPECT_EQ(*directory().context().ownProfile()->focusRecipients, std::vector<QUuid>{peer.id});
}

} // namespace
