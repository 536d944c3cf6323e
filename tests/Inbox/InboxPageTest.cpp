// The account inbox's records as the relay sends them, and the requests that ask for them.

#include "ParlumeCore/Inbox/InboxPage.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/GroupPacket.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <functional>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const QUuid messageId = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
const QUuid otherMessage = QUuid::fromString(QStringLiteral("99999999-2222-4333-8444-555555555555"));
const QUuid callId = QUuid::fromString(QStringLiteral("C0FFEE00-2222-4333-8444-555555555555"));

std::string text(const QUuid& id)
{
    return uuidText(id).toStdString();
}

class InboxPageTest : public ::testing::Test {
protected:
    // Builds the same page twice, once as JSON in `full` and once as a record in `expected`; a
    // member added to one needs its counterpart in the other, or the comparison in the first test
    // fails. The devices a and b are ready to use here because members are initialised before the
    // constructor body runs.
    InboxPageTest()
    {
        StoredMessage stored;
        stored.sequence = 3;
        stored.envelope = b.text(a, QStringLiteral("Coucou"));
        stored.sentAt = 1'767'225'600;
        stored.expiresAt = 1'767'229'200;
        storedJson = Codec<StoredMessage>::encode(stored);

        // One sealed packet serves both the edit and the reaction. Decoding carries it along
        // without opening it, which is why the edit can hold a packet sealed for the purpose
        // reaction.
        const GroupPacket packet =
            GroupPacket::seal("🎉", messageId, QUuid::createUuid(), b.id, a.id, a.identity.publicKeyText(),
                              GroupPacket::Purpose::reaction, b.identity);
        // The fields of one extra, used as the base of the edit and the reaction below. Sequence 9
        // stays with the reaction and the edit gets 8, so mixing up the two would show in the
        // comparison.
        extraJson = json{{"sequence", 9},
                         {"message", text(messageId)},
                         {"kind", "reaction"},
                         {"packet", Codec<GroupPacket>::encode(packet)}};
        json edit = extraJson;
        edit["sequence"] = 8;
        edit["kind"] = "edit";

        // A reaction record is flat: chat, group, messageSequence and expiresAt lie beside the
        // keys of the extra. Its "sequence" 9 belongs to the extra, while "messageSequence" 3
        // matches the stored message's own sequence.
        json reaction = extraJson;
        reaction["chat"] = text(b.id);
        reaction["group"] = false;
        reaction["messageSequence"] = 3;
        reaction["expiresAt"] = 1'767'229'200;

        // The lists are spelled json::array because nlohmann reads a braced list of pairs that
        // each begin with a string as an object. That is what happens to "groups" here, which
        // becomes an object with the keys a and b.
        full = json{
            {"groupSync", {{"revision", "g7"}, {"groups", {{"a", "1"}, {"b", "2"}}}}},
            {"cursor", 40},
            {"changeCursor", 12},
            {"messages", json::array({storedJson})},
            {"changes", json::array({{{"id", text(otherMessage)}, {"removed", true}},
                                     {{"id", text(messageId)}, {"removed", false}, {"expiresAt", 1'767'230'000}}})},
            {"unread",
             json::array(
                 {{{"chat", text(b.id)}, {"id", text(messageId)}, {"sequence", 3}, {"expires", 1'767'229'200}}})},
            {"unreadRevision", "u3"},
            {"missedCalls", json::array({{{"id", text(callId)},
                                          {"peer", text(b.id)},
                                          {"missedAt", 1'767'225'000},
                                          {"expiresAt", 1'767'311'400}}})},
            {"previewReceipts", {{uuidText(b.id).toLower().toStdString(), {{"sequence", 2}, {"status", "delivered"}}}}},
            {"previewEdits", json::array({edit})},
            {"reactionCursor", 9},
            {"reactions", json::array({reaction})},
        };

        expected.groupSync = InboxPage::GroupSync{
            QStringLiteral("g7"),
            {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}}};
        expected.cursor = 40;
        expected.changeCursor = 12;
        expected.messages = {stored};
        expected.changes = {{otherMessage, true, std::nullopt}, {messageId, false, 1'767'230'000}};
        expected.unread = std::vector<InboxPage::Unread>{{b.id, messageId, 3, 1'767'229'200}};
        expected.unreadRevision = QStringLiteral("u3");
        expected.missedCalls = std::vector<MissedCall>{{callId, b.id, 1'767'225'000, 1'767'311'400}};
        // The map key is the text as it stands in the page, here in lower case. Decoding must not
        // change its case, because previewReceipt looks for the two spellings one after the other.
        expected.previewReceipts =
            std::map<QString, PreviewReceipt>{{uuidText(b.id).toLower(), {2, PreviewReceipt::Status::delivered}}};
        expected.previewEdits = std::vector<MessageExtra>{MessageExtra{8, messageId, MessageExtra::Kind::edit, packet}};
        expected.reactionCursor = 9;
        const MessageExtra reactionExtra{9, messageId, MessageExtra::Kind::reaction, packet};
        expected.reactions = std::vector<InboxPage::Reaction>{{b.id, false, 3, 1'767'229'200, reactionExtra}};
    }

    // Decodes a page that must fail and hands back the error for the caller to compare. Only
    // DecodingError is caught; another exception leaves the function and fails the test by itself.
    static DecodingError decodingErrorOf(const json& page)
    {
        try {
            Codec<InboxPage>::decode(page);
        } catch (const DecodingError& error) {
            return error;
        }
        // ADD_FAILURE marks the test as failed but does not leave the function, so some error
        // still has to be returned after it.
        ADD_FAILURE() << "the page decoded";
        return DecodingError(DecodingError::Kind::malformed, {}, {});
    }

    const TestDevice a = alice();
    const TestDevice b = bob();
    json storedJson;
    json extraJson;
    json full;
    InboxPage expected;
};

TEST_F(InboxPageTest, APageWithEveryMemberDecodesEachOfThem)
{
    EXPECT_EQ(decodeJson<InboxPage>(dumpJson(full)), expected);
    // The message inside still opens: nothing of the envelope is lost on the way.
    const InboxPage page = decodeJson<InboxPage>(dumpJson(full));
    EXPECT_EQ(page.messages.at(0).envelope.open(a.id, a.identity, b.id, b.identity.publicKeyText()).text,
              QStringLiteral("Coucou"));
}

TEST_F(InboxPageTest, EachOptionalMemberMayBeMissingOrNull)
{
    struct Case {
        const char* key;
        std::function<void(InboxPage&)> clear;
    };
    const Case cases[] = {
        {"groupSync", [](InboxPage& p) { p.groupSync.reset(); }},
        {"unread", [](InboxPage& p) { p.unread.reset(); }},
        {"unreadRevision", [](InboxPage& p) { p.unreadRevision.reset(); }},
        {"missedCalls", [](InboxPage& p) { p.missedCalls.reset(); }},
        {"previewReceipts", [](InboxPage& p) { p.previewReceipts.reset(); }},
        {"previewEdits", [](InboxPage& p) { p.previewEdits.reset(); }},
        {"reactionCursor", [](InboxPage& p) { p.reactionCursor.reset(); }},
        {"reactions", [](InboxPage& p) { p.reactions.reset(); }},
    };
    json bare = full;
    InboxPage bareExpected = expected;
    // Each round removes one member from fresh copies, and also from `bare` and `bareExpected`,
    // which keep their losses from round to round and end with no optional member at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        InboxPage without = expected;
        c.clear(without);
        c.clear(bareExpected);

        json missing = full;
        missing.erase(c.key);
        EXPECT_EQ(Codec<InboxPage>::decode(missing), without);
        json null = full;
        null[c.key] = nullptr;
        EXPECT_EQ(Codec<InboxPage>::decode(null), without);
        bare.erase(c.key);
    }
    // All of them at once: the four required members alone make a page.
    EXPECT_EQ(Codec<InboxPage>::decode(bare), bareExpected);
    // Guards the table: `full` has twelve members and the table removes eight. An optional member
    // added to `full` without a row would leave five here.
    EXPECT_EQ(bare.size(), 4u);
}

// For a required member null counts as missing: both forms give the kind missingKey, and at the
// top level the path is the bare key.
TEST_F(InboxPageTest, AMissingRequiredMemberFailsThePageNamingIt)
{
    for (const char* key : {"cursor", "changeCursor", "messages", "changes"}) {
        SCOPED_TRACE(key);
        for (const bool null : {false, true}) {
            json page = full;
            if (null)
                page[key] = nullptr;
            else
                page.erase(key);
            const DecodingError error = decodingErrorOf(page);
            EXPECT_EQ(error.kind(), DecodingError::Kind::missingKey);
            EXPECT_EQ(error.key(), key);
        }
    }
}

// Damage anywhere inside fails the page as a whole, and the error's key is the path to the spot: a
// dot before an object key, an index in brackets for an array. The second change without its flag
// therefore gives changes[1].removed.
TEST_F(InboxPageTest, ADamagedNestedRecordFailsTheWholePageWithItsPath)
{
    const std::string receiptKey = uuidText(b.id).toLower().toStdString();
    struct Case {
        const char* what;
        std::function<void(json&)> damage;
        std::string path;
    };
    // Values are not converted to fit: 1 is not taken as true, "40" not as 40, and 40.5 is not cut
    // to 40. A receipt's status must match in upper and lower case too. Optional lists get no
    // leniency either: "unread" may be missing from a page, but once it is there, a record in it
    // without its chat fails everything.
    const Case cases[] = {
        {"unknown receipt status", [&](json& p) { p["previewReceipts"][receiptKey]["status"] = "seen"; },
         "previewReceipts." + receiptKey + ".status"},
        {"receipt status in another case", [&](json& p) { p["previewReceipts"][receiptKey]["status"] = "Read"; },
         "previewReceipts." + receiptKey + ".status"},
        {"receipt without sequence", [&](json& p) { p["previewReceipts"][receiptKey].erase("sequence"); },
         "previewReceipts." + receiptKey + ".sequence"},
        {"change without removed", [](json& p) { p["changes"][1].erase("removed"); }, "changes[1].removed"},
        {"change removed as a number", [](json& p) { p["changes"][0]["removed"] = 1; }, "changes[0].removed"},
        {"unread without chat", [](json& p) { p["unread"][0].erase("chat"); }, "unread[0].chat"},
        {"unread with a malformed id", [](json& p) { p["unread"][0]["id"] = "not-a-uuid"; }, "unread[0].id"},
        {"reaction without its extra's sequence", [](json& p) { p["reactions"][0].erase("sequence"); },
         "reactions[0].sequence"},
        {"reaction without messageSequence", [](json& p) { p["reactions"][0].erase("messageSequence"); },
         "reactions[0].messageSequence"},
        {"reaction without group", [](json& p) { p["reactions"][0].erase("group"); }, "reactions[0].group"},
        {"edit of an unknown kind", [](json& p) { p["previewEdits"][0]["kind"] = "poke"; }, "previewEdits[0].kind"},
        {"group map with a number", [](json& p) { p["groupSync"]["groups"]["a"] = 1; }, "groupSync.groups.a"},
        {"cursor as a fraction", [](json& p) { p["cursor"] = 40.5; }, "cursor"},
        {"cursor as text", [](json& p) { p["cursor"] = "40"; }, "cursor"},
        {"message without its envelope", [](json& p) { p["messages"][0].erase("envelope"); }, "messages[0].envelope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json page = full;
        c.damage(page);
        // Only the path is compared; the cases mix missing keys with values of a wrong type or
        // content.
        EXPECT_EQ(decodingErrorOf(page).key(), c.path);
    }
}

TEST_F(InboxPageTest, RecordsReadOnlyTheirOwnKeys)
{
    // "expiresAt" is not the unread marker's key, and unknown keys are ignored everywhere.
    json page = full;
    // The 5 must appear nowhere: the unread record reads "expires" alone and the change reads
    // "expiresAt" alone, so a key put in the other's place leaves the field empty.
    page["unread"][0].erase("expires");
    page["unread"][0]["expiresAt"] = 5;
    page["changes"][0]["expires"] = 5;
    page["somethingNew"] = json::array({1, 2});
    const InboxPage decoded = Codec<InboxPage>::decode(page);
    EXPECT_EQ(decoded.unread->at(0).expires, std::nullopt);
    EXPECT_EQ(decoded.changes.at(0).expiresAt, std::nullopt);

    // A reaction's extra is read from the reaction's own object, never from a nested one.
    json nested = full;
    // chat, group and messageSequence are given so that none of them can be the key reported. The
    // extra is complete but lies one level too deep, so the reader finds no "sequence" in the
    // reaction itself and names reactions[0].sequence, not a path through "extra".
    json reaction = json{{"chat", text(b.id)}, {"group", true}, {"messageSequence", 3}, {"extra", extraJson}};
    nested["reactions"] = json::array({reaction});
    EXPECT_EQ(decodingErrorOf(nested).key(), "reactions[0].sequence");
}

TEST_F(InboxPageTest, PreviewReceiptsAreFoundByLowerCaseKeyFirstThenUpperCase)
{
    // The two receipts differ in sequence and in status, so the comparison shows which key was
    // used.
    const PreviewReceipt lower{5, PreviewReceipt::Status::read};
    const PreviewReceipt upper{4, PreviewReceipt::Status::sent};
    InboxPage page;
    EXPECT_EQ(page.previewReceipt(b.id), std::nullopt);

    page.previewReceipts = std::map<QString, PreviewReceipt>{{uuidText(b.id), upper}};
    EXPECT_EQ(page.previewReceipt(b.id), upper);
    // QString keys compare with their case, so this adds a second entry beside the first, and from
    // now on the lower-case one wins.
    page.previewReceipts->emplace(uuidText(b.id).toLower(), lower);
    EXPECT_EQ(page.previewReceipt(b.id), lower);
    EXPECT_EQ(page.previewReceipt(a.id), std::nullopt);
}

TEST_F(InboxPageTest, NotificationAnswersCarryADirectOrAGroupMessage)
{
    const QUuid group = QUuid::createUuid();
    const json groupMessage{{"id", text(messageId)}, {"sequence", 12}, {"sentAt", 1'767'225'600}};
    const auto direct =
        Codec<InboxPage::NotificationMessage>::decode(json{{"chat", text(b.id)}, {"direct", storedJson}});
    EXPECT_EQ(direct.chat, b.id);
    EXPECT_EQ(direct.direct, expected.messages.at(0));
    EXPECT_EQ(direct.group, std::nullopt);

    const auto grouped =
        Codec<InboxPage::NotificationMessage>::decode(json{{"chat", text(group)}, {"group", groupMessage}});
    ASSERT_TRUE(grouped.group);
    EXPECT_EQ(grouped.group->sequence, 12);
    EXPECT_EQ(grouped.direct, std::nullopt);

    // No key is required, not even the chat: an empty object reads as a record with nothing set.
    EXPECT_EQ(Codec<InboxPage::NotificationMessage>::decode(json::object()), InboxPage::NotificationMessage{});
}

// ----- Requests --------------------------------------------------------------------------------

class InboxRequestTest : public ::testing::Test {
protected:
    // Settings that pass the checks: an https address, an id in uuidText's spelling and a's own
    // token. The last test of this fixture spoils them one at a time.
    InboxRequestTest()
    {
        configuration.address = QStringLiteral("https://relais.example.fr");
        configuration.deviceID = uuidText(a.id);
        configuration.token = a.token;
    }

    const TestDevice a = alice();
    RelayConfiguration configuration;
};

TEST_F(InboxRequestTest, FetchParametersBecomeQueryItemsHeadersAndTimeout)
{
    using Headers = std::map<QByteArray, QByteArray>;
    // A row gives the parameters and the exact outcome. Its headers leave out the authorization,
    // which the loop adds, and a null query demands a URL with no query part, not merely an empty
    // one.
    struct Case {
        const char* what;
        InboxPage::FetchParameters parameters;
        const char* query; // null: no query at all
        std::chrono::seconds timeout;
        Headers headers; // besides the authorization
    };
    const QString r5 = QStringLiteral("r5");
    // The rules these rows fix: wait has an effect on the query and the timeout only together with
    // after, and then raises the timeout from 10 to 33 seconds. With both wait flags the query
    // says wait=0 but the timeout stays at 33. The unread revision depends on a wait flag, not on
    // after: with wait alone it is the whole query. The reaction header needs both the reactions
    // flag and after, and says start when no cursor is given. The group revision header needs no
    // after.
    const Case cases[] = {
        {"nothing", {}, nullptr, 10s, {}},
        {"flags without after", {.wait = true, .noWait = false, .reactions = true}, nullptr, 10s, {}},
        {"after and changed", {.after = 12, .changed = 7}, "after=12&changed=7", 10s, {}},
        {"held",
         {.after = 12, .changed = 7, .wait = true, .unreadRevision = r5},
         "after=12&changed=7&wait=1&unreadRevision=r5",
         33s,
         {}},
        {"at once",
         {.after = 12, .changed = 7, .unreadRevision = r5, .noWait = true},
         "after=12&changed=7&wait=0&unreadRevision=r5",
         10s,
         {}},
        {"both wait flags",
         {.after = 12, .changed = 7, .wait = true, .noWait = true},
         "after=12&changed=7&wait=0",
         33s,
         {}},
        {"unread revision without a wait flag",
         {.after = 12, .changed = 7, .unreadRevision = r5},
         "after=12&changed=7",
         10s,
         {}},
        {"unread revision without after", {.wait = true, .unreadRevision = r5}, "unreadRevision=r5", 10s, {}},
        {"empty unread revision",
         {.after = 0, .changed = 0, .wait = true, .unreadRevision = QString()},
         "after=0&changed=0&wait=1&unreadRevision=",
         33s,
         {}},
        {"negative cursors",
         {.after = -1, .changed = -9223372036854775807LL - 1},
         "after=-1&changed=-9223372036854775808",
         10s,
         {}},
        {"reactions from the start",
         {.after = 1, .changed = 2, .reactions = true},
         "after=1&changed=2",
         10s,
         {{"X-Zelvochat-Reaction-Cursor", "start"}}},
        {"reactions past a cursor",
         {.after = 1, .changed = 2, .reactions = true, .reactionCursor = 41},
         "after=1&changed=2",
         10s,
         {{"X-Zelvochat-Reaction-Cursor", "41"}}},
        {"reaction cursor without the flag",
         {.after = 1, .changed = 2, .reactionCursor = 41},
         "after=1&changed=2",
         10s,
         {}},
        {"group revision without after",
         {.groupRevision = QStringLiteral("start")},
         nullptr,
         10s,
         {{"X-ZelvoChat-Group-Revision", "start"}}},
        {"preview edits and group revision with after",
         {.after = 3, .changed = 4, .groupRevision = QStringLiteral("g2"), .previewEdits = true},
         "after=3&changed=4",
         10s,
         {{"X-ZelvoChat-Group-Revision", "g2"}, {"X-ZelvoChat-Preview-Edits", "1"}}},
        {"the synchronising caller's second fetch",
         {.after = 40,
          .changed = 12,
          .wait = true,
          .unreadRevision = QStringLiteral(""),
          .reactions = true,
          .groupRevision = QStringLiteral("start"),
          .previewEdits = true},
         "after=40&changed=12&wait=1&unreadRevision=",
         33s,
         {{"X-ZelvoChat-Group-Revision", "start"},
          {"X-ZelvoChat-Preview-Edits", "1"},
          {"X-Zelvochat-Reaction-Cursor", "start"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RelayRequest request = InboxPage::fetchRequest(configuration, c.parameters);
        EXPECT_EQ(request.method, "GET");
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(request.url.toString(QUrl::RemoveQuery | QUrl::FullyEncoded),
                  QStringLiteral("https://relais.example.fr/v1/inbox"));
        EXPECT_EQ(request.url.hasQuery(), c.query != nullptr);
        if (c.query) {
            EXPECT_EQ(request.url.query(QUrl::FullyEncoded), QString::fromLatin1(c.query));
        }
        EXPECT_EQ(request.timeout, c.timeout);
        // A map makes the order of the headers irrelevant, while QByteArray keys keep upper and
        // lower case apart: the reaction header and the two others spell their common prefix
        // differently, and the rows must repeat that spelling.
        Headers headers;
        for (const auto& [name, value] : request.headers)
            headers[name] = value;
        Headers wanted = c.headers;
        wanted["Authorization"] = "Bearer " + a.token.toUtf8();
        EXPECT_EQ(headers, wanted);
    }
}

TEST_F(InboxRequestTest, QueryValuesArePercentEncodedNeverSpliced)
{
    // Spliced in as it stands, this value would add a second wait item at the & and end the query
    // at the #. Encoded, it stays one item: the space becomes %20, the plus sign %2B, and é its
    // two UTF-8 bytes %C3%A9.
    const RelayRequest request = InboxPage::fetchRequest(
        configuration, {.after = 1, .changed = 2, .wait = true, .unreadRevision = QStringLiteral("r 5&wait=0+é#")});
    EXPECT_EQ(request.url.query(QUrl::FullyEncoded),
              QStringLiteral("after=1&changed=2&wait=1&unreadRevision=r%205%26wait%3D0%2B%C3%A9%23"));
    const RelayRequest plain = InboxPage::request(configuration, {{QStringLiteral("message"), uuidText(a.id)}});
    EXPECT_EQ(plain.url.query(QUrl::FullyEncoded), QStringLiteral("message=") + uuidText(a.id));
}

TEST_F(InboxRequestTest, InvalidSettingsFailBeforeAnyRequestIsBuilt)
{
    struct Case {
        const char* what;
        std::function<void(RelayConfiguration&)> spoil;
        MessagingError::Case error;
    };
    // Each row breaks one setting and leaves the other two valid, so the error can only come from
    // that one. A bad address has its own case, invalidServer; a bad device id and a bad token
    // share invalidConfiguration.
    const Case cases[] = {
        {"address", [](RelayConfiguration& c) { c.address = QStringLiteral("ftp://relais.example.fr"); },
         MessagingError::Case::invalidServer},
        {"device id", [](RelayConfiguration& c) { c.deviceID = QStringLiteral("moi"); },
         MessagingError::Case::invalidConfiguration},
        {"token", [](RelayConfiguration& c) { c.token = QStringLiteral("court"); },
         MessagingError::Case::invalidConfiguration},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RelayConfiguration spoilt = configuration;
        c.spoil(spoilt);
        // The same broken settings go in three ways: through the plain builder, the fetch task and
        // the destination task. A caller gets the same MessagingError from each of them.
        expectMessagingError(c.error, [&] { InboxPage::fetchRequest(spoilt, {.after = 1}); });
        expectMessagingError(c.error, [&] { runTask(InboxPage::fetch(spoilt)); });
        expectMessagingError(c.error, [&] { runTask(InboxPage::destination(QUuid::createUuid(), spoilt)); });
    }
}

} // namespace
