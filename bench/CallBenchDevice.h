// A device of the call benchmarks: its installation on the loopback relay, its call model with
// recorded sounds and an in-memory notification centre, and the event stream and call watch as the
// workspace runs them.
#pragma once

#include "ParlumeCore/Calls/CallGuestClient.h"
#include "ParlumeCore/Calls/VideoCallClient.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "relay/Relay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/InProcessMediaRoomClient.h"
#include "support/MemoryNotificationCenter.h"
#include "support/RecordingCallSounds.h"
#include "support/RelayAccountSeeding.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <chrono>
#include <memory>
#include <vector>

namespace parlume::bench {

struct CallBenchDevice {
    parlume::testing::TestDevice device;
    parlume::testing::TestInstallation installation;
    parlume::testing::RecordingCallSounds sounds;
    parlume::testing::MemoryNotificationCenter center;
    zelvo::VideoCallModel model;
    parlume::RelayConfiguration configuration;
    parlume::VideoCallClient client;
    parlume::CallGuestClient guests;
    parlume::CancellationSource stop;
    std::unique_ptr<parlume::testing::Started<void>> stream;
    std::unique_ptr<parlume::testing::Started<void>> watch;

    // Without `camera`, the machine's cameras.
    CallBenchDevice(const parlume::testing::TestDevice& device,
                    std::vector<parlume::ConversationSettings::Contact> contacts, parlume::relay::Relay& relay,
                    zelvo::CameraSource* camera = nullptr)
        : device(device), installation(device.identity, accountOf(device, relay.address(), contacts)),
          model(
              zelvo::VideoCallModel::Environment{.clock = &installation.clock,
                                                 .media = &parlume::testing::InProcessMediaRoomClient::shared(),
                                                 .sounds = &sounds,
                                                 .notifications = {.center = &center, .settings = &installation.store},
                                                 .camera = camera}),
          configuration(device.configuration(relay.address())), client(configuration), guests(configuration)
    {
        parlume::relay::RelayAccountSeeding(relay).addDevice(configuration);
    }
    ~CallBenchDevice()
    {
        stop.cancel();
        parlume::testing::processEventsUntil([&] { return (!watch || watch->done()) && (!stream || stream->done()); });
    }
    // The call watch as the workspace runs it, with the event stream up or not, once it has learnt
    // that the relay takes calls and waits again.
    void run(bool streamUp = true)
    {
        using namespace std::chrono_literals;
        if (streamUp) {
            stream = std::make_unique<parlume::testing::Started<void>>(
                installation->context().relayEvents().run(configuration, true, stop.token()));
            parlume::testing::processEventsUntil([&] { return installation->context().relayEvents().connected(); });
        }
        watch = std::make_unique<parlume::testing::Started<void>>(
            model.watch().watchCalls(configuration, *installation.directory, stop.token()));
        for (int i = 0;
             i < 20 && !(model.context().available && (!streamUp || installation->context().relayEvents().connected()));
             ++i) {
            parlume::testing::drainEvents();
            installation.clock.advance(500ms);
        }
        settle();
    }
    // Lets the pause after a pass run out so that the watch waits for events again.
    void settle(int rounds = 8)
    {
        using namespace std::chrono_literals;
        for (int i = 0; i < rounds; ++i) {
            parlume::testing::drainEvents();
            installation.clock.advance(500ms);
        }
        parlume::testing::drainEvents(20);
    }
};

} // namespace parlume::bench
