#include "ZelvoChat/Platform/linux/PulseSoundServer.h"

#include <pulse/pulseaudio.h>

#include <QMetaObject>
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

namespace {

struct SourceState {
    bool suspended = false;
    bool ended = false;
};

void noteSourceState(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* state = static_cast<SourceState*>(data);
    if (eol != 0 || !info) {
        state->ended = true;
        return;
    }
    state->suspended = info->state == PA_SOURCE_SUSPENDED;
}

} // namespace

bool pulseSourceSuspended(const QString& name)
{
    SourceState state;
    withServer([&](pa_mainloop* loop, pa_context* context, Deadline deadline) {
        // "@DEFAULT_SOURCE@" is the server's own name of its default source.
        const QByteArray source = name.isEmpty() ? QByteArray("@DEFAULT_SOURCE@") : name.toUtf8();
        pa_operation* operation =
            pa_context_get_source_info_by_name(context, source.constData(), &noteSourceState, &state);
        if (!operation) return;
        if (!runUntil(loop, deadline, [&] { return state.ended; })) pa_operation_cancel(operation);
        pa_operation_unref(operation);
    });
    return state.suspended;
}

struct PulseDeviceEvents::Connection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
};

namespace {

void onDeviceEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* data)
{
    auto* events = static_cast<PulseDeviceEvents*>(data);
    QMetaObject::invokeMethod(events, &PulseDeviceEvents::changed, Qt::QueuedConnection);
}

void onContextState(pa_context* context, void* data)
{
    auto* events = static_cast<PulseDeviceEvents*>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        pa_context_set_subscribe_callback(context, &onDeviceEvent, events);
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                 PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* operation = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(operation);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // A server that went (or restarted) changes every device at once.
        QMetaObject::invokeMethod(events, &PulseDeviceEvents::changed, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

} // namespace

PulseDeviceEvents::PulseDeviceEvents(QObject* parent) : QObject(parent), connection_(std::make_unique<Connection>())
{
    connection_->loop = pa_threaded_mainloop_new();
    if (!connection_->loop) return;
    pa_threaded_mainloop_lock(connection_->loop);
    connection_->context = pa_context_new(pa_threaded_mainloop_get_api(connection_->loop), "ZelvoChat devices");
    if (connection_->context) {
        pa_context_set_state_callback(connection_->context, &onContextState, this);
        pa_context_connect(connection_->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    }
    pa_threaded_mainloop_unlock(connection_->loop);
    pa_threaded_mainloop_start(connection_->loop);
}

PulseDeviceEvents::~PulseDeviceEvents()
{
    if (!connection_->loop) return;
    pa_threaded_mainloop_lock(connection_->loop);
    if (connection_->context) {
        pa_context_set_state_callback(connection_->context, nullptr, nullptr);
        pa_context_set_subscribe_callback(connection_->context, nullptr, nullptr);
        pa_context_disconnect(connection_->context);
        pa_context_unref(connection_->context);
    }
    pa_threaded_mainloop_unlock(connection_->loop);
    pa_threaded_mainloop_stop(connection_->loop);
    pa_threaded_mainloop_free(connection_->loop);
}

} // namespace zelvo
