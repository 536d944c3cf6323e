#include "ZelvoChat/Platform/linux/GStreamerVideoFrames.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>

#include <QUrl>

#include <mutex>

namespace zelvo {

namespace {

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

std::optional<double> lengthOf(const QString& path)
{
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, &error);
    if (!discoverer) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.constData(), &error);
    std::optional<double> seconds;
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        const GstClockTime length = gst_discoverer_info_get_duration(info);
        if (GST_CLOCK_TIME_IS_VALID(length)) seconds = double(length) / GST_SECOND;
    }
    if (error) g_error_free(error);
    if (info) g_object_unref(info);
    g_object_unref(discoverer);
    return seconds;
}

std::optional<QImage> firstFrameOf(const QString& path, int maxPixels)
{
    GError* error = nullptr;
    // The file's orientation turns the frame upright before it is scaled.
    GstElement* pipeline = gst_parse_launch("filesrc name=source ! decodebin ! videoconvert ! videoflip "
                                            "video-direction=auto ! videoconvert ! video/x-raw,format=RGBx ! "
                                            "appsink name=frames max-buffers=1 sync=false",
                                            &error);
    if (error) {
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return std::nullopt;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    g_object_set(source, "location", path.toUtf8().constData(), nullptr);
    gst_object_unref(source);
    GstElement* frames = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
    std::optional<QImage> frame;
    // A file that does not decode fails the change of state at once; one that does prerolls its
    // first frame into the sink.
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
        gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS) {
        GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(frames), 0);
        if (sample) {
            GstVideoInfo info;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer &&
                gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const QImage view(map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                                  GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGBX8888);
                QImage image = view.width() > maxPixels || view.height() > maxPixels
                                   ? view.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                   : view.copy();
                gst_buffer_unmap(buffer, &map);
                if (!image.isNull()) frame = std::move(image);
            }
            gst_sample_unref(sample);
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(frames);
    gst_object_unref(pipeline);
    return frame;
}

} // namespace

VideoFacts readVideoFacts(const QString& path, bool withFrame, int maxPixels)
{
    initialise();
    VideoFacts facts;
    facts.seconds = lengthOf(path);
    if (withFrame) facts.firstFrame = firstFrameOf(path, maxPixels);
    return facts;
}

} // namespace zelvo
