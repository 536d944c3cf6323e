#include "ZelvoChat/Platform/linux/CallAudioDevices.h"

#include <algorithm>

#include "ZelvoChat/Platform/linux/PulseSoundServer.h"

namespace zelvo {

std::vector<CallAudioDevices::Device> CallAudioDevices::allDevices()
{
    return from(listPulseSoundDevices());
}

std::vector<CallAudioDevices::Device> CallAudioDevices::from(const SoundServerDevices& listed)
{
    // A source and a sink are separate devices of the server, each with a name of its own.
    std::vector<Device> devices;
    devices.reserve(listed.inputs.size() + listed.outputs.size());
    for (const SoundServerDevice& source : listed.inputs)
        devices.push_back({.uid = source.id, .name = source.name, .input = true, .output = false});
    for (const SoundServerDevice& sink : listed.outputs)
        devices.push_back({.uid = sink.id, .name = sink.name, .input = false, .output = true});
    return devices;
}

bool CallAudioDevices::hasInput(const std::vector<Device>& devices)
{
    return std::any_of(devices.begin(), devices.end(), [](const Device& device) { return device.input; });
}

} // namespace zelvo
