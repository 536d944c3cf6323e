#pragma once

// The computer's audio devices as a call names and chooses them: the call room's and the
// preferences' device lists, the microphone test's check that some microphone exists. Read afresh
// on every call (devices come and go), never failing: no sound server lists none.

#include <QString>

#include <vector>

#include "ZelvoChat/Platform/SoundDevices.h"

namespace zelvo {

class CallAudioDevices {
public:
    struct Device {
        // The sound server's own name of the device, which "call.microphone" and "call.output"
        // store, and the text it shows.
        QString uid;
        QString name;
        bool input = false;
        bool output = false;
        bool operator==(const Device&) const = default;
    };

    // The session's server's sources (monitors of outputs left out), then its sinks, each in the
    // server's order. Blocks for one round trip: callers run it off the main thread.
    static std::vector<Device> allDevices();
    // The devices of one listing of the server, in the same order.
    static std::vector<Device> from(const SoundServerDevices& listed);
    // Whether any device of `devices` records.
    static bool hasInput(const std::vector<Device>& devices);
};

} // namespace zelvo
