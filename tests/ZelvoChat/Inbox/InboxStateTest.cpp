// The inbox's stored state, the end of every synchronisation step (pruning, counts, badge,
// writes, the expiry timer), and the read marking that changes the unread lists.

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include <limits>

#include "InboxFixture.h"
#include "ParlumeCore/Codec/Json.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::InboxNotifications;
using zelvo::InboxSelection;
using zelvo::InboxUnreadState;
using State = InboxNotifications::State;
using Unread = InboxNotifications::Unread;

namespace {

// Each test puts a State into an inbox built by InboxFixture, runs one step on it, and reads the
// result from the settings, the badge, the notification centre and the counts. Where stored text
// is checked, the account is loaded first, because the storage key is derived from its relay and
// device. The record itself is checked against a golden file in both directions, then against
// malformed and altered JSON. The parameterised tests at the end run one markRead() call per table
// row and compare everything that call may change.
const QUuid chat = QUuid::fromString(QStringLiteral("{5a0e6b1c-2d3e-4f50-8a6b-7c8d9e0f1a2b}"));
const QUuid otherChat = QUuid::fromString(QStringLiteral("{c4a1d2e3-0f1e-4d2c-9b3a-112233445566}"));
const QUuid group = QUuid::fromString(QStringLiteral("{9e8d7c6b-5a49-4837-a625-141312111009}"));
// The endings 38 and 39 match the sequences these two messages carry in the tests with a cursor of
// 40. The third id breaks the pattern: it ends in 41 but is stored with sequence 3.
const QUuid first = QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-000000000038}"));
const QUuid second = QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-000000000039}"));
const QUuid third = QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-000000000041}"));

// QUuid writes lower case, while the stored record and the ids given to the notification centre
// are in upper case without braces, so comparisons go through here.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// EXPECT is used because ASSERT needs a function returning void. If the file can't be opened the
// result is empty and the comparison in the calling test fails. Trimming drops a final newline,
// which would otherwise break the byte-for-byte comparison with encoded().
QByteArray golden()
{
    QFile file(QStringLiteral(ZELVO_TESTDATA_DIR "/Inbox/inbox-state.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().trimmed();
}

// Must agree with inbox-state.json field by field, so a change here needs the same change there.
// It holds one entry with an expiry and others without, and it has group cursors, so both optional
// parts of the record are written.
State goldenState()
{
    State state;
    state.cursor = 40;
    state.changeCursor = 7;
    // Expiries are in seconds since the epoch. This one has to lie ahead of the fixture's present,
    // because the commit test still counts both entries and expects a pending timer.
    state.unread[chat] = {Unread{first, 38, std::nullopt}, Unread{second, 39, 1'773'500'000}};
    state.unread[otherChat] = {Unread{third, 3, std::nullopt}};
    state.groups = std::map<QUuid, InboxNotifications::GroupCursor>{{group, {12, 3}}};
    return state;
}

// The device id is in lower case on purpose: the storage key is expected to hold it in upper case.
RelayConfiguration account()
{
    RelayConfiguration configuration;
    configuration.address = QStringLiteral("https://relais.example.fr");
    configuration.deviceID = QStringLiteral("b0b00000-e5f6-4789-9abc-def012345678");
    configuration.token = QStringLiteral("token");
    return configuration;
}

// The key is dereferenced without a check, so account() must stay complete enough for
// storageKeyFor() to return one.
class InboxStateTest : public ::testing::Test, public InboxFixture {
protected:
    QString key() const { return *InboxUnreadState::storageKeyFor(account()); }
};

} // namespace

TEST_F(InboxStateTest, TheStoredFormMatchesTheGoldenFile)
{
    // Both directions are compared with fixed bytes. A plain round trip would still pass if the
    // encoder and the decoder changed together, and records already stored would then no longer
    // read.
    EXPECT_EQ(goldenState().encoded(), golden());
    EXPECT_EQ(State::decode(golden()), goldenState());
    EXPECT_EQ(key(), QStringLiteral("inbox.v1.") + relayAddressAlias(account().address) +
                         QStringLiteral(".B0B00000-E5F6-4789-9ABC-DEF012345678"));
}

TEST_F(InboxStateTest, ReadsWhatDecodesAndNothingElse)
{
    const auto withoutGroups = State::decode(R"({"cursor":5,"changeCursor":2,"unread":[]})");
    ASSERT_TRUE(withoutGroups);
    EXPECT_EQ(withoutGroups->cursor, 5);
    // Missing groups leave the optional empty, which is a different state from a list of no
    // groups.
    EXPECT_FALSE(withoutGroups->groups);

    // In order: no cursor, no unread, a cursor given as text, a key that is no UUID, groups as an
    // object instead of a list, a list at the top, empty text, and a record cut short.
    for (const char* unreadable : {R"({"changeCursor":2,"unread":[]})", R"({"cursor":5,"changeCursor":2})",
                                   R"({"cursor":"5","changeCursor":2,"unread":[]})",
                                   R"({"cursor":5,"changeCursor":2,"unread":["not-a-uuid",[]]})",
                                   R"({"cursor":5,"changeCursor":2,"unread":[],"groups":{}})", "[]", "", "{"})
        EXPECT_EQ(State::decode(QByteArray(unreadable)), std::nullopt) << unreadable;

    // What is stored under the key of the relay and device is loaded; another device starts empty.
    settings.setValue(key(), QString::fromUtf8(golden()));
    inbox->unreadState().load(account());
    EXPECT_EQ(inbox->unreadState().state(), goldenState());
    auto other = account();
    other.deviceID = QStringLiteral("a11ce000-3c1d-4b8a-a6f2-1d2e3f405161");
    // The second load has to replace what the first left in memory; otherwise the unread entries
    // of one device would show up under another.
    inbox->unreadState().load(other);
    EXPECT_FALSE(inbox->unreadState().state());
}

TEST_F(InboxStateTest, TheRecordsJsonFormFieldByField)
{
    // Two unread in one conversation, one with an expiry; no group cursors at all.
    State state;
    state.cursor = 9;
    state.changeCursor = 4;
    state.unread[chat] = {Unread{first, 1, 1'800'000'000}, Unread{second, 2, std::nullopt}};
    const QByteArray json = state.encoded();
    const Json j = parseJson(json);
    // A map is stored as one flat list of alternating keys and values, so a single conversation
    // gives two elements: its id, then its entries.
    ASSERT_EQ(j.at("unread").size(), 2u);
    EXPECT_EQ(j.at("unread")[0], idText(chat).toStdString());
    EXPECT_TRUE(j.at("unread")[1][0].contains("expires"));
    // An entry without an expiry leaves the key out instead of writing null.
    EXPECT_FALSE(j.at("unread")[1][1].contains("expires"));
    EXPECT_FALSE(j.contains("groups"));
    // Groups that are present but empty are written as an empty list, and must read back as
    // present.
    state.groups.emplace();
    EXPECT_EQ(parseJson(state.encoded()).at("groups"), Json::array());
    EXPECT_EQ(State::decode(state.encoded()), state);

    struct Row {
        const char* name;
        const char* json;
        // Says only whether a record comes out at all; the values read are not compared here.
        bool decodes;
    };
    // The lower case row, at index 4, is used again at the end of the test, so rows inserted
    // before it would shift that lookup. The sequence 9223372036854775808 is one more than a
    // signed 64-bit integer can hold. The doubled key is spelt once in each case, so it is only
    // found when parsed UUIDs are compared, not their text.
    const std::vector<Row> table{
        {"without changeCursor", R"({"cursor":5,"unread":[]})", false},
        {"an odd array", R"({"cursor":5,"changeCursor":2,"unread":["5A0E6B1C-2D3E-4F50-8A6B-7C8D9E0F1A2B"]})", false},
        {"an unread entry without sequence",
         R"({"cursor":5,"changeCursor":2,"unread":["5A0E6B1C-2D3E-4F50-8A6B-7C8D9E0F1A2B",[{"id":"00000000-0000-4000-8000-000000000038"}]]})",
         false},
        {"a group cursor without change",
         R"({"cursor":5,"changeCursor":2,"unread":[],"groups":["9E8D7C6B-5A49-4837-A625-141312111009",{"sequence":1}]})",
         false},
        {"UUIDs in lower case",
         R"({"cursor":5,"changeCursor":2,"unread":["5a0e6b1c-2d3e-4f50-8a6b-7c8d9e0f1a2b",[{"id":"00000000-0000-4000-8000-00000000003a","sequence":1}]]})",
         true},
        {"unknown keys, at the top and in an entry",
         R"({"cursor":5,"later":{"x":[1,{"y":null}]},"changeCursor":2,"unread":["5A0E6B1C-2D3E-4F50-8A6B-7C8D9E0F1A2B",[{"id":"00000000-0000-4000-8000-000000000038","note":[{}],"sequence":1}]]})",
         true},
        {"groups null, as absent", R"({"cursor":5,"changeCursor":2,"unread":[],"groups":null})", true},
        {"unread null, as missing", R"({"cursor":5,"changeCursor":2,"unread":null})", false},
        {"a key twice in a map",
         R"({"cursor":5,"changeCursor":2,"unread":["5A0E6B1C-2D3E-4F50-8A6B-7C8D9E0F1A2B",[],"5a0e6b1c-2d3e-4f50-8a6b-7c8d9e0f1a2b",[]]})",
         false},
        {"a cursor with a fraction", R"({"cursor":5.5,"changeCursor":2,"unread":[]})", false},
        {"a sequence beyond 64 bits",
         R"({"cursor":5,"changeCursor":2,"unread":["5A0E6B1C-2D3E-4F50-8A6B-7C8D9E0F1A2B",[{"id":"00000000-0000-4000-8000-000000000038","sequence":9223372036854775808}]]})",
         false},
        {"an unread value that is no list",
         R"({"cursor":5,"changeCursor":2,"unread":["5A0E6B1C-2D3E-4F50-8A6B-7C8D9E0F1A2B",{}]})", false},
        {"text after the record", R"({"cursor":5,"changeCursor":2,"unread":[]} {})", false},
        {"escapes and accents in an unknown key",
         "{\"cursor\":5,\"changeCursor\":2,\"unread\":[],\"r\\u00e9\\\"gl\xc3\xa9\":1}", true},
        {"a lone surrogate in an unknown key", R"({"cursor":5,"changeCursor":2,"unread":[],"\ud800":1})", false},
        {"a broken UTF-8 sequence in an unknown key", "{\"cursor\":5,\"changeCursor\":2,\"unread\":[],\"\xc3\":1}",
         false},
    };
    for (const auto& row : table)
        EXPECT_EQ(State::decode(QByteArray(row.json)).has_value(), row.decodes) << row.name;
    // Every byte of the golden record changed in turn: whatever still reads is a record that the
    // JSON library reads too, and that writes back the same; nothing else reads.
    const QByteArray text = golden();
    // Ten replacements are tried at each position. Quotes, brackets and the backslash break the
    // structure, a digit can leave a valid record with another value, and 0xe9 on its own is not
    // valid UTF-8.
    for (qsizetype i = 0; i < text.size(); ++i) {
        for (const char replacement : {'\0', '"', '}', ']', '1', '-', ' ', '\\', 'x', char(0xe9)}) {
            QByteArray changed = text;
            changed[i] = replacement;
            const auto decoded = State::decode(changed);
            // Rejection is a fine outcome for a damaged record. A 1 written over a digit of a
            // cursor, for instance, still decodes and goes on to the two checks below.
            if (!decoded) continue;
            EXPECT_NO_THROW(parseJson(changed)) << changed.toStdString();
            EXPECT_EQ(State::decode(decoded->encoded()), decoded) << changed.toStdString();
        }
    }

    // Read back in any case, written in upper case.
    const auto lower = State::decode(QByteArray(table[4].json));
    // Stops the test here, as the next line dereferences the result.
    ASSERT_TRUE(lower);
    EXPECT_TRUE(lower->encoded().contains(idText(chat).toUtf8()));
}

TEST_F(InboxStateTest, CommitWritesOnlyChangesAndPublishesCountsAndBadge)
{
    inbox->unreadState().load(account());
    // Nothing is stored for this account, so there is no state, and a commit must leave the
    // settings, the counts and the badge alone.
    inbox->commitState();
    EXPECT_FALSE(settings.contains(key())) << "no state, nothing to write";
    EXPECT_TRUE(inbox->unreadState().counts().empty());
    EXPECT_TRUE(badge.counts.isEmpty());

    // The spies are created after the first commit, so they count only what the two commits of the
    // golden state cause.
    QSignalSpy writes(&settings, &SettingsStore::changed);
    QSignalSpy counts(inbox.get(), &InboxNotifications::countsChanged);
    inbox->unreadState().state() = goldenState();
    inbox->commitState();
    // Same state again: the second commit must neither write nor signal.
    inbox->commitState();
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(settings.value<QString>(key(), {}).toUtf8(), golden());
    EXPECT_EQ(inbox->unreadState().counts(), (std::map<QUuid, qint64>{{chat, 2}, {otherChat, 1}}));
    // The badge is the sum over conversations, 2 + 1 = 3. The list has a single element, so the
    // repeated commit did not set the badge again.
    EXPECT_EQ(badge.counts, QList<qint64>{3});
    EXPECT_EQ(clock.pendingSleepers(), 1u) << "the unread expiry keeps one timer, not replaced by the second commit";
}

TEST_F(InboxStateTest, AnEphemeralMessageLeavesCountsBadgeAndCentreAtItsExpiry)
{
    inbox->unreadState().load(account());
    State state;
    // The expiry is 30 seconds ahead and nothing calls commit again, so all that follows has to
    // come from the timer set by this commit.
    state.unread[chat] = {Unread{first, 38, now() + 30}};
    inbox->unreadState().state() = state;
    inbox->commitState();
    EXPECT_EQ(badge.current(), 1);

    // One second short of the expiry the message still counts. At exactly 30 seconds it is gone,
    // so the limit itself counts as expired.
    advance(std::chrono::seconds(29));
    EXPECT_EQ(badge.current(), 1);
    advance(std::chrono::seconds(1));
    EXPECT_TRUE(inbox->unreadState().counts().empty());
    EXPECT_EQ(badge.current(), 0);
    EXPECT_EQ(center.removedDelivered, QStringList{idText(first)});
    // The emptied conversation leaves the stored map altogether and is not kept with an empty
    // list.
    EXPECT_EQ(State::decode(settings.value<QString>(key(), {}).toUtf8())->unread.size(), 0u);
}

TEST_F(InboxStateTest, AFarFutureExpiryNeverFiresEarly)
{
    State state;
    // The largest 64-bit value overflows if it is multiplied into milliseconds. A delay that
    // wrapped round to a negative number would fire at once.
    state.unread[chat] = {Unread{first, 38, std::numeric_limits<std::int64_t>::max()}};
    inbox->unreadState().state() = state;
    inbox->commitState();
    advance(std::chrono::hours(24 * 365));
    EXPECT_EQ(inbox->unreadState().counts().at(chat), 1);
    // After a simulated year the entry is still counted and still has exactly one timer waiting
    // for it.
    EXPECT_EQ(clock.pendingSleepers(), 1u);
}

TEST_F(InboxStateTest, PruningRemovesWhatExpiresNow)
{
    zelvo::ConversationMessage last;
    last.id = second;
    last.sequence = 2;
    last.author = chat;
    last.content = MessageContent::make(QStringLiteral("Bientôt parti"));
    // Equal to the present, so it must go; the copy below expires one second later and must stay.
    last.expiresAt = date;
    inbox->previewList().updatePreview(last, chat);
    zelvo::ConversationMessage kept = last;
    kept.id = third;
    kept.expiresAt = date.addSecs(1);
    inbox->previewList().updatePreview(kept, otherChat);
    inbox->pruneExpired();
    EXPECT_FALSE(inbox->previewList().previews().contains(chat));
    EXPECT_TRUE(inbox->previewList().previews().contains(otherChat));
    // Only the conversation that lost its preview is marked as invalidated.
    EXPECT_EQ(inbox->previewList().invalidated(), std::set<QUuid>{chat});
}

TEST_F(InboxStateTest, WithdrawingAndDismissingTouchOnlyTheirMessages)
{
    // In the foreground a message is shown as a notice inside the window, and the rest of the test
    // follows that notice.
    inbox->setForeground(true);
    inbox->decisions().notifyMessage(InboxSelection{chat}, chat, QStringLiteral("Alice"), {}, QStringLiteral("Salut"),
                                     first, std::nullopt);
    // Neither an empty list nor the id of another message may touch the notice, and the
    // notification centre must not be asked to remove anything.
    inbox->decisions().withdrawNotifications({});
    inbox->decisions().dismissNotice(second);
    EXPECT_TRUE(inbox->decisions().messageNotice());
    EXPECT_TRUE(center.removedPending.isEmpty());
    inbox->decisions().withdrawNotifications({first, second});
    EXPECT_FALSE(inbox->decisions().messageNotice());
    // The second id was never announced here and is passed on all the same: withdrawing does not
    // filter the ids. They are removed from both the pending and the delivered notifications.
    EXPECT_EQ(center.removedPending, (QStringList{idText(first), idText(second)}));
    EXPECT_EQ(center.removedDelivered, center.removedPending);
}

// ----- Read marking ----------------------------------------------------------------------------

namespace {

// One markRead() call with its starting point, then what is expected afterwards. The rows fill the
// fields by position, so reordering the fields means reordering every row.
struct MarkRow {
    const char* name;
    // When false there is no cursor to compare with, so every sequence passed is expected in the
    // read-ahead set.
    bool hasState;
    bool isGroup;
    std::vector<std::int64_t> sequences;

    // Sequences above the cursor, kept once each: marking 45, 45 and 44 leaves 44 and 45.
    std::set<std::int64_t> readAhead;
    // Compared only for direct conversations.
    std::set<std::int64_t> unreadLeft;
    // One raise if entries leave the unread list and one if the read-ahead set grows, however many
    // sequences are involved. Marking 39, 40 and 41 at cursor 40 removes 39 and reads 41 ahead,
    // hence 2.
    int revisionRaise;
    // Ids of the entries really removed. Sequence 40 has no entry, so it withdraws nothing.
    QStringList withdrawn;
};

// With state: direct cursor 40, group cursor 12 for `group`, unread 38 and 39 in the conversation.
const MarkRow markRows[] = {
    {"cursor 40, marks 39 40 41", true, false, {39, 40, 41}, {41}, {38}, 2, {idText(second)}},
    {"an empty list", true, false, {}, {}, {38, 39}, 0, {}},
    {"at the cursor without an entry", true, false, {40}, {}, {38, 39}, 0, {}},
    {"every unread entry", true, false, {38, 39}, {}, {}, 1, {idText(first), idText(second)}},
    {"read ahead alone", true, false, {45, 45, 44}, {44, 45}, {38, 39}, 1, {}},
    {"before any state", false, false, {1, 39}, {1, 39}, {}, 1, {}},
    {"a group uses its own cursor", true, true, {12, 13}, {13}, {}, 1, {}},
};

class InboxReadMarkingTest : public ::testing::TestWithParam<MarkRow>, public InboxFixture {};

} // namespace

TEST_P(InboxReadMarkingTest, MarksReadAndReadsAhead)
{
    const MarkRow& row = GetParam();
    const QUuid conversation = row.isGroup ? group : chat;
    inbox->unreadState().load(account());
    if (row.hasState) {
        State state;
        state.cursor = 40;
        // The group's cursor is 12, so 12 is already covered and 13 is read ahead. Measured
        // against the direct cursor of 40, neither would be.
        state.groups = std::map<QUuid, InboxNotifications::GroupCursor>{{group, {12, 0}}};
        state.unread[chat] = {Unread{first, 38, std::nullopt}, Unread{second, 39, std::nullopt}};
        inbox->unreadState().state() = state;
        inbox->commitState();
    }
    // Taken after the setup, so that only what markRead() raises is counted.
    const auto revision = inbox->unreadState().revision();

    inbox->readMarking().markRead(conversation, row.sequences, row.isGroup);

    const auto ahead = inbox->readMarking().readAhead().find(conversation);
    // A conversation with nothing read ahead may have no entry in the map, which is treated as an
    // empty set.
    EXPECT_EQ(ahead == inbox->readMarking().readAhead().end() ? std::set<std::int64_t>{} : ahead->second,
              row.readAhead);
    // The group row marks another conversation, so its empty expectation says nothing about the
    // entries left in this chat.
    if (!row.isGroup) EXPECT_EQ(inbox->readMarking().unreadSequences(chat), row.unreadLeft);
    EXPECT_EQ(inbox->unreadState().revision() - revision, row.revisionRaise);
    EXPECT_EQ(center.removedDelivered, row.withdrawn);
    if (!row.withdrawn.isEmpty()) {
        // Committed at once: the stored lists and the counts follow.
        EXPECT_EQ(State::decode(settings.value<QString>(*InboxUnreadState::storageKeyFor(account()), {}).toUtf8())
                      ->unread.contains(chat),
                  !row.unreadLeft.empty());
        // With 39 marked, 38 remains and the conversation keeps its count. With both marked, it
        // disappears from the counts and from the stored record.
        EXPECT_EQ(inbox->unreadState().counts().contains(chat), !row.unreadLeft.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, InboxReadMarkingTest, ::testing::ValuesIn(markRows), [](const auto& info) {
    // GoogleTest accepts only letters, digits and underscores in these names, and they must be
    // unique. "cursor 40, marks 39 40 41" becomes "cursor_40__marks_39_40_41", so two rows must
    // not differ by punctuation alone. The cast is needed because isalnum() is undefined for
    // negative characters.
    std::string name = info.param.name;
    for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});
