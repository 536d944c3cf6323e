/*
 * Checks the plain values behind an offline conversation, with no disk or history object involved:
 * the JSON form of a message, how a thread applies versioned changes and prunes itself, and how a
 * sealed group message turns into a row. The current time is passed in as a fixed instant, so
 * expiry results are exact to the second. The larger tests run a table whose entries carry both
 * the input and the expected result. A thread case states its outcome as edits to a copy of the
 * starting thread, so an unexpected change elsewhere in the thread fails it too.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"

#include "ParlumeCore/Codec/Json.h"
#include "support/QtPrinters.h"
#include "support/TestDevices.h"

#include <functional>
#include <set>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationMessage;
using Row = zelvo::OfflineHistoryRow;
using Change = zelvo::OfflineHistoryChange;
using Thread = zelvo::OfflineHistoryThread;

namespace {

// 2026-01-01 00:00:00 UTC. The send time 1767225000 used below lies ten minutes earlier.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
const QUuid peer = QUuid::fromString(u"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161");
const QUuid first = QUuid::fromString(u"00000000-0000-4000-8000-000000000001");
const QUuid second = QUuid::fromString(u"00000000-0000-4000-8000-000000000002");
const QUuid unknown = QUuid::fromString(u"00000000-0000-4000-8000-000000000009");

// The members are filled by position: id, sequence, reply target, author, content, outgoing flag,
// send time and expiry, then the row's own sender name and mention flag.
Row row(const QUuid& id, std::int64_t sequence, std::optional<QDateTime> expiresAt = std::nullopt,
        const QString& text = QStringLiteral("Bonjour"))
{
    return Row{
        ConversationMessage{id, sequence, std::nullopt, peer, MessageContent::make(text), false, 1767225000, expiresAt},
        std::nullopt, false};
}

// As sets, the keys compare without regard to their order, and an extra key makes a difference
// just as a missing one does.
std::set<std::string> keys(const Json& object)
{
    std::set<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key());
    return out;
}

} // namespace

TEST(ConversationMessage, JsonFormWritesOptionalKeysOnlyWhenPresent)
{
    const ConversationMessage bare = row(first, 12).message;
    ConversationMessage plain = bare;
    // The helper sets a send time, which has to be cleared here to leave the required keys alone.
    plain.sentAt.reset();
    const Json written = Codec<ConversationMessage>::encode(plain);
    EXPECT_EQ(keys(written), (std::set<std::string>{"id", "sequence", "author", "content", "outgoing"}));
    EXPECT_EQ(Codec<ConversationMessage>::decode(written), plain);

    ConversationMessage full = bare;
    full.replyTo = second;
    full.expiresAt = QDateTime::fromMSecsSinceEpoch(1767225600250, Qt::UTC);
    const Json fullJson = Codec<ConversationMessage>::encode(full);
    // 1767225600.25 - 978307200, the Unix time of 2001-01-01, gives 788918400.25. A quarter of a
    // second is exact in a double, so plain equality holds.
    EXPECT_EQ(fullJson.at("expiresAt"), Json(788918400.25)); // seconds since 2001
    EXPECT_EQ(fullJson.at("replyTo"), Json("00000000-0000-4000-8000-000000000002"));
    EXPECT_EQ(Codec<ConversationMessage>::decode(fullJson), full);

    for (const char* key : {"id", "sequence", "author", "content", "outgoing"}) {
        SCOPED_TRACE(key);
        Json missing = written;
        // Each round removes one key from a complete object, so the exception can only come from
        // that key.
        missing.erase(key);
        EXPECT_THROW(Codec<ConversationMessage>::decode(missing), DecodingError);
    }
    Json mistyped = written;
    // A number is refused where a boolean is due; 1 is not read as true.
    mistyped["outgoing"] = 1;
    EXPECT_THROW(Codec<ConversationMessage>::decode(mistyped), DecodingError);
}

TEST(OfflineHistoryThread, ApplyingChangesFollowsTheirVersions)
{
    // One row has neither expiry nor recorded version, the other has both. Their sequences, 20 and
    // 30, lie above the cut-off 10.
    Thread base;
    base.cutoff = 10;
    base.rows = {{first, row(first, 20)}, {second, row(second, 30, now.addSecs(100))}};
    base.decorations[first].editHistory[peer] = {QStringLiteral("édité")};
    base.decorations[second].editHistory[peer] = {QStringLiteral("aussi")};
    base.versions[second] = 5;

    Row replacement = row(first, 20, std::nullopt, QStringLiteral("remplacé"));
    replacement.sender = QStringLiteral("Odile");

    struct Case {
        const char* what;
        std::vector<Change> changes;
        // The return value of the last change, not of the whole list: the deletion-mark case
        // expects false although its first change took effect.
        bool lastApplied;
        std::function<void(Thread&)> expected;
    };
    const auto none = [](Thread&) {};
    const std::vector<Case> cases = {
        {"version 0 without a recorded version", {{first, 0, std::nullopt, now.addSecs(5), false}}, false, none},
        {"the recorded version again", {{second, 5, std::nullopt, std::nullopt, true}}, false, none},
        {"a higher version re-dates the row",
         {{second, 6, std::nullopt, now.addSecs(500), false}},
         true,
         [](Thread& t) {
             t.rows.at(second).message.expiresAt = now.addSecs(500);
             t.versions[second] = 6;
         }},
        {"no expiry in the change removes the row's",
         {{second, 6, std::nullopt, std::nullopt, false}},
         true,
         [](Thread& t) {
             // An absent expiry is a value of its own, meaning no expiry; it does not mean that
             // the old one stays.
             t.rows.at(second).message.expiresAt.reset();
             t.versions[second] = 6;
         }},
        {"a replacement row keeps the decorations",
         {{first, 3, replacement, std::nullopt, false}},
         true,
         [&](Thread& t) {
             // Nothing is recorded for this message, and 3 is accepted while the first case
             // refuses 0: a missing version acts like 0.
             t.rows.at(first) = replacement;
             t.versions[first] = 3;
         }},
        {"the deletion mark refuses every later change",
         {{first, Thread::deletionMark, std::nullopt, std::nullopt, true},
          {first, 7, replacement, std::nullopt, false}},
         false,
         [](Thread& t) {
             t.rows.erase(first);
             t.decorations.erase(first);
             // The mark is the largest signed 64-bit integer, so the change with version 7 that
             // follows cannot exceed it.
             t.versions[first] = Thread::deletionMark;
         }},
        {"removing an unknown message records its version",
         {{unknown, 1, std::nullopt, std::nullopt, true}},
         true,
         [](Thread& t) { t.versions[unknown] = 1; }},
        {"a change without row for an unknown message", {{unknown, 1, std::nullopt, now, false}}, false, none},
        {"an expiry already past drops the row but keeps the version",
         {{first, 2, std::nullopt, now, false}},
         true,
         [](Thread& t) {
             // An expiry equal to now counts as past. Version 2 stays behind without its row, so a
             // late change with version 1 or 2 is still refused.
             t.rows.erase(first);
             t.decorations.erase(first);
             t.versions[first] = 2;
         }},
        {"a replacement at the cut-off",
         {{first, 2, row(first, 10), std::nullopt, false}},
         true,
         [](Thread& t) {
             // The cut-off itself is excluded: sequence 10 with cut-off 10 goes, and the
             // decorations of the old row go with it.
             t.rows.erase(first);
             t.decorations.erase(first);
             t.versions[first] = 2;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Thread thread = base;
        bool applied = false;
        for (const Change& change : c.changes)
            applied = thread.apply(change, now);
        EXPECT_EQ(applied, c.lastApplied);
        Thread expected = base;
        c.expected(expected);
        EXPECT_EQ(thread, expected);
    }
}

TEST(OfflineHistoryThread, PruningAndNextExpiry)
{
    Thread thread;
    thread.cutoff = 10;
    thread.rows = {
        {first, row(first, 10)}, {second, row(second, 30, now)}, {unknown, row(unknown, 40, now.addSecs(60))}};
    thread.decorations[first] = {};
    thread.decorations[unknown] = {};
    thread.versions[first] = 4;
    thread.accessUntil = now.addSecs(600);
    // The earliest of the row expiries and the access limit. Asking removes nothing, even when
    // that instant has come.
    EXPECT_EQ(thread.nextExpiry(), now);

    EXPECT_TRUE(thread.prune(now));
    EXPECT_EQ(thread.rows.size(), 1u);
    EXPECT_TRUE(thread.rows.contains(unknown));
    EXPECT_EQ(thread.decorations.size(), 1u);
    // The version outlives the pruned row, so changes already seen for that message stay refused.
    EXPECT_EQ(thread.versions.at(first), 4);
    EXPECT_EQ(thread.nextExpiry(), now.addSecs(60));
    // The result tells whether something was removed; a second pass at the same instant finds
    // nothing left to do.
    EXPECT_FALSE(thread.prune(now));

    thread.rows.clear();
    EXPECT_EQ(thread.nextExpiry(), now.addSecs(600));
    thread.accessUntil.reset();
    EXPECT_EQ(thread.nextExpiry(), std::nullopt);
}

TEST(OfflineHistoryRow, GroupMessagesBecomeRows)
{
    const TestDevice author = odile();
    const TestDevice reader = bastien();
    const TestDevice former = capucine();
    const QUuid groupId = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
    // The former member is not in the member list, so the group cannot supply a name for that id.
    const GroupChat group{groupId, author.id, QStringLiteral("Projet"), {author.member(), reader.member()}};
    const QUuid messageId = QUuid::fromString(u"0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11");

    struct Case {
        const char* what;
        GroupPost post;
        const TestDevice* sealer;
        std::optional<QUuid> forwardedFrom;
        std::optional<std::int64_t> expiresAt;
        std::function<void(GroupMessage&)> damage;
        std::optional<Row> expected; // the message's id, sequence and sentAt filled below
    };
    const auto post = [](const QString& text, std::vector<QUuid> mentions = {},
                         std::optional<QString> sharedAuthor = std::nullopt,
                         std::optional<QString> replyExcerpt = std::nullopt) {
        GroupPost p;
        p.text = text;
        p.mentions = std::move(mentions);
        p.sharedAuthor = std::move(sharedAuthor);
        p.replyExcerpt = std::move(replyExcerpt);
        return p;
    };
    // Outgoing follows from the author being this device. No reply excerpt is set here, so the
    // white-space excerpt has to come out as if there had been none.
    const auto expectedRow = [&](const QUuid& by, const QString& text, const QString& sender, bool mentioned = false,
                                 std::optional<QDateTime> expiresAt = std::nullopt) {
        return Row{ConversationMessage{messageId, 42, std::nullopt, by, MessageContent::make(text), by == reader.id,
                                       1767225000, expiresAt},
                   sender, mentioned};
    };
    const std::int64_t nowSeconds = now.toSecsSinceEpoch();
    const std::vector<Case> cases = {
        {"a member's message mentioning this device", post("Salut", {reader.id}), &author, std::nullopt, std::nullopt,
         nullptr, expectedRow(author.id, "Salut", "Odile", true)},
        {"mentions of others only", post("Salut", {author.id}), &author, std::nullopt, std::nullopt, nullptr,
         expectedRow(author.id, "Salut", "Odile")},
        {"written by this device", post("Moi"), &reader, std::nullopt, std::nullopt, nullptr,
         expectedRow(reader.id, "Moi", "Bastien")},
        {"a history copy of a former member", post("Vieux"), &author, former.id, std::nullopt, nullptr,
         expectedRow(former.id, "Vieux", "Ancien membre")},
        {"a history copy naming its shared author", post("Vieux", {}, QStringLiteral("Capucine L.")), &author,
         former.id, std::nullopt, nullptr, expectedRow(former.id, "Vieux", "Capucine L.")},
        {"a white-space reply excerpt", post("Oui", {}, std::nullopt, QStringLiteral("  \n ")), &author, std::nullopt,
         std::nullopt, nullptr, expectedRow(author.id, "Oui", "Odile")},
        {"expiring a second from now", post("Vite"), &author, std::nullopt, nowSeconds + 1, nullptr,
         expectedRow(author.id, "Vite", "Odile", false, now.addSecs(1))},
        {"expiring now", post("Trop tard"), &author, std::nullopt, nowSeconds, nullptr, std::nullopt},
        {"no packet", post("Rien"), &author, std::nullopt, std::nullopt, [](GroupMessage& m) { m.packet.reset(); },
         std::nullopt},
        {"a box that does not open", post("Abîmé"), &author, std::nullopt, std::nullopt,
         [](GroupMessage& m) { m.packet->box.ciphertext[0] = char(m.packet->box.ciphertext[0] ^ 1); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GroupMessage message{messageId, 42, std::nullopt, 1767225000, c.expiresAt, std::nullopt};
        // A forwarded author makes the packet a history copy. The row then belongs to that former
        // member, although another device sealed it.
        const auto purpose = c.forwardedFrom ? GroupPacket::Purpose::history : GroupPacket::Purpose::message;
        message.packet =
            GroupPacket::seal(encodeJson(c.post), groupId, messageId, c.sealer->id, reader.id,
                              reader.identity.publicKeyText(), purpose, c.sealer->identity, c.forwardedFrom);
        // The damage needs a packet to act on, so it comes after the sealing. An entry with
        // nullptr holds an empty std::function, which tests as false.
        if (c.damage) c.damage(message);
        EXPECT_EQ(Row::fromGroupMessage(message, group, reader.id, reader.identity, now), c.expected);
    }
}
