/*
 * Checks how ScheduledMessageClient builds its requests and reads the relay's answers, for one
 * peer or for one group. The scope is fixed in the endpoint's query when the client is made, and
 * listing, cancelling and scheduling all start from that endpoint. The relay's answers are
 * scripted per method, so the tests compare the recorded requests, the decoded entries and the
 * encoded submissions instead of any stored state.
 */
#include "ParlumeCore/Direct/ScheduledMessageClient.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

class ScheduledMessageClientTest : public ::testing::Test {
protected:
    ScheduledMessageClient directClient() const
    {
        // A new client is built on every call, which lets the tests compare two separately made
        // ones and start calls on temporaries.
        return ScheduledMessageClient::direct(RelayDoor(a.configurationWith(b, relay.address())), b.id);
    }

    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    const std::string peerText = uuidText(b.id).toStdString();
};

} // namespace

TEST_F(ScheduledMessageClientTest, EachClientCarriesExactlyOneScopeItem)
{
    const RelayDoor door(a.configurationWith(b, relay.address()));
    EXPECT_EQ(directClient().endpoint.toString(),
              relay.address() + QStringLiteral("/v1/scheduled-messages?peer=") + QString::fromStdString(peerText));
    // Parsed from lower case but expected in upper case below: the client writes ids in its own
    // form, whatever form they came in.
    const QUuid group = QUuid::fromString(u"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    EXPECT_EQ(ScheduledMessageClient::group(door, group).endpoint.query(),
              QStringLiteral("group=0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));

    // Cancelling adds "id" after the scope, whichever it is.
    const QUuid id = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(ScheduledMessageClient::group(door, group).cancelRequest(id).url.query(),
              QStringLiteral("group=0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0&id=11111111-2222-4333-8444-555555555555"));

    // Equality goes by value, since these are two separate objects. Replacing the door alone
    // breaks it, although the endpoint of the changed client still names the same peer.
    EXPECT_EQ(directClient(), directClient());
    auto other = directClient();
    other.door = RelayDoor(b.configurationWith(a, relay.address()));
    EXPECT_NE(other, directClient());
}

TEST_F(ScheduledMessageClientTest, ListCancelAndScheduleUseTheirMethodsAndItems)
{
    // The second entry has an unknown member, "extra", which must be ignored, not refused. A
    // missing or unknown required value is another matter, as the last test shows.
    relay.on("GET", "/v1/scheduled-messages",
             TestRelay::respondJson(
                 200,
                 R"([{"id":"11111111-2222-4333-8444-555555555555","sendAt":0,"state":"failed"},)"
                 R"({"id":"21111111-2222-4333-8444-555555555555","sendAt":1767225600,"state":"pending","extra":1}])"));
    relay.on("DELETE", "/v1/scheduled-messages", TestRelay::respond(200, "{}"));
    relay.on("POST", "/v1/scheduled-messages", TestRelay::respond(201, "{}"));

    const auto listed = runTask(directClient().list());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].state, ScheduledMessage::State::failed);
    // sendAt counts seconds since 1970 in UTC, so 0 is a valid time and gives midnight on 1
    // January 1970, not a missing date.
    EXPECT_EQ(listed[0].sendDate(), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(listed[1].state, ScheduledMessage::State::pending);

    const QUuid id = listed[0].id;
    runTask(directClient().cancel(id));

    ScheduledMessageClient::Submission submission;
    submission.id = QUuid::createUuid();
    // 1767225600 is midnight UTC on 1 January 2026.
    submission.sendAt = 1767225600;
    submission.envelope = a.text(b, QStringLiteral("Plus tard"));
    // The scripted answer is 201, not 200, and scheduling must accept it as success.
    runTask(directClient().schedule(submission));

    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query, (std::multimap<std::string, std::string>{{"peer", peerText}}));
    EXPECT_EQ(requests[1].method, "DELETE");
    // A multimap sorts by key, so this compares which items are present and not their order; the
    // order is checked on the URL in the test above.
    EXPECT_EQ(requests[1].query,
              (std::multimap<std::string, std::string>{{"peer", peerText}, {"id", uuidText(id).toStdString()}}));
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].header("Content-Type"), "application/json");
    for (const auto& r : requests)
        EXPECT_EQ(r.header("Authorization"), "Bearer " + a.token.toStdString());
    EXPECT_EQ(directClient().listRequest().timeout, 10s);
}

TEST_F(ScheduledMessageClientTest, ADirectSubmissionCarriesSecondsOnlyWithALifetimeAndNeverGroupMembers)
{
    ScheduledMessageClient::Submission submission;
    submission.id = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
    submission.sendAt = 42;
    submission.envelope = a.text(b, QStringLiteral("Plus tard"));

    const Json without = parseJson(encodeJson(submission));
    EXPECT_EQ(without["id"], "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(without["sendAt"], 42);
    EXPECT_TRUE(without.contains("envelope"));
    // Unset members must be absent altogether: contains would also be true for a member written as
    // null.
    for (const char* key : {"seconds", "packets", "attachment", "voiceNotifications"})
        EXPECT_FALSE(without.contains(key)) << key;

    // Presence decides, not the value: a lifetime of 0 is still written, while an unset one was
    // left out above.
    submission.seconds = 0;
    EXPECT_EQ(parseJson(encodeJson(submission))["seconds"], 0);

    // A group submission: packets and what the group client adds, no envelope.
    ScheduledMessageClient::Submission group;
    group.id = submission.id;
    // An empty list counts as set and is written as [], which differs from leaving the member out.
    group.packets = std::vector<GroupPacket>{};
    group.attachment = true;
    group.voiceNotifications = std::map<QString, QString>{{uuidText(b.id), QStringLiteral("c2NlbGzDqQ==")}};
    const Json groupJson = parseJson(encodeJson(group));
    EXPECT_EQ(groupJson["packets"], Json::array());
    EXPECT_EQ(groupJson["voiceNotifications"][uuidText(b.id).toStdString()], "c2NlbGzDqQ==");
    EXPECT_FALSE(groupJson.contains("envelope"));
}

TEST_F(ScheduledMessageClientTest, AListWithOneUnreadableEntryFailsWhole)
{
    // The readable entry comes first in each answer, so a decoder that kept what it had read so
    // far would return one message instead of throwing.
    const std::string good = R"({"id":"11111111-2222-4333-8444-555555555555","sendAt":5,"state":"pending"})";
    // One defect per case: a state the client does not know, then no state, no sendAt and no id.
    for (const std::string bad :
         {R"({"id":"21111111-2222-4333-8444-555555555555","sendAt":5,"state":"sent"})",
          R"({"id":"21111111-2222-4333-8444-555555555555","sendAt":5})",
          R"({"id":"21111111-2222-4333-8444-555555555555","state":"pending"})", R"({"sendAt":5,"state":"pending"})"}) {
        SCOPED_TRACE(bad);
        // A new relay for each case keeps one scripted answer from standing in for another.
        TestRelay caseRelay;
        caseRelay.on("GET", "/v1/scheduled-messages", TestRelay::respondJson(200, "[" + good + "," + bad + "]"));
        EXPECT_THROW(
            runTask(
                ScheduledMessageClient::direct(RelayDoor(a.configurationWith(b, caseRelay.address())), b.id).list()),
            DecodingError);
    }
    // The refusal has to reach the caller as an error with its status, even though the body is
    // valid JSON.
    relay.on("DELETE", "/v1/scheduled-messages", TestRelay::respond(404, "{}"));
    expectRelayStatus(404, [&] { runTask(directClient().cancel(QUuid::createUuid())); });
}
