#pragma once

// Alice and Bob in a direct call over the loopback relay, Carol a contact of both, each on its own
// manual clock and the in-process media rooms: the fixture of the call model's guest and
// waiting-call tests.

#include <gtest/gtest.h>

#include "ParlumeCore/Calls/VideoCallError.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "relay/CallGuestRoutes.h"
#include "relay/DirectRoutes.h"
#include "relay/MeetingLinkRoutes.h"
#include "relay/VideoRoutes.h"
#include "support/InProcessMediaRoomClient.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/RecordingCallSounds.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <nlohmann/json.hpp>

namespace parlume::testing::calls {

using zelvo::VideoCallModel;

struct Person {
    TestDevice device;
    TestInstallation installation;
    RecordingCallSounds sounds;
    VideoCallModel model{VideoCallModel::Environment{
        .clock = &installation.clock, .media = &InProcessMediaRoomClient::shared(), .sounds = &sounds}};
    RelayConfiguration configuration;
    VideoCallClient client;
    CallGuestClient guests;

    Person(const TestDevice& device, std::vector<ConversationSettings::Contact> contacts, TestRelay& relay)
        : device(device), installation(device.identity, accountOf(device, relay.address(), contacts)),
          configuration(device.configuration(relay.address())), client(configuration), guests(configuration)
    {
        relay.addDevice(configuration);
    }
    zelvo::ConversationDirectory& directory() { return *installation.directory; }
    std::optional<std::vector<CallGuestInvitation>> poll(bool guestsToo = false)
    {
        return runTask(model.watch().pollDirectCallStatus(client, configuration, directory(), false, guestsToo, {}));
    }
    // One guest step of the watch, with the invitations a poll reported when given.
    void guestStep(std::optional<std::vector<CallGuestInvitation>> invitations = std::nullopt)
    {
        runTask(model.guests().guestHeartbeat(guests, configuration, directory(), std::move(invitations), {}));
    }
    void block(const QUuid& account)
    {
        FriendStatus status;
        status.stopped = {{account, true}};
        directory().context().setFriendStatus(status);
    }
    void advance(ManualClock::Duration by) { installation.clock.advance(by); }
};

// Alice and Bob in a call; Carol knows them both.
struct Meeting {
    TestRelay relay;
    Person a{alice(), {bob().contact(), carol().contact()}, relay};
    Person b{bob(), {alice().contact(), carol().contact()}, relay};
    Person c{carol(), {alice().contact(), bob().contact()}, relay};

    Meeting()
    {
        runTask(a.model.session().startDirectCall(bob().contact(), false, a.directory()));
        b.poll();
        runTask(b.model.session().answerCall(false));
        EXPECT_TRUE(
            processEventsUntil([&] { return b.model.context().room != nullptr && !b.model.context().connecting; }));
        a.poll();
        EXPECT_TRUE(
            processEventsUntil([&] { return a.model.context().room != nullptr && !a.model.context().connecting; }));
    }
    QUuid call() const { return *a.model.context().activeCallID(); }
    int commands(const std::string& path, const std::string& action) const
    {
        int count = 0;
        for (const auto& request : relay.requests()) {
            if (request.method == "POST" && request.path == path &&
                nlohmann::json::parse(request.body).value("action", "") == action)
                ++count;
        }
        return count;
    }
    // `caller`, a contact `callee`'s account did not know yet, calls them; their poll hears it.
    static void newContactCalls(Person& caller, Person& callee)
    {
        ConversationSettings settings = *callee.directory().context().settings();
        settings.contacts.push_back(caller.device.contact());
        callee.directory().context().setSettings(settings);
        runTask(caller.model.session().startDirectCall(callee.device.contact(), false, caller.directory()));
        callee.poll();
    }
    // Carol invited into Alice's call, offered, and answered.
    void carolJoins()
    {
        runTask(a.model.guests().inviteGuest(carol().contact()));
        c.guestStep(c.poll(true));
        ASSERT_TRUE(c.model.context().guestSession);
        runTask(c.model.session().answerCall(false));
        ASSERT_TRUE(
            processEventsUntil([&] { return c.model.context().room != nullptr && !c.model.context().connecting; }));
    }
};

// Awaits `task`, then marks `done`, and `failed` when it threw: a task left running meanwhile.
inline QCoro::Task<void> noting(QCoro::Task<void> task, bool& done, bool& failed)
{
    try {
        co_await std::move(task);
    } catch (...) {
        failed = true;
    }
    done = true;
}

inline CallGuestInvitation invitationFrom(const TestDevice& inviter, const TestDevice& guest, const QUuid& call)
{
    const GroupPacket packet = CallGuestInvitation::sealKeyPacket(guest.contact(), call, QByteArray(32, 'k'), false,
                                                                  inviter.id, inviter.identity);
    return {packet.id, call, packet, false};
}

} // namespace parlume::testing::calls
