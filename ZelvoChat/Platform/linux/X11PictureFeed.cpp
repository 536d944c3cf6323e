#include "ZelvoChat/Platform/linux/X11PictureFeed.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace zelvo {

struct X11PictureFeed::Mapping {
    GstBuffer* buffer = nullptr;
    GstMapInfo map{};
};

X11PictureFeed::X11PictureFeed(GstAppSrc* source, int framesPerSecond)
    : source_(source), period_(std::chrono::microseconds(1'000'000 / std::max(1, framesPerSecond))),
      mapping_(new Mapping)
{}

X11PictureFeed::~X11PictureFeed()
{
    if (last_) gst_buffer_unref(last_);
    if (empty_) gst_buffer_unref(empty_);
    dropPool();
    delete mapping_;
}

void X11PictureFeed::pace()
{
    if (due_ > std::chrono::steady_clock::now()) std::this_thread::sleep_until(due_);
    due_ = std::max(due_ + period_, std::chrono::steady_clock::now());
}

GstBuffer* X11PictureFeed::take(QSize size, std::uint32_t*& pixels)
{
    const gsize bytes = gsize(size.width()) * gsize(size.height()) * 4;
    // A new size: tell the pipeline, and keep memory of that size.
    if (size != size_) {
        dropPool();
        size_ = size;
        GstCaps* caps =
            gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT, size.width(),
                                "height", G_TYPE_INT, size.height(), "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
        gst_app_src_set_caps(source_, caps);
        // From a pool: a picture's memory, new each time, would be faulted in page by page.
        pool_ = gst_buffer_pool_new();
        GstStructure* config = gst_buffer_pool_get_config(pool_);
        gst_buffer_pool_config_set_params(config, caps, guint(bytes), 2, 0);
        if (!gst_buffer_pool_set_config(pool_, config) || !gst_buffer_pool_set_active(pool_, TRUE)) dropPool();
        gst_caps_unref(caps);
    }
    GstBuffer* picture = nullptr;
    if (!pool_ || gst_buffer_pool_acquire_buffer(pool_, &picture, nullptr) != GST_FLOW_OK)
        picture = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    pixels = nullptr;
    mapping_->buffer = nullptr;
    if (!picture) return nullptr;
    if (!gst_buffer_map(picture, &mapping_->map, GST_MAP_WRITE)) {
        gst_buffer_unref(picture);
        return nullptr;
    }
    mapping_->buffer = picture;
    pixels = reinterpret_cast<std::uint32_t*>(mapping_->map.data);
    return picture;
}

void X11PictureFeed::leaveOut(const CapturedFrameNote& note)
{
    lost_ = true;
    // The pipeline still gets a picture for its turn: the last one, nothing in it new.
    CapturedFrameNote again = note;
    again.status = CapturedFrameInfo::Status::idle;
    again.dirty = std::vector<QRectF>();
    if (pushAgain(again)) return;
    again.status = CapturedFrameInfo::Status::blank;
    pushEmpty(again);
}

void X11PictureFeed::push(GstBuffer* picture, const CapturedFrameNote& note)
{
    if (mapping_->buffer == picture) gst_buffer_unmap(picture, &mapping_->map);
    mapping_->buffer = nullptr;
    if (std::exchange(lost_, false)) {
        CapturedFrameNote unknown = note;
        unknown.dirty.reset();
        noteCapturedFrame(picture, unknown);
    } else {
        noteCapturedFrame(picture, note);
    }
    if (last_) gst_buffer_unref(last_);
    last_ = gst_buffer_ref(picture);
    gst_app_src_push_buffer(source_, picture);
}

bool X11PictureFeed::pushAgain(const CapturedFrameNote& note)
{
    if (!last_) return false;
    // Its own buffer, the same memory: the note is the copy's alone.
    GstBuffer* again = gst_buffer_copy(last_);
    noteCapturedFrame(again, note);
    gst_app_src_push_buffer(source_, again);
    return true;
}

bool X11PictureFeed::pushEmpty(const CapturedFrameNote& note)
{
    if (size_.isEmpty()) return false;
    const gsize bytes = gsize(size_.width()) * gsize(size_.height()) * 4;
    // Made once for the size, then shared: nothing is cleared again while nothing shows.
    if (!empty_ || gst_buffer_get_size(empty_) != bytes) {
        if (empty_) gst_buffer_unref(empty_);
        empty_ = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        if (!empty_) return false;
        gst_buffer_memset(empty_, 0, 0, bytes);
    }
    GstBuffer* picture = gst_buffer_copy(empty_);
    noteCapturedFrame(picture, note);
    // What shows next is new whatever it is.
    if (last_) gst_buffer_unref(last_);
    last_ = nullptr;
    gst_app_src_push_buffer(source_, picture);
    return true;
}

void X11PictureFeed::end()
{
    gst_app_src_end_of_stream(source_);
}

void X11PictureFeed::dropPool()
{
    if (!pool_) return;
    // The pictures still out go back to no pool and are freed.
    gst_buffer_pool_set_active(pool_, FALSE);
    gst_object_unref(pool_);
    pool_ = nullptr;
}

} // namespace zelvo
