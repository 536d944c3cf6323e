/*
 * Runs the offline history against real sealed record files, with a clock that the tests move. A
 * test typically stores or changes a thread and then looks at the effect from outside: it reads
 * the record itself, checks whether the file was replaced, inspects the history's in-memory state,
 * or opens a second history on the same folder as a restart would. The fixture supplies the
 * history, its key and folder, and the helpers that wait for asynchronous calls. A thread held in
 * memory can hide what is on disk, so tests of a restart reopen the history before they restore.
 */
#include "OfflineHistoryFixture.h"

#include "ParlumeCore/Messages/MessageReactions.h"
#include "ZelvoChat/Stickers/InlineSticker.h"

#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

using namespace zelvo;
using namespace zelvo::testing;

namespace {

// A file that cannot be opened gives an empty array. Trimming drops a line end after the JSON,
// which the record does not have; the bytes in between stay as they are.
QByteArray goldenBytes(const char* name)
{
    QFile file(QStringLiteral(ZELVO_SOURCE_DIR "/tests/data/OfflineHistory/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().trimmed();
}

// The JSON inside a sealed record, in the compact form the archive writes.
QByteArray recordText(const QString& folder, const QByteArray& key, const QString& name)
{
    // A separate archive object reads the file, so the history's memory plays no part in the
    // result. It is empty when the archive returns no value.
    const auto json = OfflineArchive(folder, key).read<Json>(name);
    return json ? dumpJson(*json) : QByteArray();
}

// Tells whether a record was replaced: a write that puts a new file in place changes the number, a
// skipped write leaves it. 0 stands for a file that cannot be examined.
ino_t inode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

ConversationMessage message(const QUuid& id, std::int64_t sequence, const QString& text, const QUuid& author = peer)
{
    return row(id, sequence, std::nullopt, text, author).message;
}

} // namespace

// ----- Key names and creation -----------------------------------------------------------------

TEST(OfflineHistoryKeyName, FollowsTheAccountAndTheDeviceKey)
{
    const DeviceIdentity identity;
    const RelayConfiguration account = defaultAccount();
    const QString name = OfflineHistory::keyName(account, identity);
    // The prefix has 19 characters and 64 follow it: 19 + 64 = 83.
    EXPECT_EQ(name.size(), 83);
    EXPECT_TRUE(name.startsWith(QStringLiteral("offline-history-v1-")));
    EXPECT_TRUE(OfflineHistory::isKeyName(name));

    // An entry of this test's table; inside the test it hides the history row of the same name.
    struct Row {
        const char* what;
        std::function<void(RelayConfiguration&)> change;
        bool sameName;
    };
    const std::vector<Row> rows = {
        {"nothing", [](RelayConfiguration&) {}, true},
        {"the default relay's other address",
         [](RelayConfiguration& a) { a.address = QStringLiteral("https://relais-dev.maille.parlume.fr:8443"); }, true},
        {"the device id in lower case", [](RelayConfiguration& a) { a.deviceID = a.deviceID.toLower(); }, true},
        {"the peer fields", [](RelayConfiguration& a) { a.peerName = QStringLiteral("Odile"); }, true},
        {"another token",
         [](RelayConfiguration& a) { a.token = QStringLiteral("ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrq-_98765"); }, false},
        {"another relay", [](RelayConfiguration& a) { a.address = QStringLiteral("https://autre.example.org"); },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RelayConfiguration changed = account;
        row.change(changed);
        // An equal name means that the changed account still finds the same stored history.
        // Another token or relay leads to a different one.
        EXPECT_EQ(OfflineHistory::keyName(changed, identity) == name, row.sameName);
    }
    // A new identity has its own device key, so the account alone does not settle the name.
    EXPECT_NE(OfflineHistory::keyName(account, DeviceIdentity()), name);
}

TEST_F(OfflineHistoryFixture, CreationChecksTheKeyAndTouchesNoDisk)
{
    // One byte too short and one too long: the key has to be exactly 32 bytes.
    for (const int length : {31, 33}) {
        EXPECT_THROW(OfflineHistory::create(account, keyName, QByteArray(length, 'k'), folder()),
                     OfflineArchive::FileError);
    }
    EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/OfflineHistory")));
    EXPECT_EQ(history->folder(), folder());
    // No call so far has made the folder, and listing a folder that does not exist gives an empty
    // list, not an error.
    EXPECT_TRUE(run(history->storedThreadIDs()).empty());
}

TEST_F(OfflineHistoryFixture, AnotherAddressOfTheSameRelayKeepsTheHistory)
{
    RelayConfiguration other = account;
    other.address = QStringLiteral("https://relais-dev.maille.parlume.fr:8443");
    ASSERT_TRUE(store(uuid(1), {row(uuid(10), 1)}));
    // Both addresses give the same key name, so the history takes over the new account and keeps
    // its records. The changed token below gives another name and is refused, which must leave the
    // account adopted here in place.
    EXPECT_TRUE(history->adoptAccount(other, identity));
    EXPECT_EQ(history->account(), other);
    EXPECT_EQ(history->keyName(), keyName);
    EXPECT_TRUE(run(history->restoreThread(uuid(1), 0))->thread);

    RelayConfiguration rotated = other;
    rotated.token = QStringLiteral("ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrq-_98765");
    EXPECT_FALSE(history->adoptAccount(rotated, identity));
    EXPECT_EQ(history->account(), other);
}

// ----- Records on disk ------------------------------------------------------------------------

TEST_F(OfflineHistoryFixture, GoldenRecordsAreWrittenByteForByteAndReadBack)
{
    // The fractions, 0.25 here and 0.5 below, are exact in a double, so writing and reading them
    // loses nothing.
    const QDateTime expires(QDate(2027, 1, 1), QTime(0, 0, 0, 250), Qt::UTC);
    const QDateTime accessUntil(QDate(2026, 12, 31), QTime(23, 59, 59, 500), Qt::UTC);

    Row greeting = row(uuid(1), 21, std::nullopt, QStringLiteral("Salut 👋"));
    Row answer = row(uuid(2), 22, expires, QStringLiteral("Réponse"), self, 1767225601);
    answer.message.replyTo = uuid(1);
    answer.message.content.replyExcerpt = QStringLiteral("Salut");
    // The counterpart of the other two rows: no send time, but the two values that belong to the
    // row and not to the message.
    Row groupLike = row(uuid(3), 23, std::nullopt, QStringLiteral("Tu viens ?"), peer, std::nullopt);
    groupLike.sender = QStringLiteral("Odile");
    groupLike.mentionsYou = true;

    MessageDecorations decorations;
    decorations.editHistory[peer] = {QStringLiteral("Salut !")};
    const MessageReactions::Selection laugh{
        {QStringLiteral("😂")}, QStringLiteral("😂"), std::vector<MessageReactions::Time>{1767225700}, std::nullopt};
    MessageExtra reaction;
    reaction.kind = MessageExtra::Kind::reaction;
    reaction.packet.sender = self;
    // The reaction is applied as an extra instead of being set directly, so the golden record
    // holds the state that MessageDecorations builds itself.
    decorations.apply(reaction, laugh.encodedText());
    MessageDecorations placed;
    placed.stickerPositions[self] = StickerPosition{840, 250, 128, 200, 30};

    Thread golden;
    golden.rows = {{uuid(1), greeting}, {uuid(2), answer}, {uuid(3), groupLike}};
    golden.sequence = 23;
    golden.changed = 40;
    golden.extraCursor = 17;
    golden.decorations = {{uuid(1), decorations}, {uuid(2), placed}};
    // The rows have sequences 21 to 23, all above the cut-off, so none is lost when the same
    // thread is stored below.
    golden.cutoff = 20;
    golden.accessUntil = accessUntil;
    golden.versions = {{uuid(1), 12}, {uuid(9), Thread::deletionMark}};

    const QByteArray threadJson = goldenBytes("thread.json");
    // Stops the test if the golden file could not be read, instead of comparing against an empty
    // array.
    ASSERT_FALSE(threadJson.isEmpty());
    // Stricter than a round trip: after a renamed key or another number format the encoder could
    // still read its own output, but records already on disk would no longer match.
    EXPECT_EQ(encodeThread(golden), threadJson);
    EXPECT_EQ(decodeJson<Thread>(threadJson), golden);
    // The deletion mark has to be written as an integer. A double cannot hold it and would round
    // it up to 9223372036854775808.
    EXPECT_TRUE(threadJson.contains(",9223372036854775807]"));

    // The same thread reached through the history's own operations.
    const Checkpoint checkpoint{23, 40, 17, {{uuid(1), decorations}, {uuid(2), placed}, {uuid(8), placed}}};
    // The checkpoint also has decorations for message 8, which has no row; they must be dropped
    // for the result to equal the golden thread. The change to message 1 brings the same greeting
    // again, so its version 12 is all that it adds.
    ASSERT_TRUE(store(uuid(100), {greeting, answer, groupLike},
                      {{uuid(9), Thread::deletionMark, std::nullopt, std::nullopt, true},
                       {uuid(1), 12, greeting, std::nullopt, false}},
                      {20, accessUntil, checkpoint}));
    EXPECT_EQ(recordText(folder(), key, uuidText(uuid(100))), threadJson);
    // A newly opened history has no thread in memory, so this result comes from the file.
    const auto restored = run(open()->restoreThread(uuid(100), 0));
    ASSERT_TRUE(restored && restored->thread);
    EXPECT_EQ(*restored->thread, golden);
    EXPECT_EQ(restored->orderedMessages,
              (std::vector<ConversationMessage>{greeting.message, answer.message, groupLike.message}));

    // Identities: written only with the fields an update sets.
    DeviceProfile alice, bruno, chloe;
    alice.displayName = QStringLiteral("Alice");
    alice.pseudo = QStringLiteral("alice");
    bruno.pseudo = QStringLiteral("bruno");
    chloe.displayName = QStringLiteral("Chloé");
    // The second argument lists the people to keep. All three have to be in it, since a profile
    // for somebody outside the list is ignored.
    ASSERT_TRUE(run(history->updateProfileIdentities({{uuid(11), alice}, {uuid(12), bruno}, {uuid(13), chloe}},
                                                     {uuid(11), uuid(12), uuid(13)})));
    const QByteArray identitiesJson = goldenBytes("profile-identities.json");
    EXPECT_EQ(recordText(folder(), key, OfflineHistory::identitiesRecord()), identitiesJson);
    EXPECT_EQ(run(open()->currentProfileIdentities())->values,
              (std::map<QUuid, ProfileIdentity>{{uuid(11), {QStringLiteral("Alice"), QStringLiteral("alice"), {}, {}}},
                                                {uuid(12), {std::nullopt, QStringLiteral("bruno"), {}, {}}},
                                                {uuid(13), {QStringLiteral("Chloé"), std::nullopt, {}, {}}}}));

    // The directory snapshot, with a verified group.
    GroupDirectoryEntry::Details details;
    details.group = GroupChat{uuid(20),
                              uuid(11),
                              QStringLiteral("Projet"),
                              {{uuid(11), QStringLiteral("Alice"), QString(44, QLatin1Char('A'))},
                               {uuid(12), QStringLiteral("Bruno"), QString(43, QLatin1Char('B')) + QLatin1Char('=')}}};
    details.admin = uuid(11);
    details.active = {uuid(11), uuid(12)};
    details.temporaryMembers = {{uuid(12), QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC)}};
    details.avatar = QByteArray("PNG");
    const OfflineHistory::Directory snapshot{
        QStringLiteral("zelvo_fan"), {{uuid(12), true}, {uuid(13), false}}, {VerifiedGroup{details, true}}};
    run(history->saveDirectory(snapshot.pseudo, snapshot.stopped, snapshot.groups));
    EXPECT_EQ(recordText(folder(), key, OfflineHistory::directoryRecord()), goldenBytes("directory.json"));
    // Compared as a whole value after loading in a new history, so the JSON has to carry back what
    // was set above, the avatar bytes and the order of the stopped list included.
    EXPECT_EQ(run(open()->loadDirectory()), snapshot);
}

TEST_F(OfflineHistoryFixture, UnreadableAndMovedRecordsAreDeletedOnLoad)
{
    ASSERT_TRUE(store(uuid(1), {row(uuid(10), 1)}));
    ASSERT_TRUE(store(uuid(2), {row(uuid(20), 1)}));
    const OfflineArchive archive(folder(), key);

    // A thread without "versions" does not decode.
    Json withoutVersions = parseJson(encodeThread(*stored(uuid(1))));
    // The record is sealed with the right key under its own name, so it opens; it fails only when
    // its JSON is turned into a thread.
    withoutVersions.erase("versions");
    archive.write(withoutVersions, uuidText(uuid(3)));
    // A record copied under another conversation's name, and into another account's folder
    // (sealed with the same key): the additional data no longer matches.
    QFile::copy(folder() + QLatin1Char('/') + uuidText(uuid(1)), folder() + QLatin1Char('/') + uuidText(uuid(4)));
    // Another device identity gives another key name and so another folder, while the key stays
    // the same. Only the place of the copied record differs.
    const QString otherName = OfflineHistory::keyName(account, DeviceIdentity());
    QDir().mkpath(folderOf(otherName));
    QFile::copy(folder() + QLatin1Char('/') + uuidText(uuid(2)),
                folderOf(otherName) + QLatin1Char('/') + uuidText(uuid(2)));

    for (const QUuid& id : {uuid(3), uuid(4)}) {
        const auto restored = run(history->restoreThread(id, 0));
        // An unreadable record still gives a result, one without a thread. That is not the same as
        // nullopt, which stands for an unchanged revision, a revoked group or an invalidated
        // history.
        ASSERT_TRUE(restored);
        EXPECT_FALSE(restored->thread);
        EXPECT_TRUE(restored->orderedMessages.empty());
        EXPECT_FALSE(recordExists(uuidText(id)));
    }
    const auto other = open(otherName);
    EXPECT_FALSE(run(other->restoreThread(uuid(2), 0))->thread);
    EXPECT_FALSE(QFileInfo::exists(folderOf(otherName) + QLatin1Char('/') + uuidText(uuid(2))));

    // The originals are untouched.
    EXPECT_TRUE(run(open()->restoreThread(uuid(1), 0))->thread);
    EXPECT_TRUE(run(open()->restoreThread(uuid(2), 0))->thread);
}

TEST_F(OfflineHistoryFixture, StoredThreadIdsAreTheRecordsNamedByUuids)
{
    EXPECT_TRUE(run(history->storedThreadIDs()).empty());
    ASSERT_TRUE(store(uuid(1), {row(uuid(10), 1)}));
    ASSERT_TRUE(store(uuid(2), {row(uuid(20), 1)}));
    // The directory snapshot and the identities share the folder with the threads. Their record
    // names are not UUIDs, so the listing has to pass them over.
    run(history->saveDirectory(QStringLiteral("moi"), {}, {}));
    DeviceProfile profile;
    profile.pseudo = QStringLiteral("alice");
    ASSERT_TRUE(run(history->updateProfileIdentities({{uuid(5), profile}}, {uuid(5)})));
    ASSERT_TRUE(recordExists(OfflineHistory::identitiesRecord()));
    auto ids = run(history->storedThreadIDs());
    // The order of the listing is not part of what is checked here, so the ids are sorted before
    // they are compared.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<QUuid>{uuid(1), uuid(2)}));
}

// ----- Storing --------------------------------------------------------------------------------

TEST_F(OfflineHistoryFixture, StoringMergesRowsChangesAndCheckpoints)
{
    // The stored thread every case starts from: rows 11 and 12 above the cut-off 10, one
    // decoration, message 13 deleted for good.
    Thread base;
    base.rows = {{uuid(11), row(uuid(11), 11)}, {uuid(12), row(uuid(12), 12)}};
    base.sequence = 12;
    base.changed = 5;
    base.extraCursor = 3;
    base.decorations[uuid(11)].editHistory[peer] = {QStringLiteral("avant")};
    base.cutoff = 10;
    base.versions[uuid(13)] = Thread::deletionMark;
    MessageDecorations newer;
    newer.editHistory[peer] = {QStringLiteral("après")};

    struct Case {
        const char* what;
        std::vector<Row> rows;
        std::vector<Change> changes;
        // Filled by position: cut-off, access limit, checkpoint. An entry of {10} repeats the
        // stored cut-off and asks for nothing else.
        OfflineHistory::StoreOptions options;
        // What store returns. True does not mean that something was written: several cases expect
        // true here and false for the next member.
        bool result;
        bool written;
        std::function<void(Thread&)> expected;
    };
    // An instant equal to this one is already over, both for a row's expiry and for the access
    // limit.
    const auto now = [this] { return date(); };
    const std::vector<Case> cases = {
        {"rows at and below the cut-off stay out",
         {row(uuid(1), 10), row(uuid(2), 14)},
         {},
         {10},
         true,
         true,
         [](Thread& t) { t.rows.emplace(uuid(2), row(uuid(2), 14)); }},
        {"a higher cut-off removes rows",
         {},
         {},
         {11},
         true,
         true,
         [](Thread& t) {
             // Row 11 is at the new cut-off and goes together with its decoration; row 12 is above
             // it and stays.
             t.cutoff = 11;
             t.rows.erase(uuid(11));
             t.decorations.erase(uuid(11));
         }},
        {"a row expiring now stays out", {row(uuid(2), 14, now())}, {}, {10}, true, false, [](Thread&) {}},
        {"a stored row is not replaced by a fetched one",
         {row(uuid(11), 11, std::nullopt, QStringLiteral("autre"))},
         {},
         {10},
         true,
         false,
         [](Thread&) {}},
        {"a message deleted for good does not come back", {row(uuid(13), 13)}, {}, {10}, true, false, [](Thread&) {}},
        {"a checkpoint ahead on the sequence keeps the decorations",
         {},
         {},
         {10, {}, Checkpoint{20, 5, 3, {}}},
         true,
         true,
         [](Thread& t) { t.sequence = 20; }},
        {"a checkpoint ahead on the extras alone replaces them, for stored rows only",
         {},
         {},
         {10, {}, Checkpoint{12, 5, 9, {{uuid(12), newer}, {uuid(99), newer}}}},
         true,
         true,
         [&](Thread& t) {
             // Sequence 12 and change counter 5 equal the stored ones; only the cursor, 9 against
             // 3, is ahead. That is enough to replace the whole set: the stored decoration of
             // message 11 goes, and the one for message 99 is dropped because that message has no
             // row.
             t.extraCursor = 9;
             t.decorations = {{uuid(12), newer}};
         }},
        {"a checkpoint not ahead changes nothing",
         {},
         {},
         {10, {}, Checkpoint{12, 5, 3, {{uuid(12), newer}}}},
         true,
         false,
         [](Thread&) {}},
        {"a change is applied once",
         {},
         {{uuid(12), 1, std::nullopt, std::nullopt, true}, {uuid(12), 1, row(uuid(12), 12), std::nullopt, false}},
         {10},
         true,
         true,
         [](Thread& t) {
             // The first change removes the row and records version 1. The second one also has
             // version 1, which is not above it, so its row is not put back.
             t.rows.erase(uuid(12));
             t.versions[uuid(12)] = 1;
         }},
        {"a new access limit is written",
         {},
         {},
         {10, epoch.addDays(30)},
         true,
         true,
         [](Thread& t) { t.accessUntil = epoch.addDays(30); }},
        {"an access period that ends now", {row(uuid(2), 14)}, {}, {10, epoch}, false, false, [](Thread&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(base, uuid(1));
        // Reopening empties the memory, so each case loads the record just put in place. The inode
        // has to be taken after that put and before the store, or the put itself would count as a
        // write.
        history = open();
        const auto before = inode(folder() + QLatin1Char('/') + uuidText(uuid(1)));
        EXPECT_EQ(store(uuid(1), c.rows, c.changes, c.options), c.result);
        Thread expected = base;
        c.expected(expected);
        EXPECT_EQ(stored(uuid(1)), expected);
        // Written: the record again, or the first entry of its journal.
        const bool wrote = inode(folder() + QLatin1Char('/') + uuidText(uuid(1))) != before ||
                           recordExists(zelvo::journalRecord(uuidText(uuid(1)), 1));
        // Either trace counts as a write. The cases that expect none make sure that a store which
        // changes nothing leaves the disk alone.
        EXPECT_EQ(wrote, c.written);
    }

    // A revoked group stores nothing until it is reported active again.
    run(history->updateRevokedGroups({}, {uuid(1)}));
    // Active groups are the first argument, revoked ones the second. Revoking deletes the record
    // at once; after that a store returns false and a restore gives nullopt until the group is
    // listed as active.
    EXPECT_FALSE(recordExists(uuidText(uuid(1))));
    EXPECT_FALSE(store(uuid(1), {row(uuid(2), 14)}));
    EXPECT_FALSE(run(history->restoreThread(uuid(1), 0)));
    run(history->updateRevokedGroups({uuid(1)}, {}));
    EXPECT_TRUE(store(uuid(1), {row(uuid(2), 14)}));
}

TEST_F(OfflineHistoryFixture, AWarmThreadIsRewrittenFromTheRowsItHoldsNow)
{
    // Each write of a warm thread reuses the text of the rows it wrote before, never a stale one.
    ASSERT_TRUE(store(uuid(1), {row(uuid(11), 11), row(uuid(12), 12)}));
    ASSERT_TRUE(store(uuid(1), {row(uuid(13), 13)}));
    const Row replaced = row(uuid(12), 12, std::nullopt, QStringLiteral("remplacé"));
    ASSERT_TRUE(store(uuid(1), {}, {{uuid(12), 1, replaced, std::nullopt, false}}));
    // Gives row 11 a new expiry without a new row. If the text kept from the first write were used
    // again, the expiry would be missing on disk.
    ASSERT_TRUE(store(uuid(1), {}, {{uuid(11), 1, std::nullopt, epoch.addDays(1), false}}));
    const auto onDisk = stored(uuid(1));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->rows.at(uuid(12)), replaced);
    EXPECT_EQ(onDisk->rows.at(uuid(11)).message.expiresAt, epoch.addDays(1));
    EXPECT_EQ(onDisk->rows.size(), 3u);
    // Those writes went to the journal; enough more fold it into the record, which then holds the
    // rows as they are now.
    for (int n = 0; n < OfflineHistory::journalLimit - 2; ++n)
        ASSERT_TRUE(store(uuid(1), {row(uuid(100 + n), 100 + n)}));
    // The first store wrote the record and the next three went to the journal. The loop adds
    // journalLimit - 2, which makes journalLimit + 1 writes since the record: one more than the
    // journal takes, so the last one folds it.
    const auto folded = stored(uuid(1));
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->rows.at(uuid(12)), replaced);
    // The record also carries the number of the last journal entry folded into it, here
    // journalLimit, so the expected text has to be encoded with that number.
    EXPECT_EQ(recordText(folder(), key, uuidText(uuid(1))), encodeThread(*folded, {}, OfflineHistory::journalLimit));
}

// A new message in a stored thread goes out as the journal's next entry, its record untouched; a
// restart reads the record and its journal; an entry that does not open keeps what came before it
// and the next write folds the thread whole, clearing the entries; a removed thread leaves none.
TEST_F(OfflineHistoryFixture, AStoredThreadGrowsByItsJournal)
{
    ASSERT_TRUE(store(uuid(1), {row(uuid(11), 11), row(uuid(12), 12)}));
    const QByteArray record = recordText(folder(), key, uuidText(uuid(1)));
    // The checkpoint moves the sequence along with the new row, so the journal entry has to carry
    // both.
    ASSERT_TRUE(store(uuid(1), {row(uuid(13), 13)}, {}, {.checkpoint = OfflineHistoryCheckpoint{13}}));
    ASSERT_TRUE(store(uuid(1), {row(uuid(14), 14)}, {}, {.checkpoint = OfflineHistoryCheckpoint{14}}));
    EXPECT_EQ(recordText(folder(), key, uuidText(uuid(1))), record) << "the record itself is not written again";
    const QString first = zelvo::journalRecord(uuidText(uuid(1)), 1);
    const QString second = zelvo::journalRecord(uuidText(uuid(1)), 2);
    ASSERT_TRUE(recordExists(first) && recordExists(second));
    // An entry holds what is new and not the whole thread again, which is what makes it smaller
    // than the record.
    EXPECT_LT(recordText(folder(), key, second).size(), record.size());

    history = open();
    const auto restored = run(history->restoreThread(uuid(1), 0));
    ASSERT_TRUE(restored && restored->thread);
    // Two rows from the record and one from each entry; the sequence 14 below comes from the
    // second entry's checkpoint.
    EXPECT_EQ(restored->thread->rows.size(), 4u);
    EXPECT_EQ(restored->thread->sequence, 14);

    // The second entry no longer opens: a new run reads the thread as the first one left it.
    OfflineArchive(folder(), key).writeJson("{}", second);
    history = open();
    EXPECT_EQ(run(history->restoreThread(uuid(1), 0))->thread->rows.size(), 3u);
    // After an entry that cannot be read, the store writes the thread whole. Messages 11, 12 and
    // 13 and the new 15 are the four rows found after reopening.
    ASSERT_TRUE(store(uuid(1), {row(uuid(15), 15)}));
    EXPECT_FALSE(recordExists(first) || recordExists(second)) << "folded into the record and cleared";
    history = open();
    EXPECT_EQ(run(history->restoreThread(uuid(1), 0))->thread->rows.size(), 4u);

    ASSERT_TRUE(store(uuid(1), {row(uuid(16), 16)}));
    // The numbering goes on after the cleared entries 1 and 2 instead of starting again at 1.
    ASSERT_TRUE(recordExists(zelvo::journalRecord(uuidText(uuid(1)), 3)));
    run(history->updateRevokedGroups({}, {uuid(1)}));
    EXPECT_FALSE(recordExists(uuidText(uuid(1))));
    EXPECT_FALSE(recordExists(zelvo::journalRecord(uuidText(uuid(1)), 3)));
}

TEST_F(OfflineHistoryFixture, AFailedWriteKeepsTheOldRecordAndThePendingChanges)
{
    ASSERT_TRUE(store(uuid(1), {row(uuid(11), 11)}));
    const Change edit{uuid(12), 4, row(uuid(12), 12, std::nullopt, QStringLiteral("modifié")), std::nullopt, false};
    // No stored thread holds message 12, so the edit waits in memory until a store brings that
    // message.
    run(history->applyDirectChanges({edit}));
    EXPECT_TRUE(run(history->state()).pendingDirectChanges.contains(uuid(12)));

    // The thread is warm, so only the write meets the folder, which is now a file.
    const QString aside = folder() + QStringLiteral(".aside");
    ASSERT_TRUE(QDir().rename(folder(), aside));
    // With a plain file in the folder's place, no record can be created below that path, whatever
    // the permissions are.
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto tokenBefore = token(uuid(1));
    EXPECT_FALSE(store(uuid(1), {row(uuid(12), 12)}));
    const auto state = run(history->state());
    // A failed write must leave both values as they were. Otherwise the edit would be lost, and a
    // new token would announce a thread that is not on disk.
    EXPECT_TRUE(state.pendingDirectChanges.contains(uuid(12)));
    EXPECT_EQ(valueOf(state.threadRevisions, uuid(1)), tokenBefore);

    ASSERT_TRUE(QFile::remove(folder()));
    ASSERT_TRUE(QDir().rename(aside, folder()));
    EXPECT_EQ(stored(uuid(1))->rows.size(), 1u);
    EXPECT_TRUE(store(uuid(1), {row(uuid(12), 12)}));
    // The waiting edit wins over the fetched copy of the same message, so the edited text is
    // stored. It stops waiting only now that the write has succeeded.
    EXPECT_EQ(stored(uuid(1))->rows.at(uuid(12)), *edit.row);
    EXPECT_FALSE(run(history->state()).pendingDirectChanges.contains(uuid(12)));
}

// ----- Loading, the warm cache and restoring --------------------------------------------------

TEST_F(OfflineHistoryFixture, TheWarmCacheKeepsTheSixLastUsedThreads)
{
    // Seven threads for six places: storing the seventh pushes out uuid(1), the one used longest
    // ago. The list runs from the least to the most recently used.
    for (int n = 1; n <= 7; ++n)
        ASSERT_TRUE(store(uuid(n), {row(uuid(100 + n), 1)}));
    EXPECT_EQ(run(history->state()).warmOrder,
              (std::vector<QUuid>{uuid(2), uuid(3), uuid(4), uuid(5), uuid(6), uuid(7)}));
    run(history->restoreThread(uuid(3), 0));
    // Restoring a thread that is already warm moves it to the end and pushes nothing out.
    EXPECT_EQ(run(history->state()).warmOrder,
              (std::vector<QUuid>{uuid(2), uuid(4), uuid(5), uuid(6), uuid(7), uuid(3)}));
    // uuid(1) is no longer warm and is read from disk. It takes the place of uuid(2), which is now
    // at the front of the list.
    run(history->restoreThread(uuid(1), 0));
    EXPECT_EQ(run(history->state()).warmOrder,
              (std::vector<QUuid>{uuid(4), uuid(5), uuid(6), uuid(7), uuid(3), uuid(1)}));

    // A warm copy is served from memory while nothing in it is due.
    for (const QUuid& id : {uuid(7), uuid(2)})
        ASSERT_TRUE(QFile::remove(folder() + QLatin1Char('/') + uuidText(id)));
    // uuid(7) is still warm, so its missing file goes unnoticed. uuid(2) was pushed out above and
    // has nothing left to load.
    EXPECT_TRUE(run(history->restoreThread(uuid(7), 0))->thread);
    EXPECT_FALSE(run(history->restoreThread(uuid(2), 0))->thread);
}

TEST_F(OfflineHistoryFixture, RestoringComparesRevisionTokens)
{
    const auto none = run(history->restoreThread(uuid(1), 0));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->thread);
    // A thread that is not stored has a token too. Handing the current token back gives nullopt:
    // nothing has changed since the caller last looked.
    EXPECT_EQ(run(history->restoreThread(uuid(1), 0, none->revision)), std::nullopt);

    // The rows are given out of order; the result must still follow the order that
    // OfflineHistory::messages gives for the same rows.
    ASSERT_TRUE(store(uuid(1), {row(uuid(12), 12), row(uuid(11), 11)}));
    const auto first = run(history->restoreThread(uuid(1), 0, none->revision));
    ASSERT_TRUE(first && first->thread);
    EXPECT_NE(first->revision, none->revision);
    EXPECT_EQ(first->orderedMessages,
              OfflineHistory::messages({{uuid(11), row(uuid(11), 11)}, {uuid(12), row(uuid(12), 12)}}));
    EXPECT_EQ(run(history->restoreThread(uuid(1), 0, first->revision)), std::nullopt);

    // A higher cut-off is written, and so is a new token.
    const auto cut = run(history->restoreThread(uuid(1), 11, first->revision));
    // The token handed in was still current, but the cut-off 11 removes row 11 first. The caller
    // therefore gets a new result instead of the nullopt that an unchanged thread gives.
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->orderedMessages, std::vector<ConversationMessage>{row(uuid(12), 12).message});
    EXPECT_EQ(stored(uuid(1))->cutoff, 11);

    // Tokens live in memory: another run never matches.
    EXPECT_TRUE(run(open()->restoreThread(uuid(1), 0, cut->revision)));
}

TEST_F(OfflineHistoryFixture, AnEndedAccessPeriodDeletesTheThreadOnLoad)
{
    ASSERT_TRUE(store(uuid(1), {row(uuid(11), 11)}, {}, {0, epoch.addSecs(60)}));
    const auto before = token(uuid(1));
    // The clock now equals the access limit exactly, which already counts as ended.
    clock.advance(std::chrono::seconds(60));
    const auto restored = run(history->restoreThread(uuid(1), 0));
    ASSERT_TRUE(restored);
    EXPECT_FALSE(restored->thread);
    // The deletion also gives a new token, so a caller that holds the old one learns that the
    // thread is gone.
    EXPECT_NE(restored->revision, before);
    EXPECT_FALSE(recordExists(uuidText(uuid(1))));
    const auto state = run(history->state());
    // Neither an expiry entry nor a warm copy may outlive the record.
    EXPECT_FALSE(state.expiries.contains(uuid(1)));
    EXPECT_TRUE(state.warmOrder.empty());
}

// ----- Direct changes, deletions and cut-offs -------------------------------------------------

TEST_F(OfflineHistoryFixture, DirectChangesWaitForTheirMessage)
{
    const auto pendingVersion = [this](const QUuid& id) -> std::optional<std::int64_t> {
        const auto pending = valueOf(run(history->state()).pendingDirectChanges, id);
        return pending ? std::optional(pending->version) : std::nullopt;
    };
    const auto removal = [](const QUuid& id, std::int64_t version) {
        return Change{id, version, std::nullopt, std::nullopt, true};
    };

    run(history->applyDirectChanges({removal(uuid(50), 0)}));
    // Version 0 is too low to be applied to a message without a recorded version, and it is not
    // kept waiting either.
    EXPECT_EQ(pendingVersion(uuid(50)), std::nullopt);
    run(history->applyDirectChanges({removal(uuid(50), 1)}));
    run(history->applyDirectChanges({Change{uuid(50), 1, row(uuid(50), 9), std::nullopt, false}}));
    // One change waits for each message. Another change with the same version 1 does not replace
    // the removal, while the one with version 2 below does.
    EXPECT_TRUE(valueOf(run(history->state()).pendingDirectChanges, uuid(50))->removed);
    run(history->applyDirectChanges({Change{uuid(50), 2, row(uuid(50), 9), std::nullopt, false}}));
    EXPECT_EQ(pendingVersion(uuid(50)), 2);

    // Two conversations hold message 60 (a copy in each), a revoked group a third one; one thread
    // already records version 5 of message 61.
    ASSERT_TRUE(
        store(uuid(1), {row(uuid(60), 1), row(uuid(61), 2)}, {{uuid(61), 5, std::nullopt, std::nullopt, false}}));
    ASSERT_TRUE(store(uuid(2), {row(uuid(60), 1)}));
    run(history->updateRevokedGroups({}, {uuid(3)}));
    // Revoking deletes a group's record, so the copy is put on disk afterwards. It is there for
    // the history to leave alone.
    put(*stored(uuid(2)), uuid(3));

    const auto tokens = run(history->state()).threadRevisions;
    run(history->applyDirectChanges({removal(uuid(61), 3)}));
    // uuid(1) already records version 5 for this message and refuses version 3. No thread has
    // taken the change, so it keeps waiting, and no token moves.
    EXPECT_EQ(pendingVersion(uuid(61)), 3);
    EXPECT_EQ(run(history->state()).threadRevisions, tokens);

    run(history->applyDirectChanges({removal(uuid(60), 7)}));
    // A single change reaches each of the two conversations that hold the message, and once it has
    // been taken nothing is left waiting.
    EXPECT_EQ(pendingVersion(uuid(60)), std::nullopt);
    EXPECT_FALSE(stored(uuid(1))->rows.contains(uuid(60)));
    EXPECT_FALSE(stored(uuid(2))->rows.contains(uuid(60)));
    // The revoked group keeps its copy because its record is not looked at.
    EXPECT_TRUE(stored(uuid(3))->rows.contains(uuid(60)));

    // A pending change reaches the row of a later store.
    ASSERT_TRUE(store(uuid(5), {row(uuid(50), 9)}));
    EXPECT_EQ(stored(uuid(5))->rows.at(uuid(50)), row(uuid(50), 9));
    // The version of the waiting change is recorded with the row, so the same change arriving
    // again would be refused.
    EXPECT_EQ(stored(uuid(5))->versions.at(uuid(50)), 2);
    EXPECT_EQ(pendingVersion(uuid(50)), std::nullopt);
}

TEST_F(OfflineHistoryFixture, RemovalsDeletionsAndCutoffs)
{
    ASSERT_TRUE(store(uuid(1), {row(uuid(11), 11), row(uuid(12), 12), row(uuid(13), 13)}));

    // Removing messages none of which is stored still rewrites the thread.
    auto before = token(uuid(1));
    run(history->removeMessages({uuid(99)}, uuid(1)));
    EXPECT_NE(token(uuid(1)), before);
    // Removing a message that is not stored leaves no deletion mark, and in the mixed call below
    // only the stored one gets it. deleteMessage differs: it records the mark for an unknown
    // message too.
    EXPECT_FALSE(stored(uuid(1))->versions.contains(uuid(99)));
    run(history->removeMessages({uuid(11), uuid(98)}, uuid(1)));
    EXPECT_FALSE(stored(uuid(1))->rows.contains(uuid(11)));
    EXPECT_EQ(stored(uuid(1))->versions.at(uuid(11)), Thread::deletionMark);
    EXPECT_FALSE(stored(uuid(1))->versions.contains(uuid(98)));

    // Deleting a message not stored yet keeps its later copies out.
    run(history->deleteMessage(uuid(21), uuid(2)));
    // The conversation had no record before; one is made to hold the mark. The store that follows
    // therefore succeeds and still adds no row.
    EXPECT_EQ(stored(uuid(2))->versions.at(uuid(21)), Thread::deletionMark);
    ASSERT_TRUE(store(uuid(2), {row(uuid(21), 21)}));
    EXPECT_TRUE(stored(uuid(2))->rows.empty());

    // Clearing: an empty record remembers the cut-off; a stored thread loses the rows at or
    // below it, once.
    run(history->clearThread(uuid(3), 40));
    EXPECT_EQ(stored(uuid(3))->cutoff, 40);
    run(history->clearThread(uuid(1), 12));
    // Message 11 was removed above and 12 is at the cut-off, so 13 alone remains.
    EXPECT_EQ(stored(uuid(1))->rows.size(), 1u);
    EXPECT_TRUE(stored(uuid(1))->rows.contains(uuid(13)));
    before = token(uuid(1));
    run(history->clearThread(uuid(1), 12));
    // The same cut-off again changes nothing and gives no new token, unlike the removal of an
    // unknown message above.
    EXPECT_EQ(token(uuid(1)), before);
}

// ----- Directory snapshot and identities ------------------------------------------------------

TEST_F(OfflineHistoryFixture, TheDirectorySnapshotIsRewrittenOnlyWhenItChanges)
{
    const std::vector<FriendStatus::Stopped> stopped{{uuid(1), true}, {uuid(2), false}};
    run(history->saveDirectory(QStringLiteral("moi"), stopped, {}));
    const QString path = folder() + QLatin1Char('/') + OfflineHistory::directoryRecord();
    const auto written = inode(path);
    run(history->saveDirectory(QStringLiteral("moi"), stopped, {}));
    // The snapshot is compared with the stored one before writing; equal contents leave the file
    // in place.
    EXPECT_EQ(inode(path), written);
    // The order of the list counts as content, so swapping its two entries writes the record
    // again.
    run(history->saveDirectory(QStringLiteral("moi"), {stopped[1], stopped[0]}, {}));
    EXPECT_NE(inode(path), written);
    EXPECT_EQ(run(history->loadDirectory())->stopped, (std::vector<FriendStatus::Stopped>{stopped[1], stopped[0]}));

    OfflineArchive(folder(), QByteArray(32, 'x')).write(QStringLiteral("autre clé"), OfflineHistory::directoryRecord());
    // A record sealed with another key does not open, which loads as no snapshot at all and not as
    // an exception.
    EXPECT_EQ(run(history->loadDirectory()), std::nullopt);
}

TEST_F(OfflineHistoryFixture, IdentitiesMigrateFromDisplayNamesAndFollowTheProfiles)
{
    // A plain map from id to display name, with no identities record beside it. Reading the
    // identities turns each name into an identity that holds nothing else, at revision 0.
    OfflineArchive(folder(), key)
        .write(std::map<QUuid, QString>{{uuid(1), QStringLiteral("Alice")}, {uuid(2), QStringLiteral("Bruno")}},
               OfflineHistory::displayNamesRecord());
    const auto current = run(history->currentProfileIdentities());
    ASSERT_TRUE(current);
    EXPECT_EQ(current->revision, 0);
    EXPECT_EQ(current->values.at(uuid(2)), (ProfileIdentity{QStringLiteral("Bruno"), {}, {}, {}}));

    const auto profile = [](const char* name, const char* pseudo) {
        DeviceProfile p;
        p.displayName = QString::fromUtf8(name);
        p.pseudo = QString::fromUtf8(pseudo);
        return std::optional<DeviceProfile>(p);
    };
    const std::set<QUuid> everyone{uuid(1), uuid(2), uuid(3)};

    // Nothing changes: no write, same revision.
    auto updated = run(history->updateProfileIdentities({{uuid(1), profile("Alice", "")}}, everyone));
    // The given profile matches what uuid(1) already has, and uuid(2) stays because it is in the
    // wanted set, although no profile is given for it. Without a difference, the record of names
    // is not replaced yet.
    EXPECT_EQ(updated->revision, 0);
    EXPECT_TRUE(recordExists(OfflineHistory::displayNamesRecord()));

    struct Step {
        const char* what;
        std::map<QUuid, std::optional<DeviceProfile>> profiles;
        // The ids to keep. Somebody outside this set is dropped, and a profile for such an id,
        // like uuid(9) below, is ignored.
        std::set<QUuid> keeping;
        std::map<QUuid, ProfileIdentity> expected;
    };
    const std::vector<Step> steps = {
        {"a pseudonym without a display name",
         {{uuid(3), profile("", "chloe")}, {uuid(9), profile("Hors liste", "x")}},
         everyone,
         {{uuid(1), {QStringLiteral("Alice"), {}, {}, {}}},
          {uuid(2), {QStringLiteral("Bruno"), {}, {}, {}}},
          {uuid(3), {std::nullopt, QStringLiteral("chloe"), {}, {}}}}},
        {"empty texts and an absent profile remove the person",
         {{uuid(1), profile("", "")}, {uuid(2), std::nullopt}},
         everyone,
         {{uuid(3), {std::nullopt, QStringLiteral("chloe"), {}, {}}}}},
        {"an empty wanted set drops everyone", {}, {}, {}},
    };
    // The steps build on each other: each starts from the identities the one before it left and
    // raises the revision by exactly one. Reordering them would change what each has to expect.
    std::int64_t revision = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        updated = run(history->updateProfileIdentities(step.profiles, step.keeping));
        ASSERT_TRUE(updated);
        EXPECT_EQ(updated->revision, ++revision);
        EXPECT_EQ(updated->values, step.expected);
        EXPECT_EQ(
            (OfflineArchive(folder(), key).read<std::map<QUuid, ProfileIdentity>>(OfflineHistory::identitiesRecord())),
            step.expected);
        // The first update that changes something writes the identities record and removes the one
        // with the plain names.
        EXPECT_FALSE(recordExists(OfflineHistory::displayNamesRecord()));
    }

    // Identities that cannot be read count as none; a fresh set is written over them.
    OfflineArchive(folder(), QByteArray(32, 'x')).write(42, OfflineHistory::identitiesRecord());
    const auto fresh = open();
    // The record of names is gone by now, so there is nothing to fall back on. The unreadable
    // record gives an empty set at revision 0, and the update below counts on from there.
    EXPECT_EQ(run(fresh->currentProfileIdentities()), (ProfileIdentities{{}, 0}));
    EXPECT_EQ(run(fresh->updateProfileIdentities({{uuid(1), profile("Alice", "")}}, everyone))->revision, 1);
}

// ----- Inbox previews -------------------------------------------------------------------------

TEST_F(OfflineHistoryFixture, InboxPreviewsShowTheLastMessageWithText)
{
    const QString wizz = MessageContent::wizzText();
    const QString sticker = InlineSticker::all()[0].encodedText();
    // The last text in the list is the current one. It counts only when it comes from the
    // message's author, which is peer for the rows of this test.
    const auto edited = [](const QUuid& by, const QString& text) {
        MessageDecorations d;
        d.editHistory[by] = {QStringLiteral("ancienne"), text};
        return d;
    };
    struct Case {
        const char* what;
        std::vector<Row> rows;
        std::map<QUuid, MessageDecorations> decorations;
        // Filled by position: the last message and its current edit, then an earlier message and
        // its current edit. The earlier one is looked for only when the last message shows no
        // text, counting its edit. With a wizz at 3, another at 2 and text at 1, the search passes
        // over 2 and gives 1.
        std::optional<OfflineHistory::InboxPreview> expected;
    };
    const std::vector<Case> cases = {
        {"a plain last message",
         {row(uuid(1), 1), row(uuid(2), 2, std::nullopt, "Dernier")},
         {},
         OfflineHistory::InboxPreview{message(uuid(2), 2, "Dernier"), {}, {}, {}}},
        {"a wizz after wizzes and text",
         {row(uuid(1), 1, std::nullopt, "Texte"), row(uuid(2), 2, std::nullopt, wizz),
          row(uuid(3), 3, std::nullopt, wizz)},
         {},
         OfflineHistory::InboxPreview{message(uuid(3), 3, wizz), {}, message(uuid(1), 1, "Texte"), {}}},
        {"a wizz with nothing before",
         {row(uuid(3), 3, std::nullopt, wizz)},
         {},
         OfflineHistory::InboxPreview{message(uuid(3), 3, wizz), {}, {}, {}}},
        {"stickers and spaces only",
         {row(uuid(1), 1, std::nullopt, "Avant"), row(uuid(2), 2, std::nullopt, " " + sticker + " \n" + sticker)},
         {},
         OfflineHistory::InboxPreview{
             message(uuid(2), 2, " " + sticker + " \n" + sticker), {}, message(uuid(1), 1, "Avant"), {}}},
        {"a last edit made only of white space",
         {row(uuid(1), 1, std::nullopt, "Avant"), row(uuid(2), 2, std::nullopt, "Texte")},
         {{uuid(2), edited(peer, " \n ")}},
         OfflineHistory::InboxPreview{
             message(uuid(2), 2, "Texte"), QStringLiteral(" \n "), message(uuid(1), 1, "Avant"), {}}},
        {"an empty text whose edit has text",
         {row(uuid(1), 1, std::nullopt, "Avant"), row(uuid(2), 2, std::nullopt, "")},
         {{uuid(2), edited(peer, "Corrigé")}},
         OfflineHistory::InboxPreview{message(uuid(2), 2, ""), QStringLiteral("Corrigé"), {}, {}}},
        {"an earlier message edited by its author, and by someone else",
         {row(uuid(1), 1, std::nullopt, "Un"), row(uuid(2), 2, std::nullopt, "Deux"),
          row(uuid(3), 3, std::nullopt, wizz)},
         {{uuid(2), edited(peer, "Deux bis")}, {uuid(1), edited(self, "Pas l’auteur")}},
         OfflineHistory::InboxPreview{
             message(uuid(3), 3, wizz), {}, message(uuid(2), 2, "Deux"), QStringLiteral("Deux bis")}},
        {"an edit by another author does not count",
         {row(uuid(1), 1, std::nullopt, "Un"), row(uuid(2), 2, std::nullopt, wizz)},
         {{uuid(1), edited(self, "Pas l’auteur")}},
         OfflineHistory::InboxPreview{message(uuid(2), 2, wizz), {}, message(uuid(1), 1, "Un"), {}}},
        {"no rows", {}, {}, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Thread thread;
        for (const Row& r : cases[i].rows)
            thread.rows.emplace(r.message.id, r);
        thread.decorations = cases[i].decorations;
        put(thread, uuid(1000 + int(i)));
    }
    const auto revoked = open();
    run(revoked->updateRevokedGroups({}, {uuid(2000)}));
    // Put on disk after the revocation, so the record exists and the missing preview can only be
    // due to the group being revoked.
    put(Thread{{{uuid(1), row(uuid(1), 1)}}}, uuid(2000));

    const auto previews = run(revoked->inboxPreviews());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // A thread without rows has no entry in the result, and the lookup then gives nullopt, as
        // the last case expects.
        EXPECT_EQ(valueOf(previews, uuid(1000 + int(i))), cases[i].expected);
    }
    EXPECT_FALSE(previews.contains(uuid(2000)));
}

TEST_F(OfflineHistoryFixture, InboxPreviewsWarmTheMostRecentConversations)
{
    // The message in uuid(n) was sent at 1000 + n, so a higher n means a more recent conversation.
    for (int n = 1; n <= 9; ++n)
        put(Thread{{{uuid(100 + n), row(uuid(100 + n), 1, {}, "x", peer, 1000 + n)}}}, uuid(n));
    run(history->restoreThread(uuid(1), 0));
    run(history->restoreThread(uuid(2), 0));

    CancellationSource cancelled;
    cancelled.cancel();
    // A request that is already cancelled gives no partial result and warms nothing.
    EXPECT_TRUE(run(history->inboxPreviews(cancelled.token())).empty());
    EXPECT_EQ(run(history->state()).warmOrder, (std::vector<QUuid>{uuid(1), uuid(2)}));

    EXPECT_EQ(run(history->inboxPreviews()).size(), 9u);
    // Two of the six places are taken, so four are free. They go to the most recent conversations,
    // 6 to 9, added oldest first, and the two threads restored before keep their places.
    EXPECT_EQ(run(history->state()).warmOrder,
              (std::vector<QUuid>{uuid(1), uuid(2), uuid(6), uuid(7), uuid(8), uuid(9)}));

    // A full cache takes nothing more.
    run(history->restoreThread(uuid(3), 0));
    EXPECT_EQ(run(history->inboxPreviews()).size(), 9u);
    // Restoring uuid(3) pushed out uuid(1), which was at the front. The previews then found no
    // free place and left the list as it was.
    EXPECT_EQ(run(history->state()).warmOrder,
              (std::vector<QUuid>{uuid(2), uuid(6), uuid(7), uuid(8), uuid(9), uuid(3)}));
}

TEST_F(OfflineHistoryFixture, ACandidateWrittenMeanwhileIsNotWarmed)
{
    // Two dated conversations among enough undated ones (never candidates for warming) that the
    // previews take two turns.
    const int count = static_cast<int>(OfflineHistory::previewBatch) + 1;
    for (int n = 1; n <= count; ++n) {
        const std::optional<std::int64_t> sent = n <= 2 ? std::optional<std::int64_t>(1000 + n) : std::nullopt;
        put(Thread{{{uuid(100 + n), row(uuid(100 + n), 1, {}, "x", peer, sent)}}}, uuid(n));
    }
    const std::vector<QUuid> order = run(history->storedThreadIDs());
    ASSERT_EQ(order.size(), static_cast<std::size_t>(count));
    // At least one of the two is read in the first turn: that one is written between the turns.
    const auto firstTurn = order.begin() + static_cast<std::ptrdiff_t>(OfflineHistory::previewBatch);
    // With one thread more than a batch, the second turn reads a single thread. At most one of the
    // two dated threads can be that one, so if uuid(1) is not in the first turn, uuid(2) is.
    const bool firstIsEarly = std::find(order.begin(), firstTurn, uuid(1)) != firstTurn;
    const QUuid changed = firstIsEarly ? uuid(1) : uuid(2);
    const QUuid kept = firstIsEarly ? uuid(2) : uuid(1);

    // (Built outside the coroutine: GCC 12 cannot keep an initializer list in a coroutine frame.)
    const std::vector<Change> removal{{stored(changed)->rows.begin()->first, 3, std::nullopt, std::nullopt, true}};
    bool previewed = false;
    bool written = false;
    // The closure has to outlive the coroutine: its captures live in the closure object and not in
    // the coroutine frame, so resuming after a temporary lambda is gone would read freed memory.
    const auto preview = [&]() -> QCoro::Task<void> {
        co_await history->inboxPreviews();
        previewed = true;
    };
    // The previews list the threads, then read them a batch a turn. This request comes after the
    // listing; once it is over, the next one lands between the first batch and the second, and
    // writes a thread already read (without warming it).
    const auto interleave = [&]() -> QCoro::Task<void> {
        co_await history->state();
        co_await history->applyDirectChanges(removal);
        written = true;
    };
    // The previews have to start first, so that their listing comes before the state request. Both
    // tasks stay in variables until the event loop has run them to their end.
    auto previewing = preview();
    auto interleaving = interleave();
    ASSERT_TRUE(processEventsUntil([&] { return previewed && written; }));
    EXPECT_TRUE(stored(changed)->rows.empty());
    // The copy that the previews read before the removal is out of date. Warming it would bring
    // the removed message back into memory, so only the untouched candidate is kept.
    EXPECT_EQ(run(history->state()).warmOrder, std::vector<QUuid>{kept});
}

// ----- Invalidation and the safe forms of erasure ---------------------------------------------

TEST_F(OfflineHistoryFixture, InvalidationErasesEverythingAndStopsEveryOperation)
{
    ASSERT_TRUE(store(uuid(1), {row(uuid(11), 11, epoch.addSecs(600))}));
    run(history->updateRevokedGroups({}, {uuid(7)}));
    run(history->applyDirectChanges({{uuid(99), 1, std::nullopt, std::nullopt, true}}));
    // The row that expires in ten minutes has started a wait on the clock. Without this check, the
    // count of 0 after the invalidation would prove nothing.
    ASSERT_EQ(clock.pendingSleepers(), 1u);

    run(history->invalidate());
    EXPECT_FALSE(QFileInfo::exists(folder()));
    // Only the folder of this key name goes; the parent, which can hold other histories, stays.
    EXPECT_TRUE(QFileInfo::exists(root.path() + QStringLiteral("/OfflineHistory")));
    EXPECT_EQ(clock.pendingSleepers(), 0u);
    const auto state = run(history->state());
    EXPECT_TRUE(state.invalidated);
    EXPECT_TRUE(state.warmOrder.empty() && state.threadRevisions.empty() && state.expiries.empty() &&
                state.pendingDirectChanges.empty() && !state.cachedIdentities);
    // The revoked groups are kept while the threads, tokens, expiries, waiting changes and cached
    // identities are dropped.
    EXPECT_EQ(state.revokedGroups, std::set<QUuid>{uuid(7)});

    // From here on each call has to give its failure or empty value, or do nothing, without an
    // exception. The last check makes sure that none of them has made the folder again.
    EXPECT_FALSE(store(uuid(1), {row(uuid(12), 12)}));
    run(history->deleteMessage(uuid(12), uuid(1)));
    run(history->clearThread(uuid(1), 5));
    run(history->saveDirectory(QStringLiteral("moi"), {}, {}));
    EXPECT_FALSE(run(history->updateProfileIdentities({}, {})));
    EXPECT_EQ(run(history->restoreThread(uuid(1), 0)), std::nullopt);
    EXPECT_TRUE(run(history->inboxPreviews()).empty());
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(OfflineHistoryFixture, ErasureTouchesOnlyKeyNamedHistoryFolders)
{
    // A history handed a folder that is not named like a key name inside ".../OfflineHistory/"
    // never deletes it.
    const QString odd = root.path() + QStringLiteral("/Documents");
    const auto misplaced = open(keyName, odd);
    // Storing works in this folder; it is the erasure that looks at the folder's name and place,
    // so the record has to survive the invalidation.
    ASSERT_TRUE(run(misplaced->store(uuid(1), {row(uuid(11), 11)}, {}, {})));
    run(misplaced->invalidate());
    EXPECT_TRUE(QFileInfo::exists(odd + QLatin1Char('/') + uuidText(uuid(1))));

    // removeStorage resolves the key name in the user's data folder (the test one here).
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/fr.parlume.zelvochat/OfflineHistory");
    const QString mine = OfflineHistory::keyName(account, DeviceIdentity());
    // The test stops here if the name leads to another folder, before anything below is created or
    // removed.
    ASSERT_EQ(OfflineHistory::storageFolder(mine), base + QLatin1Char('/') + mine);
    const QString neighbour = base + QStringLiteral("/keep-me");
    ASSERT_TRUE(QDir().mkpath(base + QLatin1Char('/') + mine));
    ASSERT_TRUE(QDir().mkpath(neighbour));
    // Some of these would reach a parent or a neighbour if they were joined to the base path.
    // Others only come close to a key name: the upper-case form, and 64 times g, which is not a
    // hexadecimal digit. Each has to be ignored, with both folders still there.
    for (const QString& name : {QString(), QStringLiteral(".."), QStringLiteral("keep-me"), mine.toUpper(),
                                QStringLiteral("offline-history-v1-") + QString(64, QLatin1Char('g')),
                                mine + QStringLiteral("/.."), QStringLiteral("../OfflineHistory")}) {
        SCOPED_TRACE(name.toStdString());
        OfflineHistory::removeStorage(name);
        EXPECT_TRUE(QFileInfo::exists(neighbour));
        EXPECT_TRUE(QFileInfo::exists(base + QLatin1Char('/') + mine));
    }
    OfflineHistory::removeStorage(mine);
    EXPECT_FALSE(QFileInfo::exists(base + QLatin1Char('/') + mine));
    EXPECT_TRUE(QFileInfo::exists(neighbour));
    OfflineHistory::removeStorage(mine); // already gone: nothing to report
    // Nothing above removes the neighbour, so the test does it to leave nothing behind in the data
    // folder for a later run.
    QDir(neighbour).removeRecursively();
}
