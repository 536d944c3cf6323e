/*
 * Runs JSON texts through decodeJson and through parseJson with Codec::decode, then compares the
 * values, the refusals and the written bytes. The first test works through a table of accepted and
 * refused texts, with attempt turning each reading into an Outcome so that both can be examined
 * even when both throw. The others write values with awkward strings, feed records that hold
 * several faults, and read a stored thread whose decorations stand at different places. The tests
 * share only the constants and helpers at the top, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/MessageDecorations.h"
#include "ZelvoChat/Conversation/OfflineHistoryJournal.h"

#include "ParlumeCore/Codec/Json.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QUuid>

#include <map>
#include <optional>
#include <string>
#include <vector>

// The decorations are read and written two ways: straight from and to text for whole documents
// (a stored thread, the records in bulk), and through the document tree where they sit inside
// another record (a journal entry). These tests hold the two against each other.

using namespace parlume;
using zelvo::MessageDecorations;

namespace {

const QUuid alice = QUuid::fromString(u"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161");
const QUuid bruno = QUuid::fromString(u"A1B2C3D4-E5F6-4789-9ABC-DEF012345678");
// The same two ids as quoted JSON strings, ready to be spliced into a document. They must stay
// equal to alice and bruno: the stored thread test writes B into its text and looks up bruno in
// the result.
const std::string A = "\"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161\"";
const std::string B = "\"A1B2C3D4-E5F6-4789-9ABC-DEF012345678\"";

template <typename T>
T viaTree(QByteArrayView text)
{
    // The whole text is parsed before a field is looked at, so on this way a syntax error at the
    // very end wins over a wrong field near the start. The direct way is held to the same answer.
    return Codec<T>::decode(parseJson(text));
}

// What one reading came to. attempt fills exactly one of the two members, so a test may
// dereference read once it knows that error is empty.
struct Outcome {
    std::optional<DecodingError> error;
    std::optional<MessageDecorations> read;
};

// Only a DecodingError becomes an outcome. An exception of another type passes through and fails
// the test that called.
template <typename Read>
Outcome attempt(Read read)
{
    try {
        return {std::nullopt, read()};
    } catch (const DecodingError& e) {
        return {e, std::nullopt};
    }
}

// Builds a record with the three required keys, each empty, and puts the given members after them.
// The caller passes members without an outer comma; for an empty string the comma is left out too,
// since a trailing one would not be JSON.
std::string record(const std::string& inside)
{
    return "{\"editHistory\":[],\"reactions\":[],\"stickerPositions\":[]" + (inside.empty() ? "" : "," + inside) + "}";
}

} // namespace

// Every document is read alike both ways: the same decorations, or a refusal of the same kind at
// the same key; what is read writes back to the same bytes both ways.
TEST(MessageDecorationsText, ReadsAndWritesAsTheDocumentTreeDoes)
{
    QFile golden(QStringLiteral(ZELVO_TESTDATA_DIR "/Conversation/decorations.json"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    using Kind = DecodingError::Kind;
    struct Row {
        std::string text;
        // No value means that both ways must accept the text.
        std::optional<Kind> refused;
        // The path to the fault. Maps keyed by id are flat arrays of id, value, id, value, so
        // "reactionTimes[1].x" is member x of the object that belongs to the id at index 0. It
        // stays empty when the top value itself is refused, and it is not compared for malformed
        // texts.
        std::string key = {};
    };
    // Some rows sit right at a limit: 9223372036854775807 is the largest 64-bit integer and is
    // read, one more is refused, and so is 1.0 where an integer is wanted. A repeated object key
    // is accepted, but a repeated id in a flat array is refused at the index of its second
    // appearance, 2 in [A, value, A, value]. Among the malformed rows, substr(0, 30) cuts the
    // record just after "reactions": and insert puts a zero byte inside the first key, between
    // "edi" and "tHistory".
    const std::vector<Row> rows = {
        {golden.readAll().trimmed().toStdString(), std::nullopt},
        {record("\"other\":{\"deep\":[1,{\"x\":[null,true]}]},\"more\":\"x\""), std::nullopt},
        {record("\"reactionSelections\":null,\"reactionTimes\":null,\"reactionOccurrences\":null"), std::nullopt},
        // The later of two keys stands.
        {"{\"editHistory\":[" + A + ",[1]],\"editHistory\":[" + A +
             ",[\"b\"]],\"reactions\":[],\"stickerPositions\":[]}",
         std::nullopt},
        {"{\"editHistory\":[],\"reactions\":[" + B + ",\"x\"],\"reactions\":null,\"stickerPositions\":[]}",
         Kind::missingKey, "reactions"},
        {record("\"reactionOccurrences\":[" + A + ",{\"😂\":[-9223372036854775808,null,0],\"😂\":[7]}]"), std::nullopt},
        {record("\"reactionTimes\":[" + B + ",{\"é\":9223372036854775807,\"\\u00e9\\ud83d\\ude02\":-1}]"),
         std::nullopt},
        {"{\"editHistory\":[" + A +
             ",[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0001\\u007f\\u00e9\"]],\"reactions\":[],"
             "\"stickerPositions\":[" +
             B + ",{\"y\":0,\"x\":1000,\"size\":32,\"displaySize\":null,\"rotation\":-180,\"tilt\":[{}]}]}",
         std::nullopt},
        {"{\"editHistory\":[\"6f9a4e52-3c1d-4b8a-a6f2-1d2e3f405161\",[]],\"reactions\":[],\"stickerPositions\":[]}",
         std::nullopt},
        // Refused.
        {"{\"editHistory\":[],\"stickerPositions\":[]}", Kind::missingKey, "reactions"},
        {"{\"editHistory\":[],\"reactions\":[],\"stickerPositions\":null}", Kind::missingKey, "stickerPositions"},
        {"{\"legacyReactions\":[],\"editHistory\":[],\"stickerPositions\":[]}", Kind::missingKey, "reactions"},
        {record("\"reactionTimes\":[" + A + ",{\"x\":1.0}]"), Kind::invalidValue, "reactionTimes[1].x"},
        {record("\"reactionTimes\":[" + A + ",{\"x\":9223372036854775808}]"), Kind::invalidValue, "reactionTimes[1].x"},
        {record("\"reactionOccurrences\":[" + A + ",{\"x\":[1,\"2\"]}]"), Kind::invalidValue,
         "reactionOccurrences[1].x[1]"},
        {record("\"reactionSelections\":[" + A + ",[\"a\"]," + A + ",[]]"), Kind::invalidValue,
         "reactionSelections[2]"},
        {record("\"reactionSelections\":[" + A + "]"), Kind::invalidValue, "reactionSelections"},
        {record("\"reactionSelections\":{}"), Kind::invalidValue, "reactionSelections"},
        {record("\"reactionSelections\":[\"{6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161}\",[]]"), Kind::invalidValue,
         "reactionSelections[0]"},
        {"{\"editHistory\":[" + A + ",[\"a\",null]],\"reactions\":[],\"stickerPositions\":[]}", Kind::invalidValue,
         "editHistory[1][1]"},
        {"{\"editHistory\":[],\"reactions\":[" + A + ",7],\"stickerPositions\":[]}", Kind::invalidValue,
         "reactions[1]"},
        {"{\"editHistory\":[],\"reactions\":[],\"stickerPositions\":[" + A + ",{\"x\":1,\"size\":64}]}",
         Kind::missingKey, "stickerPositions[1].y"},
        {"{\"editHistory\":[],\"reactions\":[],\"stickerPositions\":[" + A + ",{\"x\":1,\"y\":2,\"size\":true}]}",
         Kind::invalidValue, "stickerPositions[1].size"},
        {"{\"editHistory\":[],\"reactions\":[],\"stickerPositions\":[" + A + ",null]}", Kind::invalidValue,
         "stickerPositions[1]"},
        {"[]", Kind::invalidValue, ""},
        {"null", Kind::invalidValue, ""},
        // Not JSON, even where a fault of the form comes first.
        {record("").substr(0, 30), Kind::malformed},
        {record("") + "x", Kind::malformed},
        {"{\"editHistory\":5,\"reactions\":[],\"stickerPositions\":[]", Kind::malformed},
        {record("\"x\":\"\xC3\x28\""), Kind::malformed},
        {record("\"x\":\"\\ud83d\""), Kind::malformed},
        {record("\"x\":01"), Kind::malformed},
        {std::string(record("")).insert(5, 1, '\0'), Kind::malformed},
        {std::string(200, '[') + std::string(200, ']'), Kind::malformed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The length is passed explicitly because one row contains a zero byte, where a view made
        // from a plain C string would end. The view borrows the bytes of row.text, which lives
        // through the whole turn of the loop.
        const QByteArrayView text(row.text.data(), qsizetype(row.text.size()));
        const Outcome direct = attempt([&] { return decodeJson<MessageDecorations>(text); });
        const Outcome tree = attempt([&] { return viaTree<MessageDecorations>(text); });
        if (row.refused) {
            // Both errors must be present before the lines below dereference them.
            ASSERT_TRUE(direct.error && tree.error);
            EXPECT_EQ(direct.error->kind(), *row.refused) << direct.error->what();
            EXPECT_EQ(tree.error->kind(), *row.refused) << tree.error->what();
            if (*row.refused != Kind::malformed) {
                EXPECT_EQ(direct.error->key(), row.key) << direct.error->what();
                EXPECT_EQ(tree.error->key(), row.key) << tree.error->what();
            } else {
                // There is no key to compare for a text that is not JSON, so the whole messages
                // must agree instead.
                EXPECT_STREQ(direct.error->what(), tree.error->what());
            }
            // A refused text gives no decorations to write back or to nest in a list.
            continue;
        }
        // The message after the assertion is evaluated only when the assertion fails, so the empty
        // optional is not dereferenced on success.
        ASSERT_FALSE(direct.error) << direct.error->what();
        ASSERT_FALSE(tree.error) << tree.error->what();
        EXPECT_EQ(*direct.read, *tree.read);
        // The two written forms are compared with each other and not with row.text, which may
        // repeat a key or spell an id in lower case.
        EXPECT_EQ(encodeJson(*direct.read), dumpJson(Codec<MessageDecorations>::encode(*direct.read)));

        // The same record in a list and under a message's id.
        const std::string list = "[" + row.text + "," + row.text + "]";
        EXPECT_EQ(decodeJson<std::vector<MessageDecorations>>(QByteArray::fromStdString(list)),
                  (std::vector<MessageDecorations>{*tree.read, *tree.read}));
        // The faulty record is the value at index 3, after A, the good record and B. It lacks both
        // stickerPositions and reactions; stickerPositions is read first, so that is the key
        // reported behind the index.
        const std::string byMessage = "[" + A + "," + row.text + "," + B + ",{\"editHistory\":[]}]";
        // The map is read only for the error it throws. The empty decorations are returned because
        // an Outcome can hold no other type.
        const Outcome keyed = attempt([&] {
            decodeJson<std::map<QUuid, MessageDecorations>>(QByteArray::fromStdString(byMessage));
            return MessageDecorations();
        });
        ASSERT_TRUE(keyed.error);
        EXPECT_EQ(keyed.error->key(), "[3].stickerPositions");
    }
}

// Written texts and emoji keys: the control characters escaped as the library escapes them,
// emoji objects in the order of their UTF-8 bytes, which is not the order of their UTF-16 units.
TEST(MessageDecorationsText, WritesTheBytesOfTheDocumentTree)
{
    const QString wide = QString::fromUtf8("\xEF\xBC\x81"); // U+FF01, after the surrogates in UTF-16
    const QString laugh = QString::fromUtf8("😂");           // U+1F602
    // The first half of a surrogate pair followed by a plain letter. It has no valid UTF-8 form,
    // so both writers must treat it alike.
    const QChar lone[] = {QChar(0xD83D), QChar(u'a')};
    MessageDecorations d;
    QString controls;
    // Runs up to 0x20, which takes in all 32 control characters and the space, the first character
    // that needs no escape.
    for (char16_t c = 0; c < 0x21; ++c)
        controls += QChar(c);
    // The length 2 is needed because the array has no terminating zero.
    d.editHistory[alice] = {controls + QStringLiteral("\"\\/\x7f"), QString(lone, 2), QString()};
    d.legacyReactions[bruno] = laugh;
    d.reactionTimes = std::map<QUuid, std::map<QString, std::int64_t>>{{bruno, {{wide, 1}, {laugh, 2}}}};
    // Empty at every level: a list whose one element has no value, an empty list, and an id
    // without emoji.
    d.reactionOccurrences =
        std::map<QUuid, MessageDecorations::Occurrences>{{alice, {{wide, {std::nullopt}}, {laugh, {}}}}, {bruno, {}}};
    d.reactionSelections = std::map<QUuid, std::vector<QString>>{};
    // Each of the two positions sets the optional value that the other leaves out, so both forms
    // of both are written.
    d.stickerPositions[alice] = StickerPosition{0, 1000, 128, std::nullopt, -180};
    d.stickerPositions[bruno] = StickerPosition{500, 1, 64, 384, std::nullopt};

    const QByteArray direct = encodeJson(d);
    EXPECT_EQ(direct, dumpJson(Codec<MessageDecorations>::encode(d)));
    // The map itself yields laugh first, as the unit D83D is below FF01, while in UTF-8 the byte
    // EF comes before F0. indexOf finds the first place of each, so this also relies on the single
    // laugh of legacyReactions being written after an emoji object.
    EXPECT_LT(direct.indexOf(wide.toUtf8()), direct.indexOf(laugh.toUtf8()));

    const std::map<QUuid, MessageDecorations> byMessage = {{alice, d}, {bruno, MessageDecorations()}};
    EXPECT_EQ(encodeJson(byMessage), dumpJson(Codec<std::map<QUuid, MessageDecorations>>::encode(byMessage)));
    using ByMessage = std::map<QUuid, MessageDecorations>;
    // Compared with the tree's reading and not with byMessage, because the lone surrogate cannot
    // come back as it was.
    EXPECT_EQ(decodeJson<ByMessage>(encodeJson(byMessage)), viaTree<ByMessage>(encodeJson(byMessage)));
}

// A record that breaks two rules reports the earlier key in the reading order: editHistory,
// reactionSelections, reactionTimes, reactionOccurrences, stickerPositions, then reactions.
TEST(MessageDecorationsText, ReportsTheFirstFaultInReadingOrder)
{
    struct Row {
        std::string text;
        std::string key;
    };
    // The order of the keys in the text differs from the reading order on purpose. In the second
    // row stickerPositions is wrong and stands first, yet reactionTimes is reported; in the first,
    // the missing editHistory comes before the wrong reactionSelections.
    const std::vector<Row> rows = {
        {"{\"reactions\":[],\"stickerPositions\":[],\"reactionSelections\":7}", "editHistory"},
        {"{\"stickerPositions\":5,\"editHistory\":[],\"reactionTimes\":[" + A + ",[]]}", "reactionTimes[1]"},
        {"{\"editHistory\":[],\"stickerPositions\":{}}", "stickerPositions"},
        {"{\"reactions\":[" + A + "],\"editHistory\":[],\"stickerPositions\":[],\"reactionOccurrences\":[1,2]}",
         "reactionOccurrences[0]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        try {
            decodeJson<MessageDecorations>(QByteArray::fromStdString(row.text));
            // Reached only when nothing was thrown; without it a text that is wrongly accepted
            // would pass unnoticed.
            ADD_FAILURE() << "read";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.key(), row.key) << e.what();
        }
    }
}

// A whole stored thread: its decorations read straight from the text wherever the key stands,
// the rest as before.
TEST(MessageDecorationsText, AStoredThreadReadsItsDecorationsFromTheText)
{
    const std::string decorations = "[" + A + "," + record("\"reactionSelections\":[" + B + ",[\"👍🏿\"]]") + "]";
    const std::string rest = "\"rows\":[],\"sequence\":3,\"changed\":4,\"extraCursor\":5,\"cutoff\":1,\"versions\":[]";
    // The key stands first, then last after an empty one that it must replace, then after a member
    // x with a "decorations" of its own, which must not be taken for the thread's. Only the first
    // text has a journal number; the others must be read without it.
    for (const std::string& text : {"{\"decorations\":" + decorations + "," + rest + ",\"journal\":2}",
                                    "{" + rest + ",\"decorations\":[],\"decorations\":" + decorations + "}",
                                    "{" + rest + ",\"x\":{\"decorations\":5},\"decorations\":" + decorations + "}"}) {
        SCOPED_TRACE(text);
        const QByteArray bytes = QByteArray::fromStdString(text);
        const auto direct = decodeJson<zelvo::OfflineHistoryStoredThread>(bytes);
        const auto tree = viaTree<zelvo::OfflineHistoryStoredThread>(bytes);
        EXPECT_EQ(direct.thread, tree.thread);
        EXPECT_EQ(direct.journal, tree.journal);
        // Checked before begin() is dereferenced. For the second text it also shows that the later
        // key won, since the earlier one held no decorations.
        ASSERT_EQ(direct.thread.decorations.size(), 1u);
        EXPECT_EQ(direct.thread.decorations.begin()->second.currentSelections().at(bruno).at(0),
                  QStringLiteral("👍🏿"));
    }
    // A null counts as a missing key, and a fault inside the decorations carries the outer path in
    // front of its own. In the last row rest already holds "sequence":3, and the later 1.5 is the
    // one that stands and is refused.
    for (const auto& [text, key] : std::vector<std::pair<std::string, std::string>>{
             {"{" + rest + "}", "decorations"},
             {"{" + rest + ",\"decorations\":null}", "decorations"},
             {"{" + rest + ",\"decorations\":[" + A + ",{}]}", "decorations[1].editHistory"},
             {"{" + rest + ",\"decorations\":" + decorations + ",\"sequence\":1.5}", "sequence"}}) {
        SCOPED_TRACE(text);
        try {
            decodeJson<zelvo::OfflineHistoryStoredThread>(QByteArray::fromStdString(text));
            ADD_FAILURE() << "read";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.key(), key) << e.what();
        }
    }
    // The text breaks off inside the decorations themselves, so the direct reading meets the end
    // of the input.
    EXPECT_THROW(
        decodeJson<zelvo::OfflineHistoryStoredThread>(QByteArray::fromStdString("{" + rest + ",\"decorations\":[")),
        DecodingError);
}
