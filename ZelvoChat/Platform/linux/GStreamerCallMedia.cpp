#include "ZelvoChat/Platform/linux/GStreamerCallMedia.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <QVideoFrameFormat>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Platform/PixelBuffer.h"
#include "ZelvoChat/Platform/linux/CaptureHookTap.h"
#include "ZelvoChat/Platform/linux/GStreamerCallAudioEngine.h"

namespace zelvo {

namespace {

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

constexpr int audioPayloadType = 111;
constexpr int videoPayloadType = 96;
constexpr std::size_t keptVideoTimes = 512;
// The names of the elements that open the sound server's devices.
constexpr const char* microphoneDevice = "microphone-device";
constexpr const char* playbackDevice = "playback-device";

// Points a sound server element of `bin` at `device`; none, or no name, is the server's default.
void setPulseDevice(GstElement* bin, const char* name, const QString& device)
{
    GstElement* element = bin ? gst_bin_get_by_name(GST_BIN(bin), name) : nullptr;
    if (!element) return;
    // The name is set as a property, never spelled into a description.
    if (device.isEmpty())
        g_object_set(element, "device", nullptr, nullptr);
    else
        g_object_set(element, "device", device.toUtf8().constData(), nullptr);
    gst_object_unref(element);
}

QString sdpText(GstWebRTCSessionDescription* description)
{
    gchar* text = gst_sdp_message_as_text(description->sdp);
    QString sdp = QString::fromUtf8(text);
    g_free(text);
    return sdp;
}

// A bin from a description, with ghost pads for its unlinked ends; nullptr when it does not parse.
GstElement* binOf(const QString& description, QString& error)
{
    GError* failure = nullptr;
    const QByteArray text = description.toUtf8();
    GstElement* bin = gst_parse_bin_from_description(text.constData(), TRUE, &failure);
    if (failure) {
        error = QString::fromUtf8(failure->message);
        g_error_free(failure);
        if (bin) gst_object_unref(bin);
        return nullptr;
    }
    return bin;
}

// The elements a bin holds, each with a reference of the caller's.
std::vector<GstElement*> childrenOf(GstElement* bin)
{
    std::vector<GstElement*> children;
    GST_OBJECT_LOCK(bin);
    for (GList* child = GST_BIN(bin)->children; child; child = child->next)
        children.push_back(GST_ELEMENT(gst_object_ref(child->data)));
    GST_OBJECT_UNLOCK(bin);
    return children;
}

// Whether an element is in the null state, and for a bin everything inside it as well: an element
// an endpoint's thread added while the endpoint stopped is never reached by the bin's own state
// change, and a bin finalised around it, its streaming threads still waiting for data, would wait
// for them for good.
bool stopped(GstElement* element)
{
    GstState state = GST_STATE_VOID_PENDING;
    if (gst_element_get_state(element, &state, nullptr, 0) == GST_STATE_CHANGE_FAILURE || state != GST_STATE_NULL)
        return false;
    if (!GST_IS_BIN(element)) return true;
    bool all = true;
    for (GstElement* child : childrenOf(element)) {
        all = all && stopped(child);
        gst_object_unref(child);
    }
    return all;
}

// Every element inside a bin stopped, the innermost first, then the bin.
void stopEachElement(GstElement* element)
{
    if (GST_IS_BIN(element)) {
        for (GstElement* child : childrenOf(element)) {
            stopEachElement(child);
            gst_object_unref(child);
        }
    }
    gst_element_set_state(element, GST_STATE_NULL);
}

// Stops an element (a bin: all it holds); whether it reached the null state. An endpoint's own
// threads may add elements to it while it stops (the transport a peer's data channel needs), and
// such an element, not set up for a stop already under way, can fail its state change and leave
// the endpoint's stop halfway, every later stop of the endpoint failing on it. Then each element
// inside is stopped on its own, the innermost first, and the endpoint after them.
bool stop(GstElement* element)
{
    gst_element_set_state(element, GST_STATE_NULL);
    if (stopped(element)) return true;
    stopEachElement(element);
    return stopped(element);
}

// Drops one reference of an element once it is stopped. One that is not stopped yet is never
// finalised as it is (that aborts, its streaming threads still holding its locks): the stop is
// tried again from the event loop, a few seconds long at most, then the element is left as it is.
void releaseOnceStopped(GstElement* element, int tries = 0)
{
    if (stop(element)) {
        gst_object_unref(element);
        return;
    }
    if (tries == 0) g_warning("a media element did not stop at once: %s", GST_ELEMENT_NAME(element));
    if (tries >= 200 || !QCoreApplication::instance()) return;
    QTimer::singleShot(std::chrono::milliseconds(20), QCoreApplication::instance(),
                       [element, tries] { releaseOnceStopped(element, tries + 1); });
}

// Takes an element out of a running pipeline for good. Its state is locked first, so that no
// state change of the pipeline, on whatever thread, raises it again once it is stopped: an element
// dropped while it plays would wait, as it is finalised, for streaming threads it never stopped.
void stopAndRemove(GstElement* pipeline, GstElement* element)
{
    gst_element_set_locked_state(element, TRUE);
    gst_object_ref(element);
    const bool stopped = stop(element);
    gst_bin_remove(GST_BIN(pipeline), element);
    if (stopped)
        gst_object_unref(element);
    else
        releaseOnceStopped(element);
}

// A WebRTC endpoint's operations thread, held between two of its tasks while the endpoint stops
// its streaming. That thread changes the state of the endpoint's own elements (the transports of
// its tracks and data channels, the SCTP association once DTLS is up) while it holds the
// endpoint's lock, which the endpoint's streaming threads take as well. A change that runs while
// the endpoint stops goes down with it, and waits for a streaming thread to leave its pad while
// that thread waits for the lock: the stop hung, or, raced by it, left an element of the endpoint
// paused, and the endpoint's threads running, for good. Held, the thread takes no lock and starts
// no change; once the endpoint is ready (nothing streams) it is let go, and the endpoint's stop to
// null ends it. The hold is a task of the thread's own queue: a statistics request whose answer
// comes on that thread after every task queued before it.
class EndpointOperationsHold {
public:
    explicit EndpointOperationsHold(GstElement* webrtc) : state_(std::make_shared<State>())
    {
        // An endpoint that never started has no operations thread.
        if (GST_STATE(webrtc) == GST_STATE_NULL && GST_STATE_PENDING(webrtc) == GST_STATE_VOID_PENDING) return;
        state_->caller = std::this_thread::get_id();
        GstPromise* promise =
            gst_promise_new_with_change_func(hold, new std::shared_ptr<State>(state_),
                                             [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
        g_signal_emit_by_name(webrtc, "get-stats", nullptr, promise);
        gst_promise_unref(promise);
        // A thread busy with a long task is waited for a while, then the stop goes on without it.
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, std::chrono::seconds(2), [this] { return state_->reached; });
    }
    ~EndpointOperationsHold() { release(); }
    EndpointOperationsHold(const EndpointOperationsHold&) = delete;
    EndpointOperationsHold& operator=(const EndpointOperationsHold&) = delete;

    void release()
    {
        const std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::thread::id caller;
        bool reached = false;
        bool released = false;
    };

    static void hold(GstPromise*, gpointer data)
    {
        State& state = **static_cast<std::shared_ptr<State>*>(data);
        std::unique_lock lock(state.mutex);
        state.reached = true;
        state.changed.notify_all();
        // An endpoint already closed answers at once, on the caller's own thread.
        if (std::this_thread::get_id() == state.caller) return;
        state.changed.wait(lock, [&state] { return state.released; });
    }

    std::shared_ptr<State> state_;
};

// Takes a WebRTC endpoint, and the elements it feeds (sinks first), out of a running pipeline,
// its operations thread held until nothing streams in any of them.
void stopAndRemoveEndpoint(GstElement* pipeline, GstElement* webrtc, const std::vector<GstElement*>& fed)
{
    EndpointOperationsHold hold(webrtc);
    for (GstElement* element : fed)
        stopAndRemove(pipeline, element);
    gst_element_set_locked_state(webrtc, TRUE);
    gst_element_set_state(webrtc, GST_STATE_READY);
    hold.release();
    stopAndRemove(pipeline, webrtc);
}

// A new WebRTC endpoint, its ICE agent kept from port mapping: the agent would otherwise look
// for a UPnP router on every network of the machine (multicast beyond this host, an HTTP
// server of its own) for candidates a call on this host or a reachable server never needs.
GstElement* makeEndpoint(const char* name)
{
    GstElement* webrtc = gst_element_factory_make("webrtcbin", name);
    if (!webrtc) return nullptr;
    gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (ice && g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
        GObject* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp"))
            g_object_set(agent, "upnp", FALSE, nullptr);
        if (agent) g_object_unref(agent);
    }
    if (ice) g_object_unref(ice);
    return webrtc;
}

// Whether the next packet is lost, at `percent` of them.
bool losesPacket(const std::atomic<int>& percent)
{
    const int share = percent.load(std::memory_order_relaxed);
    return share > 0 && g_random_int_range(0, 100) < share;
}

GstPadProbeReturn dropSomeIncoming(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    const auto& percent = **static_cast<std::shared_ptr<std::atomic<int>>*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = gst_buffer_list_make_writable(gst_pad_probe_info_get_buffer_list(info));
        for (guint index = gst_buffer_list_length(list); index-- > 0;) {
            if (losesPacket(percent)) gst_buffer_list_remove(list, index, 1);
        }
        GST_PAD_PROBE_INFO_DATA(info) = list;
        return gst_buffer_list_length(list) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
    }
    return losesPacket(percent) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

void releaseLossShare(gpointer data)
{
    delete static_cast<std::shared_ptr<std::atomic<int>>*>(data);
}

// Loses `percent` of the RTP packets `webrtc` receives where they leave its transport for the
// session's jitter buffers (the endpoint's own "rtpbin"): after decryption, before the gaps are
// seen, so that they are asked again and reported as a weak link's.
void loseIncomingPackets(GstElement* webrtc, const std::shared_ptr<std::atomic<int>>& percent)
{
    GstElement* session = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
    if (!session) {
        qCWarning(lcCalls) << "The endpoint has no session to lose packets in";
        return;
    }
    const auto padAdded = +[](GstElement*, GstPad* pad, gpointer data) {
        gchar* name = gst_pad_get_name(pad);
        const bool receives = g_str_has_prefix(name, "recv_rtp_sink");
        g_free(name);
        if (!receives) return;
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          dropSomeIncoming,
                          new std::shared_ptr<std::atomic<int>>(*static_cast<std::shared_ptr<std::atomic<int>>*>(data)),
                          releaseLossShare);
    };
    g_signal_connect_data(
        session, "pad-added", G_CALLBACK(padAdded), new std::shared_ptr<std::atomic<int>>(percent),
        +[](gpointer data, GClosure*) { releaseLossShare(data); }, GConnectFlags(0));
    gst_object_unref(session);
}

bool linkChain(std::initializer_list<GstElement*> elements)
{
    GstElement* previous = nullptr;
    for (GstElement* element : elements) {
        if (previous && !gst_element_link(previous, element)) return false;
        previous = element;
    }
    return true;
}

} // namespace

QString remoteVideoDepayloading()
{
    return QStringLiteral("queue ! rtpvp8depay wait-for-keyframe=true request-keyframe=true");
}

CallMediaSources CallMediaSources::fromTestEnvironment()
{
    CallMediaSources sources;
    if (!qEnvironmentVariableIsSet("ZELVOCHAT_TEST_MEDIA")) return sources;
    sources.mode = Mode::test;
    const QString value = qEnvironmentVariable("ZELVOCHAT_TEST_MEDIA");
    if (value.startsWith(u"tone:")) {
        bool number = false;
        const double hertz = value.mid(5).toDouble(&number);
        if (number && hertz >= 20.0 && hertz <= 20000.0) sources.toneHertz = hertz;
    }
    return sources;
}

std::vector<float> ReceivedMedia::recentAudio() const
{
    const std::lock_guard lock(mutex_);
    std::vector<float> out;
    out.reserve(audio_.size());
    // The ring from its oldest sample on.
    out.insert(out.end(), audio_.begin() + std::ptrdiff_t(audioNext_), audio_.end());
    out.insert(out.end(), audio_.begin(), audio_.begin() + std::ptrdiff_t(audioNext_));
    return out;
}

std::vector<quint64> ReceivedMedia::videoFrameTimes() const
{
    const std::lock_guard lock(mutex_);
    return videoTimes_;
}

void ReceivedMedia::addAudio(const float* samples, std::size_t count)
{
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
        if (audio_.size() < std::size_t(sampleRate)) {
            audio_.push_back(samples[i]);
            continue;
        }
        audio_[audioNext_] = samples[i];
        audioNext_ = (audioNext_ + 1) % audio_.size();
    }
}

void ReceivedMedia::addWatcher(std::shared_ptr<ReceivedMediaWatcher> watcher)
{
    const std::lock_guard lock(watcherLock_);
    if (watcher) watchers_.push_back(std::move(watcher));
}

void ReceivedMedia::removeWatcher(const ReceivedMediaWatcher* watcher)
{
    const std::lock_guard lock(watcherLock_);
    std::erase_if(watchers_, [&](const auto& kept) { return kept.get() == watcher; });
}

std::vector<std::shared_ptr<ReceivedMediaWatcher>> ReceivedMedia::watchers() const
{
    const std::lock_guard lock(watcherLock_);
    return watchers_;
}

void ReceivedMedia::setDataReader(DataReader reader)
{
    const std::lock_guard lock(readerLock_);
    reader_ = std::move(reader);
}

std::optional<QByteArray> ReceivedMedia::readData(const QByteArray& sealed)
{
    // One packet at a time: the reader's opener counts what it opened.
    const std::lock_guard lock(readerLock_);
    if (!reader_) {
        dataDropped.fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
    }
    return reader_(sealed, *this);
}

void ReceivedMedia::addVideoFrame(quint64 time)
{
    decodedVideoFrames.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard lock(mutex_);
    if (videoTimes_.size() == keptVideoTimes) videoTimes_.erase(videoTimes_.begin());
    videoTimes_.push_back(time);
}

// What the media test lays over the capture: a picture over the camera's, samples over the
// microphone's. Read on the capture threads, set on the main one.
struct GStreamerCallMedia::CaptureOverlays {
    std::mutex mutex;
    std::shared_ptr<CameraPictureOverride> card;
    std::vector<float> mixed;
    std::size_t next = 0;
};

namespace {

using Overlays = std::shared_ptr<GStreamerCallMedia::CaptureOverlays>;

void releaseOverlays(gpointer data)
{
    delete static_cast<Overlays*>(data);
}

// How loud the microphone stays under mixed samples.
constexpr float underMix = 0.25F;

GstPadProbeReturn drawCard(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto& overlays = **static_cast<Overlays*>(data);
    // Drawn under the lock: once a card is taken out, it draws no more.
    const std::lock_guard lock(overlays.mutex);
    const std::shared_ptr<CameraPictureOverride>& card = overlays.card;
    if (!card) return GST_PAD_PROBE_OK;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    GstVideoInfo video;
    const bool known = caps && gst_video_info_from_caps(&video, caps);
    if (caps) gst_caps_unref(caps);
    if (!known || GST_VIDEO_INFO_FORMAT(&video) != GST_VIDEO_FORMAT_I420) return GST_PAD_PROBE_OK;
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &video, buffer, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
    card->draw({.luma = static_cast<unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                .blue = static_cast<unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1)),
                .red = static_cast<unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2)),
                .lumaStride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
                .blueStride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1),
                .redStride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 2),
                .width = GST_VIDEO_FRAME_WIDTH(&frame),
                .height = GST_VIDEO_FRAME_HEIGHT(&frame)});
    gst_video_frame_unmap(&frame);
    return GST_PAD_PROBE_OK;
}

// The microphone's buffers are mono F32 at 48 kHz here, as its branch fixes them.
GstPadProbeReturn mixSamples(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto& overlays = **static_cast<Overlays*>(data);
    const std::lock_guard lock(overlays.mutex);
    if (overlays.next >= overlays.mixed.size()) return GST_PAD_PROBE_OK;
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) return GST_PAD_PROBE_OK;
    auto* samples = reinterpret_cast<float*>(map.data);
    const std::size_t count = map.size / sizeof(float);
    for (std::size_t i = 0; i < count && overlays.next < overlays.mixed.size(); ++i)
        samples[i] = samples[i] * underMix + overlays.mixed[overlays.next++];
    gst_buffer_unmap(buffer, &map);
    if (overlays.next >= overlays.mixed.size()) {
        overlays.mixed.clear();
        overlays.next = 0;
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

void GStreamerCallMedia::setCameraOverride(std::shared_ptr<CameraPictureOverride> override)
{
    const std::lock_guard lock(overlays_->mutex);
    overlays_->card = std::move(override);
}

void GStreamerCallMedia::mixIntoMicrophone(std::vector<float> samples)
{
    const std::lock_guard lock(overlays_->mutex);
    overlays_->mixed = std::move(samples);
    overlays_->next = 0;
}

namespace {

using Coder = std::shared_ptr<CoderTimes>;

void releaseCoder(gpointer data)
{
    delete static_cast<Coder*>(data);
}

GstPadProbeReturn coderInput(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer && GST_BUFFER_PTS_IS_VALID(buffer))
        (*static_cast<Coder*>(data))->entered(GST_BUFFER_PTS(buffer), CoderTimes::Clock::now());
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn coderOutput(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer && GST_BUFFER_PTS_IS_VALID(buffer))
        (*static_cast<Coder*>(data))->left(GST_BUFFER_PTS(buffer), CoderTimes::Clock::now());
    return GST_PAD_PROBE_OK;
}

// Times the element named `name` inside `bin`: what enters its sink pad and leaves its source pad.
void timeCoder(GstElement* bin, const char* name, const Coder& times)
{
    GstElement* coder = gst_bin_get_by_name(GST_BIN(bin), name);
    if (!coder) return;
    const std::pair<const char*, GstPadProbeCallback> ends[] = {{"sink", coderInput}, {"src", coderOutput}};
    for (const auto& [pad, probe] : ends) {
        if (GstPad* end = gst_element_get_static_pad(coder, pad)) {
            gst_pad_add_probe(end, GST_PAD_PROBE_TYPE_BUFFER, probe, new Coder(times), releaseCoder);
            gst_object_unref(end);
        }
    }
    gst_object_unref(coder);
}

// A statistics value as a whole number, whichever integer type the endpoint gave it.
std::optional<qint64> wholeNumber(const GstStructure* structure, const char* field)
{
    const GValue* value = gst_structure_get_value(structure, field);
    if (!value || !g_value_type_transformable(G_VALUE_TYPE(value), G_TYPE_INT64)) return std::nullopt;
    GValue number = G_VALUE_INIT;
    g_value_init(&number, G_TYPE_INT64);
    std::optional<qint64> out;
    if (g_value_transform(value, &number)) out = g_value_get_int64(&number);
    g_value_unset(&number);
    return out;
}

// The packets of one endpoint's statistics: those lost of its video streams (the inbound RTP
// streams whose codec runs at the video clock rate), and those lost and received of all its
// inbound streams.
struct InboundPackets {
    std::optional<qint64> videoLost;
    std::optional<qint64> lost;
    std::optional<qint64> received;
};

InboundPackets inboundPackets(const GstStructure* reply)
{
    InboundPackets out;
    const int fields = gst_structure_n_fields(reply);
    for (int i = 0; i < fields; ++i) {
        const GValue* value = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
        if (!value || !GST_VALUE_HOLDS_STRUCTURE(value)) continue;
        const GstStructure* stream = gst_value_get_structure(value);
        GstWebRTCStatsType type{};
        if (!gst_structure_get(stream, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr) ||
            type != GST_WEBRTC_STATS_INBOUND_RTP)
            continue;
        const char* codecId = gst_structure_get_string(stream, "codec-id");
        const GValue* codecValue = codecId ? gst_structure_get_value(reply, codecId) : nullptr;
        const GstStructure* codec =
            codecValue && GST_VALUE_HOLDS_STRUCTURE(codecValue) ? gst_value_get_structure(codecValue) : nullptr;
        const std::optional<qint64> rate = codec ? wholeNumber(codec, "clock-rate") : std::nullopt;
        const std::optional<qint64> lost = wholeNumber(stream, "packets-lost");
        const std::optional<qint64> received = wholeNumber(stream, "packets-received");
        if (rate == 90000 && lost) out.videoLost = out.videoLost.value_or(0) + *lost;
        if (lost && received) {
            // A receiver's loss can read negative while duplicates outnumber the lost.
            out.lost = out.lost.value_or(0) + std::max<qint64>(0, *lost);
            out.received = out.received.value_or(0) + *received;
        }
    }
    return out;
}

void takeStatistics(GstPromise* promise, gpointer data)
{
    const auto& received = *static_cast<std::shared_ptr<ReceivedMedia>*>(data);
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        if (const GstStructure* reply = gst_promise_get_reply(promise)) {
            const InboundPackets packets = inboundPackets(reply);
            if (packets.videoLost) received->videoPacketsLost.store(*packets.videoLost);
            if (packets.lost && packets.received) {
                received->packetsLost.store(*packets.lost);
                received->packetsReceived.store(*packets.received);
            }
        }
    }
    gst_promise_unref(promise);
}

void releaseReceived(gpointer data)
{
    delete static_cast<std::shared_ptr<ReceivedMedia>*>(data);
}

} // namespace

// What the streaming threads share with this object: they post to it only while it lives.
struct GStreamerCallMedia::Shared {
    std::mutex mutex;
    GStreamerCallMedia* owner = nullptr;
    // The microphone's device or the speakers' failed since its capture or playback opened.
    std::atomic<bool> microphoneError{false};
    std::atomic<bool> playbackError{false};

    void post(std::function<void(GStreamerCallMedia&)> call)
    {
        const std::lock_guard lock(mutex);
        if (!owner) return;
        GStreamerCallMedia* target = owner;
        QMetaObject::invokeMethod(
            target, [target, call = std::move(call)] { call(*target); }, Qt::QueuedConnection);
    }
};

struct GStreamerCallMedia::Endpoint {
    int id = 0;
    GstElement* webrtc = nullptr;
    std::shared_ptr<ReceivedMedia> received;
    struct Context;
    std::shared_ptr<Context> context;
};

// What the endpoint's callbacks need, kept alive by the callbacks themselves.
struct GStreamerCallMedia::Endpoint::Context {
    // Weak: a callback that comes once the pipeline or the endpoint is gone finds nothing.
    explicit Context(GstElement* pipelineElement)
    {
        g_weak_ref_init(&pipeline, pipelineElement);
        g_weak_ref_init(&webrtc, nullptr);
    }
    ~Context()
    {
        g_weak_ref_clear(&pipeline);
        g_weak_ref_clear(&webrtc);
        if (ownChannel) g_object_unref(ownChannel);
        for (const auto& [entry, input] : mixerInputs) {
            gst_object_unref(entry);
            gst_object_unref(input);
        }
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    std::shared_ptr<Shared> shared;
    int id = 0;
    // A publishing endpoint makes the offers; a subscription answers the server's.
    bool offers = false;
    GWeakRef pipeline;
    GWeakRef webrtc;
    GstElement* mixer = nullptr;
    CallMediaSources::Mode mode = CallMediaSources::Mode::devices;
    FrameTransform openAudio;
    FrameTransform openVideo;
    std::shared_ptr<ReceivedMedia> received;
    // Held while a remote track's elements are added and started, and while the endpoint is
    // closed: once `closed`, the streaming threads add nothing more to the pipeline.
    std::mutex mutex;
    bool closed = false;
    std::vector<GstElement*> added;
    // The mixer's inputs the remote audio tracks took, each with the pad of the playback bin
    // that leads to it (a reference each): released with the subscription, since an input left
    // behind with nothing linked stalls the whole mix.
    std::vector<std::pair<GstPad*, GstPad*>> mixerInputs;
    // A subscription's own channel, which it never sends on: the server relays the feed's packets
    // only to a subscription that opened a channel of its own.
    GstWebRTCDataChannel* ownChannel = nullptr;
};

namespace {

using Context = GStreamerCallMedia::Endpoint::Context;

void releaseContext(gpointer data, GClosure*)
{
    delete static_cast<std::shared_ptr<Context>*>(data);
}

void releaseContextData(gpointer data)
{
    delete static_cast<std::shared_ptr<Context>*>(data);
}

Context& contextOf(gpointer data)
{
    return **static_cast<std::shared_ptr<Context>*>(data);
}

gpointer holdContext(const std::shared_ptr<Context>& context)
{
    return new std::shared_ptr<Context>(context);
}

void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data)
{
    Context& context = contextOf(data);
    const QString text = QString::fromUtf8(candidate);
    const int id = context.id;
    context.shared->post(
        [id, mline, text](GStreamerCallMedia& media) { Q_EMIT media.localCandidate(id, int(mline), text); });
}

void onGatheringState(GstElement* webrtc, GParamSpec*, gpointer data)
{
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
    Context& context = contextOf(data);
    const int id = context.id;
    context.shared->post([id](GStreamerCallMedia& media) { Q_EMIT media.localCandidate(id, 0, QString()); });
}

void failWith(Context& context, const QString& reason)
{
    context.shared->post([reason](GStreamerCallMedia& media) { Q_EMIT media.failed(reason); });
}

// The local description is set, then handed to the signalling.
void onDescriptionCreated(GstPromise* promise, gpointer data)
{
    Context& context = contextOf(data);
    const GstStructure* reply = gst_promise_get_reply(promise);
    GstWebRTCSessionDescription* description = nullptr;
    const char* field = context.offers ? "offer" : "answer";
    if (reply) gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    gst_promise_unref(promise);
    if (!description) {
        failWith(context, QStringLiteral("no session description"));
        return;
    }
    if (auto* webrtc = static_cast<GstElement*>(g_weak_ref_get(&context.webrtc))) {
        g_signal_emit_by_name(webrtc, "set-local-description", description, nullptr);
        gst_object_unref(webrtc);
    }
    const QString sdp = sdpText(description);
    gst_webrtc_session_description_free(description);
    const int id = context.id;
    const QString type = QString::fromLatin1(field);
    context.shared->post([id, type, sdp](GStreamerCallMedia& media) { Q_EMIT media.descriptionReady(id, type, sdp); });
}

void onNegotiationNeeded(GstElement* webrtc, gpointer data)
{
    const std::shared_ptr<Context>& context = *static_cast<std::shared_ptr<Context>*>(data);
    GstPromise* promise =
        gst_promise_new_with_change_func(onDescriptionCreated, holdContext(context), releaseContextData);
    g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
}

// A screen's endpoint, added to a running pipeline, does not reliably say that it needs an offer:
// it makes its one offer on its first packet.
GstPadProbeReturn offerOnFirstPacket(GstPad*, GstPadProbeInfo*, gpointer data)
{
    Context& context = contextOf(data);
    if (auto* webrtc = static_cast<GstElement*>(g_weak_ref_get(&context.webrtc))) {
        onNegotiationNeeded(webrtc, data);
        gst_object_unref(webrtc);
    }
    return GST_PAD_PROBE_REMOVE;
}

// A packet on one of the data channels a subscription's peer opened: handed over within its
// bound, dropped and counted past it.
void onChannelData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data)
{
    Context& context = contextOf(data);
    gsize size = 0;
    const auto* bytesData = static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
    if (!bytesData || size == 0 || size > gsize(GStreamerCallMedia::largestDataPacket)) {
        context.received->dataDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::optional<QByteArray> packet = context.received->readData(QByteArray(bytesData, qsizetype(size)));
    if (!packet) return;
    const int id = context.id;
    context.shared->post(
        [id, packet = std::move(*packet)](GStreamerCallMedia& media) { Q_EMIT media.dataArrived(id, packet); });
}

// Text messages are no packet of ours.
void onChannelText(GstWebRTCDataChannel*, gchar*, gpointer data)
{
    contextOf(data).received->dataDropped.fetch_add(1, std::memory_order_relaxed);
}

void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data)
{
    const std::shared_ptr<Context>& context = *static_cast<std::shared_ptr<Context>*>(data);
    g_signal_connect_data(channel, "on-message-data", G_CALLBACK(onChannelData), holdContext(context), releaseContext,
                          GConnectFlags(0));
    g_signal_connect_data(channel, "on-message-string", G_CALLBACK(onChannelText), holdContext(context), releaseContext,
                          GConnectFlags(0));
}

void onRemoteOfferSet(GstPromise* promise, gpointer data)
{
    gst_promise_unref(promise);
    Context& context = contextOf(data);
    auto* webrtc = static_cast<GstElement*>(g_weak_ref_get(&context.webrtc));
    if (!webrtc) return;
    // Not once the endpoint stops: the channel's elements would be added to it mid-stop. (The lock
    // is not held while the endpoint makes the channel: its own threads take it with the
    // endpoint's locks held.)
    bool closed = false;
    {
        const std::lock_guard lock(context.mutex);
        closed = context.closed;
    }
    if (!context.ownChannel && !closed)
        g_signal_emit_by_name(webrtc, "create-data-channel", "subscriber", nullptr, &context.ownChannel);
    GstPromise* answer = gst_promise_new_with_change_func(
        onDescriptionCreated, holdContext(*static_cast<std::shared_ptr<Context>*>(data)), releaseContextData);
    g_signal_emit_by_name(webrtc, "create-answer", nullptr, answer);
    gst_object_unref(webrtc);
}

GstPadProbeReturn tapAudio(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    Context& context = contextOf(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto* samples = reinterpret_cast<const float*>(map.data);
        context.received->addAudio(samples, map.size / sizeof(float));
        context.received->playback->render(samples, map.size / sizeof(float), ReceivedMedia::sampleRate);
        for (const std::shared_ptr<ReceivedMediaWatcher>& watcher : context.received->watchers())
            watcher->hearSound(samples, int(map.size / sizeof(float)), ReceivedMedia::sampleRate);
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
}

// The picture of a sample as a frame of its own, the copy the view's sink takes; none when the
// sample holds no picture.
std::optional<QVideoFrame> frameOf(GstSample* sample)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    int width = 0;
    int height = 0;
    if (caps) {
        const GstStructure* structure = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(structure, "width", &width);
        gst_structure_get_int(structure, "height", &height);
    }
    GstMapInfo map;
    if (!buffer || width <= 0 || height <= 0 || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return std::nullopt;
    std::optional<QVideoFrame> out;
    QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_RGBX8888));
    if (frame.map(QVideoFrame::WriteOnly)) {
        const std::size_t row = std::size_t(width) * 4;
        for (int y = 0; y < height && (std::size_t(y) + 1) * row <= map.size; ++y)
            std::memcpy(frame.bits(0) + std::ptrdiff_t(y) * frame.bytesPerLine(0), map.data + std::size_t(y) * row,
                        row);
        frame.unmap();
        out = frame;
    }
    gst_buffer_unmap(buffer, &map);
    return out;
}

// The newest sample of an appsink, handed to `take` with its picture and its time, released after.
template <typename Take>
void takeSample(GstElement* sink, Take take)
{
    GstSample* sample = nullptr;
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    if (!sample) return;
    if (std::optional<QVideoFrame> frame = frameOf(sample)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        take(*frame, GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) : 0);
    }
    gst_sample_unref(sample);
}

GstFlowReturn onVideoSample(GstElement* sink, gpointer data)
{
    Context& context = contextOf(data);
    takeSample(sink, [&](const QVideoFrame& frame, quint64 time) {
        context.received->addVideoFrame(time);
        const std::vector<std::shared_ptr<ReceivedMediaWatcher>> watchers = context.received->watchers();
        QVideoFrame seen = frame;
        if (!watchers.empty() && seen.map(QVideoFrame::ReadOnly)) {
            // RGBx: the green of each pixel stands for its brightness.
            for (const std::shared_ptr<ReceivedMediaWatcher>& watcher : watchers)
                watcher->seePicture(seen.bits(0) + 1, seen.width(), seen.height(), seen.bytesPerLine(0), 4);
            seen.unmap();
        }
        const int id = context.id;
        context.shared->post([id, frame](GStreamerCallMedia& media) { Q_EMIT media.remoteVideoFrame(id, frame); });
    });
    return GST_FLOW_OK;
}

// A picture of this device's own camera, as it leaves for the others.
GstFlowReturn onOwnVideoSample(GstElement* sink, gpointer data)
{
    Context& context = contextOf(data);
    takeSample(sink, [&](const QVideoFrame& frame, quint64) {
        context.shared->post([frame](GStreamerCallMedia& media) { Q_EMIT media.localVideoFrame(frame); });
    });
    return GST_FLOW_OK;
}

// Links a remote audio track's last element to an input of its own on the mixer, through a pad
// of the playback bin the mixer is in; the endpoint's lock is held. Both pads stay with the
// subscription, a reference each, until it releases them: with an input left behind that has
// nothing upstream, the mixer's latency query finds no live source, and a mixer that is not live
// waits for data on every input, that one's too, before it plays anything. An input that could
// not be linked is released at once for the same reason.
bool linkToMixer(Context& context, GstElement* last)
{
    // The parent and the requested pad come with a reference of ours; the ghost pad floating.
    auto* playback = GST_ELEMENT_CAST(gst_element_get_parent(context.mixer));
    if (!playback) return false;
    GstPad* input = gst_element_request_pad_simple(context.mixer, "sink_%u");
    GstPad* entry = input ? gst_ghost_pad_new(nullptr, input) : nullptr;
    bool added = false;
    if (entry) {
        // Ours first, so that a pad the bin refuses is still ours to drop; the bin takes its own.
        gst_object_ref_sink(entry);
        gst_pad_set_active(entry, TRUE);
        added = gst_element_add_pad(playback, entry);
    }
    bool linked = false;
    if (added) {
        GstPad* out = gst_element_get_static_pad(last, "src");
        linked = out && gst_pad_link(out, entry) == GST_PAD_LINK_OK;
        if (out) gst_object_unref(out);
        if (!linked) gst_element_remove_pad(playback, entry);
    }
    if (linked) {
        context.mixerInputs.emplace_back(entry, input);
    } else {
        if (entry) gst_object_unref(entry);
        if (input) {
            gst_element_release_request_pad(context.mixer, input);
            gst_object_unref(input);
        }
    }
    gst_object_unref(playback);
    return linked;
}

// A remote track arrived on a subscription: depayload, open, decode, and play or show it.
void onPadAdded(GstElement*, GstPad* pad, gpointer data)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    Context& context = contextOf(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    const char* encoding = structure ? gst_structure_get_string(structure, "encoding-name") : nullptr;
    const bool audio = encoding && g_ascii_strcasecmp(encoding, "OPUS") == 0;
    const bool video = encoding && g_ascii_strcasecmp(encoding, "VP8") == 0;
    if (caps) gst_caps_unref(caps);
    const QByteArray suffix = QByteArray::number(context.id) + "-" + QByteArray::number(quintptr(pad), 16);
    std::vector<GstElement*> chain;
    QString error;
    if (audio) {
        GstElement* depay = binOf(QStringLiteral("queue ! rtpopusdepay"), error);
        GstElement* open = makeFrameCipherElement(QByteArray("open-audio-" + suffix).constData(), context.openAudio,
                                                  context.received->audioFrames);
        GstElement* decode = binOf(
            QStringLiteral("opusdec plc=true ! audioconvert ! audioresample ! "
                           "capsfilter caps=\"audio/x-raw,format=F32LE,rate=48000,channels=1,layout=interleaved\""),
            error);
        // The participant's own volume, before the mix.
        GstElement* volume = gst_element_factory_make("volume", nullptr);
        GstElement* out = context.mode == CallMediaSources::Mode::test || !context.mixer
                              ? binOf(QStringLiteral("fakesink sync=false async=false"), error)
                              : binOf(QStringLiteral("queue"), error);
        if (!depay || !decode || !volume || !out) {
            failWith(context, volume ? error : QStringLiteral("no volume element"));
            return;
        }
        context.received->playback->attach(volume);
        chain = {depay, open, decode, volume, out};
        GstPad* decoded = gst_element_get_static_pad(decode, "src");
        gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_BUFFER, tapAudio,
                          holdContext(*static_cast<std::shared_ptr<Context>*>(data)), releaseContextData);
        gst_object_unref(decoded);
    } else if (video) {
        GstElement* depay = binOf(remoteVideoDepayloading(), error);
        GstElement* open = makeFrameCipherElement(QByteArray("open-video-" + suffix).constData(), context.openVideo,
                                                  context.received->videoFrames);
        GstElement* decode = binOf(
            QStringLiteral("vp8dec name=decoder ! videoconvert ! capsfilter caps=video/x-raw,format=RGBx"), error);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (!depay || !decode || !sink) {
            failWith(context, error);
            return;
        }
        // Neither synchronised nor prerolled: a sink that waits for a preroll makes the whole
        // pipeline lose its state, and the pipeline then finishes its state change on a thread
        // of its own, one that races the stop of the room.
        g_object_set(sink, "emit-signals", TRUE, "sync", FALSE, "async", FALSE, "max-buffers", 2, "drop", TRUE,
                     nullptr);
        g_signal_connect_data(sink, "new-sample", G_CALLBACK(onVideoSample),
                              holdContext(*static_cast<std::shared_ptr<Context>*>(data)), releaseContext,
                              GConnectFlags(0));
        timeCoder(decode, "decoder", context.received->decoding);
        chain = {depay, open, decode, sink};
    } else {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        chain = {sink};
    }
    // The whole addition under the endpoint's lock: a track that arrives while the endpoint
    // stops either is in its list of elements to stop, or is never added.
    const std::lock_guard lock(context.mutex);
    auto* pipeline = static_cast<GstElement*>(g_weak_ref_get(&context.pipeline));
    if (!pipeline || context.closed) {
        for (GstElement* element : chain)
            gst_object_unref(gst_object_ref_sink(element));
        if (pipeline) gst_object_unref(pipeline);
        return;
    }
    for (GstElement* element : chain)
        gst_bin_add(GST_BIN(pipeline), element);
    gst_object_unref(pipeline);
    bool linked = true;
    for (std::size_t i = 1; i < chain.size(); ++i)
        linked = linked && gst_element_link(chain[i - 1], chain[i]);
    if (audio && context.mixer && context.mode == CallMediaSources::Mode::devices)
        linked = linked && linkToMixer(context, chain.back());
    GstPad* sink = gst_element_get_static_pad(chain.front(), "sink");
    linked = linked && gst_pad_link(pad, sink) == GST_PAD_LINK_OK;
    gst_object_unref(sink);
    // Downstream first, so nothing upstream pushes into an element that is not playing yet.
    for (auto element = chain.rbegin(); element != chain.rend(); ++element)
        gst_element_sync_state_with_parent(*element);
    context.added.insert(context.added.end(), chain.begin(), chain.end());
    if (!linked) failWith(context, QStringLiteral("a remote track could not be linked"));
    if (audio) context.shared->post([](GStreamerCallMedia& media) { media.recalculateLatency(); });
}

// Every message is handled here and dropped: nothing reads the bus, and a message left on it
// would keep its element alive after the element left the pipeline. A message dropped here is
// this handler's to release.
GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    auto* shared = static_cast<std::shared_ptr<GStreamerCallMedia::Shared>*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_LATENCY) {
        // A new remote track changed the pipeline's latency: the sound server's sink would
        // otherwise drop what now arrives later than it expects.
        (*shared)->post([](GStreamerCallMedia& media) { media.recalculateLatency(); });
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        // The devices' own elements say which direction lost its device.
        const gchar* source = GST_MESSAGE_SRC(message) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) : nullptr;
        if (source && std::strcmp(source, microphoneDevice) == 0) (*shared)->microphoneError = true;
        if (source && std::strcmp(source, playbackDevice) == 0) (*shared)->playbackError = true;
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        const QString reason = QString::fromUtf8(error ? error->message : "media error");
        if (source && std::strcmp(source, playbackDevice) == 0) qCWarning(lcCalls) << "Call playback failed:" << reason;
        if (error) g_error_free(error);
        g_free(debug);
        (*shared)->post([reason](GStreamerCallMedia& media) { Q_EMIT media.failed(reason); });
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void releaseShared(gpointer data)
{
    delete static_cast<std::shared_ptr<GStreamerCallMedia::Shared>*>(data);
}

GstWebRTCSessionDescription* descriptionOf(GstWebRTCSDPType type, const QString& sdp)
{
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message) != GST_SDP_OK || !message) return nullptr;
    return gst_webrtc_session_description_new(type, message);
}

std::atomic<int> echoProbes{0};
std::atomic<int> pipelinesAlive{0};

void pipelineFinalised(gpointer, GObject*)
{
    pipelinesAlive.fetch_sub(1);
}

} // namespace

void GStreamerCallMedia::refreshStatistics()
{
    for (const std::unique_ptr<Endpoint>& endpoint : endpoints_) {
        if (endpoint->id == 0 || !endpoint->webrtc || !endpoint->received) continue;
        GstPromise* promise = gst_promise_new_with_change_func(
            takeStatistics, new std::shared_ptr<ReceivedMedia>(endpoint->received), releaseReceived);
        g_signal_emit_by_name(endpoint->webrtc, "get-stats", nullptr, promise);
    }
}

GStreamerCallMedia::GStreamerCallMedia(CallMediaSources sources, std::shared_ptr<CaptureHookSlot> hooks,
                                       QObject* parent)
    : QObject(parent), sources_(sources), hooks_(std::move(hooks)), shared_(std::make_shared<Shared>()),
      overlays_(std::make_shared<CaptureOverlays>())
{
    initialise();
    shared_->owner = this;
    pipeline_ = gst_pipeline_new(nullptr);
    pipelinesAlive.fetch_add(1);
    g_object_weak_ref(G_OBJECT(pipeline_), pipelineFinalised, nullptr);
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, onBusMessage, new std::shared_ptr<Shared>(shared_), releaseShared);
    gst_object_unref(bus);
    if (sources_.mode == CallMediaSources::Mode::devices) GStreamerCallAudioEngine::shared().attach(this);
}

GStreamerCallMedia::~GStreamerCallMedia()
{
    if (sources_.mode == CallMediaSources::Mode::devices) GStreamerCallAudioEngine::shared().detach(this);
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->owner = nullptr;
    }
    stopScreenPublishing();
    // No streaming thread adds or starts a track's elements from here on: what it started after
    // the pipeline stopped them would be left playing.
    for (const std::unique_ptr<Endpoint>& endpoint : endpoints_) {
        const std::lock_guard lock(endpoint->context->mutex);
        endpoint->context->closed = true;
    }
    // The endpoints go first, each with what it feeds, each stopping its streaming while its
    // operations thread is held; then what is left (the captures, their encoders, the playback).
    while (!endpoints_.empty()) {
        const Endpoint& endpoint = *endpoints_.back();
        if (endpoint.id != 0) {
            unsubscribe(endpoint.id);
            continue;
        }
        stopAndRemoveEndpoint(pipeline_, endpoint.webrtc, {});
        endpoints_.pop_back();
    }
    const bool stopped = stop(pipeline_);
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    for (GstWebRTCDataChannel* channel : {reliable_, lossy_}) {
        if (channel) g_object_unref(channel);
    }
    if (stopped)
        gst_object_unref(pipeline_);
    else
        releaseOnceStopped(pipeline_);
}

void GStreamerCallMedia::post(std::function<void(GStreamerCallMedia&)> call)
{
    shared_->post(std::move(call));
}

bool GStreamerCallMedia::startPublishing(FrameTransform sealAudio, FrameTransform sealVideo, bool microphone,
                                         bool camera, MicrophoneProcessing processing)
{
    const bool test = sources_.mode == CallMediaSources::Mode::test;
    probe_ = QStringLiteral("echo-%1").arg(echoProbes.fetch_add(1));
    QString error;
    std::vector<GstElement*> added;
    auto fail = [&](const QString& reason) {
        for (GstElement* element : added)
            stopAndRemove(pipeline_, element);
        microphone_ = {};
        camera_ = {};
        post([reason](GStreamerCallMedia& media) { Q_EMIT media.failed(reason); });
        return false;
    };

    if (!test) {
        // Every remote track is mixed into one stream, which the echo canceller hears before the speakers
        // (no preroll, as for the remote video below).
        GstElement* playback =
            binOf(QStringLiteral("audiomixer name=mix ! audioconvert ! audioresample ! "
                                 "webrtcechoprobe name=%1 ! audioconvert ! pulsesink name=%2 async=false")
                      .arg(probe_, QLatin1String(playbackDevice)),
                  error);
        if (!playback) return fail(error);
        playbackDevice_ = GStreamerCallAudioEngine::shared().currentOutput();
        setPulseDevice(playback, playbackDevice, playbackDevice_);
        playback_ = playback;
        gst_bin_add(GST_BIN(pipeline_), playback);
        added.push_back(playback);
        mixer_ = gst_bin_get_by_name(GST_BIN(playback), "mix");
        if (mixer_) gst_object_unref(mixer_); // the bin keeps it
    }

    GstElement* webrtc = makeEndpoint("rtc0");
    if (!webrtc) return fail(QStringLiteral("webrtcbin is missing"));
    gst_bin_add(GST_BIN(pipeline_), webrtc);
    added.push_back(webrtc);

    auto context = std::make_shared<Endpoint::Context>(pipeline_);
    context->shared = shared_;
    context->id = 0;
    context->offers = true;
    g_weak_ref_set(&context->webrtc, webrtc);
    context->mode = sources_.mode;

    // source ! branch ! cipher ! payloader ! endpoint; the branch's first element takes the
    // capture that switches in and out.
    auto addBranch = [&](GstElement* source, const QString& branch, const char* cipherName, FrameTransform seal,
                         std::shared_ptr<FrameCounts> counts, const QString& payloader, CaptureSlot& slot) {
        GstElement* encode = binOf(branch, error);
        GstElement* pay = binOf(payloader, error);
        if (!source || !encode || !pay) {
            for (GstElement* element : {source, encode, pay}) {
                if (element) gst_object_unref(gst_object_ref_sink(element));
            }
            return false;
        }
        GstElement* cipher = makeFrameCipherElement(cipherName, std::move(seal), std::move(counts));
        for (GstElement* element : {source, encode, cipher, pay}) {
            gst_bin_add(GST_BIN(pipeline_), element);
            added.push_back(element);
        }
        if (!linkChain({source, encode, cipher, pay})) return false;
        slot.source = source;
        slot.head = encode;
        GstPad* out = gst_element_get_static_pad(pay, "src");
        GstPad* in = gst_element_request_pad_simple(webrtc, "sink_%u");
        const bool linked = out && in && gst_pad_link(out, in) == GST_PAD_LINK_OK;
        if (out) gst_object_unref(out);
        if (in) gst_object_unref(in);
        return linked;
    };

    // Both tracks are negotiated at once, each from its capture or from a placeholder that sends
    // nothing of the user's; switching the microphone or the camera later swaps its capture in.
    std::optional<CaptureChoice> speaking;
    if (microphone) speaking = CaptureChoice{.processing = processing, .camera = {}};
    std::optional<CaptureChoice> showing;
    if (camera) showing = CaptureChoice{.processing = processing, .camera = {}};
    {
        // The application's hook sees the capture in one known format, on the capture's thread.
        const QString branch = QStringLiteral("volume name=microphone mute=%1 ! audioconvert ! audioresample ! "
                                              "capsfilter name=hooked caps=\"audio/x-raw,format=F32LE,rate=48000,"
                                              "channels=1,layout=interleaved\" ! queue ! audioconvert ! "
                                              "opusenc bitrate=48000 frame-size=20")
                                   .arg(microphone ? QStringLiteral("false") : QStringLiteral("true"));
        const QString payloader =
            QStringLiteral("rtpopuspay pt=%1 ! capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,"
                           "payload=%1,clock-rate=48000\"")
                .arg(audioPayloadType);
        if (!addBranch(captureBin(MediaKind::audio, speaking, error), branch, "seal-audio", std::move(sealAudio),
                       sealedAudio_, payloader, microphone_))
            return fail(error.isEmpty() ? QStringLiteral("the microphone could not be linked") : error);
        if (hooks_) {
            if (GstElement* hooked = gst_bin_get_by_name(GST_BIN(microphone_.head), "hooked")) {
                GstPad* out = gst_element_get_static_pad(hooked, "src");
                tapCaptureHook(out, hooks_);
                if (out) gst_object_unref(out);
                gst_object_unref(hooked);
            }
        }
        // After the hook: what is mixed in never passes the noise processing.
        if (GstElement* hooked = gst_bin_get_by_name(GST_BIN(microphone_.head), "hooked")) {
            GstPad* out = gst_element_get_static_pad(hooked, "src");
            if (out) {
                gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, mixSamples, new Overlays(overlays_), releaseOverlays);
                gst_object_unref(out);
            }
            gst_object_unref(hooked);
        }
    }
    {
        const QString branch =
            QStringLiteral(
                "valve name=camera drop=%4 drop-mode=forward-sticky-events ! videoconvert ! videoscale ! "
                "videorate ! video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1 ! identity name=card ! "
                "tee name=own ! "
                "queue ! vp8enc name=encoder deadline=1 cpu-used=8 keyframe-max-dist=60 end-usage=cbr "
                "target-bitrate=800000 "
                // What leaves is shown in the own tile; a slow view drops pictures, never the call's.
                "own. ! queue leaky=downstream max-size-buffers=1 ! videoconvert ! "
                "video/x-raw,format=RGBx ! appsink name=ownpicture emit-signals=true sync=false "
                "async=false max-buffers=1 drop=true")
                .arg(sources_.width)
                .arg(sources_.height)
                .arg(sources_.framesPerSecond)
                .arg(camera ? QStringLiteral("false") : QStringLiteral("true"));
        const QString payloader =
            QStringLiteral("rtpvp8pay pt=%1 picture-id-mode=15-bit ! capsfilter caps=\"application/x-rtp,media=video,"
                           "encoding-name=VP8,payload=%1,clock-rate=90000\"")
                .arg(videoPayloadType);
        FrameTransform vp8 = [seal = std::move(sealVideo)](QByteArrayView frame) -> std::optional<QByteArray> {
            std::optional<QByteArray> sealed = seal(frame);
            if (!sealed) return std::nullopt;
            return toVp8PayloaderForm(frame, *sealed);
        };
        if (!addBranch(captureBin(MediaKind::video, showing, error), branch, "seal-video", std::move(vp8),
                       std::make_shared<FrameCounts>(), payloader, camera_))
            return fail(error.isEmpty() ? QStringLiteral("the camera could not be linked") : error);
        timeCoder(camera_.head, "encoder", encoding_);
        if (GstElement* card = gst_bin_get_by_name(GST_BIN(camera_.head), "card")) {
            GstPad* out = gst_element_get_static_pad(card, "src");
            if (out) {
                gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, drawCard, new Overlays(overlays_), releaseOverlays);
                gst_object_unref(out);
            }
            gst_object_unref(card);
        }
        if (GstElement* own = gst_bin_get_by_name(GST_BIN(camera_.head), "ownpicture")) {
            g_signal_connect_data(own, "new-sample", G_CALLBACK(onOwnVideoSample), holdContext(context), releaseContext,
                                  GConnectFlags(0));
            gst_object_unref(own);
        }
    }

    microphone_.live = microphone;
    camera_.live = camera;
    microphoneWanted_ = speaking;

    g_signal_connect_data(webrtc, "on-negotiation-needed", G_CALLBACK(onNegotiationNeeded), holdContext(context),
                          releaseContext, GConnectFlags(0));
    g_signal_connect_data(webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), holdContext(context), releaseContext,
                          GConnectFlags(0));
    g_signal_connect_data(webrtc, "notify::ice-gathering-state", G_CALLBACK(onGatheringState), holdContext(context),
                          releaseContext, GConnectFlags(0));

    auto endpoint = std::make_unique<Endpoint>();
    endpoint->id = 0;
    endpoint->webrtc = webrtc;
    endpoint->context = context;
    endpoints_.push_back(std::move(endpoint));

    // Both channels exist before the first offer, so that it carries them with the tracks: the
    // endpoint makes them once it is ready, and its offer once it has them.
    gst_element_set_state(webrtc, GST_STATE_READY);
    GstStructure* lossy =
        gst_structure_new("lossy", "ordered", G_TYPE_BOOLEAN, FALSE, "max-retransmits", G_TYPE_INT, 0, nullptr);
    g_signal_emit_by_name(webrtc, "create-data-channel", "lossy", lossy, &lossy_);
    gst_structure_free(lossy);
    g_signal_emit_by_name(webrtc, "create-data-channel", "reliable", nullptr, &reliable_);
    if (!reliable_ || !lossy_) return fail(QStringLiteral("the data channels could not be made"));

    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return fail(QStringLiteral("the media pipeline does not start"));
    return true;
}

GstElement* GStreamerCallMedia::captureBin(MediaKind kind, const std::optional<CaptureChoice>& choice,
                                           QString& error) const
{
    const bool test = sources_.mode == CallMediaSources::Mode::test;
    if (kind == MediaKind::audio) {
        if (!choice) {
            // Silence, so the track is negotiated and keeps its timing while the microphone is off.
            return binOf(QStringLiteral("audiotestsrc is-live=true wave=silence ! audioconvert ! audioresample"),
                         error);
        }
        if (test)
            return binOf(QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.4 freq=%1 ! audioconvert ! "
                                        "audioresample")
                             .arg(sources_.toneHertz),
                         error);
        const MicrophoneProcessing& processing = choice->processing;
        const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
        GstElement* bin =
            binOf(QStringLiteral("pulsesrc name=%6 ! audioconvert ! audioresample ! "
                                 "audio/x-raw,format=S16LE,rate=48000,channels=1 ! webrtcdsp probe=%1 "
                                 "echo-cancel=%2 gain-control=%3 noise-suppression=%4 high-pass-filter=%5 ! "
                                 "audioconvert")
                      .arg(probe_, flag(processing.echoCancellation), flag(processing.gainControl),
                           flag(processing.noiseSuppression), flag(processing.highPassFilter),
                           QLatin1String(microphoneDevice)),
                  error);
        setPulseDevice(bin, microphoneDevice, GStreamerCallAudioEngine::shared().currentInput());
        return bin;
    }
    // A black picture while the camera is off; the valve behind it lets nothing through.
    if (!choice) return binOf(QStringLiteral("videotestsrc is-live=true pattern=black"), error);
    if (test || choice->camera.kind == CameraDevice::Kind::testPattern)
        return binOf(QStringLiteral("videotestsrc is-live=true pattern=ball"), error);
    GstElement* bin = binOf(QStringLiteral("v4l2src name=device ! decodebin ! videoconvert"), error);
    if (!bin) return nullptr;
    // The node is set as a property, never spelled into the description; none is the default one.
    GstElement* device = choice->camera.node.isEmpty() ? nullptr : gst_bin_get_by_name(GST_BIN(bin), "device");
    if (device) {
        g_object_set(device, "device", choice->camera.node.toUtf8().constData(), nullptr);
        gst_object_unref(device);
    }
    return bin;
}

bool GStreamerCallMedia::switchCapture(MediaKind kind, const std::optional<CaptureChoice>& choice, QString& error)
{
    if (kind == MediaKind::audio) microphoneWanted_ = choice;
    return swapCapture(kind, choice, error);
}

bool GStreamerCallMedia::reopenMicrophone(bool available)
{
    if (!microphoneWanted_) return true;
    QString error;
    if (!available) return swapCapture(MediaKind::audio, std::nullopt, error);
    if (!swapCapture(MediaKind::audio, microphoneWanted_, error)) return false;
    // The engine judges the capture right after: it is given the moment a source takes to open
    // its device and play.
    constexpr GstClockTime opening = 500 * GST_MSECOND;
    if (microphone_.source) gst_element_get_state(microphone_.source, nullptr, nullptr, opening);
    return capturing(MediaKind::audio);
}

bool GStreamerCallMedia::microphoneFailed() const
{
    return microphoneWanted_ && (shared_->microphoneError || !capturing(MediaKind::audio));
}

void GStreamerCallMedia::setPlaybackDevice(const QString& device)
{
    if (!playback_ || device == playbackDevice_) return;
    playbackDevice_ = device;
    shared_->playbackError = false;
    // The sound server moves the playing stream to the device.
    setPulseDevice(playback_, playbackDevice, device);
}

bool GStreamerCallMedia::playbackFailed() const
{
    return playback_ && shared_->playbackError;
}

bool GStreamerCallMedia::playing() const
{
    // A track added to the playing pipeline leaves it changing state for a moment: where it goes
    // is what counts.
    GST_OBJECT_LOCK(pipeline_);
    const bool target = GST_STATE_TARGET(pipeline_) == GST_STATE_PLAYING;
    GST_OBJECT_UNLOCK(pipeline_);
    return target;
}

GstElement* GStreamerCallMedia::localRecording(const QString& device, MicrophoneProcessing processing,
                                               std::shared_ptr<CaptureHookSlot> hooks, QString& error)
{
    initialise();
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    // The capture branch of a call, into nothing: what is measured is what a call would send.
    GError* failure = nullptr;
    const QByteArray description =
        QStringLiteral("pulsesrc name=%1 ! audioconvert ! audioresample ! "
                       "audio/x-raw,format=S16LE,rate=48000,channels=1 ! webrtcdsp echo-cancel=false "
                       "gain-control=%2 noise-suppression=%3 high-pass-filter=%4 ! audioconvert ! "
                       "capsfilter name=hooked caps=\"audio/x-raw,format=F32LE,rate=48000,channels=1,"
                       "layout=interleaved\" ! fakesink sync=false")
            .arg(QLatin1String(microphoneDevice), flag(processing.gainControl), flag(processing.noiseSuppression),
                 flag(processing.highPassFilter))
            .toUtf8();
    GstElement* pipeline = gst_parse_launch(description.constData(), &failure);
    if (failure) {
        error = QString::fromUtf8(failure->message);
        g_error_free(failure);
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    setPulseDevice(pipeline, microphoneDevice, device);
    // The level test's meter is the call's own processor, fed as a call's capture feeds it.
    if (hooks) {
        if (GstElement* hooked = gst_bin_get_by_name(GST_BIN(pipeline), "hooked")) {
            GstPad* out = gst_element_get_static_pad(hooked, "src");
            tapCaptureHook(out, std::move(hooks));
            if (out) gst_object_unref(out);
            gst_object_unref(hooked);
        }
    }
    return pipeline;
}

bool GStreamerCallMedia::swapCapture(MediaKind kind, const std::optional<CaptureChoice>& choice, QString& error)
{
    CaptureSlot& slot = kind == MediaKind::audio ? microphone_ : camera_;
    if (!slot.head) {
        error = QStringLiteral("nothing is published");
        return false;
    }
    GstElement* next = captureBin(kind, choice, error);
    if (!next) return false;
    if (kind == MediaKind::audio) shared_->microphoneError = false;
    // The capture that goes first: its device is let go before the next one opens (the echo
    // canceller's probe, too, serves one microphone at a time).
    if (slot.source) stopAndRemove(pipeline_, std::exchange(slot.source, nullptr));
    // The new capture counts its time from now: the pipeline has been running for a while.
    GstClockTime running = 0;
    if (GstClock* clock = gst_element_get_clock(pipeline_)) {
        const GstClockTime now = gst_clock_get_time(clock);
        const GstClockTime base = gst_element_get_base_time(pipeline_);
        running = now > base ? now - base : 0;
        gst_object_unref(clock);
    }
    gst_bin_add(GST_BIN(pipeline_), next);
    gst_element_set_start_time(next, GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(next, gst_element_get_base_time(pipeline_) + running);
    GstPad* out = gst_element_get_static_pad(next, "src");
    if (out) gst_pad_set_offset(out, GstClockTimeDiff(running));
    GstPad* in = gst_element_get_static_pad(slot.head, "sink");
    const bool linked = out && in && gst_pad_link(out, in) == GST_PAD_LINK_OK;
    if (out) gst_object_unref(out);
    if (in) gst_object_unref(in);
    if (!linked || !gst_element_sync_state_with_parent(next)) {
        stopAndRemove(pipeline_, next);
        if (error.isEmpty()) error = QStringLiteral("the capture does not start");
        // Silence or black in its place, so the track goes on.
        QString placeholderError;
        if (choice) swapCapture(kind, std::nullopt, placeholderError);
        return false;
    }
    slot.source = next;
    slot.live = choice.has_value();
    if (kind == MediaKind::audio) {
        setMicrophoneMuted(!choice);
    } else {
        setCameraMuted(!choice);
    }
    return true;
}

bool GStreamerCallMedia::capturing(MediaKind kind) const
{
    const CaptureSlot& slot = kind == MediaKind::audio ? microphone_ : camera_;
    if (!slot.source || !slot.live) return false;
    GstState state = GST_STATE_VOID_PENDING;
    return gst_element_get_state(slot.source, &state, nullptr, 0) != GST_STATE_CHANGE_FAILURE &&
           state == GST_STATE_PLAYING;
}

int GStreamerCallMedia::subscribe(const QString& offer, FrameTransform openAudio, FrameTransform openVideo)
{
    const int id = nextEndpoint_++;
    GstElement* webrtc = makeEndpoint(QByteArray("rtc" + QByteArray::number(id)).constData());
    if (webrtc && sources_.incomingLossPercent) loseIncomingPackets(webrtc, sources_.incomingLossPercent);
    GstWebRTCSessionDescription* description = descriptionOf(GST_WEBRTC_SDP_TYPE_OFFER, offer);
    if (!webrtc || !description) {
        if (webrtc) gst_object_unref(gst_object_ref_sink(webrtc));
        if (description) gst_webrtc_session_description_free(description);
        post(
            [](GStreamerCallMedia& media) { Q_EMIT media.failed(QStringLiteral("the server's offer is unreadable")); });
        return -1;
    }

    auto context = std::make_shared<Endpoint::Context>(pipeline_);
    context->shared = shared_;
    context->id = id;
    g_weak_ref_set(&context->webrtc, webrtc);
    context->mixer = mixer_;
    context->mode = sources_.mode;
    context->openAudio = std::move(openAudio);
    FrameTransform vp8 = std::move(openVideo);
    context->openVideo = [open = std::move(vp8)](QByteArrayView payload) -> std::optional<QByteArray> {
        const std::optional<QByteArray> sealed = fromVp8PayloaderForm(payload);
        if (!sealed) return std::nullopt;
        return open(*sealed);
    };
    context->received = std::make_shared<ReceivedMedia>();

    g_signal_connect_data(webrtc, "pad-added", G_CALLBACK(onPadAdded), holdContext(context), releaseContext,
                          GConnectFlags(0));
    g_signal_connect_data(webrtc, "on-data-channel", G_CALLBACK(onDataChannel), holdContext(context), releaseContext,
                          GConnectFlags(0));
    g_signal_connect_data(webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), holdContext(context), releaseContext,
                          GConnectFlags(0));
    g_signal_connect_data(webrtc, "notify::ice-gathering-state", G_CALLBACK(onGatheringState), holdContext(context),
                          releaseContext, GConnectFlags(0));
    gst_bin_add(GST_BIN(pipeline_), webrtc);
    gst_element_sync_state_with_parent(webrtc);
    if (GST_STATE(pipeline_) != GST_STATE_PLAYING) gst_element_set_state(pipeline_, GST_STATE_PLAYING);

    GstPromise* promise = gst_promise_new_with_change_func(onRemoteOfferSet, holdContext(context), releaseContextData);
    g_signal_emit_by_name(webrtc, "set-remote-description", description, promise);
    gst_webrtc_session_description_free(description);

    auto endpoint = std::make_unique<Endpoint>();
    endpoint->id = id;
    endpoint->webrtc = webrtc;
    endpoint->received = context->received;
    endpoint->context = context;
    endpoints_.push_back(std::move(endpoint));
    return id;
}

bool GStreamerCallMedia::takeOffer(int id, const QString& offer)
{
    const auto found = std::find_if(endpoints_.begin(), endpoints_.end(), [id](const auto& e) { return e->id == id; });
    if (found == endpoints_.end() || id == 0) return false;
    GstWebRTCSessionDescription* description = descriptionOf(GST_WEBRTC_SDP_TYPE_OFFER, offer);
    if (!description) return false;
    GstPromise* promise =
        gst_promise_new_with_change_func(onRemoteOfferSet, holdContext((*found)->context), releaseContextData);
    g_signal_emit_by_name((*found)->webrtc, "set-remote-description", description, promise);
    gst_webrtc_session_description_free(description);
    return true;
}

void GStreamerCallMedia::unsubscribe(int id)
{
    const auto found = std::find_if(endpoints_.begin(), endpoints_.end(), [id](const auto& e) { return e->id == id; });
    if (found == endpoints_.end() || id == 0) return;
    Endpoint& endpoint = **found;
    std::vector<GstElement*> elements;
    {
        const std::lock_guard lock(endpoint.context->mutex);
        endpoint.context->closed = true;
        elements = std::exchange(endpoint.context->added, {});
    }
    // Stopped from the sinks up: a streaming thread that waits in a sink (for its preroll, say)
    // holds its pad's stream lock, and only the sink's own stop lets it go; stopping an element
    // upstream of it first would wait for that lock for ever.
    std::reverse(elements.begin(), elements.end());
    stopAndRemoveEndpoint(pipeline_, endpoint.webrtc, elements);
    // Its inputs of the mixer go with it, once nothing streams into them: the mixer goes on with
    // the others' voices. The mixer's input first, then the playback bin's pad that led to it;
    // then the references the subscription held.
    std::vector<std::pair<GstPad*, GstPad*>> inputs;
    {
        const std::lock_guard lock(endpoint.context->mutex);
        inputs = std::exchange(endpoint.context->mixerInputs, {});
    }
    for (const auto& [entry, input] : inputs) {
        gst_element_release_request_pad(mixer_, input);
        gst_element_remove_pad(playback_, entry);
        gst_object_unref(entry);
        gst_object_unref(input);
    }
    endpoints_.erase(found);
}

void GStreamerCallMedia::takeAnswer(int id, const QString& sdp)
{
    const auto found = std::find_if(endpoints_.begin(), endpoints_.end(), [id](const auto& e) { return e->id == id; });
    if (found == endpoints_.end()) return;
    GstWebRTCSessionDescription* description = descriptionOf(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
    if (!description) {
        post([](GStreamerCallMedia& media) {
            Q_EMIT media.failed(QStringLiteral("the server's answer is unreadable"));
        });
        return;
    }
    g_signal_emit_by_name((*found)->webrtc, "set-remote-description", description, nullptr);
    gst_webrtc_session_description_free(description);
}

void GStreamerCallMedia::addRemoteCandidate(int id, int mlineIndex, const QString& candidate)
{
    const auto found = std::find_if(endpoints_.begin(), endpoints_.end(), [id](const auto& e) { return e->id == id; });
    if (found == endpoints_.end() || candidate.isEmpty()) return;
    g_signal_emit_by_name((*found)->webrtc, "add-ice-candidate", guint(mlineIndex), candidate.toUtf8().constData());
}

void GStreamerCallMedia::setMicrophoneMuted(bool muted)
{
    muted_ = muted;
    GstElement* volume = gst_bin_get_by_name(GST_BIN(pipeline_), "microphone");
    if (!volume) return;
    g_object_set(volume, "mute", muted ? TRUE : FALSE, nullptr);
    gst_object_unref(volume);
}

void GStreamerCallMedia::setCameraMuted(bool muted)
{
    // The pictures stop before the encoder: nothing of the camera leaves while it is off.
    GstElement* valve = gst_bin_get_by_name(GST_BIN(pipeline_), "camera");
    if (!valve) return;
    g_object_set(valve, "drop", muted ? TRUE : FALSE, nullptr);
    gst_object_unref(valve);
}

bool GStreamerCallMedia::dataOpen(DataDelivery delivery) const
{
    GstWebRTCDataChannel* channel = delivery == DataDelivery::reliable ? reliable_ : lossy_;
    if (!channel) return false;
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
}

bool GStreamerCallMedia::sendData(DataDelivery delivery, const QByteArray& packet)
{
    if (!dataOpen(delivery)) return false;
    GstWebRTCDataChannel* channel = delivery == DataDelivery::reliable ? reliable_ : lossy_;
    if (delivery == DataDelivery::lossy) {
        guint64 buffered = 0;
        g_object_get(channel, "buffered-amount", &buffered, nullptr);
        if (buffered + guint64(packet.size()) > guint64(lossySendCap)) return false;
    }
    GBytes* bytes = g_bytes_new(packet.constData(), gsize(packet.size()));
    g_signal_emit_by_name(channel, "send-data", bytes);
    g_bytes_unref(bytes);
    return true;
}

namespace {

// A pushed picture's pixels, locked for as long as the buffer that wraps them lives.
struct HeldPicture {
    std::shared_ptr<PixelBuffer> picture;
    std::optional<PixelBufferLock> lock;
};

void releasePicture(gpointer data)
{
    delete static_cast<HeldPicture*>(data);
}

} // namespace

ScreenFrameInput::~ScreenFrameInput()
{
    close();
}

void ScreenFrameInput::open(GstElement* source)
{
    const std::lock_guard lock(mutex_);
    if (source_) gst_object_unref(source_);
    source_ = GST_ELEMENT(gst_object_ref(source));
    size_ = {};
}

void ScreenFrameInput::close()
{
    const std::lock_guard lock(mutex_);
    if (source_) gst_object_unref(std::exchange(source_, nullptr));
}

void ScreenFrameInput::push(const std::shared_ptr<PixelBuffer>& frame)
{
    if (!frame) return;
    const QSize size = frame->size();
    if (size.width() < 2 || size.height() < 2 || frame->bytesPerRow() < size.width() * 4) return;
    auto held = std::make_unique<HeldPicture>();
    held->picture = frame;
    held->lock.emplace(*frame, PixelBuffer::Access::read);
    std::uint8_t* pixels = held->lock->base();
    // A picture whose pixels cannot be reached now is skipped; its lock, if any, is undone.
    if (!pixels) return;
    const gsize bytes = gsize(frame->bytesPerRow()) * gsize(size.height());
    GstBuffer* buffer =
        gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, pixels, bytes, 0, bytes, held.release(), releasePicture);
    gsize offsets[GST_VIDEO_MAX_PLANES] = {0};
    gint strides[GST_VIDEO_MAX_PLANES] = {frame->bytesPerRow()};
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_BGRA, guint(size.width()),
                                   guint(size.height()), 1, offsets, strides);
    const std::lock_guard lock(mutex_);
    if (!source_) {
        gst_buffer_unref(buffer);
        return;
    }
    if (size != size_) {
        // The encoder starts again at the new size; the resolution is never scaled away.
        size_ = size;
        GstCaps* caps =
            gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT, size.width(),
                                "height", G_TYPE_INT, size.height(), "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
        gst_app_src_set_caps(GST_APP_SRC(source_), caps);
        gst_caps_unref(caps);
    }
    if (gst_app_src_push_buffer(GST_APP_SRC(source_), buffer) == GST_FLOW_OK) pushed_.fetch_add(1);
}

int GStreamerCallMedia::startScreenPublishing(FrameTransform sealVideo, std::shared_ptr<ScreenFrameInput> input)
{
    if (screenEndpoint_ >= 0 || !input) return -1;
    const int id = nextEndpoint_++;
    QString error;
    GstElement* webrtc = makeEndpoint(QByteArray("rtc" + QByteArray::number(id)).constData());
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    // At most 15 pictures a second come; under load the older ones wait no longer than that.
    GstElement* encode = binOf(QStringLiteral("videoconvert ! video/x-raw,format=I420 ! queue max-size-buffers=2 "
                                              "leaky=downstream ! vp8enc deadline=1 cpu-used=8 end-usage=cbr "
                                              "target-bitrate=6000000 keyframe-max-dist=30 threads=4"),
                               error);
    GstElement* pay =
        binOf(QStringLiteral("rtpvp8pay pt=%1 picture-id-mode=15-bit ! capsfilter caps=\"application/x-rtp,media=video,"
                             "encoding-name=VP8,payload=%1,clock-rate=90000\"")
                  .arg(videoPayloadType),
              error);
    if (!webrtc || !source || !encode || !pay) {
        for (GstElement* element : {webrtc, source, encode, pay}) {
            if (element) gst_object_unref(gst_object_ref_sink(element));
        }
        post([error](GStreamerCallMedia& media) { Q_EMIT media.failed(error); });
        return -1;
    }
    g_object_set(source, "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME, "max-buffers", guint64(2),
                 nullptr);
    gst_util_set_object_arg(G_OBJECT(source), "leaky-type", "downstream");
    FrameTransform vp8 = [seal = std::move(sealVideo)](QByteArrayView frame) -> std::optional<QByteArray> {
        std::optional<QByteArray> sealed = seal(frame);
        if (!sealed) return std::nullopt;
        return toVp8PayloaderForm(frame, *sealed);
    };
    GstElement* cipher = makeFrameCipherElement(QByteArray("seal-screen-" + QByteArray::number(id)).constData(),
                                                std::move(vp8), std::make_shared<FrameCounts>());

    auto context = std::make_shared<Endpoint::Context>(pipeline_);
    context->shared = shared_;
    context->id = id;
    context->offers = true;
    g_weak_ref_set(&context->webrtc, webrtc);
    context->mode = sources_.mode;
    context->added = {source, encode, cipher, pay};
    g_signal_connect_data(webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), holdContext(context), releaseContext,
                          GConnectFlags(0));
    g_signal_connect_data(webrtc, "notify::ice-gathering-state", G_CALLBACK(onGatheringState), holdContext(context),
                          releaseContext, GConnectFlags(0));
    for (GstElement* element : {webrtc, source, encode, cipher, pay})
        gst_bin_add(GST_BIN(pipeline_), element);
    bool linked = linkChain({source, encode, cipher, pay});
    GstPad* out = gst_element_get_static_pad(pay, "src");
    GstPad* in = gst_element_request_pad_simple(webrtc, "sink_%u");
    linked = linked && out && in && gst_pad_link(out, in) == GST_PAD_LINK_OK;
    // Its one offer goes once the first picture is payloaded: before, the track's caps name no
    // source of its packets, and the server would drop them.
    if (out)
        gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, offerOnFirstPacket, holdContext(context), releaseContextData);
    if (out) gst_object_unref(out);
    if (in) gst_object_unref(in);

    auto endpoint = std::make_unique<Endpoint>();
    endpoint->id = id;
    endpoint->webrtc = webrtc;
    endpoint->context = context;
    endpoints_.push_back(std::move(endpoint));
    screenEndpoint_ = id;
    screenInput_ = std::move(input);
    if (!linked) {
        stopScreenPublishing();
        post([](GStreamerCallMedia& media) {
            Q_EMIT media.failed(QStringLiteral("the shared screen could not be linked"));
        });
        return -1;
    }
    // Downstream first, so nothing upstream pushes into an element that is not playing yet.
    for (GstElement* element : {webrtc, pay, cipher, encode, source})
        gst_element_sync_state_with_parent(element);
    if (GST_STATE(pipeline_) != GST_STATE_PLAYING) gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    screenInput_->open(source);
    return id;
}

void GStreamerCallMedia::stopScreenPublishing()
{
    if (screenEndpoint_ < 0) return;
    const int id = std::exchange(screenEndpoint_, -1);
    // Nothing more is pushed from the capture's thread once this returns.
    if (const std::shared_ptr<ScreenFrameInput> input = std::exchange(screenInput_, nullptr)) input->close();
    const auto found = std::find_if(endpoints_.begin(), endpoints_.end(), [id](const auto& e) { return e->id == id; });
    if (found == endpoints_.end()) return;
    Endpoint& endpoint = **found;
    std::vector<GstElement*> elements;
    {
        const std::lock_guard lock(endpoint.context->mutex);
        endpoint.context->closed = true;
        elements = std::exchange(endpoint.context->added, {});
    }
    // The source first: its thread stops pushing before the elements it pushes into go.
    stopAndRemoveEndpoint(pipeline_, endpoint.webrtc, elements);
    endpoints_.erase(found);
}

int GStreamerCallMedia::livePipelines()
{
    return pipelinesAlive.load();
}

void GStreamerCallMedia::recalculateLatency()
{
    gst_bin_recalculate_latency(GST_BIN(pipeline_));
}

std::shared_ptr<ReceivedMedia> GStreamerCallMedia::received(int id) const
{
    const auto found = std::find_if(endpoints_.begin(), endpoints_.end(), [id](const auto& e) { return e->id == id; });
    return found == endpoints_.end() ? nullptr : (*found)->received;
}

} // namespace zelvo

#include "moc_GStreamerCallMedia.cpp"
