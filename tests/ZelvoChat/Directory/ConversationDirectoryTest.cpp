/*
 * Runs a conversation directory over test stores and a hand-moved clock, and checks what it shows
 * and what it leaves in those stores. Account records are put in place before start(), because the
 * directory loads them while starting; the tests then drive it through its context, history,
 * sign-out and presentation parts. The stores belong to the fixture and not to the directory, so a
 * second start() in one test plays the next launch over whatever the first one left. Wall time and
 * the continuous clock are separate here and have to be moved together.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/TaskRunner.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::AccountKeychain;
using zelvo::ConversationDirectory;
using zelvo::LinkedAccount;
using zelvo::SecretStatus;
using zelvo::VerifiedGroup;
using Operation = MemorySecretStore::Operation;

namespace {

const QString service = AccountKeychain::service;
const QString token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
// Swapping only the token is enough to give the account another archive key name, which the token
// and erasure tests rely on.
const QString otherToken = QStringLiteral("ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrq-_98765");
const QUuid device = QUuid::fromString(QStringLiteral("6B1D4C8E-2F3A-4E5B-9C7D-1A2B3C4D5E6F"));
const QUuid friendA = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
const QUuid friendB = QUuid::fromString(QStringLiteral("22222222-3333-4444-8555-666666666666"));

// Device and token are the same in each result, so two calls with one address compare equal and
// tests can check the directory's settings against a new call.
ConversationSettings accountSettings(const QString& address = QStringLiteral("https://relais.parlume.fr"))
{
    ConversationSettings settings;
    settings.address = address;
    settings.device = device;
    settings.token = token;
    return settings;
}

QByteArray raw(const DeviceIdentity& identity)
{
    return identity.rawRepresentation();
}

class ConversationDirectoryTest : public ::testing::Test, public DirectoryParts {
public:
    // start() hands the directory a closure that reads this field, so changing it moves the wall
    // time of a directory that is already running.
    QDateTime date = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    const DeviceIdentity keyA;
    const DeviceIdentity keyB;

    // A directory that goes cancels its scheduled checks; they end from the event loop.
    void TearDown() override { drainEvents(); }

    // The closure captures the fixture, so the directory must not outlive it. Can be called
    // several times in a test; each call loads afresh from the same stores.
    std::unique_ptr<ConversationDirectory> start()
    {
        auto directory = startDirectory(environment([this] { return date; }));
        EXPECT_FALSE(directory->loading());
        return directory;
    }

    void storeConfigured(const ConversationSettings& account, const DeviceIdentity& identity)
    {
        storeAccount(secrets, identity, account);
    }

    // Writes the record as JSON under the given item name, so a test can choose between the
    // current name and the older one.
    void storeLinked(const QString& item, const LinkedAccount& account)
    {
        secrets.put(service, item, encodeJson(account));
    }

    // Waits for the opening to finish. The cast relies on the fixture's histories making only
    // MemoryOfflineHistory objects; a null result stays null, which is how a refused opening is
    // seen.
    std::shared_ptr<MemoryOfflineHistory> open(ConversationDirectory& directory, bool create = true)
    {
        return std::static_pointer_cast<MemoryOfflineHistory>(runTask(directory.history().openOfflineHistory(create)));
    }

    // The name depends on both the relay configuration and the identity. It serves twice: as the
    // item that holds the archive key in the account service, and as the name of the archive's
    // folder.
    QString keyNameOf(const ConversationSettings& account, const DeviceIdentity& identity) const
    {
        return histories.keyName(account.relayConfiguration(), identity);
    }
};

// ----- Start-up -----------------------------------------------------------------------------------

struct StartCase {
    const char* name;
    // Runs on the row's own fixture before the directory starts; it may store items or make an
    // operation of the secret store fail.
    std::function<void(ConversationDirectoryTest&)> arrange;
    // The key the identity must be built from: "A", "B", "fresh" (stored under "identity" now) or
    // "" for none.
    const char* identity;
    // When true, the loaded settings are also compared with accountSettings().
    bool configured;
    std::optional<QString> error;
    // The items of the account service afterwards.
    std::vector<QString> items;
};

// A fixture of its own for each row of the table.
struct StartUp : ConversationDirectoryTest {
    // The test base class leaves TestBody pure virtual, so it needs a body here before the fixture
    // can be created as a plain local object.
    void TestBody() override {}
};

TEST(ConversationDirectoryStartUp, FollowsTheStoredState)
{
    const QUrl link(QStringLiteral("parlume://associer?id=1&relais=https://relais.parlume.fr&code=c&cle=k"));
    // The item lists are in alphabetical order because they are compared with namesOf element by
    // element.
    const std::vector<StartCase> cases = {
        {"NothingStored", [](auto&) {}, "fresh", false, std::nullopt, {QStringLiteral("identity")}},
        {"IdentityAndConfiguration",
         [](auto& t) { t.storeConfigured(accountSettings(), t.keyA); },
         "A",
         true,
         std::nullopt,
         {QStringLiteral("configuration"), QStringLiteral("identity")}},
        {"IdentityOnly",
         [](auto& t) { t.secrets.put(service, QStringLiteral("identity"), raw(t.keyA)); },
         "A",
         false,
         std::nullopt,
         {QStringLiteral("identity")}},
        // A new key would orphan the account: nothing is made and the user is told.
        {"ConfigurationWithoutIdentity",
         [](auto& t) { t.secrets.put(service, QStringLiteral("configuration"), encodeJson(accountSettings())); },
         "",
         false,
         ConversationDirectory::missingIdentityText,
         {QStringLiteral("configuration")}},
        {"Enrolment",
         [](auto& t) {
             // A record with only an enrolment key supplies the identity by itself; no separate
             // identity item may be written beside it.
             LinkedAccount a;
             a.enrollmentKey = raw(t.keyA);
             t.storeLinked(AccountKeychain::linkedAccountItem, a);
         },
         "A",
         false,
         std::nullopt,
         {QStringLiteral("linked-account-v2")}},
        {"LinkPending",
         [link](auto& t) {
             // Both keys are present and the transferred one, B, is used, but the account does not
             // count as configured while the link is pending. The Linked row has the same transfer
             // without a link and is configured.
             LinkedAccount a;
             a.transfer = zelvo::AccountTransfer{raw(t.keyB), accountSettings()};
             a.pendingLink = link;
             a.enrollmentKey = raw(t.keyA);
             t.storeLinked(AccountKeychain::linkedAccountItem, a);
         },
         "B",
         false,
         std::nullopt,
         {QStringLiteral("linked-account-v2")}},
        {"Linked",
         [](auto& t) {
             // The linked record wins over a plain identity item: key B is used although A is
             // stored, and A stays where it is.
             LinkedAccount a;
             a.transfer = zelvo::AccountTransfer{raw(t.keyB), accountSettings()};
             t.storeLinked(AccountKeychain::linkedAccountItem, a);
             t.secrets.put(service, QStringLiteral("identity"), raw(t.keyA));
         },
         "B",
         true,
         std::nullopt,
         {QStringLiteral("identity"), QStringLiteral("linked-account-v2")}},
        {"NewerRecordWinsOverTheOlderName",
         [](auto& t) {
             // The newer record holds only an enrolment key while the older one holds a whole
             // account. The result must still be A and unconfigured, so the older name is not
             // consulted to fill in what is missing.
             LinkedAccount newer, older;
             newer.enrollmentKey = raw(t.keyA);
             older.transfer = zelvo::AccountTransfer{raw(t.keyB), accountSettings()};
             t.storeLinked(AccountKeychain::linkedAccountItem, newer);
             t.storeLinked(AccountKeychain::legacyLinkedAccountItem, older);
         },
         "A",
         false,
         std::nullopt,
         {QStringLiteral("linked-account"), QStringLiteral("linked-account-v2")}},
        {"OlderNameOnlyIsReadNotCopied",
         [](auto& t) {
             // The account is taken from the older name as it stands. The item list proves that
             // reading it writes no record under the current name.
             LinkedAccount older;
             older.transfer = zelvo::AccountTransfer{raw(t.keyB), accountSettings()};
             t.storeLinked(AccountKeychain::legacyLinkedAccountItem, older);
         },
         "B",
         true,
         std::nullopt,
         {QStringLiteral("linked-account")}},
        {"LinkedAccountWithoutKey",
         [](auto& t) { t.storeLinked(AccountKeychain::linkedAccountItem, {}); },
         "",
         false,
         messagingErrorDescription(MessagingError::Case::invalidConfiguration),
         {QStringLiteral("linked-account-v2")}},
        {"LockedStore",
         [](auto& t) { t.secrets.fail(Operation::read, SecretStatus::locked); },
         "",
         false,
         QStringLiteral("Le Trousseau ne répond pas (-25308)."),
         {}},
        {"NoSecretService",
         [](auto& t) { t.secrets.fail(Operation::read, SecretStatus::notAvailable); },
         "",
         false,
         QStringLiteral("Le Trousseau ne répond pas (-25291)."),
         {}},
        {"IdentityWriteRefused",
         [](auto& t) { t.secrets.fail(Operation::save, SecretStatus::locked); },
         "",
         false,
         QStringLiteral("Le Trousseau ne répond pas (-25308)."),
         {}},
        {"UnreadableKey",
         [](auto& t) { t.secrets.put(service, QStringLiteral("identity"), QByteArray(31, '\x01')); },
         "",
         false,
         ConversationDirectory::unreadableAccountText,
         {QStringLiteral("identity")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per row keeps one row's items and simulated failures out of the next.
        StartUp t;
        c.arrange(t);
        const auto directory = t.start();
        const std::string key = c.identity;
        if (key.empty()) {
            EXPECT_FALSE(directory->context().identity());
        } else {
            ASSERT_TRUE(directory->context().identity());
            // For "fresh" the expected key is read back from the store after the start, so the
            // check fails if the directory uses a key other than the one it saved.
            const QByteArray expected = key == "A"   ? raw(t.keyA)
                                        : key == "B" ? raw(t.keyB)
                                                     : t.secrets.item(service, QStringLiteral("identity")).value();
            EXPECT_EQ(directory->context().identity()->rawRepresentation(), expected);
        }
        EXPECT_EQ(directory->configured(), c.configured);
        if (c.configured) {
            EXPECT_EQ(directory->context().settings(), accountSettings());
        }
        EXPECT_EQ(directory->context().connectionError(), c.error);
        // Checked for failed starts too: the unreadable 31-byte key, for example, must still be
        // there and not be replaced by a new one.
        EXPECT_EQ(t.secrets.namesOf(service), c.items);
    }
}

TEST_F(ConversationDirectoryTest, OlderSinglePeerConfigurationBecomesSettings)
{
    const DeviceIdentity peer;
    // This older shape names one peer in flat fields and keeps the device identifier as text,
    // whereas the settings hold a list of contacts.
    RelayConfiguration older;
    older.address = QStringLiteral("https://relais.parlume.fr");
    older.deviceID = uuidText(device);
    older.token = token;
    older.peerID = uuidText(friendA);
    older.peerKey = peer.publicKeyText();
    older.peerName = QStringLiteral("Alice");
    // The identity is needed as well: a configuration alone ends in the missing-identity error of
    // the start-up table.
    secrets.put(service, AccountKeychain::identityItem, raw(keyA));
    secrets.put(service, AccountKeychain::configurationItem, encodeJson(older));
    const auto directory = start();
    ASSERT_TRUE(directory->context().settings());
    EXPECT_EQ(directory->context().settings()->device, device);
    EXPECT_EQ(directory->context().settings()->token, token);
    // The single peer must become exactly one contact. The assertion stops the test before the
    // index below could read past an empty list.
    ASSERT_EQ(directory->context().settings()->contacts.size(), 1u);
    EXPECT_EQ(directory->context().settings()->contacts[0].id, friendA);
}

// Without a Secret Service the failure shows, and a retry loads the account once the store answers.
TEST_F(ConversationDirectoryTest, RetryLoadsOnceTheStoreAnswers)
{
    storeConfigured(accountSettings(), keyA);
    // The account is stored but cannot be read, so the start must report an error and not take the
    // store for an empty one.
    secrets.fail(Operation::read, SecretStatus::notAvailable);
    const auto directory = start();
    EXPECT_TRUE(directory->context().connectionError());
    EXPECT_FALSE(directory->configured());
    secrets.clearFailures();
    // The retry only begins the load, so the test keeps the event loop running until loading()
    // turns false before it looks at the result.
    directory->storedAccount().retryLoad();
    ASSERT_TRUE(processEventsUntil([&] { return !directory->loading(); }));
    EXPECT_TRUE(directory->configured());
    EXPECT_EQ(directory->context().connectionError(), std::nullopt);
    EXPECT_FALSE(directory->needsOnboarding());
}

// ----- Sign-out -----------------------------------------------------------------------------------

TEST_F(ConversationDirectoryTest, SignOutLeavesOnlyTheEnrolmentRecord)
{
    storeConfigured(accountSettings(), keyA);
    // Besides the identity and the configuration, an account can leave enrolment, recovery and
    // retired-device items. The two retired-device names show that several items with that prefix
    // are removed.
    for (const QString& name : {QStringLiteral("directory-enrollment"), AccountKeychain::recoveryItem(device),
                                QStringLiteral("retired-device-X"), QStringLiteral("retired-device-Y")})
        secrets.put(service, name, QByteArray("secret"));
    const QString vault = AccountKeychain::webVaultService(device);
    secrets.put(vault, QStringLiteral("browser-1"), QByteArray("secret"));
    secrets.put(vault, QStringLiteral("browser-2"), QByteArray("secret"));
    // This vault's service name ends in another device, so the sign-out has to leave it alone.
    secrets.put(QStringLiteral("fr.parlume.web-vault.OTHER"), QStringLiteral("browser-1"), QByteArray("kept"));
    // The directory starts before the older record is added, because a start without a current
    // record would read that name as the account.
    const auto directory = start();
    // An older release's record, left over beside the current one.
    secrets.put(service, QStringLiteral("linked-account"), QByteArray("secret"));
    const auto history = open(*directory);
    ASSERT_TRUE(history);
    // Gives the archive some content, so that the check for a missing folder further down has
    // something to prove.
    history->writeNote(QStringLiteral("bonjour"));
    // The preview cache is shared by the whole process; a changed session identifier afterwards
    // shows that the sign-out reset it.
    const QUuid generation = zelvo::AttachmentPreviewCache::shared().session();

    runTask(directory->signOut().startLinkedAccount());

    // The whole service is compared, so this also covers the key of the archive opened above.
    EXPECT_EQ(secrets.namesOf(service), std::vector<QString>{QStringLiteral("linked-account-v2")});
    EXPECT_TRUE(secrets.namesOf(vault).empty());
    EXPECT_EQ(secrets.namesOf(QStringLiteral("fr.parlume.web-vault.OTHER")).size(), 1u);
    const Json record = parseJson(*secrets.item(service, QStringLiteral("linked-account-v2")));
    ASSERT_TRUE(record.is_object());
    // One field means the enrolment key alone: nothing of the old account, such as its transfer or
    // a pending link, is carried over.
    EXPECT_EQ(record.size(), 1u);
    const auto enrolment = decodeJson<LinkedAccount>(*secrets.item(service, QStringLiteral("linked-account-v2")));
    ASSERT_TRUE(enrolment.enrollmentKey);
    // The key in use and the stored one must agree, otherwise the next start would come up as a
    // different device.
    EXPECT_EQ(directory->context().identity()->rawRepresentation(), *enrolment.enrollmentKey);
    EXPECT_NE(*enrolment.enrollmentKey, raw(keyA));
    EXPECT_FALSE(directory->configured());
    EXPECT_TRUE(directory->needsOnboarding());
    EXPECT_EQ(directory->context().connectionError(), std::nullopt);
    EXPECT_TRUE(history->isInvalidated());
    EXPECT_FALSE(QFileInfo::exists(histories.folderPath(history->keyName())));
    EXPECT_NE(zelvo::AttachmentPreviewCache::shared().session(), generation);

    // The next start finds the fresh device.
    const auto next = start();
    EXPECT_EQ(next->context().identity()->rawRepresentation(), *enrolment.enrollmentKey);
    EXPECT_FALSE(next->configured());

    // A second sign-out has no account to leave.
    try {
        // The first directory is used again, now without a configured account, and must throw and
        // not enrol anew.
        runTask(directory->signOut().startLinkedAccount());
        FAIL() << "signed out twice";
    } catch (const MessagingError& e) {
        EXPECT_EQ(e.errorCase(), MessagingError::Case::invalidConfiguration);
    }
}

TEST_F(ConversationDirectoryTest, RefusedWriteChangesNothing)
{
    storeConfigured(accountSettings(), keyA);
    const auto directory = start();
    // Opened before the items are copied, so the archive key is part of the state that must
    // survive.
    const auto history = open(*directory);
    const auto before = secrets.items();
    // Only saving fails; reading and removing still work, so any early removal would show in the
    // comparison below.
    secrets.fail(Operation::save, SecretStatus::locked);
    try {
        runTask(directory->signOut().startLinkedAccount());
        FAIL() << "the sign-out went through";
    } catch (const zelvo::SecretStoreError& e) {
        EXPECT_EQ(e.description(), QStringLiteral("Le Trousseau ne répond pas (-25308)."));
    }
    // The new record has to be saved before anything of the old account is removed. If the
    // removals came first, a refused save would leave the user with neither account.
    EXPECT_EQ(secrets.items(), before);
    EXPECT_EQ(directory->context().settings(), accountSettings());
    EXPECT_EQ(directory->context().identity()->rawRepresentation(), raw(keyA));
    // The same history object is still open, not one that was closed and opened again.
    EXPECT_EQ(directory->history().offlineHistory(), history);
    EXPECT_FALSE(history->isInvalidated());
}

TEST_F(ConversationDirectoryTest, RefusedDeletionIsReportedAndRetriedAtTheNextStart)
{
    storeConfigured(accountSettings(), keyA);
    const auto directory = start();
    // Only the removal of the identity item is refused; the other removals go through.
    secrets.fail(Operation::remove, SecretStatus::locked, QStringLiteral("identity"));
    // A refused removal does not make the sign-out throw, unlike a refused save: the new record is
    // in place by then, so the leftover is reported as a connection error.
    runTask(directory->signOut().startLinkedAccount());
    EXPECT_EQ(directory->context().connectionError(), ConversationDirectory::leftoverKeysText);
    EXPECT_TRUE(secrets.item(service, QStringLiteral("identity")));
    // The removals carry on past the one that failed.
    EXPECT_FALSE(secrets.item(service, QStringLiteral("configuration")));

    // Still refused at the next start: the load works, the warning stays.
    const auto stillLocked = start();
    // The warning comes from the list of removals still to do, which is kept in the settings store
    // and so is known to a new directory too.
    EXPECT_EQ(stillLocked->context().connectionError(), ConversationDirectory::leftoverKeysText);
    EXPECT_TRUE(stillLocked->context().identity());

    secrets.clearFailures();
    const auto next = start();
    EXPECT_EQ(next->context().connectionError(), std::nullopt);
    EXPECT_EQ(secrets.namesOf(service), std::vector<QString>{QStringLiteral("linked-account-v2")});
    // Once the last leftover is gone the list itself is removed, so later starts have nothing to
    // retry.
    EXPECT_FALSE(store.contains(AccountKeychain::pendingRemovalsKey));
}

// ----- Offline history ----------------------------------------------------------------------------

TEST_F(ConversationDirectoryTest, ArchiveKeyIsMadeOnlyWhenAllowed)
{
    storeConfigured(accountSettings(), keyA);
    const auto directory = start();
    const QString keyName = keyNameOf(accountSettings(), keyA);
    // With creation not allowed and no key stored, the result is null and no key may appear as a
    // side effect.
    EXPECT_FALSE(open(*directory, false));
    EXPECT_FALSE(secrets.item(service, keyName));
    const auto history = open(*directory, true);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->keyName(), keyName);
    EXPECT_EQ(secrets.item(service, keyName)->size(), 32);
    // Now that the archive is open, creation no longer matters: the same object comes back.
    EXPECT_EQ(open(*directory, false), history);
}

TEST_F(ConversationDirectoryTest, TokenChangeErasesTheOldArchiveBeforeTheNewOneOpens)
{
    storeConfigured(accountSettings(), keyA);
    const auto directory = start();
    const auto first = open(*directory);
    first->writeNote(QStringLiteral("ancien"));

    auto changed = accountSettings();
    changed.token = otherToken;
    // Changing the settings leaves the first archive open under its old key name; the mismatch is
    // handled when a history is next asked for.
    directory->context().setSettings(changed);
    // The gate holds the erasure until it is resolved, which gives the test a moment to look at
    // the state between closing and opening.
    Completion<> erased;
    histories.invalidationGate = erased;
    // The result sits in shared memory because the coroutine fills it in later, after the call
    // below has returned.
    auto opened = std::make_shared<std::shared_ptr<zelvo::OfflineHistoryStore>>();
    // Directory and result are passed as parameters, not captured: the lambda object is gone once
    // this statement ends, while a suspended coroutine keeps only its parameters.
    [](ConversationDirectory& d, auto out) -> QCoro::Task<void> {
        *out = co_await d.history().openOfflineHistory(true);
    }(*directory, opened);
    drainEvents();
    // Still one opening, the first: the new archive waits for the erasure to end.
    EXPECT_EQ(histories.opened().size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(histories.folderPath(first->keyName())));
    erased.resolve();
    ASSERT_TRUE(processEventsUntil([&] { return *opened != nullptr; }));
    const auto second = std::static_pointer_cast<MemoryOfflineHistory>(*opened);
    EXPECT_NE(second->keyName(), first->keyName());
    EXPECT_TRUE(first->isInvalidated());
    EXPECT_FALSE(QFileInfo::exists(histories.folderPath(first->keyName())));
    // The key goes along with the folder.
    EXPECT_FALSE(secrets.item(service, first->keyName()));
    // The new archive starts empty; the note "ancien" is not carried over.
    EXPECT_EQ(second->readNote(), std::nullopt);
}

// The default relay's two addresses name one archive: switching between them keeps the history, its
// key and every record, also once every erasure of the run has finished.
TEST_F(ConversationDirectoryTest, SwitchingBetweenTheTwoAddressesOfOneRelayKeepsTheHistory)
{
    storeConfigured(accountSettings(QStringLiteral("https://relais.parlume.fr")), keyA);
    const auto directory = start();
    const auto history = open(*directory);
    history->writeNote(QStringLiteral("bonjour"));

    for (const QString& address :
         {QStringLiteral("https://relais-dev.maille.parlume.fr:8443"), QStringLiteral("https://relais.parlume.fr")}) {
        // The address is the only difference, and both addresses lead to the same archive key
        // name, so nothing may be erased.
        directory->context().setSettings(accountSettings(address));
        EXPECT_EQ(open(*directory), history);
        // The open history is kept but must take on the new address.
        EXPECT_EQ(history->account().address, address);
    }
    runTask(directory->history().restoreOfflineDirectory());
    drainEvents();
    EXPECT_FALSE(history->isInvalidated());
    EXPECT_EQ(history->readNote(), QStringLiteral("bonjour"));

    // A later start opens the same archive with the same key.
    const auto next = start();
    // Creation is not allowed here, so getting a history back proves that the archive key is still
    // stored.
    const auto reopened = open(*next, false);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->readNote(), QStringLiteral("bonjour"));
}

// Erasing with no history open skips only the archive this run already erased, not another one.
TEST_F(ConversationDirectoryTest, EraseComparesKeyNames)
{
    auto accountB = accountSettings();
    accountB.token = otherToken;
    const QString nameB = keyNameOf(accountB, keyA);
    // Plays an archive of the second account from an earlier run: its key exists, but this run
    // never opened it.
    secrets.put(service, nameB, QByteArray(32, '\x03'));
    storeConfigured(accountSettings(), keyA);
    const auto directory = start();
    const auto first = open(*directory);

    directory->context().setSettings(accountB);
    runTask(directory->history().closeOfflineHistory(false)); // erases the first account's archive
    EXPECT_TRUE(first->isInvalidated());
    // No history is open now. The archive erased a moment ago belonged to the first account, so
    // the second account's key and storage still have to go.
    runTask(directory->history().closeOfflineHistory(true));
    EXPECT_FALSE(secrets.item(service, nameB));
    // Only the second name is listed, since the first archive was erased through its open history.
    EXPECT_EQ(histories.removedStorage, std::vector<QString>{nameB});
    // The current account's archive was already erased in this run, so a repeated call removes
    // nothing and the count stays at one.
    runTask(directory->history().closeOfflineHistory(true));
    EXPECT_EQ(histories.removedStorage.size(), 1u);
}

// ----- Restoring the offline directory ------------------------------------------------------------

VerifiedGroup group(const QUuid& id, std::vector<QUuid> active, std::map<QUuid, QDateTime> temporary = {})
{
    VerifiedGroup g;
    g.details.group.id = id;
    g.details.active = std::move(active);
    g.details.temporaryMembers = std::move(temporary);
    g.accepted = true;
    return g;
}

TEST_F(ConversationDirectoryTest, RestoreShowsTheSnapshotAndKeepsOnlyIdentitiesStillNeeded)
{
    auto account = accountSettings();
    account.contacts.push_back({friendA, keyB.publicKeyText(), QStringLiteral("Alice")});
    storeConfigured(account, keyA);
    const QUuid groupID = QUuid::createUuid();
    const QUuid member = QUuid::createUuid();
    const QUuid stranger = QUuid::createUuid();
    // A reference into the test store, so the checks below compare with what is really stored
    // there.
    auto& stored = histories.folder(keyNameOf(account, keyA));
    stored.directory = zelvo::OfflineHistoryStore::Directory{QStringLiteral("moi"), {}, {group(groupID, {member})}};
    // Three of the four have a reason to stay: a contact, an active group member and the own
    // device. stranger has none and must be dropped.
    stored.identities = {{friendA, {QStringLiteral("Alice"), {}, {}, {}}},
                         {member, {QStringLiteral("Membre"), {}, {}, {}}},
                         {device, {{}, QStringLiteral("moi-même"), {}, {}}},
                         {stranger, {QStringLiteral("Inconnu"), {}, {}, {}}}};
    const auto directory = start();
    // Without a stored key an archive is not opened unless creation is allowed, so the key is
    // supplied before restoring.
    secrets.put(service, keyNameOf(account, keyA), QByteArray(32, '\x04'));

    runTask(directory->history().restoreOfflineDirectory());
    EXPECT_EQ(directory->context().offlineDirectory(), stored.directory);
    EXPECT_EQ(directory->context().groups(), stored.directory->groups);
    // Restored groups are shown but must not pass for fetched ones.
    EXPECT_FALSE(directory->context().groupsLoaded());
    EXPECT_EQ(directory->context().cachedIdentities().size(), 3u);
    EXPECT_FALSE(directory->context().cachedIdentities().contains(stranger));
    // The own pseudonym comes from the cached identity of the own device and not from the
    // snapshot, which says "moi".
    EXPECT_EQ(directory->context().ownPseudo(), QStringLiteral("moi-même"));
    EXPECT_EQ(std::static_pointer_cast<MemoryOfflineHistory>(directory->history().offlineHistory())->sweeps(), 1);

    // With a live friend status the snapshot is not shown again, but unfetched groups still are.
    const auto live = start();
    // The status is set before restoring, since its presence is what keeps the snapshot from being
    // shown.
    live->context().setFriendStatus(FriendStatus{});
    runTask(live->history().restoreOfflineDirectory());
    EXPECT_EQ(live->context().offlineDirectory(), std::nullopt);
    EXPECT_EQ(live->context().groups(), stored.directory->groups);
}

// ----- Friends, groups and cached identities ------------------------------------------------------

TEST_F(ConversationDirectoryTest, LiveStatusWinsOverTheSnapshot)
{
    storeConfigured(accountSettings(), keyA);
    const auto directory = start();
    EXPECT_EQ(directory->context().stoppedStatus(friendA), std::nullopt);
    secrets.put(service, keyNameOf(accountSettings(), keyA), QByteArray(32, '\x04'));
    histories.folder(keyNameOf(accountSettings(), keyA)).directory =
        zelvo::OfflineHistoryStore::Directory{QStringLiteral("moi"), {{friendA, true}}, {}};
    runTask(directory->history().restoreOfflineDirectory());
    // With no live status yet, the stop comes from the snapshot, flag included.
    EXPECT_EQ(directory->context().stoppedStatus(friendA), (FriendStatus::Stopped{friendA, true}));

    FriendStatus status;
    // friendB is listed twice with opposite flags; the first entry decides, so false is expected
    // below.
    status.stopped = {{friendB, false}, {friendB, true}};
    status.pseudo = QString();
    directory->context().setFriendStatus(status);
    // The live list replaces the snapshot's and is not merged with it: friendA is missing from it
    // and so no longer counts as stopped.
    EXPECT_EQ(directory->context().stoppedStatus(friendA), std::nullopt);
    EXPECT_EQ(directory->context().stoppedStatus(friendB), (FriendStatus::Stopped{friendB, false}));
    // A live status without a pseudonym and no own profile: the account still needs onboarding.
    EXPECT_EQ(directory->context().ownPseudo(), std::nullopt);
    EXPECT_TRUE(directory->needsOnboarding());
}

TEST_F(ConversationDirectoryTest, IdentitiesKeptFollowContactsGroupsAndStops)
{
    auto account = accountSettings();
    account.contacts.push_back({friendA, keyB.publicKeyText(), QStringLiteral("Alice")});
    account.contacts.push_back({friendB, keyB.publicKeyText(), QStringLiteral("Bob")});
    storeConfigured(account, keyA);
    const auto directory = start();
    const QUuid active = QUuid::createUuid(), invited = QUuid::createUuid(), temporaryMember = QUuid::createUuid();
    auto open = group(QUuid::createUuid(), {active});
    // invited is listed as a member of the group but not as active, so its identity is not kept.
    open.details.group.members.push_back({invited, {}, {}});
    auto pending = group(QUuid::createUuid(), {QUuid::createUuid()});
    pending.accepted = false;
    // The own access ends exactly at the current date, which already counts as ended, so
    // temporaryMember is not kept.
    const auto ended = group(QUuid::createUuid(), {temporaryMember}, {{device, date}});
    directory->context().setGroups({open, pending, ended}, true);
    FriendStatus status;
    status.stopped = {{friendB, true}};
    directory->context().setFriendStatus(status);
    // friendA stays as a contact, device as the account itself and active through the open group.
    // friendB is a contact too, but stopped.
    EXPECT_EQ(directory->history().identityIDsToKeep(), (std::set<QUuid>{friendA, device, active}));

    // Access that lasts, if only one second more, keeps the members who are not stopped.
    const QUuid stayer = QUuid::createUuid();
    // friendB is active in this group, yet being stopped outweighs membership; only stayer is
    // added.
    const auto lasting = group(QUuid::createUuid(), {stayer, friendB}, {{device, date.addSecs(1)}});
    directory->context().setGroups({open, pending, ended, lasting}, true);
    EXPECT_EQ(directory->history().identityIDsToKeep(), (std::set<QUuid>{friendA, device, active, stayer}));

    // A device identifier that is no UUID keeps only the contacts not stopped.
    auto unnamed = account;
    unnamed.device = QUuid();
    directory->context().setSettings(unnamed);
    EXPECT_EQ(directory->history().identityIDsToKeep(), (std::set<QUuid>{friendA}));
    directory->context().setSettings(account);

    // Two identities are applied but one is kept, because the stopped friendB is filtered out at
    // this point too.
    directory->history().applyCachedIdentities(ConversationDirectory::ProfileIdentities{{friendA, {}}, {friendB, {}}},
                                               3);
    EXPECT_EQ(directory->history().identitiesRevision(), 3);
    EXPECT_EQ(directory->context().cachedIdentities().size(), 1u);
    // Revision 2 is older than the 3 already applied, so this empty set is ignored.
    directory->history().applyCachedIdentities(ConversationDirectory::ProfileIdentities{}, 2);
    EXPECT_EQ(directory->context().cachedIdentities().size(), 1u);
    // An equal revision is accepted: the empty set now clears the cache.
    directory->history().applyCachedIdentities(ConversationDirectory::ProfileIdentities{}, 3);
    EXPECT_TRUE(directory->context().cachedIdentities().empty());
}

// Temporary memberships end on the continuous clock: the earliest is checked first, ended groups
// leave the list and their threads are revoked in the history.
TEST_F(ConversationDirectoryTest, TemporaryAccessEndsAtItsDate)
{
    storeConfigured(accountSettings(), keyA);
    const auto directory = start();
    // The history has to be open for the revocation of an ended group's thread to be seen.
    const auto history = open(*directory);
    const auto soon = group(QUuid::createUuid(), {device}, {{device, date.addSecs(3600)}});
    const auto later = group(QUuid::createUuid(), {device}, {{device, date.addDays(1)}});
    const auto endsNow = group(QUuid::createUuid(), {device}, {{device, date}});
    directory->context().setGroups({soon, later, endsNow}, true);
    directory->history().expireTemporaryAccess();
    // endsNow ends at exactly the current date and leaves at once; the other two remain in order.
    EXPECT_EQ(directory->context().groups(), (std::vector<VerifiedGroup>{soon, later}));
    drainEvents();
    EXPECT_EQ(history->revokedGroups(), std::set<QUuid>{endsNow.id()});
    // Of the deadlines 1 hour and 24 hours away, the nearer one is scheduled.
    EXPECT_EQ(clock.nextDeadline(), clock.now() + std::chrono::hours(1));

    // The date moves along with the clock: the clock wakes the check, but the date decides whether
    // soon has ended.
    date = date.addSecs(3600);
    clock.advance(std::chrono::hours(1));
    drainEvents();
    EXPECT_EQ(directory->context().groups(), std::vector<VerifiedGroup>{later});
    // later ended 24 hours after the first date; one hour has passed, so 23 remain.
    EXPECT_EQ(clock.nextDeadline(), clock.now() + std::chrono::hours(23));
    // One check is waiting, so the earlier one was replaced and did not pile up.
    EXPECT_EQ(clock.pendingSleepers(), 1u);
}

TEST_F(ConversationDirectoryTest, SnapshotIsSavedOnceStatusAndPseudonymAreKnown)
{
    storeConfigured(accountSettings(), keyA);
    const auto directory = start();
    runTask(directory->history().saveOfflineDirectory());
    // With no friend status known there is nothing to save, and no archive may be opened or
    // created for it.
    EXPECT_TRUE(histories.opened().empty());

    FriendStatus status;
    status.pseudo = QStringLiteral("moi");
    status.stopped = {{friendA, false}};
    directory->context().setFriendStatus(status);
    runTask(directory->history().saveOfflineDirectory());
    const zelvo::OfflineHistoryStore::Directory expected{QStringLiteral("moi"), {{friendA, false}}, {}};
    EXPECT_EQ(directory->context().offlineDirectory(), expected);
    EXPECT_EQ(histories.folder(keyNameOf(accountSettings(), keyA)).directory, expected);
    // The content has not changed since the first save, so this one must not write again.
    runTask(directory->history().saveOfflineDirectory());
    EXPECT_EQ(std::static_pointer_cast<MemoryOfflineHistory>(directory->history().offlineHistory())->directoryWrites(),
              1);
}

// ----- Presentation records -----------------------------------------------------------------------

TEST_F(ConversationDirectoryTest, PresentationRecordsAreReadPerAccountAndOneBadRecordCostsNothing)
{
    const QString prefix = uuidText(device) + QLatin1Char('/');
    // Keys are the account's device, a slash and then a peer or "broadcast". The third record's
    // key ends in no valid identifier and must be skipped without losing the other two.
    store.setValue(zelvo::ChatPresentations::settingsKey,
                   parseJson(QStringLiteral(R"({"%1%2": {"pinned": true, "hidden": false,
                                                       "wallpaper": "photo-20261115-09-51-01"},
                                                    "%1broadcast": {"pinned": false, "hidden": true},
                                                    "%1BAD": {"pinned": true}})")
                                 .arg(prefix, uuidText(friendA))
                                 .toUtf8()));
    const auto unconfigured = start();
    // friendA has a pinned record in the store, but without a configured account there is no
    // device to match it, so the default is returned.
    EXPECT_EQ(unconfigured->presentations().presentation(friendA), zelvo::ChatPresentation{});

    storeConfigured(accountSettings(), keyA);
    const auto directory = start();
    EXPECT_EQ(directory->presentations().chatPresentations().size(), 2u);
    const auto record = directory->presentations().presentation(friendA);
    EXPECT_TRUE(record.pinned);
    // The wallpaper name is not accepted and reads as absent, while pinned from the same record
    // survives.
    EXPECT_EQ(record.wallpaper, std::nullopt);
    // Asking without a peer gives the broadcast record, the only one of the valid two that is
    // hidden.
    EXPECT_TRUE(directory->presentations().presentation(std::nullopt).hidden);
    EXPECT_EQ(directory->presentations().presentation(friendB), zelvo::ChatPresentation{});
}

} // namespace
