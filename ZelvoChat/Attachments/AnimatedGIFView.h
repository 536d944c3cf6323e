#pragma once

// Animated GIFs in place. `GIFFrames` decodes the frames of one GIF at most 960 pixels on their long
// side, one request at a time on its own serial executor with the decoding itself off the GUI
// thread, and keeps up to 12 MiB of them, the least recently requested leaving first. A GIF comes
// from a peer: a frame announcing more pixels than a peer picture may have is refused before Qt's
// reader (which decodes whole frames before any scaling) allocates it, under an allocation limit.
// `AnimatedGIFView` draws the frames over the still the bubble shows, each for its delay on the
// continuous clock; a generation token ends every loop a newer one replaced. With reduce motion the
// still stays.

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/SerialExecutor.h"

class QBuffer;
class QImageReader;

namespace zelvo {

// The time a frame shows: the unclamped delay when the file gives one, else the delay, else 0.1 s;
// a delay that is no finite number is 0.1 s, any other is kept within 0.04 s to 30 s.
double gifFrameDelay(std::optional<double> unclamped, std::optional<double> delay);

// The delay each frame of a GIF names in its graphic control block, in seconds, frame by frame
// (none for a frame without one); the walk stops at the first block it cannot read. Only looks:
// every offset is checked and no pixel is decoded.
std::vector<std::optional<double>> gifFrameDelays(QByteArrayView bytes);

// Decoded frames by index, within a byte budget; a frame larger than the budget is never kept.
class GIFFrameCache {
public:
    static constexpr std::int64_t limit = 12'582'912;

    struct Frame {
        QImage image;
        double delay = 0.1;
    };

    // Stamps the entry as the most recently requested.
    std::optional<Frame> find(int index);
    void insert(int index, Frame frame);
    std::int64_t cost() const { return cost_; }
    bool contains(int index) const { return entries_.contains(index); }

private:
    struct Entry {
        Frame frame;
        std::uint64_t access = 0;
        std::int64_t cost = 0;
    };
    std::map<int, Entry> entries_;
    std::int64_t cost_ = 0;
    std::uint64_t access_ = 0;
};

class GIFFrames {
public:
    static constexpr int maxPixelSize = 960;

    struct Frame {
        std::optional<QImage> image;
        double delay = 0.1;
    };

    // None unless the bytes are a GIF of two frames or more whose frames pass the pixel limit.
    // Reads the whole file once to count its frames: run it off the GUI thread.
    static std::shared_ptr<GIFFrames> open(const QByteArray& data);
    ~GIFFrames();

    int count() const { return count_; }
    // The frame at an index (a frame that does not decode has no image), from the cache or decoded
    // off the GUI thread; requests run one at a time.
    QCoro::Task<Frame> frame(int index);
    // The same work, synchronously, on the calling thread.
    Frame decode(int index);
    const GIFFrameCache& cache() const { return cache_; }

private:
    explicit GIFFrames(QByteArray data);
    // Reads on from the current position (or from the start) up to the frame at `index`.
    Frame read(int index);

    QByteArray data_;
    int count_ = 0;
    std::vector<std::optional<double>> delays_;
    GIFFrameCache cache_;
    parlume::SerialExecutor executor_;
    // The reader goes forward frame by frame; an earlier frame starts it again.
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QImageReader> reader_;
    int next_ = 0;
};

class AnimatedGIFView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray data READ data WRITE setData NOTIFY dataChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    // The frames are cut to continuous corners of this radius; 0: square.
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    // A frame is drawn: the still under the view is covered.
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    // Frames shown since the view came, for the tests and the benchmark.
    Q_PROPERTY(int framesShown READ framesShown NOTIFY playingChanged)

public:
    explicit AnimatedGIFView(QQuickItem* parent = nullptr);
    ~AnimatedGIFView() override;

    // The clock of the frames' delays, for every view; none: the machine's.
    static void setClock(parlume::ContinuousClock* clock);

    QByteArray data() const { return data_; }
    void setData(const QByteArray& data);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduceMotion);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    bool playing() const { return !frame_.isNull(); }
    int framesShown() const { return framesShown_; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void dataChanged();
    void reduceMotionChanged();
    void cornerRadiusChanged();
    void playingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void componentComplete() override;

private:
    void restart();
    void stop();
    void show(const QImage& frame);
    QCoro::Task<void> play(QByteArray data, bool reduceMotion, parlume::CancellationToken token);

    QByteArray data_;
    bool reduceMotion_ = false;
    double cornerRadius_ = 0;
    QImage frame_;
    int framesShown_ = 0;
    QUuid generation_ = QUuid::createUuid();
    parlume::CancellationSource lifetime_;
    std::unique_ptr<parlume::CancellationSource> run_;
};

} // namespace zelvo
