// The call's device list: what becomes of each source and sink the sound server reports, and the
// list of a server of the test's own, or of none.

#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>

#include "ZelvoChat/Platform/linux/CallAudioDevices.h"
#include "ZelvoChat/Platform/linux/PulseSoundServer.h"
#include "support/PrivateSoundServer.h"

using zelvo::CallAudioDevices;
using zelvo::SoundServerDevice;
using zelvo::SoundServerDevices;
using Device = zelvo::CallAudioDevices::Device;

// Runs the two conversions on plain values, with no server: first one reported device into a list
// entry, then the whole report into the call's list. Each row of the first table is tried both as
// a source and as a sink.
TEST(CallAudioDeviceList, EachReportedDeviceIsNamedOnceAndMonitorsAreNoMicrophones)
{
    // One source and one sink as the server could report them.
    struct Case {
        const char* name;
        const char* deviceName;
        const char* description;
        bool monitor;
        // What the source conversion must give; nullopt means the device is left out of the list.
        std::optional<SoundServerDevice> source;
        std::optional<SoundServerDevice> sink;
    };
    const Case cases[] = {
        {"a device with its text", "alsa_input.usb", "Micro USB", false,
         SoundServerDevice{"alsa_input.usb", "Micro USB"}, SoundServerDevice{"alsa_input.usb", "Micro USB"}},
        {"a device without a text shows its name", "bluez_input.headset", nullptr, false,
         SoundServerDevice{"bluez_input.headset", "bluez_input.headset"},
         SoundServerDevice{"bluez_input.headset", "bluez_input.headset"}},
        {"a monitor hears an output, not a person", "alsa_output.pci.monitor", "Monitor of Speakers", true,
         std::nullopt, SoundServerDevice{"alsa_output.pci.monitor", "Monitor of Speakers"}},
        {"a device without a name cannot be opened", nullptr, "Sans nom", false, std::nullopt, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The braces zero every other field, so a pointer the test does not set is null and not a
        // stray address.
        pa_source_info source{};
        source.name = test.deviceName;
        source.description = test.description;
        // PA_INVALID_INDEX marks a source that monitors no sink, so another index, here 3, makes
        // this one a monitor.
        source.monitor_of_sink = test.monitor ? 3 : PA_INVALID_INDEX;
        EXPECT_EQ(zelvo::pulseSourceDevice(source), test.source);
        pa_sink_info sink{};
        sink.name = test.deviceName;
        sink.description = test.description;
        // A sink has no monitor field, so the monitor row is refused as a source yet still
        // expected here: the monitor rule belongs to sources alone.
        EXPECT_EQ(zelvo::pulseSinkDevice(sink), test.sink);
    }

    // Sources record, sinks play, in the server's order; a server with sources only lists inputs.
    struct Listing {
        const char* name;
        SoundServerDevices listed;
        // Inputs come before outputs, each group in the order reported: mic-b stays ahead of
        // mic-a, so a sort by name would fail the second row.
        std::vector<Device> devices;
        bool input;
    };
    const Listing listings[] = {
        {"no server", {}, {}, false},
        {"sources and sinks",
         {.inputs = {{"mic-b", "Micro B"}, {"mic-a", "Micro A"}}, .outputs = {{"out-a", "Casque"}}},
         {{"mic-b", "Micro B", true, false}, {"mic-a", "Micro A", true, false}, {"out-a", "Casque", false, true}},
         true},
        {"inputs only", {.inputs = {{"mic-a", "Micro A"}}}, {{"mic-a", "Micro A", true, false}}, true},
        {"outputs only", {.outputs = {{"out-a", "Casque"}}}, {{"out-a", "Casque", false, true}}, false},
    };
    for (const Listing& test : listings) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(CallAudioDevices::from(test.listed), test.devices);
        EXPECT_EQ(CallAudioDevices::hasInput(CallAudioDevices::from(test.listed)), test.input);
    }
}

// The same list from a running server, asked before and after its start, so the entries found can
// only come from that start.
TEST(CallAudioDeviceList, TheSessionsServerListsItsMicrophoneAndOutputAndNoServerListsNothing)
{
    parlume::testing::PrivateSoundServer server;
    EXPECT_TRUE(CallAudioDevices::allDevices().empty()) << "before the server starts";
    ASSERT_TRUE(server.start(true));
    // Taken once, so the three checks below judge the same list.
    const std::vector<Device> devices = CallAudioDevices::allDevices();
    EXPECT_TRUE(CallAudioDevices::hasInput(devices));
    EXPECT_TRUE(std::ranges::any_of(devices, [](const Device& device) { return device.output; }));
    // PulseAudio names the monitor source of a sink after the sink with ".monitor" added, so this
    // suffix would give away a monitor that slipped in as an input.
    EXPECT_TRUE(std::ranges::none_of(devices, [](const Device& device) { return device.uid.endsWith(".monitor"); }))
        << "the null output's monitor is no microphone";
}
