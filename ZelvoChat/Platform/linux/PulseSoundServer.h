#pragma once

// The sound server of the session through its Pulse protocol (PulseAudio, or PipeWire's Pulse
// service): one short connection that lists its devices. Never starts a server itself.

#include "ZelvoChat/Platform/SoundDevices.h"

namespace zelvo {

// Blocks for the few milliseconds a local server takes to answer, at most two seconds for one that
// hangs; a server that does not answer reads as none.
SoundDevices probePulseSoundServer();

// Every capture device and output of the server with its names, the same way; a server that does
// not answer lists none.
SoundServerDevices listPulseSoundDevices();

} // namespace zelvo
