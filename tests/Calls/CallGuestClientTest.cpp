// The call-guest client's join request against the loopback relay: the command it posts, the one
// request the relay keeps per id, and the bodies the relay refuses.

#include <gtest/gtest.h>

#include "ParlumeCore/Calls/CallGuestClient.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "relay/CallGuestRoutes.h"
#include "relay/LoopbackRelay.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <nlohmann/json.hpp>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

TEST(CallGuestClient, AsksToJoinAContactsCallOnceAndTheRelayKeepsIt)
{
    LoopbackRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    relay.addDevice(a.configuration(relay.address()));
    relay.addDevice(b.configuration(relay.address()));
    const CallGuestClient client(a.configuration(relay.address()));
    EXPECT_EQ(client.endpoint, relay.url(QStringLiteral("v1/call-guests")));
    EXPECT_TRUE(client.loopback);

    runTask(client.requestJoin(b.id));
    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    const auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body.at("action"), "request-join");
    EXPECT_EQ(body.at("participant"), uuidText(b.id).toStdString());
    EXPECT_TRUE(parseUuidStrict(std::string_view(body.at("id").get_ref<const std::string&>())));
    EXPECT_EQ(body.size(), 3u) << "no field without a value";
    EXPECT_EQ(client.request({.action = QStringLiteral("request-join")}).timeout, 5s);

    const auto kept = relay.callGuests().joinRequests();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].requester, a.id);
    EXPECT_EQ(kept[0].participant, b.id);

    // The same command sent again is kept once; what is no such command is refused.
    const RelayRequest again = client.door.jsonRequest(client.endpoint, QByteArray::fromStdString(requests[0].body));
    runTask(client.door.send(again));
    const std::string bobText = uuidText(b.id).toStdString();
    const std::string id = uuidText(QUuid::createUuid()).toStdString();
    const std::vector<nlohmann::json> refused = {
        nlohmann::json::array(),
        {{"action", "invite"}, {"id", id}, {"participant", bobText}},
        {{"action", "request-join"}, {"participant", bobText}},
        {{"action", "request-join"}, {"id", "not-a-uuid"}, {"participant", bobText}},
        {{"action", "request-join"}, {"id", id}, {"participant", 7}},
        {{"action", "request-join"}, {"id", id}, {"participant", uuidText(a.id).toStdString()}},
    };
    for (const auto& wrong : refused) {
        const RelayRequest request = client.door.jsonRequest(client.endpoint, QByteArray::fromStdString(wrong.dump()));
        EXPECT_THROW(runTask(client.door.send(request)), MessagingError) << wrong.dump();
    }
    EXPECT_EQ(relay.callGuests().joinRequests().size(), 1u);
}
