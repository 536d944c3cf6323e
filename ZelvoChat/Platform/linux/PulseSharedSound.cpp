/*
 * Finds one playback stream on the sound server and records it on its own. When the context is
 * ready, contextState subscribes to stream events and asks for the list; noteInput claims the
 * first match in `followed`, noteSink opens a recording on the monitor of its output, and readable
 * hands the samples on. When the stream ends, forget clears both and looks again. The callbacks
 * share the Connection on the loop's thread, and the destructor changes it under the loop's lock.
 */
#include "ZelvoChat/Platform/linux/PulseSharedSound.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdlib>

#include <unistd.h>

namespace zelvo {

namespace {

constexpr int captureRate = 48000;
constexpr int captureChannels = 2;
// 2 channels of 4 bytes each: 8 bytes a frame.
constexpr std::uint32_t captureFrameBytes = captureChannels * sizeof(float);

} // namespace

// Everything below runs on the sound loop's thread, or under its lock.
struct PulseSharedSound::Connection {
    std::optional<std::int64_t> processID;
    Delivery deliver;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    // The playback stream followed or being looked up; none at first.
    std::uint32_t followed = PA_INVALID_INDEX;
    // Set under the loop's lock at destruction; the callbacks that would start or deliver
    // something check it first.
    bool stopping = false;
    // Atomic because `following` reads it without the loop's lock.
    std::atomic<bool> recording{false};

    bool matches(const pa_sink_input_info& info) const
    {
        // A stream that does not state its process ID matches nothing, even when any other process
        // would do.
        const char* process = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
        if (!process) return false;
        char* end = nullptr;
        const long long value = std::strtoll(process, &end, 10);
        // The whole text must be a number: "1234" passes, "" and "12x" do not.
        if (end == process || *end != '\0') return false;
        if (processID) return value == *processID;
        return value != static_cast<long long>(::getpid());
    }

    void lookForStream()
    {
        if (stopping || followed != PA_INVALID_INDEX) return;
        if (pa_operation* operation = pa_context_get_sink_input_info_list(context, &Connection::noteInput, this))
            pa_operation_unref(operation);
    }

    static void noteInput(pa_context* context, const pa_sink_input_info* info, int eol, void* data)
    {
        auto* self = static_cast<Connection*>(data);
        if (eol != 0 || !info || self->stopping || self->followed != PA_INVALID_INDEX) return;
        if (!self->matches(*info)) return;
        // Claimed before the output's answer comes, so that the later entries of the same list are
        // passed over.
        self->followed = info->index;
        // The stream's output names the monitor to record from.
        if (pa_operation* operation = pa_context_get_sink_info_by_index(context, info->sink, &noteSink, self))
            pa_operation_unref(operation);
        else
            self->followed = PA_INVALID_INDEX;
    }

    static void noteSink(pa_context* context, const pa_sink_info* info, int eol, void* data)
    {
        auto* self = static_cast<Connection*>(data);
        if (self->stopping || self->stream) return;
        if (eol != 0 || !info) {
            // The output went before it answered: the next stream announced is taken.
            if (eol < 0) self->followed = PA_INVALID_INDEX;
            return;
        }
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, captureRate, captureChannels};
        pa_stream* stream = pa_stream_new(context, "Son partagé", &spec, nullptr);
        if (!stream) {
            self->followed = PA_INVALID_INDEX;
            return;
        }
        // Narrows the recording to this one playback stream instead of all that the output plays;
        // it has to be set before the stream connects.
        pa_stream_set_monitor_stream(stream, self->followed);
        pa_stream_set_read_callback(stream, &Connection::readable, self);
        pa_stream_set_state_callback(stream, &Connection::streamState, self);
        // 20 ms a read, as the encoder's frames.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(-1);
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
        // 8 bytes * 48000 / 50 = 7680 bytes, which is 960 frames.
        attributes.fragsize = captureFrameBytes * captureRate / 50;
        if (pa_stream_connect_record(stream, info->monitor_source_name, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
            pa_stream_unref(stream);
            self->followed = PA_INVALID_INDEX;
            return;
        }
        // Until this is set, `forget` ignores the new stream's state changes, as it is not yet the
        // recorded one.
        self->stream = stream;
    }

    static void readable(pa_stream* stream, std::size_t, void* data)
    {
        auto* self = static_cast<Connection*>(data);
        while (!self->stopping && pa_stream_readable_size(stream) > 0) {
            const void* samples = nullptr;
            std::size_t bytes = 0;
            // Zero bytes means an empty buffer, which must not be dropped.
            if (pa_stream_peek(stream, &samples, &bytes) < 0 || bytes == 0) return;
            // A hole in the recording carries no samples.
            if (samples && bytes >= captureFrameBytes)
                self->deliver(static_cast<const float*>(samples), static_cast<int>(bytes / captureFrameBytes),
                              captureChannels, captureRate);
            // Holes are dropped too: otherwise the next peek would return the same fragment and
            // the loop would not move on.
            pa_stream_drop(stream);
        }
    }

    static void streamState(pa_stream* stream, void* data)
    {
        auto* self = static_cast<Connection*>(data);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        self->recording = state == PA_STREAM_READY;
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->forget(stream);
    }

    // The followed stream is over: the next one that plays is taken.
    void forget(pa_stream* ended)
    {
        // A stream already replaced or let go must not clear its successor.
        if (stopping || ended != stream) return;
        dropStream();
        // Reset before the search, since lookForStream returns at once while a stream is followed.
        followed = PA_INVALID_INDEX;
        lookForStream();
    }

    // Lets the recording go; nothing of it is delivered any more.
    void dropStream()
    {
        if (!stream) return;
        // The callbacks go first, so that the disconnection cannot call back into this object.
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
        recording = false;
    }

    static void event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* data)
    {
        auto* self = static_cast<Connection*>(data);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT || self->stopping) return;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE && index == self->followed) {
            // A claimed stream can go before its recording is open; then freeing the claim is
            // enough.
            if (self->stream)
                self->forget(self->stream);
            else
                self->followed = PA_INVALID_INDEX;
        } else if (kind == PA_SUBSCRIPTION_EVENT_NEW && self->followed == PA_INVALID_INDEX) {
            // The event carries an index alone; noteInput gets the details and decides whether the
            // stream matches.
            if (pa_operation* operation = pa_context_get_sink_input_info(context, index, &noteInput, self))
                pa_operation_unref(operation);
        }
    }

    static void contextState(pa_context* context, void* data)
    {
        auto* self = static_cast<Connection*>(data);
        if (pa_context_get_state(context) != PA_CONTEXT_READY || self->stopping) return;
        pa_context_set_subscribe_callback(context, &Connection::event, self);
        if (pa_operation* operation = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
            pa_operation_unref(operation);
        // Listed after the subscription is asked for, so that a stream starting in between is
        // announced rather than missed.
        self->lookForStream();
    }
};

PulseSharedSound::PulseSharedSound(std::optional<std::int64_t> processID, Delivery deliver)
    : connection_(std::make_unique<Connection>())
{
    connection_->processID = processID;
    connection_->deliver = std::move(deliver);
}

PulseSharedSound::~PulseSharedSound()
{
    Connection& c = *connection_;
    if (!c.loop) return;
    // The lock keeps the loop's thread out of the callbacks while the stream and context are taken
    // apart. It is released before the stop, which waits for that thread and would deadlock
    // otherwise.
    pa_threaded_mainloop_lock(c.loop);
    c.stopping = true;
    c.dropStream();
    if (c.context) {
        pa_context_set_state_callback(c.context, nullptr, nullptr);
        pa_context_set_subscribe_callback(c.context, nullptr, nullptr);
        pa_context_disconnect(c.context);
        pa_context_unref(c.context);
        c.context = nullptr;
    }
    pa_threaded_mainloop_unlock(c.loop);
    // Joins the loop's thread: no callback runs after this.
    pa_threaded_mainloop_stop(c.loop);
    pa_threaded_mainloop_free(c.loop);
}

bool PulseSharedSound::start()
{
    Connection& c = *connection_;
    if (c.loop) return true;
    c.loop = pa_threaded_mainloop_new();
    if (!c.loop) return false;
    c.context = pa_context_new(pa_threaded_mainloop_get_api(c.loop), "ZelvoChat");
    if (!c.context) return false;
    pa_context_set_state_callback(c.context, &Connection::contextState, &c);
    if (pa_context_connect(c.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    // The thread starts last, so the setup above needs no lock. True means the attempt is under
    // way; the context becomes ready later, in contextState.
    return pa_threaded_mainloop_start(c.loop) >= 0;
}

bool PulseSharedSound::following() const
{
    return connection_->recording.load();
}

} // namespace zelvo
