#pragma once

// Where the microphone's send path meets the application's capture hook: a probe on the source
// pad of the branch's format filter (after the echo canceller and the noise suppression, before
// the encoder), on the capture's streaming thread. It scales GStreamer's ±1.0 floats to the
// hook's 16-bit scale and back at this one place, prepares the hook before its first buffer and
// again whenever the format or the stream starts anew or another hook is installed, and releases
// it when the stream stops.

#include <memory>

#include "ZelvoChat/Platform/MicrophoneCaptureHook.h"

using GstPad = struct _GstPad;

namespace zelvo {

// `pad` carries raw interleaved 32-bit float audio ("F32LE"). Removed with the pad.
void tapCaptureHook(GstPad* pad, std::shared_ptr<CaptureHookSlot> hooks);

} // namespace zelvo
