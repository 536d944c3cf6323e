/*
 * Runs each microphone buffer through the installed hook by way of a probe on a pad. Events on the
 * pad set or clear the format kept in the tap, and buffers are then split into one plane a
 * channel, scaled, given to the hook and written back in place. The probe owns the tap and frees
 * it through its destroy callback. A hook is prepared before it gets samples, and released before
 * another takes its place.
 */
#include "ZelvoChat/Platform/linux/CaptureHookTap.h"

#include <gst/gst.h>

#include <array>
#include <vector>

namespace zelvo {

namespace {

// Channels one capture carries at most; a wider format goes untouched.
constexpr int widest = 8;

struct Tap {
    std::shared_ptr<CaptureHookSlot> hooks;
    std::shared_ptr<MicrophoneCaptureHook> prepared;
    int rate = 0;
    int channels = 0;
    // One run of samples per channel, grown (rarely) to the largest buffer seen.
    std::vector<float> planes;

    // Pairs each prepareCapture with one releaseCapture; a second call finds nothing to release.
    // The format stays, so after a flush the next buffer prepares the hook again without new caps.
    void release()
    {
        if (prepared) prepared->releaseCapture();
        prepared.reset();
    }
};

void releaseTap(gpointer data)
{
    auto* tap = static_cast<Tap*>(data);
    tap->release();
    delete tap;
}

void takeEvent(Tap& tap, GstEvent* event)
{
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        const GstStructure* format = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
        const char* samples = format ? gst_structure_get_string(format, "format") : nullptr;
        const char* layout = format ? gst_structure_get_string(format, "layout") : nullptr;
        int rate = 0;
        int channels = 0;
        // A missing layout counts as interleaved. Any other format sets rate and channels to zero,
        // which makes onData pass the buffers untouched.
        if (samples && g_str_equal(samples, "F32LE") && (!layout || g_str_equal(layout, "interleaved")) &&
            gst_structure_get_int(format, "rate", &rate) && gst_structure_get_int(format, "channels", &channels)) {
            tap.rate = rate;
            tap.channels = channels;
        } else {
            tap.rate = 0;
            tap.channels = 0;
        }
        tap.release();
        break;
    }
    case GST_EVENT_STREAM_START:
    case GST_EVENT_FLUSH_STOP:
    case GST_EVENT_EOS:
        tap.release();
        break;
    default:
        break;
    }
}

GstPadProbeReturn onData(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    Tap& tap = *static_cast<Tap*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        takeEvent(tap, GST_PAD_PROBE_INFO_EVENT(info));
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || tap.rate <= 0 || tap.channels < 1 || tap.channels > widest) return GST_PAD_PROBE_OK;
    // Read anew for each buffer, so a hook installed or removed in mid-stream takes effect at the
    // next one. The tap's own shared pointer keeps the old hook alive until it has been released.
    std::shared_ptr<MicrophoneCaptureHook> hook = tap.hooks->current();
    if (hook != tap.prepared) {
        tap.release();
        if (hook) hook->prepareCapture(tap.rate, tap.channels);
        tap.prepared = std::move(hook);
    }
    if (!tap.prepared) return GST_PAD_PROBE_OK;

    // This may drop the old buffer and return a copy, so the probe's info must point to the result
    // before any return below; otherwise the pad would push a buffer no longer owned here.
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) return GST_PAD_PROBE_OK;
    auto* interleaved = reinterpret_cast<float*>(map.data);
    const int channels = tap.channels;
    // Counts whole frames only: 3840 bytes of two channels give 3840 / (4 * 2) = 480.
    const auto frames = int(map.size / (sizeof(float) * std::size_t(channels)));
    if (frames > 0) {
        const std::size_t needed = std::size_t(frames) * std::size_t(channels);
        // Planes are packed by this buffer's frame count, not by the vector's size: with 480
        // frames, channel 1 starts at sample 480.
        if (tap.planes.size() < needed) tap.planes.resize(needed);
        std::array<float*, widest> pointers{};
        for (int channel = 0; channel < channels; ++channel)
            pointers[std::size_t(channel)] = tap.planes.data() + std::size_t(channel) * std::size_t(frames);
        for (int frame = 0; frame < frames; ++frame) {
            for (int channel = 0; channel < channels; ++channel)
                pointers[std::size_t(channel)][frame] =
                    interleaved[std::size_t(frame) * std::size_t(channels) + std::size_t(channel)] * captureFullScale;
        }
        // The hook works in place: what it leaves in the planes is what the loop below interleaves
        // back.
        tap.prepared->processCapture({.channels = channels, .frames = frames, .samples = pointers.data()});
        for (int frame = 0; frame < frames; ++frame) {
            for (int channel = 0; channel < channels; ++channel)
                interleaved[std::size_t(frame) * std::size_t(channels) + std::size_t(channel)] =
                    pointers[std::size_t(channel)][frame] / captureFullScale;
        }
    }
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

} // namespace

void tapCaptureHook(GstPad* pad, std::shared_ptr<CaptureHookSlot> hooks)
{
    if (!pad || !hooks) return;
    auto* tap = new Tap{.hooks = std::move(hooks), .prepared = nullptr, .rate = 0, .channels = 0, .planes = {}};
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), onData,
                      tap, releaseTap);
}

} // namespace zelvo
