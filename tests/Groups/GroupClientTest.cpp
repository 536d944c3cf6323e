#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

#include "relay/GroupRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CryptoExpectations.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <atomic>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using Purpose = GroupPacket::Purpose;

namespace {

class GroupClientTest : public ::testing::Test {
protected:
    GroupClient client(const TestDevice& device) const
    {
        return GroupClient(device.configuration(relay.address()), clock);
    }
    GroupChat group() const
    {
        return GroupChat{
            groupId, owner.id, QStringLiteral("Projet"), {owner.member(), reader.member(), third.member()}};
    }
    std::vector<TestRelay::RecordedRequest> requestsTo(const std::string& path) const
    {
        std::vector<TestRelay::RecordedRequest> out;
        for (const auto& request : relay.requests()) {
            if (request.path == path) out.push_back(request);
        }
        return out;
    }

    const TestDevice owner = odile();
    const TestDevice reader = bastien();
    const TestDevice third = capucine();
    const QUuid groupId = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
    mutable ManualClock clock;
    TestRelay relay;
};

// Answers `first` to the first request and 200 "{}" to every later one.
TestRelay::Handler failingOnce(int first, std::shared_ptr<std::atomic<int>> count)
{
    return [first, count](const HttpRequest&, HttpResponse& res) {
        res.status = count->fetch_add(1) == 0 ? first : 200;
        res.set_content("{}", "application/json");
    };
}

} // namespace

TEST_F(GroupClientTest, ConstructionKeepsTheConfigurationAndRefusesABadOne)
{
    const GroupClient built = client(owner);
    EXPECT_EQ(built.door.device(), owner.id);
    EXPECT_EQ(built.door.base(), QUrl(relay.address()));
    EXPECT_EQ(built.door, RelayDoor(owner.configuration(relay.address()), clock));

    auto badAddress = owner.configuration(QStringLiteral("ftp://relais.example.org"));
    expectMessagingError(MessagingError::Case::invalidServer, [&] { GroupClient{badAddress}; });
    auto badToken = owner.configuration(relay.address());
    badToken.token = QStringLiteral("court");
    expectMessagingError(MessagingError::Case::invalidConfiguration, [&] { GroupClient{badToken}; });
}

TEST_F(GroupClientTest, TheTwoFramesBuildTheirRequests)
{
    const GroupClient c = client(owner);
    const QueryItems query{{QStringLiteral("after"), QStringLiteral("4")},
                           {QStringLiteral("changed"), QStringLiteral("a+b&c=d")}};

    // Without a group the items are not used: no query string at all.
    const RelayRequest groups = c.frameRequest(std::nullopt, {.query = query});
    EXPECT_EQ(groups.url.toString(), relay.address() + QStringLiteral("/v1/groups"));
    EXPECT_EQ(groups.method, "GET");
    EXPECT_TRUE(groups.body.isEmpty());
    EXPECT_EQ(groups.header("Content-Type"), QByteArray());
    EXPECT_EQ(groups.header("X-Zelvochat-Sticker-Placement"), "1");
    EXPECT_EQ(groups.header("Authorization"), "Bearer " + owner.token.toUtf8());
    EXPECT_EQ(groups.timeout, 10s);

    // With a group: "group" first, then the items in order, every value percent-encoded.
    GroupClient::Command command;
    command.action = QStringLiteral("send");
    command.id = groupId;
    const RelayRequest thread =
        c.frameRequest(groupId, {.query = query, .command = command, .hippieAfter = 17, .wizz = true});
    EXPECT_EQ(thread.url.path(), QStringLiteral("/v1/group-thread"));
    EXPECT_EQ(thread.url.query(QUrl::FullyEncoded),
              QStringLiteral("group=11111111-2222-4333-8444-555555555555&after=4&changed=a%2Bb%26c%3Dd"));
    EXPECT_EQ(thread.method, "POST");
    EXPECT_EQ(thread.header("Content-Type"), "application/json");
    EXPECT_EQ(thread.header("X-Parlume-Zavidi-After"), "17");
    EXPECT_EQ(thread.header("X-ZelvoChat-Wizz"), "1");
    EXPECT_EQ(parseJson(thread.body), Json::parse(R"({"action":"send","id":"11111111-2222-4333-8444-555555555555"})"));
    const RelayRequest quiet = c.frameRequest(groupId);
    EXPECT_EQ(quiet.header("X-Parlume-Zavidi-After"), QByteArray());
    EXPECT_EQ(quiet.header("X-ZelvoChat-Wizz"), QByteArray());

    // The details frame carries the token and nothing else.
    const RelayRequest details = c.detailsRequest(std::nullopt);
    EXPECT_EQ(details.url.toString(), relay.address() + QStringLiteral("/v1/group-details"));
    EXPECT_EQ(details.header("X-Zelvochat-Sticker-Placement"), QByteArray());
    EXPECT_EQ(details.headers.size(), 1);
    GroupClient::DetailsCommand leave{QStringLiteral("leave"), groupId};
    EXPECT_EQ(parseJson(c.detailsRequest(leave).body),
              Json::parse(R"({"action":"leave","group":"11111111-2222-4333-8444-555555555555"})"));
}

TEST_F(GroupClientTest, OnlyASendIsResentOnceAfterARetryableFailure)
{
    struct Row {
        const char* what;
        const char* action;
        int firstStatus;
        std::size_t requests;
        std::optional<std::int64_t> failure;
    };
    const std::vector<Row> rows = {
        {"send after 503", "send", 503, 2, std::nullopt},
        {"create after 503", "create", 503, 1, 503},
        {"call-end after 502", "call-end", 502, 1, 502},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TestRelay scripted;
        auto count = std::make_shared<std::atomic<int>>(0);
        scripted.on("POST", "/v1/group-thread", failingOnce(row.firstStatus, count));
        const GroupClient c(owner.configuration(scripted.address()), clock);
        GroupClient::Command command;
        command.action = QString::fromLatin1(row.action);
        command.id = groupId;

        Started<QByteArray> started(c.request(groupId, {.command = command}));
        ASSERT_TRUE(processEventsUntil([&] { return started.done() || clock.pendingSleepers() > 0; }));
        if (row.requests == 2) {
            // The door's resend (tested with the door) waits on the client's clock.
            EXPECT_EQ(clock.nextDeadline(), clock.now() + 350ms);
            clock.advance(350ms);
        }
        if (row.failure) {
            expectRelayStatus(*row.failure, [&] { started.finish(); });
        } else {
            EXPECT_EQ(started.finish(), "{}");
        }
        EXPECT_EQ(scripted.requests().size(), row.requests);
    }
}

TEST_F(GroupClientTest, TheFanOutSealsOncePerRecipientOrRefusesTheWholeList)
{
    const GroupClient c = client(owner);
    const QUuid packetId = QUuid::createUuid();
    const std::vector<QUuid> recipients{third.id, owner.id, reader.id};
    const auto packets = c.sealPackets("bonjour", group(), packetId, recipients, owner.identity, Purpose::message);
    ASSERT_EQ(packets.size(), 3u);
    const std::vector<TestDevice> devices{third, owner, reader};
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(packets[i].id, packetId);
        EXPECT_EQ(packets[i].sender, owner.id);
        EXPECT_EQ(packets[i].recipient, recipients[i]);
        EXPECT_FALSE(packets[i].forwardedFrom || packets[i].silent || packets[i].reactionBox);
        EXPECT_EQ(packets[i].open(groupId, Purpose::message, devices[i].id, owner.identity.publicKeyText(),
                                  devices[i].identity),
                  "bonjour");
    }

    struct Row {
        const char* what;
        std::vector<QUuid> recipients;
        QByteArray plaintext;
        Purpose purpose;
        std::optional<MessagingError::Case> error;
    };
    const std::vector<Row> rows = {
        {"no recipient", {}, "x", Purpose::message, MessagingError::Case::invalidGroup},
        {"twice the same", {owner.id, reader.id, owner.id}, "x", Purpose::message, MessagingError::Case::invalidGroup},
        {"without this device", {reader.id, third.id}, "x", Purpose::message, MessagingError::Case::invalidGroup},
        {"someone outside", {owner.id, QUuid::createUuid()}, "x", Purpose::message, MessagingError::Case::invalidGroup},
        {"empty", {owner.id, reader.id}, QByteArray(), Purpose::message, MessagingError::Case::invalidMessage},
        {"message at its limit", {owner.id, reader.id}, QByteArray(8192, 'a'), Purpose::message, std::nullopt},
        {"message over",
         {owner.id, reader.id},
         QByteArray(8193, 'a'),
         Purpose::message,
         MessagingError::Case::invalidMessage},
        {"history at its limit", {owner.id}, QByteArray(65536, 'a'), Purpose::history, std::nullopt},
        {"history over", {owner.id}, QByteArray(65537, 'a'), Purpose::history, MessagingError::Case::invalidMessage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.error) {
            expectMessagingError(*row.error, [&] {
                c.sealPackets(row.plaintext, group(), packetId, row.recipients, owner.identity, row.purpose);
            });
        } else {
            EXPECT_EQ(
                c.sealPackets(row.plaintext, group(), packetId, row.recipients, owner.identity, row.purpose).size(),
                row.recipients.size());
        }
    }

    // A member whose key is no key fails the whole fan-out.
    GroupChat broken = group();
    broken.members[2].key = QStringLiteral("pas une clé");
    expectMessagingError(MessagingError::Case::invalidPublicKey,
                         [&] { c.sealPackets("x", broken, packetId, recipients, owner.identity, Purpose::message); });
}

TEST_F(GroupClientTest, CreationAndInvitationAnswersThroughTheRelay)
{
    for (const auto& device : {owner, reader, third})
        relay.addDevice(device.configuration(relay.address()));

    runTask(client(owner).create(group(), owner.identity));
    const auto created = requestsTo("/v1/groups");
    ASSERT_EQ(created.size(), 1u);
    const Json body = Json::parse(created[0].body);
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"action", "id", "packets"}));
    EXPECT_EQ(body.at("action"), "create");
    EXPECT_EQ(body.at("packets").size(), 3u);

    // Every member reads the owner's invitation from the directory, and it opens.
    const auto entries = runTask(client(reader).directory());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].accepted);
    const auto details = entries[0].details(reader.id, reader.identity, {owner.contact(), third.contact()});
    EXPECT_EQ(details.active, (std::vector<QUuid>{owner.id, reader.id, third.id}));

    runTask(client(reader).respondToInvitation(groupId, true));
    EXPECT_TRUE(runTask(client(reader).directory())[0].accepted);
    runTask(client(third).respondToInvitation(groupId, false));
    EXPECT_TRUE(runTask(client(third).directory()).empty());
    EXPECT_EQ(Json::parse(requestsTo("/v1/groups").back().body),
              Json::parse(R"({"action":"decline","id":"11111111-2222-4333-8444-555555555555"})"));
}

TEST_F(GroupClientTest, CreationRefusedBeforeAnyRequest)
{
    relay.on("POST", "/v1/groups", TestRelay::respond(200, "{}"));
    GroupChat withoutMe = group();
    withoutMe.members.erase(withoutMe.members.begin());
    expectMessagingError(MessagingError::Case::invalidGroup,
                         [&] { runTask(client(owner).create(withoutMe, owner.identity)); });
    GroupChat tooLarge = group();
    tooLarge.title = QString(8192, u't');
    expectMessagingError(MessagingError::Case::invalidMessage,
                         [&] { runTask(client(owner).create(tooLarge, owner.identity)); });
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(GroupClientTest, TheDirectoryFallsBackToTheOlderPathOnlyOn404)
{
    struct Row {
        const char* what;
        int status;
        std::string body;
        std::size_t olderPathHits;
        std::optional<std::int64_t> failure;
    };
    const std::vector<Row> rows = {
        {"404", 404, "{}", 1, std::nullopt},
        {"401", 401, "{}", 0, 401},
        {"410", 410, "{}", 0, 410},
        {"an answer that does not decode", 200, R"({"id":1})", 0, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TestRelay scripted;
        scripted.on("GET", "/v1/group-details", TestRelay::respond(row.status, row.body));
        scripted.on("GET", "/v1/groups", TestRelay::respond(200, "[]"));
        const GroupClient c(owner.configuration(scripted.address()), clock);
        if (row.failure) {
            expectRelayStatus(*row.failure, [&] { runTask(c.directory()); });
        } else if (row.status != 200) {
            EXPECT_TRUE(runTask(c.directory()).empty());
        } else {
            EXPECT_THROW(runTask(c.directory()), DecodingError);
        }
        EXPECT_EQ(scripted.hits("/v1/groups"), row.olderPathHits);
    }
}

TEST_F(GroupClientTest, Receipts)
{
    relay.on("POST", "/v1/group-receipt", TestRelay::respond(200, "{}"));
    relay.on("GET", "/v1/group-receipt",
             TestRelay::respond(200, R"([{"serial":3,"sequence":9,"read":true},{"serial":4,"sequence":10}])"));
    const GroupClient c = client(reader);

    runTask(c.sendReceipts({}, groupId, true));
    EXPECT_TRUE(relay.requests().empty());

    EXPECT_EQ(c.receiptRequest(groupId, {QStringLiteral("read"), QStringLiteral("1")}).url.query(),
              QStringLiteral("group=11111111-2222-4333-8444-555555555555&read=1"));
    runTask(c.sendReceipts({12}, groupId, true));
    runTask(c.sendReceipts({13, 13, 11}, groupId, false));
    const auto posted = requestsTo("/v1/group-receipt");
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(Json::parse(posted[0].body), Json::parse(R"({"sequences":[12]})"));
    EXPECT_EQ(posted[0].query.find("read")->second, "1");
    EXPECT_EQ(posted[0].header("Content-Type"), "application/json");
    // The whole list in one request, in the caller's order, duplicates kept.
    EXPECT_EQ(Json::parse(posted[1].body), Json::parse(R"({"sequences":[13,13,11]})"));
    EXPECT_EQ(posted[1].query.find("read")->second, "0");

    const auto receipts = runTask(c.receipts(groupId, 2));
    EXPECT_EQ(receipts,
              (std::vector<GroupClient::Receipt>{{3, 9, std::nullopt, true}, {4, 10, std::nullopt, std::nullopt}}));
    EXPECT_EQ(requestsTo("/v1/group-receipt").back().query.find("after")->second, "2");
}
