#pragma once

// What the file and memory decoders share: a pipeline stopped and released when it goes, also
// when decoding ends early or fails, and the check for an error it posted.

#include <gst/gst.h>

namespace zelvo::gstreamer {

struct DecodingPipeline {
    GstElement* element = nullptr;
    DecodingPipeline() = default;
    explicit DecodingPipeline(GstElement* pipeline) : element(pipeline) {}
    DecodingPipeline(const DecodingPipeline&) = delete;
    DecodingPipeline& operator=(const DecodingPipeline&) = delete;
    ~DecodingPipeline()
    {
        if (!element) return;
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(element);
    }
};

// Whether the pipeline posted an error on its bus (taken off the bus).
inline bool postedError(GstElement* pipeline)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!message) return false;
    gst_message_unref(message);
    return true;
}

} // namespace zelvo::gstreamer
