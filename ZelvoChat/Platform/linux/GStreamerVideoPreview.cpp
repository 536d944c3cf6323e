#include "ZelvoChat/Platform/linux/GStreamerVideoPreview.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>

#include <QCoreApplication>
#include <QUrl>

#include <limits>
#include <mutex>
#include <utility>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Async/ThreadPoolWork.h"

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

// The file decoded into upright RGBx frames in the appsink `frames` (a new reference), or none.
// `sync`: frames come at their time (a preview playing), else as fast as they decode. `maxPixels`:
// larger frames are scaled down to it on their longer side (0: never).
GstElement* uprightFrames(const QString& path, bool sync, int maxPixels, GstElement** frames)
{
    initialise();
    GError* error = nullptr;
    // The file's orientation turns the frame upright before it is scaled.
    const QByteArray limit =
        maxPixels > 0
            ? QByteArray("videoscale ! videoconvert ! video/x-raw,format=RGBx,pixel-aspect-ratio=1/1,width=[1,") +
                  QByteArray::number(maxPixels) + "],height=[1," + QByteArray::number(maxPixels) + "]"
            : QByteArray("video/x-raw,format=RGBx");
    const QByteArray description = "filesrc name=source ! decodebin ! videoconvert ! videoflip video-direction=auto ! "
                                   "videoconvert ! " +
                                   limit + " ! appsink name=frames max-buffers=1 enable-last-sample=false";
    GstElement* pipeline = gst_parse_launch(description.constData(), &error);
    if (error) {
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    g_object_set(source, "location", path.toUtf8().constData(), nullptr);
    gst_object_unref(source);
    *frames = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
    g_object_set(*frames, "sync", sync ? TRUE : FALSE, nullptr);
    return pipeline;
}

// A file that does not decode fails the change of state at once; one that does prerolls its first
// frame into the sink.
bool prerolled(GstElement* pipeline)
{
    return gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
           gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
}

void release(GstElement* pipeline, GstElement* frames)
{
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(frames);
    gst_object_unref(pipeline);
}

// Hands the sample's pixels (RGBx rows) to `use` while they are mapped.
template <typename Use>
void withPixels(GstSample* sample, Use use)
{
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) || !buffer ||
        !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    use(static_cast<const uchar*>(map.data), GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
        GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
    gst_buffer_unmap(buffer, &map);
}

std::optional<QImage> imageOf(GstSample* sample, int maxPixels)
{
    std::optional<QImage> frame;
    withPixels(sample, [&](const uchar* data, int width, int height, int stride) {
        const QImage view(data, width, height, stride, QImage::Format_RGBX8888);
        QImage image = view.width() > maxPixels || view.height() > maxPixels
                           ? view.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                           : view.copy();
        if (!image.isNull()) frame = std::move(image);
    });
    return frame;
}

std::optional<QImage> firstFrameOf(const QString& path, int maxPixels)
{
    GstElement* frames = nullptr;
    GstElement* pipeline = uprightFrames(path, false, 0, &frames);
    if (!pipeline) return std::nullopt;
    std::optional<QImage> frame;
    if (prerolled(pipeline)) {
        GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(frames), 0);
        if (sample) {
            frame = imageOf(sample, maxPixels);
            gst_sample_unref(sample);
        }
    }
    release(pipeline, frames);
    return frame;
}

// A preview's frames at most this large on their longer side: its box is at most 560 points wide,
// on a screen of up to two pixels a point.
constexpr int previewPixels = 1120;

// The one thread every preview's pipeline is driven from, in the order asked.
parlume::SerialWorker& previewWorker()
{
    static parlume::SerialWorker worker;
    return worker;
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

// What the worker, the streaming threads and the main thread share of one preview. It outlives
// the preview object until its pipeline has been torn down.
struct GStreamerVideoPreview::Pipeline : std::enable_shared_from_this<Pipeline> {
    // Worker only.
    GstElement* pipeline = nullptr;
    GstElement* frames = nullptr;
    // Main thread only.
    GStreamerVideoPreview* owner = nullptr;
    // Between the streaming threads and the main thread: the newest frame not yet handed on.
    std::mutex lock;
    QImage pending;
    bool posted = false;
    bool closed = false;

    std::optional<VideoFacts> open(const QString& path, int posterPixels)
    {
        GstElement* made = uprightFrames(path, true, previewPixels, &frames);
        if (!made) return std::nullopt;
        if (!prerolled(made)) {
            release(made, frames);
            frames = nullptr;
            return std::nullopt;
        }
        VideoFacts facts;
        GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(frames), 0);
        if (sample) {
            facts.firstFrame = imageOf(sample, posterPixels);
            gst_sample_unref(sample);
        }
        gint64 length = 0;
        if (gst_element_query_duration(made, GST_FORMAT_TIME, &length) && length > 0)
            facts.seconds = double(length) / GST_SECOND;
        // Nobody reads the pipeline's messages: its frames and its end come through the sink.
        GstBus* bus = gst_element_get_bus(made);
        gst_bus_set_flushing(bus, TRUE);
        gst_object_unref(bus);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* sink, gpointer self) {
            GstSample* sample = gst_app_sink_pull_sample(sink);
            if (!sample) return GST_FLOW_OK;
            std::optional<QImage> frame = imageOf(sample, std::numeric_limits<int>::max());
            gst_sample_unref(sample);
            if (frame) static_cast<Pipeline*>(self)->deliver(std::move(*frame));
            return GST_FLOW_OK;
        };
        callbacks.eos = [](GstAppSink*, gpointer self) { static_cast<Pipeline*>(self)->ended(); };
        gst_app_sink_set_callbacks(GST_APP_SINK(frames), &callbacks, this, nullptr);
        pipeline = made;
        return facts;
    }

    void change(GstState state)
    {
        if (pipeline) gst_element_set_state(pipeline, state);
    }

    void tearDown()
    {
        if (!pipeline) return;
        release(pipeline, frames);
        pipeline = nullptr;
        frames = nullptr;
    }

    // Streaming thread: only the newest frame waits for the main thread, which takes it when it
    // gets to it, so a busy GUI thread drops frames instead of queueing them.
    void deliver(QImage frame)
    {
        {
            const std::lock_guard guard(lock);
            if (closed) return;
            pending = std::move(frame);
            if (posted) return;
            posted = true;
        }
        onMainThread([](Pipeline& self) {
            QImage frame;
            {
                const std::lock_guard guard(self.lock);
                frame = std::exchange(self.pending, QImage());
                self.posted = false;
            }
            if (!self.owner || frame.isNull()) return;
            const bool first = self.owner->frame_.isNull();
            self.owner->frame_ = frame;
            Q_EMIT self.owner->frameArrived(frame);
            if (first) Q_EMIT self.owner->stateChanged();
        });
    }

    void ended()
    {
        onMainThread([](Pipeline& self) {
            if (!self.owner || self.owner->atEnd_) return;
            self.owner->atEnd_ = true;
            Q_EMIT self.owner->stateChanged();
        });
    }

    template <typename Work>
    void onMainThread(Work work)
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app, [self = shared_from_this(), work] { work(*self); }, Qt::QueuedConnection);
    }
};

namespace {

template <typename Work>
void onWorker(std::shared_ptr<GStreamerVideoPreview::Pipeline> pipeline, Work work)
{
    parlume::detach(previewWorker().run([pipeline = std::move(pipeline), work] {
        work(*pipeline);
        return true;
    }));
}

} // namespace

GStreamerVideoPreview::GStreamerVideoPreview(QObject* parent) : QObject(parent), pipeline_(std::make_shared<Pipeline>())
{
    pipeline_->owner = this;
}

GStreamerVideoPreview::~GStreamerVideoPreview()
{
    {
        const std::lock_guard guard(pipeline_->lock);
        pipeline_->closed = true;
    }
    pipeline_->owner = nullptr;
    onWorker(std::move(pipeline_), [](Pipeline& pipeline) { pipeline.tearDown(); });
}

QCoro::Task<std::optional<VideoFacts>> GStreamerVideoPreview::open(QString path, int posterPixels)
{
    return previewWorker().run(
        [pipeline = pipeline_, path = std::move(path), posterPixels] { return pipeline->open(path, posterPixels); });
}

void GStreamerVideoPreview::play()
{
    if (playing_) return;
    playing_ = true;
    onWorker(pipeline_, [](Pipeline& pipeline) { pipeline.change(GST_STATE_PLAYING); });
    Q_EMIT stateChanged();
}

void GStreamerVideoPreview::pause()
{
    if (!playing_) return;
    playing_ = false;
    onWorker(pipeline_, [](Pipeline& pipeline) { pipeline.change(GST_STATE_PAUSED); });
    Q_EMIT stateChanged();
}

} // namespace zelvo

#include "moc_GStreamerVideoPreview.cpp"
