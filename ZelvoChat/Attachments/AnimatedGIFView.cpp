/*
 * Plays a GIF over a still by decoding its frames one after another and painting the current one.
 * A change of data, visibility or motion setting goes through restart(), which stops the old loop
 * and starts play() with a new token. play() opens the bytes as GIFFrames off the thread, then
 * asks for a frame, shows it and sleeps for its delay, round after round. GIFFrames answers from
 * its cache or from a reader that only moves forward. A loop that wakes up late finds its token
 * cancelled or its generation replaced, and ends without showing anything.
 */
#include "ZelvoChat/Attachments/AnimatedGIFView.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Build/ContinuousCorners.h"
#include "ZelvoChat/Build/OffThread.h"
#include "ZelvoChat/Platform/PeerPicture.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

// Shared by all views and not owned, so a clock that is set must outlive its use; null brings the
// system's back. play() asks for it before each sleep, so a change counts from the next frame.
parlume::ContinuousClock* frameClock = nullptr;

parlume::ContinuousClock& clock()
{
    return frameClock ? *frameClock : parlume::ContinuousClock::system();
}

// Megabytes: a frame within the pixel limit fits; a header that lies about its size does not.
constexpr int allocationLimit = 128;

// The reader keeps a pointer to the buffer, which must therefore outlive it.
std::unique_ptr<QImageReader> gifReader(QBuffer& buffer)
{
    auto reader = std::make_unique<QImageReader>(&buffer, "gif");
    reader->setDecideFormatFromContent(false);
    reader->setAllocationLimit(allocationLimit);
    return reader;
}

bool withinLimit(const QSize& size)
{
    // Multiplied in 64 bits: a GIF header can claim 65535 × 65535, or 4,294,836,225 pixels, more
    // than an int holds.
    return size.isValid() && !size.isEmpty() && qint64(size.width()) * size.height() <= peerPictureLargestPixels;
}

} // namespace

// The unclamped delay wins when both are given. 0 becomes 0.04 and 60 becomes 30, while no delay,
// NaN or infinity gives 0.1; the finite test comes first because a clamp would let NaN through.
double gifFrameDelay(std::optional<double> unclamped, std::optional<double> delay)
{
    const double chosen = unclamped ? *unclamped : delay.value_or(0.1);
    if (!std::isfinite(chosen)) return 0.1;
    return std::clamp(chosen, 0.04, 30.0);
}

// Walks the blocks of the file and gives one entry for each complete image, none where no delay
// preceded it. Damaged or cut-off data ends the walk, and the entries gathered so far are
// returned.
std::vector<std::optional<double>> gifFrameDelays(QByteArrayView bytes)
{
    std::vector<std::optional<double>> delays;
    const qsizetype size = bytes.size();
    // Reads beyond the end give 0, so the walk may look ahead without a check of its own each
    // time.
    const auto at = [&](qsizetype offset) { return offset < size ? quint8(bytes[offset]) : 0; };
    // The colour table after a block whose flags announce one.
    const auto tableSize = [](quint8 flags) { return (flags & 0x80) ? qsizetype(3) << ((flags & 0x07) + 1) : 0; };
    // Data sub-blocks up to their terminator; the offset after it, or none when they run past the end.
    const auto skipBlocks = [&](qsizetype offset) -> std::optional<qsizetype> {
        while (offset < size) {
            const quint8 length = at(offset++);
            if (length == 0) return offset;
            offset += length;
        }
        return std::nullopt;
    };
    if (size < 13 || !bytes.startsWith("GIF8")) return delays;
    // The signature and screen descriptor take 13 bytes, and byte 10 holds the flags of the global
    // colour table.
    qsizetype offset = 13 + tableSize(at(10));
    std::optional<double> pending;
    while (offset < size) {
        const quint8 introducer = at(offset++);
        if (introducer == 0x21) {
            const quint8 label = at(offset++);
            // The offset is at the length byte, and the delay lies two bytes on, low byte first,
            // in hundredths: 2C 01 is 300, so 3 seconds. It waits in pending for the next image.
            if (label == 0xf9 && at(offset) == 4 && offset + 4 < size)
                pending = (at(offset + 2) | (at(offset + 3) << 8)) / 100.0;
            const auto next = skipBlocks(offset);
            if (!next) break;
            offset = *next;
        } else if (introducer == 0x2c) {
            if (offset + 9 > size) break;
            const quint8 flags = at(offset + 8);
            // Past the descriptor and a local colour table, one more byte gives the code size
            // ahead of the image data.
            offset += 9 + tableSize(flags) + 1;
            const auto next = skipBlocks(offset);
            if (!next) break;
            offset = *next;
            // Added only once the image data has reached its terminator, so a truncated last frame
            // is not counted. The delay is then cleared, as it belongs to this image alone.
            delays.push_back(pending);
            pending.reset();
        } else {
            break;
        }
    }
    return delays;
}

std::optional<GIFFrameCache::Frame> GIFFrameCache::find(int index)
{
    // Counts requests rather than time; the number marks how recently an entry was used.
    ++access_;
    const auto entry = entries_.find(index);
    if (entry == entries_.end()) return std::nullopt;
    entry->second.access = access_;
    return entry->second.frame;
}

void GIFFrameCache::insert(int index, Frame frame)
{
    const std::int64_t cost = std::int64_t(frame.image.bytesPerLine()) * frame.image.height();
    // An image larger than the whole limit is not kept, since room for it would empty the cache in
    // vain.
    if (cost > limit) return;
    // The old entry of this index goes first, so its bytes are not counted twice and do not push
    // out others.
    if (const auto old = entries_.find(index); old != entries_.end()) {
        cost_ -= old->second.cost;
        entries_.erase(old);
    }
    while (cost_ + cost > limit && !entries_.empty()) {
        const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a.second.access < b.second.access;
        });
        cost_ -= oldest->second.cost;
        entries_.erase(oldest);
    }
    // Takes the number of the latest find(), in both callers the miss that led here, so the new
    // entry ranks as the most recent.
    entries_[index] = Entry{std::move(frame), access_, cost};
    cost_ += cost;
}

GIFFrames::GIFFrames(QByteArray data) : data_(std::move(data)) {}

GIFFrames::~GIFFrames() = default;

std::shared_ptr<GIFFrames> GIFFrames::open(const QByteArray& data)
{
    QBuffer probe;
    probe.setData(data);
    // The format is judged by content here, as the reader below is bound to GIF and would not
    // tell. The check may move the buffer, hence the return to its start.
    if (!probe.open(QIODevice::ReadOnly) || QImageReader::imageFormat(&probe) != "gif") return nullptr;
    probe.seek(0);
    auto reader = gifReader(probe);
    if (!withinLimit(reader->size())) return nullptr;
    // The frames and their delays, read from the blocks without decoding pixels.
    std::vector<std::optional<double>> delays = gifFrameDelays(data);
    // A single frame has nothing to animate, so it answers null and play() ends there.
    if (delays.size() < 2) return nullptr;
    std::shared_ptr<GIFFrames> frames(new GIFFrames(data));
    frames->count_ = int(delays.size());
    frames->delays_ = std::move(delays);
    return frames;
}

GIFFrames::Frame GIFFrames::read(int index)
{
    // The reader cannot go back. After frame 2, a request for 5 decodes 3 and 4 and drops them,
    // while one for 1 starts again from 0. The old reader is released before its buffer, to which
    // it points.
    if (!reader_ || index < next_) {
        reader_.reset();
        buffer_ = std::make_unique<QBuffer>();
        buffer_->setData(data_);
        buffer_->open(QIODevice::ReadOnly);
        reader_ = gifReader(*buffer_);
        next_ = 0;
    }
    Frame frame;
    while (next_ <= index) {
        // Each frame's own size is checked before its pixels are decoded.
        if (!withinLimit(reader_->size())) {
            // With next_ at the end, any later request starts a new reader instead of going on
            // with this one.
            next_ = count_;
            return frame;
        }
        QImage image = reader_->read();
        ++next_;
        if (next_ <= index) continue;
        // The file's own delay: Qt's reader replaces a delay of 0 with one of its own.
        frame.delay = gifFrameDelay(std::nullopt, delays_[std::size_t(index)]);
        // The delay is already set, so play() leaves the previous picture up for the time of a
        // frame that failed.
        if (image.isNull()) return frame;
        if (image.width() > maxPixelSize || image.height() > maxPixelSize)
            image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        frame.image = std::move(image);
    }
    return frame;
}

// Uses the cache and the reader directly, outside executor_, so it must not overlap a call of
// frame().
GIFFrames::Frame GIFFrames::decode(int index)
{
    if (index < 0 || index >= count_) return {};
    if (const auto cached = cache_.find(index)) return {cached->image, cached->delay};
    Frame frame = read(index);
    if (frame.image) cache_.insert(index, {*frame.image, frame.delay});
    return frame;
}

QCoro::Task<GIFFrames::Frame> GIFFrames::frame(int index)
{
    if (index < 0 || index >= count_) co_return Frame{};
    // The cache and the reader are touched by one request at a time; the decoding runs on the pool.
    Frame result = co_await executor_.run([this, index]() -> QCoro::Task<Frame> {
        // Looked up inside the executor, so a request that waited finds what the one before it has
        // just decoded.
        if (const auto cached = cache_.find(index)) co_return Frame{cached->image, cached->delay};
        QCoro::Task<Frame> reading = runOffThread([this, index] { return read(index); });
        Frame frame = co_await std::move(reading);
        if (frame.image) cache_.insert(index, {*frame.image, frame.delay});
        co_return frame;
    });
    co_return result;
}

AnimatedGIFView::AnimatedGIFView(QQuickItem* parent) : QQuickPaintedItem(parent) {}

AnimatedGIFView::~AnimatedGIFView()
{
    // The token of each run derives from this source, so a suspended play() learns that the view
    // is gone.
    lifetime_.cancel();
}

void AnimatedGIFView::setClock(parlume::ContinuousClock* clock)
{
    frameClock = clock;
}

void AnimatedGIFView::setData(const QByteArray& data)
{
    if (data == data_) return;
    data_ = data;
    Q_EMIT dataChanged();
    restart();
}

void AnimatedGIFView::setReduceMotion(bool reduceMotion)
{
    if (reduceMotion == reduceMotion_) return;
    reduceMotion_ = reduceMotion;
    Q_EMIT reduceMotionChanged();
    restart();
}

void AnimatedGIFView::setCornerRadius(double radius)
{
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    Q_EMIT cornerRadiusChanged();
    update();
}

void AnimatedGIFView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    restart();
}

void AnimatedGIFView::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged) {
        if (value.boolValue)
            restart();
        else
            stop();
    }
}

void AnimatedGIFView::stop()
{
    if (run_) run_->cancel();
    run_.reset();
    // Every loop still running ends at its next look, and the still shows again.
    generation_ = QUuid::createUuid();
    show(QImage());
}

void AnimatedGIFView::restart()
{
    stop();
    if (!isComponentComplete() || !isVisible() || data_.isEmpty()) return;
    // Tied to the view's lifetime as well as to this run: stop() or the destructor can end it.
    run_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(play(data_, reduceMotion_, run_->token()));
}

void AnimatedGIFView::show(const QImage& frame)
{
    const bool was = playing();
    frame_ = frame;
    if (!frame.isNull()) ++framesShown_;
    update();
    // Signals for every real frame, even while playing() stays true; clearing an empty view
    // signals nothing.
    if (was != playing() || !frame.isNull()) Q_EMIT playingChanged();
}

QCoro::Task<void> AnimatedGIFView::play(QByteArray data, bool reduceMotion, parlume::CancellationToken token)
{
    const QUuid generation = QUuid::createUuid();
    generation_ = generation;
    if (reduceMotion) co_return;
    // A named task: the compiler mishandles a temporary lambda awaited in place.
    QCoro::Task<std::shared_ptr<GIFFrames>> opening = runOffThread([data] { return GIFFrames::open(data); });
    const std::shared_ptr<GIFFrames> frames = co_await std::move(opening);
    // The token is asked first because it belongs to the coroutine: once it is cancelled the view
    // may be gone, and generation_ with it.
    if (token.isCancelled() || generation_ != generation || !frames) co_return;
    for (;;) {
        for (int index = 0; index < frames->count(); ++index) {
            const GIFFrames::Frame frame = co_await frames->frame(index);
            if (token.isCancelled() || generation_ != generation) co_return;
            if (frame.image) show(*frame.image);
            // The wait begins after the frame is shown, so decoding time comes on top of the
            // delay.
            const auto delay = std::chrono::duration_cast<parlume::ContinuousClock::Duration>(
                std::chrono::duration<double>(frame.delay));
            const bool slept = co_await clock().trySleep(delay, token);
            if (!slept) co_return;
        }
    }
}

void AnimatedGIFView::paint(QPainter* painter)
{
    if (frame_.isNull()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = boundingRect();
    if (cornerRadius_ <= 0 || area.isEmpty()) {
        painter->drawImage(area, frame_);
        return;
    }
    // The frame as the brush of the rounded shape: its edge antialiased like the stills'.
    QBrush brush(frame_);
    // A brush paints at the image's own size, so a 200 × 100 frame in a 400 × 200 area needs a
    // scale of 2 both ways.
    brush.setTransform(QTransform::fromScale(area.width() / frame_.width(), area.height() / frame_.height()));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawPath(ContinuousCorners::path(area, cornerRadius_));
}

} // namespace zelvo

#include "moc_AnimatedGIFView.cpp"
