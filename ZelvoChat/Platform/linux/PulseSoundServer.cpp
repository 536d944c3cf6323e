#include "ZelvoChat/Platform/linux/PulseSoundServer.h"

#include <pulse/pulseaudio.h>

#include <QString>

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

// A listing of the server's sources or sinks: the ones that count, once it has ended.
struct Listing {
    bool found = false;
    bool ended = false;
    std::vector<SoundServerDevice> devices;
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
    const QString id = QString::fromUtf8(info->name ? info->name : "");
    const QString description = QString::fromUtf8(info->description ? info->description : "");
    listing->devices.push_back({id, description.isEmpty() ? id : description});
}

struct ServerDefaults {
    QString input;
    QString output;
    bool ended = false;
};

void noteDefaults(pa_context*, const pa_server_info* info, void* data)
{
    auto* defaults = static_cast<ServerDefaults*>(data);
    if (info) {
        defaults->input = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
        defaults->output = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
    }
    defaults->ended = true;
}

// The listing that `start` begins, once it has ended; a listing that outlives the deadline is
// cancelled and lists none.
template <typename Start>
Listing list(pa_mainloop* loop, Deadline deadline, Start start)
{
    Listing listing;
    pa_operation* operation = start(&listing);
    if (!operation) return {};
    const bool ended = runUntil(loop, deadline, [&] { return listing.ended; });
    if (!ended) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (!ended) return {};
    return listing;
}

// Runs `ask` on a ready connection to the session's server, for at most two seconds in all; does
// nothing when no server answers.
template <typename Ask>
bool withServer(Ask ask)
{
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return false;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "ZelvoChat");
    if (!context) {
        pa_mainloop_free(loop);
        return false;
    }
    bool ready = false;
    // Starting a server is the session's business: a missing one is reported, not spawned.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
        runUntil(loop, deadline, [&] { return settled(pa_context_get_state(context)); }) &&
        pa_context_get_state(context) == PA_CONTEXT_READY) {
        ready = true;
        ask(loop, context, deadline);
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return ready;
}

} // namespace

SoundDevices probePulseSoundServer()
{
    SoundDevices devices;
    devices.server = withServer([&](pa_mainloop* loop, pa_context* context, Deadline deadline) {
        devices.microphone = list(loop, deadline, [&](Listing* listing) {
                                 return pa_context_get_source_info_list(context, &note<pa_source_info>, listing);
                             }).found;
        devices.output = list(loop, deadline, [&](Listing* listing) {
                             return pa_context_get_sink_info_list(context, &note<pa_sink_info>, listing);
                         }).found;
    });
    return devices;
}

SoundServerDevices listPulseSoundDevices()
{
    SoundServerDevices devices;
    withServer([&](pa_mainloop* loop, pa_context* context, Deadline deadline) {
        devices.inputs = list(loop, deadline, [&](Listing* listing) {
                             return pa_context_get_source_info_list(context, &note<pa_source_info>, listing);
                         }).devices;
        devices.outputs = list(loop, deadline, [&](Listing* listing) {
                              return pa_context_get_sink_info_list(context, &note<pa_sink_info>, listing);
                          }).devices;
        ServerDefaults defaults;
        pa_operation* operation = pa_context_get_server_info(context, &noteDefaults, &defaults);
        if (!operation) return;
        if (!runUntil(loop, deadline, [&] { return defaults.ended; })) pa_operation_cancel(operation);
        pa_operation_unref(operation);
        devices.defaultInput = defaults.input;
        devices.defaultOutput = defaults.output;
    });
    return devices;
}

} // namespace zelvo
