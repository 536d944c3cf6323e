/*
 * Checks the stored JSON form of a verified group, then the in-place sorts and the row merge used
 * by the group views. golden() supplies the expected bytes and sample() the value they describe,
 * so a field changed in one needs the same change in the other. The ordering tests build their own
 * data and share no state.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"
#include "ZelvoChat/GroupViews/GroupOrdering.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"

#include <QFile>

using namespace parlume;
using zelvo::VerifiedGroup;

namespace {

// A file that cannot be opened gives an empty array, so callers check for that before comparing.
// Trimming lets the stored file end with a newline although the encoder's output is compared byte
// for byte.
QByteArray golden(const char* name)
{
    QFile file(QStringLiteral(ZELVO_TESTDATA_DIR "/Groups/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().trimmed();
}

// A group of three, one of them in for a day, with a picture.
VerifiedGroup sample()
{
    const QUuid admin = QUuid::fromString(u"A11CE000-3C1D-4B8A-A6F2-1D2E3F405161");
    const QUuid bob = QUuid::fromString(u"0B0B0000-E5F6-4789-9ABC-DEF012345678");
    const QUuid carol = QUuid::fromString(u"C0C0C0C0-1D1D-4E4E-8F8F-A0A0A0A0A0A0");
    VerifiedGroup group;
    group.details.group = GroupChat{QUuid::fromString(u"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161"),
                                    admin,
                                    QStringLiteral("Les Cousins"),
                                    {{admin, QStringLiteral("Alice"), QStringLiteral("AAAA")},
                                     {bob, QStringLiteral("Bob"), QStringLiteral("BBBB")},
                                     {carol, QStringLiteral("Carole"), QStringLiteral("CCCC")}}};
    group.details.admin = admin;
    group.details.active = {admin, carol, bob};
    // A whole number of seconds: a fraction would be lost in Unix seconds and the decoded group
    // would differ from this one.
    group.details.temporaryMembers = {{carol, QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC)}};
    // The explicit length takes exactly these four bytes. They are not valid UTF-8, so JSON cannot
    // hold them as raw text.
    group.details.avatar = QByteArray("\xFF\xD8\xFF\xE0", 4);
    group.accepted = true;
    return group;
}

// The record as the offline history stores it: its two keys as the codec writes them, the temporary
// members as an array alternating ids and dates, dates in Unix seconds.
TEST(VerifiedGroupTest, ItsJsonIsTheStoredForm)
{
    const VerifiedGroup group = sample();
    const QByteArray expected = golden("verified-group.json");
    ASSERT_FALSE(expected.isEmpty());
    // Compares bytes, so key order and spacing count as well as values.
    EXPECT_EQ(encodeJson(group), expected);
    const auto decoded = decodeJson<VerifiedGroup>(expected);
    EXPECT_EQ(decoded, group);
    EXPECT_EQ(decoded.id(), group.details.group.id);

    // Equality must see the flag, or the round trip above could lose it unnoticed.
    VerifiedGroup declined = group;
    declined.accepted = false;
    EXPECT_NE(declined, group);

    struct Row {
        const char* name;
        QByteArray json;
    };
    // Taken from the golden record, so each row below is wrong in one place only. The byte array
    // copies the text before the temporary string goes away.
    const QByteArray details = Json::parse(expected.toStdString())["details"].dump().c_str();
    const Row broken[] = {
        {"without accepted", "{\"details\":" + details + "}"},
        {"without details", "{\"accepted\":true}"},
        {"accepted as text", "{\"details\":" + details + ",\"accepted\":\"true\"}"},
        {"details not an object", "{\"details\":[],\"accepted\":true}"},
    };
    for (const Row& row : broken) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(decodeJson<VerifiedGroup>(row.json), DecodingError);
    }
    // Keys it does not know are passed over.
    const auto extra = decodeJson<VerifiedGroup>("{\"details\":" + details + ",\"accepted\":true,\"x\":1}");
    EXPECT_EQ(extra, group);
}

TEST(GroupOrderingTest, SortsAreStableAndInPlace)
{
    // Messages by sequence: the two fives keep their order.
    std::vector<zelvo::ConversationModel::Message> messages(4);
    // Expected order is index 3, 1, 0, 2: sequences 1, 3, 5, 5. The random ids tell the two fives
    // apart.
    const std::int64_t sequences[] = {5, 3, 5, 1};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        messages[i].sequence = sequences[i];
        messages[i].id = QUuid::createUuid();
    }
    // Read before the sort, which moves the messages within the same vector.
    const QUuid firstFive = messages[0].id;
    const QUuid secondFive = messages[2].id;
    zelvo::sortBySequence(messages);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].sequence, 1);
    EXPECT_EQ(messages[1].sequence, 3);
    EXPECT_EQ(messages[2].id, firstFive);
    EXPECT_EQ(messages[3].id, secondFive);
    std::vector<zelvo::ConversationModel::Message> none;
    zelvo::sortBySequence(none);
    EXPECT_TRUE(none.empty());

    // Ids by their upper-case text: a digit before a letter, whatever QUuid's own order says.
    const QUuid letter = QUuid::fromString(u"a0000000-0000-4000-8000-000000000000");
    const QUuid digit = QUuid::fromString(u"90000000-0000-4000-8000-000000000000");
    const QUuid lower = QUuid::fromString(u"0b000000-0000-4000-8000-000000000000");
    std::vector<QUuid> ids{letter, digit, lower};
    zelvo::sortByIdentifierText(ids);
    // The first characters decide: 0, then 9, then A.
    EXPECT_EQ(ids, (std::vector<QUuid>{lower, digit, letter}));

    struct Row {
        const char* name;
        std::vector<QString> input;
        std::vector<QString> sorted;
    };
    // As plain text "Groupe 10" would come first, since 1 precedes 2. In the accent row É ranks
    // with E, so the second letters l, m, r decide; by code point Élodie would be last.
    const Row names[] = {
        {"numbers by value", {"Groupe 10", "Groupe 2"}, {"Groupe 2", "Groupe 10"}},
        {"case ignored, equal ones keep their order", {"bob", "Alice", "Bob"}, {"Alice", "bob", "Bob"}},
        {"accents after letters", {"Élodie", "Eric", "Emma"}, {"Élodie", "Emma", "Eric"}},
        {"empty", {}, {}},
    };
    for (const Row& row : names) {
        SCOPED_TRACE(row.name);
        // The sort changes its argument, so it works on a copy of the constant row.
        std::vector<QString> sorted = row.input;
        zelvo::sortByLocalizedName(sorted);
        EXPECT_EQ(sorted, row.sorted);
    }
}

TEST(GroupOrderingTest, MergedRowsTakeTheIncomingOne)
{
    using Rows = std::map<QUuid, zelvo::OfflineHistoryRow>;
    // One id for each case: only in the target, in both maps, only in the incoming one.
    const QUuid kept = QUuid::createUuid();
    const QUuid both = QUuid::createUuid();
    const QUuid added = QUuid::createUuid();
    zelvo::OfflineHistoryRow old;
    old.sender = QStringLiteral("avant");
    zelvo::OfflineHistoryRow fresh;
    fresh.sender = QStringLiteral("après");
    Rows target{{kept, old}, {both, old}};
    // Merging nothing must leave the target as it was.
    zelvo::mergeRows(Rows{}, target);
    EXPECT_EQ(target, (Rows{{kept, old}, {both, old}}));
    // For the shared id "après" replaces "avant", the target's own row stays, and the new id is
    // inserted.
    zelvo::mergeRows(Rows{{both, fresh}, {added, fresh}}, target);
    EXPECT_EQ(target, (Rows{{kept, old}, {both, fresh}, {added, fresh}}));
}

} // namespace
