/*
 * Checks how the records of a direct conversation are read from JSON and written back, and how
 * thread cursors move over a page. The fixture seals one text from a to b and wraps it in helper
 * JSON. The decoding tests start from a valid body, remove or damage one part, turn it into text
 * with dumpJson and expect decodeJson to throw DecodingError. The last test builds its pages in
 * memory instead and expects MessagingError, because a stale page is well formed and fails only
 * against the caller's cursors.
 */
#include "ParlumeCore/Direct/ConversationRecords.h"

#include "ParlumeCore/Codec/Json.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace parlume;
using namespace parlume::testing;

namespace {

class ConversationRecordsTest : public ::testing::Test {
protected:
    const TestDevice a = alice();
    const TestDevice b = bob();
    // Must stay below a and b: members are initialised in the order they are declared, and sealing
    // this text uses both devices.
    const MessageEnvelope envelope = a.text(b, QStringLiteral("Salut"));

    // Two stored records differ only in their sequence, since they wrap the same envelope. Expiry
    // and sent time are left out, so a test that wants them adds the keys itself.
    Json stored(std::int64_t sequence) const
    {
        return Json{{"sequence", sequence}, {"envelope", Codec<MessageEnvelope>::encode(envelope)}};
    }

    // The packet gets a new random id at each call, so two reactions, and therefore two full
    // pages, are never equal as JSON. The record names the envelope's message outside the packet
    // too, and both places use the same id.
    Json reaction() const
    {
        const QUuid id = QUuid::createUuid();
        const auto packet = GroupPacket::seal(QByteArray("\xF0\x9F\x91\x8D"), envelope.id, id, a.id, b.id,
                                              b.identity.publicKeyText(), GroupPacket::Purpose::reaction, a.identity);
        return Json{{"sequence", 1},
                    {"message", uuidText(envelope.id).toStdString()},
                    {"kind", "reaction"},
                    {"packet", Codec<GroupPacket>::encode(packet)}};
    }

    // Puts one valid record in each list except "read", which stays empty. The optional parts are
    // missing on purpose: the change has no message and the missed call has no peer. The damage
    // test reaches into index 0 of these lists, so a list emptied here would break it.
    Json fullThreadPage() const
    {
        const Json visit{{"sequence", 3}, {"phrase", "Camille est passée"}, {"sentAt", 1767225600}};
        const Json change{{"sequence", 4}, {"id", uuidText(envelope.id).toStdString()}};
        const Json receipt{{"serial", 1}, {"sequence", 2}};
        const Json call{{"id", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"}, {"missedAt", 10}, {"expiresAt", 20}};
        return Json{{"messages", Json::array({stored(2)})},
                    {"hippieVisits", Json::array({visit})},
                    {"changes", Json::array({change})},
                    {"extras", Json::array({reaction()})},
                    {"delivered", Json::array({receipt})},
                    {"read", Json::array()},
                    {"seconds", 3600},
                    {"missedCalls", Json::array({call})}};
    }
};

} // namespace

// A page comes in two shapes. A bare array holds messages and means no visits; an object must
// carry both lists, even when they are empty.
TEST_F(ConversationRecordsTest, AConversationPageIsABareArrayOrAnObjectWithBothLists)
{
    const auto bare = decodeJson<ConversationPage>(dumpJson(Json::array({stored(1), stored(2)})));
    // ASSERT rather than EXPECT, because the next lines index into the list.
    ASSERT_EQ(bare.messages.size(), 2u);
    EXPECT_EQ(bare.messages[1].sequence, 2);
    EXPECT_EQ(bare.messages[0].envelope, envelope);
    EXPECT_TRUE(bare.hippieVisits.empty());

    const Json object{{"messages", Json::array({stored(5)})},
                      {"hippieVisits", Json::array({Json{{"sequence", 4}, {"phrase", "Coucou"}, {"sentAt", 7}}})}};
    const auto page = decodeJson<ConversationPage>(dumpJson(object));
    EXPECT_EQ(page.messages.size(), 1u);
    // The fourth value is the expiry, which the JSON does not have, so it must read as absent and
    // not as 0.
    EXPECT_EQ(page.hippieVisits, (std::vector<HippieVisit>{{4, QStringLiteral("Coucou"), 7, std::nullopt}}));

    struct Case {
        const char* what;
        Json body;
    };
    // The first element stays whole, so a decoder that skipped bad elements would return one
    // message here instead of throwing.
    Json brokenElement = Json::array({stored(1), stored(2)});
    brokenElement[1].erase("envelope");
    const std::vector<Case> failures = {
        {"object without hippieVisits", Json{{"messages", Json::array()}}},
        {"object without messages", Json{{"hippieVisits", Json::array()}}},
        // Not retried as an object: the array form is taken, and its element fails.
        {"array with a broken element", brokenElement},
        {"a text", "messages"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(decodeJson<ConversationPage>(dumpJson(c.body)), DecodingError);
    }
}

// All eight keys are required, and null does not count as a value. An empty list is fine, as
// "read" shows.
TEST_F(ConversationRecordsTest, AThreadPageNeedsEveryKeyAndATimerValue)
{
    const auto page = decodeJson<ThreadPage>(dumpJson(fullThreadPage()));
    EXPECT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.hippieVisits.size(), 1u);
    EXPECT_FALSE(page.changes.at(0).message.has_value());
    EXPECT_EQ(page.delivered, (std::vector<DeliveryReceipt>{{1, 2}}));
    EXPECT_EQ(page.seconds, ConversationTimer::oneHour);
    ASSERT_EQ(page.extras.size(), 1u);
    EXPECT_EQ(page.extras[0].kind, MessageExtra::Kind::reaction);
    EXPECT_FALSE(page.missedCalls.at(0).peer.has_value());

    // Eight keys with two decodes for each: first the key is gone, then it is back with null. A
    // decoder that treated null as an empty list would pass the first check and fail the second.
    for (const char* key :
         {"messages", "hippieVisits", "changes", "extras", "delivered", "read", "seconds", "missedCalls"}) {
        SCOPED_TRACE(key);
        Json body = fullThreadPage();
        body.erase(key);
        EXPECT_THROW(decodeJson<ThreadPage>(dumpJson(body)), DecodingError);
        body[key] = nullptr;
        EXPECT_THROW(decodeJson<ThreadPage>(dumpJson(body)), DecodingError);
    }

    // A well-formed number is not enough: 3600 is a timer value and was accepted above, while 7200
    // matches none and must not be rounded to a neighbour.
    Json twoHours = fullThreadPage();
    twoHours["seconds"] = 7200;
    EXPECT_THROW(decodeJson<ThreadPage>(dumpJson(twoHours)), DecodingError);

    // Empty lists and a timer of 0 decode to the same value as a default-built page, so a change
    // to the defaults of ThreadPage shows up here.
    const Json empty{{"messages", Json::array()},
                     {"hippieVisits", Json::array()},
                     {"changes", Json::array()},
                     {"extras", Json::array()},
                     {"delivered", Json::array()},
                     {"read", Json::array()},
                     {"seconds", 0},
                     {"missedCalls", Json::array()}};
    EXPECT_EQ(decodeJson<ThreadPage>(dumpJson(empty)), ThreadPage{});
}

TEST_F(ConversationRecordsTest, OneMalformedRecordFailsTheWholePage)
{
    // Each damage lands deep inside one record; the page must fail, never come back shorter.
    const std::vector<std::pair<const char*, std::function<void(Json&)>>> damages = {
        {"message sequence as text", [](Json& p) { p["messages"][0]["sequence"] = "2"; }},
        {"envelope box not base64", [](Json& p) { p["messages"][0]["envelope"]["incoming"]["ciphertext"] = "%%%"; }},
        {"visit without phrase", [](Json& p) { p["hippieVisits"][0].erase("phrase"); }},
        {"change id not a UUID", [](Json& p) { p["changes"][0]["id"] = "42"; }},
        {"receipt serial fractional", [](Json& p) { p["delivered"][0]["serial"] = 1.5; }},
        {"missed call without expiry", [](Json& p) { p["missedCalls"][0].erase("expiresAt"); }},
        {"extra of an unknown kind", [](Json& p) { p["extras"][0]["kind"] = "poke"; }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        // Built anew for each case, because the damage edits the body in place through its
        // reference. With a shared body the first damage would make all later cases throw,
        // whatever they do.
        Json body = fullThreadPage();
        damage(body);
        EXPECT_THROW(decodeJson<ThreadPage>(dumpJson(body)), DecodingError);
    }
}

// Covers both directions: an absent time is written as no key at all, and a missing key and a null
// are both read as absent.
TEST_F(ConversationRecordsTest, OptionalTimesAreLeftOutAndReadAsAbsentWhenNull)
{
    StoredMessage message{7, envelope, std::nullopt, std::nullopt};
    const Json written = Codec<StoredMessage>::encode(message);
    EXPECT_FALSE(written.contains("expiresAt"));
    EXPECT_FALSE(written.contains("sentAt"));
    EXPECT_EQ(decodeJson<StoredMessage>(dumpJson(written)), message);

    // One time is null and the other has a number in the same record, so mixing up the two fields
    // would fail one of the checks below.
    Json withNull = stored(7);
    withNull["expiresAt"] = nullptr;
    withNull["sentAt"] = 1767225600;
    const auto read = decodeJson<StoredMessage>(dumpJson(withNull));
    EXPECT_FALSE(read.expiresAt.has_value());
    EXPECT_EQ(read.sentAt, 1767225600);

    // The sent time is 0 and the expiry is 1767225600, which is 20454 days of 86400 seconds, or
    // midnight UTC on 1 January 2026. A date computed from the sent time would fall in 1970.
    const HippieVisit visit{1, QStringLiteral("Coucou"), 0, 1767225600};
    EXPECT_EQ(visit.expiryDate(), QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE((HippieVisit{1, QStringLiteral("Coucou"), 0, std::nullopt}.expiryDate().has_value()));

    // The id is in lower case and must still equal the envelope's id. The change has sequence 9
    // and its message has 3, so the inner number cannot be taken from the outer record.
    const auto change = decodeJson<MessageChange>(
        dumpJson(Json{{"sequence", 9}, {"id", uuidText(envelope.id).toLower().toStdString()}, {"message", stored(3)}}));
    EXPECT_EQ(change.id, envelope.id);
    ASSERT_TRUE(change.message.has_value());
    EXPECT_EQ(change.message->sequence, 3);
}

// The two refused bodies each lack one of the times, so neither can be made optional unnoticed.
TEST_F(ConversationRecordsTest, MissedCallsNeedTheirTimesButNotTheirPeer)
{
    const auto call =
        decodeJson<MissedCall>(R"({"id":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0","missedAt":5,"expiresAt":9})");
    EXPECT_FALSE(call.peer.has_value());
    EXPECT_EQ(call.missedAt, 5);
    EXPECT_THROW(decodeJson<MissedCall>(R"({"id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","missedAt":5})"),
                 DecodingError);
    EXPECT_THROW(decodeJson<MissedCall>(R"({"id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","expiresAt":5})"),
                 DecodingError);
}

// Without a lifetime the "seconds" key is left out. A permanent lifetime is written as 0, so zero
// must not be treated as nothing to send.
TEST_F(ConversationRecordsTest, AnActionCarriesSecondsOnlyWithALifetime)
{
    const QUuid id = envelope.id;
    const std::string idText = uuidText(id).toStdString();
    // Both sides are compared as parsed JSON, so spacing in the encoded text does not matter.
    EXPECT_EQ(parseJson(encodeJson(MessageAction{id, true, std::nullopt})), (Json{{"id", idText}, {"delete", true}}));
    EXPECT_EQ(parseJson(encodeJson(MessageAction{id, false, MessageLifetime::oneHour})),
              (Json{{"id", idText}, {"delete", false}, {"seconds", 3600}}));
    EXPECT_EQ(parseJson(encodeJson(MessageAction{id, false, MessageLifetime::permanent})),
              (Json{{"id", idText}, {"delete", false}, {"seconds", 0}}));

    // 604800 is 7 times 86400, one week. The 7200 below is refused as it is in a thread page.
    EXPECT_EQ(decodeJson<ConversationTimerSettings>(R"({"seconds":604800})").seconds, ConversationTimer::oneWeek);
    EXPECT_THROW(decodeJson<ConversationTimerSettings>(R"({"seconds":7200})"), DecodingError);
    EXPECT_THROW(decodeJson<ConversationTimerSettings>(R"({})"), DecodingError);
}

TEST_F(ConversationRecordsTest, CursorsMoveToTheHighestNumberAndRefuseAPageThatDoesNotMoveThem)
{
    // The order is messages, changes, extras, delivered, read and visits, so the message cursor is
    // 10 and the visit cursor is 9.
    const ThreadCursors start{10, 4, 0, 2, 1, 9};
    ThreadPage page;
    EXPECT_EQ(start.advanced(page), start); // nothing new: nothing moves

    // The higher number comes first, so taking the last record's number would give 11 instead of
    // 12. The read receipt has serial 5 and sequence 11: its cursor follows the serial and goes
    // from 1 to 5. Cursors whose lists are empty stay where they are.
    page.messages = {StoredMessage{12, envelope, {}, {}}, StoredMessage{11, envelope, {}, {}}};
    page.read = {DeliveryReceipt{5, 11}};
    EXPECT_EQ(start.advanced(page), (ThreadCursors{12, 4, 0, 2, 5, 9}));

    // A relay that hands back what the caller already has would make it poll for ever.
    struct Case {
        const char* what;
        std::function<void(ThreadPage&)> stale;
    };
    // Each page fills one list with a single record at or below its cursor in start. Equal counts
    // as stale, as with message 10 against 10.
    const std::vector<Case> stale = {
        {"messages at the cursor",
         [&](ThreadPage& p) {
             p.messages = {StoredMessage{10, envelope, {}, {}}};
         }},
        {"changes behind the cursor",
         [](ThreadPage& p) {
             p.changes = {MessageChange{3, QUuid::createUuid(), {}}};
         }},
        {"receipts at the cursor",
         [](ThreadPage& p) {
             // Serial 2 equals the delivered cursor. The sequence 11 would lie above it, so
             // comparing the wrong field would let this page through.
             p.delivered = {DeliveryReceipt{2, 11}};
         }},
        {"visits at the cursor",
         [](ThreadPage& p) {
             p.hippieVisits = {HippieVisit{9, QStringLiteral("x"), 0, {}}};
         }},
    };
    for (const auto& c : stale) {
        SCOPED_TRACE(c.what);
        ThreadPage stalePage;
        c.stale(stalePage);
        expectMessagingError(MessagingError::Case::invalidResponse, [&] { (void)start.advanced(stalePage); });
    }
    // An empty list is not an error, since a poll may bring news in another list.
    EXPECT_EQ(ThreadCursors::advance(7, {}), 7);
    // The highest of 7 and 3 is 7, the cursor itself, so nothing moved and the list is refused.
    expectMessagingError(MessagingError::Case::invalidResponse, [] { ThreadCursors::advance(7, {7, 3}); });
}
