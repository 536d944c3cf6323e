/*
 * Checks the conversation directory without a relay: derived account state, names, stored
 * presentations, group access, meeting notes and mutes. Each test starts a directory from stored
 * account settings, feeds it statuses, profiles, groups or a restored offline snapshot through its
 * setters, and reads the result back from the directory or from the store beneath it. Time comes
 * from two sources that the tests move by hand, a wall date and a continuous clock. Timers and
 * queued work therefore show their effect only after the clock is advanced and the events are
 * drained.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Directory/NameCollation.h"
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/TaskRunner.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace parlume;
using namespace parlume::testing;
using zelvo::AccountKeychain;
using zelvo::ChatBubbleColors;
using zelvo::ChatPresentation;
using zelvo::ConversationDirectory;
using zelvo::VerifiedGroup;
using Component = ConversationDirectory::BubbleComponent;
using OfflineDirectory = zelvo::OfflineHistoryStore::Directory;

namespace {

// These values are fixed rather than generated because some expectations contain text derived from
// them: the device id, for instance, reappears in upper case at the end of the expected mute key.
const QString token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
const QUuid device = QUuid::fromString(QStringLiteral("6B1D4C8E-2F3A-4E5B-9C7D-1A2B3C4D5E6F"));
const QUuid claire = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
const QUuid paul = QUuid::fromString(QStringLiteral("22222222-3333-4444-8555-666666666666"));
const QUuid chat = QUuid::fromString(QStringLiteral("33333333-4444-4555-8666-777777777777"));

// Holds no contacts. Tests that need some append them to their own copy and pass it to start(),
// since the account has to be stored before the directory loads it.
ConversationSettings accountSettings()
{
    ConversationSettings settings;
    settings.address = QStringLiteral("https://relais.parlume.fr");
    settings.device = device;
    settings.token = token;
    return settings;
}

// The two kinds of missing name must stay apart: std::nullopt is a profile that gives no name and
// lets the stored contact name through, while an empty string is a name and hides it.
DeviceProfile profile(std::optional<QString> displayName, std::optional<QByteArray> avatar = std::nullopt)
{
    DeviceProfile p;
    p.displayName = std::move(displayName);
    p.avatar = std::move(avatar);
    return p;
}

// A test's directory reads the date, stores and clock held here, so the directory is a local of
// the test body and ends before the fixture does.
class SocialDirectoryTest : public ::testing::Test, public DirectoryParts {
public:
    // Wall date, independent of the manual clock: advancing one leaves the other in place. A test
    // that simulates a sleep moves both, and one that moves a single source shows which of them
    // the code relies on.
    QDateTime date = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    // Used both to store the account and to derive the name of its offline history. With a
    // different key in either place, restore() would fill a folder under another name.
    const DeviceIdentity key;

    // Runs what is still queued while the fixture's members exist. The test body's locals, the
    // directory among them, are already destroyed at this point.
    void TearDown() override { drainEvents(); }

    // The account goes into the secret store first because the directory picks it up while
    // starting. Passing std::nullopt gives a directory without settings. On return loading has
    // ended, so tests can use the state at once.
    std::unique_ptr<ConversationDirectory> start(std::optional<ConversationSettings> account = accountSettings())
    {
        storeAccount(secrets, key, account);
        // The lambda captures the fixture, not the value, so a later assignment to date is seen by
        // a directory that is already running.
        auto directory = startDirectory(environment([this] { return date; }));
        EXPECT_FALSE(directory->loading());
        return directory;
    }

    // Seeds the account's offline history with a snapshot and identities, and restores them.
    void restore(ConversationDirectory& directory, std::optional<OfflineDirectory> snapshot,
                 ConversationDirectory::ProfileIdentities identities = {})
    {
        // Requires a configured account: the optional settings are dereferenced unchecked, so
        // callers must not use this after start(std::nullopt).
        const auto account = *directory.context().settings();
        const QString name = histories.keyName(account.relayConfiguration(), key);
        // The key and the history folder share one name, and both must be in place before the
        // restore runs. A snapshot of std::nullopt with identities restores the cached identities
        // alone.
        secrets.put(AccountKeychain::service, name, QByteArray(32, '\x04'));
        histories.folder(name).directory = std::move(snapshot);
        histories.folder(name).identities = std::move(identities);
        runTask(directory.history().restoreOfflineDirectory());
    }

    // Reads the store and not the directory, so comparisons cover what was really written. Gives a
    // default Json when nothing has been stored.
    Json storedPresentations() const { return store.value(QStringLiteral("chat-presentations"), Json()); }
};

// ----- Derived state ------------------------------------------------------------------------------

struct DerivedCase {
    const char* name;
    bool configured;
    // Three states in one field: outer absent, no status set; outer present with inner absent, a
    // status without a pseudonym; both present, a pseudonym that may still be empty.
    std::optional<std::optional<QString>> statusPseudo;  // outer absent: no friend status
    std::optional<std::optional<QString>> profilePseudo; // outer absent: no own profile
    std::optional<QString> cachedPseudo;
    std::optional<QString> snapshotPseudo;
    bool needsOnboarding;
    std::optional<QString> ownPseudo;
};

TEST_F(SocialDirectoryTest, OnboardingAndOwnPseudonymFollowTheLoadedState)
{
    // An empty string, not an absent one: wrapped in an optional it still counts as present, which
    // is what the "empty" rows rely on.
    const QString none;
    // Read together, the rows give the order of sources. A non-empty live pseudonym wins, then the
    // own profile's, even when empty. Cached identity and snapshot count only while no live status
    // is set, in that order: with "comete" cached and "etoile" in the snapshot the result is
    // "comete", but a live status with an empty pseudonym hides both and asks for onboarding.
    const std::vector<DerivedCase> cases = {
        {"no settings", false, std::nullopt, std::nullopt, {}, {}, true, std::nullopt},
        {"nothing loaded yet", true, std::nullopt, std::nullopt, {}, {}, false, std::nullopt},
        {"live pseudonym",
         true,
         std::optional(std::optional<QString>(QStringLiteral("lune"))),
         std::nullopt,
         {},
         QStringLiteral("etoile"),
         false,
         QStringLiteral("lune")},
        {"empty live pseudonym, profile's",
         true,
         std::optional(std::optional<QString>(none)),
         std::optional(std::optional<QString>(QStringLiteral("soleil"))),
         {},
         {},
         false,
         QStringLiteral("soleil")},
        {"empty profile pseudonym counts",
         true,
         std::optional(std::optional<QString>(none)),
         std::optional(std::optional<QString>(none)),
         {},
         {},
         false,
         none},
        {"live status without pseudonym hides the snapshot's", true, std::optional(std::optional<QString>(none)),
         std::nullopt, QStringLiteral("comete"), QStringLiteral("etoile"), true, std::nullopt},
        {"cached own identity before the snapshot", true, std::nullopt, std::nullopt, QStringLiteral("comete"),
         QStringLiteral("etoile"), false, QStringLiteral("comete")},
        {"snapshot alone",
         true,
         std::nullopt,
         std::nullopt,
         {},
         QStringLiteral("etoile"),
         false,
         QStringLiteral("etoile")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto directory = start(c.configured ? std::optional(accountSettings()) : std::nullopt);
        // The restore is limited to configured cases because it needs the account's settings to
        // find the history.
        if (c.configured && (c.snapshotPseudo || c.cachedPseudo)) {
            ConversationDirectory::ProfileIdentities identities;
            // Filed under the account's own device id, which is what makes this cached identity
            // the source of the own pseudonym.
            if (c.cachedPseudo) identities[device] = {{}, c.cachedPseudo, {}, {}};
            std::optional<OfflineDirectory> snapshot;
            if (c.snapshotPseudo) snapshot = OfflineDirectory{*c.snapshotPseudo, {}, {}};
            restore(*directory, snapshot, identities);
        }
        // Dereferencing only the outer optional passes the inner one on as it is, so an absent
        // pseudonym would stay distinct from an empty one.
        if (c.statusPseudo) {
            FriendStatus status;
            status.pseudo = *c.statusPseudo;
            directory->context().setFriendStatus(status);
        }
        if (c.profilePseudo) {
            DeviceProfile own;
            own.pseudo = *c.profilePseudo;
            directory->context().setOwnProfile(own);
        }
        EXPECT_EQ(directory->needsOnboarding(), c.needsOnboarding);
        EXPECT_EQ(directory->context().ownPseudo(), c.ownPseudo);
    }
}

// ----- Presentation records -----------------------------------------------------------------------

TEST_F(SocialDirectoryTest, PresentationsAreStoredPerDeviceUnderTheGoldenDocument)
{
    // A record of the same chat under another device's prefix. It has to survive the writes below,
    // which shows that records are separated by device and that saving keeps the foreign ones.
    const QString other = QStringLiteral("0F0F0F0F-0000-4000-8000-000000000000/") + uuidText(chat);
    store.setValue(QStringLiteral("chat-presentations"),
                   Json{{other.toStdString(), {{"pinned", true}, {"hidden", false}}}});
    const auto directory = start();
    directory->presentations().markCreated(chat);
    directory->presentations().setCustomTitle(QStringLiteral("Famille"), chat);
    directory->presentations().recordCall(QUuid::fromString(QStringLiteral("44444444-5555-4666-8777-888888888888")),
                                          chat);
    // std::nullopt addresses the conversation that has no id. It gets a record of its own, marked
    // unread here and coloured by the next call.
    directory->presentations().markUnread(std::nullopt);
    directory->presentations().setBubbleColor(0x336699, Component::text, std::nullopt);

    // A second report of the same call, later, changes nothing; another call moves the time.
    const Json before = storedPresentations();
    // Without this minute's shift a call time written again would equal the old one, and the
    // comparison below could not tell a repeated write from none.
    date = date.addSecs(60);
    directory->presentations().recordCall(QUuid::fromString(QStringLiteral("44444444-5555-4666-8777-888888888888")),
                                          chat);
    EXPECT_EQ(storedPresentations(), before);
    int changes = 0;
    // Connected only after the writes above, so the counter covers the reveal alone.
    QObject::connect(directory.get(), &ConversationDirectory::chatPresentationsChanged, [&] { ++changes; });
    directory->presentations().revealConversation(chat); // neither hidden nor marked: no write
    EXPECT_EQ(changes, 0);

    QFile golden(QStringLiteral(ZELVO_TESTDATA_DIR "/Directory/chat-presentations.json"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // Both sides are compared as parsed values, so the layout of the file does not matter. The
    // match depends on the fixed ids and the fixed starting date: changing either changes the
    // document.
    EXPECT_EQ(storedPresentations(), parseJson(golden.readAll()));
    EXPECT_EQ(directory->presentations().presentation(std::nullopt).manuallyUnread, true);

    // Without settings nothing changes and the default record is read.
    runTask(directory->signOut().startLinkedAccount());
    directory->presentations().togglePinned(chat);
    EXPECT_EQ(directory->presentations().presentation(chat), ChatPresentation{});
    // Three records remain: the other device's, this device's for the chat, and this device's for
    // the conversation without id. The toggle made without settings added none.
    EXPECT_EQ(zelvo::ChatPresentations::decode(storedPresentations()).records.size(), 3u);
}

// ----- Names, avatars and contact lists -----------------------------------------------------------

TEST_F(SocialDirectoryTest, NamesAndAvatarsFollowTheirSourcesInOrder)
{
    auto account = accountSettings();
    const QUuid blocked = QUuid::createUuid(), titled = QUuid::createUuid(), member = QUuid::createUuid(),
                groupID = QUuid::createUuid(), nowhere = QUuid::createUuid(), cachedOnly = QUuid::createUuid(),
                noName = QUuid::createUuid();
    // Every contact has a stored name here, so each row below that shows something else proves
    // that a stronger source replaced it.
    account.contacts = {{claire, key.publicKeyText(), QStringLiteral("Claire (carnet)")},
                        {paul, key.publicKeyText(), QStringLiteral("Paul")},
                        {blocked, key.publicKeyText(), QStringLiteral("Bloqué")},
                        {titled, key.publicKeyText(), QStringLiteral("Titré")},
                        {cachedOnly, key.publicKeyText(), QStringLiteral("Carnet")},
                        {noName, key.publicKeyText(), QStringLiteral("Sans nom")}};
    const auto directory = start(account);
    // Claire is cached and also gets a live profile further down, so her row shows the profile
    // winning. The contact "Carnet" has only the cache besides its stored name and shows "Caché".
    restore(*directory, std::nullopt,
            {{claire, {QStringLiteral("Claire (cache)"), {}, QByteArray("cache"), {}}},
             {cachedOnly, {QStringLiteral("Caché"), {}, QByteArray("photo-cache"), {}}},
             {device, {QStringLiteral("Moi (cache)"), QStringLiteral("moi"), QByteArray("moi-cache"), {}}}});
    FriendStatus status;
    status.pseudo = QStringLiteral("moi");
    status.stopped = {{blocked, true}};
    directory->context().setFriendStatus(status);
    // The untidy spacing is deliberate: participantName returns it unchanged, while authorName
    // trims it and joins the inner run of blanks and line break into one space, giving "Claire
    // Dupont".
    directory->profiles().setContactProfile(claire,
                                            profile(QStringLiteral("  Claire \n Dupont "), QByteArray("claire")));
    directory->profiles().setContactProfile(paul, profile(QStringLiteral("")));
    directory->profiles().setContactProfile(noName, profile(std::nullopt));
    directory->profiles().setContactProfile(blocked, profile(QStringLiteral("Bloqué (profil)"), QByteArray("b")));
    directory->profiles().setGroupProfiles({{groupID, profile(QStringLiteral("Les amis"), QByteArray("groupe"))}});
    // The member is in no contact list and has no profile, so its name can come only from this
    // group's member list.
    VerifiedGroup group;
    group.details.group.id = groupID;
    group.details.group.members = {{member, QStringLiteral("Membre"), {}}};
    group.accepted = true;
    directory->context().setGroups({group}, true);
    // Custom titles affect participantName but not authorName. The empty title is shown as empty
    // while the author stays "Titré"; the stopped contact shows "Ancien ami" while its author name
    // still comes from the profile.
    directory->presentations().setCustomTitle(QString(), titled);
    directory->presentations().setCustomTitle(QStringLiteral("Ancien ami"), blocked);

    // The participant name is optional because an id known nowhere has none. The author name is a
    // plain string, since "Auteur inconnu" stands in for a missing or empty name.
    struct Row {
        const char* name;
        QUuid id;
        std::optional<QString> participant;
        QString author;
        std::optional<QByteArray> avatar;
    };
    const std::vector<Row> rows = {
        {"profile name", claire, QStringLiteral("  Claire \n Dupont "), QStringLiteral("Claire Dupont"),
         QByteArray("claire")},
        {"empty profile name: the profile name, never the cache", paul, QString(), QStringLiteral("Auteur inconnu"),
         std::nullopt},
        {"profile without name: the stored name", noName, QStringLiteral("Sans nom"), QStringLiteral("Sans nom"),
         std::nullopt},
        {"stopped peer keeps its title", blocked, QStringLiteral("Ancien ami"), QStringLiteral("Bloqué (profil)"),
         std::nullopt},
        {"empty custom title shown empty", titled, QString(), QStringLiteral("Titré"), std::nullopt},
        {"cached identity", cachedOnly, QStringLiteral("Caché"), QStringLiteral("Caché"), QByteArray("photo-cache")},
        {"group profile", groupID, QStringLiteral("Les amis"), QStringLiteral("Les amis"), QByteArray("groupe")},
        {"group member", member, QStringLiteral("Membre"), QStringLiteral("Membre"), std::nullopt},
        {"known nowhere", nowhere, std::nullopt, QStringLiteral("Auteur inconnu"), std::nullopt},
        {"own device", device, QStringLiteral("Moi (cache)"), QStringLiteral("Moi (cache)"), QByteArray("moi-cache")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(directory->names().participantName(row.id), row.participant);
        EXPECT_EQ(directory->names().authorName(row.id), row.author);
        EXPECT_EQ(directory->names().avatar(row.id), row.avatar);
    }

    // The own name: the profile's once loaded; a blank one falls back to the pseudonym.
    DeviceProfile own;
    // Once the own profile is set, the cached identity no longer answers. Its name "Moi (cache)"
    // gives way to the pseudonym because the profile's name is only blanks, and its picture gives
    // way to none because the profile has no avatar.
    own.displayName = QStringLiteral("   ");
    directory->context().setOwnProfile(own);
    EXPECT_EQ(directory->names().authorName(device), QStringLiteral("moi"));
    EXPECT_EQ(directory->names().ownAvatar(), std::nullopt);
}

TEST_F(SocialDirectoryTest, ContactsAndNamesSortTheFrenchWay)
{
    // Plain code-point order would put "Étoile" and "été" after "Zèbre" and "Groupe 10" before
    // "groupe 9". The expected order ignores case and accents between different words and compares
    // digit runs as numbers.
    const std::vector<QString> expected = {
        QStringLiteral("Eau"),      QStringLiteral("été"),       QStringLiteral("Étoile"), QStringLiteral("Forêt"),
        QStringLiteral("groupe 9"), QStringLiteral("Groupe 10"), QStringLiteral("Zèbre")};
    const std::vector<QString> shuffled = {expected[6], expected[5], expected[1], expected[3],
                                           expected[0], expected[4], expected[2]};
    std::vector<QString> sorted;
    // order() returns positions in its input, not sorted names. For this list they are 4, 2, 6, 3,
    // 5, 1, 0: "Eau" stands at index 4 and "Zèbre" at index 0.
    for (const auto position : zelvo::NameCollation::order(shuffled))
        sorted.push_back(shuffled[position]);
    EXPECT_EQ(sorted, expected);

    // Contacts: the stopped one leaves, a custom title is the sort name, equal names keep their order.
    auto account = accountSettings();
    std::vector<QUuid> ids;
    // The position in this list is the index used below for ids and contacts: 0 is "Zoé", 1
    // "contact 10", 2 "Anne", 3 "Contact 9", 4 "anne" and 5 "Bloqué". Inserting a name shifts them
    // all.
    for (const QString& name : {QStringLiteral("Zoé"), QStringLiteral("contact 10"), QStringLiteral("Anne"),
                                QStringLiteral("Contact 9"), QStringLiteral("anne"), QStringLiteral("Bloqué")}) {
        ids.push_back(QUuid::createUuid());
        account.contacts.push_back({ids.back(), key.publicKeyText(), name});
    }
    const auto directory = start(account);
    FriendStatus status;
    status.stopped = {{ids[5], true}};
    directory->context().setFriendStatus(status);
    // Under its stored name "Zoé" this contact would come last. With the title it sorts between
    // "anne" and "Contact 9".
    directory->presentations().setCustomTitle(QStringLiteral("Bruno"), ids[0]);
    std::vector<QString> names;
    for (const auto& contact : directory->names().activeContacts())
        names.push_back(*directory->names().participantName(contact.id));
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Anne"), QStringLiteral("anne"), QStringLiteral("Bruno"),
                                           QStringLiteral("Contact 9"), QStringLiteral("contact 10")}));
    EXPECT_TRUE(directory->names().contactPrecedes(account.contacts[3], account.contacts[1]));
    // The comparison is strict: "Anne" and "anne" count as equal, so the first does not precede
    // the second, and their sequence in the result comes from the stored order.
    EXPECT_FALSE(directory->names().contactPrecedes(account.contacts[2], account.contacts[4]));
}

// ----- Temporary group access ------------------------------------------------------------------

TEST_F(SocialDirectoryTest, TemporaryMembershipsEndInOrderAlsoAcrossASleep)
{
    const auto directory = start();
    // Builds an accepted group in which this account's own device is a temporary member, ending
    // the given number of seconds after the current date.
    const auto temporary = [&](qint64 seconds) {
        VerifiedGroup group;
        group.details.group.id = QUuid::createUuid();
        group.details.temporaryMembers = {{device, date.addSecs(seconds)}};
        group.accepted = true;
        return group;
    };
    const auto hour = temporary(3600), day = temporary(86400);
    // The later end is listed first on purpose: a check scheduled for the first group instead of
    // the earliest end would be due after 24 hours, not one.
    directory->context().setGroups({day, hour}, true);
    directory->history().expireTemporaryAccess();
    EXPECT_EQ(clock.nextDeadline(), clock.now() + std::chrono::hours(1));

    // The computer sleeps two days: the continuous clock counts the sleep and the check fires on
    // wake, dropping both at once with nothing left to wait for.
    date = date.addDays(2);
    clock.advance(std::chrono::hours(48));
    drainEvents();
    EXPECT_TRUE(directory->context().groups().empty());
    EXPECT_EQ(clock.pendingSleepers(), 0u);
}

// The relay names a membership's end in Unix seconds: any of them schedules a check that neither
// overflows the clock nor fires at once for a date far ahead.
TEST_F(SocialDirectoryTest, MembershipEndsFromTheRelaySaturateIntoTheCheck)
{
    const auto directory = start();
    // Deadlines are computed from clock.now() once, when the table is built. They stay valid
    // because the loop never advances the clock.
    const struct {
        const char* name;
        std::int64_t seconds;
        bool ended;
        std::optional<ManualClock::Instant> check; // none: nothing scheduled
    } cases[] = {
        {"largest the codec reads", std::numeric_limits<std::int64_t>::max() / 1000, false,
         ManualClock::Instant::max()},
        {"beyond year 9999", dateFromUnixSeconds(0).addYears(12000).toSecsSinceEpoch(), false,
         ManualClock::Instant::max()},
        {"one day ahead", date.toSecsSinceEpoch() + 86400, false, clock.now() + std::chrono::hours(24)},
        {"negative", -1, true, std::nullopt},
        {"most negative the codec reads", -(std::numeric_limits<std::int64_t>::max() / 1000), true, std::nullopt},
    };
    for (const auto& c : cases) {
        const QDateTime end = dateFromUnixSeconds(c.seconds);
        ASSERT_TRUE(end.isValid()) << c.name;
        VerifiedGroup group;
        group.details.group.id = QUuid::createUuid();
        group.details.temporaryMembers = {{device, end}};
        group.accepted = true;
        // Replaces the previous row's group, so each row is judged alone. The check must be
        // replaced as well: "negative" expects no deadline although the row before it left one a
        // day ahead.
        directory->context().setGroups({group}, true);
        directory->history().expireTemporaryAccess();
        // Lets the old check finish ending and the new one reach the clock before its next
        // deadline is read.
        drainEvents();
        EXPECT_EQ(directory->context().groups().empty(), c.ended) << c.name;
        EXPECT_EQ(clock.nextDeadline(), c.check) << c.name;
    }
}

// ----- Private meeting notes -----------------------------------------------------------------------

TEST_F(SocialDirectoryTest, MeetingNotesLeaveAtTheirOwnTimeAndWithTheAccount)
{
    const auto directory = start();
    // Both notes go into the same chat with different lifetimes, so the expiry of one must leave
    // the other in the list.
    directory->meetingNotes().addPrivateMeetingNote(QStringLiteral("# Réunion"), chat, MessageLifetime::oneHour);
    directory->meetingNotes().addPrivateMeetingNote(QStringLiteral("# Suite"), chat, MessageLifetime::oneDay);
    ASSERT_EQ(directory->meetingNotes().privateMeetingNotes().at(chat).size(), 2u);
    EXPECT_EQ(directory->meetingNotes().privateMeetingNotes().at(chat)[0].expiresAt, date.addSecs(3600));

    // Measured on the continuous clock: a sleep through the hour still ends the first note.
    clock.advance(std::chrono::hours(1));
    drainEvents();
    ASSERT_EQ(directory->meetingNotes().privateMeetingNotes().at(chat).size(), 1u);
    EXPECT_EQ(directory->meetingNotes().privateMeetingNotes().at(chat)[0].text, QStringLiteral("# Suite"));
    // 1 + 23 hours complete the second note's day. With its last note gone the chat's entry itself
    // disappears, so callers meet a missing key and not an empty list.
    clock.advance(std::chrono::hours(23));
    drainEvents();
    EXPECT_FALSE(directory->meetingNotes().privateMeetingNotes().contains(chat));

    // Dropping the account's offline state takes every note and stops their expiry.
    directory->meetingNotes().addPrivateMeetingNote(QStringLiteral("# Bilan"), claire, MessageLifetime::oneWeek);
    runTask(directory->history().closeOfflineHistory(false));
    drainEvents();
    EXPECT_TRUE(directory->meetingNotes().privateMeetingNotes().empty());
    // The week-long note had a timer pending. None may remain, or it would fire later for an
    // account whose notes are already gone.
    EXPECT_EQ(clock.pendingSleepers(), 0u);
}

// ----- Mutes --------------------------------------------------------------------------------------

TEST_F(SocialDirectoryTest, MutedUntilReadsTheLoadedAccountsMap)
{
    const auto directory = start();
    const std::int64_t t = date.toSecsSinceEpoch();
    const auto configuration = accountSettings().relayConfiguration();
    // This local name hides the fixture's identity key for the rest of the test. The stored map is
    // tied to both relay and device, so another account on the same relay reads a different entry.
    const QString key = zelvo::ConversationMutes::conversationMutesKey(configuration);
    EXPECT_EQ(key, QStringLiteral("conversation-mutes.v1.") + relayAddressAlias(configuration.address) +
                       QStringLiteral(".6B1D4C8E-2F3A-4E5B-9C7D-1A2B3C4D5E6F"));
    const QString chatKey = uuidText(chat);
    // Three kinds of value: an end one second ahead, 0 for a mute without end, and an end equal to
    // the current second, which already counts as over.
    store.setValue(key, Json{{chatKey.toStdString(), t + 1}, {"broadcast", 0}, {uuidText(claire).toStdString(), t}});

    // Until a loop has loaded this account's map, nothing is muted.
    EXPECT_EQ(directory->mutes().mutedUntil(chat, date), std::nullopt);
    // Cancelled before the loop starts: watchMutes still loads the stored map and sets the scope,
    // then returns instead of waiting, so runTask can finish without a relay.
    CancellationSource cancelled;
    cancelled.cancel();
    runTask(directory->mutes().watchMutes(configuration, cancelled.token()));
    EXPECT_EQ(directory->mutes().muteScope(), key);

    EXPECT_EQ(directory->mutes().mutedUntil(chat, date), t + 1);
    // The end is exclusive and judged to the fraction: at t + 0.999 s the mute until t + 1 still
    // holds, and at exactly t + 1 it is over.
    EXPECT_EQ(directory->mutes().mutedUntil(chat, date.addMSecs(999)), t + 1);
    EXPECT_EQ(directory->mutes().mutedUntil(chat, date.addSecs(1)), std::nullopt);
    EXPECT_EQ(directory->mutes().mutedUntil(claire, date), std::nullopt);
    // std::nullopt reads the "broadcast" entry. Its 0 is returned as a value meaning muted without
    // end, so callers must tell it from std::nullopt, which means not muted.
    EXPECT_EQ(directory->mutes().mutedUntil(std::nullopt, date.addYears(50)), 0);
    EXPECT_EQ(directory->mutes().mutedUntil(paul, date), std::nullopt);

    // Storing an equal map publishes nothing.
    int changes = 0;
    QObject::connect(directory.get(), &ConversationDirectory::conversationMutesChanged, [&] { ++changes; });
    directory->mutes().storeMutes(directory->mutes().conversationMutes(), key);
    EXPECT_EQ(changes, 0);

    // A damaged entry reads as no mutes; without an account nothing is muted.
    store.setValue(key, QStringLiteral("pas une carte"));
    // The pass without a configuration comes between two loads of the same account, so the damaged
    // entry is met on a change of account and not while its map is still held.
    runTask(directory->mutes().watchMutes(std::nullopt));
    runTask(directory->mutes().watchMutes(configuration, cancelled.token()));
    EXPECT_TRUE(directory->mutes().conversationMutes().empty());
    runTask(directory->signOut().startLinkedAccount());
    EXPECT_EQ(directory->mutes().mutedUntil(std::nullopt, date), std::nullopt);
}

} // namespace
