// The announcements client over real HTTP: the relay's feed, the older path of a relay without it,
// and the records' derived values.

#include <gtest/gtest.h>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Reports/BroadcastClient.h"
#include "relay/ReportRoutes.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/TestRelay.h"

using namespace parlume;
using namespace parlume::testing;

// Both accounts are registered, but posting is allowed for one of them. The two posts made first
// are the records that every later step reads back, so their order matters.
TEST(BroadcastClient, APosterWritesAndEveryAccountReadsAfterItsCursor)
{
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    relay.addDevice(a.configuration(relay.address()));
    relay.addDevice(b.configuration(relay.address()));
    relay.reports().allowPosting(a.id);
    const BroadcastClient alices(a.configuration(relay.address()));
    const BroadcastClient bobs(b.configuration(relay.address()));

    const QUuid first = QUuid::createUuid();
    const AppUpdate posted = runTask(alices.post(first, QStringLiteral("Maintenance\nLe relais redémarre à 22 h.")));
    EXPECT_EQ(posted.displayText(), QStringLiteral("Maintenance\nLe relais redémarre à 22 h."));
    EXPECT_EQ(posted.author, a.id);
    // A retry with the same id and text must bring back an equal record and add nothing: the page
    // read below holds two announcements after three calls to post.
    EXPECT_EQ(runTask(alices.post(first, QStringLiteral("Maintenance\nLe relais redémarre à 22 h."))), posted)
        << "the same id gives back the same announcement";
    const AppUpdate second = runTask(alices.post(QUuid::createUuid(), QStringLiteral("Sans titre")));
    EXPECT_EQ(second.displayText(), QStringLiteral("Sans titre")) << "no leading line break";

    // Without a cursor the page starts from the beginning, in the order of posting. canPost speaks
    // of the account that reads, so the same feed gives false here and true for the poster.
    const BroadcastPage all = runTask(bobs.page());
    EXPECT_FALSE(all.canPost);
    EXPECT_EQ(all.messages, (std::vector<AppUpdate>{posted, second}));
    EXPECT_TRUE(runTask(alices.page()).canPost);
    // The cursor is exclusive: asking after the first id leaves that record out and returns the
    // second.
    EXPECT_EQ(runTask(bobs.page(posted.id)).messages, std::vector<AppUpdate>{second});
    // back() is the latest request the relay saw, so this check must directly follow the page call
    // it is about.
    EXPECT_EQ(relay.requests().back().query, (TestRelay::Query{{"after", std::to_string(posted.id)}}));
    expectRelayStatus(403, [&] { runTask(bobs.post(QUuid::createUuid(), QStringLiteral("Moi aussi"))); });
}

TEST(BroadcastClient, ARelayWithoutTheFeedIsReadOnItsOlderPath)
{
    TestRelay relay;
    const TestDevice a = alice();
    relay.addDevice(a.configuration(relay.address()));
    const BroadcastClient client(a.configuration(relay.address()));
    relay.failNext("GET", "/v1/broadcast", 404);
    relay.on(
        "GET", "/v1/app-updates",
        TestRelay::respondJson(200, R"([{"id":7,"title":"","body":"Nouvelle version","publishedAt":1700000000}])"));
    // The stub returns id 7 although the cursor is 42, and the record still comes through: the
    // client passes the cursor on in the query and does not filter the answer itself.
    const BroadcastPage older = runTask(client.page(42));
    EXPECT_FALSE(older.canPost);
    ASSERT_EQ(older.messages.size(), 1u);
    EXPECT_FALSE(older.messages[0].author);
    EXPECT_EQ(relay.requests().back().path, "/v1/app-updates");
    EXPECT_EQ(relay.requests().back().query, (TestRelay::Query{{"after", "42"}}));
    // A refusal other than 404 is no reason for the older path.
    relay.failNext("GET", "/v1/broadcast", 403);
    // Emptying the log drops the earlier visit to the older path, which would otherwise be counted
    // below. The 403 queued just before must outlive this call.
    relay.clearRecords();
    expectRelayStatus(403, [&] { runTask(client.page()); });
    EXPECT_EQ(relay.hits("/v1/app-updates"), 0u);
}

TEST(BroadcastClient, WhatARecordReadsAndTheIdsItGives)
{
    // A time sent as text is refused, not converted to a number.
    EXPECT_THROW(
        decodeJson<BroadcastPage>(R"({"canPost":false,"messages":[{"id":1,"title":"","body":"x","publishedAt":"1"}]})"),
        DecodingError);
    EXPECT_EQ(AppUpdate{1}.stableID(), QUuid::fromString(QStringLiteral("D0C570AE-91B4-4F02-0000-000000000001")));
    // The 64-bit id fills the last two groups after a fixed start: its top 16 bits give 0001, its
    // low 48 bits give 000000000ABC. By the same rule -1, all ones in two's complement, gives
    // FFFF-FFFFFFFFFFFF.
    EXPECT_EQ(AppUpdate{std::int64_t(0x0001000000000abcLL)}.stableID(),
              QUuid::fromString(QStringLiteral("D0C570AE-91B4-4F02-0001-000000000ABC")));
    EXPECT_EQ(AppUpdate{-1}.stableID(), QUuid::fromString(QStringLiteral("D0C570AE-91B4-4F02-FFFF-FFFFFFFFFFFF")));
}
