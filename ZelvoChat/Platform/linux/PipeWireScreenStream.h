#pragma once

// A screen capture read from a PipeWire node as a stream of our own (libpipewire's pw_stream, on
// a thread loop of its own): the remote's descriptor a portal opened, the node it named. Frames
// come in 32-bit BGRx or BGRA in shared memory; each is copied, at the size asked, into a buffer of
// the memory pool, opaque, with the pointer the stream describes drawn in. The stream's crop is the
// frame's content, its damage the frame's dirty regions (with where the pointer was and is), and a
// frame that brings only the pointer redraws the last one. Frames beyond the rate asked are left
// out, their damage carried to the next. The sink's tick comes once a second from the same thread,
// and the stream's end (an error, the remote gone) is said once. Every frame goes before the stream
// stops or is destroyed.

#include <cstdint>
#include <memory>
#include <optional>

#include "ZelvoChat/Platform/ScreenCapture.h"

namespace zelvo {

// Takes `remote` (a descriptor of a PipeWire connection). `size`: the frame's content at that size,
// the source's own when empty. `sound`: the process whose sound is shared (none inside: every
// other one), none without sound.
std::unique_ptr<ScreenCaptureStream> pipeWireScreenStream(int remote, std::uint32_t node, QSize size,
                                                          int framesPerSecond, std::shared_ptr<ScreenCaptureSink> sink,
                                                          std::optional<std::optional<std::int64_t>> sound);

} // namespace zelvo
