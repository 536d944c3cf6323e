/*
 * Asks the sound server short questions and watches it for changes. The question functions block:
 * each opens its own connection through withServer and runs the loop by hand with runUntil, while
 * callbacks fill a struct on the stack; without a server the results are empty or false.
 * PulseDeviceEvents instead keeps a connection on a loop thread of its own; its callbacks post
 * `changed` and the retry timer's start to the object's thread, and connectToServer replaces a
 * lost context.
 */
#include "ZelvoChat/Platform/linux/PulseSoundServer.h"

#include <pulse/pulseaudio.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>
#include <set>
#include <type_traits>

namespace zelvo {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// Runs the loop until `done` or the deadline; false at the deadline or when the loop fails.
template <typename Done>
bool runUntil(pa_mainloop* loop, Deadline deadline, Done done)
{
    // `done` is tested first, so an answer already in counts even past the deadline.
    while (!done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // One turn of the loop: prepare takes the longest wait in microseconds, poll waits, and
        // dispatch runs the callbacks that may make `done` true. With 1.5 s left the wait is at
        // most 1500000, well inside an int.
        if (pa_mainloop_prepare(loop, int(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0)
            return false;
    }
    return true;
}

bool settled(pa_context_state_t state)
{
    // Ready, or failed or ended and so unable to become ready: waiting longer helps in none of
    // them.
    return state == PA_CONTEXT_READY || state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

template <typename Info>
std::optional<SoundServerDevice> deviceOf(const Info& info);

// A listing of the server's sources or sinks: the ones that count, once it has ended.
struct Listing {
    bool found = false;
    bool ended = false;
    std::vector<SoundServerDevice> devices;
};

// Called for each entry with `eol` 0, then once with it nonzero: positive at the end, negative on
// an error. Both end the listing, so that a failure is not waited on until the deadline.
template <typename Info>
void note(pa_context*, const Info* info, int eol, void* data)
{
    auto* listing = static_cast<Listing*>(data);
    if (eol != 0) {
        listing->ended = true;
        return;
    }
    if (!info) return;
    std::optional<SoundServerDevice> device;
    if constexpr (std::is_same_v<Info, pa_source_info>)
        device = pulseSourceDevice(*info);
    else
        device = pulseSinkDevice(*info);
    // A monitor or an entry without a name is left out, so a server with nothing else counts as
    // having no device of this kind.
    if (!device) return;
    listing->found = true;
    listing->devices.push_back(std::move(*device));
}

// A device's own name and the text it shows; the name stands for a text it lacks.
template <typename Info>
std::optional<SoundServerDevice> deviceOf(const Info& info)
{
    const QString id = QString::fromUtf8(info.name ? info.name : "");
    // Without a name nothing can open it.
    if (id.isEmpty()) return std::nullopt;
    const QString description = QString::fromUtf8(info.description ? info.description : "");
    // A source named "mic0" without a description is shown as "mic0".
    return SoundServerDevice{id, description.isEmpty() ? id : description};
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
    // Set without info too: this callback comes once, and the wait would otherwise last until the
    // deadline.
    defaults->ended = true;
}

// The listing that `start` begins, once it has ended; a listing that outlives the deadline is
// cancelled and lists none.
template <typename Start>
Listing list(pa_mainloop* loop, Deadline deadline, Start start)
{
    // The callback writes into this local through a raw pointer, so the operation must have ended
    // or been cancelled before the function returns.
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
    // One deadline for the connection and all that `ask` does: a connection that takes 0.5 s
    // leaves 1.5 s for the listings together.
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
        // Tells whether the server was reached, not whether the questions in `ask` were answered.
        ready = true;
        ask(loop, context, deadline);
    }
    // The context uses the loop's API, so it goes before the loop is freed.
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return ready;
}

} // namespace

std::optional<SoundServerDevice> pulseSourceDevice(const pa_source_info& info)
{
    // The monitor of an output is listed among the sources; it hears the output, not a person.
    if (info.monitor_of_sink != PA_INVALID_INDEX) return std::nullopt;
    return deviceOf(info);
}

std::optional<SoundServerDevice> pulseSinkDevice(const pa_sink_info& info)
{
    return deviceOf(info);
}

// `server` can be true with both others false: the server answered but listed no usable device, or
// the time ran out during the listings.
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
        // The lists already read are kept; the defaults just stay empty.
        if (!operation) return;
        // `defaults` is local to this lambda, so a late answer must be cancelled before it goes
        // out of scope.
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
    // A lookup by name gives the one source, then an end; an unknown name gives just the end, with
    // a negative `eol`.
    if (eol != 0 || !info) {
        state->ended = true;
        return;
    }
    state->suspended = info->state == PA_SOURCE_SUSPENDED;
}

} // namespace

// False also when no server answers, the source is unknown or the time runs out before its state
// came: true is a positive finding.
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

namespace {

// What the recordings' check gathers: the monitors among the sources, then the streams.
struct Recordings {
    std::set<std::uint32_t> monitors;
    bool sourcesEnded = false;
    bool elsewhere = false;
    bool outputsEnded = false;
};

void noteMonitor(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* recordings = static_cast<Recordings*>(data);
    if (eol != 0 || !info) {
        // An empty call with `eol` 0 is skipped and leaves the flag as it was.
        recordings->sourcesEnded = eol != 0 || recordings->sourcesEnded;
        return;
    }
    if (info->monitor_of_sink != PA_INVALID_INDEX) recordings->monitors.insert(info->index);
}

void noteRecording(pa_context*, const pa_source_output_info* info, int eol, void* data)
{
    auto* recordings = static_cast<Recordings*>(data);
    if (eol != 0 || !info) {
        recordings->outputsEnded = eol != 0 || recordings->outputsEnded;
        return;
    }
    // A paused recording, one without a client (opened by the server itself) and one of an
    // output's monitor are passed over: none of them is a program taking in a microphone.
    if (info->corked || info->client == PA_INVALID_INDEX || recordings->monitors.contains(info->source)) return;
    const char* process = info->proplist ? pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    bool ours = false;
    // A recording that does not state its process ID, or gives one that is not a number, counts as
    // another process's.
    if (process) ours = QByteArray(process).toLongLong() == QCoreApplication::applicationPid();
    if (!ours) recordings->elsewhere = true;
}

} // namespace

bool pulseRecordingByAnotherProcess()
{
    Recordings recordings;
    withServer([&](pa_mainloop* loop, pa_context* context, Deadline deadline) {
        pa_operation* sources = pa_context_get_source_info_list(context, &noteMonitor, &recordings);
        if (!sources) return;
        const bool listed = runUntil(loop, deadline, [&] { return recordings.sourcesEnded; });
        if (!listed) pa_operation_cancel(sources);
        pa_operation_unref(sources);
        // Without the full set of monitors, a recording of an output could pass for one of a
        // microphone, so the streams are not even asked for.
        if (!listed) return;
        pa_operation* outputs = pa_context_get_source_output_info_list(context, &noteRecording, &recordings);
        if (!outputs) return;
        const bool read = runUntil(loop, deadline, [&] { return recordings.outputsEnded; });
        if (!read) {
            pa_operation_cancel(outputs);
            // A reading cut short is discarded, even if it had found a recording.
            recordings.elsewhere = false;
        }
        pa_operation_unref(outputs);
    });
    return recordings.elsewhere;
}

struct PulseDeviceEvents::Connection {
    Watch watch = Watch::devices;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // Connecting again after the server went: at most once a second, so that no server costs
    // nothing but a timer.
    QTimer retry;
    // Set once the first connection went: the next ones count as a change when they are ready.
    bool again = false;
};

namespace {

// Runs on the loop's thread; the queued call makes `changed` go out on the thread the object lives
// in.
void onDeviceEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* data)
{
    auto* events = static_cast<PulseDeviceEvents*>(data);
    QMetaObject::invokeMethod(events, &PulseDeviceEvents::changed, Qt::QueuedConnection);
}

} // namespace

PulseDeviceEvents::PulseDeviceEvents(Watch watch, QObject* parent)
    : QObject(parent), connection_(std::make_unique<Connection>())
{
    connection_->watch = watch;
    connection_->retry.setSingleShot(true);
    connection_->retry.setInterval(1000);
    connect(&connection_->retry, &QTimer::timeout, this, &PulseDeviceEvents::connectToServer);
    connection_->loop = pa_threaded_mainloop_new();
    // Without a loop the object stays idle: connectToServer and the destructor return at once on
    // the same test.
    if (!connection_->loop) return;
    // The thread runs from here on, so connectToServer takes the lock even the first time.
    pa_threaded_mainloop_start(connection_->loop);
    connectToServer();
}

void PulseDeviceEvents::connectToServer()
{
    if (!connection_->loop) return;
    struct Context {
        // A static member of a local class fits the C callback and may still reach the private
        // `connection_`.
        static void state(pa_context* context, void* data)
        {
            auto* events = static_cast<PulseDeviceEvents*>(data);
            switch (pa_context_get_state(context)) {
            case PA_CONTEXT_READY: {
                pa_context_set_subscribe_callback(context, &onDeviceEvent, events);
                // Recordings are watched through the sources and the streams that read them;
                // devices through outputs, sources and the server, whose event tells of a new
                // default.
                const bool recordings = events->connection_->watch == Watch::recordings;
                const auto mask =
                    recordings
                        ? pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT)
                        : pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                 PA_SUBSCRIPTION_MASK_SERVER);
                if (pa_operation* operation = pa_context_subscribe(context, mask, nullptr, nullptr))
                    pa_operation_unref(operation);
                // What happened while no one listened.
                if (events->connection_->again)
                    QMetaObject::invokeMethod(events, &PulseDeviceEvents::changed, Qt::QueuedConnection);
                break;
            }
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                // A server that went (or restarted) changes every device at once; a new connection
                // follows it.
                QMetaObject::invokeMethod(events, &PulseDeviceEvents::changed, Qt::QueuedConnection);
                // A QTimer must be started on its own thread, so the start is posted there; one
                // second later connectToServer runs again.
                QMetaObject::invokeMethod(
                    events, [events] { events->connection_->retry.start(); }, Qt::QueuedConnection);
                break;
            default:
                break;
            }
        }
    };
    pa_threaded_mainloop_lock(connection_->loop);
    if (connection_->context) {
        connection_->again = true;
        // Cleared before the disconnection, whose own change of state could otherwise post another
        // change and another retry.
        pa_context_set_state_callback(connection_->context, nullptr, nullptr);
        pa_context_set_subscribe_callback(connection_->context, nullptr, nullptr);
        pa_context_disconnect(connection_->context);
        pa_context_unref(connection_->context);
    }
    connection_->context = pa_context_new(pa_threaded_mainloop_get_api(connection_->loop), "ZelvoChat devices");
    if (connection_->context) {
        pa_context_set_state_callback(connection_->context, &Context::state, this);
        pa_context_connect(connection_->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    }
    pa_threaded_mainloop_unlock(connection_->loop);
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
    // Stopped without the lock, because the stop waits for the thread; the free comes after, once
    // no callback can run.
    pa_threaded_mainloop_stop(connection_->loop);
    pa_threaded_mainloop_free(connection_->loop);
}

} // namespace zelvo
