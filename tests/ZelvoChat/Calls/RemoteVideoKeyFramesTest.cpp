// A remote camera's pictures after lost packets: the receive side of a call's video, fed by a
// sender sealed and payloaded as a call's camera is, whose encoder makes no key frame of its own
// after the first. What the decoder is given is logged.

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "ZelvoChat/Platform/linux/FrameCipherElement.h"
#include "ZelvoChat/Platform/linux/GStreamerCallMedia.h"

using namespace zelvo;

namespace {

struct Log {
    std::mutex mutex;
    std::condition_variable changed;
    // The packet lists (one a picture) that reached the receiver, lost ones too.
    int packets = 0;
    int firstLost = 0;
    int lastLost = 0;
    bool lossHappened = false;
    // What reached the decoder after the loss: whether each frame was a key frame.
    std::vector<bool> afterLoss;
    bool failed = false;
};

GstPadProbeReturn losePackets(GstPad*, GstPadProbeInfo*, gpointer data)
{
    auto& log = *static_cast<Log*>(data);
    const std::lock_guard lock(log.mutex);
    ++log.packets;
    if (log.packets < log.firstLost || log.packets > log.lastLost) return GST_PAD_PROBE_OK;
    log.lossHappened = true;
    return GST_PAD_PROBE_DROP;
}

GstPadProbeReturn intoDecoder(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto& log = *static_cast<Log*>(data);
    GstMapInfo map;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
    // Bit 0 of a VP8 frame's first byte is clear for a key frame.
    const bool key = map.size > 0 && (map.data[0] & 1) == 0;
    gst_buffer_unmap(buffer, &map);
    const std::lock_guard lock(log.mutex);
    if (log.lossHappened) log.afterLoss.push_back(key);
    log.changed.notify_all();
    return GST_PAD_PROBE_OK;
}

GstElement* bin(const char* description)
{
    GError* error = nullptr;
    GstElement* element = gst_parse_bin_from_description(description, TRUE, &error);
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    return element;
}

struct LostPackets {
    const char* what;
    int first;
    int last;
};

void PrintTo(const LostPackets& lost, std::ostream* out)
{
    *out << lost.what;
}

class RemoteVideoKeyFrames : public testing::TestWithParam<LostPackets> {};

// The decoder is given no picture that refers to one lost, and the key frame it needs comes
// because the receiver asked the sender's encoder for it, through both frame ciphers.
TEST_P(RemoteVideoKeyFrames, NothingIsDecodedBeforeTheKeyFrameTheReceiverAsksFor)
{
    gst_init(nullptr, nullptr);
    Log log;
    log.firstLost = GetParam().first;
    log.lastLost = GetParam().last;

    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* camera = bin("videotestsrc is-live=true pattern=ball ! "
                             "video/x-raw,format=I420,width=160,height=90,framerate=30/1 ! "
                             "vp8enc deadline=1 cpu-used=8 keyframe-max-dist=100000");
    GstElement* seal = makeFrameCipherElement(
        "seal", [](QByteArrayView frame) -> std::optional<QByteArray> { return toVp8PayloaderForm(frame, frame); },
        std::make_shared<FrameCounts>());
    GstElement* payloader = bin("rtpvp8pay pt=96 picture-id-mode=15-bit");
    GstElement* depayloader = bin(remoteVideoDepayloading().toUtf8().constData());
    auto opened = std::make_shared<FrameCounts>();
    GstElement* open = makeFrameCipherElement(
        "open", [](QByteArrayView payload) { return fromVp8PayloaderForm(payload); }, opened);
    GstElement* decoder = bin("vp8dec ! fakesink sync=false");
    ASSERT_TRUE(camera && payloader && depayloader && decoder);
    gst_bin_add_many(GST_BIN(pipeline), camera, seal, payloader, depayloader, open, decoder, nullptr);
    ASSERT_TRUE(gst_element_link_many(camera, seal, payloader, depayloader, open, decoder, nullptr));

    GstPad* received = gst_element_get_static_pad(depayloader, "sink");
    gst_pad_add_probe(received, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      losePackets, &log, nullptr);
    gst_object_unref(received);
    GstPad* decoding = gst_element_get_static_pad(open, "src");
    gst_pad_add_probe(decoding, GST_PAD_PROBE_TYPE_BUFFER, intoDecoder, &log, nullptr);
    gst_object_unref(decoding);

    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    {
        // Until a key frame has come after the loss and the pictures after it go on, or a picture
        // that refers to a lost one went to the decoder.
        std::unique_lock lock(log.mutex);
        const auto recovered = [&] {
            const auto key = std::find(log.afterLoss.begin(), log.afterLoss.end(), true);
            return key != log.afterLoss.end() && log.afterLoss.end() - key > 5;
        };
        log.changed.wait_for(lock, std::chrono::seconds(60),
                             [&] { return recovered() || (!log.afterLoss.empty() && !log.afterLoss.front()); });
        const bool decoded = !log.afterLoss.empty();
        EXPECT_TRUE(decoded) << "nothing decoded after the loss";
        if (decoded) {
            EXPECT_TRUE(log.afterLoss.front()) << "a picture after the loss went to the decoder before a key frame";
            EXPECT_TRUE(recovered() || !log.afterLoss.front()) << "no key frame came after the loss";
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    EXPECT_GT(opened->passed.load(), 0u);
    EXPECT_EQ(opened->dropped.load(), 0u) << "every frame opened";
}

INSTANTIATE_TEST_SUITE_P(Losses, RemoteVideoKeyFrames,
                         testing::Values(
                             // A receiver that starts after the sender: its first pictures were sent
                             // before it listened.
                             LostPackets{"Late", 1, 4},
                             // One picture lost in the middle of the stream.
                             LostPackets{"Midway", 12, 12},
                             // Several in a row.
                             LostPackets{"Burst", 12, 20}),
                         [](const testing::TestParamInfo<LostPackets>& info) { return info.param.what; });

} // namespace
