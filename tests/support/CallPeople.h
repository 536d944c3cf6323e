#pragma once

// Alice and Bob, each with an account naming the other as contact, a directory on a manual clock
// and a call model, on a loopback relay of their own: the fixture of the tests that drive the
// call model's coordinator and its join between two devices. Their rooms meet in the in-process
// room client unless a test gives another.

#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/InProcessMediaRoomClient.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/FakeCamera.h"
#include "support/RecordingCallSounds.h"
#include "support/RelayActions.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

namespace parlume::testing {

// `device`'s account on a second device: the same id and key under a token of its own, which the
// relay tells apart from the first's.
inline TestDevice secondDeviceOf(TestDevice device, const QString& name = QStringLiteral("second"))
{
    device.token = (device.token.left(10) + name).leftJustified(43, u'S');
    return device;
}

// One person's device: the account with the other as contact, its directory and its call model.
struct CallPerson {
    TestDevice device;
    TestInstallation installation;
    RecordingCallSounds sounds;
    // The camera when the test gives none: no device of the machine is listed under the tests.
    FakeCamera ownCamera;
    zelvo::VideoCallModel model;
    RelayConfiguration configuration;
    VideoCallClient client;

    // The calls meet in `media`; none is the application's own room client. `camera` none: a
    // camera of the test's own, granted and listing nothing. `routes` none: the application's
    // call audio routes.
    CallPerson(const TestDevice& device, const TestDevice& contact, TestRelay& relay,
               zelvo::MediaRoomClient* media = &InProcessMediaRoomClient::shared(),
               zelvo::CameraSource* camera = nullptr, zelvo::CallAudioRoutes* routes = nullptr)
        : device(device), installation(device.identity, accountOf(device, relay.address(), {contact.contact()})),
          model(zelvo::VideoCallModel::Environment{.clock = &installation.clock,
                                                   .media = media,
                                                   .sounds = &sounds,
                                                   .camera = camera ? camera : &ownCamera,
                                                   .settings = &installation.store,
                                                   .audioRoutes = routes}),
          configuration(device.configuration(relay.address())), client(configuration)
    {
        relay.addDevice(configuration);
    }

    std::optional<std::vector<CallGuestInvitation>> poll(bool wait = false, bool guests = false)
    {
        return runTask(
            model.watch().pollDirectCallStatus(client, configuration, *installation.directory, wait, guests, {}));
    }
    void advance(ManualClock::Duration by) { installation.clock.advance(by); }
};

struct CallPeople {
    CallPeople() = default;
    explicit CallPeople(zelvo::MediaRoomClient* mediaOfA, zelvo::CameraSource* cameraOfA = nullptr,
                        zelvo::CallAudioRoutes* routesOfA = nullptr)
        : a{alice(), bob(), relay, mediaOfA, cameraOfA, routesOfA}
    {}

    TestRelay relay;
    CallPerson a{alice(), bob(), relay};
    CallPerson b{bob(), alice(), relay};

    void place(bool camera = false)
    {
        runTask(a.model.session().startDirectCall(bob().contact(), camera, *a.installation.directory));
        ASSERT_TRUE(a.model.context().call) << a.model.context().error.value_or(QString()).toStdString();
    }
    // B answers and is in the room; its first presence has reached the relay.
    void answerByB()
    {
        b.poll();
        runTask(b.model.session().answerCall(false));
        ASSERT_TRUE(
            processEventsUntil([&] { return b.model.context().room != nullptr && !b.model.context().connecting; }));
        ASSERT_TRUE(processEventsUntil([&] { return std::ranges::count(actionsOf(bob()), "presence") > 0; }));
    }
    // B answers and both are in the room.
    void join()
    {
        answerByB();
        a.poll();
        ASSERT_TRUE(
            processEventsUntil([&] { return a.model.context().room != nullptr && !a.model.context().connecting; }));
    }
    // The direct-call actions `device` sent to the relay, in order.
    std::vector<std::string> actionsOf(const TestDevice& device) const
    {
        return actionsSent(relay, device, "/v1/video");
    }
};

// Alice's call to Bob answered on his first device, both in the room, and offered to his second
// device, which has polled once.
struct CallOnBobsTwoDevices : CallPeople {
    CallOnBobsTwoDevices()
    {
        place();
        join();
        second.poll();
    }

    TestDevice secondDevice = secondDeviceOf(bob());
    CallPerson second{secondDevice, alice(), relay};
};

} // namespace parlume::testing
