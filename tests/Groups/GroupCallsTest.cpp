#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Calls/VideoRoomAccess.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

#include "relay/GroupRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <vector>

using namespace parlume;
using namespace parlume::testing;

namespace {

template <typename F>
void expectVideoCallError(VideoCallError::Case expected, F&& statement)
{
    try {
        statement();
        ADD_FAILURE() << "no error, expected " << VideoCallError::caseName(expected);
    } catch (const VideoCallError& error) {
        EXPECT_EQ(error.errorCase(), expected) << VideoCallError::caseName(error.errorCase());
    } catch (const std::exception& error) {
        ADD_FAILURE() << "other error instead of " << VideoCallError::caseName(expected) << ": " << error.what();
    }
}

class GroupCallsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const auto& device : {starter, member, third})
            relay.addDevice(device.configuration(relay.address()));
        runTask(client(starter).create(group(), starter.identity));
        relay.clearRecords();
    }

    GroupClient client(const TestDevice& device) const { return GroupClient(device.configuration(relay.address())); }
    GroupChat group() const
    {
        return GroupChat{
            groupId, starter.id, QStringLiteral("Projet"), {starter.member(), member.member(), third.member()}};
    }
    std::vector<Json> commands() const
    {
        std::vector<Json> out;
        for (const auto& request : relay.requests()) {
            if (request.method == "POST" && request.path == "/v1/group-thread")
                out.push_back(Json::parse(request.body));
        }
        return out;
    }

    const TestDevice starter = odile();
    const TestDevice member = bastien();
    const TestDevice third = capucine();
    const QUuid groupId = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
    TestRelay relay;
};

} // namespace

TEST_F(GroupCallsTest, AStartedCallHandsTheSameKeyToEveryChosenMember)
{
    expectMessagingError(MessagingError::Case::invalidGroup, [&] {
        runTask(client(starter).startCall(group(), {member.id, third.id}, starter.identity, true));
    });
    EXPECT_TRUE(relay.requests().empty());

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const GroupCall call =
        runTask(client(starter).startCall(group(), {starter.id, member.id}, starter.identity, false));
    EXPECT_EQ(call.starter, starter.id);
    EXPECT_EQ(call.packet.recipient, starter.id);
    EXPECT_EQ(call.packet.id, call.id);
    EXPECT_GE(*call.startedAt, before);

    const Json start = commands().at(0);
    std::vector<std::string> keys;
    for (const auto& [key, value] : start.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"action", "camera", "id", "packets"}));
    EXPECT_EQ(start.at("action"), "call-start");
    EXPECT_EQ(start.at("camera"), false);
    EXPECT_EQ(start.at("packets").size(), 2u);

    // The member finds the call in its thread and opens the same key; the member left out has no call.
    const QByteArray key = call.openKey(group(), starter.id, starter.identity);
    const auto seen = runTask(client(member).thread(groupId, 0, 0));
    ASSERT_TRUE(seen.call.has_value());
    EXPECT_EQ(seen.call->openKey(group(), member.id, member.identity), key);
    EXPECT_FALSE(runTask(client(third).thread(groupId, 0, 0)).call.has_value());
}

TEST_F(GroupCallsTest, JoiningHeartbeatsLeavingAndEnding)
{
    const GroupCall call = runTask(client(starter).startCall(group(), {starter.id, member.id}, starter.identity, true));
    const auto access = runTask(client(member).joinCall(groupId, call.id));
    EXPECT_EQ(access.url, QStringLiteral("ws://127.0.0.1:%1/").arg(relay.port()));
    EXPECT_FALSE(access.token.isEmpty());

    runTask(client(member).callHeartbeat(groupId, call.id, true));
    runTask(client(member).leaveCall(groupId, call.id));
    runTask(client(starter).endCall(groupId, call.id));
    const auto sent = commands();
    ASSERT_EQ(sent.size(), 5u);
    const std::string id = uuidText(call.id).toStdString();
    EXPECT_EQ(sent[1], (Json{{"action", "call-join"}, {"id", id}}));
    EXPECT_EQ(sent[2], (Json{{"action", "call-heartbeat"}, {"id", id}, {"camera", true}}));
    EXPECT_EQ(sent[3], (Json{{"action", "call-leave"}, {"id", id}}));
    EXPECT_EQ(sent[4], (Json{{"action", "call-end"}, {"id", id}}));
    for (const auto& request : relay.requests())
        EXPECT_EQ(request.query.size(), 1u);

    // The call is over: the relay answers 410.
    expectVideoCallError(VideoCallError::Case::ended, [&] { runTask(client(member).joinCall(groupId, call.id)); });
}

TEST_F(GroupCallsTest, TheRelaysRefusalsOfAJoinBecomeCallErrors)
{
    struct Row {
        int status;
        std::optional<VideoCallError::Case> callError;
    };
    const std::vector<Row> rows = {
        {503, VideoCallError::Case::unavailable},
        {410, VideoCallError::Case::ended},
        {409, VideoCallError::Case::busy},
        {404, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        relay.failNext("POST", "/v1/group-thread", row.status);
        if (row.callError) {
            expectVideoCallError(*row.callError,
                                 [&] { runTask(client(member).joinCall(groupId, QUuid::createUuid())); });
        } else {
            expectRelayStatus(row.status, [&] { runTask(client(member).joinCall(groupId, QUuid::createUuid())); });
        }
    }
    // Nothing of a join is resent.
    EXPECT_EQ(commands().size(), rows.size());
}

TEST_F(GroupCallsTest, TheRoomAccessIsCheckedBeforeUse)
{
    struct Row {
        const char* url;
        const char* token;
        bool throughLoopback; // accepted by a relay on 127.0.0.1 over plain HTTP
        bool throughSecureRelay;
    };
    const std::vector<Row> rows = {
        {"wss://salle.parlume.fr", "t", true, true},
        {"wss://salle.parlume.fr/", "t", true, true},
        {"ws://127.0.0.1:7880/", "t", true, false},
        {"ws://127.0.0.1", "t", true, false},
        {"ws://localhost:7880/", "t", false, false},
        // Other spellings of the loopback address, which the URL parser rewrites to 127.0.0.1.
        {"ws://127.1:7880/", "t", false, false},
        {"ws://0x7f.0.0.1:7880/", "t", false, false},
        {"ws://2130706433:7880/", "t", false, false},
        {"ws://127.000.000.001:7880/", "t", false, false},
        {"ws://salle.parlume.fr/", "t", false, false},
        {"https://salle.parlume.fr/", "t", false, false},
        {"wss://salle.parlume.fr/salle", "t", false, false},
        {"wss://salle.parlume.fr/?jeton=1", "t", false, false},
        {"wss://salle.parlume.fr/#x", "t", false, false},
        {"wss://moi:secret@salle.parlume.fr/", "t", false, false},
        {"wss:///", "t", false, false},
        {"wss://salle.parlume.fr/", "", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        const VideoRoomAccess access{QString::fromLatin1(row.url), QString::fromLatin1(row.token), std::nullopt,
                                     std::nullopt, std::nullopt};
        for (const bool loopback : {true, false}) {
            const bool accepted = loopback ? row.throughLoopback : row.throughSecureRelay;
            if (accepted) {
                EXPECT_EQ(access.validated(loopback), access);
            } else {
                expectMessagingError(MessagingError::Case::invalidResponse, [&] { access.validated(loopback); });
            }
        }
    }

    // Through the client: a room on another host than this machine's, offered by a relay on it.
    const auto offerRoom = [&](nlohmann::json room) {
        relay.tamperNextAnswer("/v1/group-thread", [room](nlohmann::json& answer) { answer = room; });
    };
    const GroupCall call = runTask(client(starter).startCall(group(), {starter.id, member.id}, starter.identity, true));
    offerRoom({{"url", "ws://localhost:7880/"}, {"token", "t"}, {"administrator", "Odile"}});
    expectMessagingError(MessagingError::Case::invalidResponse,
                         [&] { runTask(client(member).joinCall(groupId, call.id)); });
    offerRoom({{"url", "ws://127.0.0.1:7880"}, {"token", "t"}, {"administrator", "Odile"}});
    EXPECT_EQ(runTask(client(member).joinCall(groupId, call.id)).administrator, QStringLiteral("Odile"));
    offerRoom({{"url", "ws://127.0.0.1:7880"}});
    EXPECT_THROW(runTask(client(member).joinCall(groupId, call.id)), DecodingError);
}
