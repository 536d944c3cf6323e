#include "ZelvoChat/Platform/linux/PipeWireScreenStream.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/param.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include <unistd.h>

#include "ZelvoChat/Platform/linux/PulseSharedSound.h"

// PipeWire's calling macros compare its versions' signed and unsigned numbers.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wsign-compare"

namespace zelvo {

namespace {

const char* const pipeWireDomain = "fr.parlume.PipeWireScreenStream";
// The damage regions and the pointer's picture a buffer may carry.
constexpr int maxDamage = 16;
constexpr int maxCursor = 256;
// The largest frame side made, whatever the crop.
constexpr int maxFrameSide = 16384;

constexpr std::uint32_t cursorMetaSize(int width, int height)
{
    return std::uint32_t(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + width * height * 4);
}

void ensurePipeWire()
{
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// A rectangle of the source scaled into the frame, whole pixels around it.
QRectF scaled(const QRectF& rect, double kx, double ky)
{
    return QRectF(rect.x() * kx, rect.y() * ky, rect.width() * kx, rect.height() * ky);
}

void makeOpaque(QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] |= 0xff000000u;
    }
}

// The pointer's picture, the last the stream gave, in the frame's pixels.
struct PointerPicture {
    QImage picture;
    QPoint hotspot;
    QPoint position;
    bool shown = false;
};

// The pointer's picture of a bitmap meta: none for a format we do not read.
std::optional<QImage> bitmapPicture(const spa_meta_bitmap& bitmap, const std::uint8_t* end)
{
    if (bitmap.offset < sizeof(spa_meta_bitmap) || bitmap.size.width == 0 || bitmap.size.height == 0) return QImage();
    QImage::Format format;
    switch (bitmap.format) {
    case SPA_VIDEO_FORMAT_BGRA:
        format = QImage::Format_ARGB32;
        break;
    case SPA_VIDEO_FORMAT_RGBA:
        format = QImage::Format_RGBA8888;
        break;
    default:
        return std::nullopt;
    }
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(&bitmap) + bitmap.offset;
    const int width = int(std::min<std::uint32_t>(bitmap.size.width, maxCursor));
    const int height = int(std::min<std::uint32_t>(bitmap.size.height, maxCursor));
    if (bitmap.stride < width * 4 || pixels + std::size_t(bitmap.stride) * height > end) return std::nullopt;
    return QImage(pixels, width, height, bitmap.stride, format).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

class PipeWireStream : public ScreenCaptureStream {
public:
    PipeWireStream(int remote, std::uint32_t node, QSize size, int framesPerSecond,
                   std::shared_ptr<ScreenCaptureSink> sink, std::optional<std::optional<std::int64_t>> sound)
        : remote_(remote), node_(node), size_(size), interval_(framesPerSecond > 0 ? 1e9 / framesPerSecond : 0),
          sink_(std::move(sink))
    {
        if (sound) {
            sound_ = std::make_unique<PulseSharedSound>(
                *sound, [to = sink_](const float* samples, int frames, int channels, int rate) {
                    to->audio(samples, frames, channels, rate);
                });
        }
    }
    ~PipeWireStream() override
    {
        halt();
        if (remote_ >= 0) ::close(remote_);
    }

    QCoro::Task<void> start() override
    {
        if (loop_ || remote_ < 0) throw ScreenCaptureError(pipeWireDomain, 1);
        ensurePipeWire();
        loop_ = pw_thread_loop_new("fr.parlume.screen-share", nullptr);
        context_ = loop_ ? pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0) : nullptr;
        if (!context_ || pw_thread_loop_start(loop_) != 0) {
            halt();
            throw ScreenCaptureError(pipeWireDomain, 2);
        }
        pw_thread_loop_lock(loop_);
        const bool connected = connect();
        pw_thread_loop_unlock(loop_);
        if (!connected) {
            halt();
            throw ScreenCaptureError(pipeWireDomain, 3);
        }
        // Without a sound server the picture is shared alone.
        if (sound_ && !sound_->start()) sound_.reset();
        co_return;
    }
    QCoro::Task<void> stop() override
    {
        halt();
        co_return;
    }

private:
    // On the loop's thread, locked: the connection, the stream and the ticks.
    bool connect()
    {
        // The context owns the descriptor from here, failing or not.
        core_ = pw_context_connect_fd(context_, std::exchange(remote_, -1), nullptr, 0);
        if (!core_) return false;
        static const pw_core_events coreEvents = [] {
            pw_core_events events{};
            events.version = PW_VERSION_CORE_EVENTS;
            events.error = [](void* self, std::uint32_t id, int, int, const char*) {
                // The remote itself failed: the portal's PipeWire went away.
                if (id == PW_ID_CORE) static_cast<PipeWireStream*>(self)->ended();
            };
            return events;
        }();
        pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
        stream_ = pw_stream_new(core_, "ZelvoChat screen share",
                                pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                  PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (!stream_) return false;
        static const pw_stream_events streamEvents = [] {
            pw_stream_events events{};
            events.version = PW_VERSION_STREAM_EVENTS;
            events.state_changed = [](void* self, pw_stream_state, pw_stream_state state, const char*) {
                if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
                    static_cast<PipeWireStream*>(self)->ended();
            };
            events.param_changed = [](void* self, std::uint32_t id, const spa_pod* param) {
                if (id == SPA_PARAM_Format) static_cast<PipeWireStream*>(self)->formatChosen(param);
            };
            events.remove_buffer = [](void* self, pw_buffer* buffer) {
                static_cast<PipeWireStream*>(self)->removed(buffer);
            };
            events.process = [](void* self) { static_cast<PipeWireStream*>(self)->guarded(&PipeWireStream::process); };
            return events;
        }();
        pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);
        std::uint8_t storage[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        const spa_rectangle anySize{std::uint32_t(size_.width() > 0 ? size_.width() : 1920),
                                    std::uint32_t(size_.height() > 0 ? size_.height() : 1080)};
        const spa_rectangle smallest{1, 1};
        const spa_rectangle largest{16384, 16384};
        const spa_fraction rate{std::uint32_t(interval_ > 0 ? std::lround(1e9 / interval_) : 30), 1};
        const spa_fraction slowest{0, 1};
        const spa_fraction fastest{1000, 1};
        const spa_pod* formats[1];
        formats[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&anySize, &smallest, &largest),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest),
            // No more pictures than asked: those beyond would only be left out.
            SPA_FORMAT_VIDEO_maxFramerate,
            SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, interval_ > 0 ? &rate : &fastest)));
        pw_properties* target = pw_properties_new(nullptr, nullptr);
        pw_properties_setf(target, PW_KEY_TARGET_OBJECT, "%u", node_);
        pw_stream_update_properties(stream_, &target->dict);
        pw_properties_free(target);
        const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
        if (pw_stream_connect(stream_, PW_DIRECTION_INPUT, node_, flags, formats, 1) != 0) return false;
        tick_ = pw_loop_add_timer(
            pw_thread_loop_get_loop(loop_),
            [](void* self, std::uint64_t) { static_cast<PipeWireStream*>(self)->sink_->tick(); }, this);
        timespec second{1, 0};
        if (tick_) pw_loop_update_timer(pw_thread_loop_get_loop(loop_), tick_, &second, &second, false);
        due_ = pw_loop_add_timer(
            pw_thread_loop_get_loop(loop_),
            [](void* self, std::uint64_t) {
                static_cast<PipeWireStream*>(self)->guarded(&PipeWireStream::deliverIfDue);
            },
            this);
        return due_ != nullptr;
    }

    // The format both sides agreed on: the buffers in shared memory, and the metadata we read.
    void formatChosen(const spa_pod* param)
    {
        spa_video_info_raw info{};
        if (!param || spa_format_video_raw_parse(param, &info) < 0) return;
        format_ = info.format;
        source_ = QSize(int(info.size.width), int(info.size.height));
        std::uint8_t storage[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        const int stride = source_.width() * 4;
        const spa_pod* params[4];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(8, 2, 32), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(stride * source_.height()), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
            SPA_PARAM_META_size, SPA_POD_Int(int(sizeof(spa_meta_region)))));
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(int(sizeof(spa_meta_region)) * maxDamage, int(sizeof(spa_meta_region)),
                                     int(sizeof(spa_meta_region)) * maxDamage)));
        params[3] = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                       SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
                                       SPA_POD_CHOICE_RANGE_Int(int(cursorMetaSize(64, 64)), int(cursorMetaSize(1, 1)),
                                                                int(cursorMetaSize(maxCursor, maxCursor)))));
        pw_stream_update_params(stream_, params, 4);
    }

    // A callback of the loop: nothing thrown goes back into PipeWire's C; a frame that could not
    // be made (its memory refused) is left out.
    void guarded(void (PipeWireStream::*callback)())
    {
        try {
            (this->*callback)();
        } catch (const std::exception&) {
            missed_ = true;
        }
    }

    // The stream's buffers: each one's crop, pointer and damage noted, the newest picture kept until
    // it is due, the others given back at once.
    void process()
    {
        while (pw_buffer* buffer = pw_stream_dequeue_buffer(stream_)) {
            if (!note(buffer->buffer)) {
                pw_stream_queue_buffer(stream_, buffer);
                continue;
            }
            if (held_) pw_stream_queue_buffer(stream_, held_);
            held_ = buffer;
        }
        deliverIfDue();
    }

    // A buffer the stream takes back (its format changed) is not read again.
    void removed(pw_buffer* buffer)
    {
        if (held_ != buffer) return;
        held_ = nullptr;
        missed_ = true;
    }

    // What a buffer says noted; whether it brings a picture that can be read.
    bool note(spa_buffer* buffer)
    {
        if (source_.isEmpty() || buffer->n_datas < 1) return false;
        const spa_data& data = buffer->datas[0];
        const bool sent =
            data.data && data.chunk && data.chunk->size > 0 && !(data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
        if (const std::optional<QRect> crop = cropOf(buffer)) crop_ = *crop;
        if (readPointer(buffer)) pointerChanged_ = true;
        // Its damage goes with the next frame, whichever brings it.
        carry(damageOf(buffer, sent));
        const bool picture = sent && readable(data);
        // A picture that cannot be read is left out: the last one is no longer the screen.
        if (sent && !picture) missed_ = true;
        return picture;
    }

    // Whether the picture's rows lie inside its memory.
    bool readable(const spa_data& data) const
    {
        const std::uint64_t row = std::uint64_t(source_.width()) * 4;
        const std::uint64_t stride = data.chunk->stride > 0 ? std::uint64_t(data.chunk->stride) : row;
        if (data.chunk->offset > data.maxsize || stride < row) return false;
        return stride * std::uint64_t(source_.height()) <= data.maxsize - data.chunk->offset;
    }

    // The picture kept, or the pointer alone over the last one, handed on once the frame interval is
    // over; before that, at its end.
    void deliverIfDue()
    {
        // A picture left out cannot be redrawn with the pointer alone.
        if (!held_ && !(pointerChanged_ && last_ && !missed_)) return;
        const auto now = std::chrono::steady_clock::now();
        if (delivered_) {
            const double waited = std::chrono::duration<double, std::nano>(now - *delivered_).count();
            if (waited < interval_ * 0.9) {
                const auto left = std::max<std::int64_t>(1000, std::llround(interval_ * 0.9 - waited));
                timespec at{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
                pw_loop_update_timer(pw_thread_loop_get_loop(loop_), due_, &at, nullptr, false);
                return;
            }
        }
        pw_buffer* const picture = std::exchange(held_, nullptr);
        bool delivered = false;
        try {
            delivered = deliver(picture ? &picture->buffer->datas[0] : nullptr);
        } catch (const std::exception&) {
            // Its memory refused: the frame is left out.
        }
        if (picture) pw_stream_queue_buffer(stream_, picture);
        if (!delivered) {
            // What it would have shown goes with the next picture.
            missed_ = true;
            return;
        }
        delivered_ = now;
        carried_ = std::vector<QRect>();
        pointerChanged_ = false;
        missed_ = false;
    }

    // The scale of a source's side `source` whose content `crop` is asked at `asked`: the frame no
    // larger than asked (or than the source, for a smaller size asked) and than the largest side.
    static double scaleOf(int asked, int crop, int source)
    {
        if (asked <= 0) return 1;
        return std::min({double(asked) / crop, std::max(1.0, double(asked) / source), double(maxFrameSide) / source});
    }

    // One frame made and handed on: `data`'s picture, or the last one with the pointer redrawn.
    bool deliver(const spa_data* data)
    {
        const QRect content = crop_.value_or(QRect(QPoint(), source_)).intersected(QRect(QPoint(), source_));
        if (content.isEmpty()) return false;
        const double kx = scaleOf(size_.width(), content.width(), source_.width());
        const double ky = scaleOf(size_.height(), content.height(), source_.height());
        const QSize frameSize(std::clamp(int(std::lround(source_.width() * kx)), 1, maxFrameSide),
                              std::clamp(int(std::lround(source_.height() * ky)), 1, maxFrameSide));
        if (!pool_ || poolSize_ != frameSize) {
            pool_ = PixelBufferPools::memory().make(frameSize);
            poolSize_ = frameSize;
            last_.reset();
        }
        std::shared_ptr<PixelBuffer> frame = pool_ ? pool_->take() : nullptr;
        if (!frame) return false;
        CapturedFrameInfo info;
        info.content = scaled(content, kx, ky);
        if (carried_) {
            info.dirty.emplace();
            for (const QRect& rect : *carried_)
                info.dirty->push_back(scaled(rect, kx, ky));
        }
        {
            const PixelBufferLock locked(*frame, PixelBuffer::Access::write);
            if (!locked.base()) return false;
            QImage target(locked.base(), frameSize.width(), frameSize.height(), frame->bytesPerRow(),
                          QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&target);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            if (data) {
                const int stride = data->chunk->stride > 0 ? data->chunk->stride : source_.width() * 4;
                const QImage from(static_cast<const std::uint8_t*>(data->data) + data->chunk->offset, source_.width(),
                                  source_.height(), stride,
                                  format_ == SPA_VIDEO_FORMAT_BGRA ? QImage::Format_ARGB32 : QImage::Format_RGB32);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, frameSize != source_);
                painter.drawImage(QRect(QPoint(), frameSize), from);
                // Qt takes a BGRx source's padding byte as it is: the frame is made opaque.
                if (format_ != SPA_VIDEO_FORMAT_BGRA) makeOpaque(target);
            } else {
                // Only the pointer moved: the last picture without it, then the pointer where it is now.
                if (!last_) return false;
                const PixelBufferLock before(*last_, PixelBuffer::Access::read);
                if (!before.base()) return false;
                painter.drawImage(0, 0,
                                  QImage(before.base(), frameSize.width(), frameSize.height(), last_->bytesPerRow(),
                                         QImage::Format_ARGB32_Premultiplied));
                if (!under_.isNull()) painter.drawImage(underAt_, under_);
            }
            // The pixels under the pointer, kept to take it away again.
            const QRect pointer = pointerRect(kx, ky);
            under_ = pointer.isEmpty() ? QImage() : target.copy(pointer);
            underAt_ = pointer.topLeft();
            if (!pointer.isEmpty()) {
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                painter.drawImage(pointer, pointer_.picture);
            }
            if (info.dirty && pointerChanged_) {
                if (!drawnPointer_.isEmpty()) info.dirty->push_back(drawnPointer_);
                if (!pointer.isEmpty()) info.dirty->push_back(pointer);
            }
            drawnPointer_ = pointer;
        }
        last_ = frame;
        sink_->frame(frame, info);
        return true;
    }

    // The stream's crop, in the source's pixels; none when the buffer says nothing of it.
    static std::optional<QRect> cropOf(spa_buffer* buffer)
    {
        const auto* crop = static_cast<const spa_meta_region*>(
            spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
        if (!crop || !spa_meta_region_is_valid(crop)) return std::nullopt;
        return QRect(crop->region.position.x, crop->region.position.y, int(crop->region.size.width),
                     int(crop->region.size.height));
    }

    // What changed, in the source's pixels (the picture without any change when only the pointer
    // moved); none when the buffer does not say.
    static std::optional<std::vector<QRect>> damageOf(spa_buffer* buffer, bool picture)
    {
        if (!picture) return std::vector<QRect>();
        spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_VideoDamage);
        if (!meta) return std::nullopt;
        std::vector<QRect> damage;
        spa_meta_region* region = nullptr;
        spa_meta_for_each(region, meta)
        {
            if (!spa_meta_region_is_valid(region)) break;
            damage.emplace_back(region->region.position.x, region->region.position.y, int(region->region.size.width),
                                int(region->region.size.height));
        }
        return damage;
    }

    // Adds a left-out frame's damage to what the next frame carries; unknown damage stays unknown.
    void carry(const std::optional<std::vector<QRect>>& damage)
    {
        if (!carried_) return;
        if (!damage) {
            carried_.reset();
            return;
        }
        for (const QRect& rect : *damage)
            if (std::none_of(carried_->begin(), carried_->end(), [&](const QRect& had) { return had.contains(rect); }))
                carried_->push_back(rect);
    }

    // Reads the pointer's meta into `pointer_`: whether the pointer drawn should change.
    bool readPointer(spa_buffer* buffer)
    {
        spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_Cursor);
        if (!meta || meta->size < sizeof(spa_meta_cursor)) return false;
        const auto* cursor = static_cast<const spa_meta_cursor*>(meta->data);
        if (!spa_meta_cursor_is_valid(cursor)) {
            // The producer's "no pointer": it left the screen, or is hidden.
            const bool wasShown = pointer_.shown;
            pointer_.shown = false;
            return wasShown;
        }
        const auto* end = static_cast<const std::uint8_t*>(meta->data) + meta->size;
        const PointerPicture before = pointer_;
        if (cursor->bitmap_offset >= sizeof(spa_meta_cursor) &&
            cursor->bitmap_offset + sizeof(spa_meta_bitmap) <= meta->size) {
            const auto* bitmap = reinterpret_cast<const spa_meta_bitmap*>(static_cast<const std::uint8_t*>(meta->data) +
                                                                          cursor->bitmap_offset);
            if (spa_meta_bitmap_is_valid(bitmap)) {
                if (const std::optional<QImage> picture = bitmapPicture(*bitmap, end)) {
                    pointer_.picture = *picture;
                    pointer_.hotspot = QPoint(cursor->hotspot.x, cursor->hotspot.y);
                }
            }
        }
        pointer_.position = QPoint(cursor->position.x, cursor->position.y);
        pointer_.shown = true;
        return before.position != pointer_.position || before.hotspot != pointer_.hotspot ||
               before.picture != pointer_.picture || !before.shown;
    }

    // Where the pointer is drawn in a frame scaled by kx, ky: none when it has no picture.
    QRect pointerRect(double kx, double ky) const
    {
        if (!pointer_.shown || pointer_.picture.isNull()) return {};
        const QPoint at = pointer_.position - pointer_.hotspot;
        return QRectF(at.x() * kx, at.y() * ky, pointer_.picture.width() * kx, pointer_.picture.height() * ky)
            .toAlignedRect()
            .intersected(QRect(QPoint(), poolSize_));
    }

    void ended()
    {
        if (!stopping_ && !endedOnce_.exchange(true)) sink_->stopped();
    }

    // Stops the loop after its last callback: nothing is delivered once it returns.
    void halt()
    {
        sound_.reset();
        if (!loop_) return;
        pw_thread_loop_lock(loop_);
        stopping_ = true;
        if (tick_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), tick_);
        tick_ = nullptr;
        if (due_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), due_);
        due_ = nullptr;
        // The picture kept goes with the stream's buffers.
        held_ = nullptr;
        if (stream_) {
            spa_hook_remove(&streamListener_);
            pw_stream_destroy(stream_);
        }
        stream_ = nullptr;
        if (core_) {
            spa_hook_remove(&coreListener_);
            pw_core_disconnect(core_);
        }
        core_ = nullptr;
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        if (context_) pw_context_destroy(context_);
        context_ = nullptr;
        pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
    }

    int remote_;
    std::uint32_t node_;
    QSize size_;
    double interval_;
    std::shared_ptr<ScreenCaptureSink> sink_;
    std::unique_ptr<PulseSharedSound> sound_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_source* tick_ = nullptr;
    // When the picture kept is due.
    spa_source* due_ = nullptr;
    spa_hook coreListener_{};
    spa_hook streamListener_{};
    std::atomic<bool> endedOnce_{false};
    bool stopping_ = false;
    // The loop thread's, from here on.
    std::uint32_t format_ = SPA_VIDEO_FORMAT_UNKNOWN;
    QSize source_;
    std::optional<QRect> crop_;
    std::unique_ptr<PixelBufferPool> pool_;
    QSize poolSize_;
    std::shared_ptr<PixelBuffer> last_;
    // The newest picture not yet handed on, kept until its frame is due.
    pw_buffer* held_ = nullptr;
    std::optional<std::chrono::steady_clock::time_point> delivered_;
    std::optional<std::vector<QRect>> carried_ = std::vector<QRect>();
    PointerPicture pointer_;
    bool pointerChanged_ = false;
    // A picture was left out since the last frame: the last one cannot be drawn again.
    bool missed_ = false;
    QRect drawnPointer_;
    QImage under_;
    QPoint underAt_;
};

} // namespace

std::unique_ptr<ScreenCaptureStream> pipeWireScreenStream(int remote, std::uint32_t node, QSize size,
                                                          int framesPerSecond, std::shared_ptr<ScreenCaptureSink> sink,
                                                          std::optional<std::optional<std::int64_t>> sound)
{
    return std::make_unique<PipeWireStream>(remote, node, size, framesPerSecond, std::move(sink), sound);
}

} // namespace zelvo

#pragma clang diagnostic pop
