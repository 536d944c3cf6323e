#include "ZelvoChat/Platform/linux/PulseSoundServer.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <type_traits>

namespace zelvo {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// Runs the loop until `done` or the deadline; false at the deadline or when the loop fails.
template <typename Done>
bool runUntil(pa_mainloop* loop, Deadline deadline, Done done)
{
    while (!done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (pa_mainloop_prepare(loop, int(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0)
            return false;
    }
    return true;
}

bool settled(pa_context_state_t state)
{
    return state == PA_CONTEXT_READY || state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

// A listing of the server's sources or sinks: whether one counts, once it has ended.
struct Listing {
    bool found = false;
    bool ended = false;
};

template <typename Info>
void note(pa_context*, const Info* info, int eol, void* data)
{
    auto* listing = static_cast<Listing*>(data);
    if (eol != 0) {
        listing->ended = true;
        return;
    }
    if (!info) return;
    // The monitor of an output is listed among the sources; it hears the output, not a person.
    if constexpr (std::is_same_v<Info, pa_source_info>) {
        if (info->monitor_of_sink != PA_INVALID_INDEX) return;
    }
    listing->found = true;
}

// Whether the listing that `start` begins finds a device that counts; a listing that outlives the
// deadline is cancelled and finds none.
template <typename Start>
bool finds(pa_mainloop* loop, Deadline deadline, Start start)
{
    Listing listing;
    pa_operation* operation = start(&listing);
    if (!operation) return false;
    const bool ended = runUntil(loop, deadline, [&] { return listing.ended; });
    if (!ended) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return ended && listing.found;
}

} // namespace

SoundDevices probePulseSoundServer()
{
    SoundDevices devices;
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return devices;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "ZelvoChat");
    if (!context) {
        pa_mainloop_free(loop);
        return devices;
    }
    // Starting a server is the session's business: a missing one is reported, not spawned.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
        runUntil(loop, deadline, [&] { return settled(pa_context_get_state(context)); }) &&
        pa_context_get_state(context) == PA_CONTEXT_READY) {
        devices.server = true;
        devices.microphone = finds(loop, deadline, [&](Listing* listing) {
            return pa_context_get_source_info_list(context, &note<pa_source_info>, listing);
        });
        devices.output = finds(loop, deadline, [&](Listing* listing) {
            return pa_context_get_sink_info_list(context, &note<pa_sink_info>, listing);
        });
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return devices;
}

} // namespace zelvo
