// The group calls the loopback relay lists as rings in the direct-call status, over HTTP: to the
// members who hold the call's key and have not joined, never to its starter; a joined member stops
// ringing; the call ends with its last participant, or for everyone when its starter ends it.

#include <gtest/gtest.h>

#include "ParlumeCore/Calls/VideoCallClient.h"
#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;

TEST(GroupCallRings, WhoRingsUntilWhenAndWhoEndsTheCallForEveryone)
{
    TestRelay relay;
    const TestDevice starter = odile();
    const TestDevice member = bastien();
    const TestDevice third = capucine();
    for (const auto& device : {starter, member, third})
        relay.addDevice(device.configuration(relay.address()));
    const GroupChat group{
        QUuid::createUuid(), starter.id, QStringLiteral("Projet"), {starter.member(), member.member(), third.member()}};
    const auto client = [&](const TestDevice& device) { return GroupClient(device.configuration(relay.address())); };
    const auto rings = [&](const TestDevice& device) {
        const VideoCallStatus status =
            runTask(VideoCallClient(device.configuration(relay.address())).status(std::nullopt, false, false));
        return status.groupRings.value_or(std::vector<GroupRing>{});
    };
    runTask(client(starter).create(group, starter.identity));
    EXPECT_TRUE(rings(member).empty());

    const GroupCall call =
        runTask(client(starter).startCall(group, {starter.id, member.id, third.id}, starter.identity, true));
    EXPECT_TRUE(rings(starter).empty()) << "the starter's own call";
    ASSERT_EQ(rings(member).size(), 1u);
    EXPECT_EQ(rings(member)[0].id, call.id);
    EXPECT_EQ(rings(member)[0].group, group.id);
    EXPECT_TRUE(rings(member)[0].camera);

    runTask(client(member).joinCall(group.id, call.id));
    EXPECT_TRUE(rings(member).empty()) << "a member in the call no longer rings";
    EXPECT_EQ(rings(third).size(), 1u) << "the one who did not answer still rings";

    runTask(client(starter).leaveCall(group.id, call.id));
    EXPECT_EQ(rings(third).size(), 1u) << "the call goes on with the member in it";
    runTask(client(member).leaveCall(group.id, call.id));
    EXPECT_TRUE(rings(third).empty()) << "the call ended with its last participant";
    EXPECT_FALSE(runTask(client(third).thread(group.id, 0, 0)).call);

    // A member in the call, and one it still rings for, may leave it but not end it; its starter may.
    const GroupCall next =
        runTask(client(starter).startCall(group, {starter.id, member.id, third.id}, starter.identity, false));
    runTask(client(member).joinCall(group.id, next.id));
    for (const TestDevice* device : {&member, &third}) {
        try {
            runTask(client(*device).endCall(group.id, next.id));
            ADD_FAILURE() << "a member ended the call";
        } catch (const MessagingError& e) {
            EXPECT_TRUE(e.isRelayStatus(403)) << e.what();
        }
    }
    const auto running = runTask(client(third).thread(group.id, 0, 0)).call;
    ASSERT_TRUE(running) << "the call goes on";
    EXPECT_EQ(running->id, next.id);
    EXPECT_EQ(rings(third).size(), 1u);
    runTask(client(starter).endCall(group.id, next.id));
    EXPECT_FALSE(runTask(client(third).thread(group.id, 0, 0)).call) << "ended for everyone";
    EXPECT_TRUE(rings(third).empty());
    EXPECT_THROW(runTask(client(member).joinCall(group.id, next.id)), VideoCallError) << "the call is gone";
}

// A device whose event stream is down learns of calls by a held status poll: a group call that
// starts ringing for it answers that poll at once, as a direct call does, rather than when the
// hold runs out (a minute here, longer than the test waits for the answer).
TEST(GroupCallRings, AHeldStatusPollAnswersAsSoonAsAGroupCallRingsForTheDevice)
{
    Relay::Options options;
    options.waitLimit = std::chrono::minutes(1);
    TestRelay relay(options);
    const TestDevice starter = odile();
    const TestDevice member = bastien();
    for (const auto& device : {starter, member})
        relay.addDevice(device.configuration(relay.address()));
    const GroupChat group{
        QUuid::createUuid(), starter.id, QStringLiteral("Projet"), {starter.member(), member.member()}};
    const GroupClient client(starter.configuration(relay.address()));
    runTask(client.create(group, starter.identity));

    const VideoCallClient members(member.configuration(relay.address()));
    auto held = std::make_shared<std::optional<VideoCallStatus>>();
    auto polling = [](VideoCallClient calls,
                      std::shared_ptr<std::optional<VideoCallStatus>> into) -> QCoro::Task<void> {
        *into = co_await calls.status(std::nullopt, true, false);
    }(members, held);
    ASSERT_TRUE(processEventsUntil([&] { return relay.seeding().waitingRequests() == 1; })) << "the poll is held";
    EXPECT_FALSE(*held);

    const GroupCall call = runTask(client.startCall(group, {starter.id, member.id}, starter.identity, false));
    runTask(std::move(polling));
    ASSERT_TRUE(*held);
    ASSERT_TRUE((*held)->groupRings);
    ASSERT_EQ((*held)->groupRings->size(), 1u);
    EXPECT_EQ((*held)->groupRings->front().id, call.id);
}
